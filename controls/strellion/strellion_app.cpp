#include "controls/strellion/strellion_app.h"

#include <memory>
#include <string_view>
#include <vector>

#include "controls/common/module_server.h"
#include "controls/common/placeholder_page.h"
#include "controls/strellion/ctrl_key_config_ui.h"
#include "controls/strellion/strellion_ids.h"
#include "platform/com/creation.h"

namespace strellion {

using namespace platform;
using controls::ControlClassInfo;
using controls::PlaceholderPageInfo;

CStrellionApp& TheApp() {
    static CStrellionApp app;
    return app;
}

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

}  // namespace

class CPropPageKeyConfigUI final : public controls::CPlaceholderPage {
public:
    CPropPageKeyConfigUI() : CPlaceholderPage(kKeyConfigUIPage, TheApp().Lock()) {}
};

namespace {

const std::array kClasses{
    controls::ModuleClass{&kKeyConfigUIClass, kProgIdKeyConfigUI, 1, "Ostrel KeyConfigUI Control", 1,
                          &controls::CreateObject<CCtrlKeyConfigUI>, &kKeyConfigUIPage,
                          kProgIdKeyConfigUIPage, 200, 2, "KeyConfigUI Property Page",
                          &controls::CreateObject<CPropPageKeyConfigUI>},
};

std::string OwnPath();

controls::CModuleServer& Server() {
    static controls::CModuleServer server(kClasses, kStrellionTypeLib, TheApp().Lock());
    return server;
}

}  // namespace
}  // namespace strellion

using namespace platform;

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid,
                                                                 void** out) {
    return strellion::Server().GetClassObject(clsid, iid, out);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return strellion::Server().CanUnloadNow();
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    return strellion::Server().RegisterServer(strellion::OwnPath());
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return strellion::Server().UnregisterServer();
}

}  // extern "C"

namespace strellion {
namespace {

std::string OwnPath() { return ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)); }

}  // namespace
}  // namespace strellion
