/*
 * Checks the screen-layout helpers by drawing on the in-memory screen and reading characters,
 * colours and cursor back from it. Each test starts from a cleared blue screen with white text,
 * then puts a position or colours of its own in force, so that a helper which leaves them changed
 * shows up. The fake terminal is a second channel: presented text and bells are looked for in its
 * output, which is gathered in the fixture and searched there. Waiting for a key is driven by the
 * fake's idle hook, which runs in the middle of the call under test.
 */
#include "ui/screen_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/console_fakes.h"
#include "ui/console.h"
#include "ui/text_screen.h"

namespace quern {
namespace {

constexpr uint8_t kBlue = 1;
constexpr uint8_t kBlack = 0;
constexpr uint8_t kLightCyan = 11;
constexpr uint8_t kLightRed = 12;
constexpr uint8_t kYellow = 14;
constexpr uint8_t kWhite = 15;

// The screen as set up for the run: bright white on blue, cleared.
class ScreenLayoutTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    set_background_colour(kBlue);
    set_text_colour(kWhite);
    clear_screen();
  }

  // Rows and columns count from 1 and both ends are included, so cells(7, 58, 69) takes 12
  // characters from offset 57.
  std::string cells(int16_t row, int16_t first, int16_t last) {
    return std::string(screen().row_text(row).substr(first - 1, last - first + 1));
  }

  void expect_colours(int16_t row, int16_t first, int16_t last, uint8_t fg, uint8_t bg) {
    for (int16_t column = first; column <= last; ++column) {
      const ScreenCell cell = screen().cell(row, column);
      EXPECT_EQ(cell.fg, fg) << "at " << row << "," << column;
      EXPECT_EQ(cell.bg, bg) << "at " << row << "," << column;
    }
  }

  // Holds characters and colours in row order, but not the cursor or the colours in force; a test
  // has to check those separately.
  std::vector<ScreenCell> snapshot() {
    std::vector<ScreenCell> all;
    for (int16_t row = 1; row <= kScreenRows; ++row) {
      for (int16_t column = 1; column <= kScreenColumns; ++column) {
        all.push_back(screen().cell(row, column));
      }
    }
    return all;
  }

  // Presents what is pending and counts the bells in everything written so far.
  int beeps_presented() {
    wait_for_input(0);
    // Appends, because a test's idle hook may already have moved earlier output, with its bell,
    // into output_.
    output_ += terminal.take_output();
    return static_cast<int>(std::count(output_.begin(), output_.end(), '\a'));
  }

  std::string output_;
};

TEST_F(ScreenLayoutTest, RuleLineAndBlankLineCoverTheRowInTheColoursInForce) {
  // The row below gets text first: filling column 80 of row 2 can carry the cursor on, and a stray
  // write there would spoil "next row".
  set_text_position(3, 1);
  output_text("next row");
  set_text_position(2, 1);
  draw_rule_line();
  EXPECT_EQ(cells(2, 1, 80), std::string(80, '\xCD'));
  expect_colours(2, 1, 80, kWhite, kBlue);
  EXPECT_EQ(cells(3, 1, 9), "next row ");

  set_text_position(2, 1);
  // A different colour from the rule's proves that the spaces take the colour in force and don't
  // inherit the old cells' white.
  set_text_colour(kYellow);
  blank_line();
  EXPECT_EQ(cells(2, 1, 80), std::string(80, ' '));
  expect_colours(2, 1, 80, kYellow, kBlue);
  EXPECT_EQ(cells(3, 1, 9), "next row ");
}

TEST_F(ScreenLayoutTest, PrintInColourLeavesThePositionAfterTheTextAndRestoresColours) {
  const std::string prompt = "Enter name of file for storing data: ";
  set_text_position(4, 1);
  print_in_colour(prompt.c_str(), kPromptAttribute);
  // The prompt is 37 characters with its trailing space, so the cursor ends in column 38, where
  // typed input would start.
  EXPECT_EQ(cells(4, 1, 37), prompt);
  expect_colours(4, 1, 37, kYellow, kBlue);
  EXPECT_EQ(screen().cursor_row(), 4);
  EXPECT_EQ(screen().cursor_column(), 38);
  EXPECT_EQ(screen().text_colour(), kWhite);
  EXPECT_EQ(screen().background_colour(), kBlue);

  // Whatever was in force comes back, not the screen's normal colours.
  set_background_colour(kBlack);
  set_text_colour(kLightRed);
  print_in_colour("ab", kInfoAttribute);
  // Printing goes on from column 38, where the first call stopped; the background is the
  // attribute's blue although black is in force.
  EXPECT_EQ(cells(4, 38, 39), "ab");
  expect_colours(4, 38, 39, kLightCyan, kBlue);
  EXPECT_EQ(screen().cursor_column(), 40);
  EXPECT_EQ(screen().text_colour(), kLightRed);
  EXPECT_EQ(screen().background_colour(), kBlack);
}

TEST_F(ScreenLayoutTest, StatusFieldShowsTheSetFlagsWithoutGaps) {
  struct Case {
    bool display_on, store_on, session_started;
    const char* field;
  };
  // The field is 12 columns wide and letters close up to the left: with only store and session set
  // it reads "S R", not a gap followed by "S R".
  const Case cases[] = {
      {false, false, false, "            "}, {true, true, true, "D S R       "},
      {false, true, true, "S R         "},   {true, false, true, "D R         "},
      {true, true, false, "D S         "},   {false, false, true, "R           "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // Leftovers of an earlier state in the field, and its neighbours on both sides.
    set_text_position(7, 50);
    // The label fills columns 50 to 57, the X's 58 to 69 and the bar column 70, so a field drawn
    // too wide or too narrow is caught.
    output_text("Status: XXXXXXXXXXXX|");
    set_text_colour(kLightCyan);

    draw_status_field(c.display_on, c.store_on, c.session_started);

    EXPECT_EQ(cells(7, 58, 69), c.field);
    expect_colours(7, 58, 69, kLightRed, kBlue);
    EXPECT_EQ(cells(7, 50, 57), "Status: ");
    expect_colours(7, 50, 57, kWhite, kBlue);
    EXPECT_EQ(cells(7, 70, 70), "|");
    // Light cyan was in force before the call, so this helper ends in the normal white on blue,
    // unlike print_in_colour, which puts the caller's colours back.
    EXPECT_EQ(screen().text_colour(), kWhite);
    EXPECT_EQ(screen().background_colour(), kBlue);
    // Keeps the next round's label white even when the expectation above has failed.
    set_text_colour(kWhite);
  }
}

TEST_F(ScreenLayoutTest, MessageWithoutTextOnlyBeeps) {
  set_text_position(4, 40);
  // Black differs from the normal blue, so a reset to normal colours would not pass for a restore.
  set_background_colour(kBlack);
  output_text("field");
  const std::vector<ScreenCell> before = snapshot();

  show_message();

  EXPECT_EQ(terminal.wait_calls, 0) << "no text, so no wait for a key";
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(screen().cursor_row(), 4);
  EXPECT_EQ(screen().cursor_column(), 45);
  EXPECT_EQ(screen().background_colour(), kBlack);
  EXPECT_EQ(screen().text_colour(), kWhite);
  EXPECT_TRUE(screen().cursor_visible());
  // Comes after the wait_calls check, because counting goes through a console wait of its own.
  EXPECT_EQ(beeps_presented(), 1);
}

TEST_F(ScreenLayoutTest, MessageWaitsForAKeyAndLeavesItUnread) {
  const std::string message = "You must enter a digit...";
  set_text_position(25, 1);
  // The X's show how far the message and its later blanking reach. Filling the last cell does not
  // scroll, and the next positioning drops the waiting wrap.
  output_text(std::string(80, 'X').c_str());
  // As inside an entry field: the cursor in the field, its colours in force.
  set_text_position(4, 43);
  set_background_colour(kBlack);
  set_text_colour(kWhite);

  int idle_calls = 0;
  std::string shown;
  bool cursor_hidden = false;
  ScreenCell first_cell{};
  // Runs while show_message is waiting, the one moment when the message can be seen on the screen.
  // The key typed at its end is what lets the call return.
  terminal.on_idle = [&](FakeTerminal& t) {
    ++idle_calls;
    shown = cells(25, 1, 80);
    cursor_hidden = !screen().cursor_visible();
    first_cell = screen().cell(25, 1);
    // Taken before the key is typed, so finding the message in output_ proves it was presented
    // during the wait.
    output_ += t.take_output();
    t.type("7");
  };

  show_message(message.c_str());

  // It slept once until the key came, with the message on the line and the cursor hidden.
  EXPECT_EQ(idle_calls, 1);
  // The message has 25 characters, so 55 X's remain: showing it does not blank the rest of the
  // line.
  EXPECT_EQ(shown, message + std::string(80 - message.size(), 'X'));
  EXPECT_EQ(first_cell, (ScreenCell{'Y', kLightCyan, kBlue}));
  EXPECT_TRUE(cursor_hidden);
  EXPECT_NE(output_.find(message), std::string::npos) << "the message was presented";

  // Clearing up blanks 51 columns, not just the message's 25, and leaves the 29 from column 52 on
  // alone.
  EXPECT_EQ(cells(25, 1, 51), std::string(51, ' '));
  expect_colours(25, 1, 51, kLightCyan, kBlue);
  EXPECT_EQ(cells(25, 52, 80), std::string(29, 'X'));
  expect_colours(25, 52, 80, kWhite, kBlue);

  EXPECT_EQ(screen().cursor_row(), 4);
  EXPECT_EQ(screen().cursor_column(), 43);
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(screen().background_colour(), kBlack);
  EXPECT_EQ(screen().text_colour(), kWhite);
  EXPECT_EQ(beeps_presented(), 1);

  // An assertion, so that read_key is not called with nothing to read.
  ASSERT_NE(key_waiting(), 0);
  EXPECT_EQ(read_key(), '7');
}

TEST_F(ScreenLayoutTest, NoticeStaysOnTheMessageLineWithoutWaiting) {
  set_text_position(25, 1);
  output_text(std::string(80, 'X').c_str());
  set_text_position(9, 12);
  set_text_colour(kYellow);

  // A notice takes the whole row, past the entry fields' 51 columns.
  const std::string long_notice =
      "Capture not stored: a reason far longer than the entry fields' messages, to the end";
  show_notice(long_notice.c_str());

  EXPECT_EQ(terminal.wait_calls, 0);
  // The notice has 83 characters and is cut to 80; running on from the last row would scroll the
  // screen.
  EXPECT_EQ(cells(25, 1, 80), long_notice.substr(0, 80));
  expect_colours(25, 1, 80, kLightCyan, kBlue);
  show_notice("Short");
  EXPECT_EQ(cells(25, 1, 80), "Short" + std::string(75, ' ')) << "the old text is gone";
  EXPECT_EQ(screen().cursor_row(), 9);
  EXPECT_EQ(screen().cursor_column(), 12);
  EXPECT_EQ(screen().text_colour(), kYellow);
  EXPECT_EQ(screen().background_colour(), kBlue);
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(beeps_presented(), 1) << "the two bells fall into one frame";
}

}  // namespace
}  // namespace quern
