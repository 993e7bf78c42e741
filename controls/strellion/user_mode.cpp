/*
 * Keeps one DWORD setting under HKEY_CURRENT_USER. A read checks the stored value's type and size
 * before decoding it and repairs a bad one through the writer, so reading can also write. No
 * failure reaches the caller: a read falls back to 0, and a write logs a warning.
 */
#include "controls/strellion/user_mode.h"

#include <string>

#include "platform/log/log.h"
#include "platform/registry/reg_key.h"

namespace strellion {
namespace {

using namespace platform;

constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;
constexpr std::size_t kDwordSize = 4;
constexpr const char* kLogModule = "strellion";

LSTATUS OpenSettings(RegKey& key) { return key.Open(RegKey(HKEY_CURRENT_USER), kSettingsKey, kReadWrite); }

}  // namespace

std::uint32_t ReadUserMode() {
    RegKey key;
    if (OpenSettings(key) != ERROR_SUCCESS) return 0;
    RegValue value;
    if (key.QueryValue(kUserModeValue, value) != ERROR_SUCCESS || value.type != REG_DWORD ||
        value.data.size() != kDwordSize) {
        // If this repair fails it is only logged, and the answer is 0 either way.
        WriteUserMode(0);
        return 0;
    }
    std::uint32_t mode = 0;
    if (key.QueryDword(kUserModeValue, mode) != ERROR_SUCCESS) return 0;
    return mode;
}

void WriteUserMode(std::uint32_t mode) {
    RegKey key;
    if (const LSTATUS rc = OpenSettings(key); rc != ERROR_SUCCESS) {
        Log(LogLevel::Warning, kLogModule,
            "UserMode not written: the settings key cannot be opened (" + std::to_string(rc) + ")");
        return;
    }
    if (const LSTATUS rc = key.SetDword(kUserModeValue, mode); rc != ERROR_SUCCESS) {
        Log(LogLevel::Warning, kLogModule, "UserMode not written (" + std::to_string(rc) + ")");
        return;
    }
    // The value is already set here, so a failed flush is reported and nothing is rolled back.
    if (const LSTATUS rc = key.Flush(); rc != ERROR_SUCCESS) {
        Log(LogLevel::Warning, kLogModule, "UserMode not saved (" + std::to_string(rc) + ")");
    }
}

}  // namespace strellion
