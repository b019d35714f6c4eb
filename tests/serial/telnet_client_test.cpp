/*
 * Checks a telnet client that carries a serial line to a server: telnet commands are taken out of
 * the incoming bytes, and the client's own requests and answers collect in a queue. The tests
 * drive it from both ends without a socket: feed() plays the server and returns the line data that
 * is left, while answers() takes what has been queued. Most start from fresh_client(), whose
 * opening requests are already gone from the queue, so what they compare is only what their own
 * input brought about. Unfinished commands and negotiation state live in the client between reads,
 * which is why the tests that try different splits build a new client for each split.
 */
#include "serial/telnet_client.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quern {
namespace {

using Bytes = std::vector<uint8_t>;

// Commands count only after an IAC (255). A 255 that is itself data, or a value inside a
// subnegotiation, is sent twice.
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, COMPORT = 44;

// Parity counts from 0 here but from 1 on the wire, so this 0 is asked for as 1, and a server's 3
// reads back as parity 2. Data and stop sizes are the same on both sides.
const RemoteLineRequest k115200_8N1{{115200, 8, 0, 1}};

// The data the client hands back from bytes fed in two reads, split at split.
Bytes feed(TelnetClient& client, const Bytes& bytes, std::size_t split) {
  // With split at 0 or at the full size one of the two reads is empty, so decode() is also called
  // with a length of 0.
  Bytes data;
  for (auto [from, to] : {std::pair{std::size_t{0}, split}, std::pair{split, bytes.size()}}) {
    Bytes piece(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                bytes.begin() + static_cast<std::ptrdiff_t>(to));
    // decode() works in place: it moves the line data to the front of the piece and returns how
    // many bytes that is. What lies behind them in the piece is not data and must not be copied
    // out.
    const std::size_t kept = client.decode(piece.data(), piece.size());
    EXPECT_LE(kept, piece.size());
    data.insert(data.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(kept));
  }
  return data;
}

Bytes feed(TelnetClient& client, const Bytes& bytes) { return feed(client, bytes, bytes.size()); }

// What the client has queued for the server since this was last asked.
Bytes answers(TelnetClient& client) {
  // Taking the bytes also empties the queue, so a second call with nothing fed between gives an
  // empty result. Tests rely on this to show that nothing was asked twice.
  Bytes queued = client.output();
  client.drop_output(queued.size());
  return queued;
}

// A client past its opening requests, told what to ask for, with DTR and RTS on as a port
// that has just been opened has them.
TelnetClient fresh_client(const RemoteLineRequest& request = k115200_8N1) {
  // The format and the modem lines are set before the server has taken the COM port option. The
  // client remembers them and sends them when DO COMPORT arrives. The last call discards the
  // fifteen bytes of opening requests, which would otherwise stand at the front of the first
  // answer a test compares.
  TelnetClient client;
  client.ask_for(request);
  client.set_modem_line(TelnetClient::ModemLine::kDtr, true);
  client.set_modem_line(TelnetClient::ModemLine::kRts, true);
  answers(client);
  return client;
}

// Frames a COM port command for either direction: the client's commands are 0 to 5 and 10 here,
// and the server's replies to them are numbered 100 higher, so 101 answers the rate asked for with
// 1. The contents go in as given, so a 0xFF among them has to be written doubled by the caller.
Bytes com_port(std::initializer_list<uint8_t> command) {
  Bytes bytes = {IAC, SB, COMPORT};
  bytes.insert(bytes.end(), command);
  bytes.insert(bytes.end(), {IAC, SE});
  return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The requests are queued by construction alone, before a byte has come from the server. Binary
// and no-go-ahead are negotiated separately for the two directions, hence a DO and a WILL for
// both; the COM port option is only offered with WILL, so the agreement to wait for is the
// server's DO.
TEST(TelnetClient, OpensByAskingForBinaryNoGoAheadAndTheComPort) {
  TelnetClient client;
  EXPECT_EQ(answers(client), (Bytes{IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, SGA, IAC, WILL,
                                    SGA, IAC, WILL, COMPORT}));
  EXPECT_EQ(client.com_port(), TelnetClient::ComPort::kAsked);
}

struct DataCase {
  const char* name;
  Bytes from_server;
  Bytes data;
};

const DataCase kDataCases[] = {
    {"plain bytes", {'a', 0x00, 0x0D, 0x0A, 0xFE}, {'a', 0x00, 0x0D, 0x0A, 0xFE}},
    {"doubled 0xFF is one data byte", {IAC, IAC, 'x', IAC, IAC, IAC, IAC}, {0xFF, 'x', 0xFF, 0xFF}},
    {"negotiation between data", {'a', IAC, WILL, BINARY, 'b', IAC, DO, SGA, 'c'}, {'a', 'b', 'c'}},
    {"no-operation, go-ahead and data mark", {'a', IAC, 241, IAC, 249, IAC, 242, 'b'}, {'a', 'b'}},
    {"subnegotiation with a doubled 0xFF inside",
     {'a', IAC, SB, COMPORT, 106, IAC, IAC, IAC, SE, 'b'},
     {'a', 'b'}},
    {"subnegotiation of another option", {IAC, SB, TTYPE, 1, IAC, SE, 'z'}, {'z'}},
    // A command inside a subnegotiation ends it; the command still counts.
    {"subnegotiation cut short", {IAC, SB, COMPORT, 101, IAC, WILL, SGA, 'q'}, {'q'}},
    {"stray end of subnegotiation", {IAC, SE, 'k'}, {'k'}},
};

// Trying all the splits cuts between an IAC and its command, between the two halves of a doubled
// 0xFF and inside subnegotiations. The client has to remember where it was, since the second read
// begins in the middle.
TEST(TelnetClient, HandsBackTheLineDataWhateverTheSplitBetweenReads) {
  for (const DataCase& c : kDataCases) {
    for (std::size_t split = 0; split <= c.from_server.size(); ++split) {
      SCOPED_TRACE(testing::Message() << c.name << ", split at " << split);
      TelnetClient client = fresh_client();
      // The server agrees to binary first, so carriage returns pass untouched.
      feed(client, {IAC, WILL, BINARY});
      EXPECT_EQ(feed(client, c.from_server, split), c.data);
    }
  }
}

// Without binary, a carriage return followed by NUL stands for a bare carriage return. Of the ten
// bytes eight remain: the NUL after the first return goes, the 0x0A after the second stays, and of
// the last two NULs only the first goes, because the other follows a NUL and not a return. A split
// between return and NUL must give the same.
TEST(TelnetClient, DropsTheNulAfterACarriageReturnOnlyWithoutBinaryTransmission) {
  const Bytes stream = {'a', 0x0D, 0x00, 'b', 0x0D, 0x0A, 0x0D, 0x0D, 0x00, 0x00};
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    SCOPED_TRACE(testing::Message() << "split at " << split);
    TelnetClient text = fresh_client();
    EXPECT_EQ(feed(text, stream, split), (Bytes{'a', 0x0D, 'b', 0x0D, 0x0A, 0x0D, 0x0D, 0x00}));
    TelnetClient binary = fresh_client();
    feed(binary, {IAC, WILL, BINARY});
    EXPECT_EQ(feed(binary, stream, split), stream);
  }
}

// An answer is due only when a request changes the state of an option or has to be refused. After
// WILL SGA has agreed to the opening DO, the first WONT SGA is a change and gets DONT; the second
// changes nothing and gets silence.
struct NegotiationCase {
  const char* name;
  Bytes from_server;
  Bytes answer;
};

// Answers after the opening requests; every request is answered at most once, so two peers
// that disagree never trade the same request for ever.
const NegotiationCase kNegotiationCases[] = {
    {"agreements to what was asked need no answer",
     {IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA},
     {}},
    {"refusals of what was asked need no answer", {IAC, WONT, BINARY, IAC, DONT, SGA}, {}},
    {"an offer to echo is refused", {IAC, WILL, ECHO}, {IAC, DONT, ECHO}},
    {"a request for the terminal type is refused", {IAC, DO, TTYPE}, {IAC, WONT, TTYPE}},
    {"an offer of the COM port option is refused", {IAC, WILL, COMPORT}, {IAC, DONT, COMPORT}},
    {"a refusal of something never asked for is not answered",
     {IAC, DONT, ECHO, IAC, WONT, TTYPE},
     {}},
    {"a repeated agreement is not answered", {IAC, WILL, SGA, IAC, WILL, SGA}, {}},
    {"withdrawing an agreed option is acknowledged once",
     {IAC, WILL, SGA, IAC, WONT, SGA, IAC, WONT, SGA},
     {IAC, DONT, SGA}},
    {"an option offered again after its withdrawal is taken again",
     {IAC, WILL, SGA, IAC, WONT, SGA, IAC, WILL, SGA},
     {IAC, DONT, SGA, IAC, DO, SGA}},
    {"an option refused before and asked for later is agreed",
     {IAC, DONT, SGA, IAC, DO, SGA},
     {IAC, WILL, SGA}},
};

TEST(TelnetClient, AnswersNegotiationSoThatItEnds) {
  for (const NegotiationCase& c : kNegotiationCases) {
    SCOPED_TRACE(c.name);
    TelnetClient client = fresh_client();
    // Negotiation leaves no line data behind, whatever the client answers.
    EXPECT_EQ(feed(client, c.from_server), Bytes{});
    EXPECT_EQ(answers(client), c.answer);
  }
}

TEST(TelnetClient, AsksForTheLineFormatOnceTheServerTakesTheComPortOption) {
  TelnetClient client = fresh_client();
  feed(client, {IAC, DO, COMPORT});
  EXPECT_EQ(client.com_port(), TelnetClient::ComPort::kAgreed);
  // The rate goes out as four bytes, highest first: 0x0001C200 is 115200. The last command selects
  // the line-state reports wanted: 0x1E is 0x02, 0x04, 0x08 and 0x10, the overrun, parity, framing
  // and break bits that the client counts.
  EXPECT_EQ(answers(client), concat({
                                 com_port({1, 0x00, 0x01, 0xC2, 0x00}),  // 115200
                                 com_port({2, 8}),
                                 com_port({3, 1}),   // no parity
                                 com_port({4, 1}),   // one stop bit
                                 com_port({5, 1}),   // no flow control
                                 com_port({5, 8}),   // DTR on
                                 com_port({5, 11}),  // RTS on
                                 com_port({10, 0x1E}),
                             }));
  // Agreed again without a withdrawal between: nothing is asked twice.
  feed(client, {IAC, DO, COMPORT});
  EXPECT_EQ(answers(client), Bytes{});
}

TEST(TelnetClient, AsksAtOnceForWhatItIsToldOnceTheOptionIsTaken) {
  // A bare client instead of fresh_client(), because this one must not yet have been told a format
  // or modem lines when the option is agreed.
  TelnetClient client;
  answers(client);
  feed(client, {IAC, DO, COMPORT});
  // Nothing to ask for yet but the line-state reports.
  EXPECT_EQ(answers(client), com_port({10, 0x1E}));
  client.ask_for(RemoteLineRequest{{1200, 8, 0, 1}});
  // 1200 is 0x04B0. No modem line command follows the format, as none has been set so far.
  EXPECT_EQ(answers(client), concat({com_port({1, 0x00, 0x00, 0x04, 0xB0}), com_port({2, 8}),
                                     com_port({3, 1}), com_port({4, 1}), com_port({5, 1})}));
  client.set_modem_line(TelnetClient::ModemLine::kRts, false);
  client.set_modem_line(TelnetClient::ModemLine::kDtr, false);
  // The commands come in the order of the calls, RTS off (12) before DTR off (9).
  EXPECT_EQ(answers(client), concat({com_port({5, 12}), com_port({5, 9})}));
}

TEST(TelnetClient, DoublesA0xFFInsideItsCommandsAndAsksForFlowControlAsSet) {
  // The rate is chosen for its bytes, 00 01 FF FF: both 0xFF are doubled, so the four bytes take
  // six on the wire. Parity 2 goes out as 3, CTS flow control as 5 3, and XON/XOFF for the
  // incoming side as 5 15.
  RemoteLineRequest request{{0x0001FFFF, 7, 2, 2}};
  request.cts_flow = true;
  request.xon_xoff_in = true;
  TelnetClient client = fresh_client(request);
  feed(client, {IAC, DO, COMPORT});
  const Bytes sent = answers(client);
  const Bytes expected_start =
      concat({com_port({1, 0x00, 0x01, IAC, IAC, IAC, IAC}), com_port({2, 7}), com_port({3, 3}),
              com_port({4, 2}), com_port({5, 3}), com_port({5, 15})});
  // Must stop the test when too little was sent, since the next comparison would otherwise read
  // past the end of sent.
  ASSERT_GE(sent.size(), expected_start.size());
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(expected_start.size())),
            expected_start);
}

TEST(TelnetClient, TakesTheFormatTheServerConfirms) {
  // The 'd' between two confirmations has to come out as data, also when the split falls inside
  // the subnegotiation before or after it.
  const Bytes confirmations = concat({com_port({101, 0x00, 0x01, 0xC2, 0x00}),
                                      {'d'},
                                      com_port({102, 8}),
                                      com_port({103, 1}),
                                      com_port({104, 1})});
  for (std::size_t split = 0; split <= confirmations.size(); ++split) {
    SCOPED_TRACE(testing::Message() << "split at " << split);
    TelnetClient client = fresh_client();
    feed(client, {IAC, DO, COMPORT});
    EXPECT_FALSE(client.format_confirmed());
    EXPECT_EQ(feed(client, confirmations, split), Bytes{'d'});
    EXPECT_TRUE(client.format_confirmed());
    EXPECT_EQ(client.confirmed().baud, 115200u);
    EXPECT_EQ(client.confirmed().data_bits, 8);
    EXPECT_EQ(client.confirmed().parity, 0);
    EXPECT_EQ(client.confirmed().stop_bits, 1);
  }
}

// Confirmed means that the server gave a usable value for all four settings, not that they match
// the request. Here 115200 8N1 was asked for and 0x2580, which is 9600, with 7 data bits, parity 2
// and stop size 3 is what counts.
TEST(TelnetClient, ReportsTheFormatTheServerKeptRatherThanTheOneAskedFor) {
  TelnetClient client = fresh_client();
  feed(client, concat({{IAC, DO, COMPORT},
                       com_port({101, 0x00, 0x00, 0x25, 0x80}),
                       com_port({102, 7}),
                       com_port({103, 3}),
                       com_port({104, 3})}));
  EXPECT_TRUE(client.format_confirmed());
  EXPECT_EQ(client.confirmed().baud, 9600u);
  EXPECT_EQ(client.confirmed().data_bits, 7);
  EXPECT_EQ(client.confirmed().parity, 2);
  EXPECT_EQ(client.confirmed().stop_bits, 3);
}

// An answer that means nothing in RFC 2217 is kept as given and said, never taken as in
// force; a malformed one (a rate of two bytes, no value) is no answer at all.
TEST(TelnetClient, AnswersThatMeanNothingAreSaidAndNotTakenAsInForce) {
  const Bytes baud = com_port({101, 0x00, 0x01, 0xC2, 0x00});
  const Bytes data = com_port({102, 8});
  const Bytes parity = com_port({103, 1});
  const Bytes stop = com_port({104, 1});
  // The columns part three things. answered needs a well-formed reply for all four settings, even
  // a meaningless one such as data size 99. frame_known looks at data size, parity and stop size
  // only, so rate 0 leaves it true. doubts lists the meaningless values first and then the
  // settings without a reply, joined by semicolons.
  const struct {
    const char* name;
    Bytes answers;
    bool answered;
    bool frame_known;
    uint32_t rate;
    std::string doubts;
  } cases[] = {
      {"all meaningful", concat({baud, data, parity, stop}), true, true, 115200, ""},
      {"data size 99", concat({baud, com_port({102, 99}), parity, com_port({104, 3})}), true, false,
       115200, "the server answered an unknown data size 99"},
      {"rate 0", concat({com_port({101, 0, 0, 0, 0}), data, parity, stop}), true, true, 0,
       "the server answered rate 0"},
      {"parity 6 and stop size 0, the rest missing",
       concat({com_port({103, 6}), com_port({104, 0})}), false, false, 0,
       "the server answered an unknown parity 6; the server answered an unknown stop size 0; the "
       "server did not confirm the rate, the data size"},
      {"malformed", concat({com_port({101, 0x00, 0x01}), com_port({102})}), false, false, 0,
       "the server did not confirm the rate, the data size, the parity, the stop size"},
      {"a later answer counts", concat({baud, com_port({102, 99}), data, parity, stop}), true, true,
       115200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetClient client = fresh_client();
    feed(client, concat({{IAC, DO, COMPORT}, c.answers}));
    EXPECT_EQ(client.format_answered(), c.answered);
    EXPECT_EQ(client.frame_confirmed(), c.frame_known);
    // The format is confirmed exactly when there is no doubt to tell.
    EXPECT_EQ(client.format_confirmed(), c.doubts.empty());
    EXPECT_EQ(client.confirmed().baud, c.rate);
    EXPECT_EQ(client.doubtful_answers(), c.doubts);
  }
}

TEST(TelnetClient, CountsLineErrorReportsUntilTakenAndKeepsTheModemState) {
  TelnetClient client = fresh_client();
  // Data ready and shift register empty are no errors; parity (twice), framing with break,
  // and overrun are.
  feed(client, concat({com_port({106, 0x61}), com_port({106, 0x04}), com_port({106, 0x18}),
                       com_port({106, 0x04}), com_port({106, 0x02}), com_port({107, 0xB0})}));
  // Taking the counts resets them, as the second call shows. The report 0x18 carries two bits,
  // 0x08 and 0x10, and so adds to both framing and breaks; 107 brings the modem state, which is
  // kept and not counted.
  const LineErrorCounts reports = client.take_line_state_reports();
  EXPECT_EQ(reports.parity, 2u);
  EXPECT_EQ(reports.framing, 1u);
  EXPECT_EQ(reports.breaks, 1u);
  EXPECT_EQ(reports.overrun, 1u);
  const LineErrorCounts again = client.take_line_state_reports();
  EXPECT_EQ(again.parity + again.framing + again.breaks + again.overrun, 0u);
  EXPECT_EQ(client.modem_state(), 0xB0);
}

// A refusal is met with silence but is not final: the remembered request is still there when a
// later DO comes.
TEST(TelnetClient, AServerRefusingTheComPortOptionIsNotAskedForTheFormat) {
  TelnetClient client = fresh_client();
  feed(client, {IAC, DONT, COMPORT});
  EXPECT_EQ(client.com_port(), TelnetClient::ComPort::kRefused);
  EXPECT_EQ(answers(client), Bytes{});
  // Agreed only after the refusal: then the format is asked for after all.
  feed(client, {IAC, DO, COMPORT});
  EXPECT_EQ(client.com_port(), TelnetClient::ComPort::kAgreed);
  EXPECT_NE(answers(client), Bytes{});
}

// An empty command 100 is a request and is answered with command 0 and the name; with text after
// it, it is the server's own name. The answer does not wait for the COM port option to be agreed.
TEST(TelnetClient, AnswersARequestForItsSignature) {
  TelnetClient client = fresh_client();
  feed(client, com_port({100}));
  EXPECT_EQ(answers(client), com_port({0, 'Q', 'u', 'e', 'r', 'n'}));
  // The server's own signature asks nothing.
  feed(client, com_port({100, 's', 'r', 'v'}));
  EXPECT_EQ(answers(client), Bytes{});
}

// The 0x1E bytes have the overrun bit set, so a report taken from the overlong contents would show
// in the count. Dropping the contents must not stop the search for IAC SE, or the 'a' would be
// lost with them.
TEST(TelnetClient, IgnoresAnOverlongSubnegotiationAndKeepsTheDataAfterIt) {
  TelnetClient client = fresh_client();
  Bytes stream = {IAC, SB, COMPORT, 106};
  stream.insert(stream.end(), 1000, 0x1E);
  stream.insert(stream.end(), {IAC, SE, 'a'});
  EXPECT_EQ(feed(client, stream), Bytes{'a'});
  EXPECT_EQ(client.take_line_state_reports().overrun, 0u);
}

// A refused option is refused anew each time, three bytes a request, so 10000 requests would call
// for 30000 bytes while nobody empties the queue. The two bounds say that the queue fills until
// another three-byte answer no longer fits.
TEST(TelnetClient, QueuesNoMoreThanItsLimitForAServerThatDoesNotRead) {
  TelnetClient client = fresh_client();
  Bytes requests;
  for (int i = 0; i < 10000; ++i) requests.insert(requests.end(), {IAC, DO, TTYPE});
  feed(client, requests);
  EXPECT_LE(client.output().size(), TelnetClient::kOutputLimit);
  EXPECT_GT(client.output().size(), TelnetClient::kOutputLimit - 3);
}

}  // namespace
}  // namespace quern
