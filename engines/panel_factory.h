#pragma once

// Engines of the push-button panel families, for the engine factory.

#include <cstdint>

#include "network/engine_manager.h"

// The panel engine of a device-type id (259-263, 332-338, 371-378, 382-396,
// 399-410), or null for an id of another family.
EnginePtr CreatePanelEngine(int deviceType, uint8_t shortAddress);
bool IsPanelType(int deviceType);
