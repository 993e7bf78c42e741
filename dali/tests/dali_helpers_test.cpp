/*
 * Pins the results of the DALI helper functions with tables of inputs and expected values, and
 * walks the command tables themselves to compare their columns with the rules. The order runs from
 * the level curve through the command tables, the frame rules on address byte A and data byte D,
 * number text, key actions and device-type classes to the named opcodes. Many tests share one
 * shape: a local Case struct, an array of cases and a loop that streams the input into the failure
 * message. They keep no common state, so they can run in any order.
 */
#include "dali/dali_helpers.h"
#include "dali/device_catalogue_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace dali_helpers_test {

// ---------------------------------------------------------------------------
// Level curve

TEST(LevelCurve, ArcLevelToPercentKnownValues) {
    // The level is a plain int so that the rows need no casts; the call narrows it to the int16_t
    // the function takes.
    struct Case {
        int level;
        double percent;
    };
    // The curve is logarithmic: percent = 10^((level - 1) * 3 / 253 - 1). Level 1 gives 10^-1 =
    // 0.1, level 254 gives 10^2 = 100, and level 2 gives 0.1 * 10^(3/253) = 0.10277. Level 0 lies
    // off the curve and has to be exactly zero, since the formula would still give a small
    // positive value there.
    const Case
        cases
            [] =
                {
                    {0, 0.0},       {1, 0.1},       {2, 0.10277},   {85, 0.99094},
                    {144, 4.96195}, {170, 10.0914}, {202, 24.1768}, {204, 25.5338},
                    {253, 97.3066}, {254, 100.0},   {255, 100.0},  // the formula gives 102.77; limited
                };
    // The tolerance of 5e-5 is half a unit in the fourth decimal, which covers the rounding of the
    // expected values in the table.
    for (const auto& c : cases)
        EXPECT_NEAR(ArcLevelToPercent(static_cast<int16_t>(c.level)), c.percent, 5e-5) << "level " << c.level;
}

// Three levels leave the curve so that 25, 50 and 75 % come out as whole numbers, and both ends
// must be exact too.
TEST(LevelCurve, PinnedLevelsAreExact) {
    // The plain curve would give 24.846, 50.531 and 74.057 at the first three.
    const std::pair<int16_t, double> pinned[] = {
        {203, 25.0}, {229, 50.0}, {243, 75.0}, {0, 0.0}, {254, 100.0}};
    // EXPECT_EQ compares the doubles bit for bit in effect, so a pinned level that is computed
    // instead of returned as a constant can fail here even when it is very close.
    for (const auto& [level, percent] : pinned)
        EXPECT_EQ(ArcLevelToPercent(level), percent) << "level " << level;
}

// The inverse direction solves the curve for the level and rounds to the nearest: level = 1 +
// 253/3 * (log10(percent) + 1).
TEST(LevelCurve, PercentToArcLevelKnownValues) {
    struct Case {
        double percent;
        int level;
    };
    // For 5 % the inverse gives 1 + 84.333 * 1.69897 = 144.28, so 144; for 10 % it gives 169.67,
    // so 170. At 102 % it gives 254.7 and the result is 255, so this direction is not limited to
    // 254 as soon as the input passes 100.
    const Case cases[] = {
        {0.0, 0},    {0.1, 1},    {1.0, 85},   {5.0, 144},   {10.0, 170},
        {25.0, 203}, {50.0, 229}, {75.0, 243}, {100.0, 254}, {102.0, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(PercentToArcLevel(c.percent), c.level) << c.percent;
}

// Level 0 means off, so a positive percentage has to end at 1 or higher however small it is. The
// bare inverse gives about -24 for 0.05 %.
TEST(LevelCurve, PercentBelowLowestLevelStaysOn) {
    // Without the floor these fell to negative levels, i.e. 65513 and the like.
    for (double p : {1e-9, 0.001, 0.05, 0.0999}) EXPECT_EQ(PercentToArcLevel(p), 1) << p;
    // Negative input counts as off, not as a small positive value, so the floor to level 1 must
    // not apply to it.
    EXPECT_EQ(PercentToArcLevel(-5.0), 0);
    // NaN fails every ordered comparison and has no integer value, so it needs an explicit result
    // instead of running through the logarithm and the cast.
    EXPECT_EQ(PercentToArcLevel(std::numeric_limits<double>::quiet_NaN()), 0);
}

// Stepping a level through its percentage must not drift, pinned levels included: 203 becomes
// 25.0, and the inverse of 25.0 is 203.2, which rounds back to 203.
TEST(LevelCurve, EveryLevelSurvivesTheRoundTrip) {
    // The loop stops at 254 because 255 cannot survive: it is limited to 100 %, and 100 % maps
    // back to 254.
    for (int level = 1; level <= 254; ++level)
        EXPECT_EQ(PercentToArcLevel(ArcLevelToPercent(static_cast<int16_t>(level))), level);
}

// Ties the curve to its whole-number display. Level 59 is 0.487 % and rounds down, level 60 is
// 0.5007 % and rounds up.
TEST(LevelCurve, WholePercentOfDirectLevels) {
    // Levels up to 59 show as 0 %, 60..85 as 1 %; 84 is the first at 0.95 % or more.
    EXPECT_EQ(RoundHalfUp(ArcLevelToPercent(59)), 0);
    EXPECT_EQ(RoundHalfUp(ArcLevelToPercent(60)), 1);
    EXPECT_EQ(RoundHalfUp(ArcLevelToPercent(85)), 1);
    // The limit of 0.95 is where FormatPercent changes from one decimal to whole percent, so level
    // 83 at 0.938 % still shows a decimal and level 84 at 0.964 % shows as 1%.
    EXPECT_LT(ArcLevelToPercent(83), 0.95);
    EXPECT_GE(ArcLevelToPercent(84), 0.95);
}

// Halves go towards plus infinity, not away from zero, so negative halves behave differently from
// std::round.
TEST(LevelCurve, RoundHalfUp) {
    struct Case {
        double value;
        int rounded;
    };
    // The results equal floor(value + 0.5): -0.5 gives floor(0.0) = 0, -0.51 gives floor(-0.01) =
    // -1 and -1.5 gives floor(-1.0) = -1. Values outside the int range stop at its limits, because
    // converting them directly is undefined in C++.
    const Case cases[] = {
        {0.0, 0},
        {0.49, 0},
        {0.5, 1},
        {1.5, 2},
        {2.4999, 2},
        {99.5, 100},
        {-0.3, 0},
        {-0.5, 0},
        {-0.51, -1},
        {-1.5, -1},
        {-2.7, -3},
        {1e300, std::numeric_limits<int>::max()},
        {-1e300, std::numeric_limits<int>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundHalfUp(c.value), c.rounded) << c.value;
    // NaN passes neither range limit, so it needs its own result before the conversion to int.
    EXPECT_EQ(RoundHalfUp(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(LevelCurve, FormatPercent) {
    struct Case {
        // Zero gives OFF whatever the percentage says; other values, such as 1 or 254, let the
        // percentage through.
        uint16_t on;
        double percent;
        const char* text;
    };
    // Below 0.95 the text keeps one decimal, so 0.94 reads 0.9%. From 0.95 on it is a whole number
    // rounded half up, so 24.5 reads 25%, and anything above 100 is shown as 100%.
    const Case cases[] = {
        {0, 50.0, "OFF"},   {0, 0.0, "OFF"},    {1, 0.0, "0.0%"},      {1, 0.5, "0.5%"},
        {1, 0.94, "0.9%"},  {1, 0.95, "1%"},    {1, 24.5, "25%"},      {1, 99.5, "100%"},
        {1, 100.0, "100%"}, {1, 100.4, "100%"}, {254, 102.77, "100%"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatPercent(c.on, c.percent), c.text) << c.percent;
}

// ---------------------------------------------------------------------------
// Command tables against the rules they stand for

TEST(CommandTable, ColumnsFollowTheRules) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int d = 0; d <= 255; ++d) {
        const DaliCommandInfo& row = FindDaliCommand(static_cast<uint8_t>(d));
        // Stops the test at once if the lookup returns a row that does not cover d, since the
        // column checks below would then judge the wrong row.
        ASSERT_TRUE(row.Contains(static_cast<uint8_t>(d)));
        // Spells out the query commands independently of the table: 144 to 196 without a gap, then
        // four single values. 225 and 228 are left out on purpose of the rule and must have no
        // answer form.
        const bool query = (d >= 144 && d <= 196) || d == 226 || d == 227 || d == 229 || d == 230;
        EXPECT_EQ(row.query != DaliAnswerForm::None, query) << d;
        EXPECT_EQ(IsQueryCommand(static_cast<uint8_t>(d)), query) << d;
        // Being answered is wider than being a query. D = 200 has no query form, yet a reply is
        // still awaited; 224 and 240 are the exceptions because they are sent twice instead.
        EXPECT_EQ(row.answered, d >= 144 && d != 224 && d != 240) << d;
        EXPECT_EQ(row.sendTwice, (d >= 32 && d <= 143) || d == 224 || d == 240) << d;
        // Event 2 covers the 32 scene commands from 64 to 95 and event 3 the 32 group commands
        // from 96 to 127; 0 means that the command leaves memberships alone.
        const int event = d >= 64 && d <= 95 ? 2 : d >= 96 && d <= 127 ? 3 : 0;
        EXPECT_EQ(row.membershipEvent, event) << d;
    }
}

TEST(CommandTable, ExtendedRowsAreConsistent) {
    for (const auto& row : kExtendedCommands) {
        // A 17-bit answer form only where the two bytes make a query.
        if (row.query != DaliAnswerForm::None) {
            // The check runs one way: an extended row with an answer form must be a query, but a
            // query without an extended row is fine. The unary plus in the messages prints the
            // byte as a number instead of a character.
            EXPECT_TRUE(IsQueryCommand(row.first)) << +row.first;
        }
        // Of the extended rows, just D = 45 goes out twice. IsRepeatedFrame is held to the same
        // rule for 17-bit frames below.
        EXPECT_EQ(row.sendTwice, row.first == 45) << +row.first;
        // Comparing addresses rather than contents also catches duplicates: with two rows for the
        // same opcode, the lookup returns one of them and the other fails here.
        EXPECT_EQ(FindExtendedCommand(row.first), &row);
    }
    // Unlike FindDaliCommand, which returns a reference for each byte value, the extended and
    // special lookups return null when there is no row, so callers have to test the pointer.
    EXPECT_EQ(FindExtendedCommand(12), nullptr);
    EXPECT_EQ(FindExtendedCommand(255), nullptr);
    EXPECT_EQ(FindSpecialCommand(0xA9)->text, "Compare");
    // 0xAD and 0xC7 are odd and lie inside the special range, but have no row. An address in the
    // range is therefore no proof that a command exists.
    EXPECT_EQ(FindSpecialCommand(0xAD), nullptr);
    EXPECT_EQ(FindSpecialCommand(0xC7), nullptr);
}

// ---------------------------------------------------------------------------
// Frame rules

TEST(FrameRules, ExpectsAnswer) {
    struct Case {
        // The low 16 bits hold A in the upper byte and D in the lower: 0xFF90 is A = 0xFF with D =
        // 0x90 = 144.
        uint32_t frame;
        bool answer;
    };
    // The address decides first. A special address is judged by its own command and not by D, an
    // even address carries a direct level and gets no answer, and D counts just for the remaining
    // odd addresses. That is why 0xFF90 is answered while 0xFE90 and 0xC790 are not, although D is
    // the same in all three.
    const Case cases[] = {
        {0xFF90, true},                                                      // broadcast QUERY STATUS
        {0xA900, true},                                                      // COMPARE
        {0xB900, true},                                                      // VERIFY SHORT ADDRESS
        {0xBB00, true},                                                      // QUERY SHORT ADDRESS
        {0x0B9A, true},                                                      // Read E2 (17-bit, same bytes)
        {0x01FF, true},                                                      // every D from 144 but two
        {0x01E1, true},  {0xFFE0, false}, {0xFFF0, false}, {0xA310, false},  // DTR
        {0xFE80, false},                                                     // broadcast direct level
        {0xFE90, false},                   // direct level even where D looks like a query
        {0xC300, false},                   // Write E2 / DTR1
        {0xC500, false},                   // Extended DTR MSB / DTR2
        {0xFF8F, false},                   // D = 143
        {0xC790, false},                   // odd special address without a command
        {0xDF90, false}, {0xA090, false},  // even special range: a direct level
        {0x1FF90, true},                   // only the low 16 bits count
    };
    for (const auto& c : cases) EXPECT_EQ(ExpectsAnswer(c.frame), c.answer) << std::hex << c.frame;
}

TEST(FrameRules, IsRepeatedFrame) {
    struct Case {
        uint8_t a;
        uint8_t d;
        // The frame width changes the meaning of the same two bytes, so it has to be passed along
        // with them.
        int bits;
        bool twice;
    };
    // In 16 bits, D = 0x1F is just below the repeated range, 0x20 and 0x8F are its ends, and 0x90
    // is just above. In 17 bits that range does not apply: 0x20 goes once and 0x2D twice, even
    // with an even A, and INITIALISE loses its repetition.
    const Case cases[] =
        {
            {0xFF, 0x20, 16, true},  // broadcast RESET
            {0xA5, 0x00, 16, true},  // INITIALISE
            {0xA7, 0x00, 16, true},  // RANDOMISE
            {0xFF, 0x90, 16, false}, {0xFF, 0x1F, 16, false}, {0xFF, 0xE0, 16, true},
            {0xFF, 0xF0, 16, true},  {0xFF, 0x8F, 16, true},  {0xFF, 0x90, 8, false},
            {0x03, 0x40, 8, true},                            // 8-bit frames follow the 16-bit rule
            {0xC1, 0x00, 16, false},                          // ENABLE DEVICE TYPE
            {0xA3, 0x20, 16, false},                          // special: D does not count
            {0xA4, 0x20, 16, false},                          // even, but inside the special range
            {0xFE, 0x20, 16, false},                          // direct level
            {0x01, 0x2D, 17, true},  {0x00, 0x2D, 17, true},  // any non-special A
            {0xC3, 0x2D, 17, false}, {0xA5, 0x00, 17, false}, {0x01, 0x2E, 17, false},
            {0x01, 0x20, 17, false},
        };
    for (const auto& c : cases)
        EXPECT_EQ(IsRepeatedFrame(c.a, c.d, c.bits), c.twice)
            << std::hex << +c.a << ' ' << +c.d << std::dec << " bits " << c.bits;
}

TEST(FrameRules, ClassifyMembershipFrame) {
    struct Case {
        uint8_t a;
        uint8_t d;
        int event;  // 0: not classified
    };
    // The data bytes sit on the edges of both ranges: 0x3F and 0x80 lie just outside, 0x5F is the
    // last scene command and 0x60 the first group command. A must be odd and not special, so the
    // same 0x60 counts at 0x01 but not at 0xA5 or 0xFE.
    const Case cases[] = {
        {0xFF, 0x4F, 2}, {0x01, 0x40, 2}, {0x01, 0x50, 2}, {0x01, 0x5F, 2},
        {0x01, 0x60, 3}, {0x01, 0x7F, 3}, {0x81, 0x70, 3}, {0xA5, 0x60, 0},  // special
        {0xDF, 0x60, 0},                                                     // special
        {0xFE, 0x60, 0},                                                     // direct level
        {0xFF, 0x80, 0}, {0xFF, 0x3F, 0},
    };
    for (const auto& c : cases) {
        // A marker that is not a real event. It shows that the function leaves its output alone
        // when it returns false, so callers must not read the event without testing the result.
        int event = -7;
        EXPECT_EQ(ClassifyMembershipFrame(c.a, c.d, event), c.event != 0) << std::hex << +c.a << ' ' << +c.d;
        EXPECT_EQ(event, c.event != 0 ? c.event : -7) << std::hex << +c.a << ' ' << +c.d;
    }
}

TEST(FrameRules, AddressAndCommandPredicates) {
    // The special range runs from 161 to 223, both included. 160 is outside it although it is the
    // next value down from the first special address.
    EXPECT_FALSE(IsSpecialCommandAddress(160));
    EXPECT_TRUE(IsSpecialCommandAddress(161));
    EXPECT_TRUE(IsSpecialCommandAddress(223));
    EXPECT_FALSE(IsSpecialCommandAddress(224));
    // Extended group addresses are the even values from 192 to 222, so 193 fails on parity and 190
    // and 224 fail on range.
    EXPECT_FALSE(IsExtendedGroupAddress(190));
    EXPECT_TRUE(IsExtendedGroupAddress(192));
    EXPECT_FALSE(IsExtendedGroupAddress(193));
    EXPECT_TRUE(IsExtendedGroupAddress(222));
    EXPECT_FALSE(IsExtendedGroupAddress(224));
    EXPECT_FALSE(IsGoToSceneCommand(15));
    EXPECT_TRUE(IsGoToSceneCommand(16));
    EXPECT_TRUE(IsGoToSceneCommand(31));
    EXPECT_FALSE(IsGoToSceneCommand(32));
    // Scenes are numbered from 1, as D - 63 for D from 64 to 79. That leaves 0 free to mean that
    // the command stores no scene, which is also the answer for 80, the first remove command.
    EXPECT_EQ(SceneOfStoreCommand(63), 0);
    EXPECT_EQ(SceneOfStoreCommand(64), 1);
    EXPECT_EQ(SceneOfStoreCommand(79), 16);
    EXPECT_EQ(SceneOfStoreCommand(80), 0);
}

// ---------------------------------------------------------------------------
// Typed number text

TEST(NumberText, Validation) {
    struct Case {
        const char* text;
        // Both limits are inclusive: 63 passes with a maximum of 63, and 101 in binary passes
        // where both limits are 5.
        int32_t min;
        int32_t max;
        // Limits the number of digits by storage size: two hex digits or eight binary digits for
        // each byte. The decimal rows leave it at 0, which sets no digit limit for them.
        int bytes;
        int radix;
        bool valid;
    };
    // Emptiness is decided before limits and radix, digits before the value. The digit count
    // matters by itself: FFF is within 0xFFFF but too long for one byte. Saturation matters
    // because 4294967297 is 2^32 + 1 and would wrap to 1, inside 0 to 10. FFFFFFFF in hex stops at
    // the int32_t maximum and so never equals -1.
    const Case cases[] = {
        {"", 5, 3, 0, 7, true},  // empty: valid whatever the limits
        {"1F", 0, 63, 1, kRadixHex, true},
        {"1f", 0, 63, 1, kRadixHex, true},
        {"1F", 0, 15, 1, kRadixHex, false},
        {"FFF", 0, 0xFFFF, 1, kRadixHex, false},  // three digits for one byte
        {"1G", 0, 255, 1, kRadixHex, false},
        {"12", 0, 255, 1, kRadixBinary, false},
        {"101", 5, 5, 1, kRadixBinary, true},
        {"111111111", 0, 511, 1, kRadixBinary, false},  // nine digits for one byte
        {"63", 0, 63, 0, kRadixDecimal, true},
        {"64", 0, 63, 0, kRadixDecimal, false},
        {"-1", -5, 5, 0, kRadixDecimal, false},  // no sign
        {"1 2", 0, 99, 0, kRadixDecimal, false},
        {"1", 0, 9, 1, 3, false},  // unknown radix
        // An overlong text saturates instead of wrapping into the range.
        {"99999999999", 0, 2000000000, 0, kRadixDecimal, false},
        {"4294967297", 0, 10, 0, kRadixDecimal, false},
        {"FFFFFFFF", -1, -1, 4, kRadixHex, false},
        {"FFFFFFFF", 0, std::numeric_limits<int32_t>::max(), 4, kRadixHex, true},
        {"11111111111111111111111111111111", -1, 0, 4, kRadixBinary, true},  // 32 digits: -1
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidNumberText(c.text, c.min, c.max, c.bytes, c.radix), c.valid)
            << '"' << c.text << "\" radix " << c.radix;
}

// Conversion is more lenient than validation: it skips leading spaces, takes a sign and stops at
// the first character that does not fit. Where a sign or stray text must be refused,
// IsValidNumberText has to be asked as well.
TEST(NumberText, Conversion) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* text;
        int radix;
        int32_t value;
    };
    // Decimal and hex saturate at the int32_t limits, so 80000000 in hex gives the maximum and not
    // a negative number. Binary differs: 32 digits give -1 even when they are all zeros, so length
    // decides there and not the digits. Text without a usable digit, and an unknown radix such as
    // 9, give 0.
    const Case cases[] = {
        {"", kRadixDecimal, 0},
        {"", kRadixHex, 0},
        {"", kRadixBinary, 0},
        {"0042", kRadixDecimal, 42},
        {"2147483647", kRadixDecimal, kMax},
        {"2147483648", kRadixDecimal, kMax},
        {"99999999999", kRadixDecimal, kMax},
        {"123456789012345678901234567890", kRadixDecimal, kMax},
        {"-2147483648", kRadixDecimal, kMin},
        {"-99999999999", kRadixDecimal, kMin},
        {"  +17x", kRadixDecimal, 17},
        {"1f", kRadixHex, 31},
        {"7FFFFFFF", kRadixHex, kMax},
        {"80000000", kRadixHex, kMax},
        {"FFFFFFFF", kRadixHex, kMax},
        {"FFFFFFFFFFFFFFFFFFFF", kRadixHex, kMax},
        {"0x1A", kRadixHex, 26},
        {"-10", kRadixHex, -16},
        {"zz", kRadixHex, 0},
        {"101", kRadixBinary, 5},
        {"1111111111111111111111111111111", kRadixBinary, kMax},  // 31 digits
        {"00000000000000000000000000000000", kRadixBinary, -1},   // 32 digits
        {"12", 9, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseRadixText(c.text, c.radix), c.value) << '"' << c.text << "\" " << c.radix;
}

// ---------------------------------------------------------------------------
// Key actions

TEST(KeyActions, PseudoCommandAction) {
    // Three action values mean a plain command: 0, 128 (0x80) and 160 (0xA0). 32 (0x20) by itself
    // is a pseudo command, although adding bit 0x80 to it gives 160, so the bits cannot be judged
    // one at a time.
    for (int action = 0; action <= 255; ++action)
        EXPECT_EQ(IsPseudoCommandAction(static_cast<uint8_t>(action)),
                  action != 0 && action != 128 && action != 160)
            << action;
}

TEST(KeyActions, FadeTimeApplicable) {
    struct Case {
        // The top bit is the fade-time bit and the low three bits are the class, so 0x09 is class
        // 1 just like 0x01.
        uint8_t action;
        uint8_t d;
        uint8_t a;
        bool applies;
    };
    // The fade-time bit settles the matter first, then a direct level. A scene recall passes with
    // action 0x00 or 0x01 but not with 0x02 or 0x20. For other commands class 1 passes, so D =
    // 0x05 applies with action 0x01 and fails with 0x00 and 0x03.
    const Case cases[] = {
        {0x80, 0x00, 0x01, true},  // fade-time bit
        {0x82, 0x10, 0x01, true},  // fade-time bit beats the scene rule
        {0x00, 0x00, 0xFE, true},  // direct arc power
        {0x00, 0x10, 0x01, true},  // plain scene recall
        {0x02, 0x10, 0x01, false}, {0x20, 0x1F, 0x01, false},
        {0x01, 0x10, 0x01, true},  {0x01, 0x05, 0x01, true},  // non-scene command, class 1
        {0x03, 0x05, 0x01, false},                            // non-scene command, class 3
        {0x00, 0x05, 0x01, false}, {0x09, 0x20, 0x01, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsFadeTimeApplicable(c.action, c.d, c.a), c.applies)
            << std::hex << +c.action << ' ' << +c.d << ' ' << +c.a;
}

TEST(KeyActions, KindCompatible) {
    // These seven kinds may replace one another freely, so each ordered pair is tried, including a
    // kind with itself.
    const int shared[] = {1, 4, 6, 7, 8, 9, 10};
    for (int s : shared)
        for (int t : shared) EXPECT_TRUE(IsKindCompatible(s, t)) << s << ',' << t;
    // The remaining kinds match nothing but themselves. Both argument orders are tested, and the
    // loops run from -1 to 12 to go past both ends of the valid kinds, 0 to 10.
    for (int own : {0, 2, 3, 5}) {
        for (int t = -1; t <= 12; ++t) EXPECT_EQ(IsKindCompatible(own, t), t == own) << own << ',' << t;
        for (int s = -1; s <= 12; ++s) EXPECT_EQ(IsKindCompatible(s, own), s == own) << s << ',' << own;
    }
    // Equality is not enough: a kind outside 0 to 10 is incompatible even with itself, so the
    // range has to be checked apart from the comparison.
    EXPECT_FALSE(IsKindCompatible(11, 11));
    EXPECT_FALSE(IsKindCompatible(1, 11));
    EXPECT_FALSE(IsKindCompatible(-1, -1));
    // The sign must not get lost: 4 belongs to the shared kinds, -4 does not.
    EXPECT_FALSE(IsKindCompatible(-4, 4));
}

// ---------------------------------------------------------------------------
// Device-type classes: every edge of every list

TEST(DeviceTypeClasses, ListEdges) {
    struct Case {
        int id;
        // The first three flags are nested in these rows: strict implies standard, and standard
        // implies load. No row is both a load and a multisensor.
        bool load, standard, strict, multisensor;
    };
    // Rows stand on both sides of each change, so a range that is one too long or too short fails.
    // For example 272 is a plain load, 273 is also strict, and 274 is a plain load again. Ids 0 to
    // 255 and 353 to 354 are standard but not strict, which is what separates those two lists.
    const Case cases[] = {
        {-1, false, false, false, false},
        {0, true, true, false, false},
        {255, true, true, false, false},
        {256, false, false, false, false},
        {263, false, false, false, false},
        {264, false, false, false, true},
        {265, false, false, false, true},
        {266, false, false, false, false},
        {267, false, false, false, true},
        {268, false, false, false, true},
        {269, true, false, false, false},
        {270, false, false, false, false},
        {271, false, false, false, false},
        {272, true, false, false, false},
        {273, true, true, true, false},
        {274, true, false, false, false},
        {277, true, false, false, false},
        {278, true, true, true, false},
        {279, true, false, false, false},
        {296, true, false, false, false},
        {297, true, true, true, false},
        {298, true, true, true, false},
        {299, true, false, false, false},
        {300, false, false, false, false},
        {301, true, false, false, false},
        {305, true, false, false, false},
        {306, true, true, true, false},
        {310, true, true, true, false},
        {311, true, false, false, false},
        {326, true, false, false, false},
        {327, true, true, true, false},
        {329, true, true, true, false},
        {330, false, false, false, true},
        {331, false, false, false, true},
        {332, false, false, false, false},
        {338, false, false, false, false},
        {339, true, true, true, false},
        {340, true, false, false, false},
        {348, true, false, false, false},
        {349, false, false, false, true},
        {350, false, false, false, true},
        {351, true, false, false, false},
        {352, false, false, false, false},
        {353, true, true, false, false},
        {354, true, true, false, false},
        {355, false, false, false, true},
        {356, false, false, false, true},
        {357, true, true, true, false},
        {360, true, true, true, false},
        {361, true, false, false, false},
        {363, true, false, false, false},
        {364, false, false, false, false},
        {366, false, false, false, false},
        {367, true, true, true, false},
        {370, true, true, true, false},
        {371, false, false, false, false},
        {380, false, false, false, false},
        {381, true, true, true, false},
        {382, false, false, false, false},
        {396, false, false, false, false},
        {397, false, false, false, true},
        {398, true, true, true, false},
        {399, false, false, false, false},
        {410, false, false, false, false},
        {411, false, false, false, true},
        {414, false, false, false, true},
        {device_catalogue::kFirstUnknownId, false, false, false, false},
        {100000, false, false, false, false},
    };
    // All four classes are checked for each id, so an id added to one list by mistake shows up
    // even if its intended class is right.
    for (const auto& c : cases) {
        EXPECT_EQ(IsLoadType(c.id), c.load) << c.id;
        EXPECT_EQ(IsStandardLoadType(c.id), c.standard) << c.id;
        EXPECT_EQ(IsStandardLoadTypeStrict(c.id), c.strict) << c.id;
        EXPECT_EQ(IsMultisensorType(c.id), c.multisensor) << c.id;
    }
}

// ---------------------------------------------------------------------------
// Opcodes read from the rows by name, against the standard's numbers

TEST(CommandTable, NamedOpcodesAreTheStandardNumbers) {
    struct Case {
        // Names the row in a failure message; it is not used for any lookup.
        const char* what;
        int opcode;
        int expected;
    };
    // Scene and group constants hold the first of 16 consecutive opcodes, so scene 15 is 16 + 15 =
    // 31 for a recall. Some maker opcodes share their number with a standard one: 155 is both
    // QUERY POWER FAILURE and Read Volatile, and the frame width has to tell them apart.
    const Case cases[] = {
        {"OFF", DaliCmd::kOff, 0},
        {"RECALL MAX LEVEL", DaliCmd::kRecallMaxLevel, 5},
        {"ON AND STEP UP", DaliCmd::kOnAndStepUp, 8},
        {"GO TO SCENE 0", DaliCmd::kGoToScene, 16},
        {"RESET", DaliCmd::kReset, 32},
        {"STORE ACTUAL LEVEL IN DTR", DaliCmd::kStoreActualLevelInDtr, 33},
        {"STORE DTR AS MAX LEVEL", DaliCmd::kStoreDtrAsMaxLevel, 42},
        {"STORE DTR AS POWER ON LEVEL", DaliCmd::kStoreDtrAsPowerOnLevel, 45},
        {"STORE DTR AS FADE RATE", DaliCmd::kStoreDtrAsFadeRate, 47},
        {"STORE DTR AS SCENE 0", DaliCmd::kStoreDtrAsScene, 64},
        {"REMOVE FROM SCENE 0", DaliCmd::kRemoveFromScene, 80},
        {"ADD TO GROUP 0", DaliCmd::kAddToGroup, 96},
        {"REMOVE FROM GROUP 0", DaliCmd::kRemoveFromGroup, 112},
        {"QUERY STATUS", DaliCmd::kQueryStatus, 144},
        {"QUERY CONTROL GEAR", DaliCmd::kQueryControlGear, 145},
        {"QUERY LAMP POWER ON", DaliCmd::kQueryLampPowerOn, 147},
        {"QUERY VERSION NUMBER", DaliCmd::kQueryVersionNumber, 151},
        {"QUERY DEVICE TYPE", DaliCmd::kQueryDeviceType, 153},
        {"QUERY POWER FAILURE", DaliCmd::kQueryPowerFailure, 155},
        {"QUERY ACTUAL LEVEL", DaliCmd::kQueryActualLevel, 160},
        {"QUERY FADE TIME/FADE RATE", DaliCmd::kQueryFadeTimeRate, 165},
        {"QUERY SCENE LEVEL 0", DaliCmd::kQuerySceneLevel, 176},
        {"QUERY GROUPS 0-7", DaliCmd::kQueryGroupsLow, 192},
        {"QUERY GROUPS 8-15", DaliCmd::kQueryGroupsHigh, 193},
        {"QUERY RANDOM ADDRESS (H)", DaliCmd::kQueryRandomAddressH, 194},
        {"QUERY RANDOM ADDRESS (L)", DaliCmd::kQueryRandomAddressL, 196},
        {"QUERY MAJOR VERSION", DaliCmd::kQueryMajorVersion, 229},
        {"QUERY MINOR VERSION", DaliCmd::kQueryMinorVersion, 230},
        {"TERMINATE", DaliSpecial::kTerminate, 0xA1},
        {"DTR", DaliSpecial::kDtr, 0xA3},
        {"INITIALISE", DaliSpecial::kInitialise, 0xA5},
        {"RANDOMISE", DaliSpecial::kRandomise, 0xA7},
        {"COMPARE", DaliSpecial::kCompare, 0xA9},
        {"WITHDRAW", DaliSpecial::kWithdraw, 0xAB},
        {"SEARCHADDRH", DaliSpecial::kSearchAddrH, 0xB1},
        {"SEARCHADDRL", DaliSpecial::kSearchAddrL, 0xB5},
        {"PROGRAM SHORT ADDRESS", DaliSpecial::kProgramShortAddress, 0xB7},
        {"VERIFY SHORT ADDRESS", DaliSpecial::kVerifyShortAddress, 0xB9},
        {"QUERY SHORT ADDRESS", DaliSpecial::kQueryShortAddress, 0xBB},
        {"PHYSICAL SELECTION", DaliSpecial::kPhysicalSelection, 0xBD},
        {"ENABLE DEVICE TYPE", DaliSpecial::kEnableDeviceType, 0xC1},
        {"Enable Write E2", MakerCmd::kEnableWriteE2, 132},
        {"Read E2", MakerCmd::kReadE2, 154},
        {"Read Volatile", MakerCmd::kReadVolatile, 155},
        {"Extended Query Major Version", MakerCmd::kQueryMajorVersion, 229},
        {"Extended Query Minor Version", MakerCmd::kQueryMinorVersion, 230},
        {"Write E2", MakerCmd::kWriteE2, 0xC3},
        {"Extended DTR MSB", MakerCmd::kExtendedDtrMsb, 0xC5},
    };
    for (const Case& c : cases) EXPECT_EQ(c.opcode, c.expected) << c.what;

    // The configuration commands the models act on only when repeated are the
    // ones the table sends twice.
    EXPECT_TRUE(IsRepeatedFrame(0xFF, DaliCmd::kStoreDtrAsFadeTime, 16));
    EXPECT_TRUE(IsRepeatedFrame(DaliSpecial::kInitialise, 0, 16));
    // In 17 bits D = 45 is the repeated command, so this also ties the named constant to that
    // opcode.
    EXPECT_TRUE(IsRepeatedFrame(0x01, MakerCmd::kStorePowerOnLevel, 17));
    // Programming a short address goes out once, although it is a special command like INITIALISE.
    EXPECT_FALSE(IsRepeatedFrame(DaliSpecial::kProgramShortAddress, 0x01, 16));

    // The special rows' columns against the design's lists: INITIALISE and
    // RANDOMISE go twice; COMPARE, VERIFY and QUERY SHORT ADDRESS are answered.
    for (const SpecialCommandInfo& row : kSpecialCommands) {
        // Both columns are compared as an exact match, so a new special row that is repeated or
        // answered fails until its address is added to the condition.
        EXPECT_EQ(row.sendTwice, row.address == 0xA5 || row.address == 0xA7) << std::hex << +row.address;
        EXPECT_EQ(row.answer != DaliAnswerForm::None,
                  row.address == 0xA9 || row.address == 0xB9 || row.address == 0xBB)
            << std::hex << +row.address;
    }
}

}  // namespace dali_helpers_test
