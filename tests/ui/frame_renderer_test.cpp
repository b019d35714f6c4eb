/*
 * Pins down, byte for byte, the escape sequences that turn changes on a 25 by 80 text screen into
 * terminal output. Tests change the screen, render, and compare the returned string. The renderer
 * remembers what the terminal shows, so a result depends on the frames before it, and many tests
 * render once first just to get the opening wipe out of the way. A second fixture fills a
 * scrolling window to check that moved rows are shifted by the terminal instead of repainted. The
 * last tests check the code page 437 table that supplies the glyphs.
 */
#include "ui/frame_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/cp437.h"
#include "ui/text_screen.h"

namespace quern {
namespace {

// Hide the cursor, reset the colours, go home, erase. The reset precedes the erase because
// terminals commonly fill erased cells with the current background. The cursor ends at 1;1, so
// text in the top left cell needs no move after it.
constexpr char kWipe[] = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr char kHide[] = "\x1b[?25l";
constexpr char kShow[] = "\x1b[?25h";

class FrameRendererTest : public ::testing::Test {
 protected:
  // Starts from an empty string on each call, so the result holds the bytes of one frame alone.
  std::string render(TerminalSize size = {25, 80}, bool utf8 = true, bool bell = false) {
    std::string out;
    renderer.render(screen, size, utf8, bell, out);
    return out;
  }

  // Leaves the screen's cursor just after the text. Tests that expect a different final cursor
  // position set it again afterwards.
  void write_at(int16_t row, int16_t column, const char* text) {
    screen.set_position(row, column);
    screen.output_text(text);
  }

  TextScreen screen;
  // Carries its picture of the terminal, including colours and cursor, from one render to the next
  // within a test.
  FrameRenderer renderer;
};

TEST_F(FrameRendererTest, FirstFrameClearsTheTerminalAndDrawsWhatIsNotBlank) {
  write_at(1, 1, "Hi");
  write_at(3, 5, "x");
  screen.set_position(2, 1);
  EXPECT_EQ(render(), std::string(kWipe) + "Hi\x1b[3;5Hx\x1b[2;1H" + kShow);
  EXPECT_EQ(render(), "") << "nothing changed";
}

TEST_F(FrameRendererTest, ChangesAreDrawnWithMovesOnlyWhereNeeded) {
  render();
  write_at(5, 10, "X");
  // No cursor move follows the X: printing it left the terminal's cursor at column 11, where the
  // screen has it too.
  EXPECT_EQ(render(), std::string(kHide) + "\x1b[5;10HX" + kShow);

  // Adjacent cells go out in one run, and so does a short gap of unchanged cells in the
  // colours set; a longer one is jumped. The cursor then moves to where the screen has it.
  write_at(7, 1, "ab");
  write_at(7, 4, "d");
  write_at(7, 10, "j");
  screen.set_position(1, 1);
  // Column 3 is a gap of one cell and goes out as a space; columns 5 to 9 are skipped with a move.
  EXPECT_EQ(render(), std::string(kHide) + "\x1b[7;1Hab d\x1b[7;10Hj\x1b[1;1H" + kShow);

  screen.set_position(9, 9);
  EXPECT_EQ(render(), "\x1b[9;9H") << "a cursor move alone needs no hiding";
}

// Screen colours have blue in the lowest bit and red in the third, while SGR has them the other
// way round: 1 becomes 34 and 4 becomes 31. Colours 8 to 15 use the bright codes from 90, so 14 is
// 8 + 6, and 6 maps to 3, giving 93.
TEST_F(FrameRendererTest, ColoursMapToSgrOnlyOnChange) {
  struct Case {
    uint8_t fg;
    uint8_t bg;
    const char* sgr;
  };
  const Case cases[] = {
      {0, kTerminalDefault, "\x1b[30m"},  {1, kTerminalDefault, "\x1b[34m"},
      {2, kTerminalDefault, "\x1b[32m"},  {3, kTerminalDefault, "\x1b[36m"},
      {4, kTerminalDefault, "\x1b[31m"},  {5, kTerminalDefault, "\x1b[35m"},
      {6, kTerminalDefault, "\x1b[33m"},  {7, kTerminalDefault, "\x1b[37m"},
      {8, kTerminalDefault, "\x1b[90m"},  {9, kTerminalDefault, "\x1b[94m"},
      {10, kTerminalDefault, "\x1b[92m"}, {11, kTerminalDefault, "\x1b[96m"},
      {12, kTerminalDefault, "\x1b[91m"}, {13, kTerminalDefault, "\x1b[95m"},
      {14, kTerminalDefault, "\x1b[93m"}, {15, kTerminalDefault, "\x1b[97m"},
      {kTerminalDefault, 1, "\x1b[44m"},  {kTerminalDefault, 4, "\x1b[41m"},
      {kTerminalDefault, 6, "\x1b[43m"},  {15, 1, "\x1b[97;44m"},
  };
  for (const Case& c : cases) {
    // A fresh screen drops the previous case's colours and text, and the full frame after
    // invalidate() resets the terminal's colours. The next frame therefore has to name the case's
    // colours and nothing else.
    TextScreen fresh;
    screen = fresh;
    renderer.invalidate();
    render();
    screen.set_text_colour(c.fg);
    screen.set_background_colour(c.bg);
    write_at(2, 2, "A");
    screen.set_position(1, 1);
    EXPECT_EQ(render(), std::string(kHide) + "\x1b[2;2H" + c.sgr + "A\x1b[1;1H" + kShow)
        << int{c.fg} << "/" << int{c.bg};
  }
}

TEST_F(FrameRendererTest, ColourChangesWithinAFrameNameOnlyWhatChanged) {
  render();
  screen.set_text_colour(15);
  screen.set_background_colour(1);
  write_at(2, 1, "a");
  screen.set_text_colour(14);
  screen.output_text("b");
  screen.set_background_colour(0);
  screen.output_text("c");
  screen.set_text_colour(kTerminalDefault);
  screen.set_background_colour(kTerminalDefault);
  screen.output_text("d");
  screen.set_background_colour(2);
  screen.output_text("e");
  // Colour 0 is an explicit black (40), distinct from the terminal's default. Returning both
  // colours to the default takes a single reset, after which e names its background alone.
  EXPECT_EQ(render(), std::string(kHide) +
                          "\x1b[2;1H\x1b[97;44ma\x1b[93mb\x1b[40mc\x1b[0md\x1b[42me" + kShow);
}

TEST_F(FrameRendererTest, SmallerTerminalShowsWhatFits) {
  write_at(3, 3, "Y");
  write_at(5, 40, "AB");  // B falls outside 40 columns
  write_at(12, 1, "Z");   // outside 10 rows
  // Writing Z left the screen's cursor at row 12, column 2, which the terminal lacks, so the row
  // is held at 10 and the column kept.
  EXPECT_EQ(render({10, 40}), std::string(kWipe) + "\x1b[3;3HY\x1b[5;40HA\x1b[10;2H" + kShow);
}

TEST_F(FrameRendererTest, LargerTerminalShowsTheScreenAtItsTopLeft) {
  write_at(25, 79, "AB");
  screen.set_position(1, 1);
  EXPECT_EQ(render({50, 132}), std::string(kWipe) + "\x1b[25;79HAB\x1b[1;1H" + kShow);
}

TEST_F(FrameRendererTest, InvalidateOrResizeDrawsTheNextFrameWhole) {
  write_at(2, 2, "A");
  screen.set_position(1, 1);
  const std::string whole = std::string(kWipe) + "\x1b[2;2HA\x1b[1;1H" + kShow;
  EXPECT_EQ(render(), whole);
  renderer.invalidate();
  EXPECT_EQ(render(), whole);
  EXPECT_EQ(render({30, 100}), whole);
  EXPECT_EQ(render({30, 100}, false), whole) << "losing UTF-8 changes every glyph";
}

TEST_F(FrameRendererTest, ClearInTheTerminalsColoursClearsTheWholeTerminal) {
  screen.set_text_colour(15);
  screen.set_background_colour(1);
  screen.clear();
  render({40, 100});

  // A clear in other colours is drawn cell by cell, within the screen only.
  screen.set_background_colour(0);
  screen.clear();
  const std::string black = render({40, 100});
  EXPECT_EQ(black.find("\x1b[2J"), std::string::npos);
  // The 12 characters are 6 for hiding the cursor, 5 for the colour and 1 for the first blank. The
  // text colour is not named again because it did not change.
  EXPECT_EQ(black.substr(0, 12), std::string(kHide) + "\x1b[40m ");

  screen.set_text_colour(kTerminalDefault);
  screen.set_background_colour(kTerminalDefault);
  screen.clear();
  // Erasing also reaches the cells right of column 80 and below row 25, which painting the
  // screen's own cells would not.
  EXPECT_EQ(render({40, 100}), std::string(kWipe) + kShow);
}

// The receive window's rows 9-22 full of text in yellow on blue, as the terminal shows them.
class MovedRowsTest : public FrameRendererTest {
 protected:
  void SetUp() override {
    screen.set_text_colour(15);
    screen.set_background_colour(1);
    screen.clear();
    write_at(8, 1, "========");
    write_at(23, 1, "========");
    screen.set_text_colour(14);
    // A different letter per row, from J in row 9 to W in row 22, lets a moved row be recognised
    // by its content. The lines in rows 8 and 23 border the window and have to stay in place.
    for (int16_t row = 9; row <= 22; ++row) {
      write_at(row, 1, std::string(80, static_cast<char>('A' + row)).c_str());
    }
  }

  // The window scrolled by count rows, each new row with a star at its start.
  void scroll(int count) {
    for (int i = 0; i < count; ++i) {
      screen.scroll_rows(9, 22);
      write_at(22, 1, "*");
    }
  }
};

TEST_F(MovedRowsTest, TheTerminalMovesRowsThatMovedUp) {
  render();
  scroll(1);
  // The blanked row comes in the colours of the row it becomes.
  EXPECT_EQ(render(), std::string(kHide) + "\x1b[93m\x1b[9;1H\x1b[M\x1b[22;1H\x1b[L*" + kShow);

  // Three scrolls between two frames are one move.
  scroll(3);
  // Yellow is still set from the frame before, so no colour is sent. The three inserted rows are
  // 20 to 22, each then getting its star.
  EXPECT_EQ(render(), std::string(kHide) +
                          "\x1b[9;1H\x1b[3M\x1b[20;1H\x1b[3L*\x1b[21;1H*\x1b[22;1H*" + kShow);
}

// The window's last row grew after it was shown and then moved up: it moves with the
// others, and only what it gained is painted.
TEST_F(MovedRowsTest, ARowThatGrewMovesAlong) {
  scroll(1);
  render();
  write_at(22, 2, "xyz");
  scroll(1);
  // The terminal had only the star in row 22. Once that row has moved to 21, xyz is all it lacks,
  // painted from column 2.
  EXPECT_EQ(render(), std::string(kHide) +
                          "\x1b[93m\x1b[9;1H\x1b[M\x1b[22;1H\x1b[L\x1b[21;2Hxyz\x1b[22;1H*" +
                          kShow);
}

TEST_F(MovedRowsTest, OnlyRowsTheTerminalShowsWholeAreMoved) {
  struct Case {
    TerminalSize size;
    bool moved;
  };
  // In a terminal of 21 rows, rows 9-21 move and row 21 is painted.
  const Case cases[] = {
      {{25, 80}, true}, {{21, 80}, true}, {{50, 132}, true}, {{9, 80}, false}, {{25, 79}, false}};
  for (const Case& c : cases) {
    renderer.invalidate();
    // Rebuilds the window, since the previous case scrolled it. Together with invalidate(), this
    // gives each size the same starting point.
    SetUp();
    render(c.size);
    scroll(1);
    const std::string out = render(c.size);
    EXPECT_EQ(out.find("\x1b[M") != std::string::npos, c.moved)
        << c.size.rows << "x" << c.size.columns;
    EXPECT_EQ(out.find("\x1b[L") != std::string::npos, c.moved)
        << c.size.rows << "x" << c.size.columns;
  }
  // Wider than the screen, the blanked rows take the terminal's own colours, so that nothing
  // right of the screen is coloured.
  renderer.invalidate();
  SetUp();
  render({50, 132});
  scroll(1);
  // The 19 characters are 6 for hiding the cursor, 4 for the reset, 6 for the move and 3 for the
  // deletion, so the reset is shown to come before any row is shifted.
  EXPECT_EQ(render({50, 132}).substr(0, 19), std::string(kHide) + "\x1b[0m\x1b[9;1H\x1b[M");
}

// One changed cell is no reason to move anything.
TEST_F(MovedRowsTest, RowsThatStayArePaintedAsUsual) {
  render();
  write_at(15, 40, "#");
  EXPECT_EQ(render().find("\x1b[M"), std::string::npos);
  screen.set_text_colour(15);
  // Every row is now blank and so matches blank rows the terminal already showed, such as row 24.
  // Such a match must not pass for a move.
  screen.clear();
  EXPECT_EQ(render().find("\x1b[M"), std::string::npos) << "blank rows are no moved rows";
}

TEST_F(FrameRendererTest, CursorVisibilityFollowsTheScreen) {
  render();
  screen.show_cursor(0);
  EXPECT_EQ(render(), kHide);
  write_at(4, 4, "h");
  // With the cursor hidden on the screen too, the frame is not wrapped in hide and show.
  EXPECT_EQ(render(), "\x1b[4;4Hh") << "already hidden";
  screen.show_cursor(1);
  EXPECT_EQ(render(), kShow);
}

TEST_F(FrameRendererTest, BellGoesOutWithTheFrame) {
  render();
  EXPECT_EQ(render({25, 80}, true, true), "\a");
  write_at(1, 1, "m");
  // The bell follows the sequence that shows the cursor again, and on its own it causes no hiding
  // or showing.
  EXPECT_EQ(render({25, 80}, true, true), std::string(kHide) + "m" + kShow + "\a");
}

TEST_F(FrameRendererTest, ReleaseResetsColoursAndShowsTheCursor) {
  render();
  std::string out;
  renderer.release(out);
  EXPECT_EQ(out, "") << "the terminal is already in its own colours";

  screen.set_text_colour(14);
  screen.show_cursor(0);
  write_at(1, 1, "y");
  render();
  out.clear();
  renderer.release(out);
  // The previous frame left yellow set and the cursor hidden, so release has both to undo.
  EXPECT_EQ(out, std::string("\x1b[0m") + kShow);
}

TEST_F(FrameRendererTest, AsciiStandInsWithoutUtf8) {
  // The literal is split before "a~" because a hex escape takes in every hex digit that follows,
  // and \x7f would otherwise swallow the a.
  write_at(1, 1,
           "\xcd\xc4\xb3\xba\xda\xc9\xc5\xdb\xb1\x82\x1b\x07\x7f"
           "a~");
  screen.set_position(1, 1);
  EXPECT_EQ(render({25, 80}, false), std::string(kWipe) + "=-||+++##????a~\x1b[1;1H" + kShow);
}

// Every byte a line can deliver is drawn, and the terminal receives no control byte but those
// of the renderer's own sequences.
TEST_F(FrameRendererTest, CellBytesNeverReachTheTerminalAsControls) {
  for (int byte = 1; byte < 256; ++byte) {
    // Line feed and carriage return are left out here, and the loop starts at 1 because a zero
    // byte would end the string.
    if (byte == '\n' || byte == '\r') continue;
    const char text[2] = {static_cast<char>(byte), 0};
    screen.output_text(text);
  }
  for (bool utf8 : {true, false}) {
    renderer.invalidate();
    const std::string out = render({25, 80}, utf8);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto byte = static_cast<unsigned char>(out[i]);
      // Steps over one whole sequence: the bracket, any parameters, then a final letter from those
      // listed. An ESC that came from a cell would fail one of these checks unless the cells after
      // it happened to spell a sequence.
      if (byte == 0x1b) {
        ASSERT_LT(i + 1, out.size());
        ASSERT_EQ(out[++i], '[') << "at " << i;
        while (i + 1 < out.size() &&
               std::string_view("0123456789;?").find(out[i + 1]) != std::string_view::npos) {
          ++i;
        }
        ASSERT_LT(i + 1, out.size());
        ASSERT_NE(std::string_view("HJmhlLM").find(out[++i]), std::string_view::npos) << i;
        continue;
      }
      ASSERT_GE(byte, 0x20) << "control byte at " << i << (utf8 ? " (UTF-8)" : " (ASCII)");
      ASSERT_NE(byte, 0x7f) << "at " << i;
      if (!utf8) {
        ASSERT_LT(byte, 0x80) << "at " << i;
      }
    }
    if (utf8) {
      EXPECT_NE(out.find("\xe2\x86\x90"), std::string::npos) << "ESC as its arrow";
    }
  }
}

TEST(Cp437Test, GlyphsInUtf8) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  };
  // Bytes below 0x20 have glyphs of their own here, except 0x00, which shows as a space.
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x08, "\u25D8"}, {0x0A, "\u25D9"},
      {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x20, " "},      {'A', "A"},
      {'~', "~"},       {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xB0, "\u2591"},
      {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xCD, "\u2550"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"},
      {0xE3, "\u03C0"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_utf8(c.byte), c.utf8) << int{c.byte};
}

TEST(Cp437Test, EveryByteHasItsOwnCharacterEncodedAsUtf8) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<uint8_t>(byte);
    const char32_t code_point = cp437_code_point(b);
    const std::string_view utf8 = cp437_utf8(b);
    char32_t decoded = 0;
    if (utf8.size() == 1) {
      decoded = static_cast<unsigned char>(utf8[0]);
    } else {
      // The lead byte holds 5 payload bits in a two-byte sequence and 4 in a three-byte one; each
      // later byte adds 6. For 0xCD, the bytes E2 95 90 give 2, then 0x95, then 0x2550.
      decoded = static_cast<unsigned char>(utf8[0]) & (utf8.size() == 2 ? 0x1F : 0x0F);
      for (std::size_t i = 1; i < utf8.size(); ++i) {
        ASSERT_EQ(static_cast<unsigned char>(utf8[i]) & 0xC0, 0x80) << byte;
        decoded = (decoded << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
      }
    }
    EXPECT_EQ(decoded, code_point) << byte;
    EXPECT_TRUE(code_point >= 0x20 && code_point != 0x7F) << byte;
    // Compares each pair once. Byte 0 is left out because it shares the space with 0x20.
    for (int other = 1; other < byte; ++other) {
      if (byte != 0x20) {
        EXPECT_NE(cp437_code_point(static_cast<uint8_t>(other)), code_point)
            << other << " and " << byte;
      }
    }
  }
}

}  // namespace
}  // namespace quern
