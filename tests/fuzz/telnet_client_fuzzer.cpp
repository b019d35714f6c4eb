// The telnet client over anything a server may send, in reads of any size: no read grows,
// where the reads split the stream makes no difference, what the client queues is commands
// only (never a data byte) and stays within its limit, and a stream without 0xFF is the line's
// data itself.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_reads.h"
#include "serial/telnet_client.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251;
constexpr uint8_t kDont = 254;
constexpr uint8_t kComPort = 44;

// Asked for a format and both modem lines before any byte, as a connection's client is.
quern::TelnetClient make_client() {
  quern::TelnetClient client;
  client.ask_for(quern::RemoteLineRequest{{115200, 8, 0, 1}});
  client.set_modem_line(quern::TelnetClient::ModemLine::kDtr, true);
  client.set_modem_line(quern::TelnetClient::ModemLine::kRts, true);
  return client;
}

struct Outcome {
  Bytes data;
  Bytes sent;
  quern::LineErrorCounts reports;
  quern::TelnetClient::ComPort com_port = quern::TelnetClient::ComPort::kAsked;
  quern::RemoteLineFormat confirmed;
  bool format_confirmed = false;
  uint8_t modem_state = 0;
};

// Sends what the client has queued, as a connection does after each read.
void take_output(quern::TelnetClient& client, Outcome& outcome) {
  const Bytes& queued = client.output();
  FUZZ_CHECK(queued.size() <= quern::TelnetClient::kOutputLimit);
  outcome.sent.insert(outcome.sent.end(), queued.begin(), queued.end());
  client.drop_output(queued.size());
}

void finish(quern::TelnetClient& client, Outcome& outcome) {
  take_output(client, outcome);
  const quern::LineErrorCounts reports = client.take_line_state_reports();
  outcome.reports.parity += reports.parity;
  outcome.reports.framing += reports.framing;
  outcome.reports.breaks += reports.breaks;
  outcome.reports.overrun += reports.overrun;
  outcome.com_port = client.com_port();
  outcome.confirmed = client.confirmed();
  outcome.format_confirmed = client.format_confirmed();
  outcome.modem_state = client.modem_state();
}

// The client fed the input read by read (fuzz_reads.h), sending after each read what it
// queued; stream gets what the reads carry.
Outcome decode_in_reads(const uint8_t* data, std::size_t size, Bytes& stream) {
  quern::TelnetClient client = make_client();
  Outcome outcome;
  stream = for_each_read(data, size, [&](Bytes& read) {
    const std::size_t kept = client.decode(read.data(), read.size());
    FUZZ_CHECK(kept <= read.size());
    outcome.data.insert(outcome.data.end(), read.begin(),
                        read.begin() + static_cast<std::ptrdiff_t>(kept));
    take_output(client, outcome);
  });
  finish(client, outcome);
  return outcome;
}

// Every byte sent belongs to an option command or a COM port subnegotiation; returns the
// number of option commands.
std::size_t check_only_commands(const Bytes& sent) {
  std::size_t commands = 0;
  std::size_t at = 0;
  while (at < sent.size()) {
    FUZZ_CHECK(sent.size() - at >= 3 && sent[at] == kIac);
    const uint8_t verb = sent[at + 1];
    if (verb >= kWill && verb <= kDont) {
      ++commands;
      at += 3;
      continue;
    }
    FUZZ_CHECK(verb == kSb && sent[at + 2] == kComPort);
    at += 3;
    for (;;) {
      FUZZ_CHECK(at + 1 < sent.size());
      if (sent[at] == kIac) {
        FUZZ_CHECK(sent[at + 1] == kIac || sent[at + 1] == kSe);
        at += 2;
        if (sent[at - 1] == kSe) break;
      } else {
        ++at;
      }
    }
  }
  return commands;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Bytes stream;
  const Outcome in_reads = decode_in_reads(data, size, stream);

  quern::TelnetClient whole_client = make_client();
  Outcome whole;
  Bytes copy = stream;
  copy.resize(whole_client.decode(copy.data(), copy.size()));
  whole.data = copy;
  finish(whole_client, whole);

  FUZZ_CHECK(in_reads.data == whole.data);
  FUZZ_CHECK(in_reads.reports.parity == whole.reports.parity);
  FUZZ_CHECK(in_reads.reports.framing == whole.reports.framing);
  FUZZ_CHECK(in_reads.reports.breaks == whole.reports.breaks);
  FUZZ_CHECK(in_reads.reports.overrun == whole.reports.overrun);
  FUZZ_CHECK(in_reads.com_port == whole.com_port);
  FUZZ_CHECK(in_reads.format_confirmed == whole.format_confirmed);
  FUZZ_CHECK(in_reads.confirmed.baud == whole.confirmed.baud);
  FUZZ_CHECK(in_reads.modem_state == whole.modem_state);
  // Taken after each read the output never reaches its limit; taken once at the end it may,
  // and only then may the two differ.
  if (whole.sent.size() + 64 <= quern::TelnetClient::kOutputLimit) {
    FUZZ_CHECK(in_reads.sent == whole.sent);
  }

  std::size_t escapes = 0;
  for (uint8_t byte : stream) escapes += byte == kIac ? 1 : 0;
  // The five opening requests, then at most one answer per command received.
  FUZZ_CHECK(check_only_commands(in_reads.sent) <= 5 + escapes);
  check_only_commands(whole.sent);

  if (escapes == 0) {
    // No command at all: the data is the stream, less the NUL a carriage return brings along.
    Bytes expected;
    for (std::size_t i = 0; i < stream.size(); ++i) {
      if (stream[i] == 0 && i > 0 && stream[i - 1] == '\r') continue;
      expected.push_back(stream[i]);
    }
    FUZZ_CHECK(whole.data == expected);
    FUZZ_CHECK(whole.sent.size() == 15);
  }
  return 0;
}
