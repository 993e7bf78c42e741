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
    {0x0061, 0x007A, -32, 1},                             // a-z
    {0x00B5, 0x00B5, 743, 1},                             // micro sign -> Greek capital mu
    {0x00E0, 0x00F6, -32, 1},                             // Latin-1 letters
    {0x00F8, 0x00FE, -32, 1},  {0x00FF, 0x00FF, 121, 1},  // y diaeresis -> U+0178
    {0x0101, 0x012F, -1, 2},                              // Latin Extended-A pairs
    {0x0131, 0x0131, -232, 1},                            // dotless i -> I
    {0x0133, 0x0137, -1, 2},   {0x013A, 0x0148, -1, 2},   {0x014B, 0x0177, -1, 2},
    {0x017A, 0x017E, -1, 2},   {0x017F, 0x017F, -300, 1},  // long s -> S
    {0x03AC, 0x03AC, -38, 1},                              // Greek accented vowels
    {0x03AD, 0x03AF, -37, 1},  {0x03B1, 0x03C1, -32, 1},   // alpha..rho
    {0x03C2, 0x03C2, -31, 1},                              // final sigma -> Sigma
    {0x03C3, 0x03CB, -32, 1},  {0x03CC, 0x03CC, -64, 1},  {0x03CD, 0x03CE, -63, 1},
    {0x0430, 0x044F, -32, 1},  // Cyrillic a..ya
    {0x0450, 0x045F, -80, 1},  {0x0461, 0x0481, -1, 2},   {0x048B, 0x04BF, -1, 2},
    {0x04C2, 0x04CE, -1, 2},   {0x04CF, 0x04CF, -15, 1},  {0x04D1, 0x052F, -1, 2},
    {0x0561, 0x0586, -48, 1},  // Armenian
    {0xFF41, 0xFF5A, -32, 1},  // fullwidth a-z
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

}  // namespace platform
