/*
 * Byte streams go through TextLines, and the lines it hands to its sink are compared with the
 * expected ones, together with the text it still holds. Each run uses a fresh TextLines and sink,
 * so no state passes from one case to the next. The same bytes are fed whole and in small pieces,
 * and the results must be equal wherever the input is split.
 */
#include "session/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quern {
namespace {

struct Collected {
  std::vector<std::string> lines;  // a cut piece ends with "<cut>"
  // The text is copied because a string_view does not own its bytes.
  void line(std::string_view text, TextLineEnd end) {
    lines.emplace_back(std::string(text) + (end == TextLineEnd::kCut ? "<cut>" : ""));
  }
};

struct Read {
  std::vector<std::string> lines;
  std::string unfinished;
};

// The bytes fed whole, or in pieces of the given size.
Read read(std::string_view bytes, std::size_t piece = 0) {
  Collected sink;
  TextLines<Collected> lines(sink);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // With empty input the size stays 0, but the loop below then never runs.
  if (piece == 0) piece = bytes.size();
  for (std::size_t done = 0; done < bytes.size(); done += piece) {
    // The last piece may be shorter: 5 bytes in pieces of 2 go in as 2, 2 and 1.
    lines.feed(data + done, std::min(piece, bytes.size() - done));
  }
  return {sink.lines, std::string(lines.unfinished())};
}

using Lines = std::vector<std::string>;

TEST(TextLinesTest, LinesAsAPersonReadsTheTerminal) {
  struct Case {
    const char* what;
    std::string bytes;
    Lines lines;
    std::string unfinished;
  };
  // Some literals are split after \x1b because a hex escape would take a following digit in as
  // well. The case with a NUL gives its length, 8, since the string would otherwise end at the
  // NUL.
  const Case cases[] = {
      {"CR LF, LF and a lone CR each end one line", "a\r\nb\nc\rd", {"a", "b", "c"}, "d"},
      {"LF CR, as some devices end lines", "a\n\rb\n\r", {"a", "b"}, ""},
      {"CR CR LF is one end", "a\r\r\nb", {"a"}, "b"},
      {"empty lines of every end", "\r\n\r\n\n\n\r\r\n", {"", "", "", "", ""}, ""},
      {"LF CR LF CR: two ends", "a\n\r\n\rb", {"a", ""}, "b"},
      {"colour and other sequences are left out",
       "\x1b[1;32m OK \x1b[0m] Started\x1b[K\r\n\x1b(B\x1b"
       "7x\x1b"
       "8",
       {" OK ] Started"},
       "x"},
      {"a sequence or padding between CR and LF changes nothing",
       std::string("a\r\x1b[0m\0\n", 8),
       {"a"},
       ""},
      {"control strings are dropped whole", "\x1b]0;title\x07t\x1bPq#0\x1b\\\n", {"t"}, ""},
      {"TAB kept, other controls and DEL left out",
       "a\tb\x07\x08\x7f\x01"
       "c\n",
       {"a\tbc"},
       ""},
      {"UTF-8 kept, invalid bytes as U+FFFD, C1 controls left out",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80|\xff|\xc2\x9b|\xed\xa0\x80\n",
       {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80|\xef\xbf\xbd||\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
       ""},
      {"a prompt without a line end is the unfinished line",
       "boot\r\nlogin: ",
       {"boot"},
       "login: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 0 feeds everything at once; 1 splits every CR LF, escape sequence and UTF-8 character
    // between calls.
    for (std::size_t piece : {0, 1, 2, 3}) {
      const Read got = read(c.bytes, piece);
      EXPECT_EQ(got.lines, c.lines) << "pieces of " << piece;
      EXPECT_EQ(got.unfinished, c.unfinished) << "pieces of " << piece;
    }
  }
}

// A line without end is handed on in pieces of the longest length, never splitting a
// character; the last piece is the unfinished line.
TEST(TextLinesTest, ALineWithoutEndIsCutIntoPiecesOfTheLongestLength) {
  const std::string first(kLongestTextLine - 1, 'a');
  // The first piece stops one byte short of the limit because the three-byte character does not
  // fit. The second holds that character and the limit less 3 of the b's, which leaves three b's
  // and the c.
  const std::string bytes = first + "\xe2\x82\xac" + std::string(kLongestTextLine, 'b') + "c";
  for (std::size_t piece : {0, 1, 4096}) {
    const Read got = read(bytes, piece);
    EXPECT_EQ(got.lines, (Lines{first + "<cut>",
                                "\xe2\x82\xac" + std::string(kLongestTextLine - 3, 'b') + "<cut>"}))
        << piece;
    EXPECT_EQ(got.unfinished, "bbbc") << piece;
  }
  EXPECT_EQ(read(std::string(kLongestTextLine, 'x') + "\r\n").lines,
            (Lines{std::string(kLongestTextLine, 'x')}))
      << "a line of exactly the longest length is whole";
}

}  // namespace
}  // namespace quern
