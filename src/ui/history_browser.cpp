/*
 * Moves a view over the kept rows with the live window's rows below them, searches both, and draws
 * the result into a grid of its own. The key moves change top_ and let settle decide whether
 * browsing goes on; search and next_match pick a starting row, and find_from walks from there
 * until matches succeeds. The history may drop rows between calls, so a remembered row number can
 * be older than first() and is brought back into range before use. draw copies the rows afresh and
 * marks the last match.
 */
#include "ui/history_browser.h"

#include <algorithm>
#include <cctype>

namespace quern {

namespace {

// Works byte by byte and keeps the length, so that a position found in the folded text also fits
// the cell list of the unfolded one.
std::string folded(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool has_capital(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

// Leaves top_ at end(), where settle would end the browsing at once, so a move upwards or a search
// has to follow.
void HistoryBrowser::start(const CellGrid& live) {
  rows_ = live.rows();
  live_rows_ = live.rows();
  grid_.resize(live.rows(), live.columns());
  top_ = history_.end();
  browsing_ = true;
}

// With an empty history first() equals end(), so any move ends the browsing.
bool HistoryBrowser::settle() {
  top_ = std::max(top_, history_.first());
  if (top_ >= history_.end()) {
    browsing_ = false;
    match_row_ = ~uint64_t{0};
  }
  return browsing_;
}

bool HistoryBrowser::page_up() {
  // Goes no further than the rows above: with first() at 100, top_ at 105 and 24 rows, it moves 5.
  top_ -= std::min<uint64_t>(top_ - history_.first(), static_cast<uint64_t>(rows_));
  return settle();
}

bool HistoryBrowser::page_down() {
  // With end() at 200 and 24 rows, a view at 180 would reach 204, and settle goes back to the live
  // window.
  top_ += static_cast<uint64_t>(rows_);
  return settle();
}

bool HistoryBrowser::line_up() {
  if (top_ > history_.first()) --top_;
  return settle();
}

bool HistoryBrowser::line_down() {
  ++top_;
  return settle();
}

bool HistoryBrowser::to_oldest() {
  top_ = history_.first();
  return settle();
}

bool HistoryBrowser::search(const std::string& text, bool newer, const CellGrid& live) {
  pattern_ = text;
  ignore_case_ = !has_capital(text);
  // Forgets the earlier match, so that next_match starts from the view.
  match_row_ = ~uint64_t{0};
  return next_match(newer, live);
}

bool HistoryBrowser::next_match(bool newer, const CellGrid& live) {
  if (pattern_.empty()) return false;
  live_rows_ = live.rows();
  const uint64_t last = history_.end() + static_cast<uint64_t>(live_rows_);
  uint64_t from = 0;
  if (match_row_ != ~uint64_t{0}) {
    if (!newer && match_row_ == history_.first()) return false;
    from = newer ? match_row_ + 1 : match_row_ - 1;
  } else if (newer) {
    from = top_;
  } else {
    if (top_ == history_.first()) return false;
    from = top_ - 1;
  }
  if (from >= last) return false;
  // The row of the last match may have been dropped meanwhile; the search then starts at the
  // oldest kept.
  return find_from(std::max(from, history_.first()), newer, live);
}

bool HistoryBrowser::find_from(uint64_t row, bool newer, const CellGrid& live) {
  const uint64_t last = history_.end() + static_cast<uint64_t>(live_rows_);
  for (;;) {
    if (matches(row, live)) {
      match_row_ = row;
      // Into view: at the top, but never past the live window's first row.
      if (row < top_ || row >= top_ + static_cast<uint64_t>(rows_)) {
        // A match in a live row can put top_ at end(); settle is not called, so browsing goes on
        // and the mark is seen.
        top_ = std::min(row, history_.end());
      }
      return true;
    }
    if (newer) {
      if (++row >= last) return false;
    } else {
      if (row == history_.first()) return false;
      --row;
    }
  }
}

bool HistoryBrowser::matches(uint64_t row, const CellGrid& live) {
  std::string text;
  std::basic_string<uint16_t> cells;
  if (row < history_.end()) {
    history_.text(row, text, cells);
  } else {
    row_text(live.row(static_cast<int>(row - history_.end())), live.columns(), text, cells);
  }
  const std::size_t at = ignore_case_ ? folded(text).find(folded(pattern_)) : text.find(pattern_);
  if (at == std::string::npos) return false;
  match_first_ = cells[at];
  // The cell of the match's last byte; the pattern must not be empty, which next_match sees to.
  match_last_ = cells[at + pattern_.size() - 1];
  return true;
}

void HistoryBrowser::draw(const CellGrid& live) {
  live_rows_ = live.rows();
  // Rows that went past the bound while the user looked at them are gone: the view starts
  // at the oldest kept.
  top_ = std::max(top_, history_.first());
  if (grid_.rows() != live.rows() || grid_.columns() != live.columns()) {
    rows_ = live.rows();
    grid_.resize(live.rows(), live.columns());
  }
  for (int r = 0; r < rows_; ++r) {
    const uint64_t row = top_ + static_cast<uint64_t>(r);
    ScreenCell* const cells = grid_.row_to_change(r);
    if (row < history_.end()) {
      history_.row(row, cells, grid_.columns());
    } else if (row - history_.end() < static_cast<uint64_t>(live.rows())) {
      std::copy_n(live.row(static_cast<int>(row - history_.end())), grid_.columns(), cells);
    } else {
      std::fill_n(cells, grid_.columns(), ScreenCell{});
    }
    if (row == match_row_) {
      for (int c = match_first_; c <= match_last_ && c < grid_.columns(); ++c) {
        // Flipping, not setting, the bit makes a match stand out in reversed text too, and since
        // the cells were just copied, repeated draws do not undo it.
        cells[c].attributes ^= kCellReverse;
      }
    }
  }
}

}  // namespace quern
