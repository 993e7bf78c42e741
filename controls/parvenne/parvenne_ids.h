/*
 * Fixes the identities under which COM clients find the module, as constants shared by the
 * dispatch map, the class table and the type library, so that the three use the same values.
 */
#pragma once
// Identifiers of the Parvenne module: its type library, CommonMapUI with its dispinterface, event
// interface and property page, and their ProgIDs.

#include "platform/com/dispatch.h"

namespace parvenne {

using platform::MakeGuid;

// The five GUIDs differ only in the last digit of their first group, 3 to 7. Registrations and
// built clients refer to them by value, so they must not change.
inline constexpr platform::GUID LIBID_PARVENNELib = MakeGuid("{3A9FDBC3-0022-11D6-AB25-00C04F84276E}");
inline constexpr platform::CLSID CLSID_CommonMapUI = MakeGuid("{3A9FDBC6-0022-11D6-AB25-00C04F84276E}");
inline constexpr platform::IID DIID__DCommonMapUI = MakeGuid("{3A9FDBC4-0022-11D6-AB25-00C04F84276E}");
inline constexpr platform::IID DIID__DCommonMapUIEvents = MakeGuid("{3A9FDBC5-0022-11D6-AB25-00C04F84276E}");
inline constexpr platform::CLSID CLSID_CommonMapUIPropPage =
    MakeGuid("{3A9FDBC7-0022-11D6-AB25-00C04F84276E}");

inline constexpr const char* kProgIdCommonMapUI = "PARVENNE.CommonMapUICtrl.1";
inline constexpr const char* kProgIdCommonMapUIPage = "PARVENNE.CommonMapUIPropPage.1";

namespace dispid {
// Clients may bind to these numbers directly, so a number must not move to another member.
inline constexpr platform::DISPID kCommonMapMode = 1;
inline constexpr platform::DISPID kBarcode = 2;
inline constexpr platform::DISPID kSerialNo = 3;
inline constexpr platform::DISPID kIRAddressGroup = 4;
inline constexpr platform::DISPID kIRFirstModifierDest = 5;
inline constexpr platform::DISPID kSceneStoreDelayAndLock = 6;
inline constexpr platform::DISPID kShortAddress = 7;
inline constexpr platform::DISPID kDisableIR = 8;
inline constexpr platform::DISPID kEnableUIControlls = 9;
}  // namespace dispid

extern const platform::TypeLibDesc kParvenneTypeLib;

}  // namespace parvenne
