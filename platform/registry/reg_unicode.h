#pragma once
// Text helpers of the settings store: UTF-8 <-> UTF-16LE and the case folding
// under which key and value names compare.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry_detail {

// True when s is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
bool IsValidUtf8(std::string_view s);

// Appends the UTF-16LE form of s (no terminator). False, leaving out as it was,
// when s is not valid UTF-8.
bool AppendUtf16Le(std::string_view s, std::vector<std::uint8_t>& out);

// Decodes UTF-16LE bytes. Strict: false on an odd byte count or an unpaired
// surrogate. Lenient: such units become U+FFFD and the result is always true.
bool Utf16LeToUtf8(std::span<const std::uint8_t> bytes, std::string& out, bool lenient);

// Length of s in UTF-16 code units (s must be valid UTF-8).
std::size_t Utf16Length(std::string_view s);

// The form under which names compare: upper case for ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters, as Windows compares registry names;
// other characters compare exactly. s must be valid UTF-8.
std::string FoldName(std::string_view s);

}  // namespace platform::registry_detail
