/*
 * Carries bytes into a VARIANT byte array and back; the BytesToVariant forms reset *out before
 * they test the source, and VariantToBytes tests type and size before it copies.
 */
#include "controls/common/safe_array.h"

#include <algorithm>

namespace controls {

using namespace platform;

HRESULT CSafeArray::BytesToVariant(const std::uint8_t* source, std::int32_t count, Variant* out) {
    if (out == nullptr) return E_POINTER;
    *out = Variant();
    if (count < 0) return E_FAIL;
    // A null source passes with a count of 0 and goes on as an empty span.
    if (count > 0 && source == nullptr) return E_POINTER;
    *out = Variant::FromBytes(std::span<const std::uint8_t>(source, static_cast<std::size_t>(count)));
    return S_OK;
}

HRESULT CSafeArray::BytesToVariant(std::span<const std::uint8_t> source, Variant* out) {
    if (out == nullptr) return E_POINTER;
    *out = Variant();
    // A SAFEARRAY counts its elements in 32 bits.
    if (source.size() > static_cast<std::size_t>(INT32_MAX)) return E_FAIL;
    *out = Variant::FromBytes(source);
    return S_OK;
}

HRESULT CSafeArray::VariantToBytes(const Variant& value, std::span<std::uint8_t> dest, std::size_t* count) {
    if (count != nullptr) *count = 0;
    const ByteSafeArray* array = value.Array();
    if (value.Type() != (VT_ARRAY | VT_UI1) || array == nullptr) return E_INVALIDARG;
    // A shorter array is accepted: 4 elements into an 8-byte dest set the first 4 and leave the
    // rest as they were, which the caller can tell only from *count.
    if (array->data.size() > dest.size()) return E_INVALIDARG;
    std::copy(array->data.begin(), array->data.end(), dest.begin());
    if (count != nullptr) *count = array->data.size();
    return S_OK;
}

}  // namespace controls
