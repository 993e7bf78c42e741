/*
 * Builds the tables that describe KeyConfigUI and its property page, and hands them to the
 * module's one server object. The class entry feeds the module table, which pairs each class id
 * with a creator function. ThisModuleServer passes that table and the type library to the server
 * on its first call.
 */
#include "controls/strellion/strellion_app.h"

#include <memory>
#include <string_view>
#include <vector>

#include "controls/common/module_server.h"
#include "controls/common/placeholder_page.h"
#include "controls/strellion/ctrl_key_config_ui.h"
#include "controls/strellion/strellion_ids.h"

namespace strellion {

using namespace platform;
using controls::ControlClassInfo;
using controls::PlaceholderPageInfo;

// The extern declaration in the header gives this constexpr object external linkage; without it
// the name would be local to this file.
constexpr ControlClassInfo kKeyConfigUIClass{CLSID_KeyConfigUI,
                                             "CCtrlKeyConfigUI",
                                             CLSID_KeyConfigUIPropPage,
                                             DIID__DKeyConfigUI,
                                             DIID__DKeyConfigUIEvents,
                                             LIBID_STRELLIONLib,
                                             1,
                                             0,
                                             kModuleName};

namespace {

constexpr const char* kPageCaption = "General";  // string 200
constexpr PlaceholderPageInfo kKeyConfigUIPage{
    CLSID_KeyConfigUIPropPage, kPageCaption,
    "TODO: Place controls to manipulate properties of Ostrel KeyConfigUI Control on this dialog."};

// One row serves both the control and its page, each with its own ProgID and creator.
const std::array kClasses{
    controls::ModuleClass{&kKeyConfigUIClass, kProgIdKeyConfigUI, 1, "Ostrel KeyConfigUI Control", 1,
                          &controls::CreateObject<CCtrlKeyConfigUI>, &kKeyConfigUIPage,
                          kProgIdKeyConfigUIPage, 200, 2, "KeyConfigUI Property Page",
                          &controls::CreateObject<controls::CModulePlaceholderPage<kKeyConfigUIPage>>},
};

}  // namespace

}  // namespace strellion

// The function-local static is built once, on the first call, so Lock() runs only then and later
// calls return the same server.
controls::CModuleServer& controls::ThisModuleServer() {
    static CModuleServer server(strellion::kClasses, strellion::kStrellionTypeLib, ThisModuleApp().Lock());
    return server;
}
