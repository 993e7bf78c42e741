// PARVENNELib, the type library of the module, as tables.
#include <array>

#include "controls/parvenne/parvenne_ids.h"

namespace parvenne {
namespace {

using namespace platform;

// The one VT_I2 has to match the type list of EnableUIControlls in the control's dispatch map.
constexpr std::array kEnableParams{ParamDesc{"Enabled", VT_I2}};
// Clients learn the members from this table, while the calls run through
// CCtrlCommonMapUI::kDispatchMap: ids, names and types must agree in both, or a client would
// prepare its arguments for another signature.
constexpr std::array kCommonMapMembers{
    MemberDesc{dispid::kCommonMapMode, "CommonMapMode", MemberKind::Property, VT_I2},
    MemberDesc{dispid::kBarcode, "Barcode", MemberKind::Property, VT_VARIANT},
    MemberDesc{dispid::kSerialNo, "SerialNo", MemberKind::Property, VT_VARIANT},
    MemberDesc{dispid::kIRAddressGroup, "IRAddressGroup", MemberKind::Property, VT_I2},
    MemberDesc{dispid::kIRFirstModifierDest, "IRFirstModifierDest", MemberKind::Property, VT_I2},
    MemberDesc{dispid::kSceneStoreDelayAndLock, "SceneStoreDelayAndLock", MemberKind::Property, VT_I2},
    MemberDesc{dispid::kShortAddress, "ShortAddress", MemberKind::Property, VT_I2},
    MemberDesc{dispid::kDisableIR, "DisableIR", MemberKind::Property, VT_BOOL},
    MemberDesc{dispid::kEnableUIControlls, "EnableUIControlls", MemberKind::Method, VT_ERROR, kEnableParams},
};
// TYPEFLAG_FHIDDEN keeps the interface out of object browsers that honour it; calls through
// IDispatch work all the same.
constexpr InterfaceDesc kDCommonMapUI{DIID__DCommonMapUI, "_DCommonMapUI",
                                      "Dispatch interface for Ostrel CommonMapUI Control",
                                      TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE, kCommonMapMembers};
// The member list is empty, as is the control's kEventMap; a new event has to go into both.
constexpr InterfaceDesc kDCommonMapUIEvents{DIID__DCommonMapUIEvents,
                                            "_DCommonMapUIEvents",
                                            "Event interface for Ostrel CommonMapUI Control",
                                            TYPEFLAG_FDISPATCHABLE,
                                            {}};
// The first interface is the one clients call, the second the one the control calls back.
constexpr CoClassDesc kCommonMapUI{CLSID_CommonMapUI,
                                   "CommonMapUI",
                                   "Ostrel CommonMapUI Control",
                                   TYPEFLAG_FCONTROL | TYPEFLAG_FCANCREATE,
                                   &kDCommonMapUI,
                                   &kDCommonMapUIEvents};

constexpr std::array kInterfaces{&kDCommonMapUI, &kDCommonMapUIEvents};
constexpr std::array kCoClasses{&kCommonMapUI};

}  // namespace

// Visible to ThisModuleServer in another file through the extern declaration in parvenne_ids.h.
const TypeLibDesc kParvenneTypeLib{
    LIBID_PARVENNELib, "PARVENNELib", "Parvenne ActiveX Control module", 1, 0, LOCALE_EN_US, LIBFLAG_FCONTROL,
    kInterfaces,       kCoClasses};

namespace {
// Must stand after kParvenneTypeLib: the objects of one file are initialised in the order of their
// definitions.
const TypeLibTableEntry kRegisterTable{kParvenneTypeLib};
}  // namespace

}  // namespace parvenne
