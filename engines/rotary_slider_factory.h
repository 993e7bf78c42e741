#pragma once

// Engines of the rotary and slider families, for the engine factory.

#include <cstdint>

#include "network/engine_manager.h"

// A CpRotaryDeviceEng for 256 and 266, a CpSliderDeviceEng for 257 and 258,
// null for an id of another family.
EnginePtr CreateRotarySliderEngine(int deviceType, uint8_t shortAddress);
