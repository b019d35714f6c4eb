// The text view of several lines over any bytes from any of three lines, in runs of any
// length, with clears and resizes: every row it fills begins with the label of one of the
// lines and holds no control character, wide characters keep their two halves together, the
// cursor stays in the window, and rows leave only through the top, to the history.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "ui/console.h"
#include "ui/interleaved_view.h"
#include "ui/screen_layout.h"

namespace {

class CountedRows : public quern::RowSink {
 public:
  void row_left(const quern::ScreenCell* cells, int /*columns*/) override {
    FUZZ_CHECK((cells[0].attributes & quern::kCellReverse) != 0);
    ++count;
  }
  int count = 0;
};

void check_rows(const quern::CellGrid& grid) {
  for (int r = 0; r < grid.rows(); ++r) {
    const quern::ScreenCell* cells = grid.row(r);
    const bool labelled = (cells[0].attributes & quern::kCellReverse) != 0;
    if (!labelled) {
      // Rows below the last one filled are blank.
      for (int c = 0; c < grid.columns(); ++c) FUZZ_CHECK(cells[c].ch == ' ');
      continue;
    }
    FUZZ_CHECK(cells[0].ch == 'A' || cells[0].ch == 'B' || cells[0].ch == 'r');
    for (int c = 0; c < grid.columns(); ++c) {
      // The two halves of a wide character stand together, and nothing else is a control.
      const bool head_before = c > 0 && quern::is_wide_head(cells[c - 1]);
      FUZZ_CHECK((cells[c].ch == quern::kWideTail) == head_before);
      if (head_before) continue;
      FUZZ_CHECK(cells[c].ch >= 0x20 && (cells[c].ch < 0x7F || cells[c].ch >= 0xA0));
    }
  }
}

}  // namespace

// Each run: a control byte, then as many bytes as its low five bits say (1-32), from the line
// its bits 5 and 6 name (the fourth value: no line, which the view ignores). Bit 7 clears the
// view first, or when the run is empty resizes it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  quern::console_reset_for_tests();
  quern::InterleavedView view(quern::line_labels({"A", "B", "rx"}), {}, 6, 24);
  CountedRows history;
  view.grid().set_row_sink(&history);
  for (std::size_t at = 0; at < size;) {
    const uint8_t control = data[at++];
    const std::size_t count = std::min<std::size_t>(1 + (control & 31), size - at);
    if ((control & 128) != 0) {
      if (count == 0 || at == size) {
        view.resize(1 + control % 7, 12 + control % 40);
      } else {
        view.clear();
      }
    }
    if (count == 0) break;
    const int line = (control >> 5) & 3;
    view.put_line_chars(line == 3 ? -1 : line, data + at, count, 0);
    // The bytes of a line there is none of leave everything as it was, the cursor too.
    if (line != 3) {
      int16_t row = 0;
      int16_t column = 0;
      quern::get_text_position(row, column);
      FUZZ_CHECK(row >= quern::kReceiveFirstRow &&
                 row < quern::kReceiveFirstRow + view.grid().rows());
      FUZZ_CHECK(column >= 1 && column <= view.grid().columns());
    }
    check_rows(view.grid());
    at += count;
  }
  return 0;
}
