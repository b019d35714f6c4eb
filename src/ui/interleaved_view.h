#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/ecma48_parser.h"
#include "ui/line_labels.h"
#include "ui/window_view.h"

namespace quern {

// What the view does with a line's carriage returns, for devices that end their lines
// otherwise than with LF or CR LF.
struct InterleavedOptions {
  bool cr_ends_line = false;
  bool cr_ignored = false;
};

// The text view of a run with several lines: what the lines send, as text, in the order it
// arrived, one story told in rows. A row holds one line's text only: a new row begins
// whenever the text comes from another line than the row's, and at each of the line's line
// ends; every row begins with its line's label, and the text is in the line's colour unless
// the line's own colour sequences say otherwise.
//
// Each line has its own reader of what it writes (an ECMA-48 parser, a pen, a column), so a
// sequence of one line that another line's bytes interrupt goes on unharmed once its line
// sends the rest. The lines share one window of rows and no screen: what acts within a
// line's row is obeyed (CR, BS, TAB, colours and attributes, erasing in the row), while
// cursor addressing, erasing the screen and scrolling regions, which would draw one line's
// text over the others', are dropped, as are queries, titles and modes. Nothing is ever
// answered. A device that paints a full screen is shown whole by a run with it alone.
class InterleavedView final : public WindowView {
 public:
  explicit InterleavedView(std::vector<LineLabel> labels, InterleavedOptions options = {},
                           int rows = 14, int columns = kScreenColumns);
  InterleavedView(const InterleavedView&) = delete;
  InterleavedView& operator=(const InterleavedView&) = delete;

  void put_chars(const uint8_t* bytes, std::size_t count, uint64_t offset) override {
    put_line_chars(0, bytes, count, offset);
  }
  void put_line_chars(int line, const uint8_t* bytes, std::size_t count, uint64_t offset) override;
  void clear() override;
  void resize(int rows, int columns) override;
  void place_cursor() const override;

 private:
  struct Line;

  // One line's parser handler: what it reads goes to the view as that line's.
  struct Reader {
    InterleavedView* view;
    Line* line;
    // What they change is the view's and the line's, not the reader's own.
    void text(const uint8_t* ascii, std::size_t count) const;
    void character(char32_t c) const;
    void control(uint8_t byte) const;
    void escape(const Ecma48Sequence& /*sequence*/) const {}
    void control_sequence(const Ecma48Sequence& sequence) const;
  };

  struct Line {
    Line(InterleavedView* view, LineLabel label);
    LineLabel label;
    Reader reader;
    Ecma48Parser<Reader> parser;
    ScreenCell pen;
    int column = 0;          // in the text of the row, after the label
    bool line_open = false;  // text has come since the line's latest line end
  };

  void line_end(Line& line);
  void tab(Line& line);
  void erase_in_row(Line& line, int mode);
  // The window's next row becomes the line's, beginning with its label.
  void begin_row(Line& line);
  bool owns_row(const Line& line) const { return row_line_ == &line; }
  int text_width() const { return grid_.columns() - text_start_; }
  ScreenCell default_pen(const Line& line) const;

  std::vector<std::unique_ptr<Line>> lines_;
  InterleavedOptions options_;
  int text_start_;            // the label and a blank
  int row_ = -1;              // the window's row the text goes on; -1 before the first
  Line* row_line_ = nullptr;  // whose text the row takes now; none after its line ended
  Line* last_line_ = nullptr;
};

}  // namespace quern
