#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "ui/screen_cell.h"

namespace quern {

// The largest screen Quern draws; a larger terminal shows it at its top left.
inline constexpr int kMaxRows = 512;
inline constexpr int kMaxColumns = 1024;

// A set of row indices 0 to kMaxRows - 1: which rows of a grid changed.
class RowSet {
 public:
  static constexpr int kNone = kMaxRows;

  void add(int row) { words_[row >> 6] |= uint64_t{1} << (row & 63); }
  void remove(int row) { words_[row >> 6] &= ~(uint64_t{1} << (row & 63)); }
  // Rows first to last, both included, a word at a time: a scroll adds every row of its
  // region.
  void add_range(int first, int last) {
    for (int word = first >> 6; word <= last >> 6; ++word) {
      uint64_t bits = ~uint64_t{0};
      if (word == first >> 6) bits &= ~uint64_t{0} << (first & 63);
      if (word == last >> 6) bits &= ~uint64_t{0} >> (63 - (last & 63));
      words_[word] |= bits;
    }
  }
  void add_all() {
    for (uint64_t& word : words_) word = ~uint64_t{0};
  }
  bool contains(int row) const { return (words_[row >> 6] >> (row & 63) & 1u) != 0; }
  bool empty() const {
    for (const uint64_t word : words_) {
      if (word != 0) return false;
    }
    return true;
  }
  // The first row of the set from row on; kNone when there is none.
  int next(int row) const {
    for (int word = row >> 6; word < kWords; ++word) {
      uint64_t bits = words_[word];
      if (word == row >> 6) bits &= ~uint64_t{0} << (row & 63);
      if (bits != 0) return word * 64 + std::countr_zero(bits);
    }
    return kNone;
  }
  void clear() {
    for (uint64_t& word : words_) word = 0;
  }
  RowSet& operator|=(const RowSet& other) {
    for (int word = 0; word < kWords; ++word) words_[word] |= other.words_[word];
    return *this;
  }

 private:
  static constexpr int kWords = kMaxRows / 64;
  uint64_t words_[kWords] = {};
};

// Takes the rows that a grid's scroll moves out of its top: a history keeps them.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void row_left(const ScreenCell* cells, int columns) = 0;
};

// Rows of cells, counted from 0, whose order is a table of row numbers: moving a block of
// rows up or down (a scroll) turns the table, not the cells, so a line feed at the bottom of
// a full screen costs one row whatever the screen's size. It remembers which rows changed.
class CellGrid {
 public:
  CellGrid() = default;
  CellGrid(int rows, int columns, ScreenCell blank = {}) { resize(rows, columns, blank); }

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  ScreenCell* row(int r) { return &cells_[static_cast<std::size_t>(order_[r]) * columns_]; }
  const ScreenCell* row(int r) const {
    return &cells_[static_cast<std::size_t>(order_[r]) * columns_];
  }
  const ScreenCell& cell(int r, int c) const { return row(r)[c]; }
  // A row to write into: it counts as changed.
  ScreenCell* row_to_change(int r) {
    changed_.add(r);
    return row(r);
  }

  // A new size, within kMaxRows and kMaxColumns. What fits stays where it was, counted from
  // the top left; new cells are blank. Every row counts as changed.
  void resize(int rows, int columns, ScreenCell blank = {});
  // Cells first to last (both included) of the row, blank.
  void fill(int r, int first, int last, ScreenCell blank);
  void fill_row(int r, ScreenCell blank) { fill(r, 0, columns_ - 1, blank); }
  // Cells first to last of the row are to be written: the other half of a wide character
  // that they would cut in two is blanked, so that no half is left to show.
  void mend_wide_edges(int r, int first, int last);
  void fill_all(ScreenCell blank);
  // Rows top to bottom (both included) move up by count, the count rows at the bottom come
  // in blank. scroll_down moves them the other way. A scroll of every row up hands the
  // rows it moves out to the row sink, if there is one.
  void scroll_up(int top, int bottom, int count, ScreenCell blank);
  void scroll_down(int top, int bottom, int count, ScreenCell blank);

  const RowSet& changed() const { return changed_; }
  // Gives the rows changed since the last call and forgets them.
  RowSet take_changed() {
    const RowSet rows = changed_;
    changed_.clear();
    return rows;
  }
  void mark_all_changed() { changed_.add_all(); }
  void set_row_sink(RowSink* sink) { sink_ = sink; }

 private:
  int rows_ = 0;
  int columns_ = 0;
  std::vector<ScreenCell> cells_;
  std::vector<uint16_t> order_;  // the storage row of each row
  RowSet changed_;
  RowSink* sink_ = nullptr;
};

}  // namespace quern
