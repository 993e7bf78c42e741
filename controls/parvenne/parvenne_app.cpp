#include "controls/parvenne/parvenne_app.h"

#include <memory>
#include <string_view>
#include <vector>

#include "controls/common/module_server.h"
#include "controls/common/placeholder_page.h"
#include "controls/parvenne/ctrl_common_map_ui.h"
#include "controls/parvenne/parvenne_ids.h"
#include "platform/com/creation.h"

namespace parvenne {

using namespace platform;
using controls::ControlClassInfo;
using controls::PlaceholderPageInfo;

CParvenneApp& TheApp() {
    static CParvenneApp app;
    return app;
}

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

}  // namespace

class CPropPageCommonMapUI final : public controls::CPlaceholderPage {
public:
    CPropPageCommonMapUI() : CPlaceholderPage(kCommonMapUIPage, TheApp().Lock()) {}
};

namespace {

const std::array kClasses{
    controls::ModuleClass{&kCommonMapUIClass, kProgIdCommonMapUI, 1, "Ostrel CommonMapUI Control", 1,
                          &controls::CreateObject<CCtrlCommonMapUI>, &kCommonMapUIPage,
                          kProgIdCommonMapUIPage, 200, 2, "CommonMapUI Property Page",
                          &controls::CreateObject<CPropPageCommonMapUI>},
};

std::string OwnPath();

controls::CModuleServer& Server() {
    static controls::CModuleServer server(kClasses, kParvenneTypeLib, TheApp().Lock());
    return server;
}

}  // namespace
}  // namespace parvenne

using namespace platform;

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid,
                                                                 void** out) {
    return parvenne::Server().GetClassObject(clsid, iid, out);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return parvenne::Server().CanUnloadNow(); }

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    return parvenne::Server().RegisterServer(parvenne::OwnPath());
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return parvenne::Server().UnregisterServer();
}

}  // extern "C"

namespace parvenne {
namespace {

std::string OwnPath() { return ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)); }

}  // namespace
}  // namespace parvenne
