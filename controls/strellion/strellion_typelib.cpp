// STRELLIONLib, the type library of the module, as tables.
#include <array>

#include "controls/strellion/strellion_ids.h"

namespace strellion {
namespace {

using namespace platform;

// GetKey has no return value, so each result goes back through a short that the caller passes by
// reference.
constexpr VARTYPE kShortOut = VT_BYREF | VT_I2;

// Same order as the arguments of CKeyConfigFrm::SetKey; dispatch callers pass by position, so keep
// the two in step.
constexpr std::array kSetKeyParams{
    ParamDesc{"Type", VT_I2},
    ParamDesc{"ModeFlags", VT_I2},
    ParamDesc{"FadeTime", VT_I2},
    ParamDesc{"Destination", VT_I2},
    ParamDesc{"Command", VT_I2},
    ParamDesc{"RespondsToGroups1To8", VT_I2},
    ParamDesc{"RespondsToGroups9To16", VT_I2},
};
// SetKey's list without Type, so a caller cannot read the type back. The kKeyInvalid flag 0x8000
// reads as -32768 in the signed ModeFlags.
constexpr std::array kGetKeyParams{
    ParamDesc{"ModeFlags", kShortOut},
    ParamDesc{"FadeTime", kShortOut},
    ParamDesc{"Destination", kShortOut},
    ParamDesc{"Command", kShortOut},
    ParamDesc{"RespondsToGroups1To8", kShortOut},
    ParamDesc{"RespondsToGroups9To16", kShortOut},
};
constexpr std::array kKeyConfigMembers{
    MemberDesc{dispid::kSetKey, "SetKey", MemberKind::Method, VT_EMPTY, kSetKeyParams},
    MemberDesc{dispid::kGetKey, "GetKey", MemberKind::Method, VT_EMPTY, kGetKeyParams},
};
// The event carries no data; a listener calls GetKey for the new record. Its id 1 equals SetKey's
// without clashing, since ids are scoped to their interface.
constexpr std::array kKeyConfigEvents{
    MemberDesc{dispid::kKeyChange, "KeyChange", MemberKind::Method, VT_EMPTY},
};
constexpr InterfaceDesc kDKeyConfigUI{DIID__DKeyConfigUI, "_DKeyConfigUI",
                                      "Dispatch interface for Ostrel KeyConfigUI Control",
                                      TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE, kKeyConfigMembers};
constexpr InterfaceDesc kDKeyConfigUIEvents{DIID__DKeyConfigUIEvents, "_DKeyConfigUIEvents",
                                            "Event interface for Ostrel KeyConfigUI Control",
                                            TYPEFLAG_FDISPATCHABLE, kKeyConfigEvents};
// Ties the control to its two interfaces: the first takes calls, the second is the one it fires
// events on.
constexpr CoClassDesc kKeyConfigUI{CLSID_KeyConfigUI,
                                   "KeyConfigUI",
                                   "Ostrel KeyConfigUI Control",
                                   TYPEFLAG_FCONTROL | TYPEFLAG_FCANCREATE,
                                   &kDKeyConfigUI,
                                   &kDKeyConfigUIEvents};

constexpr std::array kInterfaces{&kDKeyConfigUI, &kDKeyConfigUIEvents};
constexpr std::array kCoClasses{&kKeyConfigUI};

}  // namespace

// The library id and the 1, 0 pair also stand in kKeyConfigUIClass, so change both places
// together.
const TypeLibDesc kStrellionTypeLib{LIBID_STRELLIONLib,
                                    "STRELLIONLib",
                                    "Strellion ActiveX Control module",
                                    1,
                                    0,
                                    LOCALE_EN_US,
                                    LIBFLAG_FCONTROL,
                                    kInterfaces,
                                    kCoClasses};

namespace {
// Nothing uses this object by name; it is there for what its constructor does at load time. Keep
// it below kStrellionTypeLib, because objects in one source file are initialised in order of
// definition.
const TypeLibTableEntry kRegisterTable{kStrellionTypeLib};
}  // namespace

}  // namespace strellion
