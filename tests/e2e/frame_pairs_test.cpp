// The frame renderer's output applied by a real terminal emulator (libvterm) over many random
// pairs of frames: whatever the renderer decides to move or paint, the terminal ends up
// showing the screen model cell for cell, colour for colour, in terminals of every size. And
// the console on a real pty that stops reading: frames never wait for it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/utf8.h"
#include "emulated_screen.h"
#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/frame_renderer.h"
#include "ui/terminal.h"
#include "ui/text_screen.h"

namespace quern {
namespace {

int palette(uint8_t colour) { return colour == kTerminalDefault ? -1 : colour; }

testing::AssertionResult shows(const EmulatedScreen& terminal, const TextScreen& screen,
                               bool utf8) {
  for (int row = 1; row <= terminal.rows(); ++row) {
    for (int column = 1; column <= terminal.columns(); ++column) {
      Cell want{" ", -1, -1};
      if (row <= kScreenRows && column <= kScreenColumns) {
        const ScreenCell cell =
            screen.cell(static_cast<int16_t>(row), static_cast<int16_t>(column));
        want.glyph.clear();
        if (utf8) {
          append_utf8(cell.ch, want.glyph);
        } else {
          want.glyph = std::string(1, ascii_stand_in(cell.ch));
        }
        want.fg = palette(cell.fg);
        want.bg = palette(cell.bg);
      }
      const Cell got = terminal.cell(row, column);
      // Outside the screen only the background shows: nothing is drawn there.
      const bool outside = row > kScreenRows || column > kScreenColumns;
      if (got.glyph != want.glyph || got.bg != want.bg || (!outside && got.fg != want.fg)) {
        return testing::AssertionFailure()
               << "row " << row << ", column " << column << ": shows '" << got.glyph << "' "
               << got.fg << "/" << got.bg << ", the model '" << want.glyph << "' " << want.fg << "/"
               << want.bg;
      }
    }
  }
  const std::pair<int, int> cursor{std::min<int>(screen.cursor_row(), terminal.rows()),
                                   std::min<int>(screen.cursor_column(), terminal.columns())};
  if (terminal.cursor() != cursor || terminal.cursor_visible() != screen.cursor_visible()) {
    return testing::AssertionFailure()
           << "cursor at " << terminal.cursor().first << "," << terminal.cursor().second
           << " instead of " << cursor.first << "," << cursor.second;
  }
  return testing::AssertionSuccess();
}

class Random {
 public:
  explicit Random(unsigned seed) : state_(seed) {}
  unsigned below(unsigned bound) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % bound;
  }

 private:
  unsigned state_;
};

// One random change to the model, of the kinds the program makes: text at a place in some
// colours, rows of a window moved up, a clear, the cursor.
void change(TextScreen& screen, Random& random) {
  const unsigned kind = random.below(10);
  if (kind < 4) {
    screen.set_text_colour(random.below(9) == 0 ? kTerminalDefault : uint8_t(random.below(16)));
    screen.set_background_colour(random.below(9) == 0 ? kTerminalDefault
                                                      : uint8_t(random.below(8)));
    screen.set_position(int16_t(1 + random.below(25)), int16_t(1 + random.below(80)));
    std::string text(1 + random.below(kind == 0 ? 200 : 12), ' ');
    for (char& byte : text) {
      const unsigned pick = random.below(6);
      byte = pick == 0
                 ? ' '
                 : static_cast<char>(pick == 1 ? 128 + random.below(128) : 'a' + random.below(26));
    }
    screen.output_text(text.c_str());
  } else if (kind < 8) {
    const auto first = int16_t(1 + random.below(24));
    const auto last = int16_t(first + 1 + random.below(uint32_t(25 - first)));
    for (unsigned times = 1 + random.below(4); times > 0; --times) {
      screen.scroll_rows(first, last);
      if (random.below(2) == 0) {
        screen.set_position(last, int16_t(1 + random.below(80)));
        screen.output_text("*");
      }
    }
  } else if (kind == 8) {
    screen.show_cursor(int16_t(random.below(2)));
  } else {
    screen.set_text_colour(random.below(3) == 0 ? kTerminalDefault : 14);
    screen.set_background_colour(random.below(3) == 0 ? kTerminalDefault : 1);
    screen.clear();
  }
}

TEST(FramePairsTest, TheTerminalShowsTheModelWhateverMovedOrChanged) {
  const TerminalSize kSizes[] = {{25, 80}, {24, 80}, {21, 80}, {40, 132}, {20, 60}, {25, 81}};
  int moved_frames = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    Random random(seed);
    const bool utf8 = seed % 4 != 0;
    TerminalSize size = kSizes[seed % std::size(kSizes)];
    EmulatedScreen terminal(
        size.rows, size.columns, [](const char*, size_t, void*) {}, nullptr);
    TextScreen screen;
    FrameRenderer renderer;
    std::string frame;
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", frame " + std::to_string(step));
      for (unsigned changes = 1 + random.below(4); changes > 0; --changes) change(screen, random);
      if (random.below(25) == 0) {
        size = kSizes[random.below(std::size(kSizes))];
        terminal.resize(size.rows, size.columns);
      }
      frame.clear();
      renderer.render(screen, size, utf8, false, frame, screen.take_changed_rows());
      moved_frames += frame.find("\x1b[M") != std::string::npos ? 1 : 0;
      terminal.feed(frame);
      ASSERT_TRUE(shows(terminal, screen, utf8)) << testing::PrintToString(frame);
    }
  }
  EXPECT_GT(moved_frames, 200) << "rows moved by the terminal in too few frames to tell";
}

// The console on a pty whose reader stops: presenting never waits for it, however much the
// screen changes, and once the reader takes the output again the terminal shows the screen
// as it is then.
TEST(StalledTerminalTest, FramesMergeWhileTheTerminalDoesNotRead) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  {
    const auto terminal = make_terminal(slave, slave);
    console_reset_for_tests();
    install_terminal(*terminal);
    console_start();
    set_background_colour(1);
    set_text_colour(14);
    clear_screen();
    TextScreen& screen = console_screen();
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3000; ++i) {
      set_text_position(static_cast<int16_t>(1 + i % 25), static_cast<int16_t>(1 + i % 7));
      output_text(
          ("frame " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), '#')).c_str());
      if (i % 3 == 0) screen.scroll_rows(9, 22);
      wait_for_input(0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
        << "presenting waited for the terminal";

    EmulatedScreen emulated(
        25, 80, [](const char*, size_t, void*) {}, nullptr);
    char bytes[4096];
    for (int quiet = 0; quiet < 20;) {
      const ssize_t got = read(master, bytes, sizeof bytes);
      if (got > 0) {
        emulated.feed(std::string_view(bytes, static_cast<size_t>(got)));
        quiet = 0;
      } else {
        ++quiet;
        usleep(1000);
      }
      wait_for_input(0);
    }
    EXPECT_TRUE(shows(emulated, screen, terminal->utf8()));
    console_finish();
    console_reset_for_tests();
  }
  close(slave);
  close(master);
}

}  // namespace
}  // namespace quern
