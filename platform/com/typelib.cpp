/*
 * Serves type information out of descriptor tables and finds the table for a library named in the
 * registry. A library object wraps one descriptor and creates a new type info object per request;
 * the info holds a reference to its library, while the library keeps none to its infos, so no
 * cycle forms. Descriptors are held by pointer or reference and must outlive the objects made from
 * them. LoadRegTypeLib goes from registry key to module path to loaded module, then searches the
 * mutex-guarded list that AddTypeLibTable fills.
 */
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/com/creation.h"
#include "platform/com/dispatch.h"
#include "platform/com/registration.h"
#include "platform/registry/reg_key.h"

namespace platform {
namespace {

// Folds only A to Z, so the result doesn't depend on the locale, and bytes outside ASCII must
// match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

class TableTypeLib;

// Describes either one interface or one coclass: exactly one of itf_ and cls_ is set, and the
// methods branch on which. With both null, the coclass branches would dereference a null pointer.
class TableTypeInfo final : public RefCountedObject<TableTypeInfo, ITypeInfo> {
public:
    TableTypeInfo(ComPtr<ITypeLib> lib, const InterfaceDesc* itf, const CoClassDesc* cls)
        : lib_(std::move(lib)), itf_(itf), cls_(cls) {}

    HRESULT GetTypeAttr(TYPEATTR* out) override {
        if (out == nullptr) return E_POINTER;
        if (itf_ != nullptr) {
            *out = {itf_->iid, TypeKind::Dispatch, itf_->typeFlags,
                    static_cast<std::uint32_t>(itf_->members.size())};
        } else {
            *out = {cls_->clsid, TypeKind::CoClass, cls_->typeFlags, 0};
        }
        return S_OK;
    }

    HRESULT GetDocumentation(DISPID memberId, std::string* name, std::string* helpString) override {
        // DISPID_UNKNOWN asks about the type itself rather than a member. Either output may be
        // null if the caller doesn't want it.
        if (memberId == DISPID_UNKNOWN) {
            if (name != nullptr) *name = std::string(itf_ != nullptr ? itf_->name : cls_->name);
            if (helpString != nullptr)
                *helpString = std::string(itf_ != nullptr ? itf_->helpString : cls_->helpString);
            return S_OK;
        }
        if (itf_ == nullptr) return TYPE_E_ELEMENTNOTFOUND;
        for (const MemberDesc& m : itf_->members) {
            if (m.id == memberId) {
                if (name != nullptr) *name = std::string(m.name);
                // Members report empty help, so text left over from an earlier call is cleared.
                if (helpString != nullptr) helpString->clear();
                return S_OK;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    // The first name is the member and the rest are its parameters. A parameter's id is its
    // zero-based position: if a member takes (row, column), asking for the member and "column"
    // gives the member's id and 1. An unknown parameter fails the call, yet the ids already found
    // stay filled in.
    HRESULT GetIDsOfNames(std::span<const std::string_view> names, std::span<DISPID> ids) override {
        if (names.empty() || ids.size() != names.size()) return E_INVALIDARG;
        // The check for unmatched parameters below relies on each slot starting as unknown.
        for (DISPID& id : ids) id = DISPID_UNKNOWN;
        if (itf_ == nullptr) return DISP_E_UNKNOWNNAME;
        for (const MemberDesc& m : itf_->members) {
            if (!EqualsNoCase(m.name, names[0])) continue;
            ids[0] = m.id;
            bool all = true;
            for (std::size_t i = 1; i < names.size(); ++i) {
                for (std::size_t p = 0; p < m.params.size(); ++p) {
                    if (EqualsNoCase(m.params[p].name, names[i])) ids[i] = static_cast<DISPID>(p);
                }
                all = all && ids[i] != DISPID_UNKNOWN;
            }
            return all ? S_OK : DISP_E_UNKNOWNNAME;
        }
        return DISP_E_UNKNOWNNAME;
    }

    HRESULT GetContainingTypeLib(ITypeLib** out) override {
        if (out == nullptr) return E_POINTER;
        // The raw pointer handed out carries its own reference, which the caller must release.
        lib_->AddRef();
        *out = lib_.Get();
        return S_OK;
    }

    HRESULT GetImplTypeInfo(ImplType which, ITypeInfo** out) override;

    const InterfaceDesc* Interface() const override { return itf_; }
    const CoClassDesc* CoClass() const override { return cls_; }

private:
    friend RefCountedObject;
    ~TableTypeInfo() = default;
    ComPtr<ITypeLib> lib_;
    const InterfaceDesc* itf_;
    const CoClassDesc* cls_;
};

class TableTypeLib final : public RefCountedObject<TableTypeLib, ITypeLib> {
public:
    explicit TableTypeLib(const TypeLibDesc& desc) : desc_(desc) {}

    // Type infos are numbered: coclasses first, then dispinterfaces.
    std::uint32_t GetTypeInfoCount() override {
        return static_cast<std::uint32_t>(desc_.coclasses.size() + desc_.interfaces.size());
    }
    HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (index < desc_.coclasses.size()) return Make(nullptr, desc_.coclasses[index], out);
        // Past the coclasses the index counts interfaces: with 2 coclasses, index 3 becomes 1, the
        // second interface.
        index -= static_cast<std::uint32_t>(desc_.coclasses.size());
        if (index < desc_.interfaces.size()) return Make(desc_.interfaces[index], nullptr, out);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        for (const CoClassDesc* c : desc_.coclasses) {
            if (c->clsid == guid) return Make(nullptr, c, out);
        }
        for (const InterfaceDesc* i : desc_.interfaces) {
            if (i->iid == guid) return Make(i, nullptr, out);
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR* out) override {
        if (out == nullptr) return E_POINTER;
        *out = {desc_.libid, desc_.lcid, desc_.majorVersion, desc_.minorVersion, desc_.libFlags};
        return S_OK;
    }
    HRESULT GetDocumentation(std::int32_t index, std::string* name, std::string* helpString) override {
        if (index == -1) {
            if (name != nullptr) *name = std::string(desc_.name);
            if (helpString != nullptr) *helpString = std::string(desc_.helpString);
            return S_OK;
        }
        ComPtr<ITypeInfo> info;
        // Only -1 means the library; other negatives are refused before the cast, which would turn
        // them into huge indexes.
        if (index < 0) return TYPE_E_ELEMENTNOTFOUND;
        if (const HRESULT hr = GetTypeInfo(static_cast<std::uint32_t>(index), info.Put()); FAILED(hr))
            return hr;
        return info->GetDocumentation(DISPID_UNKNOWN, name, helpString);
    }
    const TypeLibDesc& Desc() const override { return desc_; }

    // ComPtr's counting constructor takes a library reference for the new info. The info itself
    // starts with a count of one, and that reference goes to the caller. Two requests for the same
    // type give two distinct objects.
    HRESULT Make(const InterfaceDesc* itf, const CoClassDesc* cls, ITypeInfo** out) {
        *out = new TableTypeInfo(ComPtr<ITypeLib>(this), itf, cls);
        return S_OK;
    }

private:
    friend RefCountedObject;
    ~TableTypeLib() = default;
    const TypeLibDesc& desc_;
};

// Works only on a coclass. Any value other than Default selects the source interface, and a null
// entry in the descriptor is reported as not found. The new info shares this one's library.
HRESULT TableTypeInfo::GetImplTypeInfo(ImplType which, ITypeInfo** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (cls_ == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    const InterfaceDesc* itf = which == ImplType::Default ? cls_->defaultInterface : cls_->defaultSource;
    if (itf == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    *out = new TableTypeInfo(lib_, itf, nullptr);
    return S_OK;
}

struct TableRegistry {
    std::mutex mutex;
    std::vector<const TypeLibDesc*> tables;
};

// Allocated on first use and never deleted, so the list stays valid even while other statics are
// destroyed at exit.
TableRegistry& Tables() {
    static TableRegistry* registry = new TableRegistry;  // modules are never unloaded
    return *registry;
}

}  // namespace

// Attach adopts the count of one that a new object starts with; the counting constructor would add
// a second reference that nobody releases.
ComPtr<ITypeLib> CreateTableTypeLib(const TypeLibDesc& desc) {
    return ComPtr<ITypeLib>::Attach(new TableTypeLib(desc));
}

// Keeps one entry per libid whatever its version, so adding a libid again replaces the earlier
// table. Only the address is stored.
void AddTypeLibTable(const TypeLibDesc& desc) {
    TableRegistry& r = Tables();
    std::lock_guard lock(r.mutex);
    for (const TypeLibDesc*& t : r.tables) {
        if (t->libid == desc.libid) {
            t = &desc;
            return;
        }
    }
    r.tables.push_back(&desc);
}

// The lock covers the search but not later use of the result, so the descriptor must stay alive
// after this returns.
const TypeLibDesc* FindTypeLibTable(const GUID& libid) {
    TableRegistry& r = Tables();
    std::lock_guard lock(r.mutex);
    for (const TypeLibDesc* t : r.tables) {
        if (t->libid == libid) return t;
    }
    return nullptr;
}

HRESULT LoadRegTypeLib(const GUID& libid, WORD major, WORD minor, LCID lcid, ITypeLib** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    RegKey version;
    if (version.Open(HKEY_CLASSES_ROOT, TypeLibVersionKey(libid, major, minor), KEY_READ) != ERROR_SUCCESS) {
        return TYPE_E_LIBNOTREGISTERED;
    }
    constexpr LCID kPrimaryLanguageMask = 0x3FF;
    std::string path;
    // Goes from the exact locale to its primary language to neutral, stopping at the first
    // non-empty path. For 0x0409 the second try is 0x0009.
    for (LCID candidate : {lcid, lcid & kPrimaryLanguageMask, LOCALE_NEUTRAL}) {
        RegKey platformKey;
        if (platformKey.Open(version, LcidKeyName(candidate) + "\\" + kTypeLibPlatformKey, KEY_QUERY_VALUE) ==
                ERROR_SUCCESS &&
            platformKey.QueryString("", path) == ERROR_SUCCESS && !path.empty()) {
            break;
        }
        // A failed try must leave path empty, since the code below takes a non-empty path as
        // found.
        path.clear();
    }
    // A neutral request takes the library in whatever language it was registered.
    for (std::uint32_t i = 0; path.empty() && lcid == LOCALE_NEUTRAL; ++i) {
        std::string name;
        // Running out of subkeys ends the search; a subkey without a usable platform entry is just
        // passed over.
        if (version.EnumKey(i, name) != ERROR_SUCCESS) break;
        RegKey platformKey;
        if (platformKey.Open(version, name + "\\" + kTypeLibPlatformKey, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
            platformKey.QueryString("", path) != ERROR_SUCCESS) {
            path.clear();
        }
    }
    if (path.empty()) return TYPE_E_LIBNOTREGISTERED;
    const InprocModule* module = nullptr;
    if (const HRESULT hr = LoadInprocModule(path, &module); FAILED(hr)) return hr;
    // The lookup comes after the module load so that a table added during loading can be found.
    const TypeLibDesc* desc = FindTypeLibTable(libid);
    // The list is keyed by libid alone, so the version is checked here: asking for 1.0 when the
    // table says 1.1 fails.
    if (desc == nullptr || desc->majorVersion != major || desc->minorVersion != minor)
        return TYPE_E_LIBNOTREGISTERED;
    ComPtr<ITypeLib> lib = CreateTableTypeLib(*desc);
    // The local ComPtr drops its reference on return, so the caller needs one of its own.
    lib->AddRef();
    *out = lib.Get();
    return S_OK;
}

}  // namespace platform
