// Whole runs on several lines at once: a request and answer exchange between two lines kept in
// order on the screen and in the capture, a line unplugged while another streams, eight lines
// at full speed, and the raw format's file for each line.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"
#include "screen_texts.h"
#include "unattended_run.h"

namespace quern {
namespace {

using Clock = std::chrono::steady_clock;

// A piece of a capture: the bytes of one line between two of its markers.
struct Piece {
  std::string line;
  std::string bytes;
};

// The quern format taken apart at its markers, each "\r\n$---...---$\r\n" (the first without
// its line break before), and its line ends turned back into the device's: where a line
// marker says whose the bytes are, they are that line's; other markers are left out.
std::vector<Piece> quern_pieces(const std::string& file) {
  std::vector<Piece> pieces;
  std::string line;
  std::size_t at = 0;
  const auto add = [&](std::size_t end) {
    std::string bytes;
    for (std::size_t i = at; i < end; ++i) {
      if (file.compare(i, 2, "\r\n") == 0) continue;  // the CR of CR LF is the format's
      bytes += file[i];
    }
    if (bytes.empty()) return;
    // A marker of another kind (a minute's) may fall inside a line's bytes.
    if (!pieces.empty() && pieces.back().line == line) {
      pieces.back().bytes += bytes;
    } else {
      pieces.push_back({line, bytes});
    }
  };
  while (at < file.size()) {
    std::size_t marker = file.find("\r\n$---", at);
    if (at == 0 && file.compare(0, 4, "$---") == 0) marker = 0;
    if (marker == std::string::npos) break;
    add(marker);
    const std::size_t text = marker == 0 ? 0 : marker + 2;
    const std::size_t end = file.find("---$\r\n", text);
    if (end == std::string::npos) return pieces;
    const std::string name = file.substr(text + 4, end - text - 4);
    if (name.starts_with("Line ") && name.find(' ', 5) == std::string::npos) line = name.substr(5);
    at = end + 6;
  }
  add(file.size());
  return pieces;
}

std::map<std::string, std::string> bytes_by_line(const std::vector<Piece>& pieces) {
  std::map<std::string, std::string> lines;
  for (const Piece& piece : pieces) lines[piece.line] += piece.bytes;
  return lines;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', at)) {
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// Every "[HH:MM:SS.mmm]" stamp of the text, as milliseconds of the day, in order.
std::vector<long> stamps_of(const std::string& text) {
  std::vector<long> stamps;
  for (std::size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
    if (!fits(text.substr(at, 14), "[##:##:##.###]")) continue;
    const auto number = [&](std::size_t from, std::size_t count) {
      return std::stol(text.substr(at + from, count));
    };
    stamps.push_back(((number(1, 2) * 60 + number(4, 2)) * 60 + number(7, 2)) * 1000 +
                     number(10, 3));
  }
  return stamps;
}

// The requests and answers of an exchange with the line each came from ("A REQ 0001"), in the
// order of their first bytes in the capture: each line's bytes are read as one stream, since
// another line's may fall inside a message (the LF of a CR LF read after the other line's
// first byte).
std::vector<std::string> messages_in(const std::vector<Piece>& pieces) {
  std::map<std::string, std::pair<std::string, std::vector<std::size_t>>> streams;
  std::size_t position = 0;
  for (const Piece& piece : pieces) {
    auto& [bytes, positions] = streams[piece.line];
    for (const char byte : piece.bytes) {
      bytes += byte;
      positions.push_back(position++);
    }
  }
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const auto& [line, stream] : streams) {
    const auto& [bytes, positions] = stream;
    for (std::size_t at = 0; at + 8 <= bytes.size(); ++at) {
      const std::string word = bytes.substr(at, 8);
      if (fits(word, "REQ ####") || fits(word, "ANS ####")) {
        found.emplace_back(positions[at], line + " " + word);
      }
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> messages;
  for (const auto& [at, text] : found) messages.push_back(text);
  return messages;
}

// What the text format's lines hold of the exchange: "[stamp] A: REQ 0001".
std::vector<Piece> text_pieces(const std::string& file) {
  std::vector<Piece> pieces;
  for (std::string line : lines_of(file)) {
    if (line.starts_with("$---")) continue;
    if (fits(line.substr(0, 15), "[##:##:##.###] ")) line.erase(0, 15);
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string text = line.substr(colon + 2);
    // A line that another's interrupted goes on after it.
    if (text.starts_with("... ")) text.erase(0, 4);
    pieces.push_back({line.substr(0, colon), text + "\n"});
  }
  return pieces;
}

std::string message(const char* kind, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%s %04d", kind, number);
  return text;
}

// Writes the bytes into the line one at a time, as a UART at 115200 baud delivers them: one
// every 86.8 microseconds.
void send_at_115200(SerialLine& line, const std::string& bytes) {
  const auto start = Clock::now();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(86806 * i));
    line.write(bytes.substr(i, 1));
  }
}

constexpr int kExchanges = 2000;

// A request on A and its answer on B, 1 to 20 ms after the request's last byte, and the next
// request 1 to 20 ms after the answer, 2000 times: in the capture and on the screen each
// answer comes after its request and before the next, and the stamps never go back.
class ExchangeTest : public testing::TestWithParam<const char*> {};

TEST_P(ExchangeTest, EveryAnswerFollowsItsRequest) {
  const std::string format = GetParam();
  TempDir dir;
  TempDir line_dir;
  const auto a = SerialLine::open_pty(line_dir.file("a"));
  const auto b = SerialLine::open_pty(line_dir.file("b"));
  ASSERT_TRUE(a && b);
  RunOptions options;
  options.working_dir = dir.path();
  options.args = {"-c", "cap.log", "--format", format, "-t", a->path(), b->path()};
  options.env = {{"TZ", "UTC"}};
  options.separate_stderr = true;
  options.rows = 43;
  options.columns = 132;
  const auto run = QuernRun::start(options);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_text(4, kWaiting)) << run->error_output();
  EXPECT_EQ(run->screen_row(3), "Using A " + a->path() + ", B " + b->path() + " at 115200 8N1");

  std::mt19937 random(25);
  std::uniform_int_distribution<int> delay_us(1000, 20000);
  std::vector<std::string> expected;
  for (int i = 0; i < kExchanges; ++i) {
    send_at_115200(*a, message("REQ", i) + "\r\n");
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    send_at_115200(*b, message("ANS", i) + "\r\n");
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    expected.push_back("A " + message("REQ", i));
    expected.push_back("B " + message("ANS", i));
  }
  const std::string last = "B " + message("ANS", kExchanges - 1);
  ASSERT_TRUE(run->wait_for([&] { return run->find_row(last) != 0; }, "the last answer"));

  // The window's rows, each a line's message, in the order of the exchange.
  std::vector<std::string> shown;
  for (int row = 9; row <= 43; ++row) {
    const std::string text = run->screen_row(row);
    if (fits(text, "A REQ ####") || fits(text, "B ANS ####")) shown.push_back(text);
  }
  ASSERT_GE(shown.size(), 20U) << run->screen_dump();
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), expected.end() - shown.size()))
      << run->screen_dump();
  EXPECT_EQ(run->cell(9, 1).reverse, true) << "each row begins with its line's label";

  ASSERT_TRUE(run->type("Q"));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status) << run->error_output();
  const std::string file = read_file(dir.file("cap.log")).value_or("");
  const std::vector<Piece> pieces = format == "text" ? text_pieces(file) : quern_pieces(file);
  const std::vector<std::string> messages = messages_in(pieces);
  EXPECT_EQ(messages.size(), expected.size());
  const auto wrong =
      std::mismatch(messages.begin(), messages.end(), expected.begin(), expected.end());
  EXPECT_TRUE(wrong.first == messages.end())
      << "at " << (wrong.first - messages.begin()) << ": " << *wrong.first << " where "
      << *wrong.second << " belongs";
  if (wrong.first != messages.end()) {
    const std::size_t where = file.find(wrong.first->substr(2));
    ADD_FAILURE() << "there: "
                  << testing::PrintToString(
                         file.substr(where - std::min<std::size_t>(where, 300), 600));
  }
  const std::vector<long> stamps = stamps_of(file);
  EXPECT_GE(stamps.size(), expected.size()) << "a stamp for each line of each line";
  EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end())) << "a stamp went back";
}

INSTANTIATE_TEST_SUITE_P(Formats, ExchangeTest, testing::Values("quern", "text"));

std::string numbered_lines(const std::string& tag, std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%s line %06d of the stream\r\n", tag.c_str(), i);
    text += line;
  }
  return text;
}

// Bytes of every value as well as lines of text, different on each line.
std::string stream_of(int line, std::size_t size) {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>((value + line) % 256);
  return bytes + numbered_lines(std::string(1, static_cast<char>('A' + line)), size);
}

// A line unplugged and replugged while the other streams: the other loses nothing, and the
// markers and reports name the line that went.
TEST(SeveralLinesTest, UnpluggedLineIsMarkedByNameAndTheOtherLosesNothing) {
  TempDir dir;
  TempDir line_dir;
  const std::string streamed = numbered_lines("A", 60 * 1024);
  ASSERT_TRUE(write_file(line_dir.file("a.txt"), streamed));
  const auto a = SerialLine::run_tool(
      line_dir.file("a"), {"--file", line_dir.file("a.txt"), "--baud", "115200", "--hold"});
  const auto b = SerialLine::run_tool(line_dir.file("b"), {"--stdin"});
  ASSERT_TRUE(a && b);
  const auto run = UnattendedRun::capture(dir.path(), {a->path(), b->path()}, "");
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log\n")) << run->errors();
  ASSERT_TRUE(b->write_stdin("b before\n"));
  const auto capture = [&] { return read_file(dir.file("cap.log")).value_or(""); };
  ASSERT_TRUE(wait_until([&] { return capture().find("b before") != std::string::npos; },
                         "B's first line"));
  ASSERT_TRUE(b->signal(SIGUSR1));
  ASSERT_TRUE(run->wait_for_error_text("quern: line B lost, waiting for it to come back\n"));
  std::this_thread::sleep_for(milliseconds(500));
  ASSERT_TRUE(b->signal(SIGUSR2));
  ASSERT_TRUE(run->wait_for_error_text("quern: line B back\n"));
  ASSERT_TRUE(b->write_stdin("b after\n"));
  ASSERT_TRUE(wait_until(
      [&] { return bytes_by_line(quern_pieces(capture()))["A"].size() >= streamed.size(); },
      "all of A's stream", milliseconds(20000)));
  ASSERT_TRUE(wait_until([&] { return capture().find("b after") != std::string::npos; },
                         "B's line after its return"));
  ASSERT_TRUE(run->signal(SIGTERM));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status) << run->errors();

  const std::string file = capture();
  std::map<std::string, std::string> lines = bytes_by_line(quern_pieces(file));
  EXPECT_TRUE(lines["A"] == streamed)
      << "A lost or gained bytes: " << lines["A"].size() << " of " << streamed.size();
  EXPECT_EQ(lines["B"], "b before\nb after\n");
  EXPECT_EQ(lines.count(""), 0U) << "no bytes before a line's marker";
  const std::size_t lost = file.find("\r\n$---Line B lost: ");
  const std::size_t back = file.find("\r\n$---Line B back: ");
  EXPECT_NE(lost, std::string::npos);
  EXPECT_NE(back, std::string::npos);
  EXPECT_LT(lost, back);
  EXPECT_EQ(file.find("Line A lost"), std::string::npos);
  EXPECT_LT(file.find("b before"), lost);
  EXPECT_GT(file.find("b after"), back);
}

// Eight lines at 115200 baud each, on the screen: nothing lost, each line's raw capture
// exactly what it carried.
TEST(SeveralLinesTest, EightLinesAtFullSpeedLoseNothing) {
  TempDir dir;
  TempDir line_dir;
  std::vector<std::unique_ptr<SerialLine>> lines;
  std::vector<std::string> streams;
  RunOptions options;
  options.working_dir = dir.path();
  options.args = {"-c", "cap-%n.bin", "--format", "raw", "--name", "H=last"};
  for (int i = 0; i < 8; ++i) {
    streams.push_back(stream_of(i, 24 * 1024));
    const std::string name(1, static_cast<char>('a' + i));
    ASSERT_TRUE(write_file(line_dir.file(name + ".bin"), streams.back()));
    lines.push_back(SerialLine::run_tool(
        line_dir.file(name),
        {"--file", line_dir.file(name + ".bin"), "--baud", "115200", "--hold"}));
    ASSERT_TRUE(lines.back());
    options.args.push_back(lines.back()->path());
  }
  options.separate_stderr = true;
  options.rows = 43;
  options.columns = 132;
  const auto run = QuernRun::start(options);
  ASSERT_TRUE(run);
  const auto file_of = [&](int i) {
    return dir.file(std::string("cap-") +
                    (i == 7 ? "last" : std::string(1, static_cast<char>('A' + i))) + ".bin");
  };
  ASSERT_TRUE(wait_until(
      [&] {
        for (int i = 0; i < 8; ++i) {
          if (read_file(file_of(i)).value_or("").size() <
              streams[static_cast<std::size_t>(i)].size())
            return false;
        }
        return true;
      },
      "every line's stream", milliseconds(30000)))
      << run->screen_dump();
  ASSERT_TRUE(run->type("Q"));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status) << run->error_output();
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(read_file(file_of(i)) == streams[static_cast<std::size_t>(i)]) << "line " << i;
  }
  EXPECT_EQ(dir.entries().size(), 8U) << "a file for each line and no other";
}

// The raw format of two lines without a screen: two files, each exactly what its line carried,
// every byte value among it.
TEST(SeveralLinesTest, RawFilesOfTwoLinesHoldExactlyWhatEachCarried) {
  TempDir dir;
  TempDir line_dir;
  const std::string tx = stream_of(0, 8 * 1024) + std::string(20000, 't');
  const std::string rx = stream_of(1, 8 * 1024) + "\x1a";
  ASSERT_TRUE(write_file(line_dir.file("tx.bin"), tx));
  ASSERT_TRUE(write_file(line_dir.file("rx.bin"), rx));
  const auto a = SerialLine::run_tool(
      line_dir.file("a"), {"--file", line_dir.file("tx.bin"), "--baud", "115200", "--hold"});
  const auto b = SerialLine::run_tool(
      line_dir.file("b"), {"--file", line_dir.file("rx.bin"), "--baud", "115200", "--hold"});
  ASSERT_TRUE(a && b);
  RunOptions options;
  options.working_dir = dir.path();
  options.args = {"--no-screen", "-c",        "cap-%n.bin", "--format", "raw",
                  "--name",      "A=tx,B=rx", a->path(),    b->path()};
  const auto run = UnattendedRun::start(options);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap-%n.bin, raw format\n")) << run->errors();
  const auto done = [&](const char* name, const std::string& sent) {
    return read_file(dir.file(name)).value_or("").size() >= sent.size();
  };
  ASSERT_TRUE(wait_until([&] { return done("cap-tx.bin", tx) && done("cap-rx.bin", rx); },
                         "both lines' bytes", milliseconds(20000)));
  ASSERT_TRUE(run->signal(SIGTERM));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status) << run->errors();
  EXPECT_TRUE(read_file(dir.file("cap-tx.bin")) == tx);
  EXPECT_TRUE(read_file(dir.file("cap-rx.bin")) == rx);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cap-rx.bin", "cap-tx.bin"}));
}

}  // namespace
}  // namespace quern
