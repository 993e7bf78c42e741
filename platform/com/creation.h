#pragma once
// Creating objects by class id or ProgID from the modules the installation registered.
//
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 names the module. HKEY_CLASSES_ROOT is the machine
// hive only (platform/registry), so a file the user can write never chooses the library. The path
// must be absolute and lead (after symbolic links) to a regular file owned by root or by this
// user that neither group nor others can write, in directories that group and others cannot write
// (a sticky directory such as /tmp excepted); anything else is refused with E_ACCESSDENIED and
// nothing is loaded. A loaded module stays loaded for the rest of the process, so no object
// outlives its code.

#include <string>
#include <string_view>

#include "platform/com/factory.h"
#include "platform/com/unknown.h"

namespace platform {

// The exports of a loaded module; register and unregister may be null.
struct InprocModule {
    std::string path;  // resolved
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;
};

// S_OK when path may be loaded (resolved gets the real path); E_ACCESSDENIED when it is not
// absolute or fails the ownership and permission checks; CO_E_DLLNOTFOUND when it does not exist.
// problem, when given, gets why a refused path is refused, in a few words naming the file or folder
// at fault ("the folder /home/me can be written by others (its group or every user)"); empty otherwise.
[[nodiscard]] HRESULT CheckModulePath(std::string_view path, std::string* resolved,
                                      std::string* problem = nullptr);
// Why CheckModulePath refuses path (as its problem); empty when it does not refuse it for access.
[[nodiscard]] std::string ModulePathProblem(std::string_view path);

// Loads a module after CheckModulePath (once per real path). CO_E_ERRORINDLL when it cannot be
// loaded or lacks DllGetClassObject or DllCanUnloadNow. The module stays loaded; *out lives for the
// process.
[[nodiscard]] HRESULT LoadInprocModule(std::string_view path, const InprocModule** out);

// HKEY_CLASSES_ROOT\<progId>\CLSID. CO_E_CLASSSTRING for a malformed ProgID (empty, longer than
// 39 characters, or holding '\'), REGDB_E_CLASSNOTREG when it is not registered.
[[nodiscard]] HRESULT CLSIDFromProgID(std::string_view progId, CLSID* out);
// A braced class id, or else a ProgID.
[[nodiscard]] HRESULT CLSIDFromString(std::string_view text, CLSID* out);

// The factory (or another interface of the class object) of a registered class.
// REGDB_E_CLASSNOTREG when the class or its InprocServer32 is not in the machine hive.
[[nodiscard]] HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** out);
// A new object of the class; outer must be null (CLASS_E_NOAGGREGATION). GUI thread only.
[[nodiscard]] HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out);

template <class T>
[[nodiscard]] HRESULT CoCreateInstance(const CLSID& clsid, ComPtr<T>& out) {
    return CoCreateInstance(clsid, nullptr, InterfaceId<T>::value, out.PutVoid());
}

// The real path of the shared object holding address (a module asks for its own path with the
// address of one of its functions, to register it); empty when unknown. A module below the staging
// folder is named without it: where the package being made will put it.
[[nodiscard]] std::string ModulePathOf(const void* address);

// The folder an installation is staged in to be packed (DESTDIR), so that the modules registered
// from there name their final paths; empty (the default) for none. Taken by its real path.
// False when the folder does not exist.
bool SetStagingFolder(const std::string& folder);

}  // namespace platform
