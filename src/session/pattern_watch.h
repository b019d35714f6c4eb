#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The patterns a run waits for (--until) or fails on (--fail), matched against the received
// text as the text capture reads it (session/text_lines.h): each line without its colour and
// control sequences, UTF-8 decoded, and the unfinished line as it grows, so that a prompt
// without a line end ("login: ") matches as soon as it is there. A pattern split over reads,
// or by a colour sequence, matches all the same: the reads' sizes change nothing.
//
// The patterns are PCRE2's (Perl-compatible; grep -E's extended expressions are among them),
// in UTF mode. Each complete line is matched once, from where its unfinished part left off;
// the unfinished line is matched with PCRE2's hard partial matching, from the earliest place
// where a match could still begin, so a long line that grows read by read is not matched
// again from its start each time. $ and \b at the current end of an unfinished line wait for
// what comes next, as they must: the line may go on.
namespace quern {

enum class PatternRole : uint8_t {
  kUntil,  // the run has reached what it waited for
  kFail,   // the run has failed
};

struct PatternMatch {
  PatternRole role = PatternRole::kUntil;
  std::string pattern;     // as the user gave it
  std::string line;        // the text it matched in: the line, or the part of it received so far
  std::size_t source = 0;  // of several lines, the one whose text it was
};

// Whether pattern compiles; false with error saying why and where ("missing closing
// parenthesis at offset 4").
bool check_pattern(std::string_view pattern, std::string& error);

class PatternWatch {
 public:
  // The patterns, each of which check_pattern accepted; --fail's are tried first, so a line
  // that matches both fails the run. Of several lines (sources), each line's text is read
  // and matched apart from the others'.
  PatternWatch(const std::vector<std::string>& until, const std::vector<std::string>& fail,
               std::size_t sources = 1);
  ~PatternWatch();
  PatternWatch(const PatternWatch&) = delete;
  PatternWatch& operator=(const PatternWatch&) = delete;

  // Received bytes of the source, all of them, whether they are stored or not. True once a
  // pattern has matched; what comes after that is not looked at.
  bool feed(const uint8_t* bytes, std::size_t count, std::size_t source = 0);
  // The first match, once there is one.
  const std::optional<PatternMatch>& match() const;

 private:
  class Matcher;
  std::vector<std::unique_ptr<Matcher>> matchers_;  // one for each source
  std::size_t matched_ = 0;                         // the source of the match
};

}  // namespace quern
