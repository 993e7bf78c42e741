#pragma once

// The product tables of the Insert menu's add-device submenus and of the
// "Load Interfaces" and "Controls" toolbars. Row n of the load table is
// offered when bit n of the installation's loads mask is set; row n of the
// control table when bit n (rows 0-31) or bit 31 (rows 32-46) of the controls
// mask is set.

#include <array>
#include <cstdint>
#include <string_view>

namespace res {

struct ProductRow {
    int commandId;
    std::string_view text;  // the menu text, with its mnemonic
};

inline constexpr std::size_t kLoadProductRows = 30;
inline constexpr std::size_t kControlProductRows = 47;
inline constexpr int kLastOwnBitRow = 31;  // control rows from here on follow bit 31

inline constexpr std::array<ProductRow, kLoadProductRows> kLoadProductTable{{
    {32799, "&Ballast"},
    {32927, "DIN &Rail 1-10 Volt Converter"},
    {32939, "Ballast &Style 1-10 Volt Converter"},
    {32940, "&Transistor Dimmer"},
    {33029, "&Universal Dimmer"},
    {32982, "&500 Watt Thyristor Dimmer"},
    {32935, "&16A Dimmer 871(s)"},
    {32936, "&25A Dimmer 873(s)"},
    {33059, "893 Relay Unit Single Channel"},
    {33033, "T&REV Converter Single Channel"},
    {33035, "Corvala4 Single Channel"},
    {33036, "Blind Controller Single Channel"},
    {33038, "836Dim8 Dimmer Single Channel"},
    {33039, "836Dim4 Dimmer Single Channel"},
    {33040, "896 Relay Unit Single Channel"},
    {33080, "897 Relay Unit Single Channel"},
    {33041, "836 Option4"},
    {33042, "836/SW8 Switching Module Single Channel"},
    {33043, "836/CTR8 Ballast Controller Single Channel"},
    {33044, "878 Ballast Controller Single Channel"},
    {33045, "878 Relay Single Channel"},
    {33054, "866 Dimmer Single Channel"},
    {33058, "LED Driver"},
    {33032, "R&elay Unit Single Channel"},
    {33061, "891 Power Relay Unit"},
    {33062, "892 Signal Relay Unit"},
    {33068, "836Uni8 Dimmer Single Channel"},
    {33069, "836Dim3 Dimmer Single Channel"},
    {33070, "883 DALI Controller"},
    {33071, "884 DALI Controller"},
}};

inline constexpr std::array<ProductRow, kControlProductRows> kControlProductTable{{
    {32823, "231 2 Button On/Off + IR"},
    {32822, "232 2 Button Up/Down + IR"},
    {32824, "234 5 Button + IR"},
    {32825, "235 7 Button Up/Down + IR"},
    {32826, "236 8 Button + IR"},
    {32810, "186 Single Slider"},
    {32811, "187 Double Slider"},
    {32812, "154 Rotary"},
    {32828, "159 IR Receiver"},
    {32803, "747 Multisensor"},
    {32915, "753 Multisensor"},
    {33046, "758 eVor Sensor"},
    {33055, "782 Ceiling PIR Detector"},
    {33056, "794 Microwave Detector"},
    {33057, "795 Tilting Microwave Detector"},
    {33047, "817 Occupancy Detector Interface"},
    {32925, "816 Input Unit"},
    {33037, "952 Input Unit"},
    {32926, "818 Mini Input Unit"},
    {33048, "241 2 Button On/Off + IR"},
    {33049, "242 2 Button Up/Down + IR"},
    {33050, "244 5 Button + IR"},
    {33051, "245 7 Button Up/Down + IR"},
    {33052, "246 8 Button + IR"},
    {33053, "247 4 Button + IR"},
    {33060, "819 Switch Interface"},
    {33063, "727 High Bay Sensor"},
    {33064, "728 Wall Mount Sensor"},
    {33065, "835 EnOcean Gateway"},
    {33066, "PT2XX Button Control Top is Off"},
    {33067, "PT2XX Button Control Top is On"},
    {33072, "530 10 Button Custom + IR"},
    {33073, "531 2 Button On/Off + IR"},
    {33074, "532 2 Button Up/Down + IR"},
    {33075, "533 4 Button On/Off/Up/Down + IR"},
    {33076, "534 5 Button + IR"},
    {33077, "535 7 Button Up/Down + IR"},
    {33078, "536 10 Button Up/Down + IR"},
    {33079, "539 10 Button + IR"},
    {33081, "729 PIR Spot Detector"},
    {33086, "641 Pellavine Intensity"},
    {33087, "642 Pellavine Colour Temprature"},
    {33088, "643 Pellavine Full Colour"},
    {33082, "736 PIR Detector"},
    {33083, "737 Multisensor"},
    {33085, "738 High Bay Sensor"},
    {33084, "763 Multisensor"},
}};

// The mask bit that offers a control row.
constexpr int ControlMaskBit(int row) { return row < kLastOwnBitRow ? row : kLastOwnBitRow; }

// Whether a mask offers a row of table 0 (loads) or 1 (controls).
constexpr bool IsProductOffered(uint32_t mask, int table, int row) {
    const int bit = table == 0 ? row : ControlMaskBit(row);
    return bit >= 0 && bit < 32 && ((mask >> bit) & 1u) != 0;
}

}  // namespace res
