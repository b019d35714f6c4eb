// The text view against libvterm, and alone over any bytes. The first byte of an input picks
// the window's size; then the same input is read twice:
// - as choices for bytes after the grammar (terminal_bytes.h), which the view takes piece by
//   piece, each cut in two, and libvterm whole: both must show the same cells and cursor;
// - as the bytes themselves, in reads, each read's first byte saying how many follow (its
//   low six bits) and whether the window takes a new size first (bit 6): whatever the bytes,
//   the view keeps its cursor in the window, every wide character has both halves, no cell
//   holds a control, and the rows that leave go to the sink whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "reference_terminal.h"
#include "terminal_bytes.h"
#include "ui/text_view.h"

namespace {

using quern::ScreenCell;
using quern::TextView;

class CheckedSink final : public quern::RowSink {
 public:
  explicit CheckedSink(const TextView& view) : view_(view) {}
  void row_left(const ScreenCell* cells, int columns) override {
    FUZZ_CHECK(columns == view_.columns());
    // Read every cell, so that AddressSanitizer sees a row handed over short.
    for (int c = 0; c < columns; ++c) checksum_ += cells[c].ch;
  }

 private:
  const TextView& view_;
  uint32_t checksum_ = 0;
};

void check_window(const TextView& view) {
  FUZZ_CHECK(view.cursor_row() >= 0 && view.cursor_row() < view.rows());
  FUZZ_CHECK(view.cursor_column() >= 0 && view.cursor_column() < view.columns());
  const quern::CellGrid& grid = view.grid();
  for (int r = 0; r < grid.rows(); ++r) {
    const ScreenCell* row = grid.row(r);
    for (int c = 0; c < grid.columns(); ++c) {
      const ScreenCell& cell = row[c];
      FUZZ_CHECK(cell.unused == 0);
      FUZZ_CHECK(cell.ch <= 0x10FFFF);
      if ((cell.attributes & quern::kCellWide) != 0) {
        FUZZ_CHECK(c + 1 < grid.columns() && row[c + 1].ch == quern::kWideTail);
      }
      if (cell.ch == quern::kWideTail) {
        FUZZ_CHECK(c > 0 && (row[c - 1].attributes & quern::kCellWide) != 0);
      } else {
        FUZZ_CHECK(cell.ch >= 0x20 && (cell.ch < 0x7F || cell.ch >= 0xA0));
      }
    }
  }
}

void compare_with_reference(int rows, int columns, const uint8_t* data, std::size_t size) {
  quern::ByteChoices choices(data, size);
  const std::vector<std::string> pieces = quern::terminal_pieces(choices, 1000, rows);
  TextView view(rows, columns);
  for (const std::string& piece : pieces) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
    const std::size_t half = piece.size() / 2;
    view.feed(bytes, half);
    view.feed(bytes + half, piece.size() - half);
  }
  quern::ReferenceTerminal reference(rows, columns);
  reference.feed(quern::joined(pieces));
  const std::string differences = reference.differences(view);
  if (!differences.empty()) {
    std::fprintf(stderr, "%dx%d:", rows, columns);
    for (const std::string& piece : pieces) {
      std::fputs(" [", stderr);
      for (const char byte : piece) {
        const auto b = static_cast<uint8_t>(byte);
        b >= 0x20 && b < 0x7F ? static_cast<void>(std::fputc(b, stderr))
                              : static_cast<void>(std::fprintf(stderr, "\\x%02X", b));
      }
      std::fputc(']', stderr);
    }
    std::fprintf(stderr, "\n%s", differences.c_str());
  }
  FUZZ_CHECK(differences.empty());
}

void take_any_bytes(int rows, int columns, const uint8_t* data, std::size_t size) {
  TextView view(rows, columns);
  CheckedSink sink(view);
  view.set_row_sink(&sink);
  for (std::size_t at = 0; at < size;) {
    const uint8_t control = data[at++];
    if ((control & 0x40) != 0 && at < size) {
      const uint8_t shape = data[at++];
      view.resize(1 + shape % 40, 1 + shape * 7 % 130);
      check_window(view);
    }
    std::size_t count = control & 0x3Fu;
    if (count > size - at) count = size - at;
    // A read of its own, so that AddressSanitizer sees any access beyond it.
    const std::vector<uint8_t> read(data + at, data + at + count);
    view.feed(read.data(), read.size());
    at += count;
    check_window(view);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // 2-23 rows, 3-96 columns. Two columns at least, and three: in a window two columns
  // wide a wide character fills a row with the cursor on its first column, where libvterm
  // keeps the wrap pending through CR and LF, which move the cursor nowhere.
  const int rows = 2 + (data[0] & 7) * 3;
  const int columns = 3 + (data[0] >> 3) * 3;
  compare_with_reference(rows, columns, data + 1, size - 1);
  take_any_bytes(rows, columns, data + 1, size - 1);
  return 0;
}
