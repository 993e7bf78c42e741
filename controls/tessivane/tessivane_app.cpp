#include "controls/tessivane/tessivane_app.h"

#include <memory>
#include <vector>

#include "controls/tessivane/ctrl_address_ui.h"
#include "controls/tessivane/ctrl_command_ui.h"
#include "controls/tessivane/ctrl_dip_switch_ui.h"
#include "controls/tessivane/ctrl_groups_ui.h"
#include "controls/tessivane/tessivane_ids.h"
#include "controls/tessivane/tessivane_typelib.h"
#include "platform/com/creation.h"
#include "platform/com/registration.h"

namespace tessivane {

using namespace platform;
using controls::ControlClassInfo;
using controls::PlaceholderPageInfo;

CTessivaneApp& TheApp() {
  static CTessivaneApp app;
  return app;
}

constexpr ControlClassInfo kAddressUIClass{CLSID_AddressUI,
                                           "CCtrlAddressUI",
                                           CLSID_AddressUIPropPage,
                                           DIID__DAddressUI,
                                           DIID__DAddressUIEvents,
                                           LIBID_TESSIVANELib,
                                           1,
                                           0,
                                           kModuleName};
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

constexpr PlaceholderPageInfo kAddressUIPage{
    CLSID_AddressUIPropPage, kPageCaption,
    "TODO: Place controls to manipulate properties of Ostrel AddressUI Control on this dialog."};
constexpr PlaceholderPageInfo kGroupsUIPage{
    CLSID_GroupsUIPropPage, kPageCaption,
    "TODO: Place controls to manipulate properties of Ostrel GroupsUI Control on this dialog."};
constexpr PlaceholderPageInfo kDipSwitchUIPage{
    CLSID_DipSwitchUIPropPage, kPageCaption,
    "TODO: Place controls to manipulate properties of Ostrel DipSwitchUI Control on this dialog."};
constexpr PlaceholderPageInfo kCommandUIPage{
    CLSID_CommandUIPropPage, kPageCaption,
    "TODO: Place controls to manipulate properties of Ostrel CommandUI Control on this dialog."};

}  // namespace

// The property pages: placeholders on their templates.
class CAddressUIPropPage final : public controls::CPlaceholderPage {
 public:
  CAddressUIPropPage() : CPlaceholderPage(kAddressUIPage, TheApp().Lock()) {}
};

class CGroupsUIPropPage final : public controls::CPlaceholderPage {
 public:
  CGroupsUIPropPage() : CPlaceholderPage(kGroupsUIPage, TheApp().Lock()) {}
};

class CDipSwitchUIPropPage final : public controls::CPlaceholderPage {
 public:
  CDipSwitchUIPropPage() : CPlaceholderPage(kDipSwitchUIPage, TheApp().Lock()) {}
};

class CCommandUIPropPage final : public controls::CPlaceholderPage {
 public:
  CCommandUIPropPage() : CPlaceholderPage(kCommandUIPage, TheApp().Lock()) {}
};

namespace {

// Registered and served: one row per control with its page.
const std::array kClasses{
    TessivaneClass{&kAddressUIClass, kProgIdAddressUI, 1, "Ostrel AddressUI Control", 1,
                   &controls::CreateObject<CCtrlAddressUI>, &kAddressUIPage, kProgIdAddressUIPage, 200, 2,
                   "AddressUI Property Page", &controls::CreateObject<CAddressUIPropPage>},
    TessivaneClass{&kGroupsUIClass, kProgIdGroupsUI, 5, "Ostrel GroupsUI Control", 3, &controls::CreateObject<CCtrlGroupsUI>,
     &kGroupsUIPage, kProgIdGroupsUIPage, 202, 6, "GroupsUI Property Page",
     &controls::CreateObject<CGroupsUIPropPage>},
    TessivaneClass{&kDipSwitchUIClass, kProgIdDipSwitchUI, 7, "Ostrel DipSwitchUI Control", 4,
     &controls::CreateObject<CCtrlDipSwitchUI>, &kDipSwitchUIPage, kProgIdDipSwitchUIPage, 203, 8,
     "DipSwitchUI Property Page", &controls::CreateObject<CDipSwitchUIPropPage>},
    TessivaneClass{&kCommandUIClass, kProgIdCommandUI, 3, "Ostrel CommandUI Control", 2,
                   &controls::CreateObject<CCtrlCommandUI>, &kCommandUIPage, kProgIdCommandUIPage, 201, 4,
                   "CommandUI Property Page", &controls::CreateObject<CCommandUIPropPage>},
};

// One single-use factory per control and per page, made once.
std::vector<std::unique_ptr<CClassFactory>>& Factories() {
  static std::vector<std::unique_ptr<CClassFactory>> factories = [] {
    std::vector<std::unique_ptr<CClassFactory>> list;
    for (const TessivaneClass& c : kClasses) {
      list.push_back(std::make_unique<CClassFactory>(c.control->clsid, c.createControl, TheApp().Lock()));
      list.push_back(std::make_unique<CClassFactory>(c.page->clsid, c.createPage, TheApp().Lock()));
    }
    return list;
  }();
  return factories;
}

std::string OwnPath();

}  // namespace

std::span<const TessivaneClass> TessivaneClasses() { return kClasses; }

namespace {

constexpr bool kInsertable = true;

HRESULT UpdateRegistry(bool registering) {
  const std::string path = OwnPath();
  if (registering && path.empty()) return SELFREG_E_CLASS;
  for (const TessivaneClass& c : kClasses) {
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

}  // namespace tessivane

using namespace platform;

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (clsid == nullptr || iid == nullptr) return E_POINTER;
  for (const auto& factory : tessivane::Factories()) {
    if (factory->Clsid() == *clsid) return factory->QueryInterface(*iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return tessivane::TheApp().Lock().CanUnload() ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  const std::string path = tessivane::OwnPath();
  if (path.empty() || FAILED(RegisterTypeLib(tessivane::kTessivaneTypeLib, path))) return SELFREG_E_TYPELIB;
  return tessivane::UpdateRegistry(true);
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  const TypeLibDesc& lib = tessivane::kTessivaneTypeLib;
  if (FAILED(UnRegisterTypeLib(lib.libid, lib.majorVersion, lib.minorVersion, LOCALE_NEUTRAL))) {
    return SELFREG_E_TYPELIB;
  }
  return tessivane::UpdateRegistry(false);
}

}  // extern "C"

namespace tessivane {
namespace {

std::string OwnPath() { return ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)); }

}  // namespace
}  // namespace tessivane
