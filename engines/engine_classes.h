#pragma once

// Which engine class models a device-type id: the device catalogue's engine
// class and image size columns (dali/device_catalogue.h), read so that the
// factory's choice can be tested without constructing any engine.

#include <cstdint>
#include <span>

#include "dali/device_catalogue.h"

// What the factory makes of one id.
struct EngineClassInfo {
    EngineClass engineClass = EngineClass::None;
    // The type the control-gear engine is constructed with (the id itself for
    // the other classes).
    int constructedType = 0;
    // The image size the class's constructor gives.
    uint16_t imageSize = 0;
    // Standard control gear: the image is grown to 255 bytes and reset to the
    // type's defaults after construction.
    bool resetToDefaults = false;
};

struct EngineClassRow {
    int first;
    int last;
    EngineClass engineClass;
    uint16_t imageSize;
};

namespace engine_classes {

using device_catalogue::kEnOceanImage;
using device_catalogue::kEnOceanModuleImage;
using device_catalogue::kLargeImage;
using device_catalogue::kSmallImage;
// Ids from here up are not the maker's: control gear of type 0.
inline constexpr int kFirstUnknownId = device_catalogue::kFirstUnknownId;

constexpr bool IsFamily(const DeviceCatalogueRow& row) { return row.engineClass != EngineClass::ControlGear; }

// The families other than control gear, one row per id.
inline constexpr auto kRows = [] {
    std::array<EngineClassRow, CountDeviceTypes(IsFamily)> rows{};
    std::size_t n = 0;
    for (const DeviceCatalogueRow& row : device_catalogue::kRows)
        if (IsFamily(row)) rows[n++] = EngineClassRow{row.id, row.id, row.engineClass, row.imageSize};
    return rows;
}();

}  // namespace engine_classes

// The UI kind of a class: its catalogue rows' (None for a class without rows).
constexpr UIType::Kind UiKindOf(EngineClass engineClass) {
    for (const DeviceCatalogueRow& row : device_catalogue::kRows)
        if (row.engineClass == engineClass) return row.uiKind;
    return UIType::None;
}

namespace engine_classes {
// A class's engine shows one face, so every row of a class names the same kind.
constexpr bool OneKindPerClass() {
    for (const DeviceCatalogueRow& row : device_catalogue::kRows)
        if (row.uiKind != UiKindOf(row.engineClass)) return false;
    return true;
}
static_assert(OneKindPerClass());
}  // namespace engine_classes

// The class, constructed type and image size for an id. Negative ids and
// 0xFFFF give EngineClass::None; every id the catalogue does not give a family
// is control gear. `isStandardStrict` tells the 23 standard gear types (the
// DALI helpers' IsStandardLoadTypeStrict), passed in so that the table stays pure.
constexpr EngineClassInfo ClassifyDeviceType(int id, bool isStandardStrict) {
    using namespace engine_classes;
    if (id < 0 || id == DeviceTypeId::kNoType) return {};
    const DeviceCatalogueRow* row = FindDeviceType(id);
    if (row != nullptr && IsFamily(*row)) return {row->engineClass, id, row->imageSize, false};
    const bool generic = (row != nullptr && row->genericGear) || id >= kFirstUnknownId;
    EngineClassInfo info{EngineClass::ControlGear, generic ? 0 : id, kSmallImage, false};
    if (isStandardStrict) {
        info.imageSize = kLargeImage;
        info.resetToDefaults = true;
    }
    return info;
}

// With the DALI helpers' test for standard gear.
EngineClassInfo ClassifyDeviceType(int id);

const char* EngineClassName(EngineClass engineClass);
