#pragma once

// The level settings of control gear that a configuration write stores and its
// check reads back, one row each: the image byte, the command that stores the
// DTR as it, the query that answers it (the bits of the answer that hold it)
// and the name the user is told. The write and the check both walk these rows,
// so a row's facts cannot come apart; the rows' order is the write's order
// (after the maximum and minimum pairs) and the order of its level items.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "dali/dali_helpers.h"
#include "dali/e2_layout.h"

struct CheckedSetting {
    int offset;
    uint8_t store;
    uint8_t query;
    uint8_t shift;
    uint8_t mask;
    const char* name;
};

inline constexpr auto kCheckedSettings = std::to_array<CheckedSetting>({
    {LoadImage::kMaxLevel, DaliCmd::kStoreDtrAsMaxLevel, DaliCmd::kQueryMaxLevel, 0, 0xFF, "Maximum Level"},
    {LoadImage::kMinLevel, DaliCmd::kStoreDtrAsMinLevel, DaliCmd::kQueryMinLevel, 0, 0xFF, "Minimum Level"},
    {LoadImage::kSystemFailureLevel, DaliCmd::kStoreDtrAsSystemFailureLevel,
     DaliCmd::kQuerySystemFailureLevel, 0, 0xFF, "System Failure Level"},
    {LoadImage::kPowerOnLevel, DaliCmd::kStoreDtrAsPowerOnLevel, DaliCmd::kQueryPowerOnLevel, 0, 0xFF,
     "Power On Level"},
    {LoadImage::kFadeTime, DaliCmd::kStoreDtrAsFadeTime, DaliCmd::kQueryFadeTimeRate, 4, 0x0F, "Fade Time"},
    {LoadImage::kFadeRate, DaliCmd::kStoreDtrAsFadeRate, DaliCmd::kQueryFadeTimeRate, 0, 0x0F, "Fade Rate"},
});

// The row of an image byte; at compile time a byte without a row does not
// compile.
constexpr std::size_t CheckedSettingIndex(int offset) {
    for (std::size_t i = 0; i < kCheckedSettings.size(); ++i) {
        if (kCheckedSettings[i].offset == offset) return i;
    }
    throw std::logic_error("no checked setting at this image byte");
}

// The row of an image byte, or null.
constexpr const CheckedSetting* FindCheckedSetting(int offset) {
    for (const CheckedSetting& setting : kCheckedSettings) {
        if (setting.offset == offset) return &setting;
    }
    return nullptr;
}
