/*
 * Decides which engine class a device-type id belongs to, working from the device catalogue.
 * Compile-time passes over its rows build the family table and check that each class has one UI
 * kind. At run time ClassifyDeviceType looks up a single id and falls back to control gear.
 */
#include "engines/engine_classes.h"

#include <array>

#include "dali/device_catalogue_rows.h"

namespace {

using device_catalogue::kLargeImage;
using device_catalogue::kSmallImage;

constexpr bool IsFamily(const DeviceCatalogueRow& row) { return row.engineClass != EngineClass::ControlGear; }

constexpr auto kFamilyRows = [] {
    // Sized and filled by the same predicate; if the two differed, the array would overflow or end
    // in empty rows.
    std::array<EngineClassRow, CountDeviceTypes(IsFamily)> rows{};
    std::size_t n = 0;
    for (const DeviceCatalogueRow& row : device_catalogue::kRows)
        if (IsFamily(row)) rows[n++] = EngineClassRow{row.id, row.id, row.engineClass, row.imageSize};
    return rows;
}();

// The first row of a class speaks for the rest, which OneKindPerClass makes sure of at compile
// time.
constexpr UIType::Kind KindOfClass(EngineClass engineClass) {
    for (const DeviceCatalogueRow& row : device_catalogue::kRows)
        if (row.engineClass == engineClass) return row.uiKind;
    return UIType::None;
}

// A class's engine shows one face, so every row of a class names the same kind.
constexpr bool OneKindPerClass() {
    for (const DeviceCatalogueRow& row : device_catalogue::kRows)
        if (row.uiKind != KindOfClass(row.engineClass)) return false;
    return true;
}
static_assert(OneKindPerClass());

}  // namespace

const std::span<const EngineClassRow> engine_classes::kRows = kFamilyRows;

UIType::Kind UiKindOf(EngineClass engineClass) { return KindOfClass(engineClass); }

EngineClassInfo ClassifyDeviceType(int id, bool isStandardStrict) {
    if (id < 0 || id == DeviceTypeId::kNoType) return {};
    const DeviceCatalogueRow* row = FindDeviceType(id);
    // A family is settled before the strict flag is looked at, so the flag affects control gear
    // alone.
    if (row != nullptr && IsFamily(*row)) return {row->engineClass, id, row->imageSize, false};
    // Ids from kFirstUnknownId up are not the maker's: control gear of type 0.
    const bool generic = (row != nullptr && row->genericGear) || id >= device_catalogue::kFirstUnknownId;
    EngineClassInfo info{EngineClass::ControlGear, generic ? 0 : id, kSmallImage, false};
    if (isStandardStrict) {
        info.imageSize = kLargeImage;
        info.resetToDefaults = true;
    }
    return info;
}
