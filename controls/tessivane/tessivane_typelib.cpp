/*
 * Describes the module's four controls as constant tables that form its type library. They build
 * upward: parameters go into member rows, members into a dispinterface or an event interface, one
 * of each into a coclass, and the lists of interfaces and coclasses into kTessivaneTypeLib.
 * Coclasses and lists hold pointers to the level below, so a table has to be defined before its
 * user and keep static storage. A static entry at the end registers the finished library while the
 * module loads.
 */
#include "controls/tessivane/tessivane_typelib.h"

#include <array>

#include "controls/tessivane/tessivane_ids.h"

namespace tessivane {
namespace {

using namespace platform;

// FHIDDEN keeps the interface out of the lists that type browsers show to users; clients get to it
// through the coclass. FDISPATCHABLE says that it is called through IDispatch.
constexpr WORD kDispInterfaceFlags = TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE;
// The direction is reversed for events: the host implements this interface and the control calls
// it.
constexpr WORD kEventInterfaceFlags = TYPEFLAG_FDISPATCHABLE;
// FCONTROL marks the class as a control, so that tools can offer it for insertion into a form;
// FCANCREATE says that clients may create it through COM.
constexpr WORD kCoClassFlags = TYPEFLAG_FCONTROL | TYPEFLAG_FCANCREATE;

// AddressUI
constexpr std::array kMaxChannelsParams{ParamDesc{"MaxChannels", VT_I4}};
constexpr std::array kMaxGroupsParams{ParamDesc{"MaxGroups", VT_I4}};
// The type in a Property row is that of the value, in a Method row that of the result, with
// VT_EMPTY for none. Parameters come last and are left out where a method takes none, as in
// IsAddressSet.
constexpr std::array kAddressMembers{
    MemberDesc{dispid::kAddress, "Address", MemberKind::Property, VT_I2},
    MemberDesc{dispid::kAddressMode, "AddressMode", MemberKind::Property, VT_I2},
    MemberDesc{dispid::kAddressControlEnable, "ControlEnable", MemberKind::Property, VT_BOOL},
    MemberDesc{dispid::kIsAddressSet, "IsAddressSet", MemberKind::Method, VT_BOOL},
    MemberDesc{dispid::kSetMaxChannels, "SetMaxChannels", MemberKind::Method, VT_EMPTY, kMaxChannelsParams},
    MemberDesc{dispid::kSetMaxGroups, "SetMaxGroups", MemberKind::Method, VT_EMPTY, kMaxGroupsParams},
};
// The event carries no value, so a handler has to read Address to learn the new one.
constexpr std::array kAddressEvents{
    MemberDesc{dispid::kAddressUIChange, "AddressUIChange", MemberKind::Method, VT_EMPTY},
};
constexpr InterfaceDesc kDAddressUI{DIID__DAddressUI, "_DAddressUI",
                                    "Dispatch interface for Ostrel AddressUI Control", kDispInterfaceFlags,
                                    kAddressMembers};
constexpr InterfaceDesc kDAddressUIEvents{DIID__DAddressUIEvents, "_DAddressUIEvents",
                                          "Event interface for Ostrel AddressUI Control",
                                          kEventInterfaceFlags, kAddressEvents};
// The order of the two pointers matters: first the interface the container calls, then the one the
// control fires. Both have the same type, so the compiler would not notice a swap.
constexpr CoClassDesc kAddressUI{CLSID_AddressUI, "AddressUI",  "Ostrel AddressUI Control",
                                 kCoClassFlags,   &kDAddressUI, &kDAddressUIEvents};

// GroupsUI
constexpr std::array kGroupsMembers{
    MemberDesc{dispid::kGroups1To8, "Groups1To8", MemberKind::Property, VT_I2},
    MemberDesc{dispid::kGroups9To16, "Groups9To16", MemberKind::Property, VT_I2},
    MemberDesc{dispid::kGroupsControlEnable, "ControlEnable", MemberKind::Property, VT_BOOL},
};
// One VT_I2 holds all sixteen groups, with group 16 in the sign bit. Groups 16 and 1 together are
// 0x8001, which arrives as -32767; a handler should test bits and not compare sizes.
constexpr std::array kGroupsChangeParams{ParamDesc{"GroupsMask", VT_I2}};
// Has to agree with kEventMap in ctrl_groups_ui.h on id, name and the single VT_I2: the map
// belongs to the control that fires, this row is what a client reads.
constexpr std::array kGroupsEvents{
    MemberDesc{dispid::kGroupsChange, "GroupsChange", MemberKind::Method, VT_EMPTY, kGroupsChangeParams},
};
// Its three members match the size of kDispatchMap in CCtrlGroupsUI. A new property needs a row in
// both, since this table only describes and does not dispatch.
constexpr InterfaceDesc kDGroupsUI{DIID__DGroupsUI, "_DGroupsUI",
                                   "Dispatch interface for Ostrel GroupsUI Control", kDispInterfaceFlags,
                                   kGroupsMembers};
constexpr InterfaceDesc kDGroupsUIEvents{DIID__DGroupsUIEvents, "_DGroupsUIEvents",
                                         "Event interface for Ostrel GroupsUI Control", kEventInterfaceFlags,
                                         kGroupsEvents};
constexpr CoClassDesc kGroupsUI{CLSID_GroupsUI, "GroupsUI",  "Ostrel GroupsUI Control",
                                kCoClassFlags,  &kDGroupsUI, &kDGroupsUIEvents};

// DipSwitchUI: the two methods take a short here; the control's dispatch map takes a BOOL.
constexpr std::array kAllwaysVirtualParams{ParamDesc{"AllwaysVirtual", VT_I2}};
constexpr std::array kOnlineParams{ParamDesc{"Online", VT_I2}};
// Clients can look members up by name, so a string such as SetAllwaysVirtual, or
// DipDwitchEquivsChange below, is as fixed as its id. VT_ERROR makes the two methods return a
// status code, which the wrapper test compares with S_OK.
constexpr std::array kDipSwitchMembers{
    MemberDesc{dispid::kCurrentDipSwitchEquivalents, "CurrentDipSwitchEquivalents", MemberKind::Property,
               VT_I2},
    MemberDesc{dispid::kEquivalentsBeingUsed, "EquivalentsBeingUsed", MemberKind::Property, VT_BOOL},
    MemberDesc{dispid::kDipSwitchUsed, "DipSwitchUsed", MemberKind::Property, VT_I2},
    MemberDesc{dispid::kSetAllwaysVirtual, "SetAllwaysVirtual", MemberKind::Method, VT_ERROR,
               kAllwaysVirtualParams},
    MemberDesc{dispid::kSetOnline, "SetOnline", MemberKind::Method, VT_ERROR, kOnlineParams},
};
constexpr std::array kDipSwitchChangeParams{ParamDesc{"DipSwitchEquivs", VT_I2}};
// Unlike AddressUIChange, this event brings a value along, as a VT_I2.
constexpr std::array kDipSwitchEvents{
    MemberDesc{dispid::kDipDwitchEquivsChange, "DipDwitchEquivsChange", MemberKind::Method, VT_EMPTY,
               kDipSwitchChangeParams},
};
constexpr InterfaceDesc kDDipSwitchUI{DIID__DDipSwitchUI, "_DDipSwitchUI",
                                      "Dispatch interface for Ostrel DipSwitchUI Control",
                                      kDispInterfaceFlags, kDipSwitchMembers};
constexpr InterfaceDesc kDDipSwitchUIEvents{DIID__DDipSwitchUIEvents, "_DDipSwitchUIEvents",
                                            "Event interface for Ostrel DipSwitchUI Control",
                                            kEventInterfaceFlags, kDipSwitchEvents};
constexpr CoClassDesc kDipSwitchUI{CLSID_DipSwitchUI, "DipSwitchUI",  "Ostrel DipSwitchUI Control",
                                   kCoClassFlags,     &kDDipSwitchUI, &kDDipSwitchUIEvents};

// CommandUI
constexpr std::array kSetDisplayTextParams{ParamDesc{"Text", VT_BSTR}};
// Twelve properties and then six methods, with ids running from 1 to 18 in row order. ControlShow
// is the one VT_I4 among the properties; the others are VT_I2 or VT_BOOL. SetDisplayText takes its
// text as a BSTR.
constexpr std::array kCommandMembers{
    MemberDesc{dispid::command::kCommand, "Command", MemberKind::Property, VT_I2},
    MemberDesc{dispid::command::kDirectLevel, "DirectLevel", MemberKind::Property, VT_I2},
    MemberDesc{dispid::command::kSpecialCommand, "SpecialCommand", MemberKind::Property, VT_I2},
    MemberDesc{dispid::command::kMode17Bit, "Mode17Bit", MemberKind::Property, VT_BOOL},
    MemberDesc{dispid::command::kUserMode, "UserMode", MemberKind::Property, VT_I2},
    MemberDesc{dispid::command::kSpecialCommandOnOff, "SpecialCommandOnOff", MemberKind::Property, VT_BOOL},
    MemberDesc{dispid::command::kCommand17BitOnOff, "Command17BitOnOff", MemberKind::Property, VT_BOOL},
    MemberDesc{dispid::command::kModeFlags, "ModeFlags", MemberKind::Property, VT_I2},
    MemberDesc{dispid::command::kCommandControlEnable, "ControlEnable", MemberKind::Property, VT_BOOL},
    MemberDesc{dispid::command::kFadeRate, "FadeRate", MemberKind::Property, VT_I2},
    MemberDesc{dispid::command::kControlShow, "ControlShow", MemberKind::Property, VT_I4},
    MemberDesc{dispid::command::kExtendedGroups, "ExtendedGroups", MemberKind::Property, VT_I2},
    MemberDesc{dispid::command::kIsDirectLevel, "IsDirectLevel", MemberKind::Method, VT_BOOL},
    MemberDesc{dispid::command::kIsCommand17Bit, "IsCommand17Bit", MemberKind::Method, VT_BOOL},
    MemberDesc{dispid::command::kIsSpecialCommand, "IsSpecialCommand", MemberKind::Method, VT_BOOL},
    MemberDesc{dispid::command::kIsCommandSet, "IsCommandSet", MemberKind::Method, VT_BOOL},
    MemberDesc{dispid::command::kSetDisplayText, "SetDisplayText", MemberKind::Method, VT_EMPTY,
               kSetDisplayTextParams},
    MemberDesc{dispid::command::kIsExtendedGroups, "IsExtendedGroups", MemberKind::Method, VT_BOOL},
};
// The three events have no parameters, so a handler reads the properties it is interested in after
// the call.
constexpr std::array kCommandEvents{
    MemberDesc{dispid::command::kCommandChange, "CommandChange", MemberKind::Method, VT_EMPTY},
    MemberDesc{dispid::command::kModeFlagsChange, "ModeFlagsChange", MemberKind::Method, VT_EMPTY},
    MemberDesc{dispid::command::kAddressChange, "AddressChange", MemberKind::Method, VT_EMPTY},
};
constexpr InterfaceDesc kDCommandUI{DIID__DCommandUI, "_DCommandUI",
                                    "Dispatch interface for Ostrel CommandUI Control", kDispInterfaceFlags,
                                    kCommandMembers};
constexpr InterfaceDesc kDCommandUIEvents{DIID__DCommandUIEvents, "_DCommandUIEvents",
                                          "Event interface for Ostrel CommandUI Control",
                                          kEventInterfaceFlags, kCommandEvents};
constexpr CoClassDesc kCommandUI{CLSID_CommandUI, "CommandUI",  "Ostrel CommandUI Control",
                                 kCoClassFlags,   &kDCommandUI, &kDCommandUIEvents};

// One row per control.
constexpr std::array kInterfaces{
    &kDAddressUI, &kDAddressUIEvents, &kDCommandUI,   &kDCommandUIEvents,
    &kDGroupsUI,  &kDGroupsUIEvents,  &kDDipSwitchUI, &kDDipSwitchUIEvents,
};
// Follows the order of kInterfaces, where each control has a pair: coclass i has entries 2i and 2i
// + 1, so GroupsUI at 2 has 4 and 5. A new control needs a pair there and a row here; the link
// between them is made by the pointers in its CoClassDesc, not by position.
constexpr std::array kCoClasses{
    &kAddressUI,
    &kCommandUI,
    &kGroupsUI,
    &kDipSwitchUI,
};

}  // namespace

// The class infos in tessivane_app.cpp repeat these two numbers next to the library id, so a new
// version has to be set there too.
constexpr WORD kLibraryMajor = 1;
constexpr WORD kLibraryMinor = 0;

// Has to stand before kRegisterTable: objects of one file are initialised in the order of their
// definition, so the entry gets a finished table. It lies outside the unnamed namespaces because
// ThisModuleServer uses it from another file.
const TypeLibDesc kTessivaneTypeLib{LIBID_TESSIVANELib, "TESSIVANELib", "Tessivane ActiveX Control module",
                                    kLibraryMajor,      kLibraryMinor,  LOCALE_EN_US,
                                    LIBFLAG_FCONTROL,   kInterfaces,    kCoClasses};

namespace {
// The module's library is known to the process as soon as the module is loaded.
const TypeLibTableEntry kRegisterTable{kTessivaneTypeLib};
}  // namespace

}  // namespace tessivane
