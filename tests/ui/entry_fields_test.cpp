#include "ui/entry_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/console_fakes.h"
#include "ui/console.h"
#include "ui/screen_layout.h"
#include "ui/text_screen.h"

namespace quern {
namespace {

constexpr uint8_t kBlue = 1;
constexpr uint8_t kBlack = 0;
constexpr uint8_t kYellow = 14;
constexpr uint8_t kWhite = 15;

// Keys as a terminal sends them.
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";
const std::string kBackspace = "\x7f";
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kInsert = "\x1b[2~";
const std::string kDelete = "\x1b[3~";
const std::string kPageUp = "\x1b[5~";
const std::string kPageDown = "\x1b[6~";
const std::string kF1 = "\x1bOP";
const std::string kF12 = "\x1b[24~";

const std::string kNone;
const std::string kString = "You have to enter a string, to cancel press <ESC>";
const std::string kNumber = "You have to enter a number, to cancel press <ESC>";
const std::string kDigit = "You must enter a digit...";
const std::string kUnknown = "Unknown function...";

const std::string kTextPrompt = "Enter name of file for storing data: ";
const std::string kNumberPrompt = "Enter maximum nr of characters to store: ";

enum class Variant { kTextField, kNumberField };

struct FieldCase {
  const char* name;
  Variant variant;
  int width;
  // One terminal read each, typed whenever the field waits for a key.
  std::vector<std::string> keys;
  // The message line when each key was typed: '.' none, 'S' and 'N' the empty-field
  // messages of the text and the number field, 'D' the digit message, 'U' an unknown key.
  std::string shown;
  int beeps;
  int result;
  std::string buffer;
  int cursor;  // cells right of the field's first column
  std::string text;
  int64_t value;
};

FieldCase Case(const char* name, Variant variant, int width, std::vector<std::string> keys,
               std::string shown, int beeps, int result, std::string buffer, int cursor,
               std::string text = {}, int64_t value = 0) {
  return FieldCase{name,
                   variant,
                   width,
                   std::move(keys),
                   std::move(shown),
                   beeps,
                   result,
                   std::move(buffer),
                   cursor,
                   std::move(text),
                   value};
}

std::string message_for(char code) {
  switch (code) {
    case 'S':
      return kString;
    case 'N':
      return kNumber;
    case 'D':
      return kDigit;
    case 'U':
      return kUnknown;
    default:
      return kNone;
  }
}

// Test names and failure messages show the case by its name.
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

// Row 4 as the session driver leaves it for a question: the prompt in yellow, the field
// starting right after it, and marks after the field that it must not reach.
class EntryFieldTest : public ConsoleTest, public ::testing::WithParamInterface<FieldCase> {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    set_background_colour(kBlue);
    set_text_colour(kWhite);
    clear_screen();
    // An earlier answer behind the terminating zero, as between the two questions.
    std::memset(input_buffer, 'Q', sizeof input_buffer - 1);
    input_buffer[sizeof input_buffer - 1] = '\0';
    input_buffer[0] = '\0';
  }

  void ask(const std::string& prompt) {
    set_text_position(4, 1);
    output_text(std::string(80, '~').c_str());
    set_text_position(4, 1);
    print_in_colour(prompt.c_str(), kPromptAttribute);
    first_column_ = screen().cursor_column();
  }

  // Types the keys one read at a time, each when the code under test waits, and notes the
  // message line each time.
  void type_when_waiting(const std::vector<std::string>& keys) {
    keys_ = keys;
    terminal.on_idle = [this](FakeTerminal& t) {
      if (typed_ == keys_.size()) return;
      std::string line(screen().row_text(25));
      line.erase(line.find_last_not_of(' ') + 1);
      shown_.push_back(line);
      output_ += t.take_output();
      t.type(keys_[typed_++]);
    };
  }

  int beeps() {
    wait_for_input(0);
    output_ += terminal.take_output();
    return static_cast<int>(std::count(output_.begin(), output_.end(), '\a'));
  }

  std::string field_cells(int width) {
    return std::string(screen().row_text(4).substr(first_column_ - 1, width));
  }

  int16_t first_column_ = 0;
  std::vector<std::string> keys_;
  std::size_t typed_ = 0;
  std::vector<std::string> shown_;
  std::string output_;
};

TEST_P(EntryFieldTest, EditsTheBufferKeyByKey) {
  const FieldCase& c = GetParam();
  char text[100] = "old.txt";
  int64_t value = -5;
  type_when_waiting(c.keys);

  int result = -1;
  if (c.variant == Variant::kTextField) {
    ask(kTextPrompt);
    result = enter_text(text, c.width);
  } else {
    ask(kNumberPrompt);
    result = enter_number(value, c.width);
  }

  EXPECT_EQ(typed_, c.keys.size()) << "every key typed";
  EXPECT_EQ(key_waiting(), 0) << "the field read every key";
  std::vector<std::string> expected_shown;
  for (char code : c.shown) expected_shown.push_back(message_for(code));
  EXPECT_EQ(shown_, expected_shown);
  EXPECT_EQ(beeps(), c.beeps);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(std::string(input_buffer), c.buffer);
  EXPECT_EQ(screen().cursor_row(), 4);
  EXPECT_EQ(screen().cursor_column(), first_column_ + c.cursor);

  // The field shows the buffer on black, and nothing beyond its width has changed.
  std::string expected_cells = c.buffer;
  expected_cells.resize(static_cast<std::size_t>(c.width), ' ');
  EXPECT_EQ(field_cells(c.width), expected_cells);
  for (int i = 0; i < c.width; ++i) {
    const ScreenCell cell = screen().cell(4, static_cast<int16_t>(first_column_ + i));
    EXPECT_EQ(cell.bg, kBlack) << "cell " << i;
    EXPECT_EQ(cell.fg, kWhite) << "cell " << i;
  }
  EXPECT_EQ(screen().cell(4, static_cast<int16_t>(first_column_ + c.width)),
            (ScreenCell{'~', kWhite, kBlue}));
  EXPECT_EQ(screen().cell(4, static_cast<int16_t>(first_column_ - 1)),
            (ScreenCell{' ', kYellow, kBlue}));
  EXPECT_EQ(screen().background_colour(), kBlue);
  EXPECT_EQ(screen().text_colour(), kWhite);

  if (c.variant == Variant::kTextField) {
    EXPECT_STREQ(text, c.result == 0 ? c.text.c_str() : "old.txt");
  } else {
    EXPECT_EQ(value, c.result == 0 ? c.value : -5);
  }
}

const auto T = Variant::kTextField;
const auto N = Variant::kNumberField;

INSTANTIATE_TEST_SUITE_P(
    Keys, EntryFieldTest,
    ::testing::Values(
        // Enter, ESC and the messages, whose dismissing key the field then reads.
        Case("EnterOnEmptyTextAsksAgain", T, 12, {kEnter, kEnter, kEsc}, ".SS", 2, 1, "", 0),
        Case("EnterOnEmptyNumberAsksAgain", N, 15, {kEnter, kEnter, kEsc}, ".NN", 2, 1, "", 0),
        Case("EscDuringAMessageCancels", N, 15, {"a", kEsc}, ".D", 1, 1, "", 0),
        Case("DigitDismissingTheDigitMessageIsTyped", N, 15, {"x", "5", kEnter}, ".D.", 1, 0, "5",
             1, "", 5),
        Case("EscKeepsTheBufferAndTheDestination", T, 12, {"abc", kEsc}, "..", 0, 1, "abc", 3),
        // Typing over, never inserting; the last cell takes each further character.
        Case("TypingPastTheWidthReplacesTheLastCharacter", T, 12, {"abcdefghijklmn", kEnter}, "..",
             0, 0, "abcdefghijkn", 11, "abcdefghijkn"),
        Case("BackspaceInAFullFieldFreesTheLastCell", N, 3, {"1234", kBackspace, "9", kEnter},
             "....", 0, 0, "129", 2, "", 129),
        Case("HomeThenTypingOverwrites", N, 15, {"123", kHome, "9", kEnter}, "....", 0, 0, "923", 1,
             "", 923),
        Case("BackspaceDeletesTheLastCharacterNotTheOneLeftOfTheCursor", N, 15,
             {"123", kLeft, kLeft, kBackspace, "4", kEnter}, "......", 0, 0, "124", 3, "", 124),
        Case("TabIsTypedAsACharacter", T, 12, {"a\tb", kEnter}, "..", 0, 0, "a\tb", 3, "a\tb"),
        // Cursor keys and their limits.
        Case("RightAfterTheLastCharacterDoesNothing", T, 12, {"ab", kRight, kEnter}, "...", 0, 0,
             "ab", 2, "ab"),
        Case("RightInsideTheTextMoves", T, 12, {"ab", kLeft, kLeft, kRight, "X", kEnter}, "......",
             0, 0, "aX", 2, "aX"),
        Case("RightOnTheLastCellBeeps", T, 3, {"abc", kRight, kEnter}, "...", 1, 0, "abc", 2,
             "abc"),
        Case("LeftOnTheFirstCellBeeps", T, 12, {"a", kLeft, kLeft, "b", kEnter}, ".....", 1, 0, "b",
             1, "b"),
        Case("BackspaceOnAnEmptyFieldBeeps", T, 12, {kBackspace, "a", kEnter}, "...", 1, 0, "a", 1,
             "a"),
        Case("EndInAFullFieldStopsOnTheLastCell", T, 3, {"abc", kHome, kEnd, kEnter}, "....", 0, 0,
             "abc", 2, "abc"),
        Case("EndInAPartialFieldGoesAfterTheText", N, 15, {"12", kHome, kEnd, "3", kEnter}, ".....",
             0, 0, "123", 3, "", 123),
        Case("UpAndDownAreHomeAndEnd", N, 15, {"123", kUp, "9", kDown, "4", kEnter}, "......", 0, 0,
             "9234", 4, "", 9234),
        Case("OtherExtendedKeysAreUnknown", T, 12,
             {kInsert, kDelete, kPageUp, kPageDown, kF1, kF12, "x", kEnter}, ".UUUUUU.", 6, 0, "x",
             1, "x"),
        // The number's value, exactly, as far as the 15 digits go.
        Case("LeadingZeros", N, 15, {"007", kEnter}, "..", 0, 0, "007", 3, "", 7),
        Case("TwoToThe32AndAHundred", N, 15, {"4294967396", kEnter}, "..", 0, 0, "4294967396", 10,
             "", 4294967396),
        Case("TwoToThe31", N, 15, {"2147483648", kEnter}, "..", 0, 0, "2147483648", 10, "",
             2147483648),
        Case("FifteenNines", N, 15, {"999999999999999", kEnter}, "..", 0, 0, "999999999999999", 14,
             "", 999999999999999)),
    [](const ::testing::TestParamInfo<FieldCase>& test) { return std::string(test.param.name); });

// A pre-filled text already stands on the screen; the field paints only the cells after it
// and starts editing there.
TEST_F(EntryFieldTest, PrefilledTextIsKeptAndExtended) {
  ask(kTextPrompt);
  print_in_colour("ab", kPromptAttribute);
  set_text_position(4, first_column_);
  std::memset(input_buffer, 0, sizeof input_buffer);
  std::strcpy(input_buffer, "ab");

  std::string painted;
  int16_t start_column = 0;
  bool first_wait = true;
  type_when_waiting({"c", kEnter});
  auto type_keys = terminal.on_idle;
  terminal.on_idle = [&](FakeTerminal& t) {
    if (first_wait) {
      painted = field_cells(12);
      start_column = screen().cursor_column();
      first_wait = false;
    }
    type_keys(t);
  };

  char text[13] = {};
  EXPECT_EQ(enter_text(text, 12), 0);

  EXPECT_EQ(painted, "ab" + std::string(10, ' '));
  EXPECT_EQ(start_column, first_column_ + 2);
  EXPECT_EQ(screen().cell(4, first_column_), (ScreenCell{'a', kYellow, kBlue}));
  EXPECT_EQ(screen().cell(4, static_cast<int16_t>(first_column_ + 2)),
            (ScreenCell{'c', kWhite, kBlack}));
  EXPECT_EQ(screen().cell(4, static_cast<int16_t>(first_column_ + 11)),
            (ScreenCell{' ', kWhite, kBlack}));
  EXPECT_EQ(screen().cell(4, static_cast<int16_t>(first_column_ + 12)),
            (ScreenCell{'~', kWhite, kBlue}));
  EXPECT_STREQ(text, "abc");
  EXPECT_STREQ(input_buffer, "abc");
}

// A terminal that sends UTF-8 gets its characters kept as typed: each takes one cell, the
// text holds them in UTF-8, and one without a code page 437 code (the euro sign) is typed as
// well as one with.
TEST_F(EntryFieldTest, CharactersTypedInUtf8AreKeptAsTyped) {
  ask(kTextPrompt);
  type_when_waiting({"n\xc3\xa9\xe2\x82\xact", "\x1b[H", "\xc3\xbc", "\x7f", kEnter});
  char text[text_bytes(12)] = {};
  EXPECT_EQ(enter_text(text, 12), 0);
  // Home, then ü over the n; Backspace took the t.
  EXPECT_STREQ(text, "\xc3\xbc\xc3\xa9\xe2\x82\xac");
  EXPECT_STREQ(input_buffer, text);
  const char32_t shown[] = {U'ü', U'é', U'€', U' '};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(screen().cell(4, static_cast<int16_t>(first_column_ + i)).ch, shown[i]) << i;
  }
}

}  // namespace
}  // namespace quern
