// The module object and the exports of a control module. Not part of the control base: each
// module compiles this file into its own library, where they must live; the exports forward to
// the module's server.
#include "controls/common/module_server.h"
#include "platform/com/creation.h"

using namespace platform;

controls::CModuleApp& controls::ThisModuleApp() {
    static CModuleApp app;
    return app;
}

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid,
                                                                 void** out) {
    return controls::ThisModuleServer().GetClassObject(clsid, iid, out);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return controls::ThisModuleServer().CanUnloadNow();
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    // The module's own file, found by one of its own functions.
    return controls::ThisModuleServer().RegisterServer(
        ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return controls::ThisModuleServer().UnregisterServer();
}

}  // extern "C"
