#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "ui/cell_grid.h"

namespace quern {

// Every row that leaves the window, in every view, up to a bound: the oldest go first. A row
// is kept as the runs of its cells (colours, attributes, UTF-8 text), without the blanks at
// its end, so that memory follows what the rows hold rather than the terminal's width.
class History final : public RowSink {
 public:
  static constexpr std::size_t kDefaultRows = 100000;

  explicit History(std::size_t bound = kDefaultRows) : bound_(bound) {}

  void row_left(const ScreenCell* cells, int columns) override;

  // Rows are counted from the first ever kept: the oldest still kept is first(), the next to
  // come end().
  uint64_t first() const { return end_ - rows_.size(); }
  uint64_t end() const { return end_; }
  std::size_t size() const { return rows_.size(); }
  // Fills cells (columns of them) with the kept row as it was shown; the blanks it ended with
  // as they were.
  void row(uint64_t index, ScreenCell* cells, int columns) const;
  // The row's text, a character a cell (a wide one once), with the cell each byte of it
  // stands in.
  void text(uint64_t index, std::string& text, std::basic_string<uint16_t>& cells) const;
  // Heap bytes that the rows take, for the benchmark of its bound.
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bound_;
  std::deque<std::string> rows_;
  uint64_t end_ = 0;
  std::size_t bytes_ = 0;
};

// A row's characters as text and the cell of each byte: what a search looks in.
void row_text(const ScreenCell* cells, int columns, std::string& text,
              std::basic_string<uint16_t>& cell_of_byte);

}  // namespace quern
