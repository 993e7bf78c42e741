#pragma once

// Engines of the multisensor families, for the engine factory.

#include <cstdint>

#include "network/engine_manager.h"

// Multisensors and occupancy detectors (267, 268, 330, 331, 349, 350, 355,
// 356, 397, 411-414) and the 746 multisensors (264, 265).
bool IsSensorType(int deviceType);
// The sensor engine of a device-type id, or null for an id of another family.
EnginePtr CreateSensorEngine(int deviceType, uint8_t shortAddress);
