#pragma once

// The engine factory: every device-type id gets the engine of its family. The
// id-to-class table is engine_classes.h; each class's descriptor
// (engine_descriptor.h), one row per class in engine_factory.cpp, gives the
// constructor of its engine.

#include <vector>

#include "engines/engine_classes.h"
#include "engines/engine_descriptor.h"
#include "network/iengine_factory.h"

class CEngineFactory : public IEngineFactory {
public:
    // Throws kEngineCreateFailedText for 0xFFFF, for a negative id, for a class
    // whose engine is not built in and when memory runs out.
    EnginePtr CreateEngine(uint8_t shortAddress, int deviceType, int firmwareVersion,
                           uint8_t daliVersion) override;
    EnginePtr CreateHistoryEngine() override;

    // Whether engines of the class can be made.
    static bool CanCreate(EngineClass engineClass);
    // The ids 0..0xFFFE whose class has no engine yet, ascending.
    static std::vector<int> WaitingDeviceTypes();
};

// The program's one factory; it lives as long as the process.
IEngineFactory& GetEngineFactory();
