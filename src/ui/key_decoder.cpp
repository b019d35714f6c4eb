#include "ui/key_decoder.h"

#include <array>

#include "ui/cp437.h"
#include "ui/key_codes.h"

// What the decoder decides where terminals leave room:
// - Function keys F1-F12 come as 0 and the scan code (F11 133, F12 134), the grey block
//   (arrows, Home, End, Insert, Delete, Page Up, Page Down) as 0xE0 and the scan code.
// - Modifiers are ignored: Shift/Ctrl/Alt forms give the plain key, and so does ESC before a
//   sequence (ESC ESC [ A is Up). ESC before anything else is ESC and then that key.
// - 0x9B and 0x8F are not read as 8-bit CSI and SS3: they would clash with UTF-8.
// - A byte that cannot start or continue UTF-8 passes as its own code, so a terminal that
//   sends Latin-1 or code page 437 bytes still types them.
// - Code 0xE0 is never given as a character (it announces a grey key), so a lone byte 0xE0
//   and the character that code page 437 puts there are dropped. NUL (Ctrl-@) is 0, 3, as
//   on the PC, rather than a 0 that would swallow the next key as its scan code.
// - Unknown but well-formed sequences are swallowed; malformed ones give their bytes as keys.

namespace quern {
namespace {

constexpr uint8_t kEscapeByte = 0x1B;
constexpr uint8_t kBell = 0x07;

struct Key {
  uint8_t count = 0;  // 0: no key
  uint8_t first = 0;
  uint8_t second = 0;
};

constexpr Key character(uint8_t code) { return {1, code, 0}; }
constexpr Key grey(uint8_t scan) { return {2, kGreyKeyPrefix, scan}; }
constexpr Key function(uint8_t scan) { return {2, kFunctionKeyPrefix, scan}; }

constexpr Key kNoKey{};
constexpr Key kHome = grey(kScanHome);
constexpr Key kUp = grey(kScanUp);
constexpr Key kPageUp = grey(kScanPageUp);
constexpr Key kLeft = grey(kScanLeft);
constexpr Key kRight = grey(kScanRight);
constexpr Key kEnd = grey(kScanEnd);
constexpr Key kDown = grey(kScanDown);
constexpr Key kPageDown = grey(kScanPageDown);
constexpr Key kInsert = grey(kScanInsert);
constexpr Key kDelete = grey(kScanDelete);
constexpr Key kShiftTab = function(15);
constexpr Key kCtrlAt = function(3);

constexpr Key function_key(unsigned n) {  // F1-F12
  return function(static_cast<uint8_t>(n <= 10 ? 58 + n : 122 + n));
}

struct CodePointCode {
  uint32_t code_point;
  uint8_t code;
};

// Characters below 0x80 that keyboards really have (the other pictures there are not typed),
// and Greek letters whose glyphs code page 437 lends to look-alikes.
constexpr std::array<CodePointCode, 4> kCp437Extra = {{
    {0x00B6, 0x14},  // pilcrow
    {0x00A7, 0x15},  // section sign
    {0x03B2, 0xE1},  // beta, drawn as sharp s
    {0x03BC, 0xE6},  // mu, drawn as micro sign
}};

Key cp437_key(uint32_t code_point) {
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    const auto code = static_cast<uint8_t>(byte);
    if (cp437_code_point(code) == code_point) {
      return code == kGreyKeyPrefix ? kNoKey : character(code);
    }
  }
  for (const CodePointCode& extra : kCp437Extra) {
    if (extra.code_point == code_point) return character(extra.code);
  }
  return kNoKey;
}

// CSI n ~ of xterm, VT220, the Linux console, screen and tmux; rxvt ends its modified forms
// with $, ^ or @ instead of ~.
Key numbered_key(unsigned n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return function_key(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return function_key(n - 11);
    case 23:
      return function_key(11);
    case 24:
      return function_key(12);
    default:
      return kNoKey;
  }
}

Key cursor_key(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return function_key(static_cast<unsigned>(final_byte - 'P') + 1);
    default:
      return kNoKey;
  }
}

// rxvt: CSI a-d for Shift and SS3 a-d for Ctrl with the arrows.
Key rxvt_arrow_key(uint8_t final_byte) {
  if (final_byte < 'a' || final_byte > 'd') return kNoKey;
  return cursor_key(static_cast<uint8_t>(final_byte - 'a' + 'A'));
}

Key ss3_key(uint8_t final_byte) {
  // The numeric keypad in application mode, from SS3 j to SS3 y.
  constexpr char kKeypad[] = "*+,-./0123456789";
  if (final_byte >= 'j' && final_byte <= 'y') {
    return character(static_cast<uint8_t>(kKeypad[final_byte - 'j']));
  }
  if (final_byte == 'M') return character(kKeyEnter);
  if (final_byte == 'X') return character('=');
  const Key key = cursor_key(final_byte);
  return key.count != 0 ? key : rxvt_arrow_key(final_byte);
}

struct CsiParameters {
  bool empty = true;
  bool private_marker = false;  // < = > ?: replies and reports, never keys
  bool first_given = false;
  unsigned first = 0;
};

CsiParameters read_parameters(const uint8_t* bytes, std::size_t count) {
  CsiParameters parameters;
  parameters.empty = count == 0;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (byte >= '<' && byte <= '?') {
      parameters.private_marker = true;
    } else if (byte == ';' || byte == ':') {
      break;
    } else if (!parameters.private_marker) {
      parameters.first_given = true;
      // Saturates: any number this large names no key.
      if (parameters.first < 100000) parameters.first = parameters.first * 10 + (byte - '0');
    }
  }
  return parameters;
}

bool is_parameter(uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool is_string_introducer(uint8_t byte) {  // DCS, SOS, OSC, PM, APC
  return byte == 'P' || byte == 'X' || byte == ']' || byte == '^' || byte == '_';
}

}  // namespace

void KeyDecoder::set_erase(uint8_t erase) { erase_ = erase; }

bool KeyDecoder::is_backspace(uint8_t byte) const {
  // An erase character of 0 means none is set.
  return byte == 0x7F || byte == 0x08 || (erase_ != 0 && byte == erase_);
}

void KeyDecoder::feed(const uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    while (!step(bytes[i])) {
    }
  }
}

void KeyDecoder::expire() {
  if (state_ != State::kGround) release_held();
}

bool KeyDecoder::holds_partial() const { return state_ != State::kGround; }

bool KeyDecoder::key_ready() const { return queue_count_ != 0; }

uint8_t KeyDecoder::next_key() {
  if (queue_count_ == 0) return 0;
  const uint8_t code = queue_[queue_head_];
  last_character_ = characters_[queue_head_];
  queue_head_ = (queue_head_ + 1) % kQueueSize;
  --queue_count_;
  return code;
}

bool KeyDecoder::step(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      start(byte);
      return true;
    case State::kUtf8:
      return continue_utf8(byte);
    case State::kEscape:
      return after_escape(byte);
    case State::kEscapeEscape:
      return after_escape_escape(byte);
    case State::kCsi:
      return continue_csi(byte);
    case State::kLinuxFunction:
      return after_linux_bracket(byte);
    case State::kSs3:
      return continue_ss3(byte);
    case State::kMouse:
      hold(byte);
      if (--mouse_bytes_left_ == 0) drop_held();
      return true;
    case State::kString:
      return continue_string(byte);
    case State::kStringEscape:
      return after_string_escape(byte);
  }
  return true;
}

void KeyDecoder::start(uint8_t byte) {
  if (is_backspace(byte)) {
    push(1, kKeyBackspace, 0);
    return;
  }
  if (byte == kEscapeByte) {
    hold(byte);
    enter(State::kEscape);
    return;
  }
  // Lead bytes of UTF-8, with the range the first continuation byte must fall in so that
  // overlong forms, surrogates and code points beyond U+10FFFF are not taken.
  utf8_low_ = 0x80;
  utf8_high_ = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8_needed_ = 1;
    code_point_ = byte & 0x1Fu;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8_needed_ = 2;
    code_point_ = byte & 0x0Fu;
    if (byte == 0xE0) utf8_low_ = 0xA0;
    if (byte == 0xED) utf8_high_ = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8_needed_ = 3;
    code_point_ = byte & 0x07u;
    if (byte == 0xF0) utf8_low_ = 0x90;
    if (byte == 0xF4) utf8_high_ = 0x8F;
  } else {
    push_byte(byte);
    return;
  }
  hold(byte);
  enter(State::kUtf8);
}

bool KeyDecoder::continue_utf8(uint8_t byte) {
  if (byte < utf8_low_ || byte > utf8_high_) {
    release_held();
    return false;
  }
  hold(byte);
  code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
  utf8_low_ = 0x80;
  utf8_high_ = 0xBF;
  if (--utf8_needed_ == 0) {
    drop_held();
    const Key key = cp437_key(code_point_);
    if (key.count != 0) {
      push(key.count, key.first, key.second, code_point_);
    } else if (code_point_ >= 0xA0) {
      push(1, kCharacterWithoutCode, 0, code_point_);
    }
  }
  return true;
}

bool KeyDecoder::after_escape(uint8_t byte) {
  if (byte == '[' || byte == 'O') {
    hold(byte);
    enter(byte == '[' ? State::kCsi : State::kSs3);
    return true;
  }
  if (is_string_introducer(byte)) {
    hold(byte);
    enter(State::kString);
    return true;
  }
  if (byte == kEscapeByte) {
    hold(byte);
    enter(State::kEscapeEscape);
    return true;
  }
  release_held();
  return false;
}

bool KeyDecoder::after_escape_escape(uint8_t byte) {
  if (byte == '[' || byte == 'O') {
    hold(byte);
    enter(byte == '[' ? State::kCsi : State::kSs3);
    return true;
  }
  // The first ESC was a key of its own; the second may still begin a sequence.
  push(1, kEscapeByte, 0);
  drop_held();
  hold(kEscapeByte);
  enter(State::kEscape);
  return false;
}

bool KeyDecoder::continue_csi(uint8_t byte) {
  if (byte == '[' && held_count_ == params_begin_) {  // Linux console: ESC [ [ A is F1
    hold(byte);
    enter(State::kLinuxFunction);
    return true;
  }
  if (byte == '$' && !intermediate_seen_ && !held_overflow_ && held_count_ > params_begin_) {
    // rxvt ends Shift forms with $ (ESC [ 2 $); elsewhere $ is an intermediate byte, as in
    // mode reports, which always carry more than digits.
    bool digits_only = true;
    for (std::size_t i = params_begin_; i < held_count_; ++i) {
      if (held_[i] < '0' || held_[i] > '9') digits_only = false;
    }
    if (digits_only) {
      finish_csi(byte);
      return true;
    }
  }
  if (is_parameter(byte)) {
    if (intermediate_seen_) misordered_ = true;
    hold(byte);
    return true;
  }
  if (is_intermediate(byte)) {
    intermediate_seen_ = true;
    hold(byte);
    return true;
  }
  if (is_final(byte)) {
    finish_csi(byte);
    return true;
  }
  release_held();
  return false;
}

void KeyDecoder::finish_csi(uint8_t final_byte) {
  hold(final_byte);
  Key key = kNoKey;
  if (!held_overflow_ && !intermediate_seen_ && !misordered_) {
    const std::size_t count = held_count_ - 1 - params_begin_;
    const CsiParameters parameters = read_parameters(&held_[params_begin_], count);
    if (final_byte == 'M' && parameters.empty) {
      // An X10 mouse report: three raw bytes follow.
      mouse_bytes_left_ = 3;
      state_ = State::kMouse;
      return;
    }
    if (!parameters.private_marker) {
      if (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@') {
        if (parameters.first_given) key = numbered_key(parameters.first);
      } else if (final_byte >= 'a' && final_byte <= 'd') {
        if (parameters.empty) key = rxvt_arrow_key(final_byte);
      } else if (!parameters.first_given || parameters.first == 1) {
        // Modified forms carry 1;modifier; other numbers make these reports, not keys.
        key = final_byte == 'Z' ? kShiftTab : cursor_key(final_byte);
      }
    }
  }
  drop_held();
  push(key.count, key.first, key.second);
}

bool KeyDecoder::after_linux_bracket(uint8_t byte) {
  if (!is_final(byte)) {
    release_held();
    return false;
  }
  const Key key =
      byte >= 'A' && byte <= 'E' ? function_key(static_cast<unsigned>(byte - 'A') + 1) : kNoKey;
  drop_held();
  push(key.count, key.first, key.second);
  return true;
}

bool KeyDecoder::continue_ss3(uint8_t byte) {
  if (is_parameter(byte)) {  // modifiers, as in ESC O 5 A
    hold(byte);
    return true;
  }
  if (!is_final(byte)) {
    release_held();
    return false;
  }
  const Key key = held_overflow_ ? kNoKey : ss3_key(byte);
  drop_held();
  push(key.count, key.first, key.second);
  return true;
}

bool KeyDecoder::continue_string(uint8_t byte) {
  hold(byte);
  if (byte == kBell) {
    drop_held();
  } else if (byte == kEscapeByte) {
    state_ = State::kStringEscape;
  }
  return true;
}

bool KeyDecoder::after_string_escape(uint8_t byte) {
  if (byte == '\\') {
    drop_held();
    return true;
  }
  // An ESC that is not the string terminator cuts the string off and begins anew.
  drop_held();
  hold(kEscapeByte);
  enter(State::kEscape);
  return false;
}

void KeyDecoder::hold(uint8_t byte) {
  if (held_count_ < kHeldSize) {
    held_[held_count_++] = byte;
  } else {
    held_overflow_ = true;
  }
}

void KeyDecoder::enter(State state) {
  state_ = state;
  if (state == State::kCsi || state == State::kSs3) {
    params_begin_ = held_count_;
    intermediate_seen_ = false;
    misordered_ = false;
  }
}

void KeyDecoder::release_held() {
  // Junk too long to keep cannot be given back whole, so none of it is.
  if (!held_overflow_) {
    for (std::size_t i = 0; i < held_count_; ++i) push_byte(held_[i]);
  }
  drop_held();
}

void KeyDecoder::drop_held() {
  held_count_ = 0;
  held_overflow_ = false;
  state_ = State::kGround;
}

void KeyDecoder::push_byte(uint8_t byte) {
  if (is_backspace(byte)) {
    push(1, kKeyBackspace, 0);
  } else if (byte == 0) {
    push(kCtrlAt.count, kCtrlAt.first, kCtrlAt.second);
  } else if (byte != kGreyKeyPrefix) {
    push(1, byte, 0);
  }
}

void KeyDecoder::push(uint8_t count, uint8_t first, uint8_t second, char32_t character) {
  // A key that does not fit whole is dropped whole: half an extended key would turn the
  // next key into its scan code.
  if (count == 0 || queue_count_ + count > kQueueSize) return;
  const auto add = [this](uint8_t code, char32_t typed) {
    const std::size_t slot = (queue_head_ + queue_count_++) % kQueueSize;
    queue_[slot] = code;
    characters_[slot] = typed;
  };
  add(first, count == 1 ? character : 0);
  if (count == 2) add(second, 0);
}

}  // namespace quern
