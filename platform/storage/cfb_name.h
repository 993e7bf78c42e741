#pragma once
// Element names of compound files: validity and the format's ordering (UTF-8 <-> UTF-16 comes
// from platform/text/utf.h).

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/utf.h"

namespace platform {

// At most 31 UTF-16 code units; the directory entry keeps a 32nd for the terminator.
inline constexpr std::size_t kMaxElementNameLength = 31;

// A name may be stored as an element name: 1..31 code units, none of them NUL, '/', '\\', ':'
// or '!'.
[[nodiscard]] bool IsValidElementName(std::u16string_view name) noexcept;

// Upper-cases one UTF-16 code unit by the simple (one to one) mapping, for the scripts element
// names are written in: Latin, Greek, Cyrillic, Armenian and fullwidth Latin.
[[nodiscard]] char16_t ElementNameUpper(char16_t c) noexcept;

// The format's order of sibling names: a shorter name first, names of equal length by their
// upper-cased code units. Names comparing equal are the same element (lookups ignore case).
[[nodiscard]] std::strong_ordering CompareElementNames(std::u16string_view a, std::u16string_view b) noexcept;

struct ElementNameLess {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
        return CompareElementNames(a, b) < 0;
    }
};

}  // namespace platform
