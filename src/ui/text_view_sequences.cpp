// What the escape and control sequences a device writes ask of the text view. A sequence
// the view does not carry out is dropped, as are those that ask for an answer.
#include <algorithm>

#include "ui/graphic_rendition.h"
#include "ui/text_view.h"

namespace quern {
namespace {

// A count: left out or 0 means 1.
int count_of(const Ecma48Sequence& sequence, int index = 0) {
  return std::max(sequence.parameter(index, 1), 1);
}

// A row or column as a device counts them, from 1, turned into one from 0.
int position_of(const Ecma48Sequence& sequence, int index) { return count_of(sequence, index) - 1; }

}  // namespace

void TextView::escape(const Ecma48Sequence& sequence) {
  const uint8_t intermediate = sequence.intermediate();
  if (intermediate != 0) {
    if (intermediate == '#' && sequence.final == '8') {  // DECALN
      fill_with_e();
      top_ = 0;
      bottom_ = grid_.rows() - 1;
      move_to(0, 0);
    } else if (intermediate >= '(' && intermediate <= '+') {
      designate(static_cast<uint8_t>(intermediate - '('), sequence.final);
    }
    return;
  }
  if (sequence.intermediate_count != 0) return;
  switch (sequence.final) {
    case '7':  // DECSC
      save_cursor();
      return;
    case '8':  // DECRC
      restore_cursor();
      return;
    case 'D':  // IND
      index();
      return;
    case 'E':  // NEL
      new_line();
      return;
    case 'H':  // HTS
      tab_stops_[column_] = true;
      return;
    case 'M':  // RI
      reverse_index();
      return;
    case 'N':  // SS2
    case 'O':  // SS3
      charsets_.single_shift = sequence.final == 'N' ? 2 : 3;
      return;
    case 'n':  // LS2
    case 'o':  // LS3
      charsets_.shifted = sequence.final == 'n' ? 2 : 3;
      return;
    case 'c':  // RIS
      reset();
      return;
    default:
      return;
  }
}

void TextView::control_sequence(const Ecma48Sequence& sequence) {
  if (sequence.leader == '?') {
    switch (sequence.final) {
      case 'h':
      case 'l':
        set_modes(sequence, sequence.final == 'h');
        return;
      case 'J':  // DECSED and DECSEL: no cell is protected here, so they erase as ED and EL
        erase_display(sequence.parameter(0, 0));
        return;
      case 'K':
        erase_line(sequence.parameter(0, 0));
        return;
      default:
        return;
    }
  }
  if (sequence.leader != 0) return;
  if (sequence.intermediate_count != 0) {
    if (sequence.intermediate() == '!' && sequence.final == 'p') soft_reset();  // DECSTR
    return;
  }
  switch (sequence.final) {
    case '@':  // ICH
      insert_cells(count_of(sequence));
      return;
    case 'A':  // CUU
      move_rows(-count_of(sequence));
      return;
    case 'B':  // CUD
    case 'e':  // VPR
      move_rows(count_of(sequence));
      return;
    case 'C':  // CUF
    case 'a':  // HPR
      move_to(row_, column_ + count_of(sequence));
      return;
    case 'D':  // CUB
      move_to(row_, column_ - count_of(sequence));
      return;
    case 'E':  // CNL
      move_rows(count_of(sequence));
      column_ = 0;
      return;
    case 'F':  // CPL
      move_rows(-count_of(sequence));
      column_ = 0;
      return;
    case 'G':  // CHA
    case '`':  // HPA
      move_to(row_, position_of(sequence, 0));
      return;
    case 'H':  // CUP
    case 'f':  // HVP
      move_to_origin_row(position_of(sequence, 0));
      move_to(row_, position_of(sequence, 1));
      return;
    case 'I':  // CHT
      tab(count_of(sequence));
      return;
    case 'J':  // ED
      erase_display(sequence.parameter(0, 0));
      return;
    case 'K':  // EL
      erase_line(sequence.parameter(0, 0));
      return;
    case 'L':  // IL
      insert_lines(count_of(sequence));
      return;
    case 'M':  // DL
      delete_lines(count_of(sequence));
      return;
    case 'P':  // DCH
      delete_cells(count_of(sequence));
      return;
    case 'S':  // SU
      grid_.scroll_up(top_, bottom_, count_of(sequence), blank());
      return;
    case 'T':  // SD; with more parameters it is a mouse tracking request
      if (sequence.count <= 1) grid_.scroll_down(top_, bottom_, count_of(sequence), blank());
      return;
    case 'X':  // ECH
      erase(row_, column_, column_ + count_of(sequence) - 1);
      return;
    case 'Z':  // CBT
      back_tab(count_of(sequence));
      return;
    case 'b':  // REP
      repeat_last(count_of(sequence));
      return;
    case 'd':  // VPA
      move_to_origin_row(position_of(sequence, 0));
      return;
    case 'g':  // TBC
      // 0 clears the stop at the cursor, 3 and 5 every one.
      if (sequence.parameter(0, 0) == 0) tab_stops_[column_] = false;
      if (sequence.parameter(0, 0) == 3 || sequence.parameter(0, 0) == 5) tab_stops_.reset();
      return;
    case 'h':
    case 'l':
      set_modes(sequence, sequence.final == 'h');
      return;
    case 'm':
      select_graphic_rendition(pen_, sequence);
      return;
    case 'r':  // DECSTBM
      set_scroll_region(sequence);
      return;
    case 's':  // SCOSC
      if (sequence.count == 0) save_cursor();
      return;
    case 'u':  // SCORC
      if (sequence.count == 0) restore_cursor();
      return;
    default:  // DSR, DA and other queries, window operations, and what is unknown
      return;
  }
}

// The modes a device may set that change what the window shows; the others (the keyboard's,
// the mouse's, the alternate screen, newline mode, which is always on) change nothing here.
void TextView::set_modes(const Ecma48Sequence& sequence, bool on) {
  for (int i = 0; i < sequence.count; ++i) {
    const int mode = sequence.parameter(i, 0);
    if (sequence.leader == 0) {
      if (mode == 4) insert_ = on;  // IRM
      continue;
    }
    switch (mode) {
      case 6:  // DECOM
        origin_ = on;
        move_to(origin_ ? top_ : 0, 0);
        break;
      case 7:  // DECAWM
        autowrap_ = on;
        break;
      case 25:  // DECTCEM
        cursor_visible_ = on;
        break;
      case 1048:  // the cursor saved and restored, as by DECSC and DECRC
      case 1049:  // the same, with the alternate screen, which the window has no room for
        on ? save_cursor() : restore_cursor();
        break;
      default:
        break;
    }
  }
}

void TextView::set_scroll_region(const Ecma48Sequence& sequence) {
  const int rows = grid_.rows();
  const int top = position_of(sequence, 0);
  const int bottom =
      std::min(sequence.parameter(1, 0) > 0 ? sequence.parameter(1, 0) : rows, rows) - 1;
  if (top >= bottom) return;
  top_ = top;
  bottom_ = bottom;
  move_to(origin_ ? top_ : 0, 0);
}

void TextView::designate(uint8_t set, uint8_t final) {
  switch (final) {
    case 'B':
      charsets_.g[set] = Charset::kAscii;
      return;
    case '0':
      charsets_.g[set] = Charset::kDecGraphics;
      return;
    case 'A':
      charsets_.g[set] = Charset::kUnitedKingdom;
      return;
    default:
      return;
  }
}

// DECSTR: the modes, the pen, the region and the character sets as at the start; the cells
// and the cursor's place stay.
void TextView::soft_reset() {
  insert_ = false;
  origin_ = false;
  autowrap_ = true;
  cursor_visible_ = true;
  pen_ = ScreenCell{};
  top_ = 0;
  bottom_ = grid_.rows() - 1;
  charsets_ = Charsets{};
  saved_ = SavedCursor{};
}

void TextView::reset() {
  soft_reset();
  clear();
  reset_tab_stops();
}

}  // namespace quern
