#pragma once

#include <cstdint>

// The PC key codes that read_key gives: a character as its code, an extended key as a prefix
// code followed by the key's scan code.
namespace quern {

inline constexpr uint8_t kKeyBackspace = 8;
inline constexpr uint8_t kKeyEnter = 13;
inline constexpr uint8_t kKeyEscape = 27;

inline constexpr uint8_t kFunctionKeyPrefix = 0x00;  // F1-F12 and the like
inline constexpr uint8_t kGreyKeyPrefix = 0xE0;      // the cursor and editing block

inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanPageUp = 73;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPageDown = 81;
inline constexpr uint8_t kScanInsert = 82;
inline constexpr uint8_t kScanDelete = 83;

}  // namespace quern
