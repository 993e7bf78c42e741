/*
 * Publishes one COM class through four exported entry points and describes it in constant tables.
 * DllGetClassObject reaches a single class factory, built with the module object's lock, and
 * DllCanUnloadNow asks that same lock. Registration finds the module's own path, registers the
 * type library under it and then writes the class keys; unregistration takes the same order. The
 * tables point at one another, from the library to its class and interface and on to the method's
 * parameters, so they sit at namespace scope where their addresses stay valid.
 */
#include "memorymap/murrowin_app.h"

#include <string>

#include "memorymap/ctrl_memory_map.h"
#include "memorymap/murrowin.h"
#include "platform/com/creation.h"
#include "platform/com/registration.h"
#include "platform/registry/reg_key.h"

namespace murrowin {

using namespace platform;

// A function-local static, so it exists when Factory() or an export first asks for its lock,
// whatever the order of static initialisation.
CMurrowinApp& TheApp() {
    static CMurrowinApp app;
    return app;
}

namespace {

// ICtrlMemoryMap is dual and automation-compatible.
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr WORD kInterfaceFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
constexpr WORD kCoClassFlags = TYPEFLAG_FCANCREATE;
constexpr WORD kLibraryMajor = 1;
constexpr WORD kLibraryMinor = 0;

constexpr std::array kCreateMemoryMapParams{
    ParamDesc{"pMemory", static_cast<VARTYPE>(VT_BYREF | VT_VARIANT)},
    ParamDesc{"MemorySize", VT_I2},
    ParamDesc{"pszDialogTitle", VT_BSTR},
};
constexpr std::array kMembers{
    MemberDesc{DISPID_CreateMemoryMap, "CreateMemoryMap", MemberKind::Method, VT_EMPTY,
               kCreateMemoryMapParams},
};
constexpr InterfaceDesc kICtrlMemoryMap{IID_ICtrlMemoryMap, "ICtrlMemoryMap", "ICtrlMemoryMap Interface",
                                        kInterfaceFlags, kMembers};
constexpr CoClassDesc kCtrlMemoryMap{CLSID_CtrlMemoryMap, "CtrlMemoryMap",  kClassName,
                                     kCoClassFlags,       &kICtrlMemoryMap, nullptr};
constexpr std::array<const InterfaceDesc*, 1> kInterfaces{&kICtrlMemoryMap};
constexpr std::array<const CoClassDesc*, 1> kCoClasses{&kCtrlMemoryMap};

}  // namespace

const TypeLibDesc kMurrowinTypeLib{LIBID_MURROWINLib,
                                   "MURROWINLib",
                                   "Murrowin 1.0 Type Library",
                                   kLibraryMajor,
                                   kLibraryMinor,
                                   LOCALE_EN_US,
                                   0,
                                   kInterfaces,
                                   kCoClasses};

namespace {

const TypeLibTableEntry kRegisterTable{kMurrowinTypeLib};

// The object map: one class.
CClassFactory& Factory() {
    // TheApp() is evaluated as an argument, so the module object is complete before the factory is
    // and, statics being destroyed in reverse, outlives it.
    static CClassFactory factory(CLSID_CtrlMemoryMap, &CCtrlMemoryMap::Create, TheApp().Lock());
    return factory;
}

// Creates the key and sets its default value (the empty name); a null value creates the key alone.
// The opened key is handed out only on success.
LSTATUS WriteKey(const std::string& path, const std::string* value, RegKey* opened = nullptr) {
    RegKey key;
    if (const LSTATUS rc = key.Create(RegKey(HKEY_CLASSES_ROOT), path); rc != ERROR_SUCCESS) return rc;
    if (value != nullptr) {
        if (const LSTATUS rc = key.SetString("", *value); rc != ERROR_SUCCESS) return rc;
    }
    if (opened != nullptr) *opened = key;
    return ERROR_SUCCESS;
}

// Takes strings and literals, while a bare nullptr still picks the pointer overload, because a
// null pointer conversion ranks above building a std::string.
LSTATUS WriteKey(const std::string& path, const std::string& value, RegKey* opened = nullptr) {
    return WriteKey(path, &value, opened);
}

// The entries of the module's registry script, under HKEY_CLASSES_ROOT.
HRESULT RegisterClassEntries(const std::string& modulePath) {
    const std::string clsid = GuidToString(CLSID_CtrlMemoryMap);
    const std::string progId = kProgIdCtrlMemoryMap;
    const std::string independent = kVersionIndependentProgId;
    const std::string base = "CLSID\\" + clsid;
    RegKey server;
    // Each write runs only if those before it succeeded. A failure leaves the earlier keys in
    // place and is reported as SELFREG_E_CLASS, whatever its own code was.
    LSTATUS rc = WriteKey(progId, kClassName);
    if (rc == ERROR_SUCCESS) rc = WriteKey(progId + "\\CLSID", clsid);
    if (rc == ERROR_SUCCESS) rc = WriteKey(independent, kClassName);
    if (rc == ERROR_SUCCESS) rc = WriteKey(independent + "\\CLSID", clsid);
    if (rc == ERROR_SUCCESS) rc = WriteKey(independent + "\\CurVer", progId);
    if (rc == ERROR_SUCCESS) rc = WriteKey(base, kClassName);
    if (rc == ERROR_SUCCESS) rc = WriteKey(base + "\\ProgID", progId);
    if (rc == ERROR_SUCCESS) rc = WriteKey(base + "\\VersionIndependentProgID", independent);
    if (rc == ERROR_SUCCESS) rc = WriteKey(base + "\\Programmable", nullptr);
    if (rc == ERROR_SUCCESS) rc = WriteKey(base + "\\InprocServer32", modulePath, &server);
    // The server key was filled by the InprocServer32 write just before; had that failed, rc keeps
    // this line from using an unopened key.
    if (rc == ERROR_SUCCESS) rc = server.SetString("ThreadingModel", kThreadingApartment);
    if (rc == ERROR_SUCCESS) rc = WriteKey(base + "\\TypeLib", GuidToString(LIBID_MURROWINLib));
    return rc == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

// The class key goes whole, the two ProgIDs with it.
HRESULT UnregisterClassEntries() {
    if (FAILED(UnregisterClass(CLSID_CtrlMemoryMap, kProgIdCtrlMemoryMap))) return SELFREG_E_CLASS;
    if (FAILED(UnregisterClass(CLSID_CtrlMemoryMap, kVersionIndependentProgId))) return SELFREG_E_CLASS;
    return S_OK;
}

// Declared ahead of the exports because its body takes the address of DllRegisterServer, which is
// defined below.
std::string OwnPath();

}  // namespace

}  // namespace murrowin

using namespace platform;

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid,
                                                                 void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The output is already null here, so a caller never sees a stale pointer after this or a
    // later refusal.
    if (clsid == nullptr || iid == nullptr) return E_POINTER;
    if (*clsid != murrowin::CLSID_CtrlMemoryMap) return CLASS_E_CLASSNOTAVAILABLE;
    return murrowin::Factory().QueryInterface(*iid, out);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // S_FALSE is a success code too: callers must compare with S_OK.
    return murrowin::TheApp().Lock().CanUnload() ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    const std::string path = murrowin::OwnPath();
    // An empty path counts as a type library failure, before anything is written. If the class
    // entries fail later, the library stays registered.
    if (path.empty() || FAILED(RegisterTypeLib(murrowin::kMurrowinTypeLib, path))) return SELFREG_E_TYPELIB;
    return murrowin::RegisterClassEntries(path);
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    const TypeLibDesc& lib = murrowin::kMurrowinTypeLib;
    // A failure here returns before the class entries are touched.
    if (FAILED(UnRegisterTypeLib(lib.libid, lib.majorVersion, lib.minorVersion, LOCALE_NEUTRAL))) {
        return SELFREG_E_TYPELIB;
    }
    return murrowin::UnregisterClassEntries();
}

}  // extern "C"

namespace murrowin {
namespace {

// An address inside this module identifies the binary whose path is wanted.
std::string OwnPath() { return ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)); }

}  // namespace
}  // namespace murrowin
