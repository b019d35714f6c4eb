#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quern {

// The code of a typed character that code page 437 has no code for: the block, which no
// command takes and every text field does.
inline constexpr uint8_t kCharacterWithoutCode = 0xFE;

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
  // The character that the key next_key gave last was typed as, when the terminal sent it
  // in UTF-8 (é, €, ü); 0 for any other key. A character that code page 437 lacks comes as
  // kCharacterWithoutCode.
  char32_t last_character() const { return last_character_; }

 private:
  enum class State : uint8_t {
    kGround,
    kUtf8,
    kEscape,
    kEscapeEscape,
    kCsi,
    kLinuxFunction,
    kSs3,
    kMouse,
    kString,
    kStringEscape,
  };

  static constexpr std::size_t kQueueSize = 256;
  // No key sequence comes near this; anything longer is junk and is not kept.
  static constexpr std::size_t kHeldSize = 32;

  // Each step gives false when the byte ended what was held and must be looked at afresh.
  bool step(uint8_t byte);
  void start(uint8_t byte);
  bool continue_utf8(uint8_t byte);
  bool after_escape(uint8_t byte);
  bool after_escape_escape(uint8_t byte);
  bool continue_csi(uint8_t byte);
  bool after_linux_bracket(uint8_t byte);
  bool continue_ss3(uint8_t byte);
  bool continue_string(uint8_t byte);
  bool after_string_escape(uint8_t byte);
  void finish_csi(uint8_t final_byte);

  void hold(uint8_t byte);
  void enter(State state);
  void release_held();
  void drop_held();
  void push_byte(uint8_t byte);
  void push(uint8_t count, uint8_t first, uint8_t second, char32_t character = 0);
  bool is_backspace(uint8_t byte) const;

  std::array<uint8_t, kQueueSize> queue_{};
  std::array<char32_t, kQueueSize> characters_{};  // what each queued code was typed as
  char32_t last_character_ = 0;
  std::size_t queue_head_ = 0;
  std::size_t queue_count_ = 0;

  std::array<uint8_t, kHeldSize> held_{};
  std::size_t held_count_ = 0;
  bool held_overflow_ = false;
  State state_ = State::kGround;
  uint8_t erase_ = 0;

  std::size_t params_begin_ = 0;  // index in held_ of the first byte after CSI or SS3
  bool intermediate_seen_ = false;
  bool misordered_ = false;  // a parameter byte after an intermediate byte
  uint8_t utf8_needed_ = 0;
  uint8_t utf8_low_ = 0;
  uint8_t utf8_high_ = 0;
  uint32_t code_point_ = 0;
  uint8_t mouse_bytes_left_ = 0;
};

}  // namespace quern
