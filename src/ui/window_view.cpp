#include "ui/window_view.h"

#include "ui/console.h"
#include "ui/receive_window.h"
#include "ui/screen_layout.h"
#include "ui/text_screen.h"

namespace quern {

namespace {

class CellView final : public WindowView {
 public:
  void put_chars(const uint8_t* bytes, std::size_t count, uint64_t) override {
    receive_window.put_chars(bytes, count);
  }
  void clear() override { receive_window.clear(); }
};

}  // namespace

WindowView& cell_view() {
  static CellView view;
  return view;
}

void blank_window_rows() {
  for (int16_t row = kReceiveFirstRow; row <= kReceiveLastRow; ++row) {
    set_text_position(row, 1);
    blank_line();
  }
}

void scroll_window_rows() { console_screen().scroll_rows(kReceiveFirstRow, kReceiveLastRow); }

}  // namespace quern
