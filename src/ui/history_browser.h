#pragma once

#include <cstdint>
#include <string>

#include "ui/cell_grid.h"
#include "ui/history.h"

namespace quern {

// What the window shows while the user looks back: the rows of the history and, below them,
// the live window's rows, as one column of rows counted as the history counts them (the live
// window's first row is history.end()). The view stays on the rows the user chose while new
// rows come in behind it; the live view goes on without it.
class HistoryBrowser {
 public:
  explicit HistoryBrowser(const History& history) : history_(history) {}

  bool browsing() const { return browsing_; }
  // Starts looking back from the live window (top at its first row), or ends it.
  void start(const CellGrid& live);
  void stop() { browsing_ = false; }

  // The moves of the keys: each gives false when it brings the view to the live window,
  // which ends the browsing. Page moves go a window's height.
  bool page_up();
  bool page_down();
  bool line_up();
  bool line_down();
  bool to_oldest();

  // Finds text from the row above the view on towards older rows, or (newer) from the row
  // below the last match towards the live window's end; an earlier match goes on from where
  // it was. Case counts only when the text has a capital letter. True when found: the row is
  // brought into view and the match marked.
  bool search(const std::string& text, bool newer, const CellGrid& live);
  bool next_match(bool newer, const CellGrid& live);
  bool has_pattern() const { return !pattern_.empty(); }

  // Draws the rows in view into grid, the live rows as live shows them now.
  void draw(const CellGrid& live);
  CellGrid& grid() { return grid_; }

  // Where the view is: its first row counted from 1 among all rows kept and live ones.
  uint64_t row_number() const { return top_ - history_.first() + 1; }
  uint64_t row_count(const CellGrid& live) const {
    return history_.end() - history_.first() + static_cast<uint64_t>(live.rows());
  }

 private:
  bool settle();  // the top within the rows kept; false once it reaches the live window
  bool find_from(uint64_t row, bool newer, const CellGrid& live);
  bool matches(uint64_t row, const CellGrid& live);

  const History& history_;
  CellGrid grid_;
  bool browsing_ = false;
  uint64_t top_ = 0;
  int rows_ = 0;
  int live_rows_ = 0;
  std::string pattern_;
  bool ignore_case_ = false;
  // The last match: its row, and its first and last cell; none while match_row_ is ~0.
  uint64_t match_row_ = ~uint64_t{0};
  int match_first_ = 0;
  int match_last_ = 0;
};

}  // namespace quern
