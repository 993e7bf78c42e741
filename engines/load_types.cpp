#include "engines/load_types.h"

#include <algorithm>
#include <array>

namespace {

consteval LoadTypeNameRow SharedRow(int id) { return {id, SharedDeviceTypeName(id)}; }

// The names the matching list shows alike come from the shared table. The
// others are this list's own: a load engine is one channel of a multi-channel
// unit, so it is named as the channel ("Relay Channel 896") where the list
// names the unit it belongs to ("8 Channel Relay Unit 896"); the DALI device
// types 1-3, 5 and 6 are named by the kind of gear the type stands for, which
// the list does not offer or names more broadly; and a few are spelt otherwise
// than in the list (both are the program's texts and stay as they are).
constexpr auto kTypeNames = std::to_array<LoadTypeNameRow>({
    {1, "Emergency Lighting"},
    {2, "HID Ballast"},
    {3, "Low Voltage Halogen Transformer"},
    SharedRow(4),
    {5, "1-10V Converter"},
    {6, "LED"},
    SharedRow(7),
    SharedRow(269),
    SharedRow(272),
    {273, "TRev Channel 868"},
    {274, "16A Dimmer 871"},
    {275, "25A Dimmer 873"},
    SharedRow(276),
    SharedRow(277),
    {278, "Relay Channel 893"},
    SharedRow(279),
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
    {297, "Corvala 4 Channel 948"},
    {298, "Blind Controller Channel 889"},
    {299, "1-10V Converter DSI (Din Rail) 877"},
    SharedRow(301),
    SharedRow(302),
    SharedRow(303),
    SharedRow(304),
    SharedRow(305),
    {306, "Relay Channel 896"},
    {307, "Dimmer Channel 836Dim8"},
    {308, "836 Option4 Channel"},
    {309, "Ballast Controller 836/CTR8 Channel"},
    {310, "Switching Module 836/SW8 Channel"},
    SharedRow(311),
    SharedRow(312),
    {313, "Ostrel 1x49eVor Ballast"},
    SharedRow(314),
    {315, "Ostrel 1x24eVor Ballast"},
    SharedRow(316),
    SharedRow(317),
    SharedRow(318),
    SharedRow(319),
    SharedRow(320),
    SharedRow(321),
    SharedRow(322),
    SharedRow(323),
    SharedRow(324),
    SharedRow(325),
    SharedRow(326),
    {327, "Ballast Controller 878 Channel"},
    {328, "Relay 878 Channel "},
    {329, "Dimmer Channel 836Dim4"},
    {339, "Dimmer 866 Channel"},
    SharedRow(340),
    SharedRow(341),
    SharedRow(342),
    SharedRow(343),
    SharedRow(344),
    SharedRow(345),
    SharedRow(346),
    SharedRow(347),
    SharedRow(348),
    {351, "Ostrel PF30-R-DA"},
    SharedRow(353),
    SharedRow(354),
    SharedRow(357),
    SharedRow(358),
    {359, "Relay Channel 871s"},
    {360, "Relay Channel 873s"},
    {367, "Dimmer Channel 836Uni8"},
    {368, "Dimmer Channel 836Dim3"},
    {369, "DALI Controller 883"},
    {370, "DALI Controller 884"},
    {381, "Relay Channel 897"},
    {398, "Dimmer 866 Channel"},
    {0xFFFE, "Unknown Dali Device"},
});

constexpr bool NamesSorted() {
    for (std::size_t i = 1; i < kTypeNames.size(); ++i) {
        if (kTypeNames[i - 1].id >= kTypeNames[i].id) return false;
    }
    return true;
}
static_assert(NamesSorted(), "type names are looked up by id");

using R = LoadDefaultsRow;
constexpr uint8_t kIr = LoadImage::kIrPresent;
constexpr uint8_t kOut = LoadImage::kOutputConfig;

// Rows by id; every type not listed takes kCommonRow.
constexpr R Min(int first, int last, int minimum) { return R{first, last, minimum, 254, 254, 0, {}, 16}; }
constexpr R Relay(int first, int last) { return R{first, last, 255, 254, 254, 1, {{kIr, 0}}, 16}; }
constexpr R Dimmer871(int first, int last) { return R{first, last, 1, 254, 254, 1, {{kOut, 243}}, 16}; }
constexpr R Universal(int first, int last) {
    return R{first, last, 1, 254, 254, 3, {{kOut, 0}, {54, 4}, {55, 0}}, 16};
}

constexpr auto kDefaults = std::to_array<LoadDefaultsRow>({
    Min(4, 4, 1),
    Min(5, 5, 136),
    Min(7, 7, 254),
    Min(269, 269, 136),
    Min(272, 273, 1),
    Dimmer871(274, 275),
    Min(276, 276, 136),
    R{277, 277, 1, 254, 254, 2, {{kOut, 0}, {54, 4}}, 16},
    R{278, 278, 255, 255, 0, 1, {{kIr, 0}}, 16},
    Universal(279, 279),
    R{297, 297, 1, 254, 255, 0, {}, 16},
    R{298, 298, 1, 255, 255, 1, {{kIr, 0}}, 16},
    R{299, 299, 1, 254, 254, 4, {{54, 4}, {55, 0}, {56, 0}, {57, 255}}, 16},
    Relay(306, 306),
    Universal(307, 307),
    Min(308, 309, 1),
    Relay(310, 310),
    Min(327, 327, 1),
    Relay(328, 328),
    Universal(329, 329),
    Min(339, 339, 1),
    Min(351, 351, 86),
    Min(353, 354, 254),
    Dimmer871(357, 358),
    Relay(359, 360),
    Universal(367, 368),
    Min(369, 370, 1),
    Relay(381, 381),
    Min(398, 398, 1),
    R{0xFFFE, 0xFFFE, R::kKeepMinimum, 254, 254, 0, {}, 0},
});

constexpr LoadDefaultsRow kCommonRow = Min(0, 0, 85);

constexpr bool DefaultsSorted() {
    for (std::size_t i = 0; i < kDefaults.size(); ++i) {
        if (kDefaults[i].first > kDefaults[i].last) return false;
        if (i > 0 && kDefaults[i - 1].last >= kDefaults[i].first) return false;
    }
    return true;
}
static_assert(DefaultsSorted(), "defaults are looked up by id range");

// Physical minimum levels that the type fixes, whatever the image holds.
struct FixedMinimumRow {
    int first;
    int last;
    int level;
};
constexpr auto kFixedMinimum = std::to_array<FixedMinimumRow>({
    {280, 296, 85},
    {301, 305, 85},
    {311, 325, 85},
    {326, 326, 125},
    {340, 340, 125},
    {341, 341, 85},
    {342, 348, 125},
    {351, 351, 86},
});

}  // namespace

const char* LoadTypeName(int id) {
    const auto it = std::lower_bound(kTypeNames.begin(), kTypeNames.end(), id,
                                     [](const LoadTypeNameRow& row, int v) { return row.id < v; });
    if (it != kTypeNames.end() && it->id == id) return it->name.data();
    return kDefaultLoadTypeName.data();
}

std::span<const LoadTypeNameRow> LoadTypeNames() { return kTypeNames; }

const LoadDefaultsRow& LoadDefaults(int id) {
    const auto it = std::lower_bound(kDefaults.begin(), kDefaults.end(), id,
                                     [](const LoadDefaultsRow& row, int v) { return row.last < v; });
    if (it != kDefaults.end() && it->first <= id) return *it;
    return kCommonRow;
}

std::span<const LoadDefaultsRow> LoadDefaultsTable() { return kDefaults; }

int FixedPhysicalMinimumLevel(int id) {
    for (const auto& row : kFixedMinimum) {
        if (id >= row.first && id <= row.last) return row.level;
    }
    return -1;
}
