#pragma once

// The product tables of the Insert menu's add-device submenus and of the
// "Load Interfaces" and "Controls" toolbars. Row n of the load table is
// offered when bit n of the installation's loads mask is set; row n of the
// control table when bit n (rows 0-30) or bit 31 (rows 31 on) of the controls
// mask is set. A row is the product's command: its id, its menu text (the
// prompt is made from it), its picture, its button's position on its toolbar
// (a position no row takes is a separator) and the Insert submenu it is on.

#include <array>
#include <cstdint>
#include <string_view>

#include "resources/glyphs.h"

namespace res {

// The Insert menu's add-device submenus, in their order on the menu.
enum class InsertSubmenu {
    kLoadInterfaceUnits,
    kButtons230,
    kButtons240,
    kButtons530,
    kPellavine,
    kSliders,
    kRotaryControls,
    kInputUnits,
    kSensors,
    kIrReceivers,
};

struct ProductRow {
    int commandId;
    std::string_view text;  // the menu text, with its mnemonic
    Picture picture;
    int toolbarSlot;
    InsertSubmenu submenu = InsertSubmenu::kLoadInterfaceUnits;  // every load row's
};

inline constexpr int kLastOwnBitRow = 31;  // control rows from here on follow bit 31

namespace product_rows {

using enum Glyph;
using enum Hue;
using enum InsertSubmenu;

// command id, menu text, picture, toolbar slot (, submenu)
inline constexpr auto kLoads = std::to_array<ProductRow>({
    {32799, "&Ballast", {Ballast, 0, kLoadBlue}, 0},
    {32927, "DIN &Rail 1-10 Volt Converter", {Converter, 1, kLoadBlue}, 2},
    {32939, "Ballast &Style 1-10 Volt Converter", {Converter, 0, kLoadBlue}, 1},
    {32940, "&Transistor Dimmer", {Dimmer, 1, kDimmerOrange}, 3},
    {33029, "&Universal Dimmer", {Dimmer, 4, kDimmerOrange}, 4},
    {32982, "&500 Watt Thyristor Dimmer", {Dimmer, 0, kDimmerOrange}, 5},
    {32935, "&16A Dimmer 871(s)", {Dimmer, 2, kDimmerOrange}, 6},
    {32936, "&25A Dimmer 873(s)", {Dimmer, 3, kDimmerOrange}, 7},
    {33059, "893 Relay Unit Single Channel", {Relay, 1, kRelayGreen}, 9},
    {33033, "T&REV Converter Single Channel", {Converter, 2, kLoadBlue}, 10},
    {33035, "Corvala4 Single Channel", {Dimmer, 5, kDimmerOrange}, 11},
    {33036, "Blind Controller Single Channel", {Blind, 0, kLoadBlue}, 12},
    {33038, "836Dim8 Dimmer Single Channel", {Dimmer, 8, kDimmerOrange}, 13},
    {33039, "836Dim4 Dimmer Single Channel", {Dimmer, 6, kDimmerOrange}, 14},
    {33040, "896 Relay Unit Single Channel", {Relay, 2, kRelayGreen}, 15},
    {33080, "897 Relay Unit Single Channel", {Relay, 3, kRelayGreen}, 16},
    {33041, "836 Option4", {Controller, 4, kLoadBlue}, 17},
    {33042, "836/SW8 Switching Module Single Channel", {Relay, 4, kRelayGreen}, 18},
    {33043, "836/CTR8 Ballast Controller Single Channel", {Ballast, 1, kLoadBlue}, 19},
    {33044, "878 Ballast Controller Single Channel", {Ballast, 2, kLoadBlue}, 20},
    {33045, "878 Relay Single Channel", {Relay, 5, kRelayGreen}, 21},
    {33054, "866 Dimmer Single Channel", {Dimmer, 7, kDimmerOrange}, 22},
    {33058, "LED Driver", {LedDriver, 0, kLoadBlue}, 23},
    {33032, "R&elay Unit Single Channel", {Relay, 0, kRelayGreen}, 24},
    {33061, "891 Power Relay Unit", {Relay, 6, kAlertRed}, 25},
    {33062, "892 Signal Relay Unit", {Relay, 7, kRelayGreen}, 26},
    {33068, "836Uni8 Dimmer Single Channel", {Dimmer, 9, kDimmerOrange}, 27},
    {33069, "836Dim3 Dimmer Single Channel", {Dimmer, 10, kDimmerOrange}, 28},
    {33070, "883 DALI Controller", {Controller, 0, kLoadBlue}, 29},
    {33071, "884 DALI Controller", {Controller, 1, kLoadBlue}, 30},
});

inline constexpr auto kControls = std::to_array<ProductRow>({
    {32823, "231 2 Button On/Off + IR", {Buttons, 2, kPanelGrey}, 0, kButtons230},
    {32822, "232 2 Button Up/Down + IR", {Buttons, 3, kPanelGrey}, 1, kButtons230},
    {32824, "234 5 Button + IR", {Buttons, 5, kPanelGrey}, 2, kButtons230},
    {32825, "235 7 Button Up/Down + IR", {Buttons, 7, kPanelGrey}, 3, kButtons230},
    {32826, "236 8 Button + IR", {Buttons, 8, kPanelGrey}, 4, kButtons230},
    {32810, "186 Single Slider", {Slider, 1, kPanelGrey}, 6, kSliders},
    {32811, "187 Double Slider", {Slider, 2, kPanelGrey}, 7, kSliders},
    {32812, "154 Rotary", {Rotary, 0, kPanelGrey}, 9, kRotaryControls},
    {32828, "159 IR Receiver", {IrReceiver, 0, kAlertRed}, 10, kIrReceivers},
    {32803, "747 Multisensor", {Multisensor, 0, kSensorPurple}, 12, kSensors},
    {32915, "753 Multisensor", {Multisensor, 1, kSensorPurple}, 13, kSensors},
    {33046, "758 eVor Sensor", {Multisensor, 2, kSensorPurple}, 14, kSensors},
    {33055, "782 Ceiling PIR Detector", {Pir, 0, kSensorPurple}, 15, kSensors},
    {33056, "794 Microwave Detector", {Microwave, 0, kSensorPurple}, 16, kSensors},
    {33057, "795 Tilting Microwave Detector", {Microwave, 1, kSensorPurple}, 17, kSensors},
    {33047, "817 Occupancy Detector Interface", {InputUnit, 1, kSensorPurple}, 19, kSensors},
    {32925, "816 Input Unit", {InputUnit, 4, kInputBrown}, 21, kInputUnits},
    {33037, "952 Input Unit", {InputUnit, 3, kInputBrown}, 22, kInputUnits},
    {32926, "818 Mini Input Unit", {InputUnit, 2, kInputBrown}, 23, kInputUnits},
    {33048, "241 2 Button On/Off + IR", {Buttons, 2, kLoadBlue}, 25, kButtons240},
    {33049, "242 2 Button Up/Down + IR", {Buttons, 3, kLoadBlue}, 26, kButtons240},
    {33050, "244 5 Button + IR", {Buttons, 5, kLoadBlue}, 27, kButtons240},
    {33051, "245 7 Button Up/Down + IR", {Buttons, 7, kLoadBlue}, 28, kButtons240},
    {33052, "246 8 Button + IR", {Buttons, 8, kLoadBlue}, 29, kButtons240},
    {33053, "247 4 Button + IR", {Buttons, 4, kLoadBlue}, 30, kButtons240},
    {33060, "819 Switch Interface", {SwitchInterface, 0, kInputBrown}, 31, kInputUnits},
    {33063, "727 High Bay Sensor", {Pir, 1, kSensorPurple}, 32, kSensors},
    {33064, "728 Wall Mount Sensor", {Pir, 2, kSensorPurple}, 33, kSensors},
    {33065, "835 EnOcean Gateway", {Gateway, 0, kRadioTeal}, 34, kInputUnits},
    {33066, "PT2XX Button Control Top is Off", {Rocker, 0, kRadioTeal}, 35, kInputUnits},
    {33067, "PT2XX Button Control Top is On", {Rocker, 1, kRadioTeal}, 36, kInputUnits},
    {33072, "530 10 Button Custom + IR", {Buttons, 10, kRadioTeal}, 38, kButtons530},
    {33073, "531 2 Button On/Off + IR", {Buttons, 2, kRadioTeal}, 39, kButtons530},
    {33074, "532 2 Button Up/Down + IR", {Buttons, 3, kRadioTeal}, 40, kButtons530},
    {33075, "533 4 Button On/Off/Up/Down + IR", {Buttons, 4, kRadioTeal}, 41, kButtons530},
    {33076, "534 5 Button + IR", {Buttons, 5, kRadioTeal}, 42, kButtons530},
    {33077, "535 7 Button Up/Down + IR", {Buttons, 7, kRadioTeal}, 43, kButtons530},
    {33078, "536 10 Button Up/Down + IR", {Buttons, 9, kRadioTeal}, 44, kButtons530},
    {33079, "539 10 Button + IR", {Buttons, 6, kRadioTeal}, 45, kButtons530},
    {33081, "729 PIR Spot Detector", {Pir, 3, kSensorPurple}, 18, kSensors},
    {33086, "641 Pellavine Intensity", {Pellavine, 0, kDimmerOrange}, 47, kPellavine},
    {33087, "642 Pellavine Colour Temprature", {Pellavine, 1, kDimmerOrange}, 48, kPellavine},
    {33088, "643 Pellavine Full Colour", {Pellavine, 2, kDimmerOrange}, 49, kPellavine},
    {33082, "736 PIR Detector", {Pir, 0, kLoadBlue}, 51, kSensors},
    {33083, "737 Multisensor", {Multisensor, 0, kLoadBlue}, 52, kSensors},
    {33085, "738 High Bay Sensor", {Pir, 1, kLoadBlue}, 53, kSensors},
    {33084, "763 Multisensor", {Multisensor, 1, kLoadBlue}, 54, kSensors},
});

}  // namespace product_rows

inline constexpr const auto& kLoadProductTable = product_rows::kLoads;
inline constexpr const auto& kControlProductTable = product_rows::kControls;
inline constexpr std::size_t kLoadProductRows = kLoadProductTable.size();
inline constexpr std::size_t kControlProductRows = kControlProductTable.size();

// Each load row is on the load submenu, each control row on a control submenu.
constexpr bool OnTheirSubmenus() {
    for (const ProductRow& row : kLoadProductTable)
        if (row.submenu != InsertSubmenu::kLoadInterfaceUnits) return false;
    for (const ProductRow& row : kControlProductTable)
        if (row.submenu == InsertSubmenu::kLoadInterfaceUnits) return false;
    return true;
}
static_assert(OnTheirSubmenus());

// The mask bit that offers a control row.
constexpr int ControlMaskBit(int row) { return row < kLastOwnBitRow ? row : kLastOwnBitRow; }

// Whether a mask offers a row of table 0 (loads) or 1 (controls).
constexpr bool IsProductOffered(uint32_t mask, int table, int row) {
    const int bit = table == 0 ? row : ControlMaskBit(row);
    return bit >= 0 && bit < 32 && ((mask >> bit) & 1u) != 0;
}

}  // namespace res
