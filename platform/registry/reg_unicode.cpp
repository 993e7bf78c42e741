/*
 * Converts registry text between UTF-8 and UTF-16LE bytes, measures it in UTF-16 units and folds
 * names for comparison. Folding decodes one code point at a time, maps it through a fixed table of
 * ranges and encodes it again, so the result does not depend on the locale. The functions share no
 * state.
 */
#include "platform/registry/reg_unicode.h"

#include "platform/text/utf.h"

namespace platform::registry_detail {
namespace {

constexpr char32_t kReplacement = kReplacementChar;

void AppendUnit(std::vector<std::uint8_t>& out, char32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// Upper case of the letters Windows folds in names; everything else unchanged.
char32_t ToUpper(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    if (c < 0xE0) return c;
    if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;  // Latin-1, except the division sign
    if (c == 0xFF) return 0x178;
    if (c <= 0x17F) {
        // Latin Extended-A: pairs of upper (first) and lower (second) letters, with
        // the pairing shifted by one between U+0139 and U+0148 and from U+0179.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // Without this exit U+0149 and U+017F, both odd, would reach the last return and turn into
        // the letter before them.
        if (c == 0x138 || c == 0x149 || c == 0x17F) return c;  // no upper-case partner
        // U+013A is even and gives U+0139; outside the shifted ranges U+0101 is odd and gives
        // U+0100.
        if (oddUpper) return (c % 2 == 0) ? c - 1 : c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    // Must come before the range below, which would map it to U+03A2 instead of the capital that
    // U+03C3 also folds to.
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

}  // namespace

bool IsValidUtf8(std::string_view s) { return platform::IsValidUtf8(s); }

bool AppendUtf16Le(std::string_view s, std::vector<std::uint8_t>& out) {
    // Converted in full before out is touched, so a failure leaves out unchanged.
    const std::optional<std::u16string> units = Utf8ToUtf16(s);
    if (!units) return false;
    out.reserve(out.size() + 2 * units->size());
    for (const char16_t unit : *units) AppendUnit(out, unit);
    return true;
}

bool Utf16LeToUtf8(std::span<const std::uint8_t> bytes, std::string& out, bool lenient) {
    if (bytes.size() % 2 != 0 && !lenient) return false;
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t k) -> char32_t { return bytes[2 * k] | (bytes[2 * k + 1] << 8); };
    std::string text;
    text.reserve(units);
    for (std::size_t k = 0; k < units; ++k) {
        const char32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            AppendUtf8(text, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (!lenient) return false;
            AppendUtf8(text, kReplacement);
        } else {
            AppendUtf8(text, u);
        }
    }
    // Only lenient calls get here with an odd count; the leftover byte becomes one replacement
    // character.
    if (bytes.size() % 2 != 0) AppendUtf8(text, kReplacement);
    out = std::move(text);
    return true;
}

std::size_t Utf16Length(std::string_view s) {
    std::size_t n = 0;
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        if (!DecodeUtf8(s, i, cp)) {
            ++i;
            cp = kReplacement;
        }
        // Code points above U+FFFF take a surrogate pair.
        n += cp >= 0x10000 ? 2 : 1;
    }
    return n;
}

std::string FoldName(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        if (!DecodeUtf8(s, i, cp)) {
            out += s[i++];  // not expected: names are checked before they get here
            continue;
        }
        AppendUtf8(out, ToUpper(cp));
    }
    return out;
}

}  // namespace platform::registry_detail
