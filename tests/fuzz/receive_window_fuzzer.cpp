// The receive window and output_text over any received bytes, with clears, resizes and frames
// in between: the window keeps to its rows and its cursor to the window, and every frame the
// console writes is nothing but the renderer's own CSI sequences, a bell and glyphs, which
// turn a terminal into exactly what the screen model holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "fuzz_check.h"
#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/receive_window.h"
#include "ui/screen_layout.h"
#include "ui/terminal.h"
#include "ui/text_screen.h"

namespace {

using quern::ReceiveWindow;
using quern::TextScreen;

class RecordingTerminal : public quern::Terminal {
 public:
  void start() override {}
  void restore() override {}
  bool write_all(std::string_view bytes) override {
    written.append(bytes);
    return true;
  }
  std::size_t read_available(uint8_t*, std::size_t) override { return 0; }
  int input_descriptor() override { return -1; }
  int poll(pollfd*, nfds_t, int) override { return 0; }
  quern::TerminalSize size() override { return size_; }
  bool utf8() override { return utf8_; }

  std::string written;
  quern::TerminalSize size_{quern::kScreenRows, quern::kScreenColumns};
  bool utf8_ = true;
};

constexpr int kDefault = -1;  // the terminal's own colour

// PC palette index of each ECMA-48 colour number 0-7.
constexpr int kPaletteOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A terminal as far as the renderer may drive it: absolute moves, SGR colours, erase display,
// deleted and inserted lines, cursor show and hide, bells and one-column glyphs. Anything
// else is a finding.
class EmulatedTerminal {
 public:
  void resize(int rows, int columns) {
    if (rows == rows_ && columns == columns_) return;
    rows_ = rows;
    columns_ = columns;
    // What a terminal shows after a resize is its own affair: nothing may be relied on.
    cells_.assign(static_cast<std::size_t>(rows * columns), Cell{"?", kDefault, kDefault});
    column_known_ = false;
  }

  void feed(std::string_view bytes, bool utf8) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const auto byte = static_cast<uint8_t>(bytes[at]);
      if (byte == 0x1B) {
        at = control_sequence(bytes, at);
      } else if (byte == 0x07) {
        ++at;
      } else if (byte >= 0x20 && byte <= 0x7E) {
        glyph(bytes.substr(at++, 1));
      } else {
        FUZZ_CHECK(utf8 && byte >= 0xC2 && byte <= 0xEF);  // lead byte of a glyph below U+10000
        const std::size_t length = byte < 0xE0 ? 2 : 3;
        FUZZ_CHECK(at + length <= bytes.size());
        uint32_t code_point = byte & (length == 2 ? 0x1Fu : 0x0Fu);
        for (std::size_t i = 1; i < length; ++i) {
          const auto next = static_cast<uint8_t>(bytes[at + i]);
          FUZZ_CHECK((next & 0xC0u) == 0x80u);
          code_point = (code_point << 6) | (next & 0x3Fu);
        }
        // No overlong form, no surrogate, no C1 control.
        FUZZ_CHECK(code_point >= (length == 2 ? 0xA0u : 0x800u));
        FUZZ_CHECK(code_point < 0xD800 || code_point > 0xDFFF);
        glyph(bytes.substr(at, length));
        at += length;
      }
    }
  }

  // The terminal shows what the screen holds, within both, and the cursor where it stands;
  // while it is smaller than the screen, row 1 says so instead, white on blue.
  void expect_shows(const TextScreen& screen, bool utf8) const {
    const int rows = std::min<int>(rows_, screen.rows());
    const int columns = std::min<int>(columns_, screen.columns());
    const bool too_small = rows_ < quern::kLeastRows || columns_ < quern::kScreenColumns;
    std::string notice = "Terminal " + std::to_string(columns_) + "x" + std::to_string(rows_) +
                         " is too small: Quern needs 80x24";
    notice.resize(quern::kScreenColumns, ' ');
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= columns; ++c) {
        quern::ScreenCell cell = screen.cell(static_cast<int16_t>(r), static_cast<int16_t>(c));
        if (r == 1 && too_small) cell = {static_cast<uint8_t>(notice[c - 1]), 15, 1};
        const Cell& shown = at(r, c);
        std::string expected(1, quern::ascii_stand_in(cell.ch));
        if (utf8) {
          expected.clear();
          quern::append_utf8(cell.ch, expected);
        }
        FUZZ_CHECK(shown.glyph == expected);
        FUZZ_CHECK(shown.fg == (cell.fg == quern::kTerminalDefault ? kDefault : cell.fg));
        FUZZ_CHECK(shown.bg == (cell.bg == quern::kTerminalDefault ? kDefault : cell.bg));
      }
    }
    FUZZ_CHECK(column_known_);
    FUZZ_CHECK(row_ == std::min<int>(screen.cursor_row(), rows));
    FUZZ_CHECK(column_ == std::min<int>(screen.cursor_column(), columns));
    FUZZ_CHECK(cursor_visible_ == screen.cursor_visible());
  }

  bool in_own_colours() const { return fg_ == kDefault && bg_ == kDefault; }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  struct Cell {
    std::string glyph;
    int fg;
    int bg;
  };

  const Cell& at(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }

  void glyph(std::string_view bytes) {
    // After a write into the last column terminals differ on where the cursor is.
    FUZZ_CHECK(column_known_);
    // Only the 80x25 screen is drawn, whatever the size of the terminal.
    FUZZ_CHECK(row_ >= 1 && row_ <= std::min<int>(rows_, quern::kScreenRows));
    FUZZ_CHECK(column_ >= 1 && column_ <= std::min<int>(columns_, quern::kScreenColumns));
    cells_[static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1)] =
        Cell{std::string(bytes), fg_, bg_};
    if (column_ == columns_) {
      column_known_ = false;
    } else {
      ++column_;
    }
  }

  // ESC [ parameters final, with the parameters as numbers split at ';' (empty: -1).
  std::size_t control_sequence(std::string_view bytes, std::size_t at) {
    FUZZ_CHECK(at + 1 < bytes.size() && bytes[at + 1] == '[');
    std::size_t end = at + 2;
    while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F) ++end;
    FUZZ_CHECK(end < bytes.size());  // a frame ends no sequence halfway
    const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
    const char final_byte = bytes[end];
    if (final_byte == 'h' || final_byte == 'l') {
      FUZZ_CHECK(parameters == "?25");
      cursor_visible_ = final_byte == 'h';
      return end + 1;
    }
    std::vector<int> numbers;
    int number = -1;
    for (const char c : parameters) {
      FUZZ_CHECK((c >= '0' && c <= '9') || c == ';');
      if (c == ';') {
        numbers.push_back(number);
        number = -1;
      } else {
        number = std::min((number < 0 ? 0 : number) * 10 + (c - '0'), 100000);
      }
    }
    numbers.push_back(number);
    switch (final_byte) {
      case 'H':
        FUZZ_CHECK(numbers.size() <= 2);
        row_ = numbers[0] < 1 ? 1 : numbers[0];
        column_ = numbers.size() < 2 || numbers[1] < 1 ? 1 : numbers[1];
        FUZZ_CHECK(row_ <= rows_ && column_ <= columns_);
        column_known_ = true;
        break;
      case 'J':
        FUZZ_CHECK(numbers.size() == 1 && numbers[0] == 2);
        for (Cell& cell : cells_) cell = Cell{" ", kDefault, bg_};
        break;
      case 'm':
        for (const int code : numbers) select_graphic_rendition(code);
        break;
      case 'M':
      case 'L':
        FUZZ_CHECK(numbers.size() == 1 && column_known_);
        move_lines(numbers[0] < 1 ? 1 : numbers[0], final_byte == 'M');
        break;
      default:
        FUZZ_CHECK(false && "a control sequence the renderer has no business sending");
    }
    return end + 1;
  }

  // Deletes (DL) or inserts (IL) lines at the cursor's row, the rows below moving up or down,
  // the lines coming in blank in the colours set; the cursor goes to column 1.
  void move_lines(int count, bool deleting) {
    const auto width = static_cast<std::ptrdiff_t>(columns_);
    const auto top = cells_.begin() + (row_ - 1) * width;
    count = std::min(count, rows_ - row_ + 1);
    const auto span = count * width;
    if (deleting) {
      std::move(top + span, cells_.end(), top);
      std::fill(cells_.end() - span, cells_.end(), Cell{" ", fg_, bg_});
    } else {
      std::move_backward(top, cells_.end() - span, cells_.end());
      std::fill(top, top + span, Cell{" ", fg_, bg_});
    }
    column_ = 1;
  }

  void select_graphic_rendition(int code) {
    if (code <= 0) {
      fg_ = kDefault;
      bg_ = kDefault;
    } else if (code >= 30 && code <= 37) {
      fg_ = kPaletteOfAnsi[code - 30];
    } else if (code >= 90 && code <= 97) {
      fg_ = kPaletteOfAnsi[code - 90] + 8;
    } else if (code == 39) {
      fg_ = kDefault;
    } else if (code >= 40 && code <= 47) {
      bg_ = kPaletteOfAnsi[code - 40];
    } else if (code == 49) {
      bg_ = kDefault;
    } else {
      FUZZ_CHECK(false && "an SGR code the renderer has no business sending");
    }
  }

  int rows_ = 0;
  int columns_ = 0;
  std::vector<Cell> cells_;
  int row_ = 1;
  int column_ = 1;
  bool column_known_ = false;
  int fg_ = kDefault;
  int bg_ = kDefault;
  bool cursor_visible_ = true;
};

// The rows around the window as they stood before a run of window operations: the window
// draws in its own rows only, so the layout above and below it must stay as it was.
class LayoutGuard {
 public:
  void arm(const TextScreen& screen) {
    if (!armed_) take(screen, before_);
    armed_ = true;
  }
  void check(const TextScreen& screen) {
    if (!armed_) return;
    Rows after;
    take(screen, after);
    FUZZ_CHECK(after == before_);
    armed_ = false;
  }

 private:
  using Rows = std::vector<quern::ScreenCell>;

  static void take(const TextScreen& screen, Rows& rows) {
    rows.clear();
    for (int16_t r = 1; r <= screen.rows(); ++r) {
      if (r >= ReceiveWindow::kFirstRow && r <= ReceiveWindow::kFirstRow + 13) continue;
      for (int16_t c = 1; c <= quern::kScreenColumns; ++c) rows.push_back(screen.cell(r, c));
    }
  }

  Rows before_;
  bool armed_ = false;
};

void expect_cursors_inside(const ReceiveWindow& window) {
  int16_t row = 0;
  int16_t column = 0;
  quern::get_text_position(row, column);
  FUZZ_CHECK(row >= 1 && row <= quern::console_screen().rows());
  FUZZ_CHECK(column >= 1 && column <= quern::kScreenColumns);
  FUZZ_CHECK(window.cursor_row() >= ReceiveWindow::kFirstRow);
  FUZZ_CHECK(window.cursor_row() <= window.last_row());
  FUZZ_CHECK(window.cursor_column() >= 1 && window.cursor_column() <= ReceiveWindow::kWidth);
}

// A scroll moves the window's rows up exactly as the screen showed them, shadow and cells
// alike, and blanks the last row; then the byte takes its cell.
void put_char_and_check(ReceiveWindow& window, uint8_t byte) {
  quern::compose_window();
  const TextScreen& screen = quern::console_screen();
  const bool scrolls = window.scroll_pending();
  constexpr int kRows = ReceiveWindow::kFixedRows;
  uint8_t shadow_before[kRows][ReceiveWindow::kWidth];
  quern::ScreenCell cells_before[kRows][ReceiveWindow::kWidth];
  if (scrolls) {
    for (int16_t r = 0; r < kRows; ++r) {
      const auto row = static_cast<int16_t>(ReceiveWindow::kFirstRow + r);
      for (int16_t c = 0; c < ReceiveWindow::kWidth; ++c) {
        shadow_before[r][c] = window.shadow(row, static_cast<int16_t>(c + 1));
        // What the window shows is its own grid: text written over its rows on the screen
        // goes when they are drawn again.
        cells_before[r][c] = window.grid().cell(r, c);
      }
    }
  }
  const int16_t row = scrolls ? window.last_row() : window.cursor_row();
  const int16_t column = scrolls ? int16_t{1} : window.cursor_column();
  // The window draws on the screen's blue, whatever colours are in force around it.
  const uint8_t background = quern::kScreenBackground;

  window.put_char(byte);
  quern::compose_window();

  expect_cursors_inside(window);
  FUZZ_CHECK(window.shadow(row, column) == byte);
  if (byte != 0 && byte != '\n' && byte != '\r') {
    const quern::ScreenCell cell = screen.cell(row, column);
    FUZZ_CHECK(cell.ch == quern::cp437_code_point(byte) && cell.fg == 14 && cell.bg == background);
  }
  FUZZ_CHECK(quern::get_text_colour() == 15);
  if (scrolls) {
    for (int16_t r = 0; r < kRows; ++r) {
      const auto at_row = static_cast<int16_t>(ReceiveWindow::kFirstRow + r);
      for (int16_t c = 0; c < ReceiveWindow::kWidth; ++c) {
        if (r + 1 == kRows && c == 0) continue;  // the byte's own cell
        const auto at_column = static_cast<int16_t>(c + 1);
        const bool last = r + 1 == kRows;
        FUZZ_CHECK(window.shadow(at_row, at_column) == (last ? 0 : shadow_before[r + 1][c]));
        FUZZ_CHECK(window.grid().cell(r, c) ==
                   (last ? quern::ScreenCell{' ', 14, background} : cells_before[r + 1][c]));
        FUZZ_CHECK(screen.cell(at_row, at_column) == window.grid().cell(r, c));
      }
    }
  }
}

void clear_and_check(ReceiveWindow& window) {
  const TextScreen& screen = quern::console_screen();
  window.clear();
  quern::compose_window();
  for (int16_t r = ReceiveWindow::kFirstRow; r <= window.last_row(); ++r) {
    FUZZ_CHECK(screen.row_text(r) == std::string(quern::kScreenColumns, ' '));
  }
  FUZZ_CHECK(window.cursor_row() == ReceiveWindow::kFirstRow && window.cursor_column() == 1);
  FUZZ_CHECK(!window.scroll_pending());
  expect_cursors_inside(window);
}

struct Input {
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  bool done() const { return at >= size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
  uint16_t next16() {
    const uint8_t low = next();
    return static_cast<uint16_t>(low | next() << 8);
  }
};

// The screen as the session sets it up: bright white on blue, rule lines around the window.
void draw_layout() {
  quern::set_background_colour(1);
  quern::set_text_colour(15);
  quern::clear_screen();
  quern::set_text_position(2, 20);
  quern::output_text("Quern");
  quern::set_text_position(8, 1);
  quern::draw_rule_line();
  quern::set_text_position(23, 1);
  quern::draw_rule_line();
  quern::set_text_position(25, 1);
  quern::output_text("ready");
}

}  // namespace

// The first byte picks UTF-8 (bit 0) or ASCII glyphs. Then every byte is a received byte for
// the window, except 0xFF, which introduces a command: 0xFF itself as a received byte, or by
// its low three bits a frame, a clear of the window, a resize (rows, columns), a text for
// output_text at a position (row and column as 16 bits each, then the text up to a zero
// byte), colours, cursor on or off, a bell, a clear of the screen.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Input input{data, size};
  RecordingTerminal terminal;
  terminal.utf8_ = (input.next() & 1) != 0;
  EmulatedTerminal emulated;
  const auto present = [&] {
    // This terminal sends no resize signal: a new size shows only in the next frame, and a
    // terminal keeps what it shows while its size stays.
    emulated.resize(terminal.size_.rows, terminal.size_.columns);
    terminal.written.clear();
    quern::wait_for_input(0);
    emulated.feed(terminal.written, terminal.utf8_);
    emulated.expect_shows(quern::console_screen(), terminal.utf8_);
  };

  quern::console_reset_for_tests();
  quern::install_terminal(terminal);
  draw_layout();
  ReceiveWindow window;
  quern::show_window(&window.grid());
  LayoutGuard layout;
  present();

  while (!input.done()) {
    const uint8_t byte = input.next();
    const uint8_t command = byte == 0xFF ? input.next() : 0;
    if (byte != 0xFF || command == 0xFF) {
      layout.arm(quern::console_screen());
      put_char_and_check(window, byte);
      continue;
    }
    if ((command & 7) == 1) {
      layout.arm(quern::console_screen());
      clear_and_check(window);
      continue;
    }
    layout.check(quern::console_screen());
    switch (command & 7) {
      case 0:
        present();
        break;
      case 2: {
        terminal.size_ = quern::TerminalSize{1 + input.next() % 40, 1 + input.next() % 120};
        break;
      }
      case 3: {
        const auto row = static_cast<int16_t>(input.next16());
        const auto column = static_cast<int16_t>(input.next16());
        std::string text;
        while (!input.done() && data[input.at] != 0) text += static_cast<char>(input.next());
        input.next();
        quern::set_text_position(row, column);
        quern::output_text(text.c_str());
        expect_cursors_inside(window);
        break;
      }
      case 4: {
        const uint8_t colours = input.next();
        quern::set_text_colour(colours == 0xFE ? quern::kTerminalDefault : colours & 0x0Fu);
        quern::set_background_colour(colours == 0xFE ? quern::kTerminalDefault : colours >> 4);
        break;
      }
      case 5:
        quern::show_cursor(input.next() & 1);
        break;
      case 6:
        quern::beep();
        break;
      case 7:
        quern::clear_screen();
        expect_cursors_inside(window);
        break;
    }
  }
  layout.check(quern::console_screen());
  present();

  // Handing the terminal back leaves it in its own colours with the cursor on.
  terminal.written.clear();
  quern::console_finish();
  emulated.feed(terminal.written, terminal.utf8_);
  FUZZ_CHECK(emulated.in_own_colours());
  FUZZ_CHECK(emulated.cursor_visible());
  quern::console_reset_for_tests();
  return 0;
}
