#pragma once
// UTF-8 <-> UTF-16 conversion shared by the compound-file names and the registry hives.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at text[i] and advances i past it. False, leaving i unchanged, on a
// malformed sequence (overlong forms, surrogates, code points above U+10FFFF, truncation).
[[nodiscard]] bool DecodeUtf8(std::string_view text, std::size_t& i, char32_t& cp) noexcept;

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

[[nodiscard]] bool IsValidUtf8(std::string_view text) noexcept;

// Strict conversions: nullopt for malformed input (bad UTF-8, unpaired surrogates).
[[nodiscard]] std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
[[nodiscard]] std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Lenient conversion for display: unpaired surrogates become U+FFFD.
[[nodiscard]] std::string Utf16ToUtf8Lossy(std::u16string_view text);

}  // namespace platform
