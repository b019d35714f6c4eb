#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/cell_grid.h"
#include "ui/screen_layout.h"
#include "ui/text_view.h"

namespace quern {

// How the receive window's rows show the received bytes. The cell view is the teletype-like
// ReceiveWindow; the other views lay the same bytes out as text or as hex rows. Each view
// keeps what it shows in a grid of its own, which the console copies onto the screen while
// the window shows it (show_window), so that a view goes on taking bytes while something
// else is shown.
class WindowView {
 public:
  virtual ~WindowView() = default;
  // offset: how many bytes had been received before the first of these.
  virtual void put_chars(const uint8_t* bytes, std::size_t count, uint64_t offset) = 0;
  // In a run with several lines: the bytes of the line at index line (of the views' labels,
  // line_labels.h), offset counting that line's bytes before them. A view that shows no line
  // apart from another takes them as put_chars does.
  virtual void put_line_chars(int /*line*/, const uint8_t* bytes, std::size_t count,
                              uint64_t offset) {
    put_chars(bytes, count, offset);
  }
  // Blanks the window and starts again on its first row.
  virtual void clear() = 0;
  // The window's new size: its rows, and the columns it may take (a view of a fixed width
  // keeps its own). What it shows stays, its newest rows kept.
  virtual void resize(int rows, int columns) = 0;
  // Puts the screen's cursor where the view's next byte goes.
  virtual void place_cursor() const = 0;

  // What the view shows.
  virtual CellGrid& grid() { return grid_; }

 protected:
  // Keeps row within a grid of rows rows by moving what stands above it up and out, then
  // gives the grid that many rows and the columns; gives how far the rows moved.
  int fit_grid(int rows, int columns, int row);
  // For a view that adds rows below the last: the row after row (-1 before the first), or
  // the last row again once the window is full, after its rows have moved up one (the top
  // one out, to the history).
  int next_row(int row);
  // The code page 437 glyphs of the bytes in the grid's cells from row and column on
  // (counted from 0), in the colour on the window's background. With skip_movers a zero,
  // line feed or carriage return leaves its cell as it is; otherwise each byte shows as
  // its glyph.
  void draw_bytes(int row, int column, const uint8_t* bytes, std::size_t count, uint8_t colour,
                  bool skip_movers);

  CellGrid grid_;
};

// The blank window cell as the fixed screen has it, and the blank row a scroll brings in,
// in the received text's colours as the window draws its rows.
inline constexpr ScreenCell kWindowBlank{' ', kNormalText, kScreenBackground, 0, 0};
inline constexpr ScreenCell kScrolledBlank{' ', kReceivedText, kScreenBackground, 0, 0};

// The program-wide receive window seen as a view.
WindowView& cell_view();

// The text view: what the device writes, shown as a terminal would (text_view.h), in the
// window's rows and every column it has.
class TextWindow final : public WindowView {
 public:
  TextWindow(int rows, int columns, const TextViewOptions& options)
      : view_(rows, columns, options) {}

  void put_chars(const uint8_t* bytes, std::size_t count, uint64_t) override {
    view_.feed(bytes, count);
    place_cursor();
  }
  void clear() override {
    view_.clear();
    place_cursor();
  }
  void resize(int rows, int columns) override { view_.resize(rows, columns); }
  void place_cursor() const override;
  CellGrid& grid() override { return view_.grid(); }

 private:
  TextView view_;
};

}  // namespace quern
