// Whole runs of quern: start-up, the two questions, one monitoring session, every early exit.

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include "harness.h"
#include "screen_texts.h"

namespace quern {
namespace {

// Rows are read without their trailing blanks; the cursor shows where a prompt ends.

class SessionTest : public testing::Test {
 protected:
  void SetUp() override {
    line_ = SerialLine::open_pty(line_dir_.file("com1"));
    ASSERT_TRUE(line_);
  }

  void start(const std::string& port, const std::string& fake_time = "") {
    RunOptions options;
    options.working_dir = dir_.path();
    options.env = {{"QUERN_COM1", port}, {"TZ", "UTC"}};
    options.fake_time = fake_time;
    options.separate_stderr = true;
    run_ = QuernRun::start(options);
    ASSERT_TRUE(run_);
  }

  // Through the go-ahead key to the file-name prompt.
  void go_ahead() {
    ASSERT_TRUE(run_->wait_for_text(4, kGoAhead));
    ASSERT_TRUE(run_->wait_for_raw_input());
    ASSERT_TRUE(run_->type("k"));
    // The first frame is larger than one read of the pty: it is whole once the key line at
    // its bottom is drawn and the cursor has gone to the field.
    ASSERT_TRUE(run_->wait_for(
        [&] { return run_->screen_row(24) == kKeyLine && run_->cursor() == std::pair(4, 38); },
        "the whole first frame"));
  }

  void answer_name(const std::string& name) {
    ASSERT_TRUE(run_->type(name + "\r"));
    ASSERT_TRUE(run_->wait_for_text(4, kMaximumPrompt));
  }

  void answer_maximum(const std::string& maximum) { ASSERT_TRUE(run_->type(maximum + "\r")); }

  // Waits for the end and checks the status and that the terminal's modes are back.
  void expect_exit(int code) {
    const auto status = run_->wait_exit();
    ASSERT_TRUE(status) << "still running\n" << run_->screen_dump();
    EXPECT_EQ(*status, code) << describe(*status) << "\n" << run_->screen_dump();
    EXPECT_TRUE(run_->modes_restored());
  }

  // Only the final message is left on the terminal, in its own colours.
  void expect_cleared_screen_with(const std::vector<std::string>& rows) {
    for (int row = 1; row <= 25; ++row) {
      const std::string want = row <= static_cast<int>(rows.size()) ? rows[row - 1] : "";
      EXPECT_EQ(run_->screen_row(row), want) << "row " << row << "\n" << run_->screen_dump();
    }
    EXPECT_EQ(run_->cell(1, 1).bg, -1);
    EXPECT_EQ(run_->cell(25, 80).bg, -1);
    EXPECT_TRUE(run_->cursor_visible());
  }

  TempDir dir_;
  TempDir line_dir_;
  std::unique_ptr<SerialLine> line_;
  std::unique_ptr<QuernRun> run_;
};

TEST_F(SessionTest, WithoutParameterFileEscapeAtTheGoAheadEndsWithStatus2) {
  start(line_->path());
  ASSERT_TRUE(run_->wait_for_text(4, kGoAhead));
  EXPECT_EQ(run_->screen_row(1), kBanner);
  EXPECT_EQ(run_->screen_row(2), "Couldn't open up the parameter file \"QUERN.DAT\"");
  EXPECT_EQ(run_->screen_row(3), "Using default values...");
  EXPECT_EQ(run_->screen_row(4), kGoAhead);

  ASSERT_TRUE(run_->wait_for_raw_input());
  ASSERT_TRUE(run_->type("\x1b"));
  ASSERT_NO_FATAL_FAILURE(expect_exit(2));
  EXPECT_EQ(run_->screen_row(5), "Escaped...");
  EXPECT_EQ(run_->screen_row(6), "Bye...");
  EXPECT_EQ(run_->screen_row(1), kBanner);
  EXPECT_TRUE(dir_.entries().empty());
}

TEST_F(SessionTest, WholeSessionShowsTheScreenAndWritesTheCaptureFile) {
  // Some seconds after a full minute, so that no minute change falls into the run; the fake
  // clock may start a second early.
  start(line_->path(), "@2026-12-22 14:03:10");
  ASSERT_NO_FATAL_FAILURE(go_ahead());

  EXPECT_EQ(run_->screen_row(1), kBanner);
  EXPECT_EQ(run_->screen_row(2), repeated("═", 80));
  EXPECT_EQ(run_->screen_row(7).rfind("# RxChr:", 0), 0u) << run_->screen_row(7);
  EXPECT_EQ(run_->screen_row(8), repeated("═", 80));
  EXPECT_EQ(run_->screen_row(23), repeated("═", 80));
  EXPECT_EQ(run_->screen_row(24), kKeyLine);
  for (const auto& [row, column] :
       {std::pair(1, 1), std::pair(2, 80), std::pair(12, 40), std::pair(25, 80)}) {
    EXPECT_EQ(run_->cell(row, column).bg, kBlue) << row << "," << column;
  }
  EXPECT_EQ(run_->cell(1, 1).fg, kBrightWhite);
  EXPECT_EQ(run_->screen_row(4), kNamePrompt);
  EXPECT_EQ(run_->cell(4, 1).fg, kYellow);
  EXPECT_EQ(run_->cell(4, 1).bg, kBlue);
  EXPECT_EQ(run_->cell(4, 38).bg, kBlack);
  EXPECT_EQ(run_->cell(4, 49).bg, kBlack);
  EXPECT_EQ(run_->cell(4, 50).bg, kBlue);
  EXPECT_EQ(run_->cursor(), std::pair(4, 38));

  ASSERT_NO_FATAL_FAILURE(answer_name("cap.txt"));
  EXPECT_EQ(run_->cursor(), std::pair(4, 42));
  ASSERT_NO_FATAL_FAILURE(answer_maximum("1000"));

  ASSERT_TRUE(run_->wait_for_text(4, kWaiting));
  EXPECT_EQ(run_->screen_row(3), "Using port COM1 at I/O address: 3F8");
  EXPECT_EQ(run_->cell(3, 1).fg, kLightCyan);
  EXPECT_EQ(run_->cell(3, 1).bg, kBlue);
  EXPECT_EQ(run_->cell(4, 1).fg, kLightCyan);
  EXPECT_EQ(run_->screen_row(7), "# RxChr:                  Runtime minutes:       Status:");

  ASSERT_TRUE(line_->write("AB\n"));
  ASSERT_TRUE(run_->wait_for_text(9, "AB"));
  EXPECT_EQ(run_->screen_row(9), "AB");
  EXPECT_EQ(run_->cell(9, 1).fg, kYellow);
  for (int row = 10; row <= 22; ++row) EXPECT_EQ(run_->screen_row(row), "") << "row " << row;
  ASSERT_TRUE(run_->wait_for([&] { return run_->screen_row(4).empty(); }, "row 4 blanked"));
  EXPECT_EQ(run_->screen_row(7).substr(57), "D S R");

  ASSERT_TRUE(run_->type("Q"));
  ASSERT_NO_FATAL_FAILURE(expect_exit(0));
  expect_cleared_screen_with({"Bye..."});

  const auto capture = read_file(dir_.file("cap.txt"));
  ASSERT_TRUE(capture);
  const std::string started = "$---Monitor session started: 14:03:##---$\r\n";
  const std::string ended = "\r\n$---Monitor session ended - user breaked: 14:03:##---$\r\n";
  EXPECT_TRUE(fits(*capture, started + "AB\r\n" + ended)) << testing::PrintToString(*capture);
  // Times as HH:MM:SS sort like the times themselves.
  const size_t start_time = started.find("14:03");
  const size_t end_time = started.size() + 4 + ended.find("14:03");
  EXPECT_LE(capture->substr(start_time, 8), capture->substr(end_time, 8));
}

TEST_F(SessionTest, BytesFromTheLineReachTheTerminalOnlyAsGlyphs) {
  start(line_->path());
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  ASSERT_NO_FATAL_FAILURE(answer_name("cap.txt"));
  ASSERT_NO_FATAL_FAILURE(answer_maximum("1000"));
  ASSERT_TRUE(run_->wait_for_text(4, kWaiting));

  // A window-title request: shown as code page 437 glyphs, never passed on.
  ASSERT_TRUE(line_->write("\x1b]0;pwned\x07"));
  ASSERT_TRUE(run_->wait_for_text(9, "←]0;pwned•"));
  EXPECT_EQ(run_->raw_output().find("\x1b]0;pwned"), std::string::npos);

  ASSERT_TRUE(run_->type("q"));
  ASSERT_NO_FATAL_FAILURE(expect_exit(0));
  const auto capture = read_file(dir_.file("cap.txt"));
  ASSERT_TRUE(capture);
  EXPECT_NE(capture->find("\r\n\x1b]0;pwned\x07\r\n"), std::string::npos)
      << testing::PrintToString(*capture);
}

TEST_F(SessionTest, SessionOnAGeneratedLineShowsAndStoresTheReadings) {
  const auto tool = SerialLine::run_tool(line_dir_.file("instrument"), {"--generate"},
                                         line_dir_.file("tool.log"));
  ASSERT_TRUE(tool);
  start(tool->path());
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  ASSERT_NO_FATAL_FAILURE(answer_name("cap.txt"));
  ASSERT_NO_FATAL_FAILURE(answer_maximum("100000"));
  // The window does not break lines (CR and LF take a cell each), but the first reading
  // starts at its top left: the line is fed only once the port is open.
  ASSERT_TRUE(run_->wait_for_text(7, "# RxChr: 200"));
  EXPECT_TRUE(fits(run_->screen_row(9).substr(0, 24), "####-##-## ##:##:##.### "))
      << run_->screen_dump();
  EXPECT_NE(run_->screen_row(9).find(" T1="), std::string::npos) << run_->screen_dump();

  ASSERT_TRUE(run_->type("Q"));
  ASSERT_NO_FATAL_FAILURE(expect_exit(0));
  const auto capture = read_file(dir_.file("cap.txt"));
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->rfind("$---Monitor session started: ", 0), 0u)
      << testing::PrintToString(*capture);
  // Each received CR LF is stored as CR CR LF.
  EXPECT_NE(capture->find(" OK\r\r\n"), std::string::npos) << testing::PrintToString(*capture);
  EXPECT_NE(capture->find("\r\n$---Monitor session ended - user breaked: "), std::string::npos);
}

// The maximum is taken whole: 4294967396 is not its low 32 bits, 100.
TEST_F(SessionTest, MaximumBeyond32BitsIsTakenWhole) {
  start(line_->path());
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  ASSERT_NO_FATAL_FAILURE(answer_name("cap.txt"));
  ASSERT_NO_FATAL_FAILURE(answer_maximum("4294967396"));
  ASSERT_TRUE(run_->wait_for_text(4, kWaiting));
  ASSERT_TRUE(line_->write(std::string(150, 'x')));
  ASSERT_TRUE(run_->wait_for([&] { return run_->screen_row(10) == std::string(70, 'x'); },
                             "every byte taken"));
  EXPECT_EQ(run_->screen_row(7).substr(0, 12), "# RxChr: 100");
  EXPECT_EQ(run_->screen_row(7).substr(57), "D S R") << "storing goes on";
  ASSERT_TRUE(run_->type("Q"));
  ASSERT_NO_FATAL_FAILURE(expect_exit(0));
  const auto capture = read_file(dir_.file("cap.txt"));
  ASSERT_TRUE(capture);
  EXPECT_NE(capture->find(std::string(150, 'x') + "\r\n$---Monitor session ended - user breaked"),
            std::string::npos)
      << testing::PrintToString(*capture);
}

// How many questions are answered before ESC is pressed in the next one.
class SessionCancelTest : public SessionTest, public testing::WithParamInterface<int> {};

TEST_P(SessionCancelTest, EscapeInAQuestionEndsWithByeAndNoCaptureFile) {
  start(line_->path());
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  if (GetParam() >= 1) {
    ASSERT_NO_FATAL_FAILURE(answer_name("cap.txt"));
  }
  ASSERT_TRUE(run_->type("\x1b"));
  ASSERT_NO_FATAL_FAILURE(expect_exit(0));
  expect_cleared_screen_with({"Bye..."});
  EXPECT_TRUE(dir_.entries().empty()) << testing::PrintToString(dir_.entries());
}

INSTANTIATE_TEST_SUITE_P(Questions, SessionCancelTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& question) {
                           return question.param == 0 ? std::string("FileName")
                                                      : std::string("Maximum");
                         });

// Whether one line of the text is exactly line.
bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

struct CaptureRefusal {
  const char* name;
  std::string typed;   // the capture file name as typed
  std::string shown;   // the same as the messages show it
  std::string reason;  // after "quern: NAME: " on standard error
};

void PrintTo(const CaptureRefusal& one, std::ostream* out) { *out << one.name; }

class CaptureRefusalTest : public SessionTest,
                           public testing::WithParamInterface<CaptureRefusal> {};

// What cannot hold a capture ends the run with status 1, the name and the reason; the port
// is never opened. Neither the line itself nor a FIFO without a reader gets a byte or holds
// the run.
TEST_P(CaptureRefusalTest, EndsWithStatus1TheNameAndTheReason) {
  const CaptureRefusal& param = GetParam();
  ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink(line_->slave_path().c_str(), dir_.file("line").c_str()), 0);
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  start(line_->path());
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  ASSERT_NO_FATAL_FAILURE(answer_name(param.typed));
  ASSERT_NO_FATAL_FAILURE(answer_maximum("10"));
  ASSERT_NO_FATAL_FAILURE(expect_exit(1));
  expect_cleared_screen_with({"", "Couldn't open the file: " + param.shown});
  EXPECT_TRUE(has_line(run_->error_output(), "quern: " + param.shown + ": " + param.reason))
      << testing::PrintToString(run_->error_output());
  if (param.typed != param.shown) {
    EXPECT_EQ(run_->raw_output().find(param.typed), std::string::npos) << "never shown raw";
  }
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"fifo", "line", "sub"}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, CaptureRefusalTest,
    testing::Values(CaptureRefusal{"Directory", "sub", "sub", "Is a directory"},
                    CaptureRefusal{"TheLineItself", "line", "line", "Is a terminal device"},
                    CaptureRefusal{"Fifo", "fifo", "fifo", "Is a FIFO"},
                    CaptureRefusal{"ControlByteInTheName", "no/\x07x", "no/^Gx",
                                   "No such file or directory"}),
    [](const testing::TestParamInfo<CaptureRefusal>& one) { return std::string(one.param.name); });

struct PortRefusalCase {
  const char* name;
  std::string parameter_file;  // empty: none
  std::string port;            // QUERN_COM1; empty: the test's line
  std::string reason;          // the line after "quern: " on standard error
};

void PrintTo(const PortRefusalCase& one, std::ostream* out) { *out << one.name; }

class PortRefusalTest : public SessionTest, public testing::WithParamInterface<PortRefusalCase> {};

TEST_P(PortRefusalTest, EndsWithStatus2AndTheReason) {
  const PortRefusalCase& param = GetParam();
  if (!param.parameter_file.empty()) {
    ASSERT_TRUE(write_file(dir_.file("quern.dat"), param.parameter_file));
  }
  const std::string port = param.port.empty() ? line_->path() : param.port;
  start(port.starts_with("/") ? port : line_dir_.file(port));
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  ASSERT_NO_FATAL_FAILURE(answer_name("cap.txt"));
  ASSERT_NO_FATAL_FAILURE(answer_maximum("1000"));
  ASSERT_NO_FATAL_FAILURE(expect_exit(2));
  expect_cleared_screen_with({"", "Couldn't open up the COM1 port..."});

  // The capture file was looked at first, but a run that cannot monitor does not create it.
  EXPECT_EQ(read_file(dir_.file("cap.txt")), std::nullopt);
  const std::string reason = param.reason.starts_with("/") || param.reason.starts_with("COM")
                                 ? param.reason
                                 : line_dir_.file(param.reason);
  EXPECT_TRUE(has_line(run_->error_output(), "quern: " + reason))
      << testing::PrintToString(run_->error_output());
  EXPECT_EQ(run_->raw_output().find("\x1b]0;"), std::string::npos) << "never shown raw";
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortRefusalTest,
    testing::Values(
        PortRefusalCase{"MissingDevice", "", "missing", "missing: No such file or directory"},
        PortRefusalCase{"ControlBytesInTheDevicePath", "", "\x1b]0;title\x07",
                        "^[]0;title^G: No such file or directory"},
        PortRefusalCase{"TheProgramsOwnTerminal", "", "/dev/tty",
                        "/dev/tty: is the terminal Quern runs in"},
        PortRefusalCase{"BaudRateFromTheParameterFile", "baud=2000\n", "",
                        "COM1: baud rate 2000 is not supported (QUERN.DAT takes 110, 150, 300, "
                        "600, 1200, 2400, 4800, 9600 or 19200; --baud takes any rate)"},
        // The file's numbers are 16-bit: what was written, and why it changed, is said.
        PortRefusalCase{"BaudRateBeyondTheFilesNumbers", "baud=115200\n", "",
                        "COM1: baud rate -15872 is not supported: QUERN.DAT says baud = 115200, "
                        "but 115200 does not fit QUERN.DAT's 16-bit numbers; use --baud 115200"}),
    [](const testing::TestParamInfo<PortRefusalCase>& one) { return std::string(one.param.name); });

// A parameter file that is there but cannot be read is reported as one that is missing,
// with its reason; the defaults hold. A device that never ends (/dev/zero) or a FIFO that
// never gives a byte is not read at all, and ESC is heard.
TEST_F(SessionTest, UnreadableParameterFileGivesItsReasonThenTheDefaults) {
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0644), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"", "quern.dat: Is a directory"},
      {"/dev/zero", "quern.dat: a character device, not a regular file"},
      {dir_.file("fifo"), "quern.dat: a FIFO, not a regular file"},
  };
  for (const auto& [target, reason] : cases) {
    SCOPED_TRACE(reason);
    const std::string file = dir_.file("quern.dat");
    ASSERT_EQ(target.empty() ? mkdir(file.c_str(), 0755) : symlink(target.c_str(), file.c_str()),
              0);
    start(line_->path());
    ASSERT_TRUE(run_->wait_for_text(4, kGoAhead));
    EXPECT_EQ(run_->screen_row(2), "Couldn't open up the parameter file \"QUERN.DAT\"");
    EXPECT_EQ(run_->screen_row(3), "Using default values...");
    // Standard error is a pipe of its own, read apart from the terminal.
    EXPECT_TRUE(run_->wait_for([&] { return run_->error_output() == "quern: " + reason + "\n"; },
                               "the reason"))
        << run_->error_output();
    ASSERT_TRUE(run_->wait_for_raw_input());
    ASSERT_TRUE(run_->type("\x1b"));
    ASSERT_NO_FATAL_FAILURE(expect_exit(2));
    ASSERT_EQ(target.empty() ? rmdir(file.c_str()) : unlink(file.c_str()), 0);
  }
}

// Bytes of the parameter file reach the terminal only as visible text.
TEST_F(SessionTest, ControlBytesFromTheParameterFileAreShownVisibly) {
  ASSERT_TRUE(write_file(dir_.file("quern.dat"), "\x1b]0;pwned\x07=1\n"));
  start(line_->path());
  ASSERT_TRUE(run_->wait_for_text(4, kGoAhead));
  EXPECT_EQ(run_->screen_row(3), "Syntax error in QUERN.DAT line: 1 ^[]0;pwned^G");
  EXPECT_EQ(run_->raw_output().find("\x1b]0;"), std::string::npos);
  ASSERT_TRUE(run_->wait_for_raw_input());
  ASSERT_TRUE(run_->type("\x1b"));
  ASSERT_NO_FATAL_FAILURE(expect_exit(2));
}

}  // namespace
}  // namespace quern
