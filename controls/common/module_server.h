#pragma once
// What a control module's exports do, over its table of control classes: the
// class factories, the unload answer and the self-registration of the type
// library, the controls and their property pages. The extern "C" entry points
// must live in each module's library: module_exports.cpp is compiled into every
// module and forwards them to the module's ThisModuleServer().

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "controls/common/control_base.h"
#include "controls/common/module_app.h"
#include "controls/common/placeholder_page.h"
#include "platform/com/dispatch.h"
#include "platform/com/factory.h"

namespace controls {

// A module's version resource; the control modules share their version, language and code page.
struct ModuleVersion {
    const char* fileDescription;
    const char* originalFilename;
    std::array<std::uint16_t, 4> fileVersion{1, 0, 0, 1};
    std::array<std::uint16_t, 4> productVersion{1, 0, 0, 1};
    std::uint16_t language = 0x0409;
    std::uint16_t codePage = 0x04B0;
    bool oleSelfRegister = true;
};

// One control of a module with its property page.
struct ModuleClass {
    const ControlClassInfo* control;
    std::string_view progId;
    int userTypeNameId;
    std::string_view userTypeName;
    int bitmapId;
    platform::CClassFactory::CreateFn createControl;
    const PlaceholderPageInfo* page;
    std::string_view pageProgId;
    int pageTemplateId;
    int pageTypeNameId;
    std::string_view pageTypeName;
    platform::CClassFactory::CreateFn createPage;
};

class CModuleServer {
public:
    // The table, the type library and the lock count outlive the server.
    CModuleServer(std::span<const ModuleClass> classes, const platform::TypeLibDesc& typeLib,
                  platform::ModuleLockCount& lock);

    platform::HRESULT GetClassObject(const platform::CLSID* clsid, const platform::IID* iid, void** out);
    platform::HRESULT CanUnloadNow() const;
    // modulePath: the module's own file (empty when it could not be found).
    platform::HRESULT RegisterServer(const std::string& modulePath);
    platform::HRESULT UnregisterServer();

private:
    platform::HRESULT UpdateRegistry(bool registering, const std::string& modulePath);

    std::span<const ModuleClass> classes_;
    const platform::TypeLibDesc& typeLib_;
    platform::ModuleLockCount& lock_;
    // One single-use factory per control and per page, made once.
    std::vector<std::unique_ptr<platform::CClassFactory>> factories_;
};

// The object of the module being built, one in each module's library (module_exports.cpp).
CModuleApp& ThisModuleApp();

// A module's page class over one placeholder, as its class factory makes it (with no arguments);
// the page holds the module's lock count.
template <const PlaceholderPageInfo& Info>
class CModulePlaceholderPage final : public CPlaceholderPage {
public:
    CModulePlaceholderPage() : CPlaceholderPage(Info, ThisModuleApp().Lock()) {}
};

// The server of the module being built: each module defines it once, over its own table, type
// library and lock count.
CModuleServer& ThisModuleServer();

}  // namespace controls
