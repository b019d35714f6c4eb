#include "base/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quern {
namespace {

using namespace std::string_literals;

TEST(VisibleText, ShowsTerminalControlsInCaretNotationAndKeepsEveryOtherByte) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"\x1b]0;title\x07", "^[]0;title^G"},
      {"\x01\x08\x0b\x0c\x1f", "^A^H^K^L^_"},
      // A message is one line: nothing in it may end it, or send the cursor back over it.
      {"tab\tline\ncr\rx", "tab^Iline^Jcr^Mx"},
      {"\x7f", "^?"},
      {"\x80\x9b\x9f", "M-^@M-^[M-^_"},
      // The C1 controls written in UTF-8 too.
      {"\xc2\x9b"
       "1m",
       "M-^[1m"},
      // UTF-8 characters are text, continuation bytes in 0x80-0x9F included; so is any other
      // byte above the C1 range.
      {"n\xc3\xa9\xe2\x82\xact \xf0\x9f\x98\x80", "n\xc3\xa9\xe2\x82\xact \xf0\x9f\x98\x80"},
      {"\xa0\xc4\xff caf\xc3\xa9", "\xa0\xc4\xff caf\xc3\xa9"},
      // A sequence cut short is no character: its bytes count one by one.
      {"\xe2\x82", "\xe2M-^B"},
      {"a\0b"s, "a^@b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visible_text(c.text), c.shown) << testing::PrintToString(c.text);
  }
  EXPECT_EQ(visible_text("key\n\r", LineFeeds::kKept), "key\n^M");
}

}  // namespace
}  // namespace quern
