#include "base/json_text.h"

#include <gtest/gtest.h>

namespace quern {
namespace {

TEST(JsonTextTest, EscapesWhatJsonAndTerminalsMustNotSeeRawAndKeepsUtf8) {
  const struct {
    std::string_view text;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"usb-Quern_Bench_Adapter_QB1234-if00-port0",
       "\"usb-Quern_Bench_Adapter_QB1234-if00-port0\""},
      {"say \"hi\" C:\\dev", R"("say \"hi\" C:\\dev")"},
      {"tab\there\nline", R"("tab\there\nline")"},
      // A device's own string with an escape sequence, NUL and DEL in it.
      {std::string_view("Bench\x1b[2J\0\x7f", 11), R"("Bench\u001B[2J\u0000\u007F")"},
      // UTF-8 stays; a C1 control written in UTF-8 is a control all the same.
      {"Ger\xc3\xa4t \xe2\x82\xac \xf0\x9f\x94\x8c",
       "\"Ger\xc3\xa4t \xe2\x82\xac \xf0\x9f\x94\x8c\""},
      {"\xc2\x9b"
       "2J",
       R"("\u009B2J")"},
      // Bytes that are no UTF-8: a lone continuation, a cut sequence, an overlong form, a
      // surrogate.
      {"a\x80z", "\"a\xef\xbf\xbdz\""},
      {"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& [text, json] : cases) {
    EXPECT_EQ(json_string(text), json) << testing::PrintToString(std::string(text));
  }
}

}  // namespace
}  // namespace quern
