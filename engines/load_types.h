#pragma once

// Control gear ("loads"): the layout of the tool's 128-byte load image and the
// per-type data, kept as tables: the type names, the factory defaults and the
// physical minimum reported to the load form.

#include <cstdint>
#include <span>
#include <string_view>

#include "dali/device_catalogue.h"

// Offsets into a load engine's image. The image is laid out by the tool; it is
// not the gear's own memory.
namespace LoadImage {
inline constexpr int kSize = 128;
inline constexpr int kIrPresent = 14;  // set to 0 by relay and blind channels
inline constexpr int kShortAddress = 15;
inline constexpr int kScene0 = 16;  // scene levels 0-15 at 16-31 (255: not in the scene)
inline constexpr int kSceneCount = 16;
inline constexpr int kRandomHigh = 34;  // random address 34 (H), 35 (M), 36 (L)
inline constexpr int kRandomMiddle = 35;
inline constexpr int kRandomLow = 36;
inline constexpr int kMaxLevel = 42;
inline constexpr int kMinLevel = 43;
inline constexpr int kSystemFailureLevel = 44;
inline constexpr int kPowerOnLevel = 45;
inline constexpr int kFadeTime = 46;
inline constexpr int kFadeRate = 47;
inline constexpr int kGroupsHigh = 48;    // bit n = group 8 + n
inline constexpr int kGroupsLow = 49;     // bit n = group n
inline constexpr int kOutputConfig = 51;  // converters: bit 0 the output choice
inline constexpr int kPhysicalMinimum = 53;
// Blind-controller channels keep two memory bytes here (255-byte
// image); the gear's address is these plus the low nibble of byte 36.
inline constexpr int kBlindByteA = 176;
inline constexpr int kBlindByteB = 192;
}  // namespace LoadImage

// One row of the type-name table; ids in ascending order.
struct LoadTypeNameRow {
    int id;
    std::string_view name;
};

// The type name of a device-type id (a constant string, never null).
const char* LoadTypeName(int id);
std::span<const LoadTypeNameRow> LoadTypeNames();

// One byte a type's defaults set beyond the levels.
struct LoadByteDefault {
    uint8_t offset;
    uint8_t value;
};

// Factory defaults of a run of types (first..last, rows in ascending order).
// The minimum level (byte 43) and the physical minimum (byte 53) both take
// `minimumLevel`; kKeepMinimum leaves them as they are.
struct LoadDefaultsRow {
    static constexpr int kKeepMinimum = -1;

    int first;
    int last;
    int minimumLevel;
    uint8_t systemFailureLevel;
    uint8_t powerOnLevel;
    uint8_t byteCount;
    LoadByteDefault bytes[4];
    uint8_t sceneCount;
};

// The defaults of every type: its row, or the common one (minimum 85, system
// failure and power-on 254, no further bytes, 16 scenes).
const LoadDefaultsRow& LoadDefaults(int id);
std::span<const LoadDefaultsRow> LoadDefaultsTable();

// Bytes every type's defaults set, after the row's levels.
inline constexpr LoadByteDefault kCommonLoadDefaults[] = {
    {LoadImage::kMaxLevel, 254},
    {LoadImage::kFadeTime, 0},
    {LoadImage::kFadeRate, 7},
    {LoadImage::kGroupsHigh, 0},
    {LoadImage::kGroupsLow, 0},
    {50, 0},
    {LoadImage::kOutputConfig, 0},
    {52, 10},
    {60, 0},
    {62, 255},
    {63, 49},
};

// The physical minimum level the load form shows: the type's fixed value, or
// -1 when the image's byte 53 holds it.
int FixedPhysicalMinimumLevel(int id);
