#pragma once
// The ids of CommandUI and of its children, as a host and its tests know them.

#include "host_fixture.h"

namespace tessivane_test::command_ui {

// Dispatch ids of _DCommandUI as the host's wrapper knows them.
inline constexpr DISPID kCommand = 1;
inline constexpr DISPID kDirectLevel = 2;
inline constexpr DISPID kUserMode = 5;
inline constexpr DISPID kSpecialCommandOnOff = 6;
inline constexpr DISPID kModeFlags = 8;
inline constexpr DISPID kFadeRate = 10;
inline constexpr DISPID kControlShow = 11;
inline constexpr DISPID kMode17Bit = 4;
inline constexpr DISPID kIsDirectLevel = 13;
inline constexpr DISPID kIsCommand17Bit = 14;
inline constexpr DISPID kIsSpecialCommand = 15;
inline constexpr DISPID kIsCommandSet = 16;
inline constexpr DISPID kSetDisplayText = 17;
inline constexpr DISPID kCommandChange = 1;
inline constexpr DISPID kModeFlagsChange = 2;
inline constexpr DISPID kAddressChange = 3;

inline constexpr int kCommandControlId = 1211;
inline constexpr int kFullList = 103;
inline constexpr int kKeyList = 101;
inline constexpr int kSpecialList = 102;
inline constexpr int kValueField = 105;
inline constexpr int kDisplayText = 226;
inline constexpr int kSpecialBox = 227;
inline constexpr int kBit17Box = 228;
inline constexpr int kValueLabel = 229;
inline constexpr int kSpecialCaption = 230;
inline constexpr int kSpecialValueField = 104;
// The command caption has no id of its own.
inline constexpr int kCommandCaption = 0;
inline constexpr int kCodeDirectLevel = 256;
inline constexpr int kCodeUnrecognised = 666;
inline constexpr int kCodeExtendedGroups = 667;
inline constexpr int kUnrecognisedFlag = 0x8000;

}  // namespace tessivane_test::command_ui
