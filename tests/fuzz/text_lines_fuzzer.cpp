// The line assembly of the text capture over any received bytes, in reads of any size: every
// line, and the unfinished one, is valid UTF-8 with no control character but TAB (no C1
// either) and no longer than the longest line, and the reads' sizes change nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "fuzz_check.h"
#include "fuzz_reads.h"
#include "session/text_lines.h"

namespace {

void check_text(std::string_view text) {
  FUZZ_CHECK(text.size() <= quern::kLongestTextLine);
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80) {
      FUZZ_CHECK(lead == '\t' || (lead >= 0x20 && lead < 0x7F));
      ++at;
      continue;
    }
    const std::size_t length = quern::utf8_sequence_length(text.substr(at));
    FUZZ_CHECK(length != 0);
    FUZZ_CHECK(quern::decode_utf8(text.substr(at, length)) >= 0xA0);  // no C1 control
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
