// The PARMRK decoder over any marked stream, in reads of any size: no read grows, a stream
// without 0xFF passes unchanged, and where the reads split the stream makes no difference.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_reads.h"
#include "serial/parmrk_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
  Bytes bytes;
  quern::ParmrkMarks marks;
};

// The decoder fed the input read by read (fuzz_reads.h); stream gets what the reads carry.
Decoded decode_in_reads(const uint8_t* data, std::size_t size, Bytes& stream) {
  quern::ParmrkDecoder decoder;
  Decoded decoded;
  stream = for_each_read(data, size, [&](Bytes& read) {
    const std::size_t kept = decoder.decode(read.data(), read.size());
    FUZZ_CHECK(kept <= read.size());
    decoded.bytes.insert(decoded.bytes.end(), read.begin(),
                         read.begin() + static_cast<std::ptrdiff_t>(kept));
  });
  decoded.marks = decoder.take_marks();
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Bytes stream;
  const Decoded in_reads = decode_in_reads(data, size, stream);

  quern::ParmrkDecoder whole_decoder;
  Bytes whole = stream;
  whole.resize(whole_decoder.decode(whole.data(), whole.size()));
  const quern::ParmrkMarks whole_marks = whole_decoder.take_marks();

  FUZZ_CHECK(in_reads.bytes == whole);
  FUZZ_CHECK(in_reads.marks.errors == whole_marks.errors);
  FUZZ_CHECK(in_reads.marks.breaks == whole_marks.breaks);

  std::size_t escapes = 0;
  for (uint8_t byte : stream) escapes += byte == 0xFF ? 1 : 0;
  if (escapes == 0) {
    FUZZ_CHECK(whole == stream);
    FUZZ_CHECK(whole_marks.errors == 0 && whole_marks.breaks == 0);
  }
  // Every mark and every doubled 0xFF begins with an escape byte of its own.
  FUZZ_CHECK(whole_marks.errors + whole_marks.breaks <= escapes);
  FUZZ_CHECK(stream.size() - whole.size() <= 2 * escapes);
  return 0;
}
