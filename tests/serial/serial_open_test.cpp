/*
 * Covers the life of a serial port from opening to closing: argument checks, the choice of address
 * and interrupt line, the locks that keep other programs off, the refusal texts, and the restoring
 * of the device's modes. Most tests open port 1 on the fixture's pseudo-terminal and watch the
 * device from outside, through a second descriptor on the slave or the lock file on disk. Where
 * another program or another user is needed, the test forks a child to play it. The last tests
 * turn to how a port number or a bare name leads to a device path.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "serial/port_devices.h"
#include "serial/uucp_lock.h"
#include "serial_fixture.h"

namespace quern::test {
namespace {

using SerialOpen = SerialPortTest;

// Rows with several bad values show the order: {0, 7, 7, 8} is wrong in all four and reports the
// port, {1, -8, 7, 9} reports the receive size, and {1, 8, 7, -1} the transmit size. The rows with
// 8 and 7 mark the smallest buffer and the highest interrupt line accepted.
TEST_F(SerialOpen, ChecksItsArgumentsInOrder) {
  struct {
    int16_t port, rx_size, tx_size, irq, status;
  } const cases[] = {
      {0, 8, 8, 0, kSerialBadPort},   {5, 8, 8, 0, kSerialBadPort},
      {-1, 8, 8, 0, kSerialBadPort},  {0, 7, 7, 8, kSerialBadPort},
      {1, 7, 8, 0, kSerialBadRxSize}, {1, -8, 7, 9, kSerialBadRxSize},
      {1, 8, 7, 0, kSerialBadTxSize}, {1, 8, 7, -1, kSerialBadTxSize},
      {1, 8, 8, -1, kSerialBadIrq},   {1, 8, 8, 8, kSerialBadIrq},
      {1, 8, 8, 7, kSerialOk},        {1, 32767, 32767, 0, kSerialOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.port << " " << c.rx_size << " " << c.tx_size << " " << c.irq);
    EXPECT_EQ(serial_open(c.port, c.rx_size, c.tx_size, c.irq, 0), c.status);
    // Closes after refused openings as well, where the status is simply ignored. Without it the
    // second accepted row would find the port still open.
    serial_close(1);
  }
}

// An irq of 0 asks for the line that belongs to the address, as 4 for 0x3F8 or 3 for 0x3220. An
// address without a known line is refused unless the caller names one: 0x1234 fails with irq 0 and
// works with 5. A line that is named wins over the usual one, so 0x3F8 with 7 gives 7.
TEST_F(SerialOpen, ChoosesTheInterruptLineFromTheBaseAddress) {
  struct {
    uint16_t base;
    int16_t irq;
    int16_t status;
    uint16_t used_base;
    int16_t used_irq;
  } const cases[] = {
      {0x3F8, 0, kSerialOk, 0x3F8, 4},
      {0x2F8, 0, kSerialOk, 0x2F8, 3},
      {0x3220, 0, kSerialOk, 0x3220, 3},
      {0x5228, 0, kSerialOk, 0x5228, 3},
      {0x3E8, 0, kSerialNoIrq, 0, 0},
      {0x1234, 0, kSerialNoIrq, 0, 0},
      {0x1234, 5, kSerialOk, 0x1234, 5},
      {0x3F8, 7, kSerialOk, 0x3F8, 7},
      // A pty records no address: COM1's own stands in.
      {0, 0, kSerialOk, 0x3F8, 4},
      {0, 6, kSerialOk, 0x3F8, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.base << " irq " << c.irq);
    ASSERT_EQ(serial_open(1, 64, 16, c.irq, c.base), c.status);
    SerialPortInfo info{};
    if (c.status == kSerialOk) {
      ASSERT_EQ(serial_port_info(1, info), kSerialOk);
      EXPECT_EQ(info.base_address, c.used_base);
      EXPECT_EQ(info.irq, c.used_irq);
      EXPECT_EQ(serial_close(1), kSerialOk);
    } else {
      // The refusal left nothing behind: the port is closed and the device free.
      EXPECT_EQ(serial_port_info(1, info), kSerialNotOpen);
      // The test's descriptor is a separate opening of the device, so flock() would fail here if
      // the port still held its lock. The unlock that follows frees the device for the next row.
      EXPECT_EQ(flock(line_.slave_fd(), LOCK_EX | LOCK_NB), 0);
      flock(line_.slave_fd(), LOCK_UN);
    }
  }
}

TEST_F(SerialOpen, PutsTheDeviceIntoRawModeAndDropsOldInput) {
  // The slave starts in line mode, where input becomes readable once a newline ends it. The '\n'
  // makes sure that these bytes are really waiting when the port opens.
  line_.send({'o', 'l', 'd', '\n'});
  ASSERT_EQ(open_com1(), kSerialOk);
  const termios settings = line_.slave_termios();
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  // Nothing can garble a pty's bytes: it is not asked to mark errors, so the kernel passes
  // them on in bulk.
  EXPECT_EQ(settings.c_iflag & (PARMRK | INPCK | ISTRIP | IGNPAR), 0u);
  // CLOCAL keeps the missing modem lines from mattering and CREAD turns the receiver on.
  EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(read_one(1).status, kSerialNothingWaiting);
}

TEST_F(SerialOpen, RefusesAPortThatIsOpenOrADeviceThatIsInUse) {
  // A second port number on the same device: the refusal of port 2 must come from the device being
  // held, since port 2 itself is closed.
  PortDeviceVariable com2(2, line_.slave_path());
  ASSERT_EQ(open_com1(), kSerialOk);
  EXPECT_EQ(open_com1(), kSerialAlreadyOpen);

  EXPECT_EQ(serial_open(2, 64, 16, 0, 0), kSerialAlreadyOpen);
  EXPECT_EQ(std::string(serial_failure_reason()),
            line_.slave_path() + ": in use by another program");
  // Any result but 0 means that port 1 still holds its lock after the refused opening.
  EXPECT_NE(flock(line_.slave_fd(), LOCK_EX | LOCK_NB), 0);

  // The refused second open took nothing away from the first.
  line_.send({'k'});
  const ReadResult r = read_one(1);
  EXPECT_EQ(r.status, kSerialOk);
  EXPECT_EQ(r.ch, 'k');

  ASSERT_EQ(serial_close(1), kSerialOk);
  EXPECT_EQ(flock(line_.slave_fd(), LOCK_EX | LOCK_NB), 0);
  flock(line_.slave_fd(), LOCK_UN);
  // Closing port 1 was all that stood in the way, and port 2 now opens the same device.
  EXPECT_EQ(serial_open(2, 64, 16, 0, 0), kSerialOk);
}

// The system's own lock directory, as other serial programs use it, where the test may
// write there; else empty.
std::string writable_lock_directory() {
  for (const std::string& candidate : default_lock_directories()) {
    if (access(candidate.c_str(), W_OK) == 0) return candidate;
  }
  return {};
}

// Follows one lock file through four states: written with our pid while the port is open, gone
// after closing, naming another live process so that opening is refused, and naming a dead one so
// that opening takes it over.
TEST_F(SerialOpen, HonoursAndTakesTheDevicesUucpLock) {
  const std::string directory = writable_lock_directory();
  if (directory.empty()) GTEST_SKIP() << "no lock directory to write";
  const std::string lock_path = directory + "/LCK.." + uucp_lock_name(line_.slave_path());
  auto lock_text = [&] {
    std::ifstream in(lock_path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  char ours[16];
  // The lock file holds the pid right-aligned in ten columns and a newline, so pid 1234 is
  // preceded by six spaces.
  std::snprintf(ours, sizeof ours, "%10d\n", static_cast<int>(getpid()));

  ASSERT_EQ(open_com1(), kSerialOk);
  EXPECT_EQ(lock_text(), ours);
  ASSERT_EQ(serial_close(1), kSerialOk);
  EXPECT_NE(access(lock_path.c_str(), F_OK), 0);

  // The holder has to be a live process with a name of its own, because the refusal quotes both
  // its name and its pid.
  const pid_t holder = fork();
  if (holder == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Between fork and exec the child still carries the test program's name. The wait ends when
  // "sleep" shows up, or after 200 tries of 5 ms, about a second.
  for (int i = 0; i < 200 && program_name(holder) != "sleep"; ++i) usleep(5000);
  // Written without the padding, so this also shows that a pid in plain digits is understood.
  std::ofstream(lock_path) << std::to_string(holder) << "\n";
  EXPECT_EQ(open_com1(), kSerialAlreadyOpen);
  EXPECT_EQ(std::string(serial_failure_reason()),
            line_.slave_path() + ": in use by another program (sleep, pid " +
                std::to_string(holder) + "; lock file " + lock_path + ")");
  EXPECT_EQ(flock(line_.slave_fd(), LOCK_EX | LOCK_NB), 0) << "the device was not even opened";
  flock(line_.slave_fd(), LOCK_UN);

  kill(holder, SIGKILL);
  // A killed child keeps its pid as a zombie until it is waited for, and could still pass for a
  // live holder.
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(open_com1(), kSerialOk) << "the holder's lock is stale now";
  EXPECT_EQ(lock_text(), ours);
  serial_close(1);
  std::remove(lock_path.c_str());
}

// A lock that cannot be taken for a reason other than the directory's rights is no refusal,
// but the opening tells it.
TEST_F(SerialOpen, LockThatCannotBeMadeIsToldAndTheDeviceOpened) {
  const std::string directory = writable_lock_directory();
  if (directory.empty()) GTEST_SKIP() << "no lock directory to write";
  // A directory under the name the port wants for its temporary lock file makes the locking fail
  // even though the folder is writable. The pid in the name is our own, since the port is opened
  // in this same process.
  const std::string candidate = directory + "/LTMP." + std::to_string(getpid());
  ASSERT_EQ(mkdir(candidate.c_str(), 0755), 0);
  EXPECT_EQ(open_com1(), kSerialOk);
  EXPECT_EQ(std::string(serial_open_notice()),
            line_.slave_path() + ": no UUCP lock taken: " + candidate + " is a directory");
  serial_close(1);
  rmdir(candidate.c_str());
  EXPECT_EQ(open_com1(), kSerialOk);
  // The second opening finds the name free again and must not repeat the first one's notice.
  EXPECT_EQ(std::string(serial_open_notice()), "") << "a new opening, news of its own";
}

TEST_F(SerialOpen, RefusalNamesTheProgramHoldingTheDevicesFlock) {
  const pid_t holder = fork();
  if (holder == 0) {
    // The child opens the device itself. The descriptor inherited from the test shares one open
    // file description with the parent, and a lock taken through it would belong to both. Without
    // O_CLOEXEC the new descriptor, and the lock with it, stays open in sleep.
    const int fd = open(line_.slave_path().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The lock is taken before the exec, so once the name "sleep" is seen the device is certain to
  // be locked.
  for (int i = 0; i < 400 && program_name(holder) != "sleep"; ++i) usleep(5000);
  EXPECT_EQ(open_com1(), kSerialAlreadyOpen);
  EXPECT_EQ(std::string(serial_failure_reason()), line_.slave_path() +
                                                      ": in use by another program (sleep, pid " +
                                                      std::to_string(holder) + ")");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

TEST_F(SerialOpen, ReportsADeviceThatIsNoTerminal) {
  // mkstemp() writes the final name into this array, which is why it cannot be a string literal.
  // The result is an ordinary file that opens well but is no terminal.
  char plain_file[] = "/tmp/quern-serial-XXXXXX";
  const int fd = mkstemp(plain_file);
  ASSERT_GE(fd, 0);
  close(fd);
  struct {
    std::string path;
    std::string reason;
  } const cases[] = {{"/nonexistent/quern-tty", "No such file or directory"},
                     {plain_file, "not a terminal device"}};
  for (const auto& c : cases) {
    PortDeviceVariable com3(3, c.path);
    // With irq 0 the address 0x1234 would give kSerialNoIrq on a working device. kSerialNoUart
    // shows that a device which cannot be used is reported first.
    EXPECT_EQ(serial_open(3, 64, 16, 0, 0x1234), kSerialNoUart) << c.path;
    EXPECT_EQ(std::string(serial_failure_reason()), c.path + ": " + c.reason);
    SerialPortInfo info{};
    EXPECT_EQ(serial_port_info(3, info), kSerialNotOpen);
  }
  unlink(plain_file);
}

// A user outside the device's group is told how to join it; where the group could not open
// it either, the bare reason is all there is to say. Run as a user of no group, which needs
// the superuser to set up.
TEST_F(SerialOpen, DeviceOfAGroupTheUserIsNotInSaysHowToJoinIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to open the device as another user";
  constexpr uid_t kNobody = 65534;
  const gid_t dialout = 20;
  const std::string& slave = line_.slave_path();
  // Root becomes the owner, so the child's access hangs on the group and mode bits alone.
  ASSERT_EQ(chown(slave.c_str(), 0, dialout), 0);
  // Systems without an entry for this group id get the bare number, the form the expected text
  // then uses.
  const std::string group = [&] {
    const struct group* entry = getgrgid(dialout);
    return entry != nullptr ? std::string(entry->gr_name) : std::to_string(dialout);
  }();
  // With 0660 the group may open the device, so joining it would help and the advice is given.
  // With 0600 membership would change nothing, and the text ends after the reason.
  const std::pair<mode_t, std::string> cases[] = {
      {0660, slave + ": Permission denied (the device is group " + group +
                 "'s, and you are not in it: sudo adduser $USER " + group + ", then log in again)"},
      {0600, slave + ": Permission denied"},
  };
  for (const auto& [mode, reason] : cases) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(slave.c_str(), mode), 0);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // The identity is changed in a child because setuid() away from root cannot be taken back, and
    // the parent needs its rights for the next chmod. The text comes back through the pipe, the
    // verdict as the exit status: 0 for the expected refusal, 2 for another result, 1 when the
    // setup or the write failed.
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_fds[0]);
      // The user id goes last, because without root the process may no longer change its groups.
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
      const bool refused = open_com1() == kSerialNoUart;
      const std::string said = serial_failure_reason();
      if (write(pipe_fds[1], said.data(), said.size()) < 0) _exit(1);
      _exit(refused ? 0 : 2);
    }
    // While the parent kept this end open, read() would never see the end of the pipe, and a child
    // that died before writing would leave the test hanging.
    close(pipe_fds[1]);
    char said[512] = {};
    const ssize_t got = read(pipe_fds[0], said, sizeof said - 1);
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(std::string(said, got > 0 ? static_cast<size_t>(got) : 0), reason);
  }
}

// The terminal the program runs in is no line to monitor: its keystrokes would be taken for
// received bytes and its modes changed under the screen. Refused before it is touched.
TEST_F(SerialOpen, RefusesTheProgramsOwnTerminal) {
  PtyLine own;
  const termios modes = own.slave_termios();
  const int saved_stdin = dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  // From here on standard input is the pseudo-terminal, which makes it the terminal the program
  // runs in. The saved descriptor brings the real one back afterwards.
  ASSERT_EQ(dup2(own.slave_fd(), STDIN_FILENO), STDIN_FILENO);
  {
    PortDeviceVariable com2(2, own.slave_path());
    EXPECT_EQ(serial_open(2, 64, 16, 0, 0), kSerialNoUart);
    EXPECT_EQ(std::string(serial_failure_reason()),
              own.slave_path() + ": is the terminal Quern runs in");
  }
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  // The modes and the lock are looked at through the test's own descriptor: raw mode would have
  // cleared ICANON and ECHO in c_lflag.
  const termios after = own.slave_termios();
  EXPECT_EQ(after.c_lflag, modes.c_lflag);
  EXPECT_EQ(after.c_iflag, modes.c_iflag);
  EXPECT_EQ(flock(own.slave_fd(), LOCK_EX | LOCK_NB), 0) << "no lock left on it";

  // /dev/tty names the controlling terminal, whichever it is; without one it cannot be opened.
  PortDeviceVariable com3(3, "/dev/tty");
  EXPECT_EQ(serial_open(3, 64, 16, 0, 0), kSerialNoUart);
  const std::string reason = serial_failure_reason();
  EXPECT_TRUE(reason == "/dev/tty: is the terminal Quern runs in" ||
              reason == "/dev/tty: No such device or address")
      << reason;
}

TEST_F(SerialOpen, CloseRestoresTheDeviceSettings) {
  termios before = line_.slave_termios();
  // These modes and the 1200 baud are all things the port changes, so leftovers of its own
  // settings would show in the comparison at the end.
  before.c_lflag |= ICANON | ECHO;
  before.c_iflag |= ICRNL;
  cfsetispeed(&before, B1200);
  cfsetospeed(&before, B1200);
  ASSERT_EQ(tcsetattr(line_.slave_fd(), TCSANOW, &before), 0);
  // Read back, because tcsetattr() reports success even when the device took only part of the
  // request. The comparison has to start from what it really holds.
  before = line_.slave_termios();

  ASSERT_EQ(open_com1(), kSerialOk);
  LineParams line = start_line();
  line.baud = 2400;
  line.stop_bits = 2;
  ASSERT_EQ(serial_set_line(1, line), kSerialOk);
  const termios during = line_.slave_termios();
  // Makes sure that the device did change while open; otherwise unchanged settings at the end
  // would prove nothing.
  ASSERT_EQ(cfgetispeed(&during), B2400);
  ASSERT_EQ(serial_close(1), kSerialOk);

  const termios after = line_.slave_termios();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetispeed(&after), B1200);
}

// A rate from the command line replaces the record's 16-bit one, whatever that holds (the
// parameter file's 115200 arrives as -15872): fixed Linux speeds as such, any other rate
// through the kernel's own rate field.
TEST_F(SerialOpen, ARateInBitsPerSecondStandsInForTheRecordsRate) {
  const termios before = line_.slave_termios();
  ASSERT_EQ(open_com1(), kSerialOk);
  LineParams line = start_line();
  // 115200 less twice 65536 is -15872, what remains of the rate in a signed 16-bit field.
  line.baud = -15872;
  EXPECT_EQ(serial_set_line(1, line), kSerialBadBaud);
  EXPECT_EQ(serial_set_line_rate(1, line, -1), kSerialBadBaud);
  line.parity = 5;
  // The given rate passes, so the check moves on to the next field and reports the parity. The bad
  // rate in the record no longer counts.
  EXPECT_EQ(serial_set_line_rate(1, line, 115200), kSerialBadBaud + 1);
  line.parity = 2;

  ASSERT_EQ(serial_set_line_rate(1, line, 115200), kSerialOk);
  termios now = line_.slave_termios();
  EXPECT_EQ(cfgetospeed(&now), B115200);
  EXPECT_EQ(cfgetispeed(&now), B115200);
  EXPECT_EQ(serial_line_rate(1), 115200);

  // termios has no B constant for 250000, so this rate can be confirmed through serial_line_rate()
  // but not by comparing speeds as above.
  ASSERT_EQ(serial_set_line_rate(1, line, 250000), kSerialOk);
  EXPECT_EQ(serial_line_rate(1), 250000);
  now = line_.slave_termios();
  // The rest of the line settings stay as the record asked.
  EXPECT_FALSE(now.c_lflag & ICANON);
  EXPECT_FALSE(now.c_iflag & (ICRNL | IXON));

  ASSERT_EQ(serial_close(1), kSerialOk);
  now = line_.slave_termios();
  // On Linux the speed bits are part of c_cflag, so this also covers the return from the custom
  // rate.
  EXPECT_EQ(now.c_cflag, before.c_cflag);
}

TEST_F(SerialOpen, ClosingAClosedOrUnknownPortIsRefused) {
  EXPECT_EQ(serial_close(0), kSerialBadPort);
  EXPECT_EQ(serial_close(5), kSerialBadPort);
  // A port number within 1 to 4 that is not open gets a status of its own, and closing twice gives
  // the same one as never having opened.
  EXPECT_EQ(serial_close(1), kSerialNotOpen);
  ASSERT_EQ(open_com1(), kSerialOk);
  EXPECT_EQ(serial_close(1), kSerialOk);
  EXPECT_EQ(serial_close(1), kSerialNotOpen);
  SerialPortInfo info{};
  EXPECT_EQ(serial_port_info(1, info), kSerialNotOpen);
  EXPECT_EQ(serial_port_info(9, info), kSerialBadPort);
}

// Stands outside the fixture, which has a line for port 1 only. The four ports are open at the
// same time, each with its own device, rate and byte, so a mix-up between them would show.
TEST(SerialPorts, AllFourPortsWorkOnTheirOwnDevices) {
  std::array<std::unique_ptr<PtyLine>, 4> lines;
  std::array<std::unique_ptr<PortDeviceVariable>, 4> variables;
  for (int16_t port = 1; port <= 4; ++port) {
    lines[port - 1] = std::make_unique<PtyLine>();
    variables[port - 1] = std::make_unique<PortDeviceVariable>(port, lines[port - 1]->slave_path());
  }
  const uint16_t addresses[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  const int16_t irqs[] = {4, 3, 4, 3};
  const int16_t bauds[] = {1200, 2400, 4800, 19200};
  const speed_t speeds[] = {B1200, B2400, B4800, B19200};
  for (int16_t port = 1; port <= 4; ++port) {
    SCOPED_TRACE(port);
    ASSERT_EQ(serial_open(port, 20000, 1000, 0, 0), kSerialOk);
    LineParams line = start_line();
    line.baud = bauds[port - 1];
    EXPECT_EQ(serial_set_line(port, line), kSerialOk);
    EXPECT_EQ(serial_set_flow_lines(port, 0, 0), kSerialOk);
    SerialPortInfo info{};
    ASSERT_EQ(serial_port_info(port, info), kSerialOk);
    EXPECT_EQ(info.base_address, addresses[port - 1]);
    EXPECT_EQ(info.irq, irqs[port - 1]);
    // This call goes by address and not by port number: for port 1 it is 0x3F8 + 4 = 0x3FC.
    EXPECT_EQ(serial_read_modem_control(static_cast<uint16_t>(addresses[port - 1] + 4)), 0x0B);
    EXPECT_GE(serial_wait_descriptor(port), 0);
  }
  // All four bytes are sent before the first read, so a port that picked up a neighbour's input
  // would deliver the wrong digit or more than one.
  for (int16_t port = 1; port <= 4; ++port) {
    lines[port - 1]->send({static_cast<uint8_t>('0' + port)});
  }
  for (int16_t port = 1; port <= 4; ++port) {
    SCOPED_TRACE(port);
    EXPECT_EQ(drain(port), std::vector<uint8_t>{static_cast<uint8_t>('0' + port)});
    const termios settings = lines[port - 1]->slave_termios();
    EXPECT_EQ(cfgetispeed(&settings), speeds[port - 1]);
    EXPECT_EQ(serial_close(port), kSerialOk);
  }
}

TEST(PortDevices, PathsComeFromTheEnvironmentElseTheSerialPorts) {
  // The machine running the tests may have set the variable, and the default can only be seen
  // without it.
  unsetenv("QUERN_COM2");
  EXPECT_EQ(port_device_path(2), "/dev/ttyS1");
  {
    PortDeviceVariable com2(2, "/dev/ttyUSB0");
    EXPECT_EQ(port_device_path(2), "/dev/ttyUSB0");
    EXPECT_EQ(port_device_path(1), "/dev/ttyS0");
  }
  {
    // An empty value counts as no value, and port 4 falls back to its standard device.
    PortDeviceVariable com4(4, "");
    EXPECT_EQ(port_device_path(4), "/dev/ttyS3");
  }
  EXPECT_EQ(port_device_path(0), "");
  EXPECT_EQ(port_device_path(5), "");
  EXPECT_EQ(conventional_port_address(3), 0x3E8);
  EXPECT_EQ(conventional_port_address(5), 0);
}

// The order matters where udev names a device in more than one place.
TEST(PortDevices, BareNamesAreLookedUpByIdThenByPathThenInDev) {
  // Builds a small device tree in a temporary folder: "a" exists in all three places, "b" in two
  // and "c" only in dev, so each result tells which place was searched first.
  char pattern[] = "/tmp/quern-names-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  for (const char* folder : {"dev/serial/by-id", "dev/serial/by-path"}) {
    std::filesystem::create_directories(root / folder);
  }
  for (const char* file : {"dev/serial/by-id/a", "dev/serial/by-path/a", "dev/a",
                           "dev/serial/by-path/b", "dev/b", "dev/c"}) {
    std::ofstream(root / file).put('\n');
  }
  // A name found nowhere, like "d", comes back as given, and "./a" is taken for a path and not
  // looked up. "COM3" and "com2" select a port and leave the path empty, in either case of
  // letters. "COM5" is no port here, so it is treated as a device name on port 1.
  const struct {
    std::string name;
    int16_t port;
    std::string path;
  } cases[] = {{"a", 1, root / "dev/serial/by-id/a"},
               {"b", 1, root / "dev/serial/by-path/b"},
               {"c", 1, root / "dev/c"},
               {"d", 1, "d"},
               {"./a", 1, "./a"},
               {"COM3", 3, ""},
               {"com2", 2, ""},
               {"COM5", 1, "COM5"}};
  for (const auto& c : cases) {
    const NamedDevice device = find_named_device(c.name, root.string());
    EXPECT_EQ(device.port, c.port) << c.name;
    EXPECT_EQ(device.path, c.path) << c.name;
  }
  std::filesystem::remove_all(root);

  name_port_device(3, "/dev/ttyACM0");
  EXPECT_EQ(port_device_path(3), "/dev/ttyACM0");
  // An empty path takes the given name away again. It is kept outside this test's own variables,
  // so leaving it set would redirect port 3 for whatever runs later in the process.
  name_port_device(3, "");
  EXPECT_EQ(port_device_path(3), "/dev/ttyS2");
}

}  // namespace
}  // namespace quern::test
