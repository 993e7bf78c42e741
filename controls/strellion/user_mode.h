#pragma once
// The per-user "UserMode" that the program keeps in its settings key, read by the key control to
// choose how much the command control offers. Key and value names compare case-insensitively, so
// "Software\OSTREL\Quorell" is the program's own "Software\Ostrel\Quorell".

#include <cstdint>

namespace strellion {

inline constexpr const char* kSettingsKey = "Software\\OSTREL\\Quorell";
inline constexpr const char* kUserModeValue = "UserMode";

// 0 when the key cannot be opened (nothing is created then). A missing value, or one that is not
// a REG_DWORD, is rewritten as 0 and read as 0.
[[nodiscard]] std::uint32_t ReadUserMode();
// Sets "UserMode" as a REG_DWORD in the existing key and flushes it; without the key nothing is
// written (and the failure is logged).
void WriteUserMode(std::uint32_t mode);

}  // namespace strellion
