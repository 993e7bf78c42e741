#pragma once
// What a control module's exports do, over its table of control classes: the
// class factories, the unload answer and the self-registration of the type
// library, the controls and their property pages. Each module keeps its own
// extern "C" entry points (they must live in its library) and forwards to one
// of these.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "controls/common/control_base.h"
#include "controls/common/placeholder_page.h"
#include "platform/com/dispatch.h"
#include "platform/com/factory.h"

namespace controls {

// A module's object. Initialisation and exit do nothing of their own; it
// counts the module's live objects and server locks.
class CModuleApp {
public:
    bool InitInstance() { return true; }
    int ExitInstance() { return 0; }
    platform::ModuleLockCount& Lock() { return lock_; }

private:
    platform::ModuleLockCount lock_;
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

}  // namespace controls
