/*
 * Feeds the decoder byte streams as a terminal driver writes them with PARMRK set, and checks both
 * the bytes that remain and the errors and breaks counted apart from them. The decoder works in
 * the caller's buffer: decode() moves the delivered bytes to the front and returns how many there
 * are. A mark may be cut off by the end of a read, so the decoder keeps its place between calls
 * until the mark completes or reset() is called.
 */
#include "serial/parmrk_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quern {
namespace {

using Bytes = std::vector<uint8_t>;

struct DecodeCase {
  const char* name;
  Bytes marked;
  Bytes delivered;
  uint32_t errors;
  uint32_t breaks;
};

const DecodeCase kCases[] = {
    {"empty", {}, {}, 0, 0},
    {"plain bytes", {'a', 0x00, 0x7F, 0xFE}, {'a', 0x00, 0x7F, 0xFE}, 0, 0},
    {"doubled 0xFF", {0xFF, 0xFF}, {0xFF}, 0, 0},
    {"run of 0xFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, 0, 0},
    {"error byte", {'x', 0xFF, 0x00, 'A', 'y'}, {'x', 'A', 'y'}, 1, 0},
    {"0xFF with an error", {0xFF, 0x00, 0xFF}, {0xFF}, 1, 0},
    {"break", {'x', 0xFF, 0x00, 0x00, 'y'}, {'x', 0x00, 'y'}, 0, 1},
    {"two breaks", {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00}, {0x00, 0x00}, 0, 2},
    {"everything",
     {0xFF, 0xFF, 0xFF, 0x00, 0x42, 0xFF, 0x00, 0x00, 0x43, 0xFF, 0xFF},
     {0xFF, 0x42, 0x00, 0x43, 0xFF},
     1,
     1},
    // No mark the kernel makes: the byte is kept, flagged as received in error.
    {"escape before a plain byte", {0xFF, 'A', 'B'}, {'A', 'B'}, 1, 0},
};

// Each piece is a copy, because decode() overwrites its input and the table must stay intact for
// the next split. A split of 0 or of the full length makes one piece empty, so zero-length reads
// are covered too.
Bytes decode_in_pieces(ParmrkDecoder& decoder, const Bytes& marked, std::size_t split) {
  Bytes out;
  for (auto [from, to] : {std::pair{std::size_t{0}, split}, std::pair{split, marked.size()}}) {
    Bytes piece(marked.begin() + static_cast<std::ptrdiff_t>(from),
                marked.begin() + static_cast<std::ptrdiff_t>(to));
    const std::size_t kept = decoder.decode(piece.data(), piece.size());
    EXPECT_LE(kept, piece.size());
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(kept));
  }
  return out;
}

TEST(ParmrkDecoder, DecodesMarksWhateverTheSplitBetweenReads) {
  for (const DecodeCase& c : kCases) {
    for (std::size_t split = 0; split <= c.marked.size(); ++split) {
      SCOPED_TRACE(testing::Message() << c.name << ", split at " << split);
      ParmrkDecoder decoder;
      EXPECT_EQ(decode_in_pieces(decoder, c.marked, split), c.delivered);
      const ParmrkMarks marks = decoder.take_marks();
      EXPECT_EQ(marks.errors, c.errors);
      EXPECT_EQ(marks.breaks, c.breaks);
    }
  }
}

TEST(ParmrkDecoder, CarriesAMarkAcrossManyOneByteReads) {
  ParmrkDecoder decoder;
  const Bytes marked = {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 'Z'};
  Bytes out;
  for (uint8_t byte : marked) {
    // The loop variable is a copy that decode() may replace. For 0xFF 0x00 0x00 the first two
    // calls return 0 and the third returns 1 with the break's 0x00 in it.
    if (decoder.decode(&byte, 1) == 1) out.push_back(byte);
  }
  EXPECT_EQ(out, (Bytes{0x00, 0xFF, 'Z'}));
  const ParmrkMarks marks = decoder.take_marks();
  EXPECT_EQ(marks.breaks, 1u);
  EXPECT_EQ(marks.errors, 1u);
}

TEST(ParmrkDecoder, TakingMarksClearsThem) {
  ParmrkDecoder decoder;
  Bytes marked = {0xFF, 0x00, 0x00};
  decoder.decode(marked.data(), marked.size());
  EXPECT_EQ(decoder.take_marks().breaks, 1u);
  EXPECT_EQ(decoder.take_marks().breaks, 0u);
}

TEST(ParmrkDecoder, ResetDropsAHalfReceivedMark) {
  ParmrkDecoder decoder;
  Bytes first = {'a', 0xFF};
  EXPECT_EQ(decoder.decode(first.data(), first.size()), 1u);
  decoder.reset();
  // Had the 0xFF from the first read survived the reset, this one would complete a doubled 0xFF
  // and three bytes would come out: 0xFF, 0x00 and 'A'. One byte and one error show that it began
  // a mark of its own.
  Bytes second = {0xFF, 0x00, 'A'};
  ASSERT_EQ(decoder.decode(second.data(), second.size()), 1u);
  EXPECT_EQ(second[0], 'A');
  EXPECT_EQ(decoder.take_marks().errors, 1u);
}

}  // namespace
}  // namespace quern
