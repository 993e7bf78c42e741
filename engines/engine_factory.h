#pragma once

// The engine factory: every device-type id gets the engine of its family.

#include "network/engine_factory.h"

class CEngineFactory : public IEngineFactory {
public:
    EnginePtr CreateEngine(uint8_t shortAddress, int deviceType, int firmwareVersion,
                           uint8_t daliVersion) override;
    EnginePtr CreateHistoryEngine() override;
};

// The program's one factory; it lives as long as the process.
IEngineFactory& GetEngineFactory();
