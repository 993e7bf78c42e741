/*
 * Turns a class id or a program id into a live object served by a shared library. The registry
 * supplies the module path, CheckModulePath examines the file and each folder above it, and
 * LoadInprocModule opens it once and keeps it in a process-wide table. CoGetClassObject joins
 * these steps and CoCreateInstance adds the factory call. Separately, ModulePathOf finds the file
 * that holds an address and strips the staging folder set by SetStagingFolder.
 */
#include "platform/com/creation.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "platform/com/apartment.h"
#include "platform/registry/reg_key.h"

namespace platform {
namespace {

constexpr std::size_t kMaxProgIdLength = 39;
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

// Accepts root or the effective user of this process as owner; group ownership plays no part.
bool OwnedByTrusted(const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

// A directory on the way to a module: trusted owner, and nobody else may replace its entries.
// Empty when it is; otherwise why not.
std::string DirectoryProblem(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the folder " + dir + " cannot be examined";
    if (!OwnedByTrusted(st)) return "the folder " + dir + " belongs to another user";
    // The sticky bit excuses a shared folder, since there users can't rename or delete entries of
    // others: mode 1777 passes, 0777 and 0775 are refused.
    if ((st.st_mode & kWritableByOthers) != 0 && (st.st_mode & S_ISVTX) == 0)
        return "the folder " + dir + " can be written by others (its group or every user)";
    return {};
}

std::string Parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Goes from /usr/lib/m.so to /usr/lib, /usr and then /. The root is its own parent, so a
    // caller's loop has to stop there itself.
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

struct ModuleTable {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<InprocModule>> modules;  // by real path; never unloaded
};

std::mutex g_stagingMutex;
std::string g_stagingFolder;  // real path, without a trailing slash; empty for none

ModuleTable& Modules() {
    static ModuleTable* table = new ModuleTable;  // lives past static destruction: modules stay
    return *table;
}

// A missing key, an unreadable value and an empty path all count as a class that is not
// registered.
HRESULT InprocServerPath(const CLSID& clsid, std::string& path) {
    RegKey key;
    const std::string sub = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
    if (key.Open(HKEY_CLASSES_ROOT, sub, KEY_QUERY_VALUE) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
    if (key.QueryString("", path) != ERROR_SUCCESS || path.empty()) return REGDB_E_CLASSNOTREG;
    return S_OK;
}

}  // namespace

HRESULT CheckModulePath(std::string_view path, std::string* resolved, std::string* problem) {
    std::string why;
    const HRESULT hr = [&]() -> HRESULT {
        if (path.empty() || path.front() != '/') {
            why = "the module path " + std::string(path) + " is not absolute";
            return E_ACCESSDENIED;
        }
        const std::string given(path);
        char real[PATH_MAX];
        // Resolves symbolic links first, so that the checks below apply to the file really loaded
        // and to its real folders, not to the link's.
        if (realpath(given.c_str(), real) == nullptr) {
            // A missing file leaves why empty, so the caller learns of it from the result code and
            // not from the problem text.
            if (errno == ENOENT) return CO_E_DLLNOTFOUND;
            why = "the module " + given + " cannot be examined";
            return E_ACCESSDENIED;
        }
        const std::string file(real);
        struct stat st {};
        if (stat(file.c_str(), &st) != 0) return CO_E_DLLNOTFOUND;
        if (!S_ISREG(st.st_mode)) {
            why = "the module " + file + " is not a regular file";
            return E_ACCESSDENIED;
        }
        if (!OwnedByTrusted(st)) {
            why = "the module " + file + " belongs to another user";
            return E_ACCESSDENIED;
        }
        // Stricter than for folders, as the sticky bit does not protect a file's content: mode
        // 0755 passes, 0775 is refused.
        if ((st.st_mode & kWritableByOthers) != 0) {
            why = "the module " + file + " can be written by others (its group or every user)";
            return E_ACCESSDENIED;
        }
        // Checks each folder up to and including the root, because whoever can rename entries in a
        // higher folder could swap the whole branch below it.
        for (std::string dir = Parent(file);; dir = Parent(dir)) {
            why = DirectoryProblem(dir);
            if (!why.empty()) return E_ACCESSDENIED;
            if (dir == "/") break;
        }
        if (resolved != nullptr) *resolved = file;
        return S_OK;
    }();
    if (problem != nullptr) *problem = FAILED(hr) ? why : std::string();
    return hr;
}

// Gives only the text: it is empty for a path that passes, but also for a module that does not
// exist.
std::string ModulePathProblem(std::string_view path) {
    std::string problem;
    (void)CheckModulePath(path, nullptr, &problem);
    return problem;
}

HRESULT LoadInprocModule(std::string_view path, const InprocModule** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::string real;
    // Runs on each call, also for a module already loaded, so a file whose owner or mode has
    // changed since is refused.
    if (const HRESULT hr = CheckModulePath(path, &real); FAILED(hr)) return hr;
    ModuleTable& table = Modules();
    // Held during dlopen too, so two threads can't both load and enter the same module. The mutex
    // is not recursive: a module's static initialisers must not come back into this function.
    std::lock_guard lock(table.mutex);
    // The key is the resolved path, so two links to one file share an entry. Entries are not
    // removed, so the pointer handed out stays valid.
    if (auto it = table.modules.find(real); it != table.modules.end()) {
        *out = it->second.get();
        return S_OK;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps
    // the module's symbols from satisfying those of other modules.
    void* handle = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return CO_E_ERRORINDLL;
    auto module = std::make_unique<InprocModule>();
    module->path = real;
    module->getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, kDllGetClassObject));
    module->canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, kDllCanUnloadNow));
    // This export and the next may be null: only the two tested below are required, so callers
    // must check before using these.
    module->registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, kDllRegisterServer));
    module->unregisterServer = reinterpret_cast<DllUnregisterServerFn>(dlsym(handle, kDllUnregisterServer));
    // The handle is kept open for good, also for a module without the exports: its static objects
    // may already be registered with this process.
    if (module->getClassObject == nullptr || module->canUnloadNow == nullptr) return CO_E_ERRORINDLL;
    *out = module.get();
    table.modules.emplace(real, std::move(module));
    return S_OK;
}

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* out) {
    if (out == nullptr) return E_POINTER;
    // The text becomes part of a key path, where a backslash would reach into a subkey. Lengths
    // from 1 to 39 are accepted.
    if (progId.empty() || progId.size() > kMaxProgIdLength || progId.find('\\') != std::string_view::npos) {
        return CO_E_CLASSSTRING;
    }
    RegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, std::string(progId) + "\\CLSID", KEY_QUERY_VALUE) != ERROR_SUCCESS) {
        return REGDB_E_CLASSNOTREG;
    }
    std::string text;
    if (key.QueryString("", text) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
    const std::optional<GUID> clsid = GuidFromString(text);
    if (!clsid) return REGDB_E_CLASSNOTREG;
    *out = *clsid;
    return S_OK;
}

HRESULT CLSIDFromString(std::string_view text, CLSID* out) {
    if (out == nullptr) return E_POINTER;
    // An opening brace commits to the GUID form: a malformed one fails and is not tried as a
    // program id. Anything else, empty text included, goes to CLSIDFromProgID, which refuses the
    // empty one.
    if (!text.empty() && text.front() == '{') {
        const std::optional<GUID> clsid = GuidFromString(text);
        if (!clsid) return CO_E_CLASSSTRING;
        *out = *clsid;
        return S_OK;
    }
    return CLSIDFromProgID(text, out);
}

HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Comes before the registry and the module are touched, so a call from the wrong thread loads
    // nothing.
    if (const HRESULT hr = CheckApartmentThread(); FAILED(hr)) return hr;
    std::string path;
    if (const HRESULT hr = InprocServerPath(clsid, path); FAILED(hr)) return hr;
    const InprocModule* module = nullptr;
    if (const HRESULT hr = LoadInprocModule(path, &module); FAILED(hr)) return hr;
    return module->getClassObject(&clsid, &iid, out);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ComPtr<IClassFactory> factory;
    if (const HRESULT hr = CoGetClassObject(clsid, IID_IClassFactory, factory.PutVoid()); FAILED(hr))
        return hr;
    // The factory is released on return; the caller holds only the new object.
    return factory->CreateInstance(nullptr, iid, out);
}

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    char real[PATH_MAX];
    if (realpath(info.dli_fname, real) == nullptr) return {};
    std::string path(real);
    std::lock_guard lock(g_stagingMutex);
    const std::string& staging = g_stagingFolder;
    // The slash test keeps the match to whole folder names. With staging at /tmp/stage,
    // /tmp/stage/usr/lib/m.so becomes /usr/lib/m.so, while /tmp/stage2/m.so stays as it is.
    if (!staging.empty() && path.size() > staging.size() && path.compare(0, staging.size(), staging) == 0 &&
        path[staging.size()] == '/') {
        path.erase(0, staging.size());
    }
    return path;
}

bool SetStagingFolder(const std::string& folder) {
    std::string real;
    if (!folder.empty()) {
        char resolved[PATH_MAX];
        // A folder that cannot be resolved leaves the earlier setting in place; an empty argument
        // clears it.
        if (realpath(folder.c_str(), resolved) == nullptr) return false;
        real = resolved;
        if (real == "/") real.clear();  // staged at the root: the paths are final already
    }
    std::lock_guard lock(g_stagingMutex);
    g_stagingFolder = std::move(real);
    return true;
}

}  // namespace platform
