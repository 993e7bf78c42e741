#include "engines/load_types.h"

#include <algorithm>
#include <array>

namespace {

// The catalogue's rows with a load engine name of their own (the catalogue
// says why the engine and the matching list name some types differently).
constexpr bool HasEngineName(const DeviceCatalogueRow& row) { return EngineTypeName(row).has_value(); }
constexpr std::size_t kNamedRows = CountDeviceTypes(HasEngineName);

constexpr std::array<LoadTypeNameRow, kNamedRows> BuildTypeNames() {
    std::array<LoadTypeNameRow, kNamedRows> rows{};
    std::size_t n = 0;
    for (const DeviceCatalogueRow& row : device_catalogue::kRows)
        if (HasEngineName(row)) rows[n++] = LoadTypeNameRow{row.id, *EngineTypeName(row)};
    return rows;
}

constexpr auto kTypeNames = BuildTypeNames();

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
    R{LoadType::kUnknown, LoadType::kUnknown, R::kKeepMinimum, 254, 254, 0, {}, 0},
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
