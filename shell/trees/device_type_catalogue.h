#pragma once

// The device types the device matching dialog offers, with their display
// names, in the order it lists them. Names repeat (one name for several
// types), so a row is found by its id.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dali/device_type_names.h"

namespace shell {

struct DeviceTypeRow {
    int32_t id;
    std::string_view name;
};

consteval DeviceTypeRow SharedRow(int32_t id) { return {id, SharedDeviceTypeName(id)}; }

// The names the load engines show alike come from the shared table. The
// others are this list's own: it names the product the user picks, so a
// multi-channel unit is named as the unit ("8 Channel Relay Unit 896") where
// its load engine names one channel ("Relay Channel 896"); it names the
// DALI device types 5 and 6 more broadly than the load engines; and a few are
// spelt otherwise than there (both are the program's texts and stay as they
// are).
inline constexpr std::size_t kDeviceTypeCatalogueRows = 163;

inline constexpr std::array<DeviceTypeRow, kDeviceTypeCatalogueRows> kDeviceTypeCatalogue{{
    SharedRow(0),
    SharedRow(4),
    {5, "Converter"},
    SharedRow(7),
    {6, "LED Driver"},
    SharedRow(269),
    SharedRow(276),
    {299, "1-10V Converter dsi (Din Rail) 877"},
    SharedRow(272),
    SharedRow(279),
    SharedRow(277),
    {274, "16A Dimmer 871(s)"},
    {275, "25A Dimmer 873(s)"},
    {256, "Rotary 154"},
    {266, "IR Receiver 159"},
    {257, "Single Slider 186"},
    {258, "Dual Slider 187"},
    {259, "Button 231"},
    {260, "Button 232"},
    {261, "Button 234"},
    {262, "Button 235"},
    {263, "Button 236"},
    {332, "Button 241"},
    {333, "Button 242"},
    {334, "Button 244"},
    {335, "Button 245"},
    {336, "Button 246"},
    {337, "Button 247"},
    {338, "Button 248"},
    {265, "MultiSensor 747"},
    {268, "MultiSensor 753"},
    {330, "MultiSensor 758"},
    {331, "Input Unit 817"},
    {270, "Input Unit 816"},
    {300, "Input Unit 952"},
    {271, "Mini Input Unit 818"},
    {273, "Trev Converter 868"},
    {278, "Relay Unit 893"},
    {297, "Corvala 4 948"},
    {298, "Blinds Controller 889"},
    {306, "8 Channel Relay Unit 896"},
    {310, "Relay Module 836/SW8"},
    {307, "8 Channel Dimmer 836Dim8"},
    {329, "4 Channel Dimmer 836Dim4"},
    {308, "836 Option4"},
    {309, "Ballast Controller 836/CTR8"},
    {327, "4 Channel Ballast Controller 878"},
    {328, "4 Channel Relay 878"},
    {339, "4 Channel Dimmer 866"},
    {398, "4 Channel Dimmer 866"},
    SharedRow(280),
    SharedRow(281),
    SharedRow(282),
    SharedRow(283),
    SharedRow(284),
    SharedRow(285),
    SharedRow(286),
    SharedRow(287),
    SharedRow(288),
    SharedRow(289),
    SharedRow(290),
    SharedRow(291),
    SharedRow(292),
    SharedRow(293),
    SharedRow(294),
    SharedRow(295),
    SharedRow(296),
    SharedRow(301),
    SharedRow(302),
    SharedRow(303),
    SharedRow(304),
    SharedRow(305),
    SharedRow(311),
    SharedRow(312),
    {313, "Ostrel 1x49 eVor Ballast"},
    SharedRow(314),
    {315, "Ostrel 1x24 eVor Ballast"},
    SharedRow(316),
    SharedRow(317),
    SharedRow(341),
    SharedRow(318),
    SharedRow(319),
    SharedRow(320),
    SharedRow(321),
    SharedRow(322),
    SharedRow(323),
    SharedRow(324),
    SharedRow(325),
    SharedRow(340),
    SharedRow(326),
    SharedRow(342),
    SharedRow(343),
    SharedRow(344),
    SharedRow(345),
    SharedRow(346),
    SharedRow(347),
    SharedRow(348),
    {267, "Ceiling PIR Detector 782"},
    {349, "Microwave Detector 794"},
    {350, "Tilting Microwave Detector 795"},
    {351, "OSTREL PF 1x30 R DA LED Driver"},
    {352, "Switch Interface 819"},
    SharedRow(353),
    SharedRow(354),
    {355, "Ostrel 727 High Bay PIR"},
    {356, "Ostrel 728 Wall Mounted PIR"},
    {397, "Ostrel 729 PIR"},
    SharedRow(357),
    SharedRow(358),
    {359, "Ostrel Relay 871"},
    {360, "Ostrel Relay 873"},
    {361, "OSTREL PG 1x70 R DA LED Driver"},
    {362, "OSTREL PG 2x35 R DA LED Driver"},
    {363, "OSTREL PG 1x70 R DA LED Driver"},
    {364, "Ostrel 835 EnOcean Gateway"},
    {379, "Ostrel 835/2 EnOcean Gateway"},
    {380, "Ostrel 835/3 EnOcean Gateway"},
    {365, "Ostrel EnOcean Button"},
    {366, "Ostrel EnOcean Button"},
    {367, "8 Channel Dimmer 836Uni8"},
    {368, "3 Channel Dimmer 836Dim3"},
    {369, "Ostrel 883 Controller"},
    {370, "Ostrel 884 Controller"},
    {371, "Ostrel 530 - Custom Button"},
    {372, "Ostrel 531 - 2 Button On/Off"},
    {373, "Ostrel 532 - 2 Button Up/Down"},
    {374, "Ostrel 533 - 4 Button On/Off/Up/Down"},
    {375, "Ostrel 534 - 4 Scenes + Off"},
    {376, "Ostrel 535 - 4 Scenes, Off & Modifiers"},
    {377, "Ostrel 536 - 7 Scenes, Off & Modifiers"},
    {378, "Ostrel 539 - 9 Scenes + Off"},
    {381, "8 Channel Relay Unit 897"},
    {382, "Pellavine 659"},
    {383, "Pellavine 659"},
    {384, "Pellavine 643"},
    {385, "Pellavine 643"},
    {386, "Pellavine 643"},
    {387, "Pellavine 643"},
    {388, "Pellavine 642"},
    {389, "Pellavine 642"},
    {390, "Pellavine 642"},
    {391, "Pellavine 642"},
    {392, "Pellavine 641"},
    {393, "Pellavine 641"},
    {394, "Pellavine 641"},
    {395, "Pellavine 641"},
    {396, "Pellavine 924"},
    {399, "Pellavine 613"},
    {400, "Pellavine 613"},
    {401, "Pellavine 613"},
    {402, "Pellavine 613"},
    {403, "Pellavine 618"},
    {404, "Pellavine 618"},
    {405, "Pellavine 618"},
    {406, "Pellavine 618"},
    {407, "Pellavine 624"},
    {408, "Pellavine 624"},
    {409, "Pellavine 624"},
    {410, "Pellavine 624"},
    {411, "PIR Detector 736"},
    {412, "MultiSensor 737"},
    {413, "MultiSensor 763"},
    {414, "High Bay Sensor 738"},
}};

// The display name of a device type; none for a type the catalogue lacks.
constexpr std::optional<std::string_view> DeviceTypeName(int32_t id) {
    for (const DeviceTypeRow& row : kDeviceTypeCatalogue) {
        if (row.id == id) return row.name;
    }
    return std::nullopt;
}

}  // namespace shell
