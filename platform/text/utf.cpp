/*
 * Converts text between UTF-8 and UTF-16, one code point at a time. Going to UTF-16, DecodeUtf8 is
 * the only judge of valid bytes, and IsValidUtf8 and Utf8ToUtf16 both loop on it, so they accept
 * the same input. Going back, ToUtf8 joins surrogate pairs and passes each code point to
 * AppendUtf8; its flag decides whether an unpaired surrogate ends the conversion or is replaced.
 */
#include "platform/text/utf.h"

namespace platform {
namespace {

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::optional<std::string> ToUtf8(std::u16string_view text, bool lossy) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra ++i skips the low half, which would otherwise be read again as
            // unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            if (!lossy) return std::nullopt;
            c = kReplacementChar;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

// The caller must ensure i < text.size(), since the lead byte is read unchecked. i and cp are
// written only on success.
bool DecodeUtf8(std::string_view text, std::size_t& i, char32_t& cp) noexcept {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        cp = lead;
        ++i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        len = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    // Written as a subtraction so that no sum can overflow; it also keeps text[i + k] below within
    // the text.
    if (text.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
        const auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont & 0xC0) != 0x80) return false;
        value = (value << 6) | (cont & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
    // reach.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    cp = value;
    i += len;
    return true;
}

// Does not check cp: a surrogate or a value above 0x10FFFF would be encoded as it stands, so
// callers pass valid code points.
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

bool IsValidUtf8(std::string_view text) noexcept {
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        if (!DecodeUtf8(text, i, cp)) return false;
    }
    return true;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        if (!DecodeUtf8(text, i, cp)) return std::nullopt;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) { return ToUtf8(text, false); }

// The dereference holds because ToUtf8 returns nullopt only when lossy is false.
std::string Utf16ToUtf8Lossy(std::u16string_view text) { return *ToUtf8(text, true); }

}  // namespace platform
