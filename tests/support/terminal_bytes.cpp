#include "terminal_bytes.h"

#include "base/utf8.h"

// What the generator leaves out, because libvterm 0.1.4 does otherwise than xterm and other
// well-kept terminals, and the view does as they do, or because the view has no such thing:
// - Overlong UTF-8 forms (C0, C1, E0 80-9F, F0 80-8F), UTF-16 surrogates (ED A0-BF), code
//   points past U+10FFFF (F4 90-BF, F5-F7) and the old five- and six-byte forms (F8-FD)
//   followed by continuation bytes: libvterm decodes each whole, into one U+FFFD or into
//   no character at all, where Unicode's rule (one U+FFFD for each longest run of bytes
//   that could begin a character) gives one a byte. Those bytes come here only before a
//   letter.
// - A UTF-8 sequence cut short by a control or a sequence: libvterm shows its U+FFFD after
//   the control has acted, or at the very start not at all. Those here end before a letter.
// - A combining mark after anything but its character (a colour change, a cursor movement,
//   an erase): libvterm draws the character before the cursor again, in the pen now in
//   force, or as it was before it was erased. Marks here follow their character at once.
// - A wide character in insert mode: libvterm makes room for one cell only.
// - ICH and DCH, and insert mode, with a scroll region set: libvterm does nothing on rows
//   outside the region; xterm inserts and deletes on every row.
// - Designating G2 or G3 while LS2 or LS3 has it in use: libvterm goes on with the set it
//   had when it was shifted in.
// - ASCII right after a character past ASCII while a line-drawing or national set is in
//   use: libvterm draws it as ASCII. A NUL between comes here.
// - CUU, CUD, CNL, CPL and VPR with a scroll region set: libvterm stops the cursor at the
//   screen's edges only; DEC's terminals and xterm stop it at the region's when it is
//   inside.
// - DECIC and DECDC (CSI ' } and CSI ' ~), which insert and delete columns: the view has
//   neither.
// - SS2 and SS3 (ESC N, ESC O) before a character past ASCII: libvterm shifts the first
//   byte of its UTF-8 form. Here a letter follows them at once.
// - DECRQSS (DCS $ q): libvterm's answer formats a string from a bad pointer (which
//   AddressSanitizer stops at); the answer goes nowhere, the view drops the request.
// - ESC, with or without intermediates, followed by a byte past ASCII: libvterm swallows
//   the character after it as well.
// - SOS, PM and APC strings (ESC X, ESC ^, ESC _): libvterm knows only OSC and DCS, and
//   shows the others' contents as text.
// - C1 controls written in UTF-8 (U+0080-U+009F): libvterm draws them over the cell before
//   the cursor; they are no characters to show.
// - A wide character in the last column while autowrap is off: libvterm wraps it all the
//   same; without autowrap nothing wraps, and it takes the last two columns.
// - REP (CSI b): libvterm never returns from one before any character, writes through a
//   null pointer for one after a wide character or a broken UTF-8 sequence, stops at the
//   row's end where xterm wraps, and then wraps the next character too soon.
// - SCOSC and SCORC (CSI s, CSI u): libvterm takes CSI s for DECSLRM, which homes the
//   cursor, and ignores CSI u; xterm and the Linux console save and restore the cursor.
// - DECSTBM with a top not above the bottom (after the bottom is cut to the screen):
//   libvterm takes a region of one row and homes the cursor for one it refuses; DEC's
//   terminals and xterm ignore both.
// - A private marker after a parameter (CSI 1 ? H) or a parameter after an intermediate
//   (CSI 1 SP 2 H): libvterm ends the sequence there and shows the rest as text; DEC's
//   parser ignores the sequence up to its final byte.
// - DECSTR (CSI ! p): libvterm ignores it; a terminal resets its modes, pen and margins.
// - DECALN (ESC # 8): libvterm fills with the pen in force and leaves the cursor; the
//   VT100 and xterm fill with plain E and home the cursor.
// - DECDHL and DECDWL (ESC # 3 to 6), double-size rows: the view has none.
// - 38:2:SPACE:R:G:B, ITU T.416's form with a colour space: libvterm reads the colour space
//   as red and an empty one as 255.
// - A control sequence of more than 16 parameters: libvterm writes past its array of them
//   (the view keeps 16 and drops the rest).
// - DECSCNM (CSI ? 5 h), the whole screen in reverse: libvterm reverses every cell; the view
//   has no such mode, and Quern's window keeps its own colours.
// - DECRC (ESC 8, and CSI ? 1048 l or 1049 l) with no cursor saved since the start or RIS:
//   libvterm brings back a pen of black on black and hides the cursor. After a change of
//   the character sets, of origin mode or of the cursor's visibility since the cursor was
//   saved: libvterm keeps neither the character sets nor origin mode, as DEC's terminals
//   and xterm do, and brings back the cursor's visibility, which they leave. DECRC in
//   origin mode: libvterm brings the cursor back outside a scroll region set since (ESC 8)
//   and moves it inside at the next mode set, or at once (CSI ? 1048 l); the view keeps it
//   inside the region at once.
// - LNM (CSI 20 h/l): the view always starts a new row at LF, as the reference is set up.
namespace quern {

uint32_t ByteChoices::below(uint32_t bound) {
  if (bound <= 1) return 0;
  uint32_t value = 0;
  for (uint32_t span = 1; span < bound && at_ < size_; span <<= 8) {
    value = value << 8 | data_[at_++];
  }
  return value % bound;
}

namespace {

// libvterm keeps no more parameters than the view does.
constexpr int kMaxParameters = 16;

class Generator {
 public:
  Generator(Choices& choices, int rows) : choices_(choices), rows_(rows) {}

  std::string piece() {
    out_.clear();
    switch (weighted({30, 10, 3, 14, 20, 10, 6, 5, 3, 2, 2, 2})) {
      case 0:
        text();
        break;
      case 1:
        character();
        break;
      case 2:
        broken_utf8();
        break;
      case 3:
        control();
        break;
      case 4:
        cursor_or_edit();
        break;
      case 5:
        sgr();
        break;
      case 6:
        escape();
        break;
      case 7:
        mode();
        break;
      case 8:
        region();
        break;
      case 9:
        control_string();
        break;
      case 10:
        query();
        break;
      default:
        malformed();
        break;
    }
    // A control or ESC ends a run of text; a byte past ASCII puts the run past ASCII.
    for (const char byte : out_) {
      if (static_cast<uint8_t>(byte) < 0x20) run_past_ascii_ = false;
      if (static_cast<uint8_t>(byte) >= 0x80) run_past_ascii_ = true;
    }
    return out_;
  }

 private:
  uint32_t below(uint32_t bound) { return choices_.below(bound); }

  template <std::size_t N>
  int weighted(const int (&weights)[N]) {
    int total = 0;
    for (const int w : weights) total += w;
    int pick = static_cast<int>(below(static_cast<uint32_t>(total)));
    for (std::size_t i = 0; i < N; ++i) {
      if (pick < weights[i]) return static_cast<int>(i);
      pick -= weights[i];
    }
    return 0;
  }

  template <typename T, std::size_t N>
  const T& one_of(const T (&items)[N]) {
    return items[below(N)];
  }

  void text() {
    // libvterm draws ASCII that follows other characters in one run of text as ASCII
    // whatever set is in use; a NUL between makes two runs.
    if (run_past_ascii_ && charsets_changed_) out_ += '\0';
    static const char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 [](){}#_`~|";
    const uint32_t length = 1 + below(below(4) == 0 ? 90 : 12);
    for (uint32_t i = 0; i < length; ++i) out_ += kLetters[below(sizeof kLetters - 1)];
  }

  void character() {
    static const char32_t kNarrow[] = {0xE9,   0xFC,   0xDF,   0xF1,   0x3B1,  0x416,
                                       0x5D0,  0x2500, 0x2502, 0x250C, 0x2713, 0x20AC,
                                       0xFFFD, 0xA0,   0x1E9E, 0x2190, 0xE000, 0x10348};
    static const char32_t kWide[] = {0x4E2D,  0x6587,  0x65E5, 0xD55C, 0x3042, 0xFF21,
                                     0x1F600, 0x1F680, 0x26A1, 0x2705, 0x3000, 0x20000};
    static const char32_t kCombining[] = {0x301, 0x308, 0x20DD, 0x200B, 0x200D, 0xFE0F};
    const bool wide = !autowrap_off_ && !insert_ && below(3) == 0;
    append_utf8(wide ? one_of(kWide) : one_of(kNarrow), out_);
    // A mark always follows its character at once.
    if (below(5) == 0) append_utf8(one_of(kCombining), out_);
  }

  // Bytes no valid character has, of the kinds every decoder takes alike.
  void broken_utf8() {
    switch (below(4)) {
      case 0:  // continuation bytes alone
        out_ += static_cast<char>(0x80 + below(0x40));
        break;
      // Then a letter that no character set draws otherwise.
      case 1:  // a character cut short
        out_ += "\xE4\xB8X";
        break;
      case 2:  // a longer one
        out_ += "\xF0\x9F\x98Z";
        break;
      default:  // a byte UTF-8 never has
        out_ += static_cast<char>(0xF5 + below(11));
        out_ += 'Y';
        break;
    }
  }

  void control() {
    static const char kControls[] = {'\b', '\t', '\n', '\r', '\v', '\f', 0x0E, 0x0F,
                                     0x00, 0x07, 0x05, 0x7F, 0x01, 0x1C, 0x1F, '\r'};
    const char control = one_of(kControls);
    out_ += control;
    if (control == 0x0E || control == 0x0F) {
      shifted_ = control == 0x0E ? 1 : 0;
      restorable_ = false;
    }
    if (below(3) == 0) out_ += "\r\n";
  }

  void number() {
    static const int kNumbers[] = {0, 1, 1, 2, 2, 3, 4, 5, 7, 8, 9, 10, 13, 24, 80, 100, 300};
    if (below(8) == 0) return;  // left out
    out_ += std::to_string(one_of(kNumbers));
  }

  // CSI with up to count parameters, then final.
  void csi(int count, char final) {
    out_ += "\033[";
    const int given = static_cast<int>(below(static_cast<uint32_t>(count) + 1));
    for (int i = 0; i < given; ++i) {
      if (i > 0) out_ += ';';
      number();
    }
    out_ += final;
  }

  void cursor_or_edit() {
    static const char kOne[] = {'@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'I', 'J', 'K', 'L',
                                'M', 'P', 'S', 'T', 'X', 'Z', '`', 'a', 'd', 'e', 'g'};
    if (below(5) == 0) {
      csi(2, below(2) == 0 ? 'H' : 'f');
      return;
    }
    const char final = one_of(kOne);
    if ((final == '@' || final == 'P') && region_) return;
    if ((final == 'A' || final == 'B' || final == 'E' || final == 'F' || final == 'e') && region_) {
      return;
    }
    csi(1, final);
  }

  void sgr() {
    static const int kPlain[] = {0,  1,  3,   4,   5,   7,   9,  21, 22, 23, 24, 25, 27, 29, 30,
                                 31, 32, 33,  34,  35,  36,  37, 39, 40, 41, 44, 47, 49, 90, 91,
                                 92, 97, 100, 101, 104, 107, 2,  6,  8,  28, 53, 10, 11};
    out_ += "\033[";
    const uint32_t count = below(5);
    int parameters = 0;
    for (uint32_t i = 0; i < count; ++i) {
      std::string group;
      int size = 1;
      switch (below(8)) {
        case 0:
          group = (below(2) == 0 ? "38;5;" : "48;5;") + std::to_string(below(256));
          size = 3;
          break;
        case 1:
          group = (below(2) == 0 ? "38;2;" : "48;2;") + std::to_string(below(256)) + ';' +
                  std::to_string(below(256)) + ';' + std::to_string(below(256));
          size = 5;
          break;
        case 2:
          switch (below(3)) {
            case 0:
              group = "38:5:" + std::to_string(below(256));
              size = 3;
              break;
            case 1:
              group = "48:2:" + std::to_string(below(256)) + ':' + std::to_string(below(256)) +
                      ':' + std::to_string(below(256));
              size = 5;
              break;
            default:
              group = "4:" + std::to_string(below(4));
              size = 2;
              break;
          }
          break;
        case 3:  // left out half the time, which counts as 0
          if (below(2) == 0) group = std::to_string(one_of(kPlain));
          break;
        default:
          group = std::to_string(one_of(kPlain));
          break;
      }
      if (parameters + size > kMaxParameters) break;
      if (i > 0) out_ += ';';
      out_ += group;
      parameters += size;
    }
    out_ += 'm';
  }

  void escape() {
    // Those that change no character set: saving and restoring the cursor, line feeds, tab
    // stops, the keypad's modes, a lone ST.
    static const char* const kPlain[] = {"\033D", "\033E", "\033H", "\033M",
                                         "\033=", "\033>", "\033\\"};
    static const char* const kCharsets[] = {"\033(0", "\033(B", "\033)0", "\033)B",
                                            "\033*0", "\033+0", "\033(A", "\033Nq",
                                            "\033Oq", "\033n",  "\033o"};
    switch (weighted({1, 3, 3, 7, 8})) {
      case 0:
        // RIS, and newline mode again for the reference, which RIS takes out of it.
        out_ += "\033c\033[20h";
        autowrap_off_ = false;
        insert_ = false;
        origin_ = false;
        region_ = false;
        restorable_ = false;
        shifted_ = 0;
        charsets_changed_ = false;
        break;
      case 1:
        out_ += "\0337";
        restorable_ = true;
        break;
      case 2:
        if (restorable_ && !origin_) out_ += "\0338";
        break;
      case 3:
        out_ += one_of(kPlain);
        break;
      default: {
        const std::string charset = one_of(kCharsets);
        if ((charset == "\033*0" && shifted_ == 2) || (charset == "\033+0" && shifted_ == 3)) {
          break;
        }
        out_ += charset;
        if (charset.back() == '0' || charset.back() == 'A') charsets_changed_ = true;
        if (charset == "\033n") shifted_ = 2;
        if (charset == "\033o") shifted_ = 3;
        restorable_ = false;
        break;
      }
    }
  }

  void mode() {
    static const char* const kModes[] = {"?6",  "?7",    "?25",   "4",     "?1",  "?1049", "?1048",
                                         "?47", "?1047", "?1000", "?2004", "?12", "3",     "?3"};
    const std::string mode = one_of(kModes);
    const bool on = below(2) == 0;
    const bool saves = mode == "?1049" || mode == "?1048";
    if ((saves && !on && (!restorable_ || origin_)) || (mode == "4" && on && region_)) return;
    out_ += "\033[" + mode + (on ? 'h' : 'l');
    if (mode == "?7") autowrap_off_ = !on;
    if (mode == "4") insert_ = on;
    if (mode == "?6") origin_ = on;
    if (mode == "?6" || mode == "?25") restorable_ = false;
    if (saves && on) restorable_ = true;
  }

  void region() {
    if (below(4) == 0 || rows_ < 2 || insert_) {
      out_ += below(2) == 0 ? "\033[r" : "\033[;r";
      region_ = false;
      return;
    }
    region_ = true;
    const uint32_t top = 1 + below(static_cast<uint32_t>(rows_ - 1));
    // Now and then a bottom below the screen, which counts as its last row.
    const uint32_t bottom = top + 1 + below(static_cast<uint32_t>(rows_) - top + 2);
    out_ += "\033[" + std::to_string(top) + ';' + std::to_string(bottom) + 'r';
  }

  void control_string() {
    static const char* const kStrings[] = {"\033]0;a title\007",
                                           "\033]2;title\033\\",
                                           "\033]52;c;Zm9v\007",
                                           "\033P0;1|17/ab\033\\",
                                           "\033P1$r0m\033\\",
                                           "\033P1$r0m\007",
                                           "\033]8;;http://x\033\\link\033]8;;\033\\"};
    out_ += one_of(kStrings);
  }

  void query() {
    static const char* const kQueries[] = {"\033[6n", "\033[5n", "\033[c",   "\033[>c",
                                           "\033[=c", "\033[x",  "\033[18t", "\033[?6n",
                                           "\033Z",   "\005",    "\033[?1$p"};
    out_ += one_of(kQueries);
  }

  void malformed() {
    // Cut short by CAN or SUB, a control inside, unknown finals and intermediates, UTF-8
    // inside (which ends a control sequence there).
    static const char* const kMalformed[] = {"\033[12\030",
                                             "\033[3\032",
                                             "\033[1$x",
                                             "\033[?1;2 q",
                                             "\033[>4;1m",
                                             "\033%G",
                                             "\033[1\n2C",
                                             "\033[2 q",
                                             "\033 F",
                                             "\033[?5W",
                                             "\033[1;2;3;4$~",
                                             "\033[1\xC3\xA9M",
                                             "\033[1;\xE4\xB8\xADX",
                                             "\033[\x80X",
                                             "\033]0;caf\xC3\xA9\007"};
    out_ += one_of(kMalformed);
  }

  Choices& choices_;
  int rows_;
  std::string out_;
  bool autowrap_off_ = false;
  bool insert_ = false;
  bool origin_ = false;
  bool region_ = false;            // a scroll region smaller than the screen may be set
  int shifted_ = 0;                // the character set in use: SO, SI, LS2, LS3
  bool charsets_changed_ = false;  // a set other than ASCII may be in use
  bool run_past_ascii_ = false;    // the text since the last control holds a non-ASCII byte
  // A cursor was saved, and nothing it keeps in one terminal and not in the other has
  // changed since.
  bool restorable_ = false;
};

}  // namespace

std::vector<std::string> terminal_pieces(Choices& choices, int pieces, int rows) {
  Generator generator(choices, rows);
  std::vector<std::string> result;
  for (int i = 0; i < pieces && !choices.exhausted(); ++i) {
    result.push_back(generator.piece());
  }
  return result;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string bytes;
  for (const std::string& piece : pieces) bytes += piece;
  return bytes;
}

}  // namespace quern
