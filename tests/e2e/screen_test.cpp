// The screen as a terminal shows it, cell by cell in its colours: set-up, the questions,
// the message line, monitoring, and terminals of other sizes.

#include <ostream>
#include <sstream>

#include "harness.h"
#include "screen_texts.h"

namespace quern {
namespace {

const std::string kLabels = "# RxChr:                  Runtime minutes:       Status: ";
// The prompts as they stand in their cells, the blank before the field included.
const std::string kNamePromptCells = kNamePrompt + " ";
const std::string kMaximumPromptCells = kMaximumPrompt + " ";
constexpr int kNameColumn = 38;
constexpr int kMaximumColumn = 42;
// Some seconds after a full minute, so that no minute count appears on row 7 during a run.
const std::string kQuietMinute = "@2026-12-22 14:03:10";

constexpr int kDefault = -1;  // the terminal's own colour
constexpr int kAny = -3;      // a colour the map leaves open (that of a blank's glyph)

struct Want {
  std::string glyph = " ";
  int fg = kAny;
  int bg = kBlue;
};

// What the 80x25 screen should show; a cell nothing is written to is a blue blank.
class ScreenMap {
 public:
  ScreenMap() : cells_(25, std::vector<Want>(80)) {}

  void text(int row, int column, std::string_view text, int fg, int bg = kBlue) {
    for (const char c : text) cells_[row - 1][column++ - 1] = Want{std::string(1, c), fg, bg};
  }
  void rule(int row) {
    for (auto& cell : cells_[row - 1]) cell = Want{"═", kBrightWhite, kBlue};
  }
  void blank(int row) {
    for (auto& cell : cells_[row - 1]) cell = Want{};
  }
  void field(int row, int column, int width) {
    text(row, column, std::string(static_cast<size_t>(width), ' '), kBrightWhite, kBlack);
  }
  const Want& at(int row, int column) const { return cells_[row - 1][column - 1]; }

 private:
  std::vector<std::vector<Want>> cells_;
};

std::string describe_want(const Want& want) {
  return "'" + want.glyph + "' " + std::to_string(want.fg) + "/" + std::to_string(want.bg);
}

// Every cell of a rows x columns terminal: the map at its top left, the terminal's own
// blanks beyond it.
testing::AssertionResult compare(const QuernRun& run, const ScreenMap& map, int rows, int columns) {
  std::ostringstream faults;
  int count = 0;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Want want = row <= 25 && column <= 80 ? map.at(row, column) : Want{" ", kAny, kDefault};
      const Cell got = run.cell(row, column);
      if (got.glyph == want.glyph && (want.fg == kAny || got.fg == want.fg) && got.bg == want.bg) {
        continue;
      }
      if (++count <= 10) {
        faults << "  " << row << "," << column << ": want " << describe_want(want) << ", got '"
               << got.glyph << "' " << got.fg << "/" << got.bg << "\n";
      }
    }
  }
  if (count == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << count << " cells differ:\n"
                                     << faults.str() << run.screen_dump();
}

// Waits until the terminal shows the map; a frame may still be on its way.
testing::AssertionResult shows(QuernRun& run, const ScreenMap& map, int rows = 25,
                               int columns = 80) {
  testing::AssertionResult last = testing::AssertionSuccess();
  if (run.wait_for(
          [&] {
            last = compare(run, map, rows, columns);
            return static_cast<bool>(last);
          },
          "the screen map")) {
    return testing::AssertionSuccess();
  }
  return last;
}

ScreenMap set_up_map() {
  ScreenMap map;
  map.text(1, 1, kBanner, kBrightWhite);
  map.rule(2);
  map.text(7, 1, kLabels, kBrightWhite);
  map.rule(8);
  map.rule(23);
  map.text(24, 1, kKeyLine, kBrightWhite);
  return map;
}

ScreenMap name_prompt_map() {
  ScreenMap map = set_up_map();
  map.text(4, 1, kNamePromptCells, kYellow);
  map.field(4, kNameColumn, 12);
  return map;
}

ScreenMap maximum_prompt_map() {
  ScreenMap map = set_up_map();
  map.text(4, 1, kMaximumPromptCells, kYellow);
  map.field(4, kMaximumColumn, 15);
  return map;
}

ScreenMap waiting_map() {
  ScreenMap map = set_up_map();
  map.text(3, 1, "Using port COM1 at I/O address: 3F8", kLightCyan);
  map.text(4, 1, kWaiting, kLightCyan);
  return map;
}

// The monitoring screen once text has arrived: laid down from row 9 on, wrapping at 80.
ScreenMap receiving_map(std::string_view received) {
  ScreenMap map = waiting_map();
  map.blank(4);
  map.text(7, 58, "D S R", kLightRed);
  for (size_t i = 0; i < received.size(); i += 80) {
    map.text(9 + static_cast<int>(i / 80), 1, received.substr(i, 80), kYellow);
  }
  return map;
}

// A terminal smaller than the screen shows, over row 1, that it is too small.
std::string size_notice(int rows, int columns) {
  return "Terminal " + std::to_string(columns) + "x" + std::to_string(rows) +
         " is too small: Quern needs 80x24";
}

ScreenMap as_shown(ScreenMap map, int rows, int columns) {
  if (rows >= 25 && columns >= 80) return map;
  map.blank(1);
  map.text(1, 1, size_notice(rows, columns).substr(0, static_cast<size_t>(columns)), kBrightWhite);
  return map;
}

std::string letters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

class ScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    line_ = SerialLine::open_pty(line_dir_.file("com1"));
    ASSERT_TRUE(line_);
  }

  void start(int rows = 25, int columns = 80) {
    RunOptions options;
    options.working_dir = dir_.path();
    options.env = {{"QUERN_COM1", line_->path()}, {"TZ", "UTC"}};
    options.fake_time = kQuietMinute;
    options.separate_stderr = true;
    options.rows = rows;
    options.columns = columns;
    run_ = QuernRun::start(options);
    ASSERT_TRUE(run_);
  }

  void go_ahead() {
    ASSERT_TRUE(run_->wait_for_text(0, kGoAhead));
    ASSERT_TRUE(run_->wait_for_raw_input());
    ASSERT_TRUE(run_->type("k"));
    ASSERT_TRUE(run_->wait_for_text(4, kNamePrompt));
  }

  void answer_name() {
    ASSERT_TRUE(run_->type("cap.txt\r"));
    ASSERT_TRUE(run_->wait_for_text(4, kMaximumPrompt));
  }

  void to_monitoring() {
    ASSERT_NO_FATAL_FAILURE(go_ahead());
    ASSERT_NO_FATAL_FAILURE(answer_name());
    ASSERT_TRUE(run_->type("1000\r"));
    ASSERT_TRUE(run_->wait_for_text(4, kWaiting));
  }

  // Q, status 0, and a terminal of rows x columns left blank in its own colours but for
  // "Bye..." at its top left.
  void quit(int rows = 25, int columns = 80) {
    ASSERT_TRUE(run_->type("Q"));
    const auto status = run_->wait_exit();
    ASSERT_TRUE(status) << "still running\n" << run_->screen_dump();
    EXPECT_EQ(*status, 0) << describe(*status) << "\n" << run_->screen_dump();
    EXPECT_EQ(run_->screen_row(1), "Bye...");
    for (int row = 1; row <= rows; ++row) {
      for (int column = row == 1 ? 7 : 1; column <= columns; ++column) {
        const Cell cell = run_->cell(row, column);
        if (cell.glyph != " " || cell.bg != kDefault) {
          ADD_FAILURE() << "left at " << row << "," << column << ": '" << cell.glyph << "' bg "
                        << cell.bg << "\n"
                        << run_->screen_dump();
          return;
        }
      }
    }
  }

  TempDir dir_;
  TempDir line_dir_;
  std::unique_ptr<SerialLine> line_;
  std::unique_ptr<QuernRun> run_;
};

TEST_F(ScreenTest, QuestionsStandOnTheSetUpScreenWithTheirFields) {
  start();
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  EXPECT_TRUE(shows(*run_, name_prompt_map()));
  EXPECT_EQ(run_->cursor(), std::pair(4, kNameColumn));
  EXPECT_TRUE(run_->cursor_visible());

  // Typed characters stand in the field's colours; the rest of the band stays black.
  ASSERT_TRUE(run_->type("cap.txt"));
  ScreenMap typed = name_prompt_map();
  typed.text(4, kNameColumn, "cap.txt", kBrightWhite, kBlack);
  EXPECT_TRUE(shows(*run_, typed));
  EXPECT_EQ(run_->cursor(), std::pair(4, kNameColumn + 7));

  ASSERT_TRUE(run_->type("\r"));
  EXPECT_TRUE(shows(*run_, maximum_prompt_map()));
  EXPECT_EQ(run_->cursor(), std::pair(4, kMaximumColumn));
  EXPECT_TRUE(run_->cursor_visible());
}

TEST_F(ScreenTest, MonitoringScreenShowsPortDataCountAndStatus) {
  start();
  ASSERT_NO_FATAL_FAILURE(to_monitoring());
  // The status field stays empty until the first byte, although display and storing are on.
  EXPECT_TRUE(shows(*run_, waiting_map()));

  // 99 bytes: the waiting line and the status field change, the count is not shown yet.
  const std::string received = letters(100);
  ASSERT_TRUE(line_->write(received.substr(0, 99)));
  EXPECT_TRUE(shows(*run_, receiving_map(received.substr(0, 99))));

  ASSERT_TRUE(line_->write(received.substr(99)));
  ScreenMap counted = receiving_map(received);
  counted.text(7, 10, "100", kBrightWhite);
  EXPECT_TRUE(shows(*run_, counted));

  ASSERT_NO_FATAL_FAILURE(quit());
}

struct MessageCase {
  const char* name;
  bool in_maximum;  // the maximum field, else the name field
  const char* keys;
  const char* message;
  const char* dismiss;  // a key that the field then takes
};

void PrintTo(const MessageCase& one, std::ostream* out) { *out << one.name; }

class ScreenMessageTest : public ScreenTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(ScreenMessageTest, MessageStandsOnRow25UntilAKeyIsPressed) {
  const MessageCase& param = GetParam();
  start();
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  if (param.in_maximum) {
    ASSERT_NO_FATAL_FAILURE(answer_name());
  }
  const ScreenMap prompt = param.in_maximum ? maximum_prompt_map() : name_prompt_map();
  ASSERT_TRUE(shows(*run_, prompt));
  const size_t before = run_->raw_output().size();

  ASSERT_TRUE(run_->type(param.keys));
  ScreenMap with_message = prompt;
  with_message.text(25, 1, param.message, kLightCyan);
  EXPECT_TRUE(shows(*run_, with_message));
  EXPECT_FALSE(run_->cursor_visible());
  EXPECT_NE(run_->raw_output().find('\a', before), std::string::npos) << "no bell";

  // The key that ends the message is left for the field, which takes it.
  ASSERT_TRUE(run_->type(param.dismiss));
  ScreenMap after = prompt;
  const int column = param.in_maximum ? kMaximumColumn : kNameColumn;
  after.text(4, column, param.dismiss, kBrightWhite, kBlack);
  EXPECT_TRUE(shows(*run_, after));
  EXPECT_TRUE(run_->cursor_visible());
  EXPECT_EQ(run_->cursor(), std::pair(4, column + 1));
}

// On a terminal of 24 rows the message row is the keys row: the message covers the key line
// while it stands, and the key line comes back when it goes.
TEST_P(ScreenMessageTest, OnTwentyFourRowsTheMessageCoversTheKeyLineUntilAKey) {
  const MessageCase& param = GetParam();
  start(24, 80);
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  if (param.in_maximum) {
    ASSERT_NO_FATAL_FAILURE(answer_name());
  }
  const ScreenMap prompt = param.in_maximum ? maximum_prompt_map() : name_prompt_map();
  ASSERT_TRUE(shows(*run_, prompt, 24, 80)) << "80x24 is enough: no notice";

  ASSERT_TRUE(run_->type(param.keys));
  ScreenMap with_message = prompt;
  with_message.text(24, 1, std::string(80, ' '), kAny);
  with_message.text(24, 1, param.message, kLightCyan);
  EXPECT_TRUE(shows(*run_, with_message, 24, 80));

  ASSERT_TRUE(run_->type(param.dismiss));
  ScreenMap after = prompt;
  after.text(4, param.in_maximum ? kMaximumColumn : kNameColumn, param.dismiss, kBrightWhite,
             kBlack);
  EXPECT_TRUE(shows(*run_, after, 24, 80));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ScreenMessageTest,
    testing::Values(MessageCase{"EnterOnEmptyName", false, "\r",
                                "You have to enter a string, to cancel press <ESC>", "a"},
                    MessageCase{"EnterOnEmptyMaximum", true, "\r",
                                "You have to enter a number, to cancel press <ESC>", "5"},
                    MessageCase{"LetterInMaximum", true, "x", "You must enter a digit...", "5"},
                    MessageCase{"FunctionKeyInName", false, "\x1b[15~", "Unknown function...",
                                "a"}),
    [](const testing::TestParamInfo<MessageCase>& one) { return std::string(one.param.name); });

struct TerminalSizeCase {
  int rows;
  int columns;
};

void PrintTo(const TerminalSizeCase& one, std::ostream* out) {
  *out << one.columns << "x" << one.rows;
}

class ScreenSizeTest : public ScreenTest, public testing::WithParamInterface<TerminalSizeCase> {};

TEST_P(ScreenSizeTest, OtherTerminalSizeShowsWhatFitsAtTheTopLeftAndWorksOn) {
  const auto [rows, columns] = GetParam();
  start(rows, columns);
  ASSERT_NO_FATAL_FAILURE(go_ahead());
  EXPECT_TRUE(shows(*run_, as_shown(name_prompt_map(), rows, columns), rows, columns));
  ASSERT_NO_FATAL_FAILURE(answer_name());
  EXPECT_TRUE(shows(*run_, as_shown(maximum_prompt_map(), rows, columns), rows, columns));
  ASSERT_TRUE(run_->type("1000\r"));
  EXPECT_TRUE(shows(*run_, as_shown(waiting_map(), rows, columns), rows, columns));

  ASSERT_TRUE(line_->write("hello"));
  EXPECT_TRUE(shows(*run_, as_shown(receiving_map("hello"), rows, columns), rows, columns));
  ASSERT_NO_FATAL_FAILURE(quit(rows, columns));
  const auto capture = read_file(dir_.file("cap.txt"));
  ASSERT_TRUE(capture);
  EXPECT_NE(capture->find("---$\r\nhello\r\n"), std::string::npos)
      << testing::PrintToString(*capture);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenSizeTest,
                         testing::Values(TerminalSizeCase{30, 100}, TerminalSizeCase{20, 60}),
                         [](const testing::TestParamInfo<TerminalSizeCase>& one) {
                           return std::to_string(one.param.columns) + "x" +
                                  std::to_string(one.param.rows);
                         });

TEST_F(ScreenTest, ResizedTerminalGetsTheWholeScreenAgain) {
  start();
  ASSERT_NO_FATAL_FAILURE(to_monitoring());
  ASSERT_TRUE(line_->write("hello"));
  ASSERT_TRUE(shows(*run_, receiving_map("hello")));

  // Smaller, then larger: the emulator keeps only what fitted, so the screen is whole again
  // only if the program draws all of it. Row 1 goes out only with a whole frame: the banner,
  // or while the terminal is too small the notice over it.
  for (const auto& [rows, columns] : {std::pair(20, 60), std::pair(30, 100)}) {
    const size_t before = run_->raw_output().size();
    const std::string top = rows < 25 ? size_notice(rows, columns) : kBanner;
    ASSERT_TRUE(run_->resize(rows, columns));
    EXPECT_TRUE(
        run_->wait_for([&] { return run_->raw_output().find(top, before) != std::string::npos; },
                       "a whole frame after the resize"));
    EXPECT_TRUE(shows(*run_, as_shown(receiving_map("hello"), rows, columns), rows, columns))
        << "at " << columns << "x" << rows;
  }

  ASSERT_TRUE(line_->write(" world"));
  EXPECT_TRUE(shows(*run_, receiving_map("hello world"), 30, 100));
  ASSERT_NO_FATAL_FAILURE(quit(30, 100));
}

}  // namespace
}  // namespace quern
