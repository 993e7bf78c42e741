/*
 * Maps a device-type id to its panel engine: button types by the inclusive ranges below, then 53x
 * and 92x through their own predicates. An id that passes no test gives null. IsPanelType repeats
 * these three tests, so a new family has to go into both functions.
 */
#include "engines/panel_factory.h"

#include <array>
#include <memory>

#include "engines/button_device_eng.h"
#include "engines/button_series_eng.h"

namespace {

struct TypeRange {
    int first;
    int last;
};
constexpr std::array kButtonTypes{TypeRange{259, 263}, TypeRange{332, 338}};

bool IsButtonType(int deviceType) {
    for (const TypeRange& range : kButtonTypes) {
        if (deviceType >= range.first && deviceType <= range.last) return true;
    }
    return false;
}

}  // namespace

bool IsPanelType(int deviceType) {
    return IsButtonType(deviceType) || Is53xType(deviceType) || Is92xType(deviceType);
}

EnginePtr CreatePanelEngine(int deviceType, uint8_t shortAddress) {
    if (IsButtonType(deviceType)) return std::make_unique<CpButtonDeviceEng>(deviceType, shortAddress);
    if (Is53xType(deviceType)) return std::make_unique<CpButton53xDeviceEng>(deviceType, shortAddress);
    if (Is92xType(deviceType)) return std::make_unique<CpButton92xDeviceEng>(deviceType, shortAddress);
    return nullptr;
}
