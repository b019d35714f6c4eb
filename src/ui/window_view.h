#pragma once

#include <cstddef>
#include <cstdint>

namespace quern {

// How the receive window's rows show the received bytes. The cell view is the teletype-like
// ReceiveWindow; the other views lay the same bytes out as text lines or as hex rows.
class WindowView {
 public:
  virtual ~WindowView() = default;
  // offset: how many bytes had been received before the first of these.
  virtual void put_chars(const uint8_t* bytes, std::size_t count, uint64_t offset) = 0;
  // Blanks the window and starts again on its first row.
  virtual void clear() = 0;
};

// The program-wide receive window seen as a view.
WindowView& cell_view();

// For the views: the window's rows blanked, or moved up one row with the last one blank, in
// the colours in force.
void blank_window_rows();
void scroll_window_rows();

}  // namespace quern
