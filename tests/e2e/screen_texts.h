#pragma once

// What the program shows, as the end-to-end tests look for it: its fixed texts (rows are
// read without their trailing blanks) and the PC palette colours the harness reports.

#include <string>
#include <string_view>

namespace quern {

inline const std::string kBanner = "Quern V1.04  -  A simple monitor software";
inline const std::string kGoAhead = "Hit a key to continue or ESC to quit";
inline const std::string kNamePrompt = "Enter name of file for storing data:";
inline const std::string kMaximumPrompt = "Enter maximum nr of characters to store:";
inline const std::string kWaiting = "Waiting for data - to quit press Q";
inline const std::string kKeyLine =
    "C - Clear Display  D - Display on/off   S - Store on/off   Q - Quit";

inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kYellow = 14;
inline constexpr int kBrightWhite = 15;

inline std::string repeated(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// A double rule line as a UTF-8 terminal shows it.
inline std::string rule_line() { return repeated("═", 80); }

}  // namespace quern
