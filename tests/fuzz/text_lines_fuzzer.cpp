// The line assembly of the text capture over any received bytes, in reads of any size: every
// line, and the unfinished one, is valid UTF-8 with no control character but TAB (no C1
// either) and no longer than the longest line, and the reads' sizes change nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_reads.h"
#include "session/text_lines.h"

namespace {

// Checks a line of text; gives the length of its characters' encoding, i.e. all of it.
void check_text(std::string_view text) {
  FUZZ_CHECK(text.size() <= quern::kLongestTextLine);
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80) {
      FUZZ_CHECK(lead == '\t' || (lead >= 0x20 && lead < 0x7F));
      ++at;
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    FUZZ_CHECK(lead >= 0xC2 && lead <= 0xF4 && at + length <= text.size());
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<uint8_t>(text[at + i]);
      FUZZ_CHECK((next & 0xC0) == 0x80);
      c = c << 6 | (next & 0x3Fu);
    }
    FUZZ_CHECK(c >= 0xA0);  // no C1 control, no overlong form
    FUZZ_CHECK(c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF));
    FUZZ_CHECK(length == (c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u));
    at += length;
  }
}

struct Lines {
  std::vector<std::string> all;  // a cut piece is marked by a trailing '\n'
  void line(std::string_view text, quern::TextLineEnd end) {
    check_text(text);
    all.emplace_back(std::string(text) + (end == quern::TextLineEnd::kCut ? "\n" : ""));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Lines in_reads;
  quern::TextLines<Lines> reads(in_reads);
  const std::vector<uint8_t> stream =
      for_each_read(data, size, [&](const std::vector<uint8_t>& read) {
        reads.feed(read.data(), read.size());
        check_text(reads.unfinished());
      });
  Lines at_once;
  quern::TextLines<Lines> whole(at_once);
  whole.feed(stream.data(), stream.size());
  FUZZ_CHECK(at_once.all == in_reads.all);
  FUZZ_CHECK(whole.unfinished() == reads.unfinished());
  return 0;
}
