// Whole runs from the command line: options that answer the questions, the ways of naming a device,
// the line format asked for, refused options and values, and runs without a terminal.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "harness.h"
#include "screen_texts.h"

namespace quern {
namespace {

class CommandLineTest : public testing::Test {
 protected:
  void SetUp() override {
    line_ = SerialLine::open_pty(line_dir_.file("line"));
    ASSERT_TRUE(line_);
  }

  // Runs quern with args; QUERN_COM1 and QUERN_COM2 name nothing unless env says otherwise.
  void start(const std::vector<std::string>& args,
             std::vector<std::pair<std::string, std::string>> env = {}) {
    RunOptions options;
    options.working_dir = dir_.path();
    options.args = args;
    options.env = {{"QUERN_COM1", line_dir_.file("nowhere")},
                   {"QUERN_COM2", line_dir_.file("nowhere")},
                   {"TZ", "UTC"}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.separate_stderr = true;
    run_ = QuernRun::start(options);
    ASSERT_TRUE(run_);
  }

  // Monitoring has begun without a key or a question; the port line reads port_line. The bytes sent
  // then reach the window, and Q ends the run normally.
  void expect_monitoring(const std::string& port_line) {
    ASSERT_TRUE(run_->wait_for_text(4, kWaiting)) << run_->error_output();
    EXPECT_EQ(run_->screen_row(3), port_line);
    EXPECT_EQ(run_->raw_output().find(kGoAhead), std::string::npos);
    ASSERT_TRUE(line_->write("reading 42\n"));
    EXPECT_TRUE(run_->wait_for_text(9, "reading 42"));
    ASSERT_TRUE(run_->type("Q"));
    const auto status = run_->wait_exit();
    ASSERT_TRUE(status) << "still running\n" << run_->screen_dump();
    EXPECT_EQ(*status, 0) << describe(*status) << "\n" << run_->error_output();
    EXPECT_TRUE(run_->modes_restored());
  }

  TempDir dir_;
  TempDir line_dir_;
  std::unique_ptr<SerialLine> line_;
  std::unique_ptr<QuernRun> run_;
};

// Row 3 for a device named on the command line: the rate and frame in force, today's
// 115200 8N1 unless asked otherwise.
std::string in_use(const std::string& device, const std::string& line = "115200 8N1") {
  return "Using " + device + " at " + line;
}

TEST_F(CommandLineTest, CaptureOptionStartsMonitoringAtOnceAndTheFileGetsTheData) {
  // Longer than the screen field's twelve characters, in a folder of its own.
  ASSERT_EQ(mkdir(dir_.file("logs").c_str(), 0700), 0);
  const std::string capture = "logs/board at the bench, first run.log";
  start({"-c", capture, line_->path()});
  ASSERT_NO_FATAL_FAILURE(expect_monitoring(in_use(line_->path())));
  const auto stored = read_file(dir_.file(capture));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(fits(*stored,
                   "$---Monitor session started: ##:##:##---$\r\nreading 42\r\n"
                   "\r\n$---Monitor session ended - user breaked: ##:##:##---$\r\n"))
      << *stored;
}

TEST_F(CommandLineTest, MaximumOptionAnswersOnlyItsOwnQuestion) {
  start({"--max", "3", line_->path()});
  // With arguments, a missing parameter file goes unmentioned.
  ASSERT_TRUE(run_->wait_for_text(2, kGoAhead));
  ASSERT_TRUE(run_->wait_for_raw_input());
  ASSERT_TRUE(run_->type("k"));
  ASSERT_TRUE(run_->wait_for_text(4, kNamePrompt));
  ASSERT_TRUE(run_->type("cap.txt\r"));
  ASSERT_TRUE(run_->wait_for_text(4, kWaiting));
  ASSERT_TRUE(line_->write("ABCDE"));
  ASSERT_TRUE(run_->wait_for_text(9, "ABCDE"));
  ASSERT_TRUE(run_->type("Q"));
  ASSERT_TRUE(run_->wait_exit());
  const auto stored = read_file(dir_.file("cap.txt"));
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->find("---$\r\nABC\r\n$---Monitor session ended - max nr of chars (5)"),
            std::string::npos)
      << *stored;
}

TEST_F(CommandLineTest, ComNameTakesItsVariableAndTheMessagesNameIt) {
  start({"-c", "cap.txt", "COM2"}, {{"QUERN_COM2", line_->path()}});
  expect_monitoring(in_use("COM2"));
}

TEST_F(CommandLineTest, BareNamesAreFoundUnderSerialByIdAndDev) {
  // A made-up system tree whose by-id link leads, as udev's do, to the device in its /dev.
  TempDir root;
  std::filesystem::create_directories(root.file("dev/serial/by-id"));
  std::filesystem::create_symlink(line_->slave_path(), root.file("dev/ttyUSB0"));
  const std::string by_id = "usb-Quern_Bench_Adapter_QB1234-if00-port0";
  std::filesystem::create_symlink("../../ttyUSB0", root.file("dev/serial/by-id/" + by_id));
  for (const std::string& name : {by_id, std::string("ttyUSB0")}) {
    SCOPED_TRACE(name);
    start({"-c", "cap.txt", name}, {{"QUERN_SYSROOT", root.path()}});
    ASSERT_NO_FATAL_FAILURE(expect_monitoring(in_use(name)));
  }
}

// A name longer than row 3 has room for keeps its start and its end.
TEST_F(CommandLineTest, ALongDeviceNameKeepsThePortLineOnItsRow) {
  TempDir root;
  std::filesystem::create_directories(root.file("dev/serial/by-id"));
  const std::string name =
      "usb-Quern_Laboratories_Bench_Adapter_with_a_long_name_QB1234-if00-port0";
  std::filesystem::create_symlink(line_->slave_path(), root.file("dev/serial/by-id/" + name));
  start({"-c", "cap.txt", name}, {{"QUERN_SYSROOT", root.path()}});
  ASSERT_NO_FATAL_FAILURE(
      expect_monitoring(in_use("usb-Quern_Laboratories_Bench_..._long_name_QB1234-if00-port0")));
}

TEST_F(CommandLineTest, PortFailureNamesTheDeviceAsGiven) {
  start({"-c", "cap.txt", "ttyNowhere9"}, {{"QUERN_SYSROOT", line_dir_.path()}});
  const auto status = run_->wait_exit();
  ASSERT_TRUE(status) << run_->screen_dump();
  EXPECT_EQ(*status, 2) << describe(*status);
  // Nothing was drawn: what stood on the terminal stays, the message below it.
  EXPECT_EQ(run_->screen_row(1), "Quern V1.04  -  A simple monitor software");
  EXPECT_EQ(run_->screen_row(2), "");
  EXPECT_EQ(run_->screen_row(3), "Couldn't open up the ttyNowhere9 port...");
  EXPECT_EQ(run_->error_output(), "quern: ttyNowhere9: No such file or directory\n");
}

// Fixed Linux speeds are set as such, so that every termios tool reads them; any other rate
// is the kernel's to keep.
TEST_F(CommandLineTest, BaudOptionSetsAnyRateOnTheLine) {
  const struct {
    const char* baud;
    uint32_t rate;
    speed_t fixed;  // 0: none
  } cases[] = {{"115200", 115200, B115200},
               {"921600", 921600, B921600},
               {"250000", 250000, 0},
               {"31250", 31250, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    start({"--baud", c.baud, "-c", "cap.txt", line_->path()});
    ASSERT_TRUE(run_->wait_for_text(4, kWaiting)) << run_->error_output();
    EXPECT_EQ(line_->rate(), c.rate);
    const auto modes = line_->modes();
    ASSERT_TRUE(modes);
    if (c.fixed != 0) {
      EXPECT_EQ(cfgetospeed(&*modes), c.fixed);
    }
    // The pty keeps the rate asked: the port line names no other.
    ASSERT_NO_FATAL_FAILURE(expect_monitoring(in_use(line_->path(), std::string(c.baud) + " 8N1")));
  }
}

// With arguments, what neither an option nor the parameter file names is today's: 115200 8N1.
// Options win over the file, the file over today's defaults. (A pty keeps its 8 data bits
// and no parity whatever it is asked: the rate shows on the line, the frame on row 3.)
TEST_F(CommandLineTest, ArgumentsTakeTodaysLineUnlessAnOptionOrTheFileSaysOtherwise) {
  const struct {
    const char* name;
    const char* parameter_file;  // nullptr: none
    std::vector<std::string> options;
    uint32_t rate;
    const char* line;
  } cases[] = {
      {"no file", nullptr, {}, 115200, "115200 8N1"},
      {"the file's 9600 7E1", "baud=9600\ndata=7\nparity=even\nstop=1\n", {}, 9600, "9600 7E1"},
      {"part of a frame in the file", "data=7\n", {}, 115200, "115200 7N1"},
      {"options over the file",
       "baud=9600\ndata=7\nparity=even\n",
       {"-b", "57600", "-f", "7O1"},
       57600,
       "57600 7O1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.file("quern.dat"));
    if (c.parameter_file != nullptr) {
      ASSERT_TRUE(write_file(dir_.file("quern.dat"), c.parameter_file));
    }
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-c", "cap.txt", line_->path()});
    start(args);
    ASSERT_TRUE(run_->wait_for_text(4, kWaiting)) << run_->error_output();
    EXPECT_EQ(run_->screen_row(3), in_use(line_->path(), c.line));
    EXPECT_EQ(line_->rate(), c.rate);
    ASSERT_TRUE(run_->type("q"));
    ASSERT_TRUE(run_->wait_exit());
  }
}

TEST_F(CommandLineTest, FrameOptionSetsTheLine) {
  start({"-f", "8O2", "-c", "cap.txt", line_->path()});
  ASSERT_TRUE(run_->wait_for_text(4, kWaiting));
  const auto modes = line_->modes();
  ASSERT_TRUE(modes);
  // A pty keeps 8 data bits and no parity whatever it is asked; the stop bits it takes.
  EXPECT_NE(modes->c_cflag & CSTOPB, 0u) << describe_modes(*modes);
  ASSERT_TRUE(run_->type("Q"));
  ASSERT_TRUE(run_->wait_exit());
}

// A refused command line: one line on standard error, status 2, nothing drawn.
TEST_F(CommandLineTest, RefusedOptionsAndValuesEndWithOneLineAndStatus2) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-q"}, "unknown option -q"},
      {{"--max"}, "--max needs a value"},
      {{"-m", "ten"}, "-m: 'ten' is not a number of characters, 0 to 9223372036854775807"},
      {{"-b", "0"}, "-b: '0' is not a rate in bits per second, 1 to 2147483647"},
      {{"--baud", "9600bps"},
       "--baud: '9600bps' is not a rate in bits per second, 1 to 2147483647"},
      {{"--baud", "99999999999"},
       "--baud: '99999999999' is not a rate in bits per second, 1 to 2147483647"},
      {{"-l", "extra"}, "--list takes no DEVICE, but 'extra' is given"},
      {{"-c", ""}, "-c: '' is not a file name"},
      {{"--frame", "7X1"},
       "--frame: '7X1' is not a frame such as 8N1: data bits 5-8, parity N, E, "
       "O, M or S, "
       "stop bits 1 or 2"},
      {{"--version=2"}, "--version takes no value"},
      {{"--cells", "COM1", "COM2"},
       "--cells shows the bytes of one line only: its teletype cells cannot tell several lines "
       "apart; the text view and --hex mark each row with its line"},
      {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "at most 8 DEVICEs, but 9 are given"},
      {{"--format", "raw", "-c", "cap.bin", "COM1", "COM2"},
       "--format raw keeps several lines apart, a file for each: give --capture FILE with %n, "
       "which stands for the line's name (cap-%n.bin)"},
      // An argument quoted in the message cannot drive the terminal.
      {{"--\x1b]0;t\x07"}, "unknown option --^[]0;t^G"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args[0]);
    start(args);
    const auto status = run_->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 2) << describe(*status);
    EXPECT_EQ(run_->error_output(), "quern: " + message + " (see quern --help)\n");
    EXPECT_EQ(run_->raw_output(), "");
  }
}

namespace fs = std::filesystem;

// A made-up system for --list, laid out as current kernels lay out sysfs: each tty in
// /sys/class/tty leads to its device, a USB serial interface below its USB device, or a
// platform UART behind the serial core's port and controller devices.
class SystemTree {
 public:
  SystemTree() {
    file("proc/.keep", "");
    file("dev/serial/by-id/.keep", "");
    // Virtual terminals have no device and are no serial ports.
    fs::create_directories(path("sys/class/tty/tty0"));
  }

  std::string path(const std::string& relative) const { return root_.file(relative); }

  void file(const std::string& relative, const std::string& text) const {
    fs::create_directories(fs::path(path(relative)).parent_path());
    std::ofstream(path(relative)) << text;
  }

  void link(const std::string& relative, const std::string& target) const {
    fs::create_directories(fs::path(path(relative)).parent_path());
    // Devices share their controller and its links.
    if (!fs::is_symlink(path(relative))) fs::create_symlink(target, path(relative));
  }

  // A tty whose device is device (a folder under sys/devices) and whose driver is driver.
  void tty(const std::string& name, const std::string& device, const std::string& driver,
           const std::string& subsystem) const {
    link("sys/class/tty/" + name + "/device", path("sys/devices/" + device));
    link("sys/devices/" + device + "/driver", path("sys/bus/" + subsystem + "/drivers/" + driver));
    link("sys/devices/" + device + "/subsystem", path("sys/bus/" + subsystem));
    file("dev/" + name, "");
  }

  void platform_uart(const std::string& name, int line, const std::string& type) const {
    const std::string controller = "platform/serial8250/serial8250:0";
    const std::string port = controller + "/serial8250:0." + std::to_string(line);
    tty(name, port, "port", "serial-base");
    link("sys/devices/" + controller + "/subsystem", path("sys/bus/serial-base"));
    link("sys/devices/platform/serial8250/driver", path("sys/bus/platform/drivers/serial8250"));
    file("sys/class/tty/" + name + "/type", type + "\n");
  }

  void usb_device(const std::string& device, const std::string& vendor,
                  const std::string& product_id, const std::string& serial,
                  const std::string& maker, const std::string& product) const {
    const std::string at = "sys/devices/pci0000:00/0000:00:14.0/usb1/" + device + "/";
    file(at + "idVendor", vendor + "\n");
    file(at + "idProduct", product_id + "\n");
    file(at + "serial", serial + "\n");
    file(at + "manufacturer", maker + "\n");
    file(at + "product", product + "\n");
  }

  // ttyUSB0 on a USB adapter, with its by-id name and the product text given.
  void usb_adapter(const std::string& product) const {
    usb_device("1-2", "0403", "6001", "QB1234", "Quern", product);
    tty("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0", "ftdi_sio", "usb-serial");
    link("dev/serial/by-id/usb-Quern_Bench_Adapter_QB1234-if00-port0", "../../ttyUSB0");
  }

  const std::string& root() const { return root_.path(); }

 private:
  TempDir root_;
};

TEST_F(CommandLineTest, ListShowsEachSerialDeviceWithWhoHoldsIt) {
  SystemTree tree;
  const std::string usb = "pci0000:00/0000:00:14.0/usb1/";
  tree.usb_adapter("Bench Adapter");
  // A device's own strings may hold anything; an escape sequence among them is shown, not sent.
  tree.usb_device("1-3", "2e8a", "000a", "E66118", "Quern Labs", "Bench\x1b[2J Probe");
  tree.tty("ttyACM0", usb + "1-3/1-3:1.0", "cdc_acm", "usb");
  tree.platform_uart("ttyS2", 2, "4");
  tree.platform_uart("ttyS3", 3, "0");  // no UART behind it
  tree.platform_uart("ttyS10", 10, "4");

  // ttyACM0 is held as this program holds its device: the kernel's own lock table shows it.
  tree.link("proc/locks", "/proc/locks");
  const int held = open(tree.path("dev/ttyACM0").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  // ttyS10 by a UUCP lock file of a live process, ttyS2 by a stale one.
  tree.file("var/lock/LCK..ttyS10", "  " + std::to_string(getpid()) + "\n");
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  tree.file("run/lock/LCK..ttyS2", std::to_string(ended) + "\n");
  // ttyUSB0's lock name is taken by a FIFO, which is neither waited for nor read.
  ASSERT_EQ(mkfifo(tree.path("run/lock/LCK..ttyUSB0").c_str(), 0644), 0);

  // The holder's name is its own choice, an escape sequence as well.
  char own_name[16] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, own_name), 0);
  ASSERT_EQ(prctl(PR_SET_NAME, "hold\x1b[2Jer"), 0);

  RunOptions options;
  options.args = {"--list"};
  options.env = {{"QUERN_SYSROOT", tree.root()}};
  const PlainRun run = run_without_terminal(options);
  close(held);
  prctl(PR_SET_NAME, own_name);
  ASSERT_TRUE(run.status);
  EXPECT_EQ(*run.status, 0);
  EXPECT_EQ(run.err, "");
  // The holder is named as ps names it, its name shown visibly.
  const std::string me = "hold^[[2Jer, pid " + std::to_string(getpid());
  EXPECT_EQ(run.out,
            "/dev/ttyACM0\n"
            "    driver   cdc_acm\n"
            "    usb      2e8a:000a\n"
            "    serial   E66118\n"
            "    product  Quern Labs Bench^[[2J Probe\n"
            "    in use   " +
                me +
                " (flock)\n"
                "/dev/ttyS2\n"
                "    driver   serial8250\n"
                "    in use   no\n"
                "/dev/ttyS10\n"
                "    driver   serial8250\n"
                "    in use   " +
                me +
                " (lock file)\n"
                "/dev/ttyUSB0\n"
                "    by-id    usb-Quern_Bench_Adapter_QB1234-if00-port0\n"
                "    driver   ftdi_sio\n"
                "    usb      0403:6001\n"
                "    serial   QB1234\n"
                "    product  Quern Bench Adapter\n"
                "    in use   " +
                tree.root() + "/run/lock/LCK..ttyUSB0 is a FIFO, not a lock file\n");

  SystemTree empty;
  options.env = {{"QUERN_SYSROOT", empty.root()}};
  const PlainRun none = run_without_terminal(options);
  ASSERT_TRUE(none.status);
  EXPECT_EQ(*none.status, 0);
  EXPECT_EQ(none.out, "No serial devices found.\n");
}

// The same list for scripts, which pick a board by its serial number: JSON that stays valid
// whatever a device's own strings hold.
TEST_F(CommandLineTest, ListInJsonForScripts) {
  SystemTree tree;
  tree.usb_adapter("Bench \"Adapter\"\x1b[2J\xff");
  tree.platform_uart("ttyS2", 2, "4");
  RunOptions options;
  options.env = {{"QUERN_SYSROOT", tree.root()}};
  for (const char* form : {"--list=json", "--json"}) {
    options.args = {form};
    if (std::string(form) == "--json") options.args.insert(options.args.begin(), "-l");
    const PlainRun run = run_without_terminal(options);
    ASSERT_TRUE(run.status);
    EXPECT_EQ(*run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "[\n"
              "  {\n"
              "    \"path\": \"/dev/ttyS2\",\n"
              "    \"by_id\": null,\n"
              "    \"driver\": \"serial8250\",\n"
              "    \"usb_id\": null,\n"
              "    \"serial\": null,\n"
              "    \"product\": null,\n"
              "    \"in_use\": null\n"
              "  },\n"
              "  {\n"
              "    \"path\": \"/dev/ttyUSB0\",\n"
              "    \"by_id\": \"usb-Quern_Bench_Adapter_QB1234-if00-port0\",\n"
              "    \"driver\": \"ftdi_sio\",\n"
              "    \"usb_id\": \"0403:6001\",\n"
              "    \"serial\": \"QB1234\",\n"
              "    \"product\": \"Quern Bench \\\"Adapter\\\"\\u001B[2J\xef\xbf\xbd\",\n"
              "    \"in_use\": null\n"
              "  }\n"
              "]\n")
        << form;
  }
  SystemTree empty;
  options.env = {{"QUERN_SYSROOT", empty.root()}};
  const PlainRun none = run_without_terminal(options);
  ASSERT_TRUE(none.status);
  EXPECT_EQ(none.out, "[]\n");
}

TEST_F(CommandLineTest, HelpAndVersionNeedNoTerminal) {
  RunOptions options;
  options.args = {"--help"};
  const PlainRun help = run_without_terminal(options);
  ASSERT_TRUE(help.status);
  EXPECT_EQ(*help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: quern [OPTIONS] [DEVICE]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--capture FILE"), std::string::npos);
  EXPECT_EQ(help.err, "");

  options.args = {"-V"};
  const PlainRun version = run_without_terminal(options);
  ASSERT_TRUE(version.status);
  EXPECT_EQ(*version.status, 0);
  EXPECT_EQ(version.out.rfind("quern 1.04\nCopyright (c) 2026 the Quern maintainers\n", 0), 0u)
      << version.out;
  EXPECT_NE(version.out.find("MIT licence"), std::string::npos) << version.out;
}

TEST_F(CommandLineTest, WithoutATerminalOnEitherSideTheRunEndsAtOnceWithStatus2) {
  RunOptions options;
  options.working_dir = dir_.path();
  options.env = {{"QUERN_COM1", line_->path()}};
  const auto terminal = SerialLine::open_pty();
  ASSERT_TRUE(terminal);
  const struct {
    std::string in;
    std::string why;
  } cases[] = {{"/dev/null", "standard input"}, {terminal->slave_path(), "standard output"}};
  for (const auto& [in, why] : cases) {
    SCOPED_TRACE(why);
    const PlainRun run = run_without_terminal(options, in, dir_.file("out.txt"));
    ASSERT_TRUE(run.status) << "still waiting";
    EXPECT_EQ(*run.status, 2);
    EXPECT_EQ(run.err, "quern: " + why + " is not a terminal; the screen needs one\n");
    EXPECT_EQ(run.out, "");
    EXPECT_LT(run.took.count(), 2000);
  }
}

}  // namespace
}  // namespace quern
