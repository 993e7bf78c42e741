/*
 * Answers questions about a device-type id from the compile-time catalogue rows. The yes/no
 * lookups go through FindDeviceType and treat its null result as false, so callers may pass an id
 * that has no row.
 */
#include "dali/device_catalogue.h"

#include "dali/device_catalogue_rows.h"

std::span<const DeviceCatalogueRow> DeviceCatalogueRows() { return device_catalogue::kRows; }

const DeviceCatalogueRow* FindDeviceType(int id) { return device_catalogue::Find(id); }

bool IsEngineClass(int id, EngineClass engineClass) {
    const DeviceCatalogueRow* row = FindDeviceType(id);
    return row != nullptr && row->engineClass == engineClass;
}

bool DeviceTypeHas(int id, uint8_t flag) {
    const DeviceCatalogueRow* row = FindDeviceType(id);
    return row != nullptr && row->Has(flag);
}

bool HasLoadFlag(int id, uint8_t flag) {
    const DeviceCatalogueRow* row = FindDeviceType(id);
    return row != nullptr && (row->loadFlags & flag) != 0;
}

int DefaultFaceType(UIType::Kind kind) { return device_catalogue::DefaultFace(kind); }

// An id without a row gets the index of SensorKind::None, so it still selects a valid table row.
std::size_t SensorKindIndex(int id) {
    const DeviceCatalogueRow* row = FindDeviceType(id);
    return static_cast<std::size_t>(row != nullptr ? row->sensorKind : SensorKind::None);
}
