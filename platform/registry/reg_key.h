#pragma once
// A handle to a key of the settings store (registry.h), with the operations of
// the Windows registry functions:
//
//   RegKey key;
//   if (key.Create(HKEY_CURRENT_USER, "Software\\Ostrel\\Quorell") == ERROR_SUCCESS)
//     key.SetDword("Splitter", 260);
//   std::uint32_t mode = 0;
//   RegKey ro;
//   if (ro.Open(HKEY_CURRENT_USER, "Software\\OSTREL\\Quorell") == ERROR_SUCCESS)
//     ro.QueryDword("UserMode", mode);
//
// Names: key paths are components separated by '\' (at most 255 UTF-16 units
// each, 512 deep); value names "" are the default value ("@" in the file).
// Key and value names compare case-insensitively and keep the case they were
// first written with. All text is UTF-8.
//
// Access: a key opened without KEY_SET_VALUE refuses value changes, without
// KEY_QUERY_VALUE queries, without KEY_ENUMERATE_SUB_KEYS EnumKey, and
// creating a subkey through a parent needs KEY_CREATE_SUB_KEY on the parent
// (ERROR_ACCESS_DENIED). A predefined root (HKEY_CURRENT_USER, ...) has all
// rights; a read-only hive refuses every change anyway.
//
// A handle is a value: copies refer to the same key. A key deleted while open
// (or dropped by Registry::Reload) gives ERROR_KEY_DELETED. Any thread may use
// any key; one RegKey object may serve several threads at once as long as none
// of them Opens, Creates or Closes through that object meanwhile.
//
// Results: every call returns ERROR_SUCCESS or a Win32 code (reg_types.h). A
// failed Open or Create leaves the handle closed.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/reg_types.h"

namespace platform {

namespace registry_detail {
struct KeyNode;
}

class RegKey {
public:
    RegKey() = default;    // not open
    RegKey(RootKey root);  // NOLINT: a predefined key, as HKEY_CURRENT_USER is
    RegKey(const RegKey&) = default;
    RegKey(RegKey&&) noexcept = default;
    RegKey& operator=(const RegKey&) = default;
    RegKey& operator=(RegKey&&) noexcept = default;
    ~RegKey() = default;

    // RegOpenKeyEx: opens parent\subKey ("" opens parent again). Write rights on
    // a read-only hive give ERROR_ACCESS_DENIED.
    [[nodiscard]] LSTATUS Open(const RegKey& parent, std::string_view subKey, REGSAM access = KEY_READ);
    // RegCreateKeyEx: opens parent\subKey, creating it and any missing key on the
    // way. *created tells whether the key is new.
    [[nodiscard]] LSTATUS Create(const RegKey& parent, std::string_view subKey,
                                 REGSAM access = KEY_ALL_ACCESS, bool* created = nullptr);
    void Close();
    bool IsOpen() const { return open_; }

    // RegQueryValueEx, the stored bytes (see RegValue). data == nullptr asks
    // for the size only; a buffer smaller than the value gives ERROR_MORE_DATA
    // with *size set to the size needed. type may be nullptr.
    [[nodiscard]] LSTATUS QueryValue(std::string_view name, std::uint32_t* type, std::uint8_t* data,
                                     std::uint32_t* size) const;
    [[nodiscard]] LSTATUS QueryValue(std::string_view name, RegValue& out) const;
    // Typed queries: ERROR_UNSUPPORTED_TYPE for a value of another type,
    // ERROR_INVALID_DATA for a REG_DWORD that is not 4 bytes long.
    [[nodiscard]] LSTATUS QueryDword(std::string_view name, std::uint32_t& out) const;
    // REG_SZ or REG_EXPAND_SZ (not expanded), up to its first terminator.
    [[nodiscard]] LSTATUS QueryString(std::string_view name, std::string& out) const;
    // As QueryString into a caller's buffer of *size bytes, terminated, the way
    // RegQueryValueExA fills one: ERROR_MORE_DATA and the size needed (with the
    // terminator) when it does not fit; buffer == nullptr asks for the size.
    [[nodiscard]] LSTATUS QueryString(std::string_view name, char* buffer, std::uint32_t* size) const;
    [[nodiscard]] LSTATUS QueryBinary(std::string_view name, std::vector<std::uint8_t>& out) const;

    // RegSetValueEx with the stored bytes of any type.
    [[nodiscard]] LSTATUS SetValue(std::string_view name, std::uint32_t type,
                                   std::span<const std::uint8_t> data);
    [[nodiscard]] LSTATUS SetDword(std::string_view name, std::uint32_t value);
    // type REG_SZ or REG_EXPAND_SZ; text must be valid UTF-8 without NUL.
    [[nodiscard]] LSTATUS SetString(std::string_view name, std::string_view text,
                                    std::uint32_t type = REG_SZ);
    [[nodiscard]] LSTATUS SetBinary(std::string_view name, std::span<const std::uint8_t> data);

    // RegDeleteValue.
    [[nodiscard]] LSTATUS DeleteValue(std::string_view name);
    // RegDeleteKey: the key must have no subkeys (ERROR_ACCESS_DENIED otherwise);
    // "" deletes this key itself. Predefined roots cannot be deleted.
    [[nodiscard]] LSTATUS DeleteKey(std::string_view subKey);
    // RegDeleteTree: deletes subKey with everything below it; "" empties this
    // key (its subkeys and values) and keeps it.
    [[nodiscard]] LSTATUS DeleteTree(std::string_view subKey);

    // RegEnumKeyEx / RegEnumValue: ERROR_NO_MORE_ITEMS past the last one.
    // Subkeys come in case-insensitive name order, values in the order they
    // were first set.
    [[nodiscard]] LSTATUS EnumKey(std::uint32_t index, std::string& name) const;
    [[nodiscard]] LSTATUS EnumValue(std::uint32_t index, std::string& name, RegValue* value = nullptr) const;
    // RegQueryInfoKey: numbers of subkeys and values (either may be nullptr).
    [[nodiscard]] LSTATUS QueryInfo(std::uint32_t* subKeys, std::uint32_t* values) const;

    // RegFlushKey: changes are saved as they are made; this retries a save that
    // failed and returns its result.
    [[nodiscard]] LSTATUS Flush();

private:
    struct Resolved;
    // The store's lock is held; forChange: for a change, which does not wait for
    // the writer to read the file (see Store::Ensure).
    Resolved Resolve(bool forChange = false) const;
    LSTATUS Lookup(std::string_view name, RegValue& out) const;
    struct OpenRequest;
    // The first steps of Open and Create; the store's lock is held.
    static LSTATUS BeginOpen(const RegKey& parent, std::string_view subKey, REGSAM access, OpenRequest& q,
                             RegKey& result, bool forChange);
    // Makes this an open handle of the node with the rights given.
    void OpenOn(std::shared_ptr<registry_detail::KeyNode> node, REGSAM access);
    static LSTATUS MaySetValues(const Resolved& r);
    // A change of the key under its hive's edit: allowed(r) vets the key as resolved first,
    // apply(r, change) changes it as resolved again under the edit and gives the change to
    // record. An error code from either ends the edit without a change.
    template <class Allowed, class Apply>
    LSTATUS EditKey(Allowed allowed, Apply apply);
    // DeleteKey, or with tree DeleteTree.
    LSTATUS RemoveSubKey(std::string_view subKey, bool tree);

    bool open_ = false;
    bool predefined_ = false;
    RootKey root_ = RootKey::CurrentUser;  // for a predefined key
    // The open key's node, shared with the tree so that it outlives a deletion.
    std::shared_ptr<registry_detail::KeyNode> node_;
    REGSAM access_ = 0;
};

}  // namespace platform
