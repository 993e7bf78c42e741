#pragma once
// Vocabulary of the settings store: result codes, access rights, value types,
// the predefined roots and a value as stored. The numbers are the Win32 ones, so
// callers written against the Windows registry test the same values.

#include <cstdint>
#include <vector>

namespace platform {

// Result of every registry operation (Win32 error codes).
using LSTATUS = std::int32_t;

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;   // no such key or value
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;    // read-only hive or handle, root deletion,
                                                     // key with subkeys given to DeleteKey
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;   // the key is not open
inline constexpr LSTATUS ERROR_INVALID_DATA = 13;    // a value of the right type but wrong size
inline constexpr LSTATUS ERROR_LOCK_VIOLATION = 33;  // another process held the hive's lock too long
inline constexpr LSTATUS ERROR_DISK_FULL = 112;      // the hive file could not be saved: no space
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_BAD_PATHNAME = 161;         // empty component in a key path
inline constexpr LSTATUS ERROR_MORE_DATA = 234;            // buffer too small; the size needed is returned
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;        // enumeration index past the end
inline constexpr LSTATUS ERROR_REGISTRY_CORRUPT = 1015;    // the hive file is malformed
inline constexpr LSTATUS ERROR_REGISTRY_IO_FAILED = 1016;  // the hive file could not be read/saved
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018;         // the open key was deleted meanwhile
inline constexpr LSTATUS ERROR_NO_UNICODE_TRANSLATION = 1113;  // text is not valid UTF-8
inline constexpr LSTATUS ERROR_UNSUPPORTED_TYPE = 1630;        // typed query of a value of another type

// Access rights asked for when a key is opened.
using REGSAM = std::uint32_t;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM WRITE_DAC = 0x00040000;
inline constexpr REGSAM WRITE_OWNER = 0x00080000;
inline constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
inline constexpr REGSAM GENERIC_ALL = 0x10000000;
inline constexpr REGSAM GENERIC_WRITE = 0x40000000;
inline constexpr REGSAM GENERIC_READ = 0x80000000;
inline constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
inline constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;
static_assert(KEY_READ == 0x20019 && KEY_WRITE == 0x20006 && (KEY_READ | KEY_WRITE) == 0x2001F);

// Value types. The store keeps every type; the typed helpers of RegKey cover
// REG_DWORD, REG_SZ/REG_EXPAND_SZ and REG_BINARY, the others are raw bytes.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t REG_LINK = 6;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_RESOURCE_LIST = 8;
inline constexpr std::uint32_t REG_FULL_RESOURCE_DESCRIPTOR = 9;
inline constexpr std::uint32_t REG_RESOURCE_REQUIREMENTS_LIST = 10;
inline constexpr std::uint32_t REG_QWORD = 11;

// A value as the store holds it: the bytes Windows' wide-character API would
// return. REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ are UTF-16LE with their
// terminators, REG_DWORD is 4 bytes little-endian, the rest as written.
struct RegValue {
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
    friend bool operator==(const RegValue&, const RegValue&) = default;
};

// The predefined keys. HKEY_CLASSES_ROOT is a view of
// HKEY_LOCAL_MACHINE\Software\Classes: class registrations live in the machine
// hive only, so a file the user can write never chooses which library is loaded.
enum class RootKey { ClassesRoot, CurrentUser, LocalMachine };

inline constexpr RootKey HKEY_CLASSES_ROOT = RootKey::ClassesRoot;
inline constexpr RootKey HKEY_CURRENT_USER = RootKey::CurrentUser;
inline constexpr RootKey HKEY_LOCAL_MACHINE = RootKey::LocalMachine;

}  // namespace platform
