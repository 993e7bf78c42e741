#pragma once

// Which engine class models a device-type id: the factory's one table, kept as
// data so that it can be read and tested without constructing any engine.

#include <cstdint>
#include <span>

enum class EngineClass : uint8_t {
    ControlGear,
    Rotary,
    Slider,
    Button,
    Multisensor746,
    Multisensor,
    InputUnit,
    InputUnit852,
    EnOcean,
    Button53x,
    Button92x,
    Unrecognised,
    None,  // 0xFFFF: no engine can be made
};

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

inline constexpr int kUnrecognisedType = 0xFFFE;
inline constexpr int kNoType = 0xFFFF;
inline constexpr uint16_t kSmallImage = 128;
inline constexpr uint16_t kLargeImage = 255;
inline constexpr uint16_t kEnOceanModuleImage = 64;
inline constexpr uint16_t kEnOceanImage = 32;
// Ids from here up are not the maker's: control gear of type 0.
inline constexpr int kFirstUnknownId = 415;
// Product ids of gear known only as generic control gear (type 0).
inline constexpr int kGenericGearFirst = 361;
inline constexpr int kGenericGearLast = 363;

// The families other than control gear, by id range.
inline constexpr EngineClassRow kRows[] = {
    {256, 256, EngineClass::Rotary, kSmallImage},
    {266, 266, EngineClass::Rotary, kSmallImage},
    {257, 258, EngineClass::Slider, kSmallImage},
    {259, 263, EngineClass::Button, kSmallImage},
    {332, 338, EngineClass::Button, kSmallImage},
    {264, 265, EngineClass::Multisensor746, kSmallImage},
    {267, 268, EngineClass::Multisensor, kLargeImage},
    {330, 331, EngineClass::Multisensor, kLargeImage},
    {349, 350, EngineClass::Multisensor, kLargeImage},
    {355, 356, EngineClass::Multisensor, kLargeImage},
    {397, 397, EngineClass::Multisensor, kLargeImage},
    {411, 414, EngineClass::Multisensor, kLargeImage},
    {270, 271, EngineClass::InputUnit, kLargeImage},
    {352, 352, EngineClass::InputUnit, kLargeImage},
    {300, 300, EngineClass::InputUnit852, kLargeImage},
    {364, 364, EngineClass::EnOcean, kEnOceanImage},
    {365, 366, EngineClass::EnOcean, kEnOceanModuleImage},
    {379, 380, EngineClass::EnOcean, kEnOceanImage},
    {371, 378, EngineClass::Button53x, kLargeImage},
    {382, 396, EngineClass::Button92x, kLargeImage},
    {399, 410, EngineClass::Button92x, kLargeImage},
    {kUnrecognisedType, kUnrecognisedType, EngineClass::Unrecognised, kLargeImage},
};

}  // namespace engine_classes

// The class, constructed type and image size for an id. Negative ids and
// 0xFFFF give EngineClass::None; every id the rows do not list is control
// gear. `isStandardStrict` tells the 23 standard gear types (the DALI
// helpers' IsStandardLoadTypeStrict), passed in so that the table stays pure.
constexpr EngineClassInfo ClassifyDeviceType(int id, bool isStandardStrict) {
    using namespace engine_classes;
    if (id < 0 || id == kNoType) return {};
    for (const EngineClassRow& row : kRows) {
        if (id >= row.first && id <= row.last) return {row.engineClass, id, row.imageSize, false};
    }
    const bool generic = (id >= kGenericGearFirst && id <= kGenericGearLast) || id >= kFirstUnknownId;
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
