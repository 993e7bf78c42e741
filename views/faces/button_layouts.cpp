/*
 * Holds the geometry, labels and picture choices of the push-button faces as constant tables and
 * finds the entry for a device type. The type goes through FindDeviceType to its catalogue row,
 * whose face row, counted from 1 within its kind of face, picks an entry of the panel table or of
 * one of the two series tables. Small builder functions put the panel rows together at compile
 * time from a layout, a button mask and labels. The order of the entries is a contract with the
 * catalogue: one inserted in the middle moves the later types to the wrong face.
 */
#include "views/faces/button_layouts.h"

#include <algorithm>

#include "dali/device_catalogue_rows.h"
#include "network/ui_interfaces.h"

namespace views::buttons {
namespace {

constexpr int16_t kSmall = 20;  // first-series buttons and inputs

// Width and height default to 20, so P(12, 26) covers x 12 to 31 and y 26 to 45. A {} in a layout
// has width 0, which Place::IsPlaced takes as not placed.
constexpr Place P(int16_t x, int16_t y, int16_t w = kSmall, int16_t h = kSmall) { return {x, y, w, h}; }

// Layouts A-G; unlisted buttons are not placed.
constexpr PanelLayout kLayoutA{P(30, 39), {}, {}, P(30, 80)};
constexpr PanelLayout kLayoutB{P(12, 26), P(12, 48), P(12, 70), P(12, 92),
                               P(47, 26), P(47, 48), P(47, 70), P(47, 92)};
// The lower key starts where the upper one ends, 22 + 46 = 68. It is button 3, not 1, so kTwo
// selects the pair here as in kLayoutA.
constexpr PanelLayout kLayoutC{P(9, 22, 60, 46), {}, {}, P(9, 68, 60, 46)};
// Buttons run down the left column, then down the right one: 0 and 1 at x 9, 2 and 3 at x 39.
// Button 7 takes the full width below them.
constexpr PanelLayout kLayoutD{
    P(9, 22, 30, 23), P(9, 45, 30, 23), P(39, 22, 30, 23), P(39, 45, 30, 23), {}, {}, {}, P(9, 68, 60, 46)};
// Button 7 is 46 high and stands beside both button 2 and button 3, filling y 68 to 113; button 6
// has no place.
constexpr PanelLayout kLayoutE{P(9, 22, 30, 23),
                               P(9, 45, 30, 23),
                               P(9, 68, 30, 23),
                               P(9, 91, 30, 23),
                               P(39, 22, 30, 23),
                               P(39, 45, 30, 23),
                               {},
                               P(39, 68, 30, 46)};
constexpr PanelLayout kLayoutF{P(9, 22, 30, 23),  P(9, 45, 30, 23),  P(9, 68, 30, 23),  P(9, 91, 30, 23),
                               P(39, 22, 30, 23), P(39, 45, 30, 23), P(39, 68, 30, 23), P(39, 91, 30, 23)};
constexpr PanelLayout kLayoutG{P(9, 22, 60, 23), P(9, 45, 60, 23), P(9, 68, 60, 23), P(9, 91, 60, 23)};

// The number is the index of a glyph picture, not always the digit seen: 1 to 9 show their own
// digit, but the input units' digits start at 12.
constexpr Label L(int8_t glyph) { return {LabelArt::GlyphLeft, glyph, 0}; }
constexpr Label R(int8_t glyph) { return {LabelArt::GlyphRight, glyph, 0}; }
constexpr Label T(char text) { return {LabelArt::Text, kNone, text}; }
constexpr Label kNumber{LabelArt::Number, kNone, 0};
constexpr Label kUpBold{LabelArt::ChevronUpBold, kNone, 0};
constexpr Label kDownBold{LabelArt::ChevronDownBold, kNone, 0};
constexpr Label kUpThin{LabelArt::ChevronUpThin, kNone, 0};
constexpr Label kDownThin{LabelArt::ChevronDownThin, kNone, 0};

constexpr int8_t N = kNone;
constexpr uint8_t kAll = 0xFF;
constexpr uint8_t kTwo = 0x09;        // buttons 0, 3
constexpr uint8_t kFive = 0x8F;       // 0-3, 7
constexpr uint8_t kSeven = 0xBF;      // 0-5, 7
constexpr uint8_t kFirstFour = 0x0F;  // 0-3

// Glyph 12 shows a 0, so 13 to 20 show 1 to 8: button 0 is labelled 1 and button 7 is labelled 8.
constexpr std::array<Label, 8> kInputLabels{L(13), L(14), L(15), L(16), R(17), R(18), R(19), R(20)};
constexpr std::array<Label, 8> kFourInputLabels{L(13), L(14), L(15), L(16)};

// The one button of a panel whose sub-device is not its index, and that sub-device.
struct Remap {
    // Both stay kNone where each button's index is its sub-device. With {7, 4} a panel of buttons
    // 0 to 3 and 7 uses sub-devices 0 to 4 without a gap.
    int8_t button = kNone;
    int8_t subDevice = kNone;
};

// A panel of the two series: the buttons of `buttons` are drawn and can be
// pressed, and their tips are the panel's names in button order.
constexpr PanelRow PanelKeys(const PanelLayout& layout, uint8_t buttons, const std::array<Label, 8>& labels,
                             Remap remap) {
    // One mask sets both what is drawn and what can be pressed, so the two cannot differ for these
    // panels. Fields not set here keep the defaults of PanelRow.
    PanelRow row{.layout = &layout, .drawn = buttons, .pressable = buttons, .tips = TipRule::Panel};
    for (std::size_t i = 0; i < kPanelButtons; ++i) {
        // Packs the set bits in rising order: mask 0x8F gives the items 0, 1, 2, 3, 7 and a count
        // of 5. Entries past the count stay kNone.
        if ((buttons >> i) & 1u)
            row.tipItems[static_cast<std::size_t>(row.tipCount++)] = static_cast<int8_t>(i);
    }
    row.labels = labels;
    row.remapButton = remap.button;
    row.remapSubDevice = remap.subDevice;
    return row;
}

// First series: white panels with glyphs beside the buttons.
constexpr PanelRow FirstSeries(const PanelLayout& layout, uint8_t buttons, const std::array<Label, 8>& labels,
                               Remap remap = {}) {
    // The art is left at its default, StateArt::FirstSeries, which chooses among S0 to S3.
    PanelRow row = PanelKeys(layout, buttons, labels, remap);
    row.whiteBackground = true;
    return row;
}

// Second series: grey panels, labels on the buttons, a row of LED spots.
constexpr PanelRow SecondSeries(const PanelLayout& layout, uint8_t buttons, StateArt art,
                                const std::array<Label, 8>& labels, const std::array<int8_t, 8>& spots,
                                Remap remap = {}, ShowRule show = ShowRule::All) {
    // The art has to suit the layout, as each state picture has a fixed size: Large goes with
    // kLayoutC, Small with kLayoutF, Wide with kLayoutG. Spots are listed per button, so with {0,
    // 1, 4, ...} button 2 lights spot 4, the top one on the right.
    PanelRow row = PanelKeys(layout, buttons, labels, remap);
    row.art = art;
    row.show = show;
    row.hasSpots = true;
    row.spotOf = spots;
    return row;
}

// Input units and the switch interface: their input states, no LEDs.
constexpr PanelRow InputUnit(uint8_t inputs, const std::array<Label, 8>& labels) {
    // No layout is given, so the face keeps the one it has and the mask chooses among its places.
    // Designated initialisers must stay in the order of PanelRow's members.
    return {.drawn = inputs,
            .pressable = inputs,
            .tips = TipRule::InputUnit,
            .art = StateArt::Inputs,
            .ledsShown = false,
            .inputUnit = true,
            .labels = labels};
}

// The push-button faces, in the order of the device catalogue's face rows
// (faceRow n is row n - 1); a type without one gets the fallback row.
constexpr std::array kPanelRows{
    FirstSeries(kLayoutA, kTwo, {L(1), {}, {}, L(0)}, {3, 1}),                         // face row 1: 231
    FirstSeries(kLayoutA, kTwo, {L(kGlyphUp), {}, {}, L(kGlyphDown)}, {3, 1}),         // face row 2: 232
    FirstSeries(kLayoutB, kFive, {L(1), L(2), L(3), L(4), {}, {}, {}, R(0)}, {7, 4}),  // face row 3: 234
    FirstSeries(kLayoutB, kSeven, {L(1), L(2), L(3), L(4), R(kGlyphUp), R(kGlyphDown), {}, R(0)},
                {7, 6}),                                                            // face row 4: 235
    FirstSeries(kLayoutB, kAll, {L(1), L(2), L(3), L(4), R(5), R(6), R(7), R(0)}),  // face row 5: 236
    InputUnit(kAll, kInputLabels),                                                  // face row 6: 816, 952
    InputUnit(kFirstFour, kFourInputLabels),                                        // face row 7: 818, 819
    // face row 8: 241
    SecondSeries(kLayoutC, kTwo, StateArt::Large, {T('1'), {}, {}, T('O')}, {0, N, N, 3, N, N, N, N}, {3, 1}),
    // face row 9: 242
    SecondSeries(kLayoutC, kTwo, StateArt::Large, {kUpBold, {}, {}, kDownBold}, {0, N, N, 3, N, N, N, N},
                 {3, 1}),
    // face row 10: 244
    SecondSeries(kLayoutD, kFive, StateArt::Mixed334, {T('1'), T('2'), T('3'), T('4'), {}, {}, {}, T('O')},
                 {0, 1, 4, 5, N, N, N, 3}, {7, 4}),
    // face row 11: 245
    SecondSeries(kLayoutE, kSeven, StateArt::Mixed335,
                 {T('1'), T('2'), T('3'), T('4'), kUpThin, kDownThin, {}, T('O')}, {0, 1, 2, 3, 4, 5, N, 7},
                 {7, 6}),
    // face row 12: 246
    SecondSeries(kLayoutF, kAll, StateArt::Small,
                 {T('1'), T('2'), T('3'), T('4'), T('5'), T('6'), T('7'), T('O')}, {0, 1, 2, 3, 4, 5, 6, 7}),
    // face row 13: 247
    SecondSeries(kLayoutG, kFirstFour, StateArt::Wide, {T('1'), T('2'), T('3'), T('4')},
                 {0, 1, 2, 3, N, N, N, N}),
    // face row 14: 248
    SecondSeries(kLayoutF, kAll, StateArt::Small,
                 {kNumber, kNumber, kNumber, kNumber, kNumber, kNumber, kNumber, kNumber},
                 {0, 1, 2, 3, 4, 5, 6, 7}, {}, ShowRule::InputTypeSet),
    // EnOcean: the button modules' four keys, the gateways nothing.
    // face row 15: PT2XX button modules
    PanelRow{.drawn = kFirstFour,
             .pressable = kFirstFour,
             .tips = TipRule::FirstFour,
             .art = StateArt::Inputs,
             .show = ShowRule::HideFirstByByte,
             .ledsShown = false,
             .labels = kFourInputLabels},
    // face row 16: 835 gateways
    PanelRow{.ledsShown = false},
};

// A type the table does not know: nothing drawn, every button pressable.
constexpr PanelRow kFallbackRow{.pressable = kAll};

// Spots 0 to 3 run down the left edge and 4 to 7 down the right, outside the keys, which span x 9
// to 68. Their step of 23 is the height of a small key: keys at y 22, 45, 68 and 91 have their
// spots at 34, 57, 80 and 103, near the middle.
constexpr std::array<QPoint, kSpotCount> kSpotCentres{QPoint(6, 34),  QPoint(6, 57),  QPoint(6, 80),
                                                      QPoint(6, 103), QPoint(72, 34), QPoint(72, 57),
                                                      QPoint(72, 80), QPoint(72, 103)};

// Indexed by State, so it must follow that order. From S8 on the sizes equal the key sizes in
// layouts C to G, and the pads are drawn to them: a key resized in a layout needs the same change
// here.
constexpr std::array<QSize, kStatePictures> kStateSizes{
    QSize(20, 20), QSize(20, 20), QSize(20, 20), QSize(20, 20), QSize(20, 20), QSize(20, 20),
    QSize(20, 20), QSize(20, 20), QSize(60, 46), QSize(60, 46), QSize(30, 23), QSize(30, 23),
    QSize(30, 46), QSize(30, 46), QSize(60, 23), QSize(60, 23)};

// ---- the series ----

constexpr QPoint Q(int x, int y) { return QPoint(x, y); }

// Top-left corners only. The step of 20 in y equals kSeriesButtonSize, so the keys of a column
// touch without overlapping.
constexpr SeriesPositions kTen{Q(12, 20), Q(12, 40), Q(12, 60), Q(12, 80), Q(12, 100),
                               Q(47, 20), Q(47, 40), Q(47, 60), Q(47, 80), Q(47, 100)};
// Entries past the ones given are QPoint(0, 0), which looks like a real position, so
// SeriesRow::count has to bound any walk over them. An x of 30 centres a key 20 wide on the face
// of 79.
constexpr SeriesPositions kTwoCentred{Q(30, 40), Q(30, 80)};
constexpr SeriesPositions kFourSquare{Q(12, 40), Q(12, 80), Q(47, 40), Q(47, 80)};
constexpr SeriesPositions kFiveCentred{Q(30, 20), Q(30, 40), Q(30, 60), Q(30, 80), Q(30, 100)};
// The last two positions, in the right column, take the up and down glyphs of face row 6.
constexpr SeriesPositions kSeven53x{Q(12, 20),  Q(12, 40), Q(12, 60), Q(12, 80),
                                    Q(12, 100), Q(47, 40), Q(47, 80)};
constexpr SeriesPositions kOne{Q(30, 60)};
// The corners come first and the centre last, which puts the off sign of face row 2 in the middle.
constexpr SeriesPositions kFiveCorners{Q(12, 20), Q(12, 100), Q(47, 20), Q(47, 100), Q(30, 60)};
constexpr SeriesPositions kSix{Q(12, 20), Q(12, 60), Q(12, 100), Q(47, 20), Q(47, 60), Q(47, 100)};
// The right column skips y 80, so the ninth key, the off sign of face row 5, stays at the bottom
// right.
constexpr SeriesPositions kNine{Q(12, 20), Q(12, 40), Q(12, 60), Q(12, 80), Q(12, 100),
                                Q(47, 20), Q(47, 40), Q(47, 60), Q(47, 100)};

constexpr int8_t kUp = kGlyphUp;
constexpr int8_t kDown = kGlyphDown;

// Glyphs run in the order of the positions, so the two must be changed together. In face row 7,
// buttons 7, 8 and 9 are up, down and off.
constexpr std::array kRows53x{
    SeriesRow{10, &kTen, {N, N, N, N, N, N, N, N, N, N}},              // face row 1: 530
    SeriesRow{2, &kTwoCentred, {1, 0, N, N, N, N, N, N, N, N}},        // face row 2: 531
    SeriesRow{2, &kTwoCentred, {kUp, kDown, N, N, N, N, N, N, N, N}},  // face row 3: 532
    SeriesRow{4, &kFourSquare, {1, 0, kUp, kDown, N, N, N, N, N, N}},  // face row 4: 533
    SeriesRow{5, &kFiveCentred, {1, 2, 3, 4, 0, N, N, N, N, N}},       // face row 5: 534
    SeriesRow{7, &kSeven53x, {1, 2, 3, 4, 0, kUp, kDown, N, N, N}},    // face row 6: 535
    SeriesRow{10, &kTen, {1, 2, 3, 4, 5, 6, 7, kUp, kDown, 0}},        // face row 7: 536
    SeriesRow{10, &kTen, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},              // face row 8: 539
};

// Face rows start at 1 again here, apart from those of kRows53x. Types that share a face row share
// the entry.
constexpr std::array kRows92x{
    SeriesRow{1, &kOne, {N, N, N, N, N, N, N, N, N, N}},          // face row 1: 659
    SeriesRow{5, &kFiveCorners, {1, 2, 3, 4, 0, N, N, N, N, N}},  // face row 2: 643, 642, 641
    SeriesRow{10, &kTen, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},         // face row 3: 924
    SeriesRow{6, &kSix, {1, 2, 3, 4, 5, 0, N, N, N, N}},          // face row 4: 613
    SeriesRow{9, &kNine, {1, 2, 3, 4, 5, 6, 7, 8, 0, N}},         // face row 5: 618
    SeriesRow{10, &kTen, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},         // face row 6: 624
};

constexpr int kUiKind53x = UIType::Button53x;
constexpr int kUiKind92x = UIType::Button92x;
// The rows member is a span that owns nothing; it stays valid because the table it views is
// static.
constexpr SeriesProfile kProfile53x{kUiKind53x, device_catalogue::DefaultFace(UIType::Button53x), kRows53x};
constexpr SeriesProfile kProfile92x{kUiKind92x, device_catalogue::DefaultFace(UIType::Button92x), kRows92x};

}  // namespace

// An index outside the table gives a default QSize, which Qt treats as invalid, and a pixmap of
// that size is null.
QSize StateSize(int state) {
    if (state < 0 || state >= kStatePictures) return {};
    return kStateSizes[static_cast<std::size_t>(state)];
}

// There is no null to test for: a type that is unknown, of another kind or without a face row gets
// the fallback row. The reference is to static data and may be kept.
const PanelRow& FindPanelRow(int deviceType) {
    const DeviceCatalogueRow* row = FindDeviceType(deviceType);
    // The kind is tested because a face row number has meaning only within its kind. Zero must be
    // caught here, as 0 - 1u below would wrap to a huge index.
    if (row == nullptr || row->uiKind != UIType::Button || row->faceRow == 0 ||
        row->faceRow > kPanelRows.size())
        return kFallbackRow;
    // Face row 3 reads entry 2, the five-button panel on kLayoutB.
    return kPanelRows[row->faceRow - 1u];
}

// An index outside 0 to 7, kNone included, gives (0, 0), which cannot be told from a position, so
// test a button's spotOf for kNone first.
QPoint SpotCentre(int spot) {
    if (spot < 0 || spot >= kSpotCount) return {};
    return kSpotCentres[static_cast<std::size_t>(spot)];
}

// A QRect made from two points includes both corners, so radius 2 gives 5 by 5 pixels: spot 0 at
// (6, 34) covers x 4 to 8 and y 32 to 36.
QRect SpotRect(int spot) {
    const QPoint c = SpotCentre(spot);
    return QRect(QPoint(c.x() - kSpotRadius, c.y() - kSpotRadius),
                 QPoint(c.x() + kSpotRadius, c.y() + kSpotRadius));
}

const SeriesProfile& Profile53x() { return kProfile53x; }
const SeriesProfile& Profile92x() { return kProfile92x; }

// Looks up as FindPanelRow does, but reports a miss as null. The pointer leads into the profile's
// static table and is not the caller's to delete.
const SeriesRow* FindSeriesRow(const SeriesProfile& profile, int deviceType) {
    const DeviceCatalogueRow* row = FindDeviceType(deviceType);
    if (row == nullptr || row->uiKind != profile.uiKind || row->faceRow == 0 ||
        row->faceRow > profile.rows.size())
        return nullptr;
    return &profile.rows[row->faceRow - 1u];
}

// Gives the same order as face row 8 of kRows53x: button 0 gets glyph 1, button 8 glyph 9 and
// button 9 glyph 0. Any other index gets kNone.
int8_t FallbackSeriesGlyph(int button) {
    if (button < 0 || button >= kSeriesButtons) return kNone;
    return button == kSeriesButtons - 1 ? kGlyphOff : static_cast<int8_t>(button + 1);
}

}  // namespace views::buttons
