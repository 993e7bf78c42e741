/*
 * Answers questions about DALI frames, typed numbers, light levels, key actions and device types
 * from tables and arithmetic, keeping no state between calls. Static assertions prove at compile
 * time that the command tables are complete or sorted, and the look-ups rely on that. The frame
 * rules take an address byte a and a data byte d, choose the table by address and, where given,
 * bit count, and read the result from the row found. For typed text, the Is functions judge
 * characters and length before the Parse functions convert it.
 */
#include "dali/dali_helpers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

#include "dali/device_catalogue.h"
#include "dali/input_kind.h"

namespace {

// ---------------------------------------------------------------------------
// Table checks and look-ups

constexpr bool CoversEveryCommand() {
    int next = 0;
    for (const auto& row : kDaliCommands) {
        // A row must start right after the one before it ends, so a gap or an overlap fails.
        // FindDaliCommand depends on this: an uncovered number would keep index 0 and silently
        // give the first row.
        if (row.first != next || row.last < row.first) return false;
        next = row.last + 1;
    }
    return next == 256;
}
static_assert(CoversEveryCommand(), "standard rows must cover D 0..255 in order");

template <typename Rows, typename Key>
constexpr bool SortedUnique(const Rows& rows, Key key) {
    // The comparison is strict, so equal neighbours fail as well as unsorted ones.
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (!(key(rows[i - 1]) < key(rows[i]))) return false;
    return true;
}
static_assert(SortedUnique(kExtendedCommands, [](const DaliCommandInfo& r) { return r.last; }));
// FindExtendedCommand searches by first, while the order above is proved for last; equal values
// make that proof serve the search.
static_assert(std::all_of(kExtendedCommands.begin(), kExtendedCommands.end(),
                          [](const DaliCommandInfo& r) { return r.first == r.last; }));
static_assert(SortedUnique(kSpecialCommands, [](const SpecialCommandInfo& r) { return r.address; }));

// Row index of every D, built once at compile time.
constexpr auto kCommandIndex = [] {
    std::array<uint8_t, 256> index{};
    // The inner counter is an int because a byte could not go past 255, and the loop over the
    // final row would not end.
    for (std::size_t row = 0; row < kDaliCommands.size(); ++row)
        for (int d = kDaliCommands[row].first; d <= kDaliCommands[row].last; ++d)
            index[d] = static_cast<uint8_t>(row);
    return index;
}();
static_assert(kDaliCommands.size() <= 256);

// The application extended commands named by number: the rows' columns must
// fit the meaning the program gives them.
constexpr const DaliCommandInfo& RowOf(uint8_t d) { return kDaliCommands[kCommandIndex[d]]; }
static_assert(RowOf(DaliCmd::kStoreOutputConfig).sendTwice && !RowOf(DaliCmd::kStoreOutputConfig).answered);
static_assert(RowOf(DaliCmd::kQueryOutputConfig).query != DaliAnswerForm::None);
static_assert(RowOf(DaliCmd::kStartIdentification).sendTwice &&
              !RowOf(DaliCmd::kStartIdentification).answered);
// The maker's 17-bit power-on store is the one extended frame sent twice.
static_assert(std::any_of(kExtendedCommands.begin(), kExtendedCommands.end(), [](const DaliCommandInfo& r) {
    return r.first == MakerCmd::kStorePowerOnLevel && r.sendTwice;
}));

// ---------------------------------------------------------------------------
// Number text

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// 32-bit atol / strtol: blanks, sign, (base 16) an optional 0x, then digits up
// to the first non-digit, saturating at the 32-bit limits.
int32_t ParseLong32(std::string_view text, int base) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // strtol takes "0x" only when a hex digit follows; "0xZ" converts the 0.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        i += 2;
    }
    // from_chars takes no blanks, plus sign or 0x, so these are stripped above. With an unsigned
    // target it refuses a minus too, so "--5" gives 0.
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(first, last, magnitude, base);
    (void)end;
    if (ec == std::errc::invalid_argument) return 0;  // no digits
    const bool overflow = ec == std::errc::result_out_of_range;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (negative) {
        // The negative side reaches one further: 2147483648 is valid after a minus sign. As it
        // does not fit int32_t, the negation below is done in 64 bits.
        if (overflow || magnitude > kMax + 1) return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    }
    if (overflow || magnitude > kMax) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(magnitude);
}

bool AllOf(std::string_view text, bool (*accept)(char)) {
    return std::all_of(text.begin(), text.end(), accept);
}

}  // namespace

const DaliCommandInfo& FindDaliCommand(uint8_t d) { return kDaliCommands[kCommandIndex[d]]; }

const DaliCommandInfo* FindExtendedCommand(uint8_t d) {
    const auto* it =
        std::lower_bound(kExtendedCommands.begin(), kExtendedCommands.end(), d,
                         [](const DaliCommandInfo& row, uint8_t key) { return row.first < key; });
    // The search stops at the first row not below d, which may be a later command, so the number
    // is compared again.
    return it != kExtendedCommands.end() && it->first == d ? it : nullptr;
}

const SpecialCommandInfo* FindSpecialCommand(uint8_t a) {
    const auto* it =
        std::lower_bound(kSpecialCommands.begin(), kSpecialCommands.end(), a,
                         [](const SpecialCommandInfo& row, uint8_t key) { return row.address < key; });
    return it != kSpecialCommands.end() && it->address == a ? it : nullptr;
}

// ---------------------------------------------------------------------------
// Typed number text

bool IsDecimalText(std::string_view text) {
    // A sign or blank fails, but length is not limited: an overlong number saturates at 2147483647
    // when parsed and is left to the range check in IsValidNumberText.
    return AllOf(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool IsHexText(std::string_view text, int maxBytes) {
    // Two digits per byte: maxBytes 2 allows up to FFFF.
    if (static_cast<long long>(text.size()) > 2LL * maxBytes) return false;
    return AllOf(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool IsBinaryText(std::string_view text, int maxBytes) {
    if (static_cast<long long>(text.size()) > 8LL * maxBytes) return false;
    return AllOf(text, [](char c) { return c == '0' || c == '1'; });
}

bool IsRadixText(std::string_view text, int maxBytes, int radix) {
    switch (radix) {
    case kRadixDecimal: return IsDecimalText(text);
    case kRadixHex: return IsHexText(text, maxBytes);
    case kRadixBinary: return IsBinaryText(text, maxBytes);
    default: return false;
    }
}

bool IsValidNumberText(std::string_view text, int32_t minimum, int32_t maximum, int maxBytes, int radix) {
    // Empty text is valid whatever the range, even where the 0 that ParseRadixText gives for it
    // lies outside.
    if (text.empty()) return true;
    // Characters are checked before parsing because the decimal and hex parsers stop quietly at a
    // bad one: "12a" would count as 12.
    if (!IsRadixText(text, maxBytes, radix)) return false;
    const int32_t value = ParseRadixText(text, radix);
    return minimum <= value && value <= maximum;
}

int32_t ParseDecimalText(std::string_view text) { return ParseLong32(text, 10); }

int32_t ParseHexText(std::string_view text) { return ParseLong32(text, 16); }

int32_t ParseBinaryText(std::string_view text) {
    // 31 digits are the most that stay non-negative in int32_t. Longer text gives -1 even when it
    // starts with zeros, and a minimum of 0 or more then rejects it.
    if (text.size() > 31) return -1;
    int32_t value = 0;
    for (char c : text) value = static_cast<int32_t>((value << 1) | (c == '1' ? 1 : 0));
    return value;
}

int32_t ParseRadixText(std::string_view text, int radix) {
    if (text.empty()) return 0;
    switch (radix) {
    case kRadixDecimal: return ParseDecimalText(text);
    case kRadixHex: return ParseHexText(text);
    case kRadixBinary: return ParseBinaryText(text);
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Level curve

double ArcLevelToPercent(int16_t level) {
    switch (level) {
    case 0: return 0.0;
    case 203: return 25.0;
    case 229: return 50.0;
    case 243: return 75.0;
    default: break;
    }
    // Level 1 makes the exponent -1 and so gives 0.1 percent; every further kArcCurveDivisor
    // levels multiply that by ten.
    const double percent = std::pow(10.0, (static_cast<double>(level) - 1.0) / kArcCurveDivisor - 1.0);
    return std::min(percent, 100.0);
}

uint16_t PercentToArcLevel(double percent) {
    if (!(percent > 0.0)) return 0;  // 0, negative and NaN: off
    // Below 0.1 the formula falls under level 1, and for 0.01 it could go negative, which the
    // unsigned result cannot hold.
    if (percent < 0.1) return 1;     // on, however dim
    const double x = (std::log10(percent) + 1.0) * kArcCurveDivisor + 1.0;
    return static_cast<uint16_t>(RoundHalfUp(x));
}

int RoundHalfUp(double value) {
    if (std::isnan(value)) return 0;
    const double whole = std::floor(value);
    // Halves go towards plus infinity: 2.5 gives 3 and -2.5 gives -2. Comparing the fraction
    // avoids adding 0.5 to the value, which would lift 0.49999999999999994 to 1.
    const double rounded = whole + (value - whole >= 0.5 ? 1.0 : 0.0);
    // Converting a double outside the int range is undefined, so the limits come first; infinities
    // end here too.
    if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(rounded);
}

std::string FormatPercent(uint16_t on, double percent) {
    if (on == 0) return "OFF";
    if (percent > 100.0) return "100%";
    char text[64];
    // From 0.95 on, one decimal would read 1.0%, so whole numbers take over: 0.94 shows as 0.9%
    // and 0.96 as 1%.
    if (percent < 0.95)
        std::snprintf(text, sizeof text, "%1.1f%%", percent);
    else
        std::snprintf(text, sizeof text, "%d%%", RoundHalfUp(percent));
    return text;
}

// ---------------------------------------------------------------------------
// Frame rules

bool IsQueryCommand(uint8_t d) { return FindDaliCommand(d).query != DaliAnswerForm::None; }

bool ExpectsAnswer(uint32_t frame) {
    const auto a = static_cast<uint8_t>(frame >> 8);
    const auto d = static_cast<uint8_t>(frame);
    // Keeps the top three bits and the lowest, so the odd addresses 0xA1 to 0xBF and 0xC1 to 0xDF
    // match; 0xA9 gives 0xA1. They are settled here so that their data byte is not looked up as a
    // standard command.
    const uint8_t kind = a & 0xE1;
    if (kind == 0xA1 || kind == 0xC1) {
        const SpecialCommandInfo* row = FindSpecialCommand(a);
        return row != nullptr && row->answer != DaliAnswerForm::None;
    }
    if (HasCommandSelector(a)) return FindDaliCommand(d).answered;
    return false;
}

bool IsRepeatedFrame(uint8_t a, uint8_t d, int bitCount) {
    // The bit count comes first because it decides which table d is a number of.
    if (bitCount == kExtendedFrameBits) {
        if (IsSpecialCommandAddress(a)) return false;
        const DaliCommandInfo* row = FindExtendedCommand(d);
        return row != nullptr && row->sendTwice;
    }
    if (IsSpecialCommandAddress(a)) {
        const SpecialCommandInfo* row = FindSpecialCommand(a);
        return row != nullptr && row->sendTwice;
    }
    if (HasCommandSelector(a)) return FindDaliCommand(d).sendTwice;
    return false;
}

bool AnswerMovesGearOn(uint8_t a, uint8_t d, int bitCount) {
    if (!HasCommandSelector(a) || IsSpecialCommandAddress(a)) return false;
    if (bitCount == kExtendedFrameBits) return d == MakerCmd::kReadE2 || d == MakerCmd::kReadVolatile;
    // In DALI, reading a memory location steps the address in the DTR, and querying the next
    // device type steps through the list, so a repeated frame answers with the next item.
    return d == DaliCmd::kQueryNextDeviceType || d == DaliCmd::kReadMemoryLocation;
}

bool ClassifyMembershipFrame(uint8_t a, uint8_t d, int& eventCode) {
    if (!HasCommandSelector(a) || IsSpecialCommandAddress(a)) return false;
    const uint8_t event = FindDaliCommand(d).membershipEvent;
    if (event == 0) return false;
    // Written on success only; after a false return the caller's value is unchanged.
    eventCode = event;
    return true;
}

// ---------------------------------------------------------------------------
// Key actions

bool IsPseudoCommandAction(uint8_t action) { return action != 0 && action != 128 && action != 160; }

bool IsFadeTimeApplicable(uint8_t action, uint8_t d, uint8_t a) {
    if (action & kActionFadeTime) return true;
    if (!HasCommandSelector(a)) return true;
    // For a scene command, bit 0x02 or the store flag in the action rules a fade time out; other
    // commands need action class 1.
    if (IsGoToSceneCommand(d)) return (action & (0x02 | kActionStoreLastLevel)) == 0;
    return (action & kActionClassMask) == 1;
}

bool IsKindCompatible(int sourceType, int targetType) {
    using namespace InputKind;
    auto valid = [](int t) { return t >= 0 && t < kCount; };
    // Tested before equality, so two identical numbers outside the known kinds are still
    // incompatible.
    if (!valid(sourceType) || !valid(targetType)) return false;
    // Kinds whose configuration fits no other kind.
    auto exclusive = [](int t) { return t == None || t == Level || t == Knob || t == ConstantLight; };
    if (exclusive(sourceType) || exclusive(targetType)) return sourceType == targetType;
    return true;  // both keys, presence events, button or edge inputs, infrared
}

// ---------------------------------------------------------------------------
// Device-type classes

// Control gear: the DALI device types, and the products the catalogue makes as control gear.
bool IsLoadType(int id) {
    if (id >= 0 && id < DeviceTypeId::kFirstProduct) return true;
    return IsEngineClass(id, EngineClass::ControlGear);
}
// Foreign gear (the DALI device types) is configured by standard commands too.
bool IsStandardLoadType(int id) {
    // These ids pass without a catalogue look-up; product ids need the flag there.
    if (id >= 0 && id < DeviceTypeId::kFirstProduct) return true;
    return HasLoadFlag(id, device_catalogue::kStandardLoad);
}
// Unlike IsStandardLoadType, this has no shortcut for ids below kFirstProduct and tests another
// flag, so the two are not interchangeable.
bool IsStandardLoadTypeStrict(int id) { return HasLoadFlag(id, device_catalogue::kLargeLoadImage); }
bool IsMultisensorType(int id) {
    return IsEngineClass(id, EngineClass::Multisensor) || IsEngineClass(id, EngineClass::Multisensor746);
}
