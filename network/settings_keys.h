#pragma once

// The program's settings keys (relative to HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE).

inline constexpr const char* kQuorellSettingsKey = "Software\\Ostrel\\Quorell";
// Per-user mapping of serial port names to device nodes ("COM3"="/dev/ttyUSB0").
inline constexpr const char* kSerialPortsSettingsKey = "Software\\Ostrel\\Quorell\\Serial Ports";
