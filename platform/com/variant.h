#pragma once
// The values that cross a dispatch interface: a VARIANT of the types the controls use.
//
//   VT_EMPTY, VT_I2, VT_I4, VT_BOOL (VARIANT_BOOL: -1 true, 0 false), VT_BSTR (UTF-16 text),
//   VT_ERROR (an SCODE), VT_ARRAY|VT_UI1 (a one-dimensional byte SAFEARRAY, 0x2011),
//   VT_BYREF|VT_I2 and VT_BYREF|VT_VARIANT (the caller's storage, for outputs).
//
// A Variant is a value: copies are deep (a copied array is a new array), by-reference variants copy
// the pointer. VariantChangeType coerces between I2, I4 and BOOL the way the platform does it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/com/hresult.h"

namespace platform {

using VARTYPE = std::uint16_t;
using DISPID = std::int32_t;
using LCID = std::uint32_t;
using SCODE = HRESULT;
using VARIANT_BOOL = std::int16_t;
using BSTR = std::u16string;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// A one-dimensional SAFEARRAY of VT_UI1.
struct ByteSafeArray {
    std::vector<std::uint8_t> data;
    std::int32_t lowerBound = 0;
    friend bool operator==(const ByteSafeArray&, const ByteSafeArray&) = default;
};

class Variant {
public:
    Variant() = default;  // VT_EMPTY

    static Variant FromI2(std::int16_t v);
    static Variant FromI4(std::int32_t v);
    static Variant FromBool(bool v);
    static Variant FromBstr(BSTR text);
    // Narrow text as a BSTR: UTF-8, or byte by byte (Latin-1) when it is not valid UTF-8.
    static Variant FromText(std::string_view text);
    static Variant FromError(SCODE code);
    static Variant FromBytes(std::span<const std::uint8_t> bytes);
    // By reference: the target must outlive the variant and every copy of it.
    static Variant RefI2(std::int16_t* target);
    static Variant RefVariant(Variant* target);

    [[nodiscard]] VARTYPE Type() const;
    [[nodiscard]] bool IsEmpty() const { return Type() == VT_EMPTY; }

    // Accessors of the held type; a variant of another type reads as 0, false, empty text.
    [[nodiscard]] std::int16_t I2() const;
    [[nodiscard]] std::int32_t I4() const;
    [[nodiscard]] bool Bool() const;
    [[nodiscard]] VARIANT_BOOL BoolValue() const;  // -1 or 0
    [[nodiscard]] const BSTR& Bstr() const;
    [[nodiscard]] std::string Text() const;  // the BSTR as UTF-8
    [[nodiscard]] SCODE Error() const;
    [[nodiscard]] const ByteSafeArray* Array() const;  // nullptr unless VT_ARRAY|VT_UI1
    [[nodiscard]] std::int16_t* RefI2Target() const;
    [[nodiscard]] Variant* RefVariantTarget() const;

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    struct Empty {
        friend bool operator==(Empty, Empty) = default;
    };
    struct I2Value {
        std::int16_t v;
        friend bool operator==(I2Value, I2Value) = default;
    };
    struct I4Value {
        std::int32_t v;
        friend bool operator==(I4Value, I4Value) = default;
    };
    struct BoolValueT {
        VARIANT_BOOL v;
        friend bool operator==(BoolValueT, BoolValueT) = default;
    };
    struct ErrorValue {
        SCODE v;
        friend bool operator==(ErrorValue, ErrorValue) = default;
    };
    struct RefI2Value {
        std::int16_t* p;
        friend bool operator==(RefI2Value, RefI2Value) = default;
    };
    struct RefVariantValue {
        Variant* p;
        friend bool operator==(RefVariantValue, RefVariantValue) = default;
    };
    using Storage = std::variant<Empty, I2Value, I4Value, BoolValueT, BSTR, ErrorValue, ByteSafeArray,
                                 RefI2Value, RefVariantValue>;
    Storage value_;
};

// Coerces in to the type vt (not VT_BYREF): by-reference sources are read through; EMPTY reads
// as 0 / false; I2, I4 and BOOL convert among each other (non-zero is true, true is -1, an I4
// outside the I2 range is DISP_E_OVERFLOW); VT_VARIANT takes any value as it is; other pairs
// are DISP_E_TYPEMISMATCH. out is left unchanged on failure.
[[nodiscard]] HRESULT VariantChangeType(Variant& out, const Variant& in, VARTYPE vt);

}  // namespace platform
