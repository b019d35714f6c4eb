#pragma once

#include <string>

// The capture file's markers of runs whose clock starts at kFakeTime, as patterns for fits():
// each '#' a digit of the seconds.
namespace quern {

// Some seconds after a full minute, so that no minute change falls into a run.
inline const std::string kFakeTime = "@2026-12-22 14:03:10";

inline const std::string kStarted = "$---Monitor session started: 14:03:##---$\r\n";
inline const std::string kTimeMarker = "\r\n$---time: 14:03:##---$\r\n";
inline const std::string kLineLost = "\r\n$---Line lost: 14:03:##---$\r\n";
inline const std::string kLineBack = "\r\n$---Line back: 14:03:##---$\r\n";
inline const std::string kUserBreak =
    "\r\n$---Monitor session ended - user breaked: 14:03:##---$\r\n";

// The bytes as the quern format stores them: each line feed as CR LF.
inline std::string as_stored(const std::string& bytes) {
  std::string stored;
  for (char c : bytes) {
    if (c == '\n') stored += '\r';
    stored += c;
  }
  return stored;
}

}  // namespace quern
