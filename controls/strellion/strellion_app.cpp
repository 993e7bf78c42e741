#include "controls/strellion/strellion_app.h"

#include <memory>
#include <string_view>
#include <vector>

#include "controls/common/placeholder_page.h"
#include "controls/strellion/ctrl_key_config_ui.h"
#include "controls/strellion/strellion_ids.h"
#include "platform/com/creation.h"
#include "platform/com/registration.h"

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

struct StrellionClass {
  const ControlClassInfo* control;
  std::string_view progId;
  int userTypeNameId;
  std::string_view userTypeName;
  int bitmapId;
  CClassFactory::CreateFn createControl;
  const PlaceholderPageInfo* page;
  std::string_view pageProgId;
  int pageTemplateId;
  int pageTypeNameId;
  std::string_view pageTypeName;
  CClassFactory::CreateFn createPage;
};

const std::array kClasses{
    StrellionClass{&kKeyConfigUIClass, kProgIdKeyConfigUI, 1, "Ostrel KeyConfigUI Control", 1,
                   &controls::CreateObject<CCtrlKeyConfigUI>, &kKeyConfigUIPage, kProgIdKeyConfigUIPage, 200, 2,
                   "KeyConfigUI Property Page", &controls::CreateObject<CPropPageKeyConfigUI>},
};

std::vector<std::unique_ptr<CClassFactory>>& Factories() {
  static std::vector<std::unique_ptr<CClassFactory>> factories = [] {
    std::vector<std::unique_ptr<CClassFactory>> list;
    for (const StrellionClass& c : kClasses) {
      list.push_back(std::make_unique<CClassFactory>(c.control->clsid, c.createControl, TheApp().Lock()));
      list.push_back(std::make_unique<CClassFactory>(c.page->clsid, c.createPage, TheApp().Lock()));
    }
    return list;
  }();
  return factories;
}

std::string OwnPath();

constexpr bool kInsertable = true;

HRESULT UpdateRegistry(bool registering) {
  const std::string path = OwnPath();
  if (registering && path.empty()) return SELFREG_E_CLASS;
  for (const StrellionClass& c : kClasses) {
    if (registering) {
      const ControlClassRegistration control{c.control->clsid, c.progId,        c.userTypeName,
                                             c.bitmapId,       kInsertable,     controls::kControlMiscStatus,
                                             c.control->libid, c.control->majorVersion, c.control->minorVersion};
      if (FAILED(RegisterControlClass(control, path))) return SELFREG_E_CLASS;
      if (FAILED(RegisterPageClass({c.page->clsid, c.pageProgId, c.pageTypeName}, path))) return SELFREG_E_CLASS;
    } else {
      if (FAILED(UnregisterClass(c.control->clsid, c.progId))) return SELFREG_E_CLASS;
      if (FAILED(UnregisterClass(c.page->clsid, c.pageProgId))) return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

}  // namespace
}  // namespace strellion

using namespace platform;

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (clsid == nullptr || iid == nullptr) return E_POINTER;
  for (const auto& factory : strellion::Factories()) {
    if (factory->Clsid() == *clsid) return factory->QueryInterface(*iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return strellion::TheApp().Lock().CanUnload() ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  const std::string path = strellion::OwnPath();
  if (path.empty() || FAILED(RegisterTypeLib(strellion::kStrellionTypeLib, path))) return SELFREG_E_TYPELIB;
  return strellion::UpdateRegistry(true);
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  const TypeLibDesc& lib = strellion::kStrellionTypeLib;
  if (FAILED(UnRegisterTypeLib(lib.libid, lib.majorVersion, lib.minorVersion, LOCALE_NEUTRAL))) {
    return SELFREG_E_TYPELIB;
  }
  return strellion::UpdateRegistry(false);
}

}  // extern "C"

namespace strellion {
namespace {

std::string OwnPath() { return ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)); }

}  // namespace
}  // namespace strellion
