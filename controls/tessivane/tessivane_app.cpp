/*
 * Joins each of the four controls to what a COM server needs to register and create it: a class
 * info with its ids, a placeholder property page, ProgIDs, and a factory for the control and for
 * its page. The rows of kClasses point at the infos and pages defined above them, which have
 * static storage, so the pointers stay valid while the module is loaded. TessivaneClasses gives
 * out a view of that table, and ThisModuleServer hands it with the type library to a single server
 * object.
 */
#include "controls/tessivane/tessivane_app.h"

#include <memory>
#include <vector>

#include "controls/tessivane/ctrl_address_ui.h"
#include "controls/tessivane/ctrl_command_ui.h"
#include "controls/tessivane/ctrl_dip_switch_ui.h"
#include "controls/tessivane/ctrl_groups_ui.h"
#include "controls/tessivane/tessivane_ids.h"
#include "controls/tessivane/tessivane_typelib.h"
#include "controls/common/module_server.h"

namespace tessivane {

using namespace platform;
using controls::ControlClassInfo;
using controls::PlaceholderPageInfo;

// A constexpr at namespace scope would be private to this file; the extern declaration in
// tessivane_app.h, seen first, gives it external linkage. The 1 and 0 after the library id equal
// kLibraryMajor and kLibraryMinor in tessivane_typelib.cpp.
constexpr ControlClassInfo kAddressUIClass{CLSID_AddressUI,
                                           "CCtrlAddressUI",
                                           CLSID_AddressUIPropPage,
                                           DIID__DAddressUI,
                                           DIID__DAddressUIEvents,
                                           LIBID_TESSIVANELib,
                                           1,
                                           0,
                                           kModuleName};
// The type library describes GroupsUI with the same three ids, for the class, its dispinterface
// and its events; both places take them from tessivane_ids.h, so they cannot drift apart.
constexpr ControlClassInfo kGroupsUIClass{CLSID_GroupsUI,
                                          "CCtrlGroupsUI",
                                          CLSID_GroupsUIPropPage,
                                          DIID__DGroupsUI,
                                          DIID__DGroupsUIEvents,
                                          LIBID_TESSIVANELib,
                                          1,
                                          0,
                                          kModuleName};
constexpr ControlClassInfo kDipSwitchUIClass{CLSID_DipSwitchUI,
                                             "CCtrlDipSwitchUI",
                                             CLSID_DipSwitchUIPropPage,
                                             DIID__DDipSwitchUI,
                                             DIID__DDipSwitchUIEvents,
                                             LIBID_TESSIVANELib,
                                             1,
                                             0,
                                             kModuleName};
constexpr ControlClassInfo kCommandUIClass{CLSID_CommandUI,
                                           "CCtrlCommandUI",
                                           CLSID_CommandUIPropPage,
                                           DIID__DCommandUI,
                                           DIID__DCommandUIEvents,
                                           LIBID_TESSIVANELib,
                                           1,
                                           0,
                                           kModuleName};

namespace {

// The info is also a template argument of CModulePlaceholderPage in kClasses, which makes each
// page a type of its own with its own factory function.
constexpr PlaceholderPageInfo kAddressUIPage{
    CLSID_AddressUIPropPage, kPageCaption,
    "TODO: Place controls to manipulate properties of Ostrel AddressUI Control on this dialog."};
// The caption is shared by the four pages; the class id and the text tell them apart.
constexpr PlaceholderPageInfo kGroupsUIPage{
    CLSID_GroupsUIPropPage, kPageCaption,
    "TODO: Place controls to manipulate properties of Ostrel GroupsUI Control on this dialog."};
constexpr PlaceholderPageInfo kDipSwitchUIPage{
    CLSID_DipSwitchUIPropPage, kPageCaption,
    "TODO: Place controls to manipulate properties of Ostrel DipSwitchUI Control on this dialog."};
// Within a row of kClasses the class info, the page info and the two factories have to belong to
// the same control. The pointers have the same types for every control, so the compiler accepts a
// mixed row.
constexpr PlaceholderPageInfo kCommandUIPage{
    CLSID_CommandUIPropPage, kPageCaption,
    "TODO: Place controls to manipulate properties of Ostrel CommandUI Control on this dialog."};

// Registered and served: one row per control with its page.
const std::array kClasses{
    controls::ModuleClass{&kAddressUIClass, kProgIdAddressUI, 1, "Ostrel AddressUI Control", 1,
                          &controls::CreateObject<CCtrlAddressUI>, &kAddressUIPage, kProgIdAddressUIPage, 200,
                          2, "AddressUI Property Page",
                          &controls::CreateObject<controls::CModulePlaceholderPage<kAddressUIPage>>},
    controls::ModuleClass{&kGroupsUIClass, kProgIdGroupsUI, 5, "Ostrel GroupsUI Control", 3,
                          &controls::CreateObject<CCtrlGroupsUI>, &kGroupsUIPage, kProgIdGroupsUIPage, 202, 6,
                          "GroupsUI Property Page",
                          &controls::CreateObject<controls::CModulePlaceholderPage<kGroupsUIPage>>},
    controls::ModuleClass{&kDipSwitchUIClass, kProgIdDipSwitchUI, 7, "Ostrel DipSwitchUI Control", 4,
                          &controls::CreateObject<CCtrlDipSwitchUI>, &kDipSwitchUIPage,
                          kProgIdDipSwitchUIPage, 203, 8, "DipSwitchUI Property Page",
                          &controls::CreateObject<controls::CModulePlaceholderPage<kDipSwitchUIPage>>},
    controls::ModuleClass{&kCommandUIClass, kProgIdCommandUI, 3, "Ostrel CommandUI Control", 2,
                          &controls::CreateObject<CCtrlCommandUI>, &kCommandUIPage, kProgIdCommandUIPage, 201,
                          4, "CommandUI Property Page",
                          &controls::CreateObject<controls::CModulePlaceholderPage<kCommandUIPage>>},
};

}  // namespace

// The span refers to kClasses without copying it and stays valid because the array has static
// storage.
std::span<const TessivaneClass> TessivaneClasses() { return kClasses; }

}  // namespace tessivane

// Declared in namespace controls and defined here with this module's tables. kClasses sits in an
// unnamed namespace, so only code in this file can name it.
controls::CModuleServer& controls::ThisModuleServer() {
    // Built on the first call, and only once even if threads race for it, as C++ guarantees for a
    // local static. The arguments, Lock() included, are evaluated only then.
    static CModuleServer server(tessivane::kClasses, tessivane::kTessivaneTypeLib, ThisModuleApp().Lock());
    return server;
}
