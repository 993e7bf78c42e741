#pragma once

// The product tables of the Insert menu's add-device submenus and of the
// "Load Interfaces" and "Controls" toolbars. Row n of the load table is
// offered when bit n of the installation's loads mask is set; row n of the
// control table when bit n (rows 0-31) or bit 31 (rows 32-46) of the controls
// mask is set. A row is the product's command: its id, its menu text (the
// prompt is made from it), its picture and its button's position on its
// toolbar (a position no row takes is a separator).

#include <array>
#include <cstdint>
#include <string_view>

#include "resources/glyphs.h"

namespace res {

struct ProductRow {
    int commandId;
    std::string_view text;  // the menu text, with its mnemonic
    Picture picture;
    int toolbarSlot;
};

inline constexpr std::size_t kLoadProductRows = 30;
inline constexpr std::size_t kControlProductRows = 47;
inline constexpr int kLastOwnBitRow = 31;  // control rows from here on follow bit 31

inline constexpr std::array<ProductRow, kLoadProductRows> kLoadProductTable{{
    {32799, "&Ballast", {Glyph::Ballast, 0, Hue::kLoadBlue}, 0},
    {32927, "DIN &Rail 1-10 Volt Converter", {Glyph::Converter, 1, Hue::kLoadBlue}, 2},
    {32939, "Ballast &Style 1-10 Volt Converter", {Glyph::Converter, 0, Hue::kLoadBlue}, 1},
    {32940, "&Transistor Dimmer", {Glyph::Dimmer, 1, Hue::kDimmerOrange}, 3},
    {33029, "&Universal Dimmer", {Glyph::Dimmer, 4, Hue::kDimmerOrange}, 4},
    {32982, "&500 Watt Thyristor Dimmer", {Glyph::Dimmer, 0, Hue::kDimmerOrange}, 5},
    {32935, "&16A Dimmer 871(s)", {Glyph::Dimmer, 2, Hue::kDimmerOrange}, 6},
    {32936, "&25A Dimmer 873(s)", {Glyph::Dimmer, 3, Hue::kDimmerOrange}, 7},
    {33059, "893 Relay Unit Single Channel", {Glyph::Relay, 1, Hue::kRelayGreen}, 9},
    {33033, "T&REV Converter Single Channel", {Glyph::Converter, 2, Hue::kLoadBlue}, 10},
    {33035, "Corvala4 Single Channel", {Glyph::Dimmer, 5, Hue::kDimmerOrange}, 11},
    {33036, "Blind Controller Single Channel", {Glyph::Blind, 0, Hue::kLoadBlue}, 12},
    {33038, "836Dim8 Dimmer Single Channel", {Glyph::Dimmer, 8, Hue::kDimmerOrange}, 13},
    {33039, "836Dim4 Dimmer Single Channel", {Glyph::Dimmer, 6, Hue::kDimmerOrange}, 14},
    {33040, "896 Relay Unit Single Channel", {Glyph::Relay, 2, Hue::kRelayGreen}, 15},
    {33080, "897 Relay Unit Single Channel", {Glyph::Relay, 3, Hue::kRelayGreen}, 16},
    {33041, "836 Option4", {Glyph::Controller, 4, Hue::kLoadBlue}, 17},
    {33042, "836/SW8 Switching Module Single Channel", {Glyph::Relay, 4, Hue::kRelayGreen}, 18},
    {33043, "836/CTR8 Ballast Controller Single Channel", {Glyph::Ballast, 1, Hue::kLoadBlue}, 19},
    {33044, "878 Ballast Controller Single Channel", {Glyph::Ballast, 2, Hue::kLoadBlue}, 20},
    {33045, "878 Relay Single Channel", {Glyph::Relay, 5, Hue::kRelayGreen}, 21},
    {33054, "866 Dimmer Single Channel", {Glyph::Dimmer, 7, Hue::kDimmerOrange}, 22},
    {33058, "LED Driver", {Glyph::LedDriver, 0, Hue::kLoadBlue}, 23},
    {33032, "R&elay Unit Single Channel", {Glyph::Relay, 0, Hue::kRelayGreen}, 24},
    {33061, "891 Power Relay Unit", {Glyph::Relay, 6, Hue::kAlertRed}, 25},
    {33062, "892 Signal Relay Unit", {Glyph::Relay, 7, Hue::kRelayGreen}, 26},
    {33068, "836Uni8 Dimmer Single Channel", {Glyph::Dimmer, 9, Hue::kDimmerOrange}, 27},
    {33069, "836Dim3 Dimmer Single Channel", {Glyph::Dimmer, 10, Hue::kDimmerOrange}, 28},
    {33070, "883 DALI Controller", {Glyph::Controller, 0, Hue::kLoadBlue}, 29},
    {33071, "884 DALI Controller", {Glyph::Controller, 1, Hue::kLoadBlue}, 30},
}};

inline constexpr std::array<ProductRow, kControlProductRows> kControlProductTable{{
    {32823, "231 2 Button On/Off + IR", {Glyph::Buttons, 2, Hue::kPanelGrey}, 0},
    {32822, "232 2 Button Up/Down + IR", {Glyph::Buttons, 3, Hue::kPanelGrey}, 1},
    {32824, "234 5 Button + IR", {Glyph::Buttons, 5, Hue::kPanelGrey}, 2},
    {32825, "235 7 Button Up/Down + IR", {Glyph::Buttons, 7, Hue::kPanelGrey}, 3},
    {32826, "236 8 Button + IR", {Glyph::Buttons, 8, Hue::kPanelGrey}, 4},
    {32810, "186 Single Slider", {Glyph::Slider, 1, Hue::kPanelGrey}, 6},
    {32811, "187 Double Slider", {Glyph::Slider, 2, Hue::kPanelGrey}, 7},
    {32812, "154 Rotary", {Glyph::Rotary, 0, Hue::kPanelGrey}, 9},
    {32828, "159 IR Receiver", {Glyph::IrReceiver, 0, Hue::kAlertRed}, 10},
    {32803, "747 Multisensor", {Glyph::Multisensor, 0, Hue::kSensorPurple}, 12},
    {32915, "753 Multisensor", {Glyph::Multisensor, 1, Hue::kSensorPurple}, 13},
    {33046, "758 eVor Sensor", {Glyph::Multisensor, 2, Hue::kSensorPurple}, 14},
    {33055, "782 Ceiling PIR Detector", {Glyph::Pir, 0, Hue::kSensorPurple}, 15},
    {33056, "794 Microwave Detector", {Glyph::Microwave, 0, Hue::kSensorPurple}, 16},
    {33057, "795 Tilting Microwave Detector", {Glyph::Microwave, 1, Hue::kSensorPurple}, 17},
    {33047, "817 Occupancy Detector Interface", {Glyph::InputUnit, 1, Hue::kSensorPurple}, 19},
    {32925, "816 Input Unit", {Glyph::InputUnit, 4, Hue::kInputBrown}, 21},
    {33037, "952 Input Unit", {Glyph::InputUnit, 3, Hue::kInputBrown}, 22},
    {32926, "818 Mini Input Unit", {Glyph::InputUnit, 2, Hue::kInputBrown}, 23},
    {33048, "241 2 Button On/Off + IR", {Glyph::Buttons, 2, Hue::kLoadBlue}, 25},
    {33049, "242 2 Button Up/Down + IR", {Glyph::Buttons, 3, Hue::kLoadBlue}, 26},
    {33050, "244 5 Button + IR", {Glyph::Buttons, 5, Hue::kLoadBlue}, 27},
    {33051, "245 7 Button Up/Down + IR", {Glyph::Buttons, 7, Hue::kLoadBlue}, 28},
    {33052, "246 8 Button + IR", {Glyph::Buttons, 8, Hue::kLoadBlue}, 29},
    {33053, "247 4 Button + IR", {Glyph::Buttons, 4, Hue::kLoadBlue}, 30},
    {33060, "819 Switch Interface", {Glyph::SwitchInterface, 0, Hue::kInputBrown}, 31},
    {33063, "727 High Bay Sensor", {Glyph::Pir, 1, Hue::kSensorPurple}, 32},
    {33064, "728 Wall Mount Sensor", {Glyph::Pir, 2, Hue::kSensorPurple}, 33},
    {33065, "835 EnOcean Gateway", {Glyph::Gateway, 0, Hue::kRadioTeal}, 34},
    {33066, "PT2XX Button Control Top is Off", {Glyph::Rocker, 0, Hue::kRadioTeal}, 35},
    {33067, "PT2XX Button Control Top is On", {Glyph::Rocker, 1, Hue::kRadioTeal}, 36},
    {33072, "530 10 Button Custom + IR", {Glyph::Buttons, 10, Hue::kRadioTeal}, 38},
    {33073, "531 2 Button On/Off + IR", {Glyph::Buttons, 2, Hue::kRadioTeal}, 39},
    {33074, "532 2 Button Up/Down + IR", {Glyph::Buttons, 3, Hue::kRadioTeal}, 40},
    {33075, "533 4 Button On/Off/Up/Down + IR", {Glyph::Buttons, 4, Hue::kRadioTeal}, 41},
    {33076, "534 5 Button + IR", {Glyph::Buttons, 5, Hue::kRadioTeal}, 42},
    {33077, "535 7 Button Up/Down + IR", {Glyph::Buttons, 7, Hue::kRadioTeal}, 43},
    {33078, "536 10 Button Up/Down + IR", {Glyph::Buttons, 9, Hue::kRadioTeal}, 44},
    {33079, "539 10 Button + IR", {Glyph::Buttons, 6, Hue::kRadioTeal}, 45},
    {33081, "729 PIR Spot Detector", {Glyph::Pir, 3, Hue::kSensorPurple}, 18},
    {33086, "641 Pellavine Intensity", {Glyph::Pellavine, 0, Hue::kDimmerOrange}, 47},
    {33087, "642 Pellavine Colour Temprature", {Glyph::Pellavine, 1, Hue::kDimmerOrange}, 48},
    {33088, "643 Pellavine Full Colour", {Glyph::Pellavine, 2, Hue::kDimmerOrange}, 49},
    {33082, "736 PIR Detector", {Glyph::Pir, 0, Hue::kLoadBlue}, 51},
    {33083, "737 Multisensor", {Glyph::Multisensor, 0, Hue::kLoadBlue}, 52},
    {33085, "738 High Bay Sensor", {Glyph::Pir, 1, Hue::kLoadBlue}, 53},
    {33084, "763 Multisensor", {Glyph::Multisensor, 1, Hue::kLoadBlue}, 54},
}};

// The mask bit that offers a control row.
constexpr int ControlMaskBit(int row) { return row < kLastOwnBitRow ? row : kLastOwnBitRow; }

// Whether a mask offers a row of table 0 (loads) or 1 (controls).
constexpr bool IsProductOffered(uint32_t mask, int table, int row) {
    const int bit = table == 0 ? row : ControlMaskBit(row);
    return bit >= 0 && bit < 32 && ((mask >> bit) & 1u) != 0;
}

}  // namespace res
