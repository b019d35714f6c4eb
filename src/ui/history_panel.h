#pragma once

#include <cstdint>
#include <string>

#include "ui/cell_grid.h"
#include "ui/history.h"
#include "ui/history_browser.h"

namespace quern {

// The keys and the message row of looking back: Page Up and Down, Up and Down, Home and End
// move through the history; / asks on the message row for a text to find, n and N find it
// again, older and newer; ESC leaves the question. While the user looks back the message
// row says where the view is and how many bytes came meanwhile.
class HistoryPanel {
 public:
  explicit HistoryPanel(std::size_t bound) : history_(bound), browser_(history_) {}

  History& history() { return history_; }
  bool browsing() const { return browser_.browsing(); }
  bool asking() const { return asking_; }
  // What the window is to show while looking back.
  CellGrid& grid() { return browser_.grid(); }

  // Takes a key if it is one of looking back: an extended key (prefix and scan code), or a
  // character while the question is asked, or /, n and N. live is the live window; received
  // the bytes received so far. True when the key was taken.
  bool take_key(uint8_t code, uint8_t scan, char32_t typed, const CellGrid& live, int64_t received);
  // Draws the view and the message row again: the live rows in view and the count of bytes
  // that came since looking back began.
  void refresh(const CellGrid& live, int64_t received);
  // Back to the live window, the message row cleared.
  void stop();

 private:
  void ask_key(uint8_t code, char32_t typed, const CellGrid& live, int64_t received);
  void moved(bool still_browsing, const CellGrid& live, int64_t received);
  void say(const std::string& text);

  History history_;
  HistoryBrowser browser_;
  bool asking_ = false;
  std::string asked_;  // the text typed so far
  std::string note_;   // said after the view's place, until the next key ("not found")
  int64_t received_at_start_ = 0;
};

}  // namespace quern
