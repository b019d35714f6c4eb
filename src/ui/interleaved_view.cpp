/*
 * Writes the text of several lines into one grid, giving the current row to one line at a time.
 * put_line_chars feeds a line's own parser, whose Reader callbacks write cells or change that
 * line's pen and column. row_line_ says who may write in the current row: text from any other line
 * calls begin_row, which takes the next row and draws the label, while a line end gives the row
 * up. Columns count from the end of the label and stay between 0 and text_width().
 */
#include "ui/interleaved_view.h"

#include <algorithm>
#include <utility>

#include "ui/char_width.h"
#include "ui/console.h"
#include "ui/graphic_rendition.h"
#include "ui/screen_layout.h"

namespace quern {

namespace {

constexpr int kTabStop = 8;

}  // namespace

// The reader keeps a pointer to this Line, so a Line must stay at its address; the view holds each
// by unique_ptr, and the vector can grow without moving them.
InterleavedView::Line::Line(InterleavedView* view, LineLabel line_label)
    : label(std::move(line_label)), reader{view, this}, parser(reader) {}

InterleavedView::InterleavedView(std::vector<LineLabel> labels, InterleavedOptions options,
                                 int rows, int columns)
    : options_(options), text_start_(label_width(labels) + 1) {
  for (LineLabel& label : labels) {
    lines_.push_back(std::make_unique<Line>(this, std::move(label)));
    lines_.back()->pen = default_pen(*lines_.back());
  }
  grid_.resize(rows, columns, kWindowBlank);
}

ScreenCell InterleavedView::default_pen(const Line& line) const {
  return ScreenCell{' ', line.label.colour, kScreenBackground, 0, 0};
}

void InterleavedView::put_line_chars(int line, const uint8_t* bytes, std::size_t count, uint64_t) {
  if (line < 0 || static_cast<std::size_t>(line) >= lines_.size()) return;
  lines_[static_cast<std::size_t>(line)]->parser.feed(bytes, count);
  place_cursor();
}

void InterleavedView::Reader::text(const uint8_t* ascii, std::size_t count) const {
  InterleavedView& v = *view;
  while (count > 0) {
    // A full row is left only when more text comes, so a line end right after its last cell adds
    // no empty row. With a text width of 70, 100 characters fill 70 cells and then 30 of the next
    // row.
    if (!v.owns_row(*line) || line->column >= v.text_width()) v.begin_row(*line);
    const std::size_t piece =
        std::min(count, static_cast<std::size_t>(v.text_width() - line->column));
    const int first = v.text_start_ + line->column;
    v.grid_.mend_wide_edges(v.row_, first, first + static_cast<int>(piece) - 1);
    ScreenCell* const cells = v.grid_.row_to_change(v.row_) + first;
    const ScreenCell& pen = line->pen;
    for (std::size_t i = 0; i < piece; ++i) {
      cells[i] = ScreenCell{ascii[i], pen.fg, pen.bg, pen.attributes, 0};
    }
    line->column += static_cast<int>(piece);
    ascii += piece;
    count -= piece;
  }
  line->line_open = true;
}

void InterleavedView::Reader::character(char32_t c) const {
  // C1 controls, which a terminal may obey even written as UTF-8, are no text; a combining
  // mark would join the character before it, which a cell has no room for.
  if (c < 0xA0) return;
  const int width = char_width(c);
  InterleavedView& v = *view;
  if (width == 0 || width > v.text_width()) return;
  // A wide character that does not fit goes on in the next row.
  if (!v.owns_row(*line) || line->column + width > v.text_width()) v.begin_row(*line);
  const int first = v.text_start_ + line->column;
  v.grid_.mend_wide_edges(v.row_, first, first + width - 1);
  ScreenCell* const cells = v.grid_.row_to_change(v.row_) + first;
  cells[0] = ScreenCell{c, line->pen.fg, line->pen.bg, line->pen.attributes, 0};
  // The right half repeats the colours but holds kWideTail and lacks kCellWide, so that row_text
  // takes the character once.
  if (width == 2) {
    cells[0].attributes |= kCellWide;
    cells[1] = cells[0];
    cells[1].ch = kWideTail;
    cells[1].attributes &= static_cast<uint8_t>(~kCellWide);
  }
  line->column += width;
  line->line_open = true;
}

void InterleavedView::Reader::control(uint8_t byte) const {
  InterleavedView& v = *view;
  switch (byte) {
    case '\r':
      // cr_ignored wins when both options are set.
      if (v.options_.cr_ignored) return;
      if (v.options_.cr_ends_line) {
        v.line_end(*line);
      } else {
        // The row stays the line's, so text that follows overwrites what is there.
        line->column = 0;
      }
      return;
    case '\n':
    case '\v':
    case '\f':
      v.line_end(*line);
      return;
    case '\b':
      if (v.owns_row(*line) && line->column > 0) --line->column;
      return;
    case '\t':
      v.tab(*line);
      return;
    default:
      return;
  }
}

void InterleavedView::Reader::control_sequence(const Ecma48Sequence& sequence) const {
  // Sequences with a leader or intermediates mean something else even with the same final byte,
  // and are dropped.
  if (sequence.leader != 0 || sequence.intermediate_count != 0) return;
  if (sequence.final == 'm') {
    select_graphic_rendition(line->pen, sequence, view->default_pen(*line));
  } else if (sequence.final == 'K') {
    view->erase_in_row(*line, sequence.parameter(0, 0));
  }
}

void InterleavedView::line_end(Line& line) {
  // A line end right after another is an empty line, and shows as a row of its own.
  if (!line.line_open) begin_row(line);
  // If another line has taken the row since, it keeps it: after "ab" from A and "x" from B, a line
  // end from A adds no row and leaves B's alone.
  if (owns_row(line)) row_line_ = nullptr;
  line.line_open = false;
  line.column = 0;
}

void InterleavedView::tab(Line& line) {
  if (!owns_row(line)) begin_row(line);
  // Column 3 goes to 8, and 8 to 16, but not past the text's width; the cells skipped keep what
  // they hold.
  line.column = std::min((line.column / kTabStop + 1) * kTabStop, text_width());
  line.line_open = true;
}

void InterleavedView::erase_in_row(Line& line, int mode) {
  if (!owns_row(line)) return;
  const int last = text_width() - 1;
  const int first = mode == 0 ? line.column : 0;
  // In a full row the column is one past the last cell: mode 1 then stops at the last cell, and
  // mode 0 finds nothing to erase.
  const int end = mode == 1 ? std::min(line.column, last) : last;
  if (mode < 0 || mode > 2 || first > end) return;
  grid_.mend_wide_edges(row_, text_start_ + first, text_start_ + end);
  grid_.fill(row_, text_start_ + first, text_start_ + end,
             ScreenCell{' ', line.pen.fg, line.pen.bg, 0, 0});
}

void InterleavedView::begin_row(Line& line) {
  row_ = next_row(row_);
  grid_.fill_row(row_, kWindowBlank);
  draw_label(grid_.row_to_change(row_), line.label, text_start_ - 1);
  // Both are set together, but line_end clears row_line_ alone; place_cursor can tell from this
  // that the row was ended.
  row_line_ = &line;
  last_line_ = &line;
  line.column = 0;
}

void InterleavedView::place_cursor() const {
  int row = std::max(row_, 0);
  int column = 0;
  if (last_line_ != nullptr && owns_row(*last_line_)) {
    column = text_start_ + last_line_->column;
  } else if (row_ >= 0) {
    // The row was ended, so the cursor waits where the next one will begin, or on the last row
    // when there is none below.
    row = std::min(row_ + 1, grid_.rows() - 1);
  }
  // Screen columns count from 1. After a full row of 80 the column is 80, which is held to 79 and
  // gives 80, the last one.
  set_text_position(static_cast<int16_t>(ScreenGeometry::kWindowFirstRow + row),
                    static_cast<int16_t>(std::min(column, grid_.columns() - 1) + 1));
}

void InterleavedView::clear() {
  grid_.fill_all(kWindowBlank);
  row_ = -1;
  row_line_ = nullptr;
  // Pens, parsers and line_open stay, so a sequence begun before the clear can still be completed
  // after it.
  for (const auto& line : lines_) line->column = 0;
  set_text_position(ScreenGeometry::kWindowFirstRow, 1);
}

void InterleavedView::resize(int rows, int columns) {
  row_ -= fit_grid(rows, columns, std::max(row_, 0));
  // Comes after fit_grid, since text_width() reads the grid's new width.
  for (const auto& line : lines_) line->column = std::min(line->column, text_width());
}

}  // namespace quern
