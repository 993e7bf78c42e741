#pragma once
// Identifiers of the Strellion module: its type library, KeyConfigUI with its dispinterface,
// event interface and property page, and their ProgIDs.

#include "platform/com/dispatch.h"

namespace strellion {

using platform::MakeGuid;

inline constexpr platform::GUID LIBID_STRELLIONLib = MakeGuid("{F012C0B2-0031-11D6-AB25-00C04F84276E}");
inline constexpr platform::CLSID CLSID_KeyConfigUI = MakeGuid("{F012C0B5-0031-11D6-AB25-00C04F84276E}");
inline constexpr platform::IID DIID__DKeyConfigUI = MakeGuid("{F012C0B3-0031-11D6-AB25-00C04F84276E}");
inline constexpr platform::IID DIID__DKeyConfigUIEvents = MakeGuid("{F012C0B4-0031-11D6-AB25-00C04F84276E}");
inline constexpr platform::CLSID CLSID_KeyConfigUIPropPage =
    MakeGuid("{F012C0B6-0031-11D6-AB25-00C04F84276E}");

inline constexpr const char* kProgIdKeyConfigUI = "STRELLION.KeyConfigUICtrl.1";
inline constexpr const char* kProgIdKeyConfigUIPage = "STRELLION.KeyConfigUIPropPage.1";

namespace dispid {
inline constexpr platform::DISPID kSetKey = 1;
inline constexpr platform::DISPID kGetKey = 2;
inline constexpr platform::DISPID kKeyChange = 1;  // the event
}  // namespace dispid

extern const platform::TypeLibDesc kStrellionTypeLib;

}  // namespace strellion
