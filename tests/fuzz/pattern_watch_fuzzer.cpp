// The patterns over any received bytes, in reads of any size: a pattern matches in the reads
// exactly when it matches in the whole stream read at once. The partial matching of a growing
// line must neither miss a match that spans reads nor find one the whole text has not. The
// first byte picks the pattern, from ones whose matches depend on what stands before and after.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_reads.h"
#include "session/pattern_watch.h"

namespace {

const std::vector<std::string> kPatterns = {
    "login: ",      "^ab+c$",    "(?<=x)yz",  "a.*b",        "\\bok\\b",
    "(ab|abcd)e",   "[0-9]{3}$", "é+\\s*ü",   "^$",          "a(?=bc)",
    "(?i)PANIC",    "x\\Ky",     "\\d+ms\\z", "^(?:ab)+\\b", "colou?r:\\t\\S",
    "(?<!q)u{2,3}", "aaaa|aab",  "\\x{FFFD}",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string& pattern = kPatterns[data[0] % kPatterns.size()];
  quern::PatternWatch in_reads({pattern}, {});
  bool matched_in_reads = false;
  const std::vector<uint8_t> stream =
      for_each_read(data + 1, size - 1, [&](const std::vector<uint8_t>& read) {
        if (!matched_in_reads) matched_in_reads = in_reads.feed(read.data(), read.size());
      });
  quern::PatternWatch at_once({}, {pattern});
  const bool matched_at_once = at_once.feed(stream.data(), stream.size());
  FUZZ_CHECK(matched_in_reads == matched_at_once);
  FUZZ_CHECK(in_reads.match().has_value() == matched_in_reads);
  if (matched_in_reads) FUZZ_CHECK(at_once.match()->role == quern::PatternRole::kFail);
  return 0;
}
