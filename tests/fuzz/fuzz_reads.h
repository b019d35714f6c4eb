#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A fuzz input as a stream that arrives in reads of any size: each read is a control byte,
// whose low seven bits count the stream bytes after it (0 makes an empty read), and those
// bytes. Each read is handed over in a vector of its own, so that ASan sees any access
// beyond it; the stream is what the reads carry, control bytes apart.
template <typename TakeRead>
std::vector<uint8_t> for_each_read(const uint8_t* data, std::size_t size, TakeRead take_read) {
  std::vector<uint8_t> stream;
  std::size_t at = 0;
  while (at < size) {
    std::size_t count = data[at++] & 0x7Fu;
    if (count > size - at) count = size - at;
    std::vector<uint8_t> read(data + at, data + at + count);
    stream.insert(stream.end(), read.begin(), read.end());
    at += count;
    take_read(read);
  }
  return stream;
}
