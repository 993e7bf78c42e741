/*
 * Serves a module's class objects and its self-registration from one table that pairs each control
 * with its page. The constructor turns the table into factories, which GetClassObject searches by
 * class id. The factories are given the same lock count that CanUnloadNow asks. Registration and
 * removal both handle the type library first and then run through UpdateRegistry for the classes.
 */
#include "controls/common/module_server.h"

#include "platform/com/registration.h"

namespace controls {

using namespace platform;

namespace {
constexpr bool kInsertable = true;
}  // namespace

CModuleServer::CModuleServer(std::span<const ModuleClass> classes, const TypeLibDesc& typeLib,
                             ModuleLockCount& lock)
    : classes_(classes), typeLib_(typeLib), lock_(lock) {
    // Each row gives two factories, so a table of three controls ends with six.
    for (const ModuleClass& c : classes_) {
        factories_.push_back(std::make_unique<CClassFactory>(c.control->clsid, c.createControl, lock_));
        factories_.push_back(std::make_unique<CClassFactory>(c.page->clsid, c.createPage, lock_));
    }
}

HRESULT CModuleServer::GetClassObject(const CLSID* clsid, const IID* iid, void** out) {
    // Checked apart from the ids, so that *out can be cleared before a null id or an unknown class
    // is refused.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (clsid == nullptr || iid == nullptr) return E_POINTER;
    for (const auto& factory : factories_) {
        // The factory's own result is passed on, so a known class asked for an unsupported
        // interface is reported by QueryInterface, not as a missing class.
        if (factory->Clsid() == *clsid) return factory->QueryInterface(*iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// S_FALSE is a success code too: a caller has to compare with S_OK, since SUCCEEDED holds for both
// answers.
HRESULT CModuleServer::CanUnloadNow() const { return lock_.CanUnload() ? S_OK : S_FALSE; }

HRESULT CModuleServer::RegisterServer(const std::string& modulePath) {
    // An empty path is refused before anything is registered, and shares the type library's error
    // code.
    if (modulePath.empty() || FAILED(RegisterTypeLib(typeLib_, modulePath))) return SELFREG_E_TYPELIB;
    return UpdateRegistry(true, modulePath);
}

HRESULT CModuleServer::UnregisterServer() {
    if (FAILED(UnRegisterTypeLib(typeLib_.libid, typeLib_.majorVersion, typeLib_.minorVersion,
                                 LOCALE_NEUTRAL))) {
        return SELFREG_E_TYPELIB;
    }
    return UpdateRegistry(false, {});
}

HRESULT CModuleServer::UpdateRegistry(bool registering, const std::string& modulePath) {
    if (registering && modulePath.empty()) return SELFREG_E_CLASS;
    // The first failure ends the walk and nothing is rolled back: if the second row's page fails
    // to register, the first row and the second control stay registered.
    for (const ModuleClass& c : classes_) {
        if (registering) {
            const ControlClassRegistration control{c.control->clsid,
                                                   c.progId,
                                                   c.userTypeName,
                                                   c.bitmapId,
                                                   kInsertable,
                                                   kControlMiscStatus,
                                                   c.control->libid,
                                                   c.control->majorVersion,
                                                   c.control->minorVersion};
            if (FAILED(RegisterControlClass(control, modulePath))) return SELFREG_E_CLASS;
            if (FAILED(RegisterPageClass({c.page->clsid, c.pageProgId, c.pageTypeName}, modulePath))) {
                return SELFREG_E_CLASS;
            }
        } else {
            if (FAILED(UnregisterClass(c.control->clsid, c.progId))) return SELFREG_E_CLASS;
            if (FAILED(UnregisterClass(c.page->clsid, c.pageProgId))) return SELFREG_E_CLASS;
        }
    }
    return S_OK;
}

}  // namespace controls
