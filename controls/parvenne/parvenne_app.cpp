/*
 * Describes the module's one control class and its property page as tables and hands them to the
 * server object that ThisModuleServer returns. That function is where the class table, the type
 * library and the application lock come together.
 */
#include "controls/parvenne/parvenne_app.h"

#include <memory>
#include <string_view>
#include <vector>

#include "controls/common/module_server.h"
#include "controls/common/placeholder_page.h"
#include "controls/parvenne/ctrl_common_map_ui.h"
#include "controls/parvenne/parvenne_ids.h"

namespace parvenne {

using namespace platform;
using controls::ControlClassInfo;
using controls::PlaceholderPageInfo;

// The extern declaration in parvenne_app.h gives this constant external linkage; without it
// constexpr would keep the name local to this file, and the control's constructor could not link
// to it.
constexpr ControlClassInfo kCommonMapUIClass{CLSID_CommonMapUI,
                                             "CCtrlCommonMapUI",
                                             CLSID_CommonMapUIPropPage,
                                             DIID__DCommonMapUI,
                                             DIID__DCommonMapUIEvents,
                                             LIBID_PARVENNELib,
                                             1,
                                             0,
                                             kModuleName};

namespace {

constexpr const char* kPageCaption = "General";  // string 200
constexpr PlaceholderPageInfo kCommonMapUIPage{
    CLSID_CommonMapUIPropPage, kPageCaption,
    "TODO: Place controls to manipulate properties of Ostrel CommonMapUI Control on this dialog."};

const std::array kClasses{
    controls::ModuleClass{&kCommonMapUIClass, kProgIdCommonMapUI, 1, "Ostrel CommonMapUI Control", 1,
                          &controls::CreateObject<CCtrlCommonMapUI>, &kCommonMapUIPage,
                          kProgIdCommonMapUIPage, 200, 2, "CommonMapUI Property Page",
                          &controls::CreateObject<controls::CModulePlaceholderPage<kCommonMapUIPage>>},
};

}  // namespace

}  // namespace parvenne

controls::CModuleServer& controls::ThisModuleServer() {
    // Built on the first call and shared by later ones, so it does not hang on the order in which
    // the global objects of different files are initialised.
    static CModuleServer server(parvenne::kClasses, parvenne::kParvenneTypeLib, ThisModuleApp().Lock());
    return server;
}
