/*
 * Builds the engine of whichever sensor family claims the id. Both functions ask the same
 * IsFamilyType tests, so an id that IsSensorType accepts gets an engine; the 746 family is asked
 * second.
 */
#include "engines/sensor_factory.h"

#include <memory>

#include "engines/msensor746_eng.h"
#include "engines/multisensor_eng.h"

bool IsSensorType(int deviceType) {
    return CpMultisensorDeviceEng::IsFamilyType(deviceType) ||
           Cp746MSensorDeviceEng::IsFamilyType(deviceType);
}

EnginePtr CreateSensorEngine(int deviceType, uint8_t shortAddress) {
    if (CpMultisensorDeviceEng::IsFamilyType(deviceType)) {
        return std::make_unique<CpMultisensorDeviceEng>(deviceType, shortAddress);
    }
    if (Cp746MSensorDeviceEng::IsFamilyType(deviceType)) {
        return std::make_unique<Cp746MSensorDeviceEng>(deviceType, shortAddress);
    }
    return nullptr;
}
