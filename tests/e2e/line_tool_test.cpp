// quern-line as a program reading a serial device meets it: open, flush, read.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <sstream>

#include "harness.h"

namespace quern {
namespace {

using std::chrono::steady_clock;

// The reader's side of the line, opened as a serial monitor opens its port.
class LineReader {
 public:
  // O_NOCTTY keeps the line from becoming the test's controlling terminal, and O_CLOEXEC keeps
  // programs started later from inheriting the descriptor. With O_NONBLOCK no read can block, so
  // all waiting happens in poll, under the timeout. A failed open leaves fd_ at -1, which is_open
  // reports.
  explicit LineReader(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    // Input queued before this point is lost, so a test that expects a whole file also checks that
    // the tool sends nothing until the reader has opened and flushed.
    if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
  }
  ~LineReader() {
    if (fd_ >= 0) close(fd_);
  }
  bool is_open() const { return fd_ >= 0; }

  // Reads until count bytes have come, the line hangs up, or the timeout.
  std::string read(size_t count, milliseconds timeout = kWaitLimit) {
    std::string data;
    const auto start = steady_clock::now();
    while (data.size() < count && !hung_up_) {
      // The time left is worked out anew on each pass, so the timeout bounds the whole call and
      // not each wait for data.
      const auto left =
          timeout - std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
      if (left.count() <= 0) break;
      pollfd ready{fd_, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the clock check, which ends the loop. poll
      // ignores a negative descriptor, so reading a line that failed to open waits out the timeout
      // and returns nothing.
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      // Never takes more than is still wanted: bytes past count stay in the line for the next
      // read.
      const ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, count - data.size()));
      if (got > 0) {
        data.append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno == EIO) {
        // End of file and EIO both count as the line hanging up. Other errors, such as EAGAIN,
        // only lead to another poll.
        hung_up_ = true;
      }
    }
    return data;
  }

  // Whether the line hangs up within the timeout, reading away what comes before.
  bool hangs_up(milliseconds timeout = kWaitLimit) {
    // SIZE_MAX bytes never arrive, so only a hang-up or the timeout ends this read. What it reads
    // is thrown away, so expected data must be read first.
    read(SIZE_MAX, timeout);
    return hung_up_;
  }

 private:
  int fd_;
  // Set by read and never cleared: later reads return an empty string at once, and a line that
  // comes back needs a new LineReader.
  bool hung_up_ = false;
};

// Every value from 0 to 255 in order, repeats times over, so control characters that a terminal
// might act on or translate are tested too; 400 repeats make 102400 bytes.
std::string every_byte(size_t repeats) {
  std::string data;
  for (size_t i = 0; i < repeats; ++i) {
    for (int byte = 0; byte < 256; ++byte) data += static_cast<char>(byte);
  }
  return data;
}

// lstat looks at the link itself, so a link whose target is gone still exists here, and false
// means that the link was removed.
bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Identifies the link, not the device it points to; 0 means there is no link.
ino_t link_inode(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(LineToolTest, FileArrivesWholeThenTheLineHangsUpAndTheLinkGoes) {
  TempDir dir;
  // More than the pty holds, so the tool must wait for the reader to take it.
  const std::string data = every_byte(400);
  ASSERT_TRUE(write_file(dir.file("input.bin"), data));
  auto line = SerialLine::run_tool(dir.file("com1"), {"--file", dir.file("input.bin")},
                                   dir.file("tool.log"));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->slave_path().rfind("/dev/pts/", 0), 0u) << line->slave_path();

  LineReader reader(line->path());
  ASSERT_TRUE(reader.is_open());
  const std::string got = reader.read(data.size());
  // Size and content are checked apart, and the content as a plain bool, so a failure does not
  // print 100 KB of binary data.
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "the bytes differ";
  EXPECT_TRUE(reader.hangs_up());

  const auto status = line->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
  EXPECT_FALSE(exists(dir.file("com1")));
}

TEST(LineToolTest, RepeatStartsTheFileAgain) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("input.txt"), "0123456789\r\n"));
  auto line = SerialLine::run_tool(dir.file("com1"), {"--file", dir.file("input.txt"), "--repeat"});
  ASSERT_TRUE(line);
  LineReader reader(line->path());
  // The file has 12 bytes, so 36 bytes are three passes, with nothing added or lost where one
  // joins the next.
  EXPECT_EQ(reader.read(36), "0123456789\r\n0123456789\r\n0123456789\r\n");
}

TEST(LineToolTest, StandardInputIsFedUntilItEnds) {
  TempDir dir;
  auto line = SerialLine::run_tool(dir.file("com1"), {"--stdin"});
  ASSERT_TRUE(line);
  LineReader reader(line->path());
  ASSERT_TRUE(line->write_stdin("first\n"));
  EXPECT_EQ(reader.read(6), "first\n");
  // The length is given because the text begins with a zero byte, which would otherwise end it at
  // once.
  ASSERT_TRUE(line->write_stdin(std::string("\0\x1a\xff", 3)));
  EXPECT_EQ(reader.read(3), std::string("\0\x1a\xff", 3));
  line->close_stdin();
  EXPECT_TRUE(reader.hangs_up());
  const auto status = line->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
}

TEST(LineToolTest, GeneratorPrintsTimestampedReadingsAndStatusLines) {
  TempDir dir;
  auto line =
      SerialLine::run_tool(dir.file("com1"), {"--generate", "--period", "0", "--bps", "100000"});
  ASSERT_TRUE(line);
  LineReader reader(line->path());
  // The last line is probably cut off at 8000 bytes; without its CR LF the loop below does not
  // look at it.
  const std::string text = reader.read(100 * 80);
  int readings = 0;
  int statuses = 0;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string one = text.substr(start, end - start);
    // The stamp, then a reading or a status text.
    const bool stamped = one.size() > 24 && fits(one.substr(0, 24), "####-##-## ##:##:##.### ");
    double t1 = 0, t2 = 0, pressure = 0, humidity = 0;
    int length = 0;
    // %n stores how far the scan came and is not counted in the result of 4. If " OK" does not
    // match, length stays 0; if anything follows it, length falls short of the rest of the line.
    // Either way the line is no reading.
    if (stamped &&
        std::sscanf(one.c_str() + 24, "T1=%lfC T2=%lfC P=%lfhPa RH=%lf%% OK%n", &t1, &t2, &pressure,
                    &humidity, &length) == 4 &&
        static_cast<size_t>(length) == one.size() - 24) {
      ++readings;
      EXPECT_NEAR(t1, 21.4, 3) << one;
      EXPECT_NEAR(t2, t1, 0.2) << one;
      EXPECT_NEAR(pressure, 1013, 20) << one;
      EXPECT_NEAR(humidity, 45, 10) << one;
    } else if (stamped && (one.find("STATUS ", 24) == 24 || one.find("WARN ", 24) == 24)) {
      ++statuses;
    } else {
      ADD_FAILURE() << "unexpected line: " << one;
    }
  }
  EXPECT_GT(readings, 50);
  EXPECT_GE(statuses, 1);
}

struct PaceCase {
  const char* name;
  std::vector<std::string> pace;
  // The rate the options should give. A 7E1 frame is a start bit, 7 data bits, parity and a stop
  // bit, 10 bits in all, so 9600 baud carries 960 bytes per second.
  double bytes_per_second;
};

// Test names and listings show the case by its name.
void PrintTo(const PaceCase& pace, std::ostream* out) { *out << pace.name; }

class LineToolPaceTest : public testing::TestWithParam<PaceCase> {};

// Only the lower bound is checked: the line must not run faster than asked.
TEST_P(LineToolPaceTest, LineIsNoFasterThanItsPace) {
  TempDir dir;
  const std::string data(480, 'x');
  ASSERT_TRUE(write_file(dir.file("input.txt"), data));
  std::vector<std::string> args{"--file", dir.file("input.txt")};
  args.insert(args.end(), GetParam().pace.begin(), GetParam().pace.end());
  auto line = SerialLine::run_tool(dir.file("com1"), args);
  ASSERT_TRUE(line);
  LineReader reader(line->path());
  const auto start = steady_clock::now();
  ASSERT_EQ(reader.read(data.size()).size(), data.size());
  // At 1600 bytes per second the 480 bytes need 0.3 s, so at least 0.28 s must pass; at 480 per
  // second the bound is 0.98 s.
  const double seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
  // One burst of at most 10 ms may go at once.
  EXPECT_GE(seconds, static_cast<double>(data.size()) / GetParam().bytes_per_second - 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Paces, LineToolPaceTest,
    testing::Values(PaceCase{"Bps1600", {"--bps", "1600"}, 1600},
                    PaceCase{"Baud9600Frame7E1", {"--baud", "9600", "--frame", "7E1"}, 960},
                    PaceCase{"Baud4800", {"--baud", "4800"}, 480}),
    [](const testing::TestParamInfo<PaceCase>& pace) { return std::string(pace.param.name); });

TEST(LineToolTest, HangUpAndReturnOfTheLine) {
  TempDir dir;
  auto line = SerialLine::run_tool(dir.file("com1"), {"--stdin"}, dir.file("tool.log"));
  ASSERT_TRUE(line);
  {
    LineReader reader(line->path());
    ASSERT_TRUE(line->write_stdin("before"));
    EXPECT_EQ(reader.read(6), "before");
    ASSERT_TRUE(line->signal(SIGUSR1));
    EXPECT_TRUE(reader.hangs_up());
  }
  // Taken after the hang-up: the link must outlast it, and its inode is what the new link is
  // compared with.
  const ino_t old_link = link_inode(dir.file("com1"));
  EXPECT_NE(old_link, 0u);

  // The new slave may get the old one's number, so the link itself shows the change.
  ASSERT_TRUE(line->signal(SIGUSR2));
  ASSERT_TRUE(wait_until([&] { return link_inode(dir.file("com1")) != old_link; }, "a new link"));
  // The first reader's descriptor belongs to the line that hung up, so the path is opened again.
  LineReader reader(line->path());
  ASSERT_TRUE(line->write_stdin("after"));
  EXPECT_EQ(reader.read(5), "after");

  ASSERT_TRUE(line->signal(SIGTERM));
  const auto status = line->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
  EXPECT_TRUE(reader.hangs_up());
  EXPECT_FALSE(exists(dir.file("com1")));
}

TEST(LineToolTest, HoldKeepsTheLineOpenAfterTheInput) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("input.txt"), "all of it"));
  auto line = SerialLine::run_tool(dir.file("com1"), {"--file", dir.file("input.txt"), "--hold"});
  ASSERT_TRUE(line);
  LineReader reader(line->path());
  EXPECT_EQ(reader.read(9), "all of it");
  // Waits the full 300 ms, and shows that the end of the input alone does not close the line.
  EXPECT_FALSE(reader.hangs_up(milliseconds(300)));
  ASSERT_TRUE(line->signal(SIGHUP));
  EXPECT_TRUE(reader.hangs_up());
  const auto status = line->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
  EXPECT_FALSE(exists(dir.file("com1")));
}

// Runs the tool in a terminal; output gives what it wrote there.
std::optional<ExitStatus> run_tool_plainly(const TempDir& dir, std::vector<std::string> args,
                                           std::string& output) {
  RunOptions options;
  options.program = QUERN_LINE_BINARY;
  options.args = std::move(args);
  // Relative names in args, such as "link", fall into the test's own directory.
  options.working_dir = dir.path();
  auto run = QuernRun::start(options);
  if (!run) return std::nullopt;
  auto status = run->wait_exit();
  output = run->raw_output();
  return status;
}

TEST(LineToolTest, HelpAndUsageErrors) {
  TempDir dir;
  std::string output;
  auto status = run_tool_plainly(dir, {"--help"}, output);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
  EXPECT_EQ(output.rfind("Usage: quern-line SOURCE", 0), 0u) << output;
  std::istringstream lines(output);
  for (std::string one; std::getline(lines, one);) {
    // The terminal ends lines with CR LF and getline removes only the LF, so the CR must go before
    // the width is measured.
    if (!one.empty() && one.back() == '\r') one.pop_back();
    EXPECT_LT(one.size(), 80u) << one;
  }

  // Each list breaks one rule, among them: no source, no link, two sources, an option without its
  // value, a zero pace, two ways of giving the pace, or an option without the one it belongs to,
  // as --frame without --baud.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"link"},
      {"--silent"},
      {"--silent", "--stdin", "link"},
      {"--file"},
      {"--bps", "0", "--silent", "link"},
      {"--bps", "10", "--baud", "9600", "--silent", "link"},
      {"--baud", "9600", "--frame", "9N1", "--silent", "link"},
      {"--frame", "8N1", "--silent", "link"},
      {"--repeat", "--silent", "link"},
      {"--period", "5", "--silent", "link"},
      {"--silent", "link", "other"},
      {"--what", "--silent", "link"},
  };
  for (const auto& args : wrong) {
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    status = run_tool_plainly(dir, args, output);
    ASSERT_TRUE(status) << joined;
    EXPECT_EQ(*status, 2) << joined << describe(*status);
    EXPECT_NE(output.find("quern-line: "), std::string::npos) << joined << output;
  }
  // The runs share one directory, so this shows that none of them made the link before refusing
  // its arguments.
  EXPECT_FALSE(exists(dir.file("link")));
}

TEST(LineToolTest, RefusesToReplaceAFileThatIsNotALink) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("com1"), "keep me"));
  std::string output;
  const auto status = run_tool_plainly(dir, {"--silent", dir.file("com1")}, output);
  ASSERT_TRUE(status);
  // Status 1, not the 2 of a usage error: the arguments are well formed and only the existing file
  // stands in the way.
  EXPECT_EQ(*status, 1) << describe(*status);
  EXPECT_NE(output.find("is not a symbolic link"), std::string::npos) << output;
  EXPECT_EQ(read_file(dir.file("com1")), "keep me");
}

}  // namespace
}  // namespace quern
