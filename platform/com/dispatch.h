#pragma once
// Late-bound calls by dispatch id, and type information kept as tables.
//
// IDispatch::Invoke takes its arguments in call order (first argument first), not reversed as on
// the platform; a property put takes its value as the one argument. Type libraries are constant
// tables compiled into each module (TypeLibDesc); ITypeLib and ITypeInfo read them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace platform {

using WORD = std::uint16_t;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_ABOUTBOX = -552;

inline constexpr LCID LOCALE_NEUTRAL = 0;
inline constexpr LCID LOCALE_EN_US = 1033;

struct DISPPARAMS {
    std::vector<Variant> args;  // in call order
};

// --- Type information tables ---------------------------------------------------------------

inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FCONTROL = 0x20;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;
inline constexpr WORD LIBFLAG_FCONTROL = 0x2;

enum class MemberKind { Property, Method };

struct ParamDesc {
    std::string_view name;
    VARTYPE type;
};

struct MemberDesc {
    DISPID id;
    std::string_view name;
    MemberKind kind;
    VARTYPE type;  // a property's type; a method's result (VT_EMPTY: none)
    std::span<const ParamDesc> params = {};
};

struct InterfaceDesc {
    IID iid;
    std::string_view name;
    std::string_view helpString;
    WORD typeFlags;
    std::span<const MemberDesc> members;
};

struct CoClassDesc {
    CLSID clsid;
    std::string_view name;
    std::string_view helpString;
    WORD typeFlags;
    const InterfaceDesc* defaultInterface;
    const InterfaceDesc* defaultSource;  // the events
};

struct TypeLibDesc {
    GUID libid;
    std::string_view name;
    std::string_view helpString;
    WORD majorVersion;
    WORD minorVersion;
    LCID lcid;
    WORD libFlags;
    std::span<const InterfaceDesc* const> interfaces;
    std::span<const CoClassDesc* const> coclasses;
};

// --- Interfaces --------------------------------------------------------------------------------

enum class TypeKind { Dispatch, CoClass };

struct TYPEATTR {
    GUID guid;
    TypeKind kind;
    WORD typeFlags;
    std::uint32_t members;  // dispinterface members (0 for a coclass)
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    WORD majorVersion;
    WORD minorVersion;
    WORD libFlags;
};

struct ITypeLib;

// Which interface of a coclass GetImplTypeInfo gives.
enum class ImplType { Default, Source };

struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TYPEATTR* out) = 0;
    // memberId DISPID_UNKNOWN: the type itself. name or helpString may be nullptr.
    virtual HRESULT GetDocumentation(DISPID memberId, std::string* name, std::string* helpString) = 0;
    // Names compare case-insensitively; ids.size() must equal names.size(). Parameter names after
    // the member name map to their positions; unknown ones to DISPID_UNKNOWN (DISP_E_UNKNOWNNAME).
    virtual HRESULT GetIDsOfNames(std::span<const std::string_view> names, std::span<DISPID> ids) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** out) = 0;
    // A coclass's default or source dispinterface (TYPE_E_ELEMENTNOTFOUND for a dispinterface).
    virtual HRESULT GetImplTypeInfo(ImplType which, ITypeInfo** out) = 0;
    // The rows behind it (one of them is null).
    virtual const InterfaceDesc* Interface() const = 0;
    virtual const CoClassDesc* CoClass() const = 0;
};

struct ITypeLib : IUnknown {
    virtual std::uint32_t GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** out) = 0;
    virtual HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** out) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR* out) = 0;
    // index -1: the library itself.
    virtual HRESULT GetDocumentation(std::int32_t index, std::string* name, std::string* helpString) = 0;
    virtual const TypeLibDesc& Desc() const = 0;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** out) = 0;
    virtual HRESULT GetIDsOfNames(std::span<const std::string_view> names, LCID lcid,
                                  std::span<DISPID> ids) = 0;
    // flags: DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT. result may be nullptr.
    virtual HRESULT Invoke(DISPID id, LCID lcid, WORD flags, DISPPARAMS& params, Variant* result) = 0;
};

inline constexpr IID IID_IDispatch = MakeGuid("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeInfo = MakeGuid("{00020401-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeLib = MakeGuid("{00020402-0000-0000-C000-000000000046}");
template <>
struct InterfaceId<IDispatch> {
    static constexpr const IID& value = IID_IDispatch;
};
template <>
struct InterfaceId<ITypeInfo> {
    static constexpr const IID& value = IID_ITypeInfo;
};
template <>
struct InterfaceId<ITypeLib> {
    static constexpr const IID& value = IID_ITypeLib;
};

// A type library object over a module's table (the table must live for the process).
[[nodiscard]] ComPtr<ITypeLib> CreateTableTypeLib(const TypeLibDesc& desc);

// The tables of the modules loaded in this process, by LIBID. A module adds its table when it is
// loaded (a static TypeLibTableEntry); LoadRegTypeLib finds it there.
void AddTypeLibTable(const TypeLibDesc& desc);
[[nodiscard]] const TypeLibDesc* FindTypeLibTable(const GUID& libid);

struct TypeLibTableEntry {
    explicit TypeLibTableEntry(const TypeLibDesc& desc) { AddTypeLibTable(desc); }
};

// Loads the registered library: HKEY_CLASSES_ROOT\TypeLib\{libid}\major.minor\<lcid>\linux names
// its module (the lcid as registered, else its primary language, else neutral 0; a request for
// LOCALE_NEUTRAL takes any language registered); the module is
// loaded with the checks of class creation and its table returned. TYPE_E_LIBNOTREGISTERED when
// no such registration exists.
[[nodiscard]] HRESULT LoadRegTypeLib(const GUID& libid, WORD major, WORD minor, LCID lcid, ITypeLib** out);

}  // namespace platform
