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

// The families other than control gear, one row per id.
extern const std::span<const EngineClassRow> kRows;

}  // namespace engine_classes

// The UI kind of a class: its catalogue rows' (None for a class without rows;
// the rows of one class name one kind).
UIType::Kind UiKindOf(EngineClass engineClass);

// The class, constructed type and image size for an id. Negative ids and
// 0xFFFF give EngineClass::None; every id the catalogue does not give a family
// is control gear. `isStandardStrict` tells the 23 standard gear types (the
// DALI helpers' IsStandardLoadTypeStrict), passed in so that the table stays pure.
EngineClassInfo ClassifyDeviceType(int id, bool isStandardStrict);

// With the DALI helpers' test for standard gear.
EngineClassInfo ClassifyDeviceType(int id);

const char* EngineClassName(EngineClass engineClass);
