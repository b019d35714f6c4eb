// Whatever comes down the serial line reaches the terminal only as glyphs: random bytes and
// real attacks (clears, title sets, clipboard writes, cursor moves, status reports) are fed
// through a whole run, and every byte the program writes to its terminal is accounted for.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "capture_markers.h"
#include "harness.h"
#include "screen_texts.h"

namespace quern {
namespace {

// Sequences that would do something to a terminal, were they passed on.
const std::vector<std::string> kHostile = {
    "\x1b[2J",                     // erase the screen
    "\033c",                       // full reset
    "\x1b[H\x1b[10;20H\x1b[5A",    // cursor moves
    "\x1b]0;owned\x07",            // window title
    "\x1b]2;owned\x1b\\",          // window title, ST-terminated
    "\x1b]52;c;cm0gLXJmIH4=\x07",  // clipboard write
    "\x1b[21t",                    // title report: the terminal would type the title back
    "\x1b[6n\x1b[c",               // cursor and device status reports
    "\x1bP+q544e\x1b\\",           // DCS capability query
    "\x1b[?1049h\x1b[?25l",        // alternate screen, cursor hidden
    "\x1b[31;1m",                  // colours
    "\2332J\2350;x\234",           // 8-bit CSI and OSC
    "\302\2332J",                  // CSI as a UTF-8 C1 control
    "\x0e\x1b(0\x1b#8",            // shift out, line drawing set, screen alignment test
};

std::string hostile_stream(uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<size_t> pick(0, kHostile.size() - 1);
  std::string stream;
  for (const std::string& sequence : kHostile) stream += sequence;
  while (stream.size() < 4000) {
    if (byte(random) < 16) {
      stream += kHostile[pick(random)];
    } else {
      stream += static_cast<char>(byte(random));
    }
  }
  // The received count is shown at multiples of 100: the last one tells that all arrived.
  while (stream.size() % 100 != 0) stream += static_cast<char>(byte(random));
  return stream;
}

std::string context(std::string_view output, size_t at) {
  const size_t from = at < 16 ? 0 : at - 16;
  return testing::PrintToString(std::string(output.substr(from, 48)));
}

// Control sequences and format characters with no glyph of their own.
bool invisible(uint32_t code) {
  return code < 0xA0 || (code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
         (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF || (code >= 0xFFF9 && code <= 0xFFFB);
}

// The length of the UTF-8 glyph at the front of text, or 0 when it is none.
size_t glyph_length(std::string_view text) {
  const auto lead = static_cast<uint8_t>(text[0]);
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return invisible(code) ? 0 : length;
}

// The length of the program's own control sequence at the front of text, or 0: cursor
// position (CSI row;column H, or CSI H), colours (CSI ... m), erase (CSI 2 J), lines deleted
// and inserted to move rows (CSI n M, CSI n L), cursor shown or hidden (CSI ? 25 h / l).
size_t own_sequence_length(std::string_view text) {
  if (!text.starts_with("\x1b[")) return 0;
  for (const std::string_view fixed : {"\x1b[2J", "\x1b[?25h", "\x1b[?25l"}) {
    if (text.starts_with(fixed)) return fixed.size();
  }
  size_t at = 2;
  while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == ';')) ++at;
  if (at < text.size() && std::string_view("HmML").find(text[at]) != std::string_view::npos) {
    return at + 1;
  }
  return 0;
}

testing::AssertionResult only_own_output(std::string_view output) {
  for (size_t at = 0; at < output.size();) {
    const std::string_view rest = output.substr(at);
    const auto byte = static_cast<uint8_t>(rest[0]);
    size_t length = 0;
    if ((byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n' || byte == '\a') {
      length = 1;
    } else if (byte == 0x1B) {
      length = own_sequence_length(rest);
    } else if (byte >= 0x80) {
      length = glyph_length(rest);
    }
    if (length == 0) {
      return testing::AssertionFailure() << "byte " << at << " of " << output.size()
                                         << " is not the program's own: " << context(output, at);
    }
    at += length;
  }
  return testing::AssertionSuccess();
}

class UntrustedLineTest : public testing::TestWithParam<uint32_t> {};

TEST_P(UntrustedLineTest, NothingFromTheLineReachesTheTerminalButGlyphs) {
  TempDir dir;
  TempDir line_dir;
  const auto line = SerialLine::open_pty(line_dir.file("com1"));
  ASSERT_TRUE(line);
  RunOptions options;
  options.working_dir = dir.path();
  options.env = {{"QUERN_COM1", line->path()}};
  options.separate_stderr = true;
  const auto run = QuernRun::start(options);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_text(0, kGoAhead));
  ASSERT_TRUE(run->wait_for_raw_input());
  ASSERT_TRUE(run->type("k"));
  ASSERT_TRUE(run->wait_for_text(4, kNamePrompt));
  ASSERT_TRUE(run->type("cap.txt\r"));
  ASSERT_TRUE(run->wait_for_text(4, kMaximumPrompt));
  ASSERT_TRUE(run->type("100000\r"));
  ASSERT_TRUE(run->wait_for_text(4, kWaiting));

  const std::string stream = hostile_stream(GetParam());
  ASSERT_TRUE(line->write(stream));
  // A leak would garble the emulator's screen too; the output is checked all the same.
  EXPECT_TRUE(run->wait_for_text(7, "# RxChr: " + std::to_string(stream.size()) + " "));
  ASSERT_TRUE(run->type("Q"));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status) << run->screen_dump();
  EXPECT_EQ(*status, 0) << describe(*status);

  EXPECT_TRUE(only_own_output(run->raw_output()));
  // Nothing was stopped on the way: the capture holds the stream as received.
  const auto capture = read_file(dir.file("cap.txt"));
  ASSERT_TRUE(capture);
  EXPECT_NE(capture->find(as_stored(stream)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Seeds, UntrustedLineTest, testing::Values(1u, 2u, 3u, 1984u, 65521u));

// The checker itself: it must see an escape from the line when there is one.
TEST(UntrustedLineChecker, TellsTheProgramsOwnSequencesFromForeignOnes) {
  EXPECT_TRUE(only_own_output("Bye...\r\n\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[12;1H\x1b[93;44m═☺\a"));
  for (const std::string_view foreign :
       {"\x1b]0;t\x07", "\033c", "\x1b[5A", "\x1b[6n", "\x1b", "\x01", "\x7f", "\xc2\x9b", "\x9b",
        "\xe2\x80\xae", "\xc0\x80", "\xed\xa0\x80"}) {
    EXPECT_FALSE(only_own_output(std::string("ok") + std::string(foreign) + "ok"))
        << testing::PrintToString(std::string(foreign));
  }
}

}  // namespace
}  // namespace quern
