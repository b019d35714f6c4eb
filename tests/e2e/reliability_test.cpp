// Whole runs under stress from outside: signals in every phase, a device that goes away and
// comes back, a second program wanting the same line, a capture file that cannot be written.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "capture_markers.h"
#include "harness.h"
#include "screen_texts.h"

namespace quern {
namespace {

// A file under /proc; empty once the process has gone, which may happen at any moment.
std::string read_proc(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

// The processes this test has started, by their parent.
std::set<pid_t> children() {
  std::set<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string text = read_proc("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = text.rfind(')');
    if (name_end == std::string::npos || name_end + 2 > text.size()) continue;
    std::istringstream fields(text.substr(name_end + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == getpid()) found.insert(pid);
  }
  closedir(proc);
  return found;
}

std::string executable(pid_t pid) {
  char target[4096];
  const ssize_t length =
      readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
}

// Whether one of the process's descriptors leads to path.
bool holds(pid_t pid, const std::string& path) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(dir.c_str());
  if (fds == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(fds)) {
    char target[4096];
    const ssize_t length = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target);
    if (length > 0 && std::string_view(target, static_cast<size_t>(length)).starts_with(path)) {
      found = true;
    }
  }
  closedir(fds);
  return found;
}

// The port given back: nobody holds the device exclusively or locked.
testing::AssertionResult released(const std::string& slave_path) {
  const int fd = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return testing::AssertionFailure() << slave_path << ": " << std::strerror(errno);
  int exclusive = 0;
  const bool excl_known = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  if (excl_known && exclusive != 0) return testing::AssertionFailure() << "still exclusive";
  if (locked) return testing::AssertionFailure() << "still locked";
  return testing::AssertionSuccess();
}

// What the capture file holds of a stream: the line feeds as CR LF.
std::string as_stored(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class ReliabilityTest : public testing::Test {
 protected:
  void SetUp() override {
    // SIGQUIT and the crashes would leave a core file in the test's directory.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
  }

  std::unique_ptr<QuernRun> start(const std::string& port, const std::string& working_dir) {
    RunOptions options;
    options.working_dir = working_dir;
    options.env = {{"QUERN_COM1", port}, {"TZ", "UTC"}};
    options.fake_time = kFakeTime;
    options.separate_stderr = true;
    const std::set<pid_t> before = children();
    auto run = QuernRun::start(options);
    if (!run) return nullptr;
    pid_t pid = -1;
    const auto found = wait_until(
        [&] {
          for (const pid_t child : children()) {
            if (!before.contains(child) && executable(child) == QUERN_BINARY) pid = child;
          }
          return pid > 0;
        },
        "the program's process");
    EXPECT_TRUE(found);
    pids_[run.get()] = pid;
    return run;
  }

  // The program's pid, 0 when it is not known: never to be signalled then, since kill(0, ...)
  // would signal the tests' own process group.
  pid_t pid_of(const QuernRun& run) const {
    const auto found = pids_.find(&run);
    return found != pids_.end() ? found->second : 0;
  }

  static void go_ahead(QuernRun& run) {
    ASSERT_TRUE(run.wait_for_text(0, kGoAhead));
    ASSERT_TRUE(run.wait_for_raw_input());
    ASSERT_TRUE(run.type("k"));
    ASSERT_TRUE(run.wait_for_text(4, kNamePrompt));
  }

  static void to_monitoring(QuernRun& run, const std::string& name, const std::string& maximum) {
    ASSERT_NO_FATAL_FAILURE(go_ahead(run));
    ASSERT_TRUE(run.type(name + "\r"));
    ASSERT_TRUE(run.wait_for_text(4, kMaximumPrompt));
    ASSERT_TRUE(run.type(maximum + "\r"));
    ASSERT_TRUE(run.wait_for_text(4, kWaiting));
  }

  TempDir dir_;
  TempDir line_dir_;
  std::map<const QuernRun*, pid_t> pids_;
};

// --- Signals -----------------------------------------------------------------------------

enum class Phase { kGoAhead, kEntryField, kMessage, kMonitoring };

using SignalCase = std::tuple<int, Phase>;

std::string case_name(const testing::TestParamInfo<SignalCase>& one) {
  static const char* const kPhases[] = {"GoAhead", "EntryField", "Message", "Monitoring"};
  return std::string(sigabbrev_np(std::get<0>(one.param))) +
         kPhases[static_cast<int>(std::get<1>(one.param))];
}

// Lines for the capture file, written in small steps so that bytes are still flowing when
// the signal comes; fewer than 10000, so that no count marker falls among them.
std::string numbered_lines() {
  std::string text;
  for (int i = 0; text.size() < 9000; ++i) text += "reading " + std::to_string(i) + " ok\n";
  return text;
}

// Feeds a stream into a pty line in small steps from a thread of its own, until it is all
// written or the feeder is stopped.
class Feeder {
 public:
  Feeder(SerialLine& line, std::string stream)
      : stream_(std::move(stream)), thread_([this, &line] {
          for (size_t at = 0; at < stream_.size() && !stop_; at += 32) {
            line.write(std::string_view(stream_).substr(at, 32));
            std::this_thread::sleep_for(milliseconds(2));
          }
        }) {}
  ~Feeder() { stop(); }
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::string& stream() const { return stream_; }

 private:
  std::string stream_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class TerminationSignalTest : public ReliabilityTest,
                              public testing::WithParamInterface<SignalCase> {};

TEST_P(TerminationSignalTest, EndsTheRunInOrderThenDiesByTheSignal) {
  const auto [signal_number, phase] = GetParam();
  const auto line = SerialLine::open_pty(line_dir_.file("com1"));
  ASSERT_TRUE(line);
  const auto line_modes = line->modes();
  ASSERT_TRUE(line_modes);
  const auto run = start(line->path(), dir_.path());
  ASSERT_TRUE(run);

  std::unique_ptr<Feeder> feeder;
  switch (phase) {
    case Phase::kGoAhead:
      ASSERT_TRUE(run->wait_for_text(0, kGoAhead));
      ASSERT_TRUE(run->wait_for_raw_input());
      break;
    case Phase::kEntryField:
      ASSERT_NO_FATAL_FAILURE(go_ahead(*run));
      ASSERT_TRUE(run->type("cap"));
      ASSERT_TRUE(run->wait_for_text(4, kNamePrompt + " cap"));
      break;
    case Phase::kMessage:
      ASSERT_NO_FATAL_FAILURE(go_ahead(*run));
      ASSERT_TRUE(run->type("\r"));
      ASSERT_TRUE(run->wait_for_text(25, "You have to enter a string"));
      break;
    case Phase::kMonitoring:
      ASSERT_NO_FATAL_FAILURE(to_monitoring(*run, "cap.txt", "100000"));
      feeder = std::make_unique<Feeder>(*line, numbered_lines());
      ASSERT_TRUE(run->wait_for_text(7, "# RxChr: 1"));
      break;
  }

  ASSERT_GT(pid_of(*run), 0);
  ASSERT_EQ(kill(pid_of(*run), signal_number), 0);
  const auto status = run->wait_exit();
  if (feeder) feeder->stop();
  ASSERT_TRUE(status) << "still running\n" << run->screen_dump();
  EXPECT_FALSE(status->exited) << describe(*status);
  EXPECT_EQ(status->signal, signal_number) << describe(*status);
  EXPECT_TRUE(run->modes_restored());

  const std::string raw = run->raw_output();
  if (phase == Phase::kGoAhead) {
    EXPECT_EQ(raw.find('\x1b'), std::string::npos) << "the screen was never touched";
    // Nobody pressed ESC: the run ends as a signal ends it everywhere else.
    EXPECT_EQ(raw.find("Escaped"), std::string::npos) << testing::PrintToString(raw);
    EXPECT_TRUE(raw.ends_with("Bye...\r\n")) << testing::PrintToString(raw);
  } else {
    // The last frame clears in the terminal's own colours and shows the cursor; only the
    // final message follows it, on a line of its own.
    const std::string clear = "\x1b[0m\x1b[H\x1b[2J";
    const size_t last_clear = raw.rfind(clear);
    ASSERT_NE(last_clear, std::string::npos) << testing::PrintToString(raw);
    EXPECT_EQ(raw.substr(last_clear + clear.size()), "\x1b[?25hBye...\r\n")
        << testing::PrintToString(raw.substr(last_clear));
  }

  // The port given back: its settings as before, its lock and exclusive use released.
  const auto line_modes_after = line->modes();
  ASSERT_TRUE(line_modes_after);
  EXPECT_TRUE(same_modes(*line_modes, *line_modes_after))
      << "before: " << describe_modes(*line_modes)
      << "\nafter:  " << describe_modes(*line_modes_after);
  EXPECT_TRUE(released(line->slave_path()));

  if (phase == Phase::kMonitoring) {
    const auto capture = read_file(dir_.file("cap.txt"));
    ASSERT_TRUE(capture);
    ASSERT_GT(capture->size(), kStarted.size() + kUserBreak.size());
    const std::string payload =
        capture->substr(kStarted.size(), capture->size() - kStarted.size() - kUserBreak.size());
    EXPECT_TRUE(fits(capture->substr(0, kStarted.size()), kStarted))
        << testing::PrintToString(*capture);
    EXPECT_TRUE(fits(capture->substr(capture->size() - kUserBreak.size()), kUserBreak))
        << testing::PrintToString(*capture);
    EXPECT_FALSE(payload.empty());
    EXPECT_TRUE(as_stored(feeder->stream()).starts_with(payload))
        << "every stored byte, in order: " << testing::PrintToString(payload);
  } else {
    EXPECT_TRUE(dir_.entries().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         testing::Combine(testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                                          testing::Values(Phase::kGoAhead, Phase::kEntryField,
                                                          Phase::kMessage, Phase::kMonitoring)),
                         case_name);

class CrashSignalTest : public ReliabilityTest, public testing::WithParamInterface<int> {};

TEST_P(CrashSignalTest, RestoresTheTerminalThenDiesByTheSignal) {
  const int signal_number = GetParam();
  const auto line = SerialLine::open_pty(line_dir_.file("com1"));
  ASSERT_TRUE(line);
  const auto run = start(line->path(), dir_.path());
  ASSERT_TRUE(run);
  ASSERT_NO_FATAL_FAILURE(to_monitoring(*run, "cap.txt", "100"));

  ASSERT_GT(pid_of(*run), 0);
  ASSERT_EQ(kill(pid_of(*run), signal_number), 0);
  const auto status = run->wait_exit();
  ASSERT_TRUE(status) << "still running\n" << run->screen_dump();
  EXPECT_FALSE(status->exited) << describe(*status);
  EXPECT_EQ(status->signal, signal_number) << describe(*status);
  EXPECT_TRUE(run->modes_restored());
  EXPECT_TRUE(run->raw_output().ends_with("\x1b[0m\x1b[?25h")) << "colours reset and cursor shown";
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashSignalTest, testing::Values(SIGSEGV, SIGABRT),
                         [](const testing::TestParamInfo<int>& one) {
                           return std::string(sigabbrev_np(one.param));
                         });

// --- A lost device -----------------------------------------------------------------------

TEST_F(ReliabilityTest, LostDeviceIsWaitedForIdleAndReceptionGoesOnWhenItIsBack) {
  const auto line = SerialLine::run_tool(line_dir_.file("com1"), {"--stdin"});
  ASSERT_TRUE(line);
  // Held until the test ends, so that no other program's pty takes the number of the line
  // while it is down, to be found by the program's retries.
  const std::string old_slave = line->slave_path();
  const int pin = open(old_slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pin, 0) << old_slave << ": " << std::strerror(errno);
  const auto run = start(line->path(), dir_.path());
  ASSERT_TRUE(run);
  const pid_t pid = pid_of(*run);
  ASSERT_NO_FATAL_FAILURE(to_monitoring(*run, "cap.txt", "100000"));

  ASSERT_TRUE(line->write_stdin("before one\nbefore two\n"));
  ASSERT_TRUE(run->wait_for_text(9, "before two"));

  ASSERT_TRUE(line->signal(SIGUSR1));
  ASSERT_TRUE(wait_until([&] { return !holds(pid, old_slave); }, "the lost device let go"));
  ASSERT_TRUE(run->wait_for([&] { return fits(run->screen_row(5), "Line lost since 14:03:##"); },
                            "the loss shown"));
  EXPECT_EQ(run->cell(5, 1).fg, kLightRed);
  // Asleep while the line is down: a spinning loop would use all of the 1.5 s.
  const long ticks_before = cpu_ticks(pid);
  const auto gap_start = std::chrono::steady_clock::now();
  ASSERT_TRUE(
      wait_until([&] { return std::chrono::steady_clock::now() - gap_start >= milliseconds(1500); },
                 "the gap"));
  const long ticks_used = cpu_ticks(pid) - ticks_before;
  EXPECT_LE(ticks_used, 2) << "clock ticks of " << sysconf(_SC_CLK_TCK) << " a second";

  // Keys still work during the gap.
  ASSERT_TRUE(run->type("D"));
  ASSERT_TRUE(run->wait_for([&] { return run->screen_row(7).ends_with("Status: S R"); },
                            "the display switched off"));
  ASSERT_TRUE(run->type("d"));
  ASSERT_TRUE(run->wait_for([&] { return run->screen_row(7).ends_with("Status: D S R"); },
                            "the display switched on"));

  ASSERT_TRUE(line->signal(SIGUSR2));
  ASSERT_TRUE(line->write_stdin("after one\n"));
  ASSERT_TRUE(run->wait_for_text(0, "after one"));
  EXPECT_EQ(run->screen_row(5), "") << "the line is back";
  ASSERT_TRUE(run->type("Q"));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status) << run->screen_dump();
  EXPECT_EQ(*status, 0) << describe(*status);
  close(pin);

  const auto capture = read_file(dir_.file("cap.txt"));
  ASSERT_TRUE(capture);
  EXPECT_TRUE(fits(
      *capture, kStarted + "before one\r\nbefore two\r\n" + "\r\n$---Line lost: 14:03:##---$\r\n" +
                    "\r\n$---Line back: 14:03:##---$\r\n" + "after one\r\n" + kUserBreak))
      << testing::PrintToString(*capture);
}

// --- Exclusive use -----------------------------------------------------------------------

TEST_F(ReliabilityTest, SecondProgramOnTheSameLineFailsAndTheFirstGoesOnUntouched) {
  const auto line = SerialLine::open_pty(line_dir_.file("com1"));
  ASSERT_TRUE(line);
  const auto first = start(line->path(), dir_.path());
  ASSERT_TRUE(first);
  ASSERT_NO_FATAL_FAILURE(to_monitoring(*first, "first.txt", "100000"));
  ASSERT_TRUE(line->write("one\n"));
  ASSERT_TRUE(first->wait_for_text(9, "one"));
  const auto modes_in_use = line->modes();
  ASSERT_TRUE(modes_in_use);

  TempDir second_dir;
  const auto second = start(line->path(), second_dir.path());
  ASSERT_TRUE(second);
  ASSERT_NO_FATAL_FAILURE(go_ahead(*second));
  ASSERT_TRUE(second->type("second.txt\r"));
  ASSERT_TRUE(second->wait_for_text(4, kMaximumPrompt));
  ASSERT_TRUE(second->type("100000\r"));
  const auto second_status = second->wait_exit();
  ASSERT_TRUE(second_status) << second->screen_dump();
  EXPECT_EQ(*second_status, 2) << describe(*second_status);
  EXPECT_NE(second->find_row("Couldn't open up the COM1 port..."), 0) << second->screen_dump();
  // The first one's UUCP lock names it.
  EXPECT_NE(second->error_output().find("in use by another program (quern, pid " +
                                        std::to_string(pid_of(*first)) + "; lock file "),
            std::string::npos)
      << second->error_output();

  // The line as the first program set it, and every byte still its.
  const auto modes_after = line->modes();
  ASSERT_TRUE(modes_after);
  EXPECT_TRUE(same_modes(*modes_in_use, *modes_after));
  ASSERT_TRUE(line->write("two\n"));
  ASSERT_TRUE(first->wait_for([&] { return first->screen_row(9).find("two") != std::string::npos; },
                              "the next bytes shown by the first"));
  ASSERT_TRUE(first->type("Q"));
  const auto first_status = first->wait_exit();
  ASSERT_TRUE(first_status) << first->screen_dump();
  EXPECT_EQ(*first_status, 0) << describe(*first_status);
  const auto capture = read_file(dir_.file("first.txt"));
  ASSERT_TRUE(capture);
  EXPECT_TRUE(fits(*capture, kStarted + "one\r\ntwo\r\n" + kUserBreak))
      << testing::PrintToString(*capture);
}

// --- Killed without warning ------------------------------------------------------------

// A stream of 11520 bytes a second stops at a moment picked at random; 100 ms later the
// program is killed outright. Everything it received must be in the file by then.
TEST_F(ReliabilityTest, KilledAfterAQuietMomentEveryReceivedByteIsInTheFile) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> stop_after_ms(30, 700);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int run_number = 0; run_number < 4; ++run_number) {
    SCOPED_TRACE("run " + std::to_string(run_number));
    const auto line = SerialLine::open_pty(line_dir_.file("com1"));
    ASSERT_TRUE(line);
    TempDir dir;
    const auto run = start(line->path(), dir.path());
    ASSERT_TRUE(run);
    ASSERT_NO_FATAL_FAILURE(to_monitoring(*run, "cap.txt", "100000"));

    // 115 bytes every 10 ms, line feeds among them.
    std::string sent;
    const auto stream_end = std::chrono::steady_clock::now() + milliseconds(stop_after_ms(random));
    while (std::chrono::steady_clock::now() < stream_end) {
      std::string piece(115, ' ');
      for (char& c : piece) c = static_cast<char>(byte(random));
      ASSERT_TRUE(line->write(piece));
      sent += piece;
      std::this_thread::sleep_for(milliseconds(10));
    }
    std::this_thread::sleep_for(milliseconds(100));
    ASSERT_EQ(kill(pid_of(*run), SIGKILL), 0);
    const auto status = run->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL) << describe(*status);

    const auto capture = read_file(dir.file("cap.txt"));
    ASSERT_TRUE(capture);
    ASSERT_GE(capture->size(), kStarted.size());
    EXPECT_TRUE(fits(capture->substr(0, kStarted.size()), kStarted));
    const std::string stored = capture->substr(kStarted.size());
    const std::string expected = as_stored(sent);
    EXPECT_EQ(stored.size(), expected.size()) << "bytes lost: " << expected.size() - stored.size();
    EXPECT_TRUE(stored == expected) << "the file holds every received byte, in order";
  }
}

// Whatever wakes it (a byte, a key that does nothing, a resize, a signal of its own), the
// monitor is asleep again afterwards: a spinning loop would use all of the second.
TEST_F(ReliabilityTest, AsleepAgainAfterEveryKindOfWakeUp) {
  const auto line = SerialLine::open_pty(line_dir_.file("com1"));
  ASSERT_TRUE(line);
  const auto run = start(line->path(), dir_.path());
  ASSERT_TRUE(run);
  const pid_t pid = pid_of(*run);
  ASSERT_GT(pid, 0);
  ASSERT_NO_FATAL_FAILURE(to_monitoring(*run, "cap.txt", "100000"));
  struct WakeUp {
    const char* name;
    std::function<bool()> make;
  };
  const WakeUp wake_ups[] = {
      {"a byte", [&] { return line->write("A") && run->wait_for_text(9, "A"); }},
      {"Page Down", [&] { return run->type("\x1b[6~"); }},
      {"a resize", [&] { return run->resize(30, 100); }},
      {"SIGUSR1", [&] { return kill(pid, SIGUSR1) == 0; }},
      {"another byte", [&] { return line->write("B") && run->wait_for_text(9, "AB"); }},
  };
  for (const WakeUp& wake_up : wake_ups) {
    SCOPED_TRACE(wake_up.name);
    ASSERT_TRUE(wake_up.make());
    std::this_thread::sleep_for(milliseconds(100));
    const long ticks_before = cpu_ticks(pid);
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_LE(cpu_ticks(pid) - ticks_before, 2)
        << "clock ticks of " << sysconf(_SC_CLK_TCK) << " a second";
  }
  ASSERT_TRUE(run->type("Q"));
  ASSERT_TRUE(run->wait_exit());
}

// --- Full disk ---------------------------------------------------------------------------

TEST_F(ReliabilityTest, CaptureFileThatCannotBeWrittenIsReportedAndMonitoringGoesOn) {
  const auto line = SerialLine::open_pty(line_dir_.file("com1"));
  ASSERT_TRUE(line);
  const auto run = start(line->path(), dir_.path());
  ASSERT_TRUE(run);
  ASSERT_NO_FATAL_FAILURE(to_monitoring(*run, "/dev/full", "100000"));

  ASSERT_TRUE(line->write("first\n"));
  ASSERT_TRUE(run->wait_for_text(25, "Capture not stored: No space left on device"));
  // Past a count marker, so that the flush after it fails as well.
  const std::string block(100, 'x');
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(line->write(block));
  ASSERT_TRUE(run->wait_for_text(7, "# RxChr: 12000"));
  ASSERT_TRUE(run->type("Q"));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status) << run->screen_dump();
  EXPECT_EQ(*status, 1) << describe(*status);
  EXPECT_EQ(run->screen_row(1), "Bye...") << run->screen_dump();
  EXPECT_TRUE(run->modes_restored());
  const std::string raw = run->raw_output();
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\a'), 1) << "one beep, however many writes failed";

  // Everything the file should have held: the markers, the bytes, the count marker.
  const std::string count_marker = "\r\n$---10000---$\r\n";
  const size_t lost = kStarted.size() + 7 + 12000 + count_marker.size() + kUserBreak.size();
  EXPECT_EQ(run->error_output(), "quern: /dev/full: No space left on device; " +
                                     std::to_string(lost) + " bytes not stored\n");
}

}  // namespace
}  // namespace quern
