#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quern {

// Where the generator's choices come from: a seeded engine in the unit tests, the fuzzer's
// input in the fuzzer.
class Choices {
 public:
  virtual ~Choices() = default;
  // A number from 0 to bound - 1.
  virtual uint32_t below(uint32_t bound) = 0;
  virtual bool exhausted() const = 0;
};

class SeededChoices final : public Choices {
 public:
  explicit SeededChoices(uint32_t seed) : engine_(seed) {}
  uint32_t below(uint32_t bound) override {
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(engine_);
  }
  bool exhausted() const override { return false; }

 private:
  std::mt19937 engine_;
};

// The choices taken from bytes, one or more a choice; once they run out every choice is 0.
class ByteChoices final : public Choices {
 public:
  ByteChoices(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint32_t below(uint32_t bound) override;
  bool exhausted() const override { return at_ >= size_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Bytes a device might write to a terminal of the given rows, piece by piece, after the
// grammar the text view follows: text, UTF-8 (broken too), controls, escape and control
// sequences with their parameters (malformed too), control strings. It leaves out what
// libvterm, the view's reference, does otherwise than a well-kept terminal
// (terminal_bytes.cpp names each case and why), so that whatever it writes both must show
// alike.
std::vector<std::string> terminal_pieces(Choices& choices, int pieces, int rows);
std::string joined(const std::vector<std::string>& pieces);

}  // namespace quern
