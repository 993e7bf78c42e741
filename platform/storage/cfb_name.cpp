#include "platform/storage/cfb_name.h"

#include <cstdint>
#include <iterator>

namespace platform {
namespace {

// Lower-case code units and their upper-case partners. A row maps first, first + step, ...
// up to last by adding delta; step 2 covers the alternating upper/lower pairs of the Latin and
// Cyrillic extension blocks.
struct UpperRow {
    char16_t first;
    char16_t last;
    std::int16_t delta;
    std::uint8_t step;
};

constexpr UpperRow kUpperRows[] = {
    {0x0061, 0x007A, -32, 1},    // a-z
    {0x00B5, 0x00B5, 743, 1},    // micro sign -> Greek capital mu
    {0x00E0, 0x00F6, -32, 1},    // Latin-1 letters
    {0x00F8, 0x00FE, -32, 1},
    {0x00FF, 0x00FF, 121, 1},    // y diaeresis -> U+0178
    {0x0101, 0x012F, -1, 2},     // Latin Extended-A pairs
    {0x0131, 0x0131, -232, 1},   // dotless i -> I
    {0x0133, 0x0137, -1, 2},
    {0x013A, 0x0148, -1, 2},
    {0x014B, 0x0177, -1, 2},
    {0x017A, 0x017E, -1, 2},
    {0x017F, 0x017F, -300, 1},   // long s -> S
    {0x03AC, 0x03AC, -38, 1},    // Greek accented vowels
    {0x03AD, 0x03AF, -37, 1},
    {0x03B1, 0x03C1, -32, 1},    // alpha..rho
    {0x03C2, 0x03C2, -31, 1},    // final sigma -> Sigma
    {0x03C3, 0x03CB, -32, 1},
    {0x03CC, 0x03CC, -64, 1},
    {0x03CD, 0x03CE, -63, 1},
    {0x0430, 0x044F, -32, 1},    // Cyrillic a..ya
    {0x0450, 0x045F, -80, 1},
    {0x0461, 0x0481, -1, 2},
    {0x048B, 0x04BF, -1, 2},
    {0x04C2, 0x04CE, -1, 2},
    {0x04CF, 0x04CF, -15, 1},
    {0x04D1, 0x052F, -1, 2},
    {0x0561, 0x0586, -48, 1},    // Armenian
    {0xFF41, 0xFF5A, -32, 1},    // fullwidth a-z
};

constexpr bool RowsSorted() {
    for (std::size_t i = 1; i < std::size(kUpperRows); ++i) {
        if (kUpperRows[i].first <= kUpperRows[i - 1].last) return false;
        if (kUpperRows[i].last < kUpperRows[i].first) return false;
    }
    return true;
}
static_assert(RowsSorted(), "upper-case rows must be sorted and disjoint");

constexpr char16_t kForbidden[] = {u'/', u'\\', u':', u'!'};

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes UTF-16 to code points; unpaired surrogates give nullopt, or U+FFFD when lossy.
std::optional<std::string> ToUtf8(std::u16string_view text, bool lossy) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            if (!lossy) return std::nullopt;
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

bool IsValidElementName(std::u16string_view name) noexcept {
    if (name.empty() || name.size() > kMaxElementNameLength) return false;
    for (char16_t c : name) {
        if (c == 0) return false;
        for (char16_t bad : kForbidden) {
            if (c == bad) return false;
        }
    }
    return true;
}

char16_t ElementNameUpper(char16_t c) noexcept {
    for (const UpperRow& row : kUpperRows) {
        if (c < row.first) break;
        if (c <= row.last) {
            if ((c - row.first) % row.step != 0) return c;
            return static_cast<char16_t>(c + row.delta);
        }
    }
    return c;
}

std::strong_ordering CompareElementNames(std::u16string_view a, std::u16string_view b) noexcept {
    if (a.size() != b.size()) return a.size() <=> b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t ua = ElementNameUpper(a[i]);
        const char16_t ub = ElementNameUpper(b[i]);
        if (ua != ub) return ua <=> ub;
    }
    return std::strong_ordering::equal;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t cp;
        std::size_t extra;
        char32_t minimum;
        if (lead < 0x80) {
            cp = lead; extra = 0; minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F; extra = 1; minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F; extra = 2; minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07; extra = 3; minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        if (text.size() - i - 1 < extra) return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (cont & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) { return ToUtf8(text, false); }

std::string Utf16ToUtf8Lossy(std::u16string_view text) { return *ToUtf8(text, true); }

}  // namespace platform
