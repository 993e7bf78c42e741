#pragma once

// Where the families keep their settings in a device's memory image
// (CpE2Map): the bytes and values that the engines and the forms and faces
// both read. The engines' own constants take their values from here, so a
// view names a layout fact without reaching into an engine.

#include <cstdint>

// Offsets into a load engine's image. The image is laid out by the tool; it is
// not the gear's own memory.
namespace LoadImage {
inline constexpr int kSize = 128;
inline constexpr int kIrPresent = 14;     // set to 0 by relay and blind channels
inline constexpr int kShortAddress = 15;  // the same byte in every device's image
inline constexpr int kScene0 = 16;        // scene levels 0-15 at 16-31 (255: not in the scene)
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

// The input units: the state of an input and the unit's model bytes.
namespace InputUnitE2 {
inline constexpr int kOpeningKeyOffset = 8;  // key of input n's opening edge: n + 8
// An input's state: an edge input open or closed, or a button input.
inline constexpr int kEdgeOpen = 0;
inline constexpr int kEdgeClosed = 1;
inline constexpr int kButtonInput = 2;
inline constexpr uint8_t kFactoryMode1 = 235;  // 7 up/down buttons and infrared
inline constexpr uint8_t kFactoryMode2 = 236;  // 8 buttons and infrared
inline constexpr uint8_t kFactoryMode3 = 237;  // the unit's own default
}  // namespace InputUnitE2

// The multisensors (the 746 keeps its DIP switches at the same byte).
namespace MultisensorE2 {
inline constexpr int kSensitivityByte = 32;
inline constexpr int kPresenceHoldByte = 33;
inline constexpr int kSwitchOffHoldByte = 34;
inline constexpr int kSecondHoldByte = 36;
inline constexpr int kDipSwitchByte = 38;
}  // namespace MultisensorE2

// The EnOcean gateways: the learning mode byte and its values.
namespace EnOceanE2 {
inline constexpr int kLearningModeByte = 21;
inline constexpr uint8_t kLearningOff = 0;
inline constexpr uint8_t kLearningTopIsOff = 1;
inline constexpr uint8_t kLearningTopIsOn = 2;
}  // namespace EnOceanE2
