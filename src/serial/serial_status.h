#pragma once

#include <cstdint>

// The serial service's statuses, which every layer of it reports and the program shows.
namespace quern {

// Statuses. 0 is success. Two codes of the PC's service cannot arise here and have no name:
// 14 (no address recorded for the port: a conventional COM address stands in) and 255 (a
// receive count found inconsistent: the ring has one reader and no interrupt writer).
inline constexpr int16_t kSerialOk = 0;
inline constexpr int16_t kSerialBadPort = 2;
inline constexpr int16_t kSerialNotOpen = 3;
inline constexpr int16_t kSerialNoUart = 6;
inline constexpr int16_t kSerialAlreadyOpen = 9;
inline constexpr int16_t kSerialNothingWaiting = 10;
inline constexpr int16_t kSerialNoIrq = 15;
inline constexpr int16_t kSerialNoMemory = 50;
inline constexpr int16_t kSerialBadRxSize = 51;
inline constexpr int16_t kSerialBadTxSize = 52;
inline constexpr int16_t kSerialBadIrq = 53;
inline constexpr int16_t kSerialBadBaud = 54;  // 55-63: the following LineParams fields

}  // namespace quern
