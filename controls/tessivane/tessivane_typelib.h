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
inline constexpr platform::DISPID kAddressUIChange = 1;

inline constexpr platform::DISPID kGroups1To8 = 1;
inline constexpr platform::DISPID kGroups9To16 = 2;
inline constexpr platform::DISPID kGroupsControlEnable = 3;
inline constexpr platform::DISPID kGroupsChange = 1;

inline constexpr platform::DISPID kCurrentDipSwitchEquivalents = 1;
inline constexpr platform::DISPID kEquivalentsBeingUsed = 2;
inline constexpr platform::DISPID kDipSwitchUsed = 3;
inline constexpr platform::DISPID kSetAllwaysVirtual = 4;
inline constexpr platform::DISPID kSetOnline = 5;
inline constexpr platform::DISPID kDipDwitchEquivsChange = 1;
}  // namespace dispid

}  // namespace tessivane
