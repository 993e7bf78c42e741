/*
 * Writes and removes the HKEY_CLASSES_ROOT entries of control classes, property pages and type
 * libraries, and runs a module's own registration entry points. The register functions chain key
 * writes through one HRESULT: the first failure skips the rest, and what was already written
 * stays. Removal deletes whole key trees, and class removal accepts keys that are already gone.
 * RunRegistration supplies the installation mode that the machine hive needs, so the writing
 * functions expect their caller to have it on. Two pieces of state outlive a call: the pending
 * type library fault and the registry's installation mode.
 */
#include "platform/com/registration.h"

#include <atomic>
#include <cstdio>

#include "platform/registry/reg_key.h"

namespace platform {
namespace {

// Holds a failure for one RegisterTypeLib call. It is atomic so that reading and clearing it are
// one step.
std::atomic<HRESULT> g_typeLibFault{S_OK};

// Statuses other than success and access denied collapse into REGDB_E_WRITEREGDB, so the exact
// registry status does not reach the caller.
HRESULT FromRegistry(LSTATUS status) {
    if (status == ERROR_SUCCESS) return S_OK;
    return status == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : REGDB_E_WRITEREGDB;
}

// Creates root\path and sets its default value (none when value is null).
HRESULT WriteKey(const RegKey& parent, const std::string& path, const std::string* value,
                 RegKey* opened = nullptr) {
    RegKey key;
    if (const LSTATUS rc = key.Create(parent, path); rc != ERROR_SUCCESS) return FromRegistry(rc);
    // Null means no default value is written, which is how the marker keys Control and Insertable
    // are made; an empty string would still be written as a value.
    if (value != nullptr) {
        if (const LSTATUS rc = key.SetString("", *value); rc != ERROR_SUCCESS) return FromRegistry(rc);
    }
    // Assigned only after both steps succeeded, so on failure the caller's key is unchanged.
    if (opened != nullptr) *opened = key;
    return S_OK;
}

// Takes literals and std::string values. A bare nullptr picks the pointer overload above, because
// a pointer conversion outranks building a string_view.
HRESULT WriteKey(const RegKey& parent, const std::string& path, std::string_view value,
                 RegKey* opened = nullptr) {
    const std::string text(value);
    return WriteKey(parent, path, &text, opened);
}

// A missing key counts as success, so removing a class twice, or after a partial registration,
// does not fail.
HRESULT DeleteIfPresent(const std::string& path) {
    RegKey root(HKEY_CLASSES_ROOT);
    const LSTATUS rc = root.DeleteTree(path);
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return S_OK;
    return FromRegistry(rc);
}

std::string VersionText(WORD major, WORD minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

// "/opt/lib/A.so" gives "/opt/lib". "/A.so" has its slash at 0 and gives "/" instead of an empty
// string, as does a path without a slash.
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A failed query counts as not empty, so a key whose contents cannot be read is kept.
bool KeyIsEmpty(const RegKey& key) {
    std::uint32_t subKeys = 0;
    std::uint32_t values = 0;
    return key.QueryInfo(&subKeys, &values) == ERROR_SUCCESS && subKeys == 0 && values == 0;
}

std::string ClassKey(const CLSID& clsid) { return "CLSID\\" + GuidToString(clsid); }

// CLSID\{clsid} with the class's name, its ProgID and its in-process server.
HRESULT WriteServerKeys(const RegKey& root, const CLSID& clsid, std::string_view progId,
                        std::string_view name, const std::string& modulePath) {
    const std::string base = ClassKey(clsid);
    RegKey server;
    HRESULT hr = WriteKey(root, base, name);
    if (SUCCEEDED(hr)) hr = WriteKey(root, base + "\\ProgID", progId);
    if (SUCCEEDED(hr)) hr = WriteKey(root, base + "\\InprocServer32", modulePath, &server);
    // ThreadingModel is a named value on the InprocServer32 key itself; server is set only if the
    // write before it succeeded.
    if (SUCCEEDED(hr)) hr = FromRegistry(server.SetString("ThreadingModel", kThreadingApartment));
    return hr;
}

// <progId> with the class's name and its CLSID.
HRESULT WriteProgIdKeys(const RegKey& root, const CLSID& clsid, std::string_view progId,
                        std::string_view name) {
    const std::string key(progId);
    HRESULT hr = WriteKey(root, key, name);
    if (SUCCEEDED(hr)) hr = WriteKey(root, key + "\\CLSID", GuidToString(clsid));
    return hr;
}

}  // namespace

std::string TypeLibVersionKey(const GUID& libid, WORD major, WORD minor) {
    return "TypeLib\\" + GuidToString(libid) + "\\" + VersionText(major, minor);
}

std::string LcidKeyName(LCID lcid) {
    // A 32-bit lcid takes at most 8 hex digits and a terminator, so 16 bytes are enough. 1033
    // becomes "409".
    char text[16];
    std::snprintf(text, sizeof text, "%x", lcid);
    return text;
}

HRESULT RegisterControlClass(const ControlClassRegistration& reg, const std::string& modulePath) {
    const RegKey root(HKEY_CLASSES_ROOT);
    const std::string base = ClassKey(reg.clsid);
    HRESULT hr = WriteServerKeys(root, reg.clsid, reg.progId, reg.userTypeName, modulePath);
    if (SUCCEEDED(hr)) hr = WriteKey(root, base + "\\Control", nullptr);
    if (SUCCEEDED(hr) && reg.insertable) hr = WriteKey(root, base + "\\Insertable", nullptr);
    // Stored in decimal: 0x20191 becomes "131473".
    if (SUCCEEDED(hr)) hr = WriteKey(root, base + "\\MiscStatus", std::to_string(reg.miscStatus));
    if (SUCCEEDED(hr)) {
        hr = WriteKey(root, base + "\\ToolboxBitmap32", modulePath + ", " + std::to_string(reg.bitmapId));
    }
    if (SUCCEEDED(hr)) hr = WriteKey(root, base + "\\TypeLib", GuidToString(reg.libid));
    if (SUCCEEDED(hr))
        hr = WriteKey(root, base + "\\Version", VersionText(reg.majorVersion, reg.minorVersion));
    // The ProgID tree comes last, so a failure in the CLSID entries leaves it untouched.
    if (SUCCEEDED(hr)) hr = WriteProgIdKeys(root, reg.clsid, reg.progId, reg.userTypeName);
    if (SUCCEEDED(hr) && reg.insertable)
        hr = WriteKey(root, std::string(reg.progId) + "\\Insertable", nullptr);
    return hr;
}

HRESULT RegisterPageClass(const PageClassRegistration& reg, const std::string& modulePath) {
    const RegKey root(HKEY_CLASSES_ROOT);
    HRESULT hr = WriteServerKeys(root, reg.clsid, reg.progId, reg.typeName, modulePath);
    if (SUCCEEDED(hr)) hr = WriteProgIdKeys(root, reg.clsid, reg.progId, reg.typeName);
    return hr;
}

HRESULT UnregisterClass(const CLSID& clsid, std::string_view progId) {
    HRESULT hr = DeleteIfPresent(ClassKey(clsid));
    // The guard keeps an empty path from reaching DeleteTree on the root. If the CLSID tree cannot
    // be deleted, the ProgID stays too.
    if (SUCCEEDED(hr) && !progId.empty()) hr = DeleteIfPresent(std::string(progId));
    return hr;
}

HRESULT RegisterTypeLib(const TypeLibDesc& lib, const std::string& modulePath) {
    // Takes the fault and clears it in one step, so the next call runs normally. The code is
    // returned as it was set, not mapped to TYPE_E_REGISTRYACCESS like the real failures below.
    if (const HRESULT fault = g_typeLibFault.exchange(S_OK); FAILED(fault)) return fault;
    const RegKey root(HKEY_CLASSES_ROOT);
    const std::string version = TypeLibVersionKey(lib.libid, lib.majorVersion, lib.minorVersion);
    HRESULT hr = WriteKey(root, version, lib.helpString);
    if (SUCCEEDED(hr)) hr = WriteKey(root, version + "\\FLAGS", std::to_string(lib.libFlags));
    if (SUCCEEDED(hr)) hr = WriteKey(root, version + "\\HELPDIR", DirectoryOf(modulePath));
    if (SUCCEEDED(hr)) {
        hr = WriteKey(root, version + "\\" + LcidKeyName(lib.lcid) + "\\" + kTypeLibPlatformKey, modulePath);
    }
    for (const InterfaceDesc* itf : lib.interfaces) {
        // Without this break, the unconditional assignment for the next interface would overwrite
        // an earlier failure.
        if (FAILED(hr)) break;
        const std::string base = "Interface\\" + GuidToString(itf->iid);
        RegKey typeLib;
        hr = WriteKey(root, base, itf->name);
        if (SUCCEEDED(hr)) hr = WriteKey(root, base + "\\TypeLib", GuidToString(lib.libid), &typeLib);
        if (SUCCEEDED(hr)) {
            hr = FromRegistry(typeLib.SetString("Version", VersionText(lib.majorVersion, lib.minorVersion)));
        }
    }
    return FAILED(hr) ? TYPE_E_REGISTRYACCESS : S_OK;
}

HRESULT UnRegisterTypeLib(const GUID& libid, WORD major, WORD minor, LCID lcid) {
    const std::string version = TypeLibVersionKey(libid, major, minor);
    RegKey versionKey;
    // Serves as the existence check before anything is deleted; any failure to open reads as not
    // registered.
    if (versionKey.Open(HKEY_CLASSES_ROOT, version, KEY_READ) != ERROR_SUCCESS)
        return TYPE_E_LIBNOTREGISTERED;
    RegKey root(HKEY_CLASSES_ROOT);
    if (lcid == LOCALE_NEUTRAL) {
        if (root.DeleteTree(version) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    } else {
        // Only this lcid's subtree goes. The version key stays, and so the library key below is
        // not empty and stays as well.
        const std::string lcidKey = version + "\\" + LcidKeyName(lcid);
        const LSTATUS rc = root.DeleteTree(lcidKey);
        if (rc == ERROR_FILE_NOT_FOUND) return TYPE_E_LIBNOTREGISTERED;
        if (rc != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    }
    // The library key goes with its last version.
    const std::string libKey = "TypeLib\\" + GuidToString(libid);
    RegKey lib;
    if (lib.Open(HKEY_CLASSES_ROOT, libKey, KEY_READ) == ERROR_SUCCESS && KeyIsEmpty(lib)) {
        if (root.DeleteTree(libKey) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    }
    // The interface ids come from the library's table, not from the registry, so the Interface
    // keys stay when no table is found for libid.
    if (const TypeLibDesc* desc = FindTypeLibTable(libid); desc != nullptr && lcid == LOCALE_NEUTRAL) {
        for (const InterfaceDesc* itf : desc->interfaces) {
            if (FAILED(DeleteIfPresent("Interface\\" + GuidToString(itf->iid)))) return TYPE_E_REGISTRYACCESS;
        }
    }
    return S_OK;
}

void SetTypeLibRegistrationFault(HRESULT hr) { g_typeLibFault.store(hr); }

}  // namespace platform

#include "platform/com/creation.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

HRESULT RunRegistration(const std::string& path, bool unregister) {
    const InprocModule* module = nullptr;
    if (const HRESULT hr = LoadInprocModule(path, &module); FAILED(hr)) return hr;
    auto entry = unregister ? module->unregisterServer : module->registerServer;
    // Checked before the mode changes, so a load failure or an absent entry point leaves the
    // registry's mode alone.
    if (entry == nullptr) return E_NOTIMPL;
    Registry& registry = Registry::Instance();
    const bool before = registry.InstallationMode();
    registry.SetInstallationMode(true);
    const HRESULT hr = entry();
    // Puts back the earlier mode instead of plain false, so a caller that had already turned it on
    // keeps it.
    registry.SetInstallationMode(before);
    return hr;
}

}  // namespace

HRESULT RegisterModule(const std::string& path) { return RunRegistration(path, false); }
HRESULT UnregisterModule(const std::string& path) { return RunRegistration(path, true); }

}  // namespace platform
