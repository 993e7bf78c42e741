#pragma once
// What a module's DllRegisterServer and DllUnregisterServer write into HKEY_CLASSES_ROOT (the
// machine hive, which accepts changes only in installation mode).
//
// A control class:
//   CLSID\{clsid}                    @ = user type name
//     ProgID                         @ = ProgID
//     InprocServer32                 @ = module path, ThreadingModel = "Apartment"
//     Control, Insertable            (empty keys; Insertable only when asked)
//     MiscStatus                     @ = misc status in decimal ("131473")
//     ToolboxBitmap32                @ = "<module path>, <bitmap id>"
//     TypeLib                        @ = {libid}
//     Version                        @ = "1.0"
//   <ProgID>                         @ = user type name
//     CLSID                          @ = {clsid}
//     Insertable
// A property page: CLSID\{clsid} (@ = type name, ProgID, InprocServer32) and <ProgID>\CLSID.
// A type library:
//   TypeLib\{libid}\1.0              @ = help string
//     FLAGS                          @ = library flags in decimal
//     HELPDIR                        @ = the module's directory
//     409\linux                      @ = module path (the library's lcid in hex)
//   Interface\{iid}                  @ = name, TypeLib @ = {libid} with Version "1.0"
//                                    (each dispinterface of the library)

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/dispatch.h"

namespace platform {

inline constexpr const char* kTypeLibPlatformKey = "linux";
inline constexpr const char* kThreadingApartment = "Apartment";

// "TypeLib\{libid}\1.0"
[[nodiscard]] std::string TypeLibVersionKey(const GUID& libid, WORD major, WORD minor);
// An lcid as its key name: lower-case hexadecimal without leading zeros ("409", "0").
[[nodiscard]] std::string LcidKeyName(LCID lcid);

struct ControlClassRegistration {
    CLSID clsid;
    std::string_view progId;
    std::string_view userTypeName;
    int bitmapId;
    bool insertable;
    std::uint32_t miscStatus;
    GUID libid;
    WORD majorVersion;
    WORD minorVersion;
};

struct PageClassRegistration {
    CLSID clsid;
    std::string_view progId;
    std::string_view typeName;
};

// Each returns S_OK, or the failure of the registry (E_ACCESSDENIED for a read-only hive,
// REGDB_E_WRITEREGDB otherwise); a failure may leave part of the entries written.
[[nodiscard]] HRESULT RegisterControlClass(const ControlClassRegistration& reg,
                                           const std::string& modulePath);
[[nodiscard]] HRESULT RegisterPageClass(const PageClassRegistration& reg, const std::string& modulePath);
// Removes CLSID\{clsid} and <progId>; keys already gone are no failure.
[[nodiscard]] HRESULT UnregisterClass(const CLSID& clsid, std::string_view progId);

// Writes the library's entries. TYPE_E_REGISTRYACCESS when they cannot be written.
[[nodiscard]] HRESULT RegisterTypeLib(const TypeLibDesc& lib, const std::string& modulePath);
// Removes the registration of lcid (LOCALE_NEUTRAL: of every lcid, with the version key) and, when
// no version is left, the library key; the Interface keys of the library's dispinterfaces go too.
// TYPE_E_LIBNOTREGISTERED when it is not registered, TYPE_E_REGISTRYACCESS when it cannot be
// removed.
[[nodiscard]] HRESULT UnRegisterTypeLib(const GUID& libid, WORD major, WORD minor, LCID lcid);

// For tests: the next RegisterTypeLib fails with hr before it writes anything (S_OK: no fault).
void SetTypeLibRegistrationFault(HRESULT hr);

}  // namespace platform

namespace platform {

// Loads the module at path (with the checks of class creation) and runs its DllRegisterServer
// (or DllUnregisterServer) with the machine hive in installation mode; the mode is restored
// afterwards. The module's own code, or E_NOTIMPL when it lacks the export.
[[nodiscard]] HRESULT RegisterModule(const std::string& path);
[[nodiscard]] HRESULT UnregisterModule(const std::string& path);

}  // namespace platform
