#include "controls/parvenne/parvenne_app.h"

#include <memory>
#include <string_view>
#include <vector>

#include "controls/common/placeholder_page.h"
#include "controls/parvenne/ctrl_common_map_ui.h"
#include "controls/parvenne/parvenne_ids.h"
#include "platform/com/creation.h"
#include "platform/com/registration.h"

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

struct ParvenneClass {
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
    ParvenneClass{&kCommonMapUIClass, kProgIdCommonMapUI, 1, "Ostrel CommonMapUI Control", 1,
                  &controls::CreateObject<CCtrlCommonMapUI>, &kCommonMapUIPage, kProgIdCommonMapUIPage, 200, 2,
                  "CommonMapUI Property Page", &controls::CreateObject<CPropPageCommonMapUI>},
};

std::vector<std::unique_ptr<CClassFactory>>& Factories() {
  static std::vector<std::unique_ptr<CClassFactory>> factories = [] {
    std::vector<std::unique_ptr<CClassFactory>> list;
    for (const ParvenneClass& c : kClasses) {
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
  for (const ParvenneClass& c : kClasses) {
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
}  // namespace parvenne

using namespace platform;

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (clsid == nullptr || iid == nullptr) return E_POINTER;
  for (const auto& factory : parvenne::Factories()) {
    if (factory->Clsid() == *clsid) return factory->QueryInterface(*iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return parvenne::TheApp().Lock().CanUnload() ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  const std::string path = parvenne::OwnPath();
  if (path.empty() || FAILED(RegisterTypeLib(parvenne::kParvenneTypeLib, path))) return SELFREG_E_TYPELIB;
  return parvenne::UpdateRegistry(true);
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  const TypeLibDesc& lib = parvenne::kParvenneTypeLib;
  if (FAILED(UnRegisterTypeLib(lib.libid, lib.majorVersion, lib.minorVersion, LOCALE_NEUTRAL))) {
    return SELFREG_E_TYPELIB;
  }
  return parvenne::UpdateRegistry(false);
}

}  // extern "C"

namespace parvenne {
namespace {

std::string OwnPath() { return ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)); }

}  // namespace
}  // namespace parvenne
