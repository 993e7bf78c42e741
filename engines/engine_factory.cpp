#include "engines/engine_factory.h"

#include <new>

#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "engines/panel_factory.h"
#include "engines/rotary_slider_factory.h"
#include "engines/unrec_device_eng.h"
#include "network/engine.h"

EnginePtr CEngineFactory::CreateEngine(uint8_t shortAddress, int deviceType, int firmwareVersion,
                                       uint8_t daliVersion) {
    try {
        EnginePtr engine;
        if (deviceType == CpDaliDeviceEngine::kUnrecognisedType) {
            engine = std::make_unique<CpUnrecDeviceEng>(shortAddress);
        } else if (deviceType == CpDaliDeviceEngine::kNoDeviceType || deviceType < 0) {
            throw kEngineCreateFailedText;
        } else if (IsPanelType(deviceType)) {
            engine = CreatePanelEngine(deviceType, shortAddress);
        } else if ((engine = CreateRotarySliderEngine(deviceType, shortAddress))) {
            // rotary panel, IR receiver, sliders
        } else {
            engine = std::make_unique<CpLoadDeviceEng>(deviceType, shortAddress, daliVersion);
        }
        engine->SetFirmwareVersion(firmwareVersion);
        return engine;
    } catch (const std::bad_alloc&) {
        throw kEngineCreateFailedText;
    }
}

EnginePtr CEngineFactory::CreateHistoryEngine() { return std::make_unique<CpHistoryDeviceEng>(); }

IEngineFactory& GetEngineFactory() {
    static CEngineFactory factory;
    return factory;
}
