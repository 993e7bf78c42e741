#include "engines/engine_factory.h"

#include <new>

#include "dali/dali_helpers.h"
#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "engines/button_device_eng.h"
#include "engines/button_series_eng.h"
#include "engines/msensor746_eng.h"
#include "engines/multisensor_eng.h"
#include "engines/rotary_device_eng.h"
#include "engines/slider_device_eng.h"
#include "engines/enocean_eng.h"
#include "engines/input_unit_eng.h"
#include "engines/unrec_device_eng.h"
#include "network/engine.h"

EngineClassInfo ClassifyDeviceType(int id) { return ClassifyDeviceType(id, IsStandardLoadTypeStrict(id)); }

const char* EngineClassName(EngineClass engineClass) {
    switch (engineClass) {
    case EngineClass::ControlGear: return "control gear";
    case EngineClass::Rotary: return "rotary";
    case EngineClass::Slider: return "slider";
    case EngineClass::Button: return "button";
    case EngineClass::Multisensor746: return "746 multisensor";
    case EngineClass::Multisensor: return "multisensor";
    case EngineClass::InputUnit: return "input unit";
    case EngineClass::InputUnit852: return "852 input unit";
    case EngineClass::EnOcean: return "EnOcean";
    case EngineClass::Button53x: return "53x";
    case EngineClass::Button92x: return "92x";
    case EngineClass::Unrecognised: return "unrecognised";
    case EngineClass::None: break;
    }
    return "none";
}

namespace {

// What a constructor is given.
struct EngineRequest {
    EngineClassInfo info;
    int deviceType;
    uint8_t shortAddress;
    int firmwareVersion;
    uint8_t daliVersion;
};

using MakeEngine = EnginePtr (*)(const EngineRequest&);

// The families' engines are constructed with (id, short address).
template <class Engine>
EnginePtr MakeFamily(const EngineRequest& r) {
    EnginePtr engine = std::make_unique<Engine>(r.deviceType, r.shortAddress);
    // The sensors' texts depend on it (the sensitivity setting).
    engine->SetFirmwareVersion(r.firmwareVersion);
    return engine;
}

EnginePtr MakeControlGear(const EngineRequest& r) {
    auto engine = std::make_unique<CpLoadDeviceEng>(r.info.constructedType, r.shortAddress, r.daliVersion);
    engine->SetFirmwareVersion(r.firmwareVersion);
    if (r.info.resetToDefaults) {
        engine->Resize(r.info.imageSize);
        engine->ResetToDefaults();
    }
    return engine;
}

EnginePtr MakeUnrecognised(const EngineRequest& r) {
    return std::make_unique<CpUnrecDeviceEng>(r.shortAddress);
}

struct ConstructorRow {
    EngineClass engineClass;
    MakeEngine make;
};

// One line per family; a class without a line cannot be created yet.
constexpr ConstructorRow kConstructors[] = {
    {EngineClass::ControlGear, &MakeControlGear},
    {EngineClass::Unrecognised, &MakeUnrecognised},
    {EngineClass::Rotary, &MakeFamily<CpRotaryDeviceEng>},
    {EngineClass::Slider, &MakeFamily<CpSliderDeviceEng>},
    {EngineClass::Button, &MakeFamily<CpButtonDeviceEng>},
    {EngineClass::Multisensor746, &MakeFamily<Cp746MSensorDeviceEng>},
    {EngineClass::Multisensor, &MakeFamily<CpMultisensorDeviceEng>},
    {EngineClass::InputUnit, &MakeFamily<CpInputUnitDeviceEng>},
    {EngineClass::InputUnit852, &MakeFamily<CpInputUnit852DeviceEng>},
    {EngineClass::EnOcean, &MakeFamily<CpEnOceanDeviceEng>},
    {EngineClass::Button53x, &MakeFamily<CpButton53xDeviceEng>},
    {EngineClass::Button92x, &MakeFamily<CpButton92xDeviceEng>},
};

MakeEngine FindConstructor(EngineClass engineClass) {
    for (const ConstructorRow& row : kConstructors) {
        if (row.engineClass == engineClass) return row.make;
    }
    return nullptr;
}

}  // namespace

bool CEngineFactory::CanCreate(EngineClass engineClass) { return FindConstructor(engineClass) != nullptr; }

std::vector<int> CEngineFactory::WaitingDeviceTypes() {
    std::vector<int> waiting;
    for (int id = 0; id < DeviceTypeId::kNoType; ++id) {
        const EngineClassInfo info = ClassifyDeviceType(id);
        if (info.engineClass != EngineClass::None && !CanCreate(info.engineClass)) waiting.push_back(id);
    }
    return waiting;
}

EnginePtr CEngineFactory::CreateEngine(uint8_t shortAddress, int deviceType, int firmwareVersion,
                                       uint8_t daliVersion) {
    const EngineClassInfo info = ClassifyDeviceType(deviceType);
    const MakeEngine make = FindConstructor(info.engineClass);
    if (!make) throw kEngineCreateFailedText;
    try {
        return make(EngineRequest{info, deviceType, shortAddress, firmwareVersion, daliVersion});
    } catch (const std::bad_alloc&) {
        throw kEngineCreateFailedText;
    }
}

EnginePtr CEngineFactory::CreateHistoryEngine() { return std::make_unique<CpHistoryDeviceEng>(); }

IEngineFactory& GetEngineFactory() {
    static CEngineFactory factory;
    return factory;
}
