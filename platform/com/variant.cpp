/*
 * Builds, reads and converts the tagged values passed through dispatch calls. Factories put one
 * alternative into the storage, Type derives the tag from whichever alternative is held, and
 * accessors answer only for an exact match, without converting. VariantChangeType does the
 * converting: it first resolves references, then copies a matching type, and otherwise passes
 * numbers through a 64-bit integer.
 */
#include "platform/com/variant.h"

#include <limits>

#include "platform/text/utf.h"

namespace platform {

Variant Variant::FromI2(std::int16_t v) {
    Variant r;
    r.value_ = I2Value{v};
    return r;
}
Variant Variant::FromI4(std::int32_t v) {
    Variant r;
    r.value_ = I4Value{v};
    return r;
}
Variant Variant::FromBool(bool v) {
    Variant r;
    // I2 and BOOL are both 16-bit integers, so a wrapper struct for each keeps them apart in the
    // storage.
    r.value_ = BoolValueT{v ? VARIANT_TRUE : VARIANT_FALSE};
    return r;
}
Variant Variant::FromBstr(BSTR text) {
    Variant r;
    r.value_ = std::move(text);
    return r;
}
Variant Variant::FromText(std::string_view text) {
    if (std::optional<std::u16string> wide = Utf8ToUtf16(text)) return FromBstr(std::move(*wide));
    BSTR latin1;
    latin1.reserve(text.size());
    // Going through unsigned char avoids sign extension: byte 0xE9 becomes U+00E9, where a signed
    // char would give U+FFE9.
    for (char c : text) latin1.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return FromBstr(std::move(latin1));
}
Variant Variant::FromError(SCODE code) {
    Variant r;
    r.value_ = ErrorValue{code};
    return r;
}
Variant Variant::FromBytes(std::span<const std::uint8_t> bytes) {
    Variant r;
    // The bytes are copied, so the span need not outlive the call.
    r.value_ = ByteSafeArray{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 0};
    return r;
}
Variant Variant::RefI2(std::int16_t* target) {
    Variant r;
    r.value_ = RefI2Value{target};
    return r;
}
Variant Variant::RefVariant(Variant* target) {
    Variant r;
    r.value_ = RefVariantValue{target};
    return r;
}

// The tag is computed, not stored, so it can't disagree with the value. A new storage alternative
// needs an overload here.
VARTYPE Variant::Type() const {
    struct Visitor {
        VARTYPE operator()(const Empty&) const { return VT_EMPTY; }
        VARTYPE operator()(const I2Value&) const { return VT_I2; }
        VARTYPE operator()(const I4Value&) const { return VT_I4; }
        VARTYPE operator()(const BoolValueT&) const { return VT_BOOL; }
        VARTYPE operator()(const BSTR&) const { return VT_BSTR; }
        VARTYPE operator()(const ErrorValue&) const { return VT_ERROR; }
        VARTYPE operator()(const ByteSafeArray&) const { return VT_ARRAY | VT_UI1; }
        VARTYPE operator()(const RefI2Value&) const { return VT_BYREF | VT_I2; }
        VARTYPE operator()(const RefVariantValue&) const { return VT_BYREF | VT_VARIANT; }
    };
    return std::visit(Visitor{}, value_);
}

std::int16_t Variant::I2() const {
    const auto* v = std::get_if<I2Value>(&value_);
    return v != nullptr ? v->v : 0;
}
std::int32_t Variant::I4() const {
    const auto* v = std::get_if<I4Value>(&value_);
    return v != nullptr ? v->v : 0;
}
bool Variant::Bool() const { return BoolValue() != VARIANT_FALSE; }
VARIANT_BOOL Variant::BoolValue() const {
    const auto* v = std::get_if<BoolValueT>(&value_);
    return v != nullptr ? v->v : VARIANT_FALSE;
}
const BSTR& Variant::Bstr() const {
    // The accessor returns a reference, so a mismatch needs an empty string that outlives the
    // call.
    static const BSTR kEmpty;
    const auto* v = std::get_if<BSTR>(&value_);
    return v != nullptr ? *v : kEmpty;
}
std::string Variant::Text() const { return Utf16ToUtf8Lossy(Bstr()); }
// A variant that holds no error also reads as S_OK; check Type to tell the two apart.
SCODE Variant::Error() const {
    const auto* v = std::get_if<ErrorValue>(&value_);
    return v != nullptr ? v->v : S_OK;
}
const ByteSafeArray* Variant::Array() const { return std::get_if<ByteSafeArray>(&value_); }
std::int16_t* Variant::RefI2Target() const {
    const auto* v = std::get_if<RefI2Value>(&value_);
    return v != nullptr ? v->p : nullptr;
}
Variant* Variant::RefVariantTarget() const {
    const auto* v = std::get_if<RefVariantValue>(&value_);
    return v != nullptr ? v->p : nullptr;
}

namespace {

// Reads a numeric value (I2, I4, BOOL, EMPTY) as a wide integer; false for other types.
bool NumericValue(const Variant& v, std::int64_t& out) {
    switch (v.Type()) {
    case VT_EMPTY: out = 0; return true;
    case VT_I2: out = v.I2(); return true;
    case VT_I4: out = v.I4(); return true;
    // True comes out as -1, not 1, so converting it to I2 or I4 gives -1.
    case VT_BOOL: out = v.BoolValue(); return true;
    default: return false;
    }
}

}  // namespace

HRESULT VariantChangeType(Variant& out, const Variant& in, VARTYPE vt) {
    if ((vt & VT_BYREF) != 0) return DISP_E_BADVARTYPE;
    // Read through a reference first.
    if (in.Type() == (VT_BYREF | VT_I2)) {
        if (in.RefI2Target() == nullptr) return E_POINTER;
        // The target is read now, into a temporary plain I2, so the result no longer depends on
        // the caller's storage.
        return VariantChangeType(out, Variant::FromI2(*in.RefI2Target()), vt);
    }
    if (in.Type() == (VT_BYREF | VT_VARIANT)) {
        const Variant* target = in.RefVariantTarget();
        if (target == nullptr) return E_POINTER;
        // Refusing a second variant reference bounds the recursion, even for a variant that refers
        // to itself. A target that is an I2 reference is still read through.
        if (target->Type() == (VT_BYREF | VT_VARIANT)) return DISP_E_BADVARTYPE;  // no chains
        return VariantChangeType(out, *target, vt);
    }
    // References were resolved above, so asking for VT_VARIANT yields the value referred to, not
    // the reference.
    if (vt == VT_VARIANT || vt == in.Type()) {
        out = in;
        return S_OK;
    }
    std::int64_t n = 0;
    switch (vt) {
    case VT_I2:
        if (!NumericValue(in, n)) return DISP_E_TYPEMISMATCH;
        // The wide integer makes the range test possible before narrowing: 40000 exceeds 32767 and
        // is refused, while -32768 passes.
        if (n < std::numeric_limits<std::int16_t>::min() || n > std::numeric_limits<std::int16_t>::max()) {
            return DISP_E_OVERFLOW;
        }
        out = Variant::FromI2(static_cast<std::int16_t>(n));
        return S_OK;
    case VT_I4:
        if (!NumericValue(in, n)) return DISP_E_TYPEMISMATCH;
        // No range check is needed, as the widest numeric source is itself 32 bits.
        out = Variant::FromI4(static_cast<std::int32_t>(n));
        return S_OK;
    case VT_BOOL:
        if (!NumericValue(in, n)) return DISP_E_TYPEMISMATCH;
        // The original number is lost: 2 becomes true, which converts back to -1.
        out = Variant::FromBool(n != 0);
        return S_OK;
    // These types can be held but not converted to; a source already of the same type was copied
    // above. Tags outside the supported set fall to the default.
    case VT_EMPTY:
    case VT_BSTR:
    case VT_ERROR:
    case VT_ARRAY | VT_UI1: return DISP_E_TYPEMISMATCH;
    default: return DISP_E_BADVARTYPE;
    }
}

}  // namespace platform
