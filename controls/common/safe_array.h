#pragma once
// A byte buffer as a VARIANT holding a one-dimensional VT_UI1 SAFEARRAY (0x2011) and back: how
// the serial number crosses to the CommonMapUI control.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/com/variant.h"

namespace controls {

class CSafeArray {
public:
    virtual ~CSafeArray() = default;

    // count bytes from source as a byte array with lower bound 0; the caller owns *out. E_FAIL for
    // a negative count (no array can have it), E_POINTER for a null out or a null source with bytes
    // to copy. On failure *out is left empty.
    [[nodiscard]] static platform::HRESULT BytesToVariant(const std::uint8_t* source, std::int32_t count,
                                                          platform::Variant* out);
    [[nodiscard]] static platform::HRESULT BytesToVariant(std::span<const std::uint8_t> source,
                                                          platform::Variant* out);

    // Copies the elements of a VARIANT of type exactly VT_ARRAY | VT_UI1 into dest and gives their
    // number in *count (may be null). E_INVALIDARG, dest untouched, for any other type and for an
    // array with more elements than dest holds: nothing is ever written past dest.
    [[nodiscard]] static platform::HRESULT VariantToBytes(const platform::Variant& value,
                                                          std::span<std::uint8_t> dest,
                                                          std::size_t* count = nullptr);
};

}  // namespace controls
