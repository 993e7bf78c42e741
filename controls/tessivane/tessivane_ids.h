/*
 * Turns the text form of the module's GUIDs into inline constants, so that the files including it
 * share one object for each id. The class table and the type library tables both draw on them,
 * which keeps registration and type information in step. The ids and ProgIDs are a contract with
 * the registry and with built clients: after a change, an existing container no longer finds the
 * control.
 */
#pragma once
// Identifiers of the Tessivane module: its type library, the four controls with their
// dispinterfaces, event interfaces and property pages, and their ProgIDs.

#include "platform/com/guid.h"

namespace tessivane {

using platform::MakeGuid;

// The library, dispinterface, event and page ids differ only in their first group, which runs from
// F38C4A92 to F38C4A9E: the library first, then three ids for each control.
inline constexpr platform::GUID LIBID_TESSIVANELib = MakeGuid("{F38C4A92-FF94-11D5-AB24-00C04F84276E}");

// The class ids come from another run, four apart: 3BF6 CommandUI, 3BFA AddressUI, 3BFE GroupsUI,
// 3C02 DipSwitchUI.
inline constexpr platform::CLSID CLSID_AddressUI = MakeGuid("{D3CB3BFA-FF7F-11D5-AB24-00C04F84276E}");
inline constexpr platform::IID DIID__DAddressUI = MakeGuid("{F38C4A93-FF94-11D5-AB24-00C04F84276E}");
inline constexpr platform::IID DIID__DAddressUIEvents = MakeGuid("{F38C4A94-FF94-11D5-AB24-00C04F84276E}");
inline constexpr platform::CLSID CLSID_AddressUIPropPage = MakeGuid("{F38C4A95-FF94-11D5-AB24-00C04F84276E}");

inline constexpr platform::CLSID CLSID_CommandUI = MakeGuid("{D3CB3BF6-FF7F-11D5-AB24-00C04F84276E}");
inline constexpr platform::IID DIID__DCommandUI = MakeGuid("{F38C4A96-FF94-11D5-AB24-00C04F84276E}");
inline constexpr platform::IID DIID__DCommandUIEvents = MakeGuid("{F38C4A97-FF94-11D5-AB24-00C04F84276E}");
inline constexpr platform::CLSID CLSID_CommandUIPropPage = MakeGuid("{F38C4A98-FF94-11D5-AB24-00C04F84276E}");

inline constexpr platform::CLSID CLSID_GroupsUI = MakeGuid("{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}");
inline constexpr platform::IID DIID__DGroupsUI = MakeGuid("{F38C4A99-FF94-11D5-AB24-00C04F84276E}");
inline constexpr platform::IID DIID__DGroupsUIEvents = MakeGuid("{F38C4A9A-FF94-11D5-AB24-00C04F84276E}");
inline constexpr platform::CLSID CLSID_GroupsUIPropPage = MakeGuid("{F38C4A9B-FF94-11D5-AB24-00C04F84276E}");

inline constexpr platform::CLSID CLSID_DipSwitchUI = MakeGuid("{D3CB3C02-FF7F-11D5-AB24-00C04F84276E}");
inline constexpr platform::IID DIID__DDipSwitchUI = MakeGuid("{F38C4A9C-FF94-11D5-AB24-00C04F84276E}");
inline constexpr platform::IID DIID__DDipSwitchUIEvents = MakeGuid("{F38C4A9D-FF94-11D5-AB24-00C04F84276E}");
inline constexpr platform::CLSID CLSID_DipSwitchUIPropPage =
    MakeGuid("{F38C4A9E-FF94-11D5-AB24-00C04F84276E}");

// By COM convention the last part of a ProgID is a version number. The tests embed controls by the
// literal strings, so a change here has to be made there as well.
inline constexpr const char* kProgIdAddressUI = "TESSIVANE.AddressUICtrl.1";
inline constexpr const char* kProgIdAddressUIPage = "TESSIVANE.AddressUIPropPage.1";
inline constexpr const char* kProgIdCommandUI = "TESSIVANE.CommandUICtrl.1";
inline constexpr const char* kProgIdCommandUIPage = "TESSIVANE.CommandUIPropPage.1";
inline constexpr const char* kProgIdGroupsUI = "TESSIVANE.GroupsUICtrl.1";
inline constexpr const char* kProgIdGroupsUIPage = "TESSIVANE.GroupsUIPropPage.1";
inline constexpr const char* kProgIdDipSwitchUI = "TESSIVANE.DipSwitchUICtrl.1";
inline constexpr const char* kProgIdDipSwitchUIPage = "TESSIVANE.DipSwitchUIPropPage.1";

}  // namespace tessivane
