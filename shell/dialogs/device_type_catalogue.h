#pragma once

// The device types the device matching dialog offers, with their display
// names, in the order it lists them: the device catalogue's rows that have a
// matching-list name, by their list order (dali/device_catalogue.h says why
// the list and the load engines name some types differently). Names repeat
// (one name for several types), so a row is found by its id.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dali/device_catalogue_rows.h"

namespace shell {

struct DeviceTypeRow {
    int32_t id;
    std::string_view name;
};

constexpr bool IsListed(const DeviceCatalogueRow& row) { return !row.name.empty(); }

inline constexpr std::size_t kDeviceTypeCatalogueRows = CountDeviceTypes(IsListed);

inline constexpr std::array<DeviceTypeRow, kDeviceTypeCatalogueRows> kDeviceTypeCatalogue = [] {
    std::array<DeviceTypeRow, kDeviceTypeCatalogueRows> rows{};
    for (const DeviceCatalogueRow& row : device_catalogue::kRows)
        if (IsListed(row)) rows[static_cast<std::size_t>(row.listOrder)] = DeviceTypeRow{row.id, row.name};
    return rows;
}();

// The display name of a device type; none for a type the catalogue lacks.
constexpr std::optional<std::string_view> DeviceTypeName(int32_t id) {
    const DeviceCatalogueRow* row = device_catalogue::Find(id);
    if (row == nullptr || !IsListed(*row)) return std::nullopt;
    return row->name;
}

}  // namespace shell
