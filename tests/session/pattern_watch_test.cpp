/*
 * Feeds received bytes to PatternWatch in chosen pieces and checks which pattern matches, in which
 * line and with which read. The main table runs each case as written, then, unless the case opts
 * out, again as one read and as single bytes, because the outcome must not depend on how the bytes
 * arrive. Expected lines hold neither colour sequences nor line ends. Two further tests cover long
 * lines without an end and the reasons check_pattern gives for refusing a pattern.
 */
#include "session/pattern_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quern {
namespace {

using Texts = std::vector<std::string>;

// Without a match, role and pattern keep these defaults, so comparing them between two unmatched
// runs holds by itself; matched has to be looked at first.
struct Seen {
  bool matched = false;
  PatternRole role = PatternRole::kUntil;
  std::string pattern;
  std::string line;
  std::size_t read = 0;  // the read with which it matched
};

// Stops feeding at the first read for which feed reports a match, so read counts from 1 and
// includes the matching one. If nothing matches it ends as the number of reads.
Seen watch(const Texts& until, const Texts& fail, const Texts& reads) {
  PatternWatch patterns(until, fail);
  Seen seen;
  for (const std::string& read : reads) {
    ++seen.read;
    if (patterns.feed(reinterpret_cast<const uint8_t*>(read.data()), read.size())) break;
  }
  if (const auto& match = patterns.match()) {
    seen.matched = true;
    seen.role = match->role;
    seen.pattern = match->pattern;
    seen.line = match->line;
  }
  return seen;
}

// Cuts between bytes, not characters, so UTF-8 characters, colour sequences and \r\n pairs are
// split as well.
Texts one_byte_each(const Texts& reads) {
  Texts bytes;
  for (const std::string& read : reads) {
    for (char c : read) bytes.emplace_back(1, c);
  }
  return bytes;
}

std::string joined(const Texts& reads) {
  std::string all;
  for (const std::string& read : reads) all += read;
  return all;
}

// Each case as received, then all in one read and a byte a read: the same pattern matches, or
// none, however the line's bytes come (unless two match, where the one whose text came first
// wins).
TEST(PatternWatchTest, MatchesLinesAndTheLineAsItGrowsWhateverTheReads) {
  struct Case {
    const char* what;
    Texts until;
    Texts fail;
    Texts reads;
    std::optional<PatternRole> role;
    std::string line;  // where it matched, as the reads gave it
    // Left at 0 where no match is expected, since it is compared only when role is set.
    std::size_t read = 0;
    // False where the cutting itself decides the winner: "boot failed" in one read gives --fail,
    // but byte by byte "boot" is complete before "fail" has come.
    bool any_reads = true;
  };
  // A pattern that depends on what follows must wait: ok$ does not match the bare "ok", as "ay"
  // may come next, but "all ok" matches in read 2, when its line end arrives. In "xabcabcd" the
  // attempt at the first a fails and the match starts at the second. The literal "\xb0" stands
  // apart from "C" because C is a hex digit and would be taken into the escape.
  const Case cases[] = {
      {"a prompt without a line end matches as soon as it is there",
       {"login: "},
       {},
       {"U-Boot\r\n", "buildroot login: "},
       PatternRole::kUntil,
       "buildroot login: ",
       2},
      {"split over two reads",
       {},
       {"Kernel panic"},
       {"[ 1.2] Kernel pa", "nic - not syncing\r\n"},
       PatternRole::kFail,
       "[ 1.2] Kernel panic - not syncing",
       2},
      {"split by a colour sequence that is itself split",
       {"login:"},
       {},
       {"lo\x1b[", "1mgi\x1b[0", "mn:"},
       PatternRole::kUntil,
       "login:",
       3},
      {"never across a line end", {"login:"}, {}, {"log\r\n", "in:"}, std::nullopt, "", 0},
      {"^ is the start of a line",
       {"^login:"},
       {},
       {"xlogin:\r\n", "login:"},
       PatternRole::kUntil,
       "login:",
       2},
      {"$ waits for the line's end", {"ok$"}, {}, {"ok", "ay\r\n", "ok"}, std::nullopt, "", 0},
      {"$ at the line's end", {"ok$"}, {}, {"all ok", "\r\n"}, PatternRole::kUntil, "all ok", 2},
      {"\\b waits for what follows", {}, {"panic\\b"}, {"panic", "ked\r\n"}, std::nullopt, "", 0},
      {"a lookbehind sees the earlier reads",
       {"(?<=Kernel )panic"},
       {},
       {"Kernel ", "pan", "ic"},
       PatternRole::kUntil,
       "Kernel panic",
       3},
      {"a partial match that fails, and one that begins inside it",
       {"abcd"},
       {},
       {"xabcab", "cd"},
       PatternRole::kUntil,
       "xabcabcd",
       2},
      {"UTF-8 split inside a character",
       {"21 °C"},
       {},
       {"T: 21 \xc2",
        "\xb0"
        "C"},
       PatternRole::kUntil,
       "T: 21 °C",
       2},
      {"--fail wins in what came at once",
       {"boot"},
       {"fail"},
       {"boot failed\r\n"},
       PatternRole::kFail,
       "boot failed",
       1,
       false},
      {"the first line that matches wins",
       {"login"},
       {"panic"},
       {"login\r\npanic\r\n"},
       PatternRole::kUntil,
       "login",
       1},
      {"patterns given more than once, the second matches",
       {"never", "ready"},
       {"nor this"},
       {"system ready\r\n"},
       PatternRole::kUntil,
       "system ready",
       1},
      {"what comes after the match is not looked at",
       {"one"},
       {"two"},
       {"one\r\n", "two\r\n"},
       PatternRole::kUntil,
       "one",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Seen seen = watch(c.until, c.fail, c.reads);
    ASSERT_EQ(seen.matched, c.role.has_value());
    if (c.role) {
      EXPECT_EQ(seen.role, *c.role);
      EXPECT_EQ(seen.line, c.line);
      EXPECT_EQ(seen.read, c.read);
    }
    if (!c.any_reads) continue;
    for (const Texts& reads : {Texts{joined(c.reads)}, one_byte_each(c.reads)}) {
      const Seen again = watch(c.until, c.fail, reads);
      // Only outcome, role and pattern are compared. The read number changes with the cutting, and
      // so can the line: "Kernel panic" fed by bytes is complete before " - not syncing" has come.
      EXPECT_EQ(again.matched, seen.matched) << reads.size() << " reads";
      EXPECT_EQ(again.role, seen.role);
      EXPECT_EQ(again.pattern, seen.pattern);
    }
  }
}

// A long line without an end, read in small pieces, is matched from where each piece left
// off; what it waits for at its end is found all the same, and so is a match that began many
// reads back.
TEST(PatternWatchTest, ALongLineThatGrowsReadByReadStillMatchesAtItsEnd) {
  // 10000 characters without a line end come before the text that matches, and the match must fall
  // in the last read, number 501.
  Texts reads(500, std::string(20, 'x'));
  reads.emplace_back("Hit any key to stop autoboot:");
  EXPECT_EQ(watch({"autoboot:"}, {}, reads).read, reads.size());

  // The match begins in the first read and ends 10000 dots later, so the start of an open line
  // must not be dropped. With $ added it fails, because no line end ever comes.
  Texts spread = {"BEGIN"};
  for (int i = 0; i < 200; ++i) spread.emplace_back(std::string(50, '.'));
  spread.emplace_back("END");
  EXPECT_TRUE(watch({"BEGIN\\.+END"}, {}, spread).matched);
  EXPECT_FALSE(watch({"BEGIN\\.+END$"}, {}, spread).matched);
}

TEST(PatternWatchTest, PatternsThatCannotBeUsedAreToldWhy) {
  const struct {
    std::string pattern;
    std::string error;  // empty: accepted
  } cases[] = {
      {"Kernel panic", ""},
      {"(?i)login:\\s*$", ""},
      {"a(", "missing closing parenthesis at offset 2"},
      {"[z-a]", "range out of order in character class at offset 3"},
      {"", "an empty pattern matches any text"},
      {"\xff", "UTF-8 error: illegal byte (0xfe or 0xff) at offset 0"},
  };
  for (const auto& [pattern, error] : cases) {
    // Declared anew for each case, so a reason left from the case before cannot pass for this
    // one's; an accepted pattern must leave it empty.
    std::string why;
    EXPECT_EQ(check_pattern(pattern, why), error.empty()) << pattern;
    EXPECT_EQ(why, error) << pattern;
  }
}

}  // namespace
}  // namespace quern
