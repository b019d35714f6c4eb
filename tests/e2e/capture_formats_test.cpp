// The capture's formats in whole runs without a screen: a board's boot log through a line at
// 115200 baud into the text and raw formats, the capture on standard output, a user's file
// that a failing port leaves alone, and a file system that fills up and has room again.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "capture_markers.h"
#include "harness.h"
#include "support/small_tmpfs.h"
#include "unattended_run.h"

namespace quern {
namespace {

using std::chrono::steady_clock;

// What a board's console sends while it boots, and what a reader of its text sees.
struct BootLog {
  std::string bytes;               // CR LF line ends, colour sequences, a prompt at the end
  std::vector<std::string> lines;  // the same as text: no sequences, no line ends
  std::vector<std::size_t> ends;   // where each line ends in bytes, after its line end

  // How many lines of text come before the marker of the count-th byte: those up to the one
  // that holds the byte, whose end the marker waits for.
  std::size_t lines_before_count(std::size_t count) const {
    std::size_t line = 0;
    while (ends[line] < count) ++line;
    return line + 1;
  }
};

constexpr const char* kPrompt = "buildroot login: ";

// Kernel lines, coloured service lines, long and short and empty lines, UTF-8 and TABs, to
// about size bytes, then a prompt that no line end follows.
BootLog boot_log(std::size_t size) {
  BootLog log;
  unsigned state = 23;
  const auto next = [&state](unsigned below) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % below;
  };
  static const char* const kWords[] = {"usb",  "eth0:",   "link",  "up",    "mounted", "filesystem",
                                       "with", "ordered", "data",  "mode.", "clock",   "0x3f8",
                                       "irq",  "4",       "probe", "of",    "device",  "succeeded"};
  const auto words = [&](unsigned count) {
    std::string text;
    for (unsigned i = 0; i < count; ++i) text += std::string(i ? " " : "") + kWords[next(18)];
    return text;
  };
  for (unsigned number = 0; log.bytes.size() < size; ++number) {
    std::string sent;
    std::string text;
    switch (next(10)) {
      case 0: {
        const std::string unit = words(3);
        sent = "[  \x1b[0;32mOK  \x1b[0m] Started \x1b[0;1;39m" + unit + "\x1b[0m.";
        text = "[  OK  ] Started " + unit + ".";
        break;
      }
      case 1: {
        const std::string unit = words(2);
        sent = "[\x1b[0;1;31mFAILED\x1b[0m] Failed to start " + unit + ".";
        text = "[FAILED] Failed to start " + unit + ".";
        break;
      }
      case 2:
        sent = text = words(300 + next(400));  // a long line, some thousands of bytes
        break;
      case 3:
        sent = text = next(2) ? "" : "x";
        break;
      case 4:
        sent = text = "cpu0: temperature " + std::to_string(next(90)) +
                      " \xc2\xb0"
                      "C\tok";
        break;
      default: {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[%5u.%06u] ", number / 100, next(1000000));
        sent = text = stamp + words(4 + next(12));
        break;
      }
    }
    log.bytes += sent + "\r\n";
    log.lines.push_back(text);
    log.ends.push_back(log.bytes.size());
  }
  log.bytes += kPrompt;
  log.lines.emplace_back(kPrompt);
  log.ends.push_back(log.bytes.size());
  return log;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool is_marker(const std::string& line) {
  return line.starts_with("$---") && line.ends_with("---$");
}

class CaptureFormatsTest : public testing::Test {
 protected:
  std::string capture() const { return read_file(dir_.file("cap.log")).value_or(""); }

  std::unique_ptr<SerialLine> boot_line(const BootLog& log) {
    EXPECT_TRUE(write_file(line_dir_.file("boot.log"), log.bytes));
    // The line stays open after the log, silent: the prompt waits for an answer.
    return SerialLine::run_tool(
        line_dir_.file("com1"),
        {"--file", line_dir_.file("boot.log"), "--baud", "115200", "--frame", "8N1", "--hold"});
  }

  // The capture in the format to standard output, a pipe the test reads.
  std::unique_ptr<UnattendedRun> capture_to_a_pipe(const char* format, const SerialLine& line) {
    RunOptions options;
    options.args = {"--no-screen", "-c", "-", "--format", format, line.slave_path()};
    options.working_dir = dir_.path();
    options.fake_time = kFakeTime;
    return UnattendedRun::start(options, true);
  }

  TempDir dir_;
  TempDir line_dir_;
};

// Some hundreds of kilobytes take about 20 s at 115200 baud.
constexpr milliseconds kBootTime{60000};
constexpr std::size_t kBootLogSize = 220 * 1024;

// Every line of the log is a whole line of the file, in order, between marker lines that
// stand alone: the count markers that fell due inside lines waited for their ends. Only LF
// ends a line. The prompt is in the file after a silence, before any line end.
class TextCaptureTest : public CaptureFormatsTest, public testing::WithParamInterface<bool> {};

TEST_P(TextCaptureTest, EveryLineOfABootLogIsAWholeLineOfTheFile) {
  const bool stamped = GetParam();
  const BootLog log = boot_log(kBootLogSize);
  const auto line = boot_line(log);
  ASSERT_TRUE(line);
  std::vector<std::string> args = {"--format", "text", "-b", "115200", "-f", "8N1"};
  if (stamped) args.push_back("-t");
  args.push_back(line->path());
  const auto run = UnattendedRun::capture(dir_.path(), args, kFakeTime);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log, text format\n"));
  ASSERT_TRUE(wait_until([&] { return capture().find(kPrompt) != std::string::npos; },
                         "the prompt in the file", kBootTime))
      << capture().substr(capture().size() - std::min<std::size_t>(capture().size(), 300));
  ASSERT_TRUE(run->signal(SIGTERM));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status) << run->errors();

  const std::string file = capture();
  EXPECT_EQ(file.find('\r'), std::string::npos);
  EXPECT_TRUE(file.ends_with("\n"));
  std::vector<std::string> text;
  std::vector<std::string> markers;
  std::vector<std::size_t> lines_before_marker;
  for (std::string each : lines_of(file)) {
    if (is_marker(each)) {
      markers.push_back(each);
      lines_before_marker.push_back(text.size());
      continue;
    }
    if (stamped) {
      EXPECT_TRUE(fits(each.substr(0, 15), "[14:03:##.###] ")) << each.substr(0, 40);
      each.erase(0, 15);
    }
    text.push_back(each);
  }
  ASSERT_EQ(text.size(), log.lines.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    ASSERT_EQ(text[i], log.lines[i]) << "line " << i;
  }
  ASSERT_EQ(markers.size(), 2 + log.bytes.size() / 10000);
  EXPECT_TRUE(fits(markers.front(), "$---Monitor session started: 14:03:##---$"));
  for (std::size_t i = 1; i + 1 < markers.size(); ++i) {
    EXPECT_EQ(markers[i], "$---" + std::to_string(i * 10000) + "---$");
    EXPECT_EQ(lines_before_marker[i], log.lines_before_count(i * 10000)) << markers[i];
  }
  EXPECT_TRUE(fits(markers.back(), "$---Monitor session ended - user breaked: 14:03:##---$"));
}

INSTANTIATE_TEST_SUITE_P(Stamps, TextCaptureTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& one) {
                           return one.param ? std::string("Stamped") : std::string("Plain");
                         });

// A marker that falls due inside a line (the line lost after a prompt) goes in after a second
// of silence, and the rest of the line, after the line is back, is marked as continued.
TEST_F(CaptureFormatsTest, AMarkerInsideALineGoesInAfterASilence) {
  const auto line = SerialLine::run_tool(line_dir_.file("com1"), {"--stdin"});
  ASSERT_TRUE(line);
  const auto run =
      UnattendedRun::capture(dir_.path(), {"--format", "text", "-t", line->path()}, kFakeTime);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("text format\n"));
  ASSERT_TRUE(line->write_stdin("booted\r\nlogin: "));
  ASSERT_TRUE(wait_until([&] { return capture().ends_with("login: "); }, "the prompt"));
  const auto prompt = steady_clock::now();
  ASSERT_TRUE(line->signal(SIGUSR1));
  ASSERT_TRUE(run->wait_for_error_text("quern: line lost"));
  ASSERT_TRUE(wait_until([&] { return capture().ends_with("---$\n"); }, "the marker"));
  EXPECT_GE(steady_clock::now() - prompt, milliseconds(500)) << "it waited for a silence";
  ASSERT_TRUE(line->signal(SIGUSR2));
  ASSERT_TRUE(run->wait_for_error_text("quern: line back\n"));
  ASSERT_TRUE(line->write_stdin("root\r\n"));
  ASSERT_TRUE(wait_until([&] { return capture().ends_with("root\n"); }, "the rest"))
      << capture() << run->errors();
  ASSERT_TRUE(run->signal(SIGTERM));
  ASSERT_TRUE(run->wait_exit());
  EXPECT_TRUE(fits(capture(),
                   "$---Monitor session started: 14:03:##---$\n"
                   "[14:03:##.###] booted\n"
                   "[14:03:##.###] login: \n"
                   "$---Line lost: 14:03:##---$\n"
                   "$---Line back: 14:03:##---$\n"
                   "[14:03:##.###] ... root\n"
                   "$---Monitor session ended - user breaked: 14:03:##---$\n"))
      << capture();
}

TEST_F(CaptureFormatsTest, RawCaptureHoldsExactlyTheBytesSent) {
  std::string sent;
  for (int repeat = 0; repeat < 4; ++repeat) {
    for (int byte = 0; byte < 256; ++byte) sent += static_cast<char>(byte);
  }
  sent += std::string(40000, 'r') + "\x1a";  // a long run without a line end
  ASSERT_TRUE(write_file(dir_.file("cap.log"), "kept\x1a"));
  ASSERT_TRUE(write_file(line_dir_.file("bytes.bin"), sent));
  const auto line = SerialLine::run_tool(
      line_dir_.file("com1"),
      {"--file", line_dir_.file("bytes.bin"), "--baud", "115200", "--frame", "8N1", "--hold"});
  ASSERT_TRUE(line);
  const auto run = UnattendedRun::capture(
      dir_.path(), {"--format", "raw", "-b", "115200", "-f", "8N1", line->path()}, kFakeTime);
  ASSERT_TRUE(run);
  ASSERT_TRUE(wait_until([&] { return capture().size() >= sent.size() + 5; }, "every byte",
                         milliseconds(20000)));
  ASSERT_TRUE(run->signal(SIGTERM));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status) << run->errors();
  EXPECT_TRUE(capture() == "kept\x1a" + sent) << "not the bytes sent";
}

// A pipe to a reader, as to systemd-cat: each line comes whole as it ends. A reader that
// closes early ends the run with status 1 and one line, not with SIGPIPE.
TEST_F(CaptureFormatsTest, CaptureToStandardOutputGoesDownAPipe) {
  for (const bool reader_leaves : {false, true}) {
    SCOPED_TRACE(reader_leaves ? "the reader leaves" : "the reader stays");
    const auto line = SerialLine::open_pty();
    ASSERT_TRUE(line);
    const auto run = capture_to_a_pipe("text", *line);
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_error_text("quern: capture to standard output, text format\n"));
    // The part of a line received before a silence comes at the silence.
    ASSERT_TRUE(line->write("\x1b[1mfirst\x1b[0m\r\nsec"));
    EXPECT_TRUE(
        fits(run->read_output("sec"), "$---Monitor session started: 14:03:##---$\nfirst\nsec"));
    ASSERT_TRUE(line->write("ond\r\n"));
    EXPECT_TRUE(run->read_output("second\n").ends_with("first\nsecond\n"));
    if (reader_leaves) {
      run->close_output();
      ASSERT_TRUE(line->write("third\r\n"));
      const auto status = run->wait_exit();
      ASSERT_TRUE(status);
      EXPECT_TRUE(status->exited) << describe(*status);
      EXPECT_EQ(*status, 1) << describe(*status);
      // The line that met the closed pipe, and the end marker after it.
      const std::size_t not_stored =
          std::string("third\n$---Monitor session ended - user breaked: 14:03:##---$\n").size();
      const std::string errors = run->errors();
      EXPECT_EQ(errors.substr(errors.find("text format\n") + 12),
                "quern: standard output: Broken pipe; " + std::to_string(not_stored) +
                    " bytes not stored\n");
    } else {
      ASSERT_TRUE(run->signal(SIGTERM));
      const auto status = run->wait_exit();
      ASSERT_TRUE(status);
      EXPECT_EQ(*status, 0) << describe(*status) << run->errors();
      EXPECT_TRUE(fits(run->read_output("never"),
                       "$---Monitor session started: 14:03:##---$\nfirst\nsecond\n"
                       "$---Monitor session ended - user breaked: 14:03:##---$\n"));
    }
  }
}

// A reader that stops reading holds the capture, and the line behind it, but not the signal
// that ends the run: what could not be written is counted.
TEST_F(CaptureFormatsTest, AReaderThatStopsReadingDoesNotHoldOffSigterm) {
  const auto line = SerialLine::open_pty();
  ASSERT_TRUE(line);
  const auto run = capture_to_a_pipe("raw", *line);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("raw format\n"));
  // More than the pipe, the program and the line hold together: the line fills up.
  const std::string stream(1024 * 1024, 'p');
  ASSERT_LT(line->write_until_held(stream, milliseconds(500)), stream.size());
  ASSERT_TRUE(run->signal(SIGTERM));
  const auto status = run->wait_exit(milliseconds(2000));
  ASSERT_TRUE(status) << "deaf to SIGTERM while the pipe is full";
  EXPECT_EQ(*status, 1) << describe(*status);
  EXPECT_NE(run->errors().find("quern: ended by SIGTERM\n"), std::string::npos) << run->errors();
  EXPECT_NE(run->errors().find("quern: standard output: Interrupted system call; "),
            std::string::npos)
      << run->errors();
}

// A port that cannot be opened ends the run as it always has, but the user's file is as it
// was, and a missing one is not created.
TEST_F(CaptureFormatsTest, APortThatFailsLeavesTheCaptureFileAlone) {
  const std::string before = "yesterday's capture\r\n\x1a";
  for (const char* format : {"quern", "text", "raw"}) {
    SCOPED_TRACE(format);
    for (const bool existing : {true, false}) {
      if (existing) {
        ASSERT_TRUE(write_file(dir_.file("cap.log"), before));
      } else {
        std::remove(dir_.file("cap.log").c_str());
      }
      const auto run = UnattendedRun::capture(
          dir_.path(), {"--format", format, line_dir_.file("missing")}, kFakeTime);
      ASSERT_TRUE(run);
      const auto status = run->wait_exit();
      ASSERT_TRUE(status);
      EXPECT_EQ(*status, 2) << describe(*status);
      EXPECT_EQ(run->errors(),
                "quern: " + line_dir_.file("missing") + ": No such file or directory\n");
      EXPECT_EQ(read_file(dir_.file("cap.log")),
                existing ? std::optional<std::string>(before) : std::nullopt);
    }
  }
}

// A full file system under a service: the journal hears of it at once, and where storing
// resumes the file says how much is missing.
TEST_F(CaptureFormatsTest, AFullFileSystemIsToldAtOnceAndItsGapMarked) {
  const SmallTmpfs small(dir_.file("small"), "64k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << small.error();
  // Filled to the last page: the capture's first write finds no room.
  write_file(small.file("filler"), std::string(64 * 1024, 'f'));
  const auto line = SerialLine::open_pty();
  ASSERT_TRUE(line);
  RunOptions options;
  options.args = {"--no-screen", "-c",   small.file("cap.log"),
                  "--format",    "text", line->slave_path()};
  options.working_dir = dir_.path();
  options.fake_time = kFakeTime;
  const auto run = UnattendedRun::start(options);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("text format\n"));
  ASSERT_TRUE(line->write("lost line\r\n"));
  const auto written = steady_clock::now();
  ASSERT_TRUE(run->wait_for_error_text("quern: capture " + small.file("cap.log") +
                                       ": No space left on device; not storing until it takes "
                                       "writes again\n"));
  EXPECT_LT(steady_clock::now() - written, std::chrono::seconds(1));

  const std::string lost =
      std::to_string(std::string("$---Monitor session started: 14:03:##---$\nlost line\n").size());
  std::remove(small.file("filler").c_str());
  ASSERT_TRUE(line->write("kept line\r\n"));
  ASSERT_TRUE(run->wait_for_error_text("storing again; " + lost + " bytes not stored\n"));
  EXPECT_TRUE(fits(read_file(small.file("cap.log")).value_or(""),
                   "$---Bytes not stored: " + lost + ", 14:03:##---$\nkept line\n"))
      << read_file(small.file("cap.log")).value_or("");
  ASSERT_TRUE(run->signal(SIGTERM));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1) << describe(*status);
  EXPECT_NE(run->errors().find("quern: " + small.file("cap.log") + ": No space left on device; " +
                               lost + " bytes not stored\n"),
            std::string::npos)
      << run->errors();
}

}  // namespace
}  // namespace quern
