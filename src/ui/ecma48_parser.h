#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The grammar of what a device writes to a terminal, after ECMA-48 and the DEC terminals that
// follow it: text (UTF-8), control characters, escape sequences, control sequences (CSI) and
// control strings (OSC, DCS, SOS, PM, APC). The parser is fed bytes in pieces of any size and
// tells a handler what they form; it keeps no more than one sequence's parameters, so a
// string without end costs nothing. It interprets nothing itself: the text view carries the
// sequences out on its window, the text capture keeps only the characters.
//
// A Handler offers:
//   void text(const uint8_t* ascii, std::size_t count);  // printable ASCII, 0x20-0x7E
//   void character(char32_t c);           // any other character; U+FFFD for invalid UTF-8
//   void control(uint8_t byte);           // C0 controls but ESC; DEL (0x7F)
//   void escape(const Ecma48Sequence& sequence);            // ESC, intermediates, final
//   void control_sequence(const Ecma48Sequence& sequence);  // CSI
// Control strings are consumed whole and never reach the handler: a title, a clipboard
// write or a query hidden in one does nothing.
namespace quern {

struct Ecma48Sequence {
  static constexpr int kMaxParameters = 16;
  static constexpr int32_t kMaxValue = 65535;  // larger numbers are taken as this

  uint8_t final = 0;
  uint8_t leader = 0;  // a private marker before the parameters ('?', '>', '=', '<'), or 0
  uint8_t intermediates[2] = {};
  uint8_t intermediate_count = 0;
  uint8_t count = 0;  // parameters given, left-out ones included
  // Bit i: parameter i is followed by a ':' sub-parameter (the next one), as in 38:5:196.
  uint16_t followed_by_sub = 0;
  int32_t parameters[kMaxParameters] = {};  // -1 where left out

  int32_t parameter(int index, int32_t fallback) const {
    return index < count && parameters[index] >= 0 ? parameters[index] : fallback;
  }
  bool has_sub(int index) const { return (followed_by_sub >> index & 1u) != 0; }
  uint8_t intermediate() const { return intermediate_count == 1 ? intermediates[0] : 0; }
};

template <typename Handler>
class Ecma48Parser {
 public:
  explicit Ecma48Parser(Handler& handler) : handler_(handler) {}

  void feed(const uint8_t* bytes, std::size_t count) {
    const uint8_t* const end = bytes + count;
    while (bytes != end) {
      if (state_ == State::kGround && utf8_needed_ == 0) {
        // The common case: a run of printable ASCII in one call.
        const uint8_t* const run = printable_run_end(bytes, end);
        if (run != bytes) {
          handler_.text(bytes, static_cast<std::size_t>(run - bytes));
          bytes = run;
          continue;
        }
      }
      step(*bytes++);
    }
  }

  // Back to text, forgetting a sequence or character begun.
  void reset() {
    state_ = State::kGround;
    utf8_needed_ = 0;
  }

 private:
  enum class State : uint8_t {
    kGround,
    kEscape,
    kCsi,        // parameters and intermediates of a control sequence
    kCsiIgnore,  // a malformed one, up to its final byte
    kString,     // a control string, up to ST or BEL
    kStringEscape,
  };

  static constexpr uint8_t kEscapeByte = 0x1B;
  static constexpr uint8_t kCancel = 0x18;
  static constexpr uint8_t kSubstitute = 0x1A;
  static constexpr uint8_t kBell = 0x07;
  static constexpr char32_t kReplacement = 0xFFFD;

  // Where the run of printable ASCII from run on ends: eight bytes at a time while all eight
  // are, so that text costs little more than a copy.
  static const uint8_t* printable_run_end(const uint8_t* run, const uint8_t* end) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighBits = 0x8080808080808080;
    while (end - run >= 8) {
      uint64_t word;
      std::memcpy(&word, run, sizeof word);
      // A byte below 0x20 sets its high bit in the first, one above 0x7E in the second.
      const uint64_t below = (word - kOnes * 0x20) & ~word & kHighBits;
      const uint64_t above = ((word + kOnes) | word) & kHighBits;
      if ((below | above) != 0) break;
      run += 8;
    }
    while (run != end && *run >= 0x20 && *run < 0x7F) ++run;
    return run;
  }

  void step(uint8_t byte) {
    if (state_ == State::kString || state_ == State::kStringEscape) {
      in_string(byte);
      return;
    }
    if (utf8_needed_ != 0) {
      if (byte >= utf8_low_ && byte <= utf8_high_) {
        code_point_ = code_point_ << 6 | (byte & 0x3Fu);
        utf8_low_ = 0x80;
        utf8_high_ = 0xBF;
        if (--utf8_needed_ == 0) handler_.character(code_point_);
        return;
      }
      // The character broke off: it is shown as invalid, and the byte counts afresh.
      utf8_needed_ = 0;
      handler_.character(kReplacement);
    }
    if (byte < 0x20 || byte == 0x7F) {
      control_byte(byte);
      return;
    }
    switch (state_) {
      case State::kGround:
        ground(byte);
        return;
      case State::kEscape:
        after_escape(byte);
        return;
      case State::kCsi:
        in_csi(byte);
        return;
      case State::kCsiIgnore:
        if (byte >= 0x40 && byte <= 0x7E) state_ = State::kGround;
        return;
      default:
        return;
    }
  }

  // Controls act in the middle of a sequence too, which goes on after them; ESC starts a new
  // one, CAN and SUB end it unfinished (and reach the handler as controls).
  void control_byte(uint8_t byte) {
    if (byte == kEscapeByte) {
      start_sequence();
      state_ = State::kEscape;
      return;
    }
    if (byte == kCancel || byte == kSubstitute) state_ = State::kGround;
    if (byte == 0x7F) {
      if (state_ == State::kGround) handler_.control(byte);
      return;
    }
    handler_.control(byte);
  }

  void ground(uint8_t byte) {
    if (byte < 0x80) {
      handler_.text(&byte, 1);
      return;
    }
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      utf8_needed_ = 1;
      code_point_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      utf8_needed_ = 2;
      code_point_ = byte & 0x0Fu;
      if (byte == 0xE0) utf8_low_ = 0xA0;   // no overlong forms
      if (byte == 0xED) utf8_high_ = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      utf8_needed_ = 3;
      code_point_ = byte & 0x07u;
      if (byte == 0xF0) utf8_low_ = 0x90;
      if (byte == 0xF4) utf8_high_ = 0x8F;  // nothing past U+10FFFF
    } else {
      handler_.character(kReplacement);
    }
  }

  void start_sequence() {
    sequence_ = Ecma48Sequence{};
    parameter_started_ = false;
  }

  void after_escape(uint8_t byte) {
    if (byte <= 0x2F) {
      add_intermediate(byte);
      return;
    }
    if (sequence_.intermediate_count == 0) {
      switch (byte) {
        case '[':
          state_ = State::kCsi;
          return;
        case ']':  // OSC
        case 'P':  // DCS
        case 'X':  // SOS
        case '^':  // PM
        case '_':  // APC
          state_ = State::kString;
          return;
        default:
          break;
      }
    }
    state_ = State::kGround;
    if (byte < 0x7F && !too_many_intermediates_) {
      sequence_.final = byte;
      handler_.escape(sequence_);
    }
  }

  void add_intermediate(uint8_t byte) {
    if (sequence_.intermediate_count < sizeof sequence_.intermediates) {
      sequence_.intermediates[sequence_.intermediate_count++] = byte;
      too_many_intermediates_ = false;
    } else {
      too_many_intermediates_ = true;
    }
  }

  void in_csi(uint8_t byte) {
    if (byte >= '0' && byte <= '?') {
      // A parameter byte after an intermediate, or a private marker that is not the first
      // byte, makes the sequence malformed.
      if (sequence_.intermediate_count != 0) {
        state_ = State::kCsiIgnore;
        return;
      }
      if (byte >= '<') {
        if (parameter_started_ || sequence_.count != 0 || sequence_.leader != 0) {
          state_ = State::kCsiIgnore;
        } else {
          sequence_.leader = byte;
        }
        return;
      }
      parameter_byte(byte);
      return;
    }
    if (byte <= 0x2F) {
      finish_parameter();
      add_intermediate(byte);
      return;
    }
    // A final byte (0x40-0x7E), or a byte no sequence has, which ends it unheard.
    state_ = State::kGround;
    if (byte > 0x7E || too_many_intermediates_) return;
    finish_parameter();
    sequence_.final = byte;
    handler_.control_sequence(sequence_);
  }

  void parameter_byte(uint8_t byte) {
    if (byte == ';' || byte == ':') {
      if (sequence_.count < Ecma48Sequence::kMaxParameters) {
        if (!parameter_started_) sequence_.parameters[sequence_.count] = -1;
        if (byte == ':') sequence_.followed_by_sub |= static_cast<uint16_t>(1u << sequence_.count);
        ++sequence_.count;
      }
      parameter_started_ = false;
      return;
    }
    if (sequence_.count >= Ecma48Sequence::kMaxParameters) return;
    int32_t& value = sequence_.parameters[sequence_.count];
    if (!parameter_started_) {
      value = 0;
      parameter_started_ = true;
    }
    if (value < Ecma48Sequence::kMaxValue) {
      value = value * 10 + (byte - '0');
      if (value > Ecma48Sequence::kMaxValue) value = Ecma48Sequence::kMaxValue;
    }
  }

  // The parameter being read counts once the sequence ends; one left out before the end
  // ("5;") counts as left out.
  void finish_parameter() {
    if (parameter_started_) {
      if (sequence_.count < Ecma48Sequence::kMaxParameters) ++sequence_.count;
      parameter_started_ = false;
    } else if (sequence_.count != 0 && sequence_.count < Ecma48Sequence::kMaxParameters &&
               sequence_.intermediate_count == 0 && last_was_separator()) {
      sequence_.parameters[sequence_.count++] = -1;
    }
  }

  bool last_was_separator() const { return sequence_.count > 0; }

  void in_string(uint8_t byte) {
    if (state_ == State::kStringEscape) {
      // ST ends the string; ESC with anything else ends it too, and begins a new sequence.
      state_ = State::kGround;
      if (byte == '\\') return;
      start_sequence();
      state_ = State::kEscape;
      step(byte);
      return;
    }
    if (byte == kEscapeByte) {
      state_ = State::kStringEscape;
    } else if (byte == kCancel || byte == kSubstitute || byte == kBell) {
      // BEL ends OSC in xterm's use; it ends the other strings too, so that a device's string
      // left without ST swallows no more text than it must.
      state_ = State::kGround;
    }
  }

  Handler& handler_;
  State state_ = State::kGround;
  Ecma48Sequence sequence_;
  bool parameter_started_ = false;
  bool too_many_intermediates_ = false;
  uint8_t utf8_needed_ = 0;
  uint8_t utf8_low_ = 0x80;
  uint8_t utf8_high_ = 0xBF;
  char32_t code_point_ = 0;
};

}  // namespace quern
