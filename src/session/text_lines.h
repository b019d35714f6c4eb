#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "ui/ecma48_parser.h"

// Received bytes as lines of text, the way a person reads a terminal's log: colour and other
// control sequences left out, UTF-8 decoded, and every line end the device may use (CR LF,
// LF, a lone CR, LF CR) taken as one. The text capture writes these lines, and whatever else
// reads the text of the line (a pattern to wait for) sees the same ones, the unfinished line
// included, so that a prompt without a line end can be read as it arrives.
namespace quern {

// The longest line kept whole. A device that never ends its line (a binary stream read as
// text) has it handed on in pieces of this many bytes, so that nothing holds it all.
inline constexpr std::size_t kLongestTextLine = 16 * 1024;

enum class TextLineEnd : uint8_t {
  kEnded,  // the device ended the line
  kCut,    // the line reached kLongestTextLine and goes on: the text is only its piece so far
};

// Fed bytes in pieces of any size; tells sink.line(text, end) of each line as it ends
// (std::string_view text, TextLineEnd end), and keeps the line not yet ended for anyone to
// read. What a line holds is UTF-8: printable characters and TAB, with U+FFFD for bytes that
// are no valid UTF-8. Controls (C0, DEL, C1), escape and control sequences and control strings
// are left out. The sink is called directly, once per line: the bytes of a line cost a copy
// and no call of their own.
template <typename Sink>
class TextLines {
 public:
  explicit TextLines(Sink& sink) : sink_(sink), reader_{*this}, parser_(reader_) {
    line_.reserve(kLongestTextLine);
  }
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;

  void feed(const uint8_t* bytes, std::size_t count) { parser_.feed(bytes, count); }

  // The text of the line not yet ended (since the latest end or cut).
  std::string_view unfinished() const { return line_; }
  // Whether anything of the next line has come since the latest line end: text, or a
  // sequence that leaves no text.
  bool line_begun() const { return begun_; }

 private:
  // How the latest line end goes on: after a CR, a LF and further CRs belong to it; after a
  // LF, CRs do (LF CR, as some devices end their lines). A control or a sequence between
  // them (padding, a colour reset) changes nothing.
  enum class After : uint8_t { kText, kCarriageReturn, kLineFeed };

  struct Reader {
    TextLines& lines;
    void text(const uint8_t* ascii, std::size_t count) {
      lines.add(reinterpret_cast<const char*>(ascii), count);
    }
    void character(char32_t c) { lines.add_character(c); }
    void control(uint8_t byte) { lines.control(byte); }
    void escape(const Ecma48Sequence& /*sequence*/) { lines.begun_ = true; }
    void control_sequence(const Ecma48Sequence& /*sequence*/) { lines.begun_ = true; }
  };

  void add(const char* text, std::size_t count) {
    after_ = After::kText;
    begun_ = true;
    while (count > kLongestTextLine - line_.size()) {
      const std::size_t room = kLongestTextLine - line_.size();
      line_.append(text, room);
      text += room;
      count -= room;
      cut();
    }
    line_.append(text, count);
  }

  void add_character(char32_t c) {
    // C1 controls, which a terminal may obey even written as UTF-8, are no text.
    if (c >= 0x80 && c < 0xA0) return;
    char utf8[kMaxUtf8Bytes];
    const std::size_t length = encode_utf8(c, utf8);
    // A character is never split between two pieces of a cut line.
    if (line_.size() + length > kLongestTextLine) cut();
    add(utf8, length);
  }

  void control(uint8_t byte) {
    switch (byte) {
      case '\t':
        add("\t", 1);
        return;
      case '\r':
        if (after_ == After::kText) {
          end_line();
          after_ = After::kCarriageReturn;
        }
        return;
      case '\n':
        if (after_ == After::kCarriageReturn) {
          // Its CR ended the line; a further CR or LF ends the next one.
          after_ = After::kText;
          return;
        }
        end_line();
        after_ = After::kLineFeed;
        return;
      default:
        return;
    }
  }

  void end_line() {
    sink_.line(unfinished(), TextLineEnd::kEnded);
    line_.clear();
    begun_ = false;
  }

  void cut() {
    sink_.line(unfinished(), TextLineEnd::kCut);
    line_.clear();
  }

  Sink& sink_;
  Reader reader_;
  Ecma48Parser<Reader> parser_;
  std::string line_;
  After after_ = After::kText;
  bool begun_ = false;
};

}  // namespace quern
