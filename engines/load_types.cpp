/*
 * Answers what a load type is called, which image bytes it starts with and whether its lowest
 * level is fixed, all from the device catalogue. The name and defaults tables are built from the
 * catalogue rows at compile time, so nothing needs initialising before the first call and the
 * results stay valid for the whole program. A type with nothing of its own gets no table row: the
 * lookups fall back to the ballast name and the common defaults. Both tables keep the catalogue's
 * order and are searched by bisection, so the catalogue rows must stand in ascending id order.
 */
#include "engines/load_types.h"

#include <algorithm>
#include <array>

#include "dali/device_catalogue_rows.h"
#include "dali/e2_layout.h"

namespace {

// The name of every type without a row of its own, 0 included.
constexpr std::string_view kDefaultLoadTypeName = device_catalogue::Find(DeviceTypeId::kBallast)->name;

// The catalogue's rows with a load engine name of their own (the catalogue
// says why the engine and the matching list name some types differently).
constexpr bool HasEngineName(const DeviceCatalogueRow& row) { return EngineTypeName(row).has_value(); }
constexpr std::size_t kNamedRows = CountDeviceTypes(HasEngineName);

// The array is sized by counting with the same predicate that filters here; were the two to
// differ, rows would stay blank or the build would stop at a write past the end.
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

// The defaults of each set the catalogue names (first and last are unused here).
constexpr R Min(int minimum) { return R{0, 0, minimum, 254, 254, 0, {}, 16}; }
constexpr R Universal() { return R{0, 0, 1, 254, 254, 3, {{kOut, 0}, {54, 4}, {55, 0}}, 16}; }

struct DefaultsSet {
    LoadDefaultSet set;
    LoadDefaultsRow row;
};
// The number before the braces is how many offset and value pairs in them count, so it must change
// with the list: Universal has 3 pairs, Thyristor 2.
constexpr auto kSets = std::to_array<DefaultsSet>({
    {LoadDefaultSet::Common, Min(85)},
    {LoadDefaultSet::Dimmer, Min(1)},
    {LoadDefaultSet::Converter, Min(136)},
    {LoadDefaultSet::Relay, Min(254)},
    {LoadDefaultSet::Minimum86, Min(86)},
    {LoadDefaultSet::RelayChannel, R{0, 0, 255, 254, 254, 1, {{kIr, 0}}, 16}},
    {LoadDefaultSet::Dimmer871, R{0, 0, 1, 254, 254, 1, {{kOut, 243}}, 16}},
    {LoadDefaultSet::Thyristor, R{0, 0, 1, 254, 254, 2, {{kOut, 0}, {54, 4}}, 16}},
    {LoadDefaultSet::Universal, Universal()},
    {LoadDefaultSet::Relay893, R{0, 0, 255, 255, 0, 1, {{kIr, 0}}, 16}},
    {LoadDefaultSet::Corvala948, R{0, 0, 1, 254, 255, 0, {}, 16}},
    {LoadDefaultSet::Blind, R{0, 0, 1, 255, 255, 1, {{kIr, 0}}, 16}},
    {LoadDefaultSet::Dsi877, R{0, 0, 1, 254, 254, 4, {{54, 4}, {55, 0}, {56, 0}, {57, 255}}, 16}},
    {LoadDefaultSet::Unrecognised, R{0, 0, R::kKeepMinimum, 254, 254, 0, {}, 0}},
});

// SetRow indexes kSets by the enumerator's value, so a row inserted out of order would silently
// give types another set's defaults.
constexpr bool SetsInOrder() {
    for (std::size_t i = 0; i < kSets.size(); ++i)
        if (static_cast<std::size_t>(kSets[i].set) != i) return false;
    return true;
}
static_assert(SetsInOrder(), "sets are looked up by their value");

constexpr const LoadDefaultsRow& SetRow(LoadDefaultSet set) {
    return kSets[static_cast<std::size_t>(set)].row;
}

// One row per catalogue type with defaults other than the common ones.
constexpr bool HasOwnDefaults(const DeviceCatalogueRow& row) {
    return row.loadDefaults != LoadDefaultSet::Common;
}
constexpr std::size_t kOwnDefaults = CountDeviceTypes(HasOwnDefaults);

constexpr std::array<LoadDefaultsRow, kOwnDefaults> BuildDefaults() {
    std::array<LoadDefaultsRow, kOwnDefaults> rows{};
    std::size_t n = 0;
    for (const DeviceCatalogueRow& row : device_catalogue::kRows) {
        if (!HasOwnDefaults(row)) continue;
        rows[n] = SetRow(row.loadDefaults);
        // Each row covers a single id, though the lookup handles ranges.
        rows[n].first = rows[n].last = row.id;
        ++n;
    }
    return rows;
}

constexpr auto kDefaults = BuildDefaults();
constexpr LoadDefaultsRow kCommonRow = SetRow(LoadDefaultSet::Common);

}  // namespace

const char* LoadTypeName(int id) {
    const auto it = std::lower_bound(kTypeNames.begin(), kTypeNames.end(), id,
                                     [](const LoadTypeNameRow& row, int v) { return row.id < v; });
    if (it != kTypeNames.end() && it->id == id) return it->name.data();
    return kDefaultLoadTypeName.data();
}

std::span<const LoadTypeNameRow> LoadTypeNames() { return kTypeNames; }

const LoadDefaultsRow& LoadDefaults(int id) {
    // Finds the first row ending at or after the id, then checks that it also starts there. With
    // rows for 3 and 7, id 5 lands on 7, which starts too late, so the common row is returned.
    // That row's first and last are both 0 and say nothing about the id.
    const auto it = std::lower_bound(kDefaults.begin(), kDefaults.end(), id,
                                     [](const LoadDefaultsRow& row, int v) { return row.last < v; });
    if (it != kDefaults.end() && it->first <= id) return *it;
    return kCommonRow;
}

std::span<const LoadDefaultsRow> LoadDefaultsTable() { return kDefaults; }

// An unknown id and a catalogue minimum of 0 both give -1, so callers must test for it before
// using the result as a level.
int FixedPhysicalMinimumLevel(int id) {
    const DeviceCatalogueRow* row = FindDeviceType(id);
    return row != nullptr && row->fixedMinimum != 0 ? row->fixedMinimum : -1;
}

// The array is static because the returned span only points at it.
std::span<const LoadByteDefault> CommonLoadDefaults() {
    static constexpr LoadByteDefault kCommonLoadDefaults[] = {
        {LoadImage::kMaxLevel, 254},
        {LoadImage::kFadeTime, 0},
        {LoadImage::kFadeRate, 7},
        {LoadImage::kGroupsHigh, 0},
        {LoadImage::kGroupsLow, 0},
        {50, 0},
        {LoadImage::kOutputConfig, 0},
        {52, 10},
        {60, 0},
        {62, 255},
        {63, 49},
    };
    return kCommonLoadDefaults;
}
