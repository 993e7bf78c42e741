/*
 * Turns percentages into text with std::to_chars, which ignores the locale, so the decimal sign is
 * always a point.
 */
#include "views/common/percent_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace views {

namespace {
constexpr double kFullPercent = 100.0;
}  // namespace

std::string FormatDecimal(double value) {
    // Tested before rounding: 90.0 gives "90", but 89.96 has a fraction and gives "90.0".
    const bool fraction = value - std::floor(value) > 0.0;
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, fraction ? 1 : 0);
    return std::string(text, r.ptr);
}

std::string FormatLevelPercent(uint16_t level, double percent) {
    if (level == 0) return "OFF";
    return FormatDecimal(std::min(percent, kFullPercent)) + "%";
}

}  // namespace views
