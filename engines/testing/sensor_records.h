#pragma once

// A multisensor whose presence records dim its loads by level, for tests that
// watch the loads: presence on RECALL MAX, presence min RECALL MIN LEVEL,
// presence off OFF, each to broadcast.

#include <cstdint>

#include "network/engine_interfaces.h"

inline bool UseLevelRecords(IDeviceEngine& sensor) {
    const uint8_t on[4] = {0, 0, 0xFF, 5};
    const uint8_t min[4] = {0, 0, 0xFF, 6};
    const uint8_t off[4] = {0, 0, 0xFF, 0};
    return sensor.SetBytes(48 + 6, 4, on) && sensor.SetBytes(48 + 12, 4, min) &&
           sensor.SetBytes(48 + 18, 4, off);
}
