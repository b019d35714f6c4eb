/*
 * Packs each row that leaves the window into one string of colour and attribute runs, and unpacks
 * it again as cells or as searchable text. row_left writes the format and drops the oldest row
 * once the bound is passed; row and text read it through for_each_run, so writer and reader must
 * change together. Rows keep their number for good, and callers must pass an index from first() up
 * to, but not including, end(), since nothing here checks it.
 */
#include "ui/history.h"

#include <algorithm>

#include "base/utf8.h"

namespace quern {

namespace {

// A row's form: the colours of the blank its end is padded with, then runs of cells of the
// same rendition, each its foreground, background, attributes and number of cells (the
// right half of a wide character not counted: it comes with the left), then their UTF-8.
constexpr std::size_t kMaxRun = 255;

bool same_rendition(const ScreenCell& a, const ScreenCell& b) {
  return a.fg == b.fg && a.bg == b.bg && a.attributes == b.attributes;
}

// A blank with any attribute set is not padding, because the stored padding carries two colours
// and nothing else.
bool is_pad(const ScreenCell& cell, const ScreenCell& last) {
  return cell.ch == ' ' && cell.attributes == 0 && cell.fg == last.fg && cell.bg == last.bg;
}

// Calls each(cell) for the row's cells but the right halves of wide characters.
template <typename Each>
void for_each_run(const std::string& row, Each each) {
  const std::string_view text(row);
  std::size_t at = 2;
  while (at < row.size()) {
    ScreenCell rendition{' ', static_cast<uint8_t>(row[at]), static_cast<uint8_t>(row[at + 1]),
                         static_cast<uint8_t>(row[at + 2]), 0};
    std::size_t count = static_cast<uint8_t>(row[at + 3]);
    at += 4;
    for (; count > 0; --count) {
      // At least 1, so that the loop moves on even if utf8_sequence_length gives 0.
      const std::size_t length =
          static_cast<uint8_t>(row[at]) < 0x80
              ? 1
              : std::max<std::size_t>(1, utf8_sequence_length(text.substr(at)));
      rendition.ch =
          length == 1 ? static_cast<uint8_t>(row[at]) : decode_utf8(text.substr(at, length));
      each(rendition, at, length);
      at += length;
    }
  }
}

}  // namespace

void History::row_left(const ScreenCell* cells, int columns) {
  if (bound_ == 0 || columns <= 0) return;
  int used = columns;
  const ScreenCell& last = cells[columns - 1];
  const bool padded = last.ch == ' ' && last.attributes == 0;
  if (padded) {
    while (used > 0 && is_pad(cells[used - 1], last)) --used;
  }
  std::string row;
  row += static_cast<char>(padded ? last.fg : kTerminalDefault);
  row += static_cast<char>(padded ? last.bg : kTerminalDefault);
  for (int c = 0; c < used;) {
    // The count's byte is reserved here and filled in after the run, whose length is not known
    // before.
    const std::size_t count_at = row.size() + 3;
    row += static_cast<char>(cells[c].fg);
    row += static_cast<char>(cells[c].bg);
    row += static_cast<char>(cells[c].attributes);
    row += '\0';
    std::size_t count = 0;
    const ScreenCell start = cells[c];
    for (; c < used && same_rendition(cells[c], start) && count < kMaxRun; ++c) {
      // A right half whose attributes lack its left half's kCellWide starts another run, which may
      // end up with a count of 0; for_each_run then steps over its header alone.
      if (cells[c].ch == kWideTail) continue;
      append_utf8(cells[c].ch, row);
      ++count;
    }
    row[count_at] = static_cast<char>(count);
  }
  // Taken before the move, which leaves row's capacity unspecified.
  bytes_ += row.capacity();
  rows_.push_back(std::move(row));
  ++end_;
  // first() rises by one with each row dropped, so the rows that stay keep their indexes.
  if (rows_.size() > bound_) {
    bytes_ -= rows_.front().capacity();
    rows_.pop_front();
  }
}

void History::row(uint64_t index, ScreenCell* cells, int columns) const {
  const std::string& row = rows_[index - first()];
  const ScreenCell pad{' ', static_cast<uint8_t>(row[0]), static_cast<uint8_t>(row[1]), 0, 0};
  int c = 0;
  for_each_run(row, [&](const ScreenCell& cell, std::size_t, std::size_t) {
    // A row kept from a wider window is cut off at columns; a shorter one is filled up with pad
    // below.
    if (c < columns) cells[c++] = cell;
    if ((cell.attributes & kCellWide) != 0 && c < columns) {
      cells[c++] = ScreenCell{kWideTail, cell.fg, cell.bg, cell.attributes, 0};
    }
  });
  std::fill(cells + c, cells + std::max(c, columns), pad);
}

void History::text(uint64_t index, std::string& text, std::basic_string<uint16_t>& cells) const {
  text.clear();
  cells.clear();
  const std::string& row = rows_[index - first()];
  uint16_t cell = 0;
  for_each_run(row, [&](const ScreenCell& one, std::size_t at, std::size_t length) {
    text.append(row, at, length);
    // One entry for each byte: "aé" gives 0, 1, 1, and what follows a wide character in cell 0
    // stands in cell 2.
    cells.append(length, cell);
    cell = static_cast<uint16_t>(cell + ((one.attributes & kCellWide) != 0 ? 2 : 1));
  });
}

void row_text(const ScreenCell* cells, int columns, std::string& text,
              std::basic_string<uint16_t>& cell_of_byte) {
  text.clear();
  cell_of_byte.clear();
  // c counts right halves too, so the cell numbers agree with those of History::text.
  for (int c = 0; c < columns; ++c) {
    if (cells[c].ch == kWideTail) continue;
    const std::size_t before = text.size();
    append_utf8(cells[c].ch, text);
    cell_of_byte.append(text.size() - before, static_cast<uint16_t>(c));
  }
}

}  // namespace quern
