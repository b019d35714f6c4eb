// Lines on another machine: Debian's ser2net on 127.0.0.1 serves a pty that the test holds,
// on a telnet (RFC 2217) port and a raw port. What Quern asks for arrives on the pty's
// settings, every byte reaches the capture, a server restart is survived, and nothing but
// negotiation is ever sent to the server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "capture_markers.h"
#include "harness.h"
#include "screen_texts.h"
#include "ser2net_server.h"
#include "unattended_run.h"

namespace quern {
namespace {

// Opening gives up on a server within this time: the connection and its answers.
constexpr int kConnectWithinMs = 10000;

// Every byte value, 0xFF (the telnet escape) and 0x0D 0x00 (a telnet text-mode pair)
// included.
std::string every_byte_value() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes + "\r" + std::string(1, '\0') + "\xff\xff";
}

// The capture holds exactly data between the start and end markers. (The data is compared
// as it is: its '#' would stand for a digit in a pattern.)
testing::AssertionResult framed(const std::string& capture, const std::string& data) {
  const size_t head = kStarted.size();
  const size_t tail = kUserBreak.size();
  if (capture.size() >= head + tail && fits(capture.substr(0, head), kStarted) &&
      capture.substr(head, capture.size() - head - tail) == data &&
      fits(capture.substr(capture.size() - tail), kUserBreak)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << testing::PrintToString(capture);
}

class RemoteLineTest : public testing::Test {
 protected:
  void SetUp() override {
    line_ = SerialLine::open_pty();
    ASSERT_TRUE(line_);
    server_ = Ser2netServer::start(line_->slave_path(), server_dir_.path());
    ASSERT_TRUE(server_);
  }

  std::unique_ptr<UnattendedRun> start(const std::vector<std::string>& args) {
    return UnattendedRun::capture(dir_.path(), args, kFakeTime);
  }

  // A run that ends by itself: how, and what it said on standard error.
  struct Ended {
    std::optional<ExitStatus> status;
    std::string errors;
  };
  std::optional<Ended> start_and_wait(const std::vector<std::string>& args) {
    const auto run = start(args);
    if (!run) return std::nullopt;
    Ended ended{run->wait_exit(milliseconds(kConnectWithinMs)), run->errors()};
    if (!ended.status) return std::nullopt;
    EXPECT_EQ(run->output(), "");
    return ended;
  }

  std::string capture() const { return read_file(dir_.file("cap.log")).value_or(""); }
  testing::AssertionResult capture_holds(const std::string& text) {
    return wait_until([&] { return capture().find(text) != std::string::npos; },
                      "the capture to hold " + testing::PrintToString(text));
  }
  testing::AssertionResult line_at(speed_t speed, bool two_stop_bits) {
    return wait_until(
        [&] {
          const auto modes = line_->modes();
          return modes && cfgetospeed(&*modes) == speed &&
                 ((modes->c_cflag & CSTOPB) != 0) == two_stop_bits;
        },
        "the pty's settings");
  }

  // Nothing Quern sent reached the device: not in ser2net's record, not at the pty.
  void expect_nothing_sent() {
    EXPECT_EQ(server_->data_sent_to_device(), "");
    EXPECT_EQ(line_->take_sent(), "");
  }

  TempDir dir_;
  TempDir server_dir_;
  std::unique_ptr<SerialLine> line_;
  std::unique_ptr<Ser2netServer> server_;
};

TEST_F(RemoteLineTest, Rfc2217LineGetsTheRateAndFrameAskedForAndCarriesEveryByte) {
  const auto run = start({"-b", "115200", "-f", "8N2", server_->rfc2217_url()});
  ASSERT_TRUE(run);
  // The rate is the one the server confirms; the pty keeps 8 data bits and no parity itself.
  ASSERT_TRUE(
      run->wait_for_error_text("quern: port " + server_->rfc2217_url() + " at 115200 bps, 8N2\n"));
  ASSERT_TRUE(line_at(B115200, true));
  ASSERT_TRUE(line_->write(every_byte_value()));
  ASSERT_TRUE(capture_holds("\xff\xff"));
  ASSERT_TRUE(run->signal(SIGTERM));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status) << run->errors();
  EXPECT_TRUE(framed(capture(), as_stored(every_byte_value())));
  expect_nothing_sent();
}

TEST_F(RemoteLineTest, RawLineCarriesEveryByteAsItComes) {
  const auto run = start({server_->tcp_url()});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: port " + server_->tcp_url() + ", raw bytes"));
  // ser2net opens the device for the connection; bytes before that find no reader.
  ASSERT_TRUE(line_at(B9600, false));
  ASSERT_TRUE(wait_until(
      [&] {
        if (capture().find("ping") != std::string::npos) return true;
        line_->write("ping");
        std::this_thread::sleep_for(milliseconds(20));
        return false;
      },
      "the device's first bytes in the capture"));
  ASSERT_TRUE(line_->write(every_byte_value()));
  ASSERT_TRUE(capture_holds("\xff\xff"));
  ASSERT_TRUE(run->signal(SIGINT));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
  const std::string stored = capture();
  const size_t data = stored.find(as_stored(every_byte_value()));
  EXPECT_NE(data, std::string::npos) << testing::PrintToString(stored);
  EXPECT_TRUE(fits(stored.substr(data + as_stored(every_byte_value()).size()), kUserBreak))
      << testing::PrintToString(stored);
  expect_nothing_sent();
}

TEST_F(RemoteLineTest, ServerRestartIsSurvivedAndTheLineSetUpAgain) {
  const auto run = start({"-b", "19200", "-f", "8N2", server_->rfc2217_url()});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: port "));
  ASSERT_TRUE(line_at(B19200, true));
  ASSERT_TRUE(line_->write("before\n"));
  ASSERT_TRUE(capture_holds("before\r\n"));

  server_->kill_now();
  ASSERT_TRUE(run->wait_for_error_text("quern: line lost"));
  // Asleep while the server is down, between attempts that come ever less often: a loop
  // that spun would use all of the 1.5 s.
  const long ticks_before = cpu_ticks(run->pid());
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_LE(cpu_ticks(run->pid()) - ticks_before, 2)
      << "clock ticks of " << sysconf(_SC_CLK_TCK) << " a second";
  ASSERT_TRUE(server_->restart());
  ASSERT_TRUE(run->wait_for_error_text("quern: line back\n"));
  // A new server starts the device at 9600 1 stop bit; Quern's settings come again.
  ASSERT_TRUE(line_at(B19200, true));
  ASSERT_TRUE(line_->write("after\n"));
  ASSERT_TRUE(capture_holds("after\r\n"));
  ASSERT_TRUE(run->signal(SIGTERM));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
  EXPECT_TRUE(
      fits(capture(), kStarted + "before\r\n" + kLineLost + kLineBack + "after\r\n" + kUserBreak))
      << testing::PrintToString(capture());
  expect_nothing_sent();
}

TEST_F(RemoteLineTest, ServerThatClosesOrRefusesIsAPortFailureWithItsReason) {
  // ser2net takes the connection, cannot open its device, and closes it again.
  TempDir broken_dir;
  const auto broken = Ser2netServer::start(dir_.file("no-such-tty"), broken_dir.path());
  ASSERT_TRUE(broken);
  const std::string refused = "tcp://127.0.0.1:" + std::to_string(server_->raw_port());
  server_->kill_now();
  const std::pair<std::string, std::string> cases[] = {
      {broken->rfc2217_url(), "the server closed the connection before it answered"},
      {broken->tcp_url(), "the server closed the connection at once"},
      {refused, "127.0.0.1:" + std::to_string(server_->raw_port()) + ": Connection refused"},
  };
  for (const auto& [address, reason] : cases) {
    SCOPED_TRACE(address);
    const auto ended = start_and_wait({address});
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended->status, 2) << describe(*ended->status);
    EXPECT_EQ(ended->errors, "quern: " + address + ": " + reason + "\n");
  }
}

// A socket listening on 127.0.0.1 at a free port, with its queue of backlog connections; the
// port stays 0 when there is none.
int loopback_listener(int backlog, uint16_t& port, sockaddr_in& address) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      listen(listener, backlog) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  return listener;
}

// A listener on 127.0.0.1 whose queue is full, so that further connection requests go
// unanswered, as with a host that has gone silent; the port, or 0.
class SilentHost {
 public:
  SilentHost() {
    sockaddr_in address{};
    listener_ = loopback_listener(0, port_, address);
    if (port_ == 0) return;
    for (int i = 0; i < 4; ++i) {
      fillers_.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      connect(fillers_.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    std::this_thread::sleep_for(milliseconds(200));
  }
  ~SilentHost() {
    for (int fd : fillers_) close(fd);
    close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

TEST_F(RemoteLineTest, HostThatDoesNotAnswerIsGivenUpWithinTheTime) {
  SilentHost host;
  ASSERT_NE(host.port(), 0);
  const std::string address = "tcp://127.0.0.1:" + std::to_string(host.port());
  const auto began = std::chrono::steady_clock::now();
  const auto waited = start_and_wait({address});
  ASSERT_TRUE(waited);
  EXPECT_EQ(*waited->status, 2) << describe(*waited->status);
  EXPECT_LT(std::chrono::steady_clock::now() - began, milliseconds(kConnectWithinMs));
  EXPECT_EQ(waited->errors, "quern: " + address + ": 127.0.0.1:" + std::to_string(host.port()) +
                                ": no answer within 5 s\n");

  // With a screen, the wait is shown.
  RunOptions options;
  options.args = {"-c", "cap.log", address};
  options.working_dir = dir_.path();
  options.separate_stderr = true;
  const auto screen_run = QuernRun::start(options);
  ASSERT_TRUE(screen_run);
  EXPECT_TRUE(screen_run->wait_for_text(4, "Connecting to " + address + " ..."));
  const auto screen_status = screen_run->wait_exit(milliseconds(kConnectWithinMs));
  ASSERT_TRUE(screen_status);
  EXPECT_EQ(*screen_status, 2) << describe(*screen_status);
  EXPECT_NE(screen_run->error_output().find("no answer within 5 s"), std::string::npos)
      << screen_run->error_output();
}

// A listener whose queue takes connections that nobody accepts: the connection stands, and
// the server says nothing, as one that never answers the COM port option.
class MuteHost {
 public:
  MuteHost() {
    sockaddr_in address{};
    listener_ = loopback_listener(8, port_, address);
  }
  ~MuteHost() { close(listener_); }
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
};

// Ends soon after began: a wait given up at once, not one run to its end (5 s, 3 s).
testing::AssertionResult soon_after(std::chrono::steady_clock::time_point began) {
  const auto took = std::chrono::steady_clock::now() - began;
  if (took < milliseconds(2000)) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "took " << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
}

// --timeout counts while the opening waits, for a connection or for the server's answers:
// the run ends with the time limit's status, and the capture file is never made.
TEST_F(RemoteLineTest, TimeoutGivesUpAnOpeningThatWaits) {
  SilentHost silent;
  MuteHost mute;
  ASSERT_NE(silent.port(), 0);
  ASSERT_NE(mute.port(), 0);
  for (const std::string& address : {"tcp://127.0.0.1:" + std::to_string(silent.port()),
                                     "rfc2217://127.0.0.1:" + std::to_string(mute.port())}) {
    SCOPED_TRACE(address);
    const auto began = std::chrono::steady_clock::now();
    const auto waited = start_and_wait({"--timeout", "0.5", address});
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited->status, 4) << describe(*waited->status);
    EXPECT_TRUE(soon_after(began));
    EXPECT_EQ(waited->errors, "quern: ended by --timeout: 0.5 s, while the line was opened\n");
    EXPECT_FALSE(read_file(dir_.file("cap.log")));
  }
}

// Whatever the opening waits for (a connection, the server's answers), every termination
// signal ends the run at once and is named as the reason; with a screen, Q and ESC do the
// same as at the questions.
TEST_F(RemoteLineTest, SignalsAndQuitKeysGiveUpAnOpeningThatWaits) {
  SilentHost silent;
  MuteHost mute;
  ASSERT_NE(silent.port(), 0);
  ASSERT_NE(mute.port(), 0);
  const std::pair<const char*, std::string> waits[] = {
      {"connection", "tcp://127.0.0.1:" + std::to_string(silent.port())},
      {"answers", "rfc2217://127.0.0.1:" + std::to_string(mute.port())},
  };
  for (const auto& [waiting_for, address] : waits) {
    SCOPED_TRACE(waiting_for);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(sigabbrev_np(signal_number));
      const auto run = start({address});
      ASSERT_TRUE(run);
      std::this_thread::sleep_for(milliseconds(300));
      const auto signalled = std::chrono::steady_clock::now();
      ASSERT_TRUE(run->signal(signal_number));
      const auto status = run->wait_exit();
      ASSERT_TRUE(status);
      EXPECT_TRUE(soon_after(signalled));
      EXPECT_EQ(*status, 2) << describe(*status);
      EXPECT_EQ(run->errors(),
                std::string("quern: ended by SIG") + sigabbrev_np(signal_number) + "\n");
    }
    for (const char* key : {"q", "\x1b"}) {
      SCOPED_TRACE(testing::PrintToString(key));
      RunOptions options;
      options.args = {"-c", "cap.log", address};
      options.working_dir = dir_.path();
      options.separate_stderr = true;
      const auto run = QuernRun::start(options);
      ASSERT_TRUE(run);
      ASSERT_TRUE(run->wait_for_text(4, "Connecting to " + address + " ..."));
      ASSERT_TRUE(run->wait_for_raw_input());
      const auto typed = std::chrono::steady_clock::now();
      ASSERT_TRUE(run->type(key));
      const auto status = run->wait_exit();
      ASSERT_TRUE(status);
      EXPECT_TRUE(soon_after(typed));
      EXPECT_EQ(*status, 0) << describe(*status);
      EXPECT_NE(run->find_row("Bye..."), 0) << run->screen_dump();
      EXPECT_EQ(run->error_output(), "");
    }
  }
}

// A server that streams lines ("00000000\n", "00000001\n", ...) as fast as its connection
// takes them, from the start, and confirms nothing: with telnet it takes the COM port option
// and then only streams.
class StreamingServer {
 public:
  explicit StreamingServer(bool telnet) {
    sockaddr_in address{};
    listener_ = loopback_listener(1, port_, address);
    if (port_ == 0) return;
    thread_ = std::thread([this, telnet] {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      if (telnet) {
        const unsigned char agree[] = {255, 253, 44};  // IAC DO COM-PORT-OPTION
        static_cast<void>(send(fd, agree, sizeof agree, MSG_NOSIGNAL));
      }
      char line[16];
      std::string chunk;
      for (uint64_t number = 0; !stopping_;) {
        chunk.clear();
        for (int i = 0; i < 4096; ++i) {
          std::snprintf(line, sizeof line, "%08llu\n", static_cast<unsigned long long>(number++));
          chunk += line;
        }
        if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
      }
      close(fd);
    });
  }
  ~StreamingServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  uint16_t port() const { return port_; }
  // The stream from its start, size bytes of it, as a capture stores it.
  static std::string stored(std::size_t size) {
    std::string lines;
    char line[16];
    for (unsigned long long number = 0; lines.size() < size; ++number) {
      std::snprintf(line, sizeof line, "%08llu\r\n", number);
      lines += line;
    }
    return lines.substr(0, size);
  }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// The capture without its markers: the received bytes as stored, in order.
std::string without_markers(const std::string& capture) {
  std::string data;
  size_t from = 0;
  for (size_t marker = capture.find("$---"); marker != std::string::npos;
       marker = capture.find("$---", from)) {
    const size_t cut =
        marker >= 2 && capture.compare(marker - 2, 2, "\r\n") == 0 ? marker - 2 : marker;
    data += capture.substr(from, cut - std::min(cut, from));
    const size_t end = capture.find("---$\r\n", marker + 4);
    if (end == std::string::npos) return data;
    from = end + 6;
  }
  return data + capture.substr(from);
}

// The kernel's peak of the process's resident memory, in KiB; -1 when it cannot be read.
long peak_resident_kib(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status").value_or("");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

// While the opening waits for the server, what it streams is held back by TCP beyond a small
// bound, not gathered without limit; none of it is lost, and what the server did not confirm
// is never shown as in force.
TEST_F(RemoteLineTest, ServerThatStreamsWithoutConfirmingIsHeldBackAndLosesNothing) {
  for (const bool telnet : {true, false}) {
    SCOPED_TRACE(telnet ? "rfc2217" : "tcp");
    TempDir dir;
    StreamingServer server(telnet);
    ASSERT_NE(server.port(), 0);
    const std::string address =
        std::string(telnet ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(server.port());
    const auto run = UnattendedRun::capture(dir.path(), {address}, kFakeTime);
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log\n"));
    const std::string said = telnet ? "quern: port " + address +
                                          ", 115200 bps asked, 8N1 asked\nquern: " + address +
                                          ": the server did not confirm the rate, the data size, "
                                          "the parity, the stop size\n"
                                    : "quern: port " + address + ", raw bytes";
    EXPECT_EQ(run->errors().rfind(said, 0), 0u) << run->errors();
    const auto capture = [&] { return read_file(dir.file("cap.log")).value_or(""); };
    ASSERT_TRUE(wait_until([&] { return capture().size() > (8u << 20); }, "8 MiB captured"));
    EXPECT_LT(peak_resident_kib(run->pid()), 64 * 1024) << "KiB at the peak";
    ASSERT_TRUE(run->signal(SIGTERM));
    const auto status = run->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << describe(*status);
    const std::string data = without_markers(capture());
    EXPECT_GT(data.size(), 8u << 20);
    EXPECT_TRUE(data == StreamingServer::stored(data.size()))
        << "first difference at "
        << std::mismatch(data.begin(), data.end(), StreamingServer::stored(data.size()).begin())
                   .first -
               data.begin();
  }

  // With a screen, what the server did not confirm stands on the row of the line's troubles.
  StreamingServer server(true);
  const std::string address = "rfc2217://127.0.0.1:" + std::to_string(server.port());
  RunOptions options;
  options.args = {"-c", "cap.log", "-m", "1000", address};
  options.working_dir = dir_.path();
  const auto run = QuernRun::start(options);
  ASSERT_TRUE(run);
  const std::string notice =
      address + ": the server did not confirm the rate, the data size, the parity, the stop size";
  ASSERT_TRUE(run->wait_for_text(6, notice.substr(0, 80)));
  EXPECT_EQ(run->screen_row(3), "Using " + address + " at 115200 8N1 asked");
  ASSERT_TRUE(run->type("q"));
  ASSERT_TRUE(run->wait_exit());
}

// A name server that takes queries and answers none, for a run in a mount namespace of its
// own whose /etc/resolv.conf names it (and only there: the machine's own stays as it is).
class DeafResolver {
 public:
  DeafResolver(const TempDir& dir) : conf_(dir.file("resolv.conf")) {
    // A mount namespace and a name server's port need the superuser.
    if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) return;
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // An address of loopback's own for each test process, so that runs side by side (another
    // build's tests) do not meet.
    const auto pid = static_cast<unsigned>(getpid());
    const std::string host =
        "127.77." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(pid & 0xFF);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    ready_ = bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             write_file(conf_, "nameserver " + host + "\noptions timeout:30 attempts:1\n");
  }
  ~DeafResolver() { close(socket_); }
  bool ready() const { return ready_; }
  // Whether a query has come (and been left unanswered).
  bool asked() const {
    char query[512];
    return recv(socket_, query, sizeof query, 0) > 0;
  }
  // The program, run under this resolver.
  void run_under_it(RunOptions& options) const {
    options.args.insert(options.args.begin(),
                        {"-m", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                         conf_, QUERN_BINARY});
    options.program = "/usr/bin/unshare";
  }

 private:
  std::string conf_;
  int socket_ = -1;
  bool ready_ = false;
};

// A resolver that never answers holds only the lookup: the signals and keys act at once, and
// without them the lookup is given up in its own time.
TEST_F(RemoteLineTest, ResolverThatNeverAnswersIsGivenUpAtASignalAKeyOrInTime) {
  const DeafResolver resolver(dir_);
  if (!resolver.ready()) GTEST_SKIP() << "needs root for a mount namespace and port 53";
  const std::string address = "tcp://console.quern-test.example:2001";

  RunOptions options;
  options.args = {"--no-screen", "-c", "cap.log", address};
  options.working_dir = dir_.path();
  resolver.run_under_it(options);
  const auto run = UnattendedRun::start(options);
  ASSERT_TRUE(run);
  ASSERT_TRUE(wait_until([&] { return resolver.asked(); }, "the resolver to be asked"));
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_TRUE(run->signal(SIGTERM));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(soon_after(signalled));
  EXPECT_EQ(*status, 2) << describe(*status);
  EXPECT_EQ(run->errors(), "quern: ended by SIGTERM\n");

  RunOptions screen;
  screen.args = {"-c", "cap.log", address};
  screen.working_dir = dir_.path();
  screen.separate_stderr = true;
  resolver.run_under_it(screen);
  const auto screen_run = QuernRun::start(screen);
  ASSERT_TRUE(screen_run);
  ASSERT_TRUE(screen_run->wait_for_text(4, "Connecting to " + address + " ..."));
  ASSERT_TRUE(wait_until([&] { return resolver.asked(); }, "the resolver to be asked"));
  const auto typed = std::chrono::steady_clock::now();
  ASSERT_TRUE(screen_run->type("q"));
  const auto screen_status = screen_run->wait_exit();
  ASSERT_TRUE(screen_status);
  EXPECT_TRUE(soon_after(typed));
  EXPECT_EQ(*screen_status, 0) << describe(*screen_status);

  const auto began = std::chrono::steady_clock::now();
  const auto waited = UnattendedRun::start(options);
  ASSERT_TRUE(waited);
  const auto waited_status = waited->wait_exit(milliseconds(kConnectWithinMs));
  ASSERT_TRUE(waited_status);
  EXPECT_LT(std::chrono::steady_clock::now() - began, milliseconds(kConnectWithinMs));
  EXPECT_EQ(*waited_status, 2) << describe(*waited_status);
  EXPECT_EQ(waited->errors(), "quern: " + address +
                                  ": console.quern-test.example: no answer from the resolver "
                                  "within 5 s\n");
}

TEST_F(RemoteLineTest, ScreenShowsTheRemotePort) {
  RunOptions options;
  options.args = {"-c", "cap.log", server_->rfc2217_url()};
  options.working_dir = dir_.path();
  options.fake_time = kFakeTime;
  const auto run = QuernRun::start(options);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_text(3, "Using " + server_->rfc2217_url()));
  // No I/O address, and no other rate or frame: ser2net confirms what was asked for.
  EXPECT_EQ(run->screen_row(3), "Using " + server_->rfc2217_url() + " at 115200 8N1");
  ASSERT_TRUE(line_at(B115200, false));
  ASSERT_TRUE(line_->write("seen"));
  ASSERT_TRUE(run->wait_for_text(9, "seen"));
  ASSERT_TRUE(run->type("q"));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
  expect_nothing_sent();
}

}  // namespace
}  // namespace quern
