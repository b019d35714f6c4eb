// Whole runs with a parameter file: its echo before the go-ahead, and the port and line
// format it names as the opened line shows them.

#include <termios.h>

#include <cstdio>
#include <ostream>

#include "harness.h"
#include "screen_texts.h"

namespace quern {
namespace {

struct ParameterCase {
  const char* name;
  const char* file_name;  // nullptr: no parameter file
  const char* content;
  std::vector<std::string> messages;  // standard output after the banner, one row each
  int port;
  speed_t speed;
  bool two_stop_bits;
  // A pty keeps 8 data bits and no parity whatever it is asked, so only a file that asks
  // for that format can be checked for it.
  bool eight_bits_no_parity;
};

void PrintTo(const ParameterCase& one, std::ostream* out) { *out << one.name; }

class ParameterFileTest : public testing::Test, public testing::WithParamInterface<ParameterCase> {
 protected:
  TempDir dir_;
  TempDir line_dir_;
};

TEST_P(ParameterFileTest, SettingsAreEchoedAndOpenTheLine) {
  const ParameterCase& param = GetParam();
  if (param.file_name != nullptr) {
    ASSERT_TRUE(write_file(dir_.file(param.file_name), param.content));
  }
  const auto line = SerialLine::open_pty(line_dir_.file("line"));
  ASSERT_TRUE(line);
  // The other port names a device that is not there: opening it would end the run.
  const std::string nowhere = line_dir_.file("nowhere");
  RunOptions options;
  options.working_dir = dir_.path();
  options.env = {{"QUERN_COM1", param.port == 1 ? line->path() : nowhere},
                 {"QUERN_COM2", param.port == 2 ? line->path() : nowhere}};
  options.separate_stderr = true;
  const auto run = QuernRun::start(options);
  ASSERT_TRUE(run);

  const int go_ahead_row = 2 + static_cast<int>(param.messages.size()) - 1;
  ASSERT_TRUE(run->wait_for_text(go_ahead_row, kGoAhead));
  EXPECT_EQ(run->screen_row(1), kBanner);
  for (size_t i = 0; i < param.messages.size(); ++i) {
    EXPECT_EQ(run->screen_row(2 + static_cast<int>(i)), param.messages[i]) << run->screen_dump();
  }
  EXPECT_EQ(run->screen_row(go_ahead_row + 1), "");

  ASSERT_TRUE(run->wait_for_raw_input());
  ASSERT_TRUE(run->type("k"));
  ASSERT_TRUE(run->wait_for_text(4, kNamePrompt));
  ASSERT_TRUE(run->type("cap.txt\r"));
  ASSERT_TRUE(run->wait_for_text(4, kMaximumPrompt));
  ASSERT_TRUE(run->type("1000\r"));
  ASSERT_TRUE(run->wait_for_text(4, kWaiting));

  char port_line[64];
  std::snprintf(port_line, sizeof port_line, "Using port COM%d at I/O address: %X", param.port,
                param.port == 1 ? 0x3F8u : 0x2F8u);
  EXPECT_EQ(run->screen_row(3), port_line);

  // The line's settings while the program monitors it.
  const auto modes = line->modes();
  ASSERT_TRUE(modes);
  EXPECT_EQ(cfgetispeed(&*modes), param.speed) << describe_modes(*modes);
  EXPECT_EQ(cfgetospeed(&*modes), param.speed) << describe_modes(*modes);
  EXPECT_EQ((modes->c_cflag & CSTOPB) != 0, param.two_stop_bits) << describe_modes(*modes);
  if (param.eight_bits_no_parity) {
    EXPECT_EQ(modes->c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << describe_modes(*modes);
    EXPECT_EQ(modes->c_cflag & PARENB, 0u) << describe_modes(*modes);
  }

  ASSERT_TRUE(line->write("reading 42"));
  EXPECT_TRUE(run->wait_for_text(9, "reading 42"));
  ASSERT_TRUE(run->type("Q"));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status) << "still running\n" << run->screen_dump();
  EXPECT_EQ(*status, 0) << describe(*status) << "\n" << run->screen_dump();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ParameterFileTest,
    testing::Values(
        ParameterCase{"NoFileKeepsTheDefaults",
                      nullptr,
                      "",
                      {"Couldn't open up the parameter file \"QUERN.DAT\"",
                       "Using default values...", kGoAhead},
                      1,
                      B9600,
                      false,
                      false},
        ParameterCase{"AllFiveSettings",
                      "quern.dat",
                      "; data logger in the lab\nport=1\nbaud=2400\ndata=8\nparity=none\nstop=2\n",
                      {"Reading QUERN.DAT...", ">> PORT      = 1", ">> BAUD      = 2400",
                       ">> DATA BITS = 8", ">> PARITY    = NONE", ">> STOP BITS = 2", kGoAhead},
                      1,
                      B2400,
                      true,
                      true},
        ParameterCase{"PortTwo",
                      "quern.dat",
                      "port=2\n",
                      {"Reading QUERN.DAT...", ">> PORT      = 2", kGoAhead},
                      2,
                      B9600,
                      false,
                      false},
        ParameterCase{"UpperCaseNameWithDosLineEnds",
                      "QUERN.DAT",
                      "PORT = 2\r\nBaud = 2400\r\n",
                      {"Reading QUERN.DAT...", ">> PORT      = 2", ">> BAUD      = 2400", kGoAhead},
                      2,
                      B2400,
                      false,
                      false},
        // Line 4 is never read: the line keeps one stop bit.
        ParameterCase{"SyntaxErrorOnLine3KeepsLines1And2",
                      "quern.dat",
                      "port=2\nbaud=2400\nspeed=fast\nstop=2\n",
                      {"Reading QUERN.DAT...", ">> PORT      = 2", ">> BAUD      = 2400",
                       "Syntax error in QUERN.DAT line: 3 speed", kGoAhead},
                      2,
                      B2400,
                      false,
                      false}),
    [](const testing::TestParamInfo<ParameterCase>& one) { return std::string(one.param.name); });

}  // namespace
}  // namespace quern
