#include "ui/ecma48_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quern {
namespace {

// Writes what the parser found as a readable trace: text as is, a character as U+XXXX,
// controls as ^X, sequences as ESC(...) and CSI(...).
struct Trace {
  std::string out;

  void text(const uint8_t* ascii, std::size_t count) {
    out.append(reinterpret_cast<const char*>(ascii), count);
  }
  void character(char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(c));
    out += code;
  }
  void control(uint8_t byte) {
    out += '^';
    out += static_cast<char>(byte == 0x7F ? '?' : byte + '@');
  }
  void sequence(const char* kind, const Ecma48Sequence& s) {
    out += kind;
    out += '(';
    if (s.leader != 0) out += static_cast<char>(s.leader);
    for (int i = 0; i < s.count; ++i) {
      if (i > 0) out += s.has_sub(i - 1) ? ':' : ';';
      if (s.parameters[i] >= 0) out += std::to_string(s.parameters[i]);
    }
    for (int i = 0; i < s.intermediate_count; ++i) out += static_cast<char>(s.intermediates[i]);
    out += static_cast<char>(s.final);
    out += ')';
  }
  void escape(const Ecma48Sequence& s) { sequence("ESC", s); }
  void control_sequence(const Ecma48Sequence& s) { sequence("CSI", s); }
};

std::string parse(std::string_view bytes, std::size_t piece = 0) {
  Trace trace;
  Ecma48Parser<Trace> parser(trace);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (piece == 0) piece = bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    parser.feed(data + at, std::min(piece, bytes.size() - at));
  }
  return trace.out;
}

TEST(Ecma48Parser, TellsTextControlsAndSequencesApart) {
  const struct {
    std::string_view bytes;
    std::string_view trace;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\r\nb\tc\bd", "a^M^Jb^Ic^Hd"},
      {"\033[0;32m OK \033[0m", "CSI(0;32m) OK CSI(0m)"},
      {"\033[m\033[;5H\033[5;m", "CSI(m)CSI(;5H)CSI(5;m)"},
      {"\033[38:5:196m\033[38;2;1;2;3m", "CSI(38:5:196m)CSI(38;2;1;2;3m)"},
      {"\033[?25l\033[?1049h\033[>c", "CSI(?25l)CSI(?1049h)CSI(>c)"},
      {"\033[2 q\033(B\0337\033#8", "CSI(2 q)ESC((B)ESC(7)ESC(#8)"},
      {"\033[99999999m", "CSI(65535m)"},
      // Controls act inside a sequence, which goes on after them.
      {"\033[1\n2H", "^JCSI(12H)"},
      // Malformed: a parameter after an intermediate, a marker in the middle.
      {"\033[1 2Hx\033[1?Hy", "xy"},
      // CAN and SUB end a sequence unheard, and are controls of their own.
      {"\033[12\030x\033[1\032y\030z", "^Xx^Zy^Xz"},
      // Strings are dropped whole: a title (ended by BEL or ST), a DCS query, an APC; BEL
      // ends any of them.
      {"a\033]0;title\007b\033]52;c;Zm9v\033\\c\033P$q m\033\\d\033_x\033\\e", "abcde"},
      {"\033P1$r0m\007a\033_x\007b", "ab"},
      // ESC in a string that is not ST ends it and starts a sequence.
      {"\033]0;t\033[1mx", "CSI(1m)x"},
      {"a\177b", "a^?b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.bytes), c.trace) << "bytes: " << testing::PrintToString(std::string(c.bytes));
    // Fed a byte at a time, the same.
    EXPECT_EQ(parse(c.bytes, 1), c.trace)
        << "bytes: " << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(Ecma48Parser, DecodesUtf8AndMarksWhatIsNot) {
  const struct {
    std::string_view bytes;
    std::string_view trace;
  } cases[] = {
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr<U+00FC><U+00DF>e"},
      {"\xE2\x9C\x93 \xE4\xB8\xAD \xF0\x9F\x98\x80", "<U+2713> <U+4E2D> <U+1F600>"},
      // A lone continuation byte, an overlong form, a surrogate, a lead byte cut short.
      {"a\x80"
       "b",
       "a<U+FFFD>b"},
      {"\xC0\xAF", "<U+FFFD><U+FFFD>"},
      {"\xED\xA0\x80", "<U+FFFD><U+FFFD><U+FFFD>"},
      {"\xE2\x9C"
       "x",
       "<U+FFFD>x"},
      {"\xE2\x9C\033[m", "<U+FFFD>CSI(m)"},
      {"\xF4\x90\x80\x80", "<U+FFFD><U+FFFD><U+FFFD><U+FFFD>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.bytes), c.trace) << "bytes: " << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(parse(c.bytes, 1), c.trace)
        << "bytes: " << testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
}  // namespace quern
