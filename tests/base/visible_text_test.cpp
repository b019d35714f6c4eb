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
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {"\x7f", "^?"},
      {"\x80\x9b\x9f", "M-^@M-^[M-^_"},
      // Above the C1 range the bytes are text: code page 437 letters or UTF-8.
      {"\xa0\xc4\xff caf\xc3\xa9", "\xa0\xc4\xff caf\xc3\xa9"},
      {"a\0b"s, "a^@b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visible_text(c.text), c.shown) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace quern
