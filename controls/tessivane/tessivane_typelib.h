/*
 * Names the type library table and the dispatch ids by which the controls' members and events are
 * called. The same constants fill the member rows in tessivane_typelib.cpp and the event map of
 * CCtrlGroupsUI, so both sides agree on a number. Clients may have these numbers built in: a new
 * member takes a fresh one, and existing members keep theirs.
 */
#pragma once
// TESSIVANELib, the type library of the module, as tables.

#include "platform/com/dispatch.h"

namespace tessivane {

extern const platform::TypeLibDesc kTessivaneTypeLib;

// Dispatch ids of the controls built so far.
namespace dispid {
inline constexpr platform::DISPID kAddress = 1;
inline constexpr platform::DISPID kAddressMode = 2;
inline constexpr platform::DISPID kAddressControlEnable = 3;
inline constexpr platform::DISPID kIsAddressSet = 4;
inline constexpr platform::DISPID kSetMaxChannels = 5;
inline constexpr platform::DISPID kSetMaxGroups = 6;
// The same number as kAddress does not clash: events count in _DAddressUIEvents, and an id has to
// be unique only within its interface.
inline constexpr platform::DISPID kAddressUIChange = 1;

inline constexpr platform::DISPID kGroups1To8 = 1;
inline constexpr platform::DISPID kGroups9To16 = 2;
// ControlEnable exists in several controls, so the constant carries the control's name: 3 here and
// in AddressUI, 9 in CommandUI.
inline constexpr platform::DISPID kGroupsControlEnable = 3;
inline constexpr platform::DISPID kGroupsChange = 1;

inline constexpr platform::DISPID kCurrentDipSwitchEquivalents = 1;
inline constexpr platform::DISPID kEquivalentsBeingUsed = 2;
inline constexpr platform::DISPID kDipSwitchUsed = 3;
inline constexpr platform::DISPID kSetAllwaysVirtual = 4;
inline constexpr platform::DISPID kSetOnline = 5;
inline constexpr platform::DISPID kDipDwitchEquivsChange = 1;

// CommandUI, apart so that its names stay its own.
namespace command {
inline constexpr platform::DISPID kCommand = 1;
inline constexpr platform::DISPID kDirectLevel = 2;
inline constexpr platform::DISPID kSpecialCommand = 3;
inline constexpr platform::DISPID kMode17Bit = 4;
inline constexpr platform::DISPID kUserMode = 5;
inline constexpr platform::DISPID kSpecialCommandOnOff = 6;
inline constexpr platform::DISPID kCommand17BitOnOff = 7;
inline constexpr platform::DISPID kModeFlags = 8;
inline constexpr platform::DISPID kCommandControlEnable = 9;
inline constexpr platform::DISPID kFadeRate = 10;
inline constexpr platform::DISPID kControlShow = 11;
inline constexpr platform::DISPID kExtendedGroups = 12;
inline constexpr platform::DISPID kIsDirectLevel = 13;
inline constexpr platform::DISPID kIsCommand17Bit = 14;
inline constexpr platform::DISPID kIsSpecialCommand = 15;
inline constexpr platform::DISPID kIsCommandSet = 16;
inline constexpr platform::DISPID kSetDisplayText = 17;
inline constexpr platform::DISPID kIsExtendedGroups = 18;
// Negative ids are reserved for standard members; -552 is the standard id of AboutBox, so a
// container can call it without knowing the control.
inline constexpr platform::DISPID kAboutBox = -552;
// Event ids, counted from 1 again in _DCommandUIEvents.
inline constexpr platform::DISPID kCommandChange = 1;
inline constexpr platform::DISPID kModeFlagsChange = 2;
inline constexpr platform::DISPID kAddressChange = 3;
}  // namespace command
}  // namespace dispid

}  // namespace tessivane
