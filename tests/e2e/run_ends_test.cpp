// The ends a script or a CI job waits for: boot logs through a virtual line that reach a
// prompt, panic, stall or run on, and the exit status of each way a run ends; a line that is
// not there yet, waited for; the same ends with a screen.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "capture_markers.h"
#include "harness.h"
#include "ser2net_server.h"
#include "unattended_run.h"

namespace quern {
namespace {

using std::chrono::steady_clock;

// A device's boot as a serial console shows it: the boot loader, then the kernel's and the
// init system's lines, CR LF, with colours, short and long lines.
std::string boot_log() {
  std::string log =
      "U-Boot 2024.01 (Jan 08 2024 - 10:00:00 +0000) for a board on the bench, "
      "with a first line longer than most\r\n"
      "DRAM:  1 GiB\r\nHit any key to stop autoboot:  0 \r\n";
  char line[160];
  for (int i = 0; i < 300; ++i) {
    if (i % 10 == 0) {
      std::snprintf(line, sizeof line, "[\x1b[0;32m  OK  \x1b[0m] Started Service number %d.\r\n",
                    i);
    } else {
      std::snprintf(line, sizeof line, "[%5d.%06d] driver %d: probed, %s\r\n", i / 100,
                    i * 3137 % 1000000, i, i % 7 == 0 ? "" : "irq 42, dma channel 3 ready");
    }
    log += line;
  }
  return log;
}

const std::string kBoot = boot_log();
const std::string kPrompt = "\r\nbuildroot login: ";
const std::string kPanic =
    "[    2.718281] Kernel panic - not syncing: VFS: Unable to mount root fs on "
    "unknown-block(0,0)\r\n";

// quern-line at link in dir, sending log once a program has opened it, then holding the line
// open and silent.
std::unique_ptr<SerialLine> line_sending(const TempDir& dir, const std::string& link,
                                         const std::string& log) {
  if (!write_file(dir.file("boot.log"), log)) return nullptr;
  return SerialLine::run_tool(link, {"--file", dir.file("boot.log"), "--hold"});
}

std::string end_marker(const std::string& why) {
  return "\r\n$---Monitor session ended - " + why + ": 14:03:##---$\r\n";
}

// The capture without the count markers of every 10000 bytes.
std::string without_counts(std::string capture) {
  for (std::size_t at = 0; (at = capture.find("\r\n$---", at)) != std::string::npos;) {
    const std::size_t digits = capture.find_first_not_of("0123456789", at + 6);
    if (digits > at + 6 && capture.compare(digits, 6, "---$\r\n") == 0) {
      capture.erase(at, digits + 6 - at);
    } else {
      at += 6;
    }
  }
  return capture;
}

// The capture begins with the session's start and stored, and ends with the end marker; with
// exact, nothing else stands between them.
testing::AssertionResult capture_is(const std::string& whole, const std::string& stored,
                                    const std::string& end, bool exact) {
  const std::string capture = without_counts(whole);
  const bool fine = capture.size() >= kStarted.size() + stored.size() + end.size() &&
                    fits(capture.substr(0, kStarted.size()), kStarted) &&
                    capture.compare(kStarted.size(), stored.size(), stored) == 0 &&
                    fits(capture.substr(capture.size() - end.size()), end) &&
                    (!exact || capture.size() == kStarted.size() + stored.size() + end.size());
  if (fine) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "the capture's end: "
         << testing::PrintToString(
                capture.substr(capture.size() - std::min<size_t>(capture.size(), 300)));
}

int64_t ms_since(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// The word in a row's arguments that stands for the line's path.
constexpr const char* kLine = "LINE";

// The exit statuses, row by row, each from the run that gives it. Each line sends its log
// (or, without one, readings that never end) and then stays open and silent.
TEST(RunEndsTest, EachWayOfEndingHasItsStatusItsReasonAndItsMarker) {
  struct Row {
    const char* name;
    std::optional<std::string> log;
    std::vector<std::string> args;  // after --no-screen -c cap.log
    int status;
    std::string told;    // a line of standard error
    std::string stored;  // what the capture holds after the start marker
    std::string end;     // the end marker; empty: no capture at all
    bool exact = false;  // nothing but stored between the markers
    bool sigterm = false;
    int64_t within_ms = 3000;
    int64_t after_ms = 0;
  };
  const Row rows[] = {
      {"0: --until's prompt, without a line end, ends the run at once",
       kBoot + kPrompt,
       {"--until", "login: ", "--fail", "Kernel panic", kLine},
       0,
       "quern: ended by --until 'login: ', matched in: buildroot login: \n",
       as_stored(kBoot + kPrompt),
       end_marker("pattern matched"),
       true},
      {"0: the maximum stored without a screen, before the pattern comes",
       kBoot + kPrompt,
       {"--until", "login: ", "-m", "1000", kLine},
       0,
       "quern: the maximum of 1000 characters is stored\n",
       as_stored(kBoot.substr(0, 1000)),
       "\r\n$---Monitor session ended - max nr of chars (1000): 14:03:##---$\r\n",
       true},
      {"0: SIGTERM without a screen, as ever",
       kBoot,
       {"--until", "login: ", "--timeout", "60", kLine},
       0,
       "quern: ended by SIGTERM\n",
       as_stored(kBoot),
       kUserBreak,
       true,
       true},
      {"1: the capture cannot be opened",
       kBoot,
       {"--until", "login: ", "-c", "missing/cap.log", kLine},
       1,
       "quern: missing/cap.log: No such file or directory\n",
       "",
       ""},
      {"2: a pattern that is no pattern is a usage error",
       kBoot,
       {"--until", "a(", kLine},
       2,
       "quern: --until: 'a(' is no pattern: missing closing parenthesis at offset 2 (see quern "
       "--help)\n",
       "",
       ""},
      {"2: a line that is not there, without --wait",
       kBoot,
       {"--until", "login: ", "/nonexistent/ttyBoot"},
       2,
       "quern: /nonexistent/ttyBoot: No such file or directory\n",
       "",
       ""},
      {"3: --fail's panic",
       kBoot + kPanic + kBoot,
       {"--until", "login: ", "--fail", "Kernel panic", kLine},
       3,
       // The run ends at once: the line as far as it had come.
       "quern: ended by --fail 'Kernel panic', matched in: [    2.718281] Kernel panic",
       as_stored(kBoot) + "[    2.718281] Kernel panic",
       end_marker("pattern matched")},
      {"4: --timeout ends a line that runs on",
       std::nullopt,
       {"--until", "login: ", "--timeout", "1.5", kLine},
       4,
       "quern: ended by --timeout: 1.5 s\n",
       "",
       end_marker("time limit"),
       false,
       false,
       4500,
       1200},
      {"5: --idle ends a boot that stalls",
       kBoot,
       {"--until", "login: ", "--idle", "1.5", kLine},
       5,
       "quern: ended by --idle: no byte for 1.5 s\n",
       as_stored(kBoot),
       end_marker("idle limit"),
       true,
       false,
       4500,
       1200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    TempDir line_dir;
    const std::string link = line_dir.file("ttyBoot");
    const auto line = row.log ? line_sending(line_dir, link, *row.log)
                              : SerialLine::run_tool(link, {"--generate", "--period", "10"});
    ASSERT_TRUE(line);
    std::vector<std::string> args = row.args;
    std::replace(args.begin(), args.end(), std::string(kLine), link);

    const auto start = steady_clock::now();
    const auto run = UnattendedRun::capture(dir.path(), args, kFakeTime);
    ASSERT_TRUE(run);
    const auto capture = [&] { return read_file(dir.file("cap.log")).value_or(""); };
    if (row.sigterm) {
      ASSERT_TRUE(
          wait_until([&] { return capture().size() >= kStarted.size() + row.stored.size(); },
                     "the whole log in the capture"));
      ASSERT_TRUE(run->signal(SIGTERM));
    }
    const auto status = run->wait_exit();
    const int64_t took = ms_since(start);
    ASSERT_TRUE(status) << run->errors();
    EXPECT_TRUE(status->exited && status->code == row.status) << describe(*status);
    EXPECT_NE(run->errors().find(row.told), std::string::npos) << run->errors();
    EXPECT_LT(took, row.within_ms);
    EXPECT_GE(took, row.after_ms);
    EXPECT_EQ(run->output(), "");
    if (row.end.empty()) {
      EXPECT_FALSE(read_file(dir.file("cap.log"))) << "no capture made";
    } else {
      EXPECT_TRUE(capture_is(capture(), row.stored, row.end, row.exact));
    }
  }
}

// A pattern split over two reads of the line, and by a colour sequence at that, matches: the
// patterns read the text as the text capture does, whose file ends with the marker's line.
TEST(RunEndsTest, APatternSplitOverReadsAndByAColourSequenceMatches) {
  TempDir dir;
  const auto line = SerialLine::open_pty();
  ASSERT_TRUE(line);
  const auto run = UnattendedRun::capture(
      dir.path(), {"--format", "text", "--until", "login: ", line->slave_path()}, kFakeTime);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log, text format\n"));
  ASSERT_TRUE(line->write("Welcome\r\nbuildroot lo\x1b[1"));
  // The text format writes the unfinished line at a silence: the first read has been taken.
  ASSERT_TRUE(wait_until(
      [&] { return read_file(dir.file("cap.log")).value_or("").ends_with("buildroot lo"); },
      "the first part in the capture: a read of its own"));
  EXPECT_FALSE(run->wait_exit(milliseconds(300))) << "no match in half the prompt";
  ASSERT_TRUE(line->write(";32mgin:\x1b[0m "));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
  EXPECT_NE(
      run->errors().find("quern: ended by --until 'login: ', matched in: buildroot login: \n"),
      std::string::npos)
      << run->errors();
  const std::string capture = read_file(dir.file("cap.log")).value_or("");
  EXPECT_TRUE(fits(capture,
                   "$---Monitor session started: 14:03:##---$\nWelcome\nbuildroot login: \n"
                   "$---Monitor session ended - pattern matched: 14:03:##---$\n"))
      << testing::PrintToString(capture);
}

// With --wait a device that is not there at the start is waited for, said once, and taken
// when it comes: the capture has it from its first byte. Without the device, --timeout
// bounds the wait.
TEST(RunEndsTest, WaitTakesADeviceThatComesLaterFromItsFirstByte) {
  TempDir dir;
  TempDir line_dir;
  const std::string link = line_dir.file("ttyLate");
  const auto start = steady_clock::now();
  const auto run = UnattendedRun::capture(
      dir.path(), {"--wait", "--timeout", "30", "--until", "login: ", link}, kFakeTime);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: line not there yet, waiting for it\n"));
  std::this_thread::sleep_for(milliseconds(2000));
  EXPECT_FALSE(run->wait_exit(milliseconds(0)));
  const auto line = line_sending(line_dir, link, kBoot + kPrompt);
  ASSERT_TRUE(line);
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status) << run->errors();
  EXPECT_GE(ms_since(start), 2000);
  const std::string errors = run->errors();
  EXPECT_EQ(errors.find("waiting for it"), errors.rfind("waiting for it")) << "said once";
  EXPECT_NE(errors.find("quern: line there\n"), std::string::npos) << errors;
  EXPECT_TRUE(capture_is(read_file(dir.file("cap.log")).value_or(""), as_stored(kBoot + kPrompt),
                         end_marker("pattern matched"), true));

  TempDir never;
  const auto bounded = UnattendedRun::capture(
      never.path(), {"--wait", "--timeout", "1", line_dir.file("ttyNever")}, kFakeTime);
  ASSERT_TRUE(bounded);
  const auto timed_out = bounded->wait_exit();
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(*timed_out, 4) << describe(*timed_out);
  EXPECT_NE(bounded->errors().find("quern: ended by --timeout: 1 s\n"), std::string::npos)
      << bounded->errors();
}

// The same for a console server that is started after Quern: it is tried again as a dropped
// connection is, and the line's log is captured whole once the server serves it.
TEST(RunEndsTest, WaitTakesARemoteLineWhoseServerStartsLater) {
  TempDir dir;
  TempDir line_dir;
  TempDir server_dir;
  const std::string link = line_dir.file("ttyServed");
  // The line tool feeds the log once the server has opened the line for the connection.
  const auto line = line_sending(line_dir, link, kBoot + kPrompt);
  ASSERT_TRUE(line);
  const auto server = Ser2netServer::start(link, server_dir.path());
  ASSERT_TRUE(server);
  server->kill_now();  // its ports known, nobody listening on them yet
  const auto run = UnattendedRun::capture(
      dir.path(), {"--wait", "--timeout", "30", "--until", "login: ", server->rfc2217_url()},
      kFakeTime);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: line not there yet, waiting for it\n"));
  std::this_thread::sleep_for(milliseconds(2000));
  ASSERT_TRUE(server->restart()) << server->log();
  const auto status = run->wait_exit(milliseconds(20000));
  ASSERT_TRUE(status) << run->errors();
  EXPECT_EQ(*status, 0) << describe(*status) << run->errors();
  EXPECT_TRUE(capture_is(read_file(dir.file("cap.log")).value_or(""), as_stored(kBoot + kPrompt),
                         end_marker("pattern matched"), true));
  EXPECT_EQ(server->data_sent_to_device(), "");
}

// With a screen the patterns see every received byte, stored or not: storing stops at the
// maximum, the panic further on ends the run, and the terminal says why above "Bye...". A
// line waited for is told on row 5, and a termination signal still ends such a run by that
// signal.
TEST(RunEndsTest, WithAScreenTheCauseStandsAboveByeAndSignalsEndAsEver) {
  TempDir dir;
  TempDir line_dir;
  const std::string link = line_dir.file("ttyBoot");
  const auto line = line_sending(line_dir, link, kBoot + kPanic);
  ASSERT_TRUE(line);
  RunOptions options;
  options.working_dir = dir.path();
  options.fake_time = kFakeTime;
  options.args = {"-m", "20", "--fail", "Kernel panic", "-c", "cap.log", link};
  const auto run = QuernRun::start(options);
  ASSERT_TRUE(run);
  const auto status = run->wait_exit();
  ASSERT_TRUE(status) << run->screen_dump();
  EXPECT_EQ(*status, 3) << describe(*status);
  const int cause = run->find_row("quern: ended by --fail 'Kernel panic', matched in: [");
  EXPECT_NE(cause, 0) << run->screen_dump();
  EXPECT_GT(run->find_row("Bye..."), cause) << run->screen_dump();
  const std::string capture = read_file(dir.file("cap.log")).value_or("");
  EXPECT_TRUE(capture_is(capture, kBoot.substr(0, 20),
                         // The received count as far as the panic: as many digits as the log's.
                         "\r\n$---Monitor session ended - max nr of chars (" +
                             std::string(std::to_string(kBoot.size()).size(), '#') +
                             "): 14:03:##---$\r\n",
                         true));

  const std::string other = line_dir.file("ttyLater");
  options.args = {"--wait", "--until", "login: ", "--timeout", "60", "-c", "again.log", other};
  const auto ended = QuernRun::start(options);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(ended->wait_for_text(5, "Waiting for the line since 14:03:"));
  const auto again = line_sending(line_dir, other, kBoot + kPanic);
  ASSERT_TRUE(again);
  ASSERT_TRUE(ended->wait_for_text(0, "Kernel panic"));
  EXPECT_EQ(ended->screen_row(5), "") << ended->screen_dump();
  ASSERT_TRUE(ended->signal(SIGTERM));
  const auto by_signal = ended->wait_exit();
  ASSERT_TRUE(by_signal);
  EXPECT_FALSE(by_signal->exited);
  EXPECT_EQ(by_signal->signal, SIGTERM);
}

}  // namespace
}  // namespace quern
