#pragma once

// What the push-button faces draw and let the user press, as data: one row
// per device type (or run of types) of the panels, input units and EnOcean
// devices, and the per-type rows of the 53x and 92x panel series. Drawing,
// hit tests, the press machine, the LED spots, the tips and the right-click
// sub-devices all read these rows; nothing about a type is coded elsewhere.

#include <QPoint>
#include <QRect>

#include <array>
#include <cstdint>
#include <span>

#include "dali/device_catalogue.h"

namespace views::buttons {

inline constexpr int kFaceWidth = 79;
inline constexpr int kFaceHeight = 124;
inline constexpr int kPanelButtons = 8;
inline constexpr int kSeriesButtons = 10;
inline constexpr int kStatePictures = 16;
inline constexpr int kGlyphPictures = 22;
inline constexpr int kGlyphWidth = 4;
inline constexpr int kGlyphHeight = 5;
inline constexpr int kSpotCount = 8;
inline constexpr int kSpotRadius = 2;
inline constexpr int8_t kNone = -1;

// State pictures.
enum State : int8_t {
    kS0,
    kS1,
    kS2,
    kS3,  // first-series button: released, pressed, with LED on
    kS4,
    kS5,  // momentary input: pressed, released
    kS6,
    kS7,  // latching input: off, on
    kS8,
    kS9,  // second series, large: pressed, released
    kS10,
    kS11,  // small
    kS12,
    kS13,  // tall
    kS14,
    kS15,  // wide
};
// Glyph pictures: G0 the off sign, G1..G9 digits, G10 down, G11 up, G12..G20
// digits 0..8 of the input units, G21 never drawn.
inline constexpr int8_t kGlyphOff = 0;
inline constexpr int8_t kGlyphDown = 10;
inline constexpr int8_t kGlyphUp = 11;
inline constexpr int8_t kGlyphInputZero = 12;

// The size of a state picture.
QSize StateSize(int state);

// A button's top-left corner and size; size 0: not placed.
struct Place {
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;

    constexpr bool IsPlaced() const { return width > 0; }
    QRect Rect() const { return IsPlaced() ? QRect(x, y, width, height) : QRect(); }
};

using PanelLayout = std::array<Place, kPanelButtons>;

// How a button's state picture is chosen.
enum class StateArt : uint8_t {
    FirstSeries,  // S0..S3 by pressed and LED
    Inputs,       // by the engine's input state
    Large,        // S8 / S9
    Mixed334,     // button 7 large, the others small
    Mixed335,     // button 7 tall, the others small
    Small,        // S10 / S11
    Wide,         // S14 / S15
};

enum class LabelArt : uint8_t {
    None,
    GlyphLeft,   // glyph 6 pixels left of the button
    GlyphRight,  // glyph 2 pixels right of it
    Text,        // one character centred on the button
    Number,      // the button's position + 1, centred on it
    ChevronUpBold,
    ChevronDownBold,
    ChevronUpThin,
    ChevronDownThin,
};

struct Label {
    LabelArt art = LabelArt::None;
    int8_t glyph = kNone;
    char text = 0;
};

// Where a face's tips come from.
enum class TipRule : uint8_t {
    None,
    Panel,      // the names after the seven infrared ones, over the tip items
    InputUnit,  // per input, the name of the sub-device its key issues
    FirstFour,  // names 0..3 over buttons 0..3
};

// Which drawn buttons are shown.
enum class ShowRule : uint8_t {
    All,
    InputTypeSet,     // only buttons with a non-zero input type
    HideFirstByByte,  // buttons 0 and 1 hidden while image byte 24 is 2
};

struct PanelRow {
    const PanelLayout* layout = nullptr;  // null: the face keeps the one it has
    uint8_t drawn = 0;                    // bit i: button i is drawn
    uint8_t pressable = 0;                // bit i: button i can be pressed
    std::array<int8_t, kPanelButtons> tipItems{kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    int8_t tipCount = 0;  // items of tipItems in use
    TipRule tips = TipRule::None;
    StateArt art = StateArt::FirstSeries;
    ShowRule show = ShowRule::All;
    bool whiteBackground = false;
    bool ledsShown = true;   // the face takes LED states
    bool hasSpots = false;   // the row of LED spots is drawn
    bool inputUnit = false;  // edge inputs, right-click offsets, tip refresh on release
    std::array<Label, kPanelButtons> labels{};
    std::array<int8_t, kPanelButtons> spotOf{kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    int8_t remapButton = kNone;  // the one button whose sub-device is not its index
    int8_t remapSubDevice = kNone;
};

// The layout the face builds at construction, for its initial type.
inline const int kInitialPanelType = DefaultFaceType(UIType::Button);
// The row of a device type; types without one get the fallback row.
const PanelRow& FindPanelRow(int deviceType);
// Centre of LED spot s (0..7).
QPoint SpotCentre(int spot);
QRect SpotRect(int spot);
// Image byte read for ShowRule::HideFirstByByte and the value that hides.
inline constexpr int kHideByte = 24;
inline constexpr uint8_t kHideValue = 2;
// Names before the panels' button names (the infrared inputs).
inline constexpr int kPanelNameOffset = 7;

// ---- the 53x and 92x series ----

using SeriesPositions = std::array<QPoint, kSeriesButtons>;

struct SeriesRow {
    int8_t count = 0;
    const SeriesPositions* positions = nullptr;
    std::array<int8_t, kSeriesButtons> glyphs{kNone, kNone, kNone, kNone, kNone,
                                              kNone, kNone, kNone, kNone, kNone};
};

// One face class of the series.
struct SeriesProfile {
    int uiKind = 0;
    int initialType = 0;
    std::span<const SeriesRow> rows;
    int nameOffset = 13;  // names before the button names
};

const SeriesProfile& Profile53x();
const SeriesProfile& Profile92x();
// The row of a type in a profile, or null (the face keeps its layout).
const SeriesRow* FindSeriesRow(const SeriesProfile& profile, int deviceType);
// Glyph of button j for a type without a row: G(j + 1), button 9 the off sign.
int8_t FallbackSeriesGlyph(int button);
inline constexpr int kSeriesButtonSize = 20;

}  // namespace views::buttons
