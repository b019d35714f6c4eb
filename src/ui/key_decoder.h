#pragma once

#include <cstddef>
#include <cstdint>

namespace quern {

// Turns the bytes a terminal sends for key presses into PC key codes: characters as their
// code, Enter 13, ESC 27, Backspace 8, and extended keys as two codes, 0 or 0xE0 and then
// the scan code. It is fed bytes and never reads a descriptor itself.
class KeyDecoder {
 public:
  // The terminal's erase character (termios VERASE), read as Backspace besides 0x7F and 0x08.
  void set_erase(uint8_t erase);

  // Decodes the bytes as far as they form complete keys; the start of a sequence is held.
  void feed(const uint8_t* bytes, std::size_t count);
  // The quiet time after the last byte has passed: what is held becomes the keys of its
  // bytes, so a lone ESC is ESC.
  void expire();
  // Whether the start of a sequence is held, waiting for more bytes or the quiet time.
  bool holds_partial() const;

  bool key_ready() const;
  uint8_t next_key();  // only when key_ready()
};

}  // namespace quern
