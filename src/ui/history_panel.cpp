/*
 * Turns keys into moves and searches of the history browser and keeps the message row in step with
 * them. take_key first passes keys to an open question, then decides whether a key may start
 * looking back, and ends most paths in moved, which either redraws or returns to the live window.
 * While asking_ is set the message row belongs to the question, so refresh does nothing until
 * ask_key has closed it.
 */
#include "ui/history_panel.h"

#include "base/utf8.h"
#include "ui/key_codes.h"
#include "ui/screen_layout.h"

namespace quern {

bool HistoryPanel::take_key(uint8_t code, uint8_t scan, char32_t typed, const CellGrid& live,
                            int64_t received) {
  if (asking_) {
    ask_key(code, typed, live, received);
    return true;
  }
  const bool extended = code == kFunctionKeyPrefix || code == kGreyKeyPrefix;
  if (!extended && code != '/' && code != 'n' && code != 'N') return false;
  // From the live window only keys that lead upwards begin looking back, and n or N only once
  // there is a pattern; the others are left to the caller.
  if (!browsing() && (extended || code == 'n' || code == 'N')) {
    if (extended && scan != kScanPageUp && scan != kScanUp && scan != kScanHome) return false;
    if (!extended && !browser_.has_pattern()) return false;
    browser_.start(live);
    received_at_start_ = received;
  }
  note_.clear();
  if (code == '/') {
    asking_ = true;
    asked_.clear();
    say("/");
    return true;
  }
  if (code == 'n' || code == 'N') {
    if (!browser_.next_match(code == 'N', live)) note_ = "  not found";
    // Browsing goes on even without a match, so that the note can be read.
    moved(true, live, received);
    return true;
  }
  switch (scan) {
    case kScanPageUp:
      moved(browser_.page_up(), live, received);
      return true;
    case kScanPageDown:
      moved(browser_.page_down(), live, received);
      return true;
    case kScanUp:
      moved(browser_.line_up(), live, received);
      return true;
    case kScanDown:
      moved(browser_.line_down(), live, received);
      return true;
    case kScanHome:
      moved(browser_.to_oldest(), live, received);
      return true;
    case kScanEnd:
      browser_.stop();
      moved(false, live, received);
      return true;
    default:
      return browsing();  // nothing else moves the view, nor reaches the live keys
  }
}

void HistoryPanel::ask_key(uint8_t code, char32_t typed, const CellGrid& live, int64_t received) {
  if (code == kKeyEscape) {
    asking_ = false;
  } else if (code == kKeyEnter) {
    asking_ = false;
    if (!asked_.empty()) {
      // The question can be asked from the live window; looking back then begins only here, with a
      // text to find.
      if (!browsing()) {
        browser_.start(live);
        received_at_start_ = received;
      }
      if (!browser_.search(asked_, false, live)) note_ = "  not found: " + asked_;
    }
  } else if (code == kKeyBackspace) {
    // Removes a whole character: for "é" (C3 A9) the continuation byte A9 goes first, then the
    // lead byte C3 below.
    while (!asked_.empty() && (static_cast<uint8_t>(asked_.back()) & 0xC0) == 0x80) {
      asked_.pop_back();
    }
    if (!asked_.empty()) asked_.pop_back();
  } else if (typed != 0) {
    append_utf8(typed, asked_);
  } else if (code >= 0x20 && code < 0x7F) {
    asked_ += static_cast<char>(code);
  }
  if (asking_) {
    say("/" + asked_);
  } else {
    // ESC or an empty text asked from the live window ends up in stop, which clears the question
    // from the message row.
    moved(browsing(), live, received);
  }
}

void HistoryPanel::moved(bool still_browsing, const CellGrid& live, int64_t received) {
  if (!still_browsing) {
    stop();
    return;
  }
  refresh(live, received);
}

void HistoryPanel::refresh(const CellGrid& live, int64_t received) {
  if (asking_) return;
  // Drawn before the text is made, as draw may raise top_ to the oldest kept row, from which
  // row_number counts.
  browser_.draw(live);
  std::string text = "History: row " + std::to_string(browser_.row_number()) + " of " +
                     std::to_string(browser_.row_count(live)) + " - End: live  /: search";
  if (received > received_at_start_) {
    text += "  " + std::to_string(received - received_at_start_) + " bytes new";
  }
  say(text + note_);
}

// The browser keeps its pattern, so n and N still work afterwards.
void HistoryPanel::stop() {
  browser_.stop();
  asking_ = false;
  note_.clear();
  clear_notice();
}

void HistoryPanel::say(const std::string& text) { show_notice(text.c_str(), false); }

}  // namespace quern
