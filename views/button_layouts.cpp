/*
 * Describes in constant tables how each panel type looks and reacts (button places, labels, LED
 * spots, picture sizes) and finds the entry for a device type number. Panels are found through
 * FindPanelRow, which hands out a fallback row for an unknown type. The 53x and 92x series have
 * their own tables, reached through a profile and FindSeriesRow, which returns null instead;
 * FallbackSeriesGlyph numbers buttons without a row. Masks, item lists, labels and spots of a row
 * all use the same button numbers, so they must be changed together. Everything is fixed at
 * compile time, so lookups need no set-up and no particular order.
 */
#include "views/button_layouts.h"

#include <algorithm>

#include "network/ui_interfaces.h"

namespace views::buttons {
namespace {

constexpr int16_t kSmall = 20;  // first-series buttons and inputs

// Without a size the button is a 20 by 20 square, as in layouts A and B; the other layouts give
// width and height.
constexpr Place P(int16_t x, int16_t y, int16_t w = kSmall, int16_t h = kSmall) { return {x, y, w, h}; }

// Layouts A-G; unlisted buttons are not placed.
constexpr PanelLayout kLayoutA{P(30, 39), {}, {}, P(30, 80)};
// Buttons 0-3 fill the left column and 4-7 the right one. Rows are 22 apart, which leaves a gap of
// 2 between buttons 20 high.
constexpr PanelLayout kLayoutB{P(12, 26), P(12, 48), P(12, 70), P(12, 92),
                               P(47, 26), P(47, 48), P(47, 70), P(47, 92)};
// Layouts C to G divide the same area, x 9 to 69 and y 22 to 114, without gaps. Here two halves 46
// high do it: 22 + 46 = 68, where button 3 starts, and 68 + 46 = 114.
constexpr PanelLayout kLayoutC{P(9, 22, 60, 46), {}, {}, P(9, 68, 60, 46)};
// Buttons 2 and 3 sit in the right column here, not below button 1 as in layouts E and F. That is
// why type 334 maps them to the right-hand spots 4 and 5.
constexpr PanelLayout kLayoutD{
    P(9, 22, 30, 23), P(9, 45, 30, 23), P(39, 22, 30, 23), P(39, 45, 30, 23), {}, {}, {}, P(9, 68, 60, 46)};
// Button 6 has no place; button 7 takes its room as well and is twice as high, from 68 to 114.
constexpr PanelLayout kLayoutE{P(9, 22, 30, 23),
                               P(9, 45, 30, 23),
                               P(9, 68, 30, 23),
                               P(9, 91, 30, 23),
                               P(39, 22, 30, 23),
                               P(39, 45, 30, 23),
                               {},
                               P(39, 68, 30, 46)};
// The full grid: two columns of four, each button 30 by 23, numbered down the left side and then
// down the right.
constexpr PanelLayout kLayoutF{P(9, 22, 30, 23),  P(9, 45, 30, 23),  P(9, 68, 30, 23),  P(9, 91, 30, 23),
                               P(39, 22, 30, 23), P(39, 45, 30, 23), P(39, 68, 30, 23), P(39, 91, 30, 23)};
constexpr PanelLayout kLayoutG{P(9, 22, 60, 23), P(9, 45, 60, 23), P(9, 68, 60, 23), P(9, 91, 60, 23)};

// L and R take the same glyph numbers and differ only in the side. The rows using layout B give L
// to the left column's buttons and R to the right column's.
constexpr Label L(int8_t glyph) { return {LabelArt::GlyphLeft, glyph, 0}; }
constexpr Label R(int8_t glyph) { return {LabelArt::GlyphRight, glyph, 0}; }
constexpr Label T(char text) { return {LabelArt::Text, kNone, text}; }
// Holds neither a glyph nor a character, and type 338 gives the same label to all eight buttons,
// so the number shown cannot come from the label.
constexpr Label kNumber{LabelArt::Number, kNone, 0};
constexpr Label kUpBold{LabelArt::ChevronUpBold, kNone, 0};
constexpr Label kDownBold{LabelArt::ChevronDownBold, kNone, 0};
constexpr Label kUpThin{LabelArt::ChevronUpThin, kNone, 0};
constexpr Label kDownThin{LabelArt::ChevronDownThin, kNone, 0};

// A short name for kNone that keeps the tables below narrow; it fills the entries that have no
// button, spot or glyph.
constexpr int8_t N = kNone;
// In these masks bit n stands for button n. For example 0x8F is 1000 1111 in binary, which is
// buttons 0-3 and 7.
constexpr uint8_t kAll = 0xFF;
constexpr uint8_t kTwo = 0x09;        // buttons 0, 3
constexpr uint8_t kFive = 0x8F;       // 0-3, 7
constexpr uint8_t kSeven = 0xBF;      // 0-5, 7
constexpr uint8_t kFirstFour = 0x0F;  // 0-3
// The same button sets as lists, in ascending order and filled up with kNone. A row's tipCount
// must equal the number of real entries, and its list must name the buttons of its mask.
constexpr std::array<int8_t, 8> kItemsTwo{0, 3, N, N, N, N, N, N};
constexpr std::array<int8_t, 8> kItemsFive{0, 1, 2, 3, 7, N, N, N};
constexpr std::array<int8_t, 8> kItemsSeven{0, 1, 2, 3, 4, 5, 7, N};
constexpr std::array<int8_t, 8> kItemsEight{0, 1, 2, 3, 4, 5, 6, 7};
constexpr std::array<int8_t, 8> kItemsFour{0, 1, 2, 3, N, N, N, N};

// Indexed by button: glyphs 13-16 belong to buttons 0-3 on the left, 17-20 to buttons 4-7 on the
// right.
constexpr std::array<Label, 8> kInputLabels{L(13), L(14), L(15), L(16), R(17), R(18), R(19), R(20)};
constexpr std::array<Label, 8> kFourInputLabels{L(13), L(14), L(15), L(16)};

// Each type number stands in one row only, since the search stops at the first match. Where a row
// has remapSubDevice, it is the position of remapButton in the row's item list: in kItemsFive
// button 7 is at index 4, in kItemsSeven at index 6. Rows whose buttons are numbered without a gap
// need no such mapping. The designated initialisers must keep the order in which PanelRow declares
// its fields.
constexpr std::array kPanelRows{
    // First series: white panels with glyphs beside the buttons.
    PanelRow{.types = {259},
             .layout = &kLayoutA,
             .drawn = kTwo,
             .pressable = kTwo,
             .tipItems = kItemsTwo,
             .tipCount = 2,
             .tips = TipRule::Panel,
             .whiteBackground = true,
             .labels = {L(1), {}, {}, L(0)},
             .remapButton = 3,
             .remapSubDevice = 1},
    PanelRow{.types = {260},
             .layout = &kLayoutA,
             .drawn = kTwo,
             .pressable = kTwo,
             .tipItems = kItemsTwo,
             .tipCount = 2,
             .tips = TipRule::Panel,
             .whiteBackground = true,
             .labels = {L(kGlyphUp), {}, {}, L(kGlyphDown)},
             .remapButton = 3,
             .remapSubDevice = 1},
    PanelRow{.types = {261},
             .layout = &kLayoutB,
             .drawn = kFive,
             .pressable = kFive,
             .tipItems = kItemsFive,
             .tipCount = 5,
             .tips = TipRule::Panel,
             .whiteBackground = true,
             .labels = {L(1), L(2), L(3), L(4), {}, {}, {}, R(0)},
             .remapButton = 7,
             .remapSubDevice = 4},
    PanelRow{.types = {262},
             .layout = &kLayoutB,
             .drawn = kSeven,
             .pressable = kSeven,
             .tipItems = kItemsSeven,
             .tipCount = 7,
             .tips = TipRule::Panel,
             .whiteBackground = true,
             .labels = {L(1), L(2), L(3), L(4), R(kGlyphUp), R(kGlyphDown), {}, R(0)},
             .remapButton = 7,
             .remapSubDevice = 6},
    PanelRow{.types = {263},
             .layout = &kLayoutB,
             .drawn = kAll,
             .pressable = kAll,
             .tipItems = kItemsEight,
             .tipCount = 8,
             .tips = TipRule::Panel,
             .whiteBackground = true,
             .labels = {L(1), L(2), L(3), L(4), R(5), R(6), R(7), R(0)}},
    // Input units and the switch interface: their input states, no LEDs.
    PanelRow{.types = {270, 300},
             .drawn = kAll,
             .pressable = kAll,
             .tips = TipRule::InputUnit,
             .art = StateArt::Inputs,
             .ledsShown = false,
             .inputUnit = true,
             .labels = kInputLabels},
    PanelRow{.types = {271, 352},
             .drawn = kFirstFour,
             .pressable = kFirstFour,
             .tips = TipRule::InputUnit,
             .art = StateArt::Inputs,
             .ledsShown = false,
             .inputUnit = true,
             .labels = kFourInputLabels},
    // Second series: grey panels, labels on the buttons, a row of LED spots.
    PanelRow{.types = {332},
             .layout = &kLayoutC,
             .drawn = kTwo,
             .pressable = kTwo,
             .tipItems = kItemsTwo,
             .tipCount = 2,
             .tips = TipRule::Panel,
             .art = StateArt::Large,
             .hasSpots = true,
             .labels = {T('1'), {}, {}, T('O')},
             .spotOf = {0, N, N, 3, N, N, N, N},
             .remapButton = 3,
             .remapSubDevice = 1},
    PanelRow{.types = {333},
             .layout = &kLayoutC,
             .drawn = kTwo,
             .pressable = kTwo,
             .tipItems = kItemsTwo,
             .tipCount = 2,
             .tips = TipRule::Panel,
             .art = StateArt::Large,
             .hasSpots = true,
             .labels = {kUpBold, {}, {}, kDownBold},
             .spotOf = {0, N, N, 3, N, N, N, N},
             .remapButton = 3,
             .remapSubDevice = 1},
    PanelRow{.types = {334},
             .layout = &kLayoutD,
             .drawn = kFive,
             .pressable = kFive,
             .tipItems = kItemsFive,
             .tipCount = 5,
             .tips = TipRule::Panel,
             .art = StateArt::Mixed334,
             .hasSpots = true,
             .labels = {T('1'), T('2'), T('3'), T('4'), {}, {}, {}, T('O')},
             .spotOf = {0, 1, 4, 5, N, N, N, 3},
             .remapButton = 7,
             .remapSubDevice = 4},
    PanelRow{.types = {335},
             .layout = &kLayoutE,
             .drawn = kSeven,
             .pressable = kSeven,
             .tipItems = kItemsSeven,
             .tipCount = 7,
             .tips = TipRule::Panel,
             .art = StateArt::Mixed335,
             .hasSpots = true,
             .labels = {T('1'), T('2'), T('3'), T('4'), kUpThin, kDownThin, {}, T('O')},
             .spotOf = {0, 1, 2, 3, 4, 5, N, 7},
             .remapButton = 7,
             .remapSubDevice = 6},
    PanelRow{.types = {336},
             .layout = &kLayoutF,
             .drawn = kAll,
             .pressable = kAll,
             .tipItems = kItemsEight,
             .tipCount = 8,
             .tips = TipRule::Panel,
             .art = StateArt::Small,
             .hasSpots = true,
             .labels = {T('1'), T('2'), T('3'), T('4'), T('5'), T('6'), T('7'), T('O')},
             .spotOf = {0, 1, 2, 3, 4, 5, 6, 7}},
    PanelRow{.types = {337},
             .layout = &kLayoutG,
             .drawn = kFirstFour,
             .pressable = kFirstFour,
             .tipItems = kItemsFour,
             .tipCount = 4,
             .tips = TipRule::Panel,
             .art = StateArt::Wide,
             .hasSpots = true,
             .labels = {T('1'), T('2'), T('3'), T('4')},
             .spotOf = {0, 1, 2, 3, N, N, N, N}},
    PanelRow{.types = {338},
             .layout = &kLayoutF,
             .drawn = kAll,
             .pressable = kAll,
             .tipItems = kItemsEight,
             .tipCount = 8,
             .tips = TipRule::Panel,
             .art = StateArt::Small,
             .show = ShowRule::InputTypeSet,
             .hasSpots = true,
             .labels = {kNumber, kNumber, kNumber, kNumber, kNumber, kNumber, kNumber, kNumber},
             .spotOf = {0, 1, 2, 3, 4, 5, 6, 7}},
    // EnOcean: the button modules' four keys, the gateways nothing.
    PanelRow{.types = {365, 366},
             .drawn = kFirstFour,
             .pressable = kFirstFour,
             .tips = TipRule::FirstFour,
             .art = StateArt::Inputs,
             .show = ShowRule::HideFirstByByte,
             .ledsShown = false,
             .labels = kFourInputLabels},
    PanelRow{.types = {364, 379, 380}, .ledsShown = false},
};

// A type the table does not know: nothing drawn, every button pressable.
constexpr PanelRow kFallbackRow{.pressable = kAll};

// Spots 0-3 run down the left edge and 4-7 down the right, just outside the button area of x 9 to
// 69. They are 23 apart like the button rows: the first row spans y 22 to 45, so its middle is
// about 34. A tall button uses the spot of its lower or upper part, as button 7 of type 335 (y 68
// to 114) uses spot 7 at y 103.
constexpr std::array<QPoint, kSpotCount> kSpotCentres{QPoint(6, 34),  QPoint(6, 57),  QPoint(6, 80),
                                                      QPoint(6, 103), QPoint(72, 34), QPoint(72, 57),
                                                      QPoint(72, 80), QPoint(72, 103)};

// Indexed by picture state. The first eight are for the small square buttons; then come pairs in
// the button sizes of layouts C to G: 60 by 46, 30 by 23, 30 by 46 and 60 by 23. A new button size
// in a layout needs a matching entry here.
constexpr std::array<QSize, kStatePictures> kStateSizes{
    QSize(20, 20), QSize(20, 20), QSize(20, 20), QSize(20, 20), QSize(20, 20), QSize(20, 20),
    QSize(20, 20), QSize(20, 20), QSize(60, 46), QSize(60, 46), QSize(30, 23), QSize(30, 23),
    QSize(30, 46), QSize(30, 46), QSize(60, 23), QSize(60, 23)};

// ---- the series ----

constexpr QPoint Q(int x, int y) { return QPoint(x, y); }

// The order of the points is the button order, and a row's glyph list follows it. Here the left
// column comes first, then the right, in steps of 20.
constexpr SeriesPositions kTen{Q(12, 20), Q(12, 40), Q(12, 60), Q(12, 80), Q(12, 100),
                               Q(47, 20), Q(47, 40), Q(47, 60), Q(47, 80), Q(47, 100)};
constexpr SeriesPositions kTwoCentred{Q(30, 40), Q(30, 80)};
constexpr SeriesPositions kFourSquare{Q(12, 40), Q(12, 80), Q(47, 40), Q(47, 80)};
constexpr SeriesPositions kFiveCentred{Q(30, 20), Q(30, 40), Q(30, 60), Q(30, 80), Q(30, 100)};
// The last two points are the right column's, level with the second and fourth buttons on the
// left; type 376 puts the up and down glyphs there.
constexpr SeriesPositions kSeven53x{Q(12, 20),  Q(12, 40), Q(12, 60), Q(12, 80),
                                    Q(12, 100), Q(47, 40), Q(47, 80)};
constexpr SeriesPositions kOne{Q(30, 60)};
// The centre comes last, so in the row for 384-395 the glyph 0 falls on the middle button.
constexpr SeriesPositions kFiveCorners{Q(12, 20), Q(12, 100), Q(47, 20), Q(47, 100), Q(30, 60)};
constexpr SeriesPositions kSix{Q(12, 20), Q(12, 60), Q(12, 100), Q(47, 20), Q(47, 60), Q(47, 100)};
// As kTen but without the point at (47, 80), so the ninth button sits at the bottom right.
constexpr SeriesPositions kNine{Q(12, 20), Q(12, 40), Q(12, 60), Q(12, 80), Q(12, 100),
                                Q(47, 20), Q(47, 40), Q(47, 60), Q(47, 100)};

constexpr int8_t kUp = kGlyphUp;
constexpr int8_t kDown = kGlyphDown;

// Each row gives the first and last type it covers, the button count, the positions and the
// glyphs. The count must match the points in the position list. Type 371 has ten buttons and no
// glyphs at all.
constexpr std::array kRows53x{
    SeriesRow{371, 371, 10, &kTen, {N, N, N, N, N, N, N, N, N, N}},
    SeriesRow{372, 372, 2, &kTwoCentred, {1, 0, N, N, N, N, N, N, N, N}},
    SeriesRow{373, 373, 2, &kTwoCentred, {kUp, kDown, N, N, N, N, N, N, N, N}},
    SeriesRow{374, 374, 4, &kFourSquare, {1, 0, kUp, kDown, N, N, N, N, N, N}},
    SeriesRow{375, 375, 5, &kFiveCentred, {1, 2, 3, 4, 0, N, N, N, N, N}},
    SeriesRow{376, 376, 7, &kSeven53x, {1, 2, 3, 4, 0, kUp, kDown, N, N, N}},
    SeriesRow{377, 377, 10, &kTen, {1, 2, 3, 4, 5, 6, 7, kUp, kDown, 0}},
    SeriesRow{378, 378, 10, &kTen, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
};

// The ranges do not overlap but leave gaps: 397 and 398, for example, belong to no row.
constexpr std::array kRows92x{
    SeriesRow{382, 383, 1, &kOne, {N, N, N, N, N, N, N, N, N, N}},
    SeriesRow{384, 395, 5, &kFiveCorners, {1, 2, 3, 4, 0, N, N, N, N, N}},
    SeriesRow{396, 396, 10, &kTen, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
    SeriesRow{399, 402, 6, &kSix, {1, 2, 3, 4, 5, 0, N, N, N, N}},
    SeriesRow{403, 406, 9, &kNine, {1, 2, 3, 4, 5, 6, 7, 8, 0, N}},
    SeriesRow{407, 410, 10, &kTen, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
};

constexpr int kUiKind53x = UIType::Button53x;
constexpr int kUiKind92x = UIType::Button92x;
constexpr SeriesProfile kProfile53x{kUiKind53x, 371, kRows53x};
constexpr SeriesProfile kProfile92x{kUiKind92x, 384, kRows92x};

}  // namespace

// An unknown state gives a default QSize, which Qt regards as invalid, so a caller can tell it
// from a real size.
QSize StateSize(int state) {
    if (state < 0 || state >= kStatePictures) return {};
    return kStateSizes[static_cast<std::size_t>(state)];
}

// The result refers to constant data and stays valid for the whole run. Type 0 is refused
// explicitly, so a zero used as filler in a row's type list cannot match.
const PanelRow& FindPanelRow(int deviceType) {
    for (const PanelRow& row : kPanelRows) {
        if (std::find(row.types.begin(), row.types.end(), deviceType) != row.types.end() && deviceType != 0)
            return row;
    }
    return kFallbackRow;
}

// An index out of range gives (0, 0), which looks like an ordinary point, so a button without a
// spot has to be sorted out before the call.
QPoint SpotCentre(int spot) {
    if (spot < 0 || spot >= kSpotCount) return {};
    return kSpotCentres[static_cast<std::size_t>(spot)];
}

// QRect built from two corners includes both, so the side is 2 * kSpotRadius + 1 and the centre is
// an exact pixel. An invalid spot gives a square around (0, 0), not an empty rectangle.
QRect SpotRect(int spot) {
    const QPoint c = SpotCentre(spot);
    return QRect(QPoint(c.x() - kSpotRadius, c.y() - kSpotRadius),
                 QPoint(c.x() + kSpotRadius, c.y() + kSpotRadius));
}

const SeriesProfile& Profile53x() { return kProfile53x; }
const SeriesProfile& Profile92x() { return kProfile92x; }

// Both ends of a range count: in the 92x profile 384 and 395 give the same row, while 397 gives
// null. The pointer leads into the profile's table and is not the caller's to free.
const SeriesRow* FindSeriesRow(const SeriesProfile& profile, int deviceType) {
    for (const SeriesRow& row : profile.rows) {
        if (deviceType >= row.firstType && deviceType <= row.lastType) return &row;
    }
    return nullptr;
}

// Numbers the buttons from 1, so button 0 gets 1 and button 4 gets 5; the last one is the off
// button. An index outside the series gets no glyph.
int8_t FallbackSeriesGlyph(int button) {
    if (button < 0 || button >= kSeriesButtons) return kNone;
    return button == kSeriesButtons - 1 ? kGlyphOff : static_cast<int8_t>(button + 1);
}

}  // namespace views::buttons
