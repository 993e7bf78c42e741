#pragma once

// The seam through which the network core gets the engines of the device families: the core
// declares what it needs, the engines library implements it. The core never names a family class.

#include <cstdint>

#include "network/engine_manager.h"

class IEngineFactory {
public:
    virtual ~IEngineFactory() = default;
    // A new engine of the class for a device-type id, not attached to any network. Failure throws
    // the C string kEngineCreateFailedText.
    virtual EnginePtr CreateEngine(uint8_t shortAddress, int deviceType, int firmwareVersion,
                                   uint8_t daliVersion) = 0;
    // The network's bus-history engine.
    virtual EnginePtr CreateHistoryEngine() = 0;
};
