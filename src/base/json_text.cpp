/*
 * Builds a quoted JSON string one character at a time: json_string splits the input into UTF-8
 * sequences, and append_escaped writes each one plain or escaped.
 */
#include "base/json_text.h"

#include <cstdio>

#include "base/utf8.h"

namespace quern {
namespace {

void append_escaped(char32_t c, std::string& out) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    out += escape;
    return;
  }
  append_utf8(c, out);
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0x80) {
      length = utf8_sequence_length(text);
      c = length != 0 ? decode_utf8(text.substr(0, length)) : char32_t{0xFFFD};
      // Only the offending byte is passed over, so the loop advances and a valid character right
      // after it survives.
      if (length == 0) length = 1;
    }
    append_escaped(c, out);
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

}  // namespace quern
