/*
 * Checks how the bytes a terminal sends become PC keyboard codes: one code for a character, two
 * for an extended key, the first of them 0xE0 or 0. Bytes go in through feed and codes come out
 * through key_ready and next_key, while holds_partial tells whether an unfinished sequence is kept
 * back. Such a sequence waits for more bytes or for expire, which stands for the end of the quiet
 * time, so the tests need no clock. Tables run each case on a decoder of its own; the tests of the
 * quiet time, the erase character and the queue keep one decoder over several feeds.
 */
#include "ui/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quern {
namespace {

using Codes = std::vector<int>;

// The first code of the grey keys; the function keys have 0 there instead.
constexpr int kE0 = 0xE0;
const Codes kUp = {kE0, 72};
const Codes kDown = {kE0, 80};
const Codes kLeft = {kE0, 75};
const Codes kRight = {kE0, 77};
const Codes kHome = {kE0, 71};
const Codes kEnd = {kE0, 79};
const Codes kInsert = {kE0, 82};
const Codes kDelete = {kE0, 83};
const Codes kPageUp = {kE0, 73};
const Codes kPageDown = {kE0, 81};
// Holds for F1 to F12. The second codes run from 59 to 68 for F1 to F10 and then jump to 133 and
// 134, hence the two sums.
Codes fkey(int n) { return {0, n <= 10 ? 58 + n : 122 + n}; }

// A literal passed here ends at its first NUL, so the tests that send a NUL hand an array to the
// decoder directly.
void feed(KeyDecoder& decoder, std::string_view bytes) {
  decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Takes what is queued and leaves a held partial alone. An extended key adds two entries, so the
// size is a number of codes, not of keys.
Codes drain(KeyDecoder& decoder) {
  Codes codes;
  while (decoder.key_ready()) codes.push_back(decoder.next_key());
  return codes;
}

// The keys of bytes that arrive in one read, before the quiet time.
Codes decode(std::string_view bytes) {
  KeyDecoder decoder;
  feed(decoder, bytes);
  return drain(decoder);
}

// The bytes are a C string and cannot contain NUL. Empty codes mean that the sequence is
// swallowed.
struct Case {
  const char* bytes;
  Codes codes;
};

void expect_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    KeyDecoder decoder;
    feed(decoder, c.bytes);
    EXPECT_EQ(drain(decoder), c.codes) << "bytes: " << testing::PrintToString(std::string(c.bytes));
    // expire is not called here, so a case in a table must be decided by its own bytes and leave
    // nothing waiting.
    EXPECT_FALSE(decoder.holds_partial()) << testing::PrintToString(std::string(c.bytes));
  }
}

// DEL and BS both come as 8, whichever the terminal's Backspace key sends. LF stays 10 and is not
// turned into Enter's 13.
TEST(KeyDecoderTest, PlainBytesAreTheirOwnCodes) {
  expect_table({
      {"aZ9 ~", {'a', 'Z', '9', ' ', '~'}},
      {"\r", {13}},
      {"\n", {10}},
      {"\t", {9}},
      {"\x01\x1a", {1, 26}},
      {"\x7f", {8}},
      {"\b", {8}},
  });
}

// A modifier is an extra parameter, as the 5 in ESC [ 1 ; 5 A, and is ignored. F11 and F12 are
// written out as numbers once, which checks the sum in fkey as well.
TEST(KeyDecoderTest, Xterm) {
  expect_table({
      {"\x1b[A", kUp},
      {"\x1b[B", kDown},
      {"\x1b[C", kRight},
      {"\x1b[D", kLeft},
      {"\x1bOA", kUp},
      {"\x1bOD", kLeft},
      {"\x1b[H", kHome},
      {"\x1b[F", kEnd},
      {"\x1bOH", kHome},
      {"\x1bOF", kEnd},
      {"\x1b[2~", kInsert},
      {"\x1b[3~", kDelete},
      {"\x1b[5~", kPageUp},
      {"\x1b[6~", kPageDown},
      {"\x1bOP", fkey(1)},
      {"\x1bOQ", fkey(2)},
      {"\x1bOR", fkey(3)},
      {"\x1bOS", fkey(4)},
      {"\x1b[15~", fkey(5)},
      {"\x1b[17~", fkey(6)},
      {"\x1b[18~", fkey(7)},
      {"\x1b[19~", fkey(8)},
      {"\x1b[20~", fkey(9)},
      {"\x1b[21~", fkey(10)},
      {"\x1b[23~", {0, 133}},
      {"\x1b[24~", {0, 134}},
      // Shift, Alt and Ctrl forms are the plain keys.
      {"\x1b[1;5A", kUp},
      {"\x1b[1;2D", kLeft},
      {"\x1b[1;3H", kHome},
      {"\x1b[3;5~", kDelete},
      {"\x1b[6;2~", kPageDown},
      {"\x1b[1;2P", fkey(1)},
      {"\x1b[1;5S", fkey(4)},
      {"\x1b[15;5~", fkey(5)},
      {"\x1b[24;6~", fkey(12)},
      {"\x1bO2P", fkey(1)},
      {"\x1b[Z", {0, 15}},
      // Keypad in application mode.
      {"\x1bOM", {13}},
      {"\x1bOp\x1bOy", {'0', '9'}},
      {"\x1bOk", {'+'}},
  });
}

// F1 to F4 come here as numbers 11 to 14, sent in one read to show that each '~' ends its sequence
// and the next begins afresh.
TEST(KeyDecoderTest, Vt220) {
  expect_table({
      {"\x1b[1~", kHome},
      {"\x1b[4~", kEnd},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0, 59, 0, 60, 0, 61, 0, 62}},
      {"\x1b[A", kUp},
  });
}

// Here '$', '^' and '@' end a sequence as '~' does. That '$' is final only in this form: in ESC [
// ? 1 ; 2 $ y, among the unknown sequences below, it must not end the sequence, or the 'y' would
// come out as a key.
TEST(KeyDecoderTest, Rxvt) {
  expect_table({
      {"\x1b[7~", kHome},   {"\x1b[8~", kEnd},    {"\x1b[11~", fkey(1)}, {"\x1b[14~", fkey(4)},
      {"\x1b[7$", kHome},   {"\x1b[8^", kEnd},    {"\x1b[7@", kHome},    {"\x1b[2$", kInsert},
      {"\x1b[3^", kDelete}, {"\x1b[5$", kPageUp}, {"\x1b[11^", fkey(1)}, {"\x1b[24$", fkey(12)},
      {"\x1bOa", kUp},      {"\x1bOb", kDown},    {"\x1bOc", kRight},    {"\x1bOd", kLeft},
      {"\x1b[a", kUp},      {"\x1b[b", kDown},    {"\x1b[c", kRight},    {"\x1b[d", kLeft},
  });
}

// The second '[' would by itself be a valid final byte of a sequence. It must be taken as a prefix
// instead, or the letter after it would come out as a key.
TEST(KeyDecoderTest, LinuxConsole) {
  expect_table({
      {"\x1b[[A", fkey(1)},
      {"\x1b[[B", fkey(2)},
      {"\x1b[[C", fkey(3)},
      {"\x1b[[D", fkey(4)},
      {"\x1b[[E", fkey(5)},
      {"\x1b[17~", fkey(6)},
      {"\x1b[1~", kHome},
      {"\x1b[4~", kEnd},
      {"\x1b[2~", kInsert},
      {"\x1b[6~", kPageDown},
  });
}

TEST(KeyDecoderTest, TmuxAndScreen) {
  expect_table({
      {"\x1b[1~", kHome},
      {"\x1b[4~", kEnd},
      {"\x1bOA", kUp},
      {"\x1bOB", kDown},
      {"\x1b[11~", fkey(1)},
      {"\x1bOP", fkey(1)},
      {"\x1b[24~", fkey(12)},
  });
}

// The leading ESC is dropped when a whole sequence follows. Before an ordinary character it stays
// a key, as the test of ESC before an ordinary key shows.
TEST(KeyDecoderTest, EscapeBeforeASequenceIsTheKeyAlone) {
  expect_table({
      {"\x1b\x1b[A", kUp},
      {"\x1b\x1bOD", kLeft},
      {"\x1b\x1b[5~", kPageUp},
  });
}

TEST(KeyDecoderTest, LoneEscapeIsEscapeOnlyAfterTheQuietTime) {
  KeyDecoder decoder;
  feed(decoder, "\x1b");
  EXPECT_TRUE(decoder.holds_partial());
  EXPECT_FALSE(decoder.key_ready());
  decoder.expire();
  EXPECT_FALSE(decoder.holds_partial());
  EXPECT_EQ(drain(decoder), Codes{27});

  // Without expire between the two reads, the ESC joins what follows and no Escape key comes.
  feed(decoder, "\x1b");
  feed(decoder, "[A");
  EXPECT_EQ(drain(decoder), kUp);

  decoder.expire();  // nothing held: nothing comes
  EXPECT_FALSE(decoder.key_ready());
}

// What is held comes back byte by byte, so nothing typed is lost when a sequence never ends: ESC [
// becomes 27 and '['. Until expire no key is ready, since the next byte could still complete the
// sequence.
TEST(KeyDecoderTest, HeldPartialsBecomeTheirBytesAtTheQuietTime) {
  const std::vector<Case> cases = {
      {"\x1b\x1b", {27, 27}},     {"\x1b[", {27, '['}},
      {"\x1bO", {27, 'O'}},       {"\x1b[1;5", {27, '[', '1', ';', '5'}},
      {"\x1b[[", {27, '[', '['}}, {"\x1b]0;ti", {27, ']', '0', ';', 't', 'i'}},
      {"\xc3", {0xC3}},           {"\xf0\x9f\x98", {0xF0, 0x9F, 0x98}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    feed(decoder, c.bytes);
    EXPECT_FALSE(decoder.key_ready()) << testing::PrintToString(std::string(c.bytes));
    decoder.expire();
    EXPECT_EQ(drain(decoder), c.codes) << testing::PrintToString(std::string(c.bytes));
    EXPECT_FALSE(decoder.holds_partial());
  }
}

// These are decided at once, without the quiet time, because the byte after the ESC cannot begin a
// sequence. That byte is then decoded as usual: DEL still becomes 8, and the two bytes of é become
// 0x82.
TEST(KeyDecoderTest, EscapeBeforeAnOrdinaryKeyIsTwoKeys) {
  expect_table({
      {"\x1bx", {27, 'x'}},
      {"\x1b\r", {27, 13}},
      {"\x1b\x7f", {27, 8}},
      {"\x1b\xc3\xa9", {27, 0x82}},
      {"\x1b\x1bx", {27, 27, 'x'}},
      // A byte that cannot go on a sequence ends it; its bytes become keys.
      {"\x1b[\r", {27, '[', 13}},
      {"\x1b[1\x1b[B", {27, '[', '1', 0xE0, 80}},
  });
}

TEST(KeyDecoderTest, SequencesSplitAtEveryPointStillDecode) {
  // Each entry must be one single sequence, since the loop below expects every first part of it to
  // be held.
  const std::vector<Case> cases = {
      {"\x1b[1;5A", kUp},         {"\x1bOP", fkey(1)},   {"\x1b[24~", fkey(12)},
      {"\x1b[[E", fkey(5)},       {"\x1b\x1b[A", kUp},   {"\xe2\x95\x90", {0xCD}},
      {"\x1b]0;title\x1b\\", {}}, {"\x1b[<0;12;5M", {}}, {"\x1b[M!!!", {}},
  };
  for (const Case& c : cases) {
    const std::string_view bytes = c.bytes;
    for (std::size_t split = 1; split < bytes.size(); ++split) {
      KeyDecoder decoder;
      feed(decoder, bytes.substr(0, split));
      EXPECT_TRUE(decoder.holds_partial()) << testing::PrintToString(std::string(bytes)) << split;
      feed(decoder, bytes.substr(split));
      // The 'x' must come out as itself: if the decoder still waited for a byte of the sequence,
      // it would be eaten.
      feed(decoder, "x");  // nothing of the sequence is left over
      Codes expected = c.codes;
      expected.push_back('x');
      EXPECT_EQ(drain(decoder), expected) << testing::PrintToString(std::string(bytes)) << split;
    }
    KeyDecoder decoder;  // one byte a read
    for (char byte : bytes) feed(decoder, std::string_view(&byte, 1));
    EXPECT_EQ(drain(decoder), c.codes) << testing::PrintToString(std::string(bytes));
    EXPECT_FALSE(decoder.holds_partial());
  }
}

// The 'x' at the end of a case shows where the sequence was taken to end: too early and the rest
// leaks out as keys, too late and the 'x' is gone. After ESC [ M exactly three bytes are skipped
// whatever they are, even 0xFF, so they must be counted and not parsed.
TEST(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  expect_table({
      {"\x1b[99~x", {'x'}},
      {"\x1b[200~ab\x1b[201~", {'a', 'b'}},  // bracketed paste: the text, not the markers
      {"\x1b[?1;2cx", {'x'}},
      {"\x1b[>0;276;0cx", {'x'}},
      {"\x1b[12;40Rx", {'x'}},  // a cursor position report is not F3
      {"\x1b[2Ax", {'x'}},
      {"\x1b[?1;2$yx", {'x'}},
      {"\x1b[1 qx", {'x'}},
      {"\x1b[Ma!\"x", {'x'}},  // X10 mouse report
      {"\x1b[M\xff\xff\xffx", {'x'}},
      {"\x1b[<0;10;20Mx", {'x'}},
      {"\x1b[<0;10;20mx", {'x'}},
      {"\x1b[Ix\x1b[O", {'x'}},  // focus reports
      {"\x1b[97;5ux", {'x'}},
      {"\x1b]11;rgb:0000/0000/0000\x07x", {'x'}},
      {"\x1b]0;title\x1b\\x", {'x'}},
      {"\x1bP1$r0m\x1b\\x", {'x'}},
      {"\x1bOzx", {'x'}},
      {"\x1b[[Zx", {'x'}},
      // A string cut off by ESC ends there and the ESC begins anew.
      {"\x1b]0;ab\x1b[A", kUp},
  });
}

TEST(KeyDecoderTest, OverlongJunkIsDroppedNotHeld) {
  // Both are longer than what can be held, yet the decoder must go on looking for their end: the
  // '~' or BEL is swallowed with the rest and only 'x' remains.
  const std::string csi = "\x1b[" + std::string(200, '1') + "~x";
  const std::string osc = "\x1b]0;" + std::string(500, 'y') + "\x07x";
  expect_table({{csi.c_str(), {'x'}}, {osc.c_str(), {'x'}}});

  // Cut off too long to give back whole: the quiet time drops it.
  KeyDecoder decoder;
  feed(decoder, "\x1b[" + std::string(100, '1'));
  EXPECT_TRUE(decoder.holds_partial());
  // A short partial would come back as its bytes here; these 102 bytes give no key at all, and the
  // Up key sent next decodes normally.
  decoder.expire();
  EXPECT_FALSE(decoder.key_ready());
  EXPECT_FALSE(decoder.holds_partial());
  feed(decoder, "\x1b[A");
  EXPECT_EQ(drain(decoder), kUp);
}

// § and ¶ get codes below 0x20, the same as the control bytes 0x15 and 0x14, so the code alone
// cannot tell them apart; last_character can.
TEST(KeyDecoderTest, Utf8CharactersBecomeCodePage437Codes) {
  expect_table({
      {"\xc3\xa9", {0x82}},      // é
      {"\xc3\xbc", {0x81}},      // ü
      {"\xc2\xa3", {0x9C}},      // £
      {"\xc2\xa7", {0x15}},      // §
      {"\xc2\xb6", {0x14}},      // ¶
      {"\xc3\x9f", {0xE1}},      // ß
      {"\xe2\x96\x91", {0xB0}},  // ░
      {"\xc2\xa0", {0xFF}},      // no-break space
      // Characters without a code of their own come as the one kept for them.
      {"\xe2\x82\xac", {kCharacterWithoutCode}},      // €
      {"\xf0\x9f\x98\x80", {kCharacterWithoutCode}},  // an emoji
      {"\xce\xb1", {kCharacterWithoutCode}},  // α stands at 0xE0, which announces a grey key
      {"a\xc3\xa9z", {'a', 0x82, 'z'}},
  });
}

// What a key was typed as: a character sent in UTF-8, whatever its code; nothing for a key
// that came otherwise.
TEST(KeyDecoderTest, EachKeyTellsTheCharacterItWasTypedAs) {
  KeyDecoder decoder;
  // Plain ASCII, an extended key and a stray byte report 0 as their character, and both codes of
  // the Up key do so. The final 0xE9 could begin a character of three bytes, so it is held until
  // expire and then passes as a byte.
  const std::string typed = "n\xc3\xa9\xe2\x82\xac\x1b[A\xe9";
  decoder.feed(reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
  decoder.expire();  // the lone Latin-1 byte, held as the start of a character
  const std::pair<uint8_t, char32_t> expected[] = {
      {'n', 0}, {0x82, U'é'}, {kCharacterWithoutCode, U'€'}, {0xE0, 0}, {72, 0}, {0xE9, 0}};
  for (const auto& [code, character] : expected) {
    // last_character speaks of the code just taken, so it is asked after each next_key and before
    // the following one.
    ASSERT_TRUE(decoder.key_ready());
    EXPECT_EQ(decoder.next_key(), code);
    EXPECT_EQ(decoder.last_character(), character);
  }
  EXPECT_FALSE(decoder.key_ready());
}

TEST(KeyDecoderTest, EveryCodeFrom0x80OnIsTypedByItsGlyph) {
  // The 128 glyphs stand in the order of their codes, from 0x80 to the no-break space at 0xFF,
  // because the comparison goes by position.
  const std::string glyphs =
      "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
      "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
      "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";
  Codes expected;
  for (int code = 0x80; code <= 0xFF; ++code) {
    // 0xE0 announces a grey key: its α comes as the code of characters without one.
    expected.push_back(code != 0xE0 ? static_cast<uint8_t>(code) : kCharacterWithoutCode);
  }
  EXPECT_EQ(decode(glyphs), expected);
}

// A byte sequence that is not valid UTF-8 is given up as soon as that is certain, and its bytes
// become keys. The exception is 0xE0, which is dropped because a reader would take it as the first
// half of a grey key.
TEST(KeyDecoderTest, BytesThatAreNotUtf8PassAsThemselves) {
  expect_table({
      {"\x80", {0x80}},
      {"\xff", {0xFF}},
      {"\x9b", {0x9B}},                                // not read as 8-bit CSI
      {"\x8f", {0x8F}},                                // nor as SS3
      {"\xe9t", {0xE9, 't'}},                          // Latin-1 é
      {"\xc0\x80", {0xC0, 0x80}},                      // overlong
      {"\xed\xa0\x80", {0xED, 0xA0, 0x80}},            // surrogate
      {"\xf4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},  // beyond U+10FFFF
      {"\xe0\x80\x80", {0x80, 0x80}},                  // 0xE0 itself is never a character
      {"\xc3\x1b[A", {0xC3, kE0, 72}},
  });
}

TEST(KeyDecoderTest, NulIsCtrlAt) {
  KeyDecoder decoder;
  const uint8_t bytes[] = {0, 'a'};
  decoder.feed(bytes, sizeof bytes);
  // A code 0 alone would announce an extended key, so NUL comes as the pair 0, 3.
  EXPECT_EQ(drain(decoder), (Codes{0, 3, 'a'}));
}

TEST(KeyDecoderTest, EraseCharacterIsBackspace) {
  KeyDecoder decoder;
  decoder.set_erase(0x15);
  // The erase character joins DEL and BS as a Backspace and does not replace them; 0x17 is
  // untouched.
  feed(decoder, "\x15\x7f\b\x17");
  EXPECT_EQ(drain(decoder), (Codes{8, 8, 8, 0x17}));

  decoder.set_erase(0);  // disabled: NUL keeps its meaning
  const uint8_t nul = 0;
  decoder.feed(&nul, 1);
  feed(decoder, "\x15");
  EXPECT_EQ(drain(decoder), (Codes{0, 3, 0x15}));
}

TEST(KeyDecoderTest, FullQueueDropsWholeKeysAndRecovers) {
  KeyDecoder decoder;
  // The queue takes 256 codes, so the last 44 of these are dropped.
  feed(decoder, std::string(300, 'a'));
  Codes codes = drain(decoder);
  EXPECT_EQ(codes, Codes(256, 'a'));

  // One place left: an extended key does not fit and must not leave half of itself.
  feed(decoder, std::string(255, 'a'));
  // Up needs two places and is dropped whole, 'b' takes the last one, and Down then finds the
  // queue full.
  feed(decoder,
       "\x1b[A"
       "b"
       "\x1b[B");
  codes = drain(decoder);
  Codes expected(255, 'a');
  expected.push_back('b');
  EXPECT_EQ(codes, expected);

  feed(decoder, "\x1b[Ac");
  EXPECT_EQ(drain(decoder), (Codes{kE0, 72, 'c'}));
}

TEST(KeyDecoderTest, KeysComeInOrderAcrossWrapsOfTheQueue) {
  KeyDecoder decoder;
  Codes got;
  Codes expected;
  for (int round = 0; round < 100; ++round) {
    // Each round adds four codes and takes three, so one more stays behind every time: 400 go in,
    // past the queue's 256 places, while at most 103 wait at once. Taking three also splits the
    // F12 pair between rounds, so its second code must survive the next feed.
    feed(decoder, "xy\x1b[24~");
    expected.insert(expected.end(), {'x', 'y', 0, 134});
    got.push_back(decoder.next_key());
    got.push_back(decoder.next_key());
    got.push_back(decoder.next_key());
  }
  for (int code : drain(decoder)) got.push_back(code);
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace quern
