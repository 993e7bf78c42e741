/*
 * Turns a device-type id into a constructed engine. The id is classified first, the class is
 * looked up in kDescriptors, and that row's function pointer builds the engine from an
 * EngineRequest. The same table answers what can be created, what a class is called and whether it
 * has infrared. Compile-time checks keep the table complete and free of duplicates.
 */
#include "engines/engine_factory.h"

#include <iterator>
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

namespace {

// The families' engines are constructed with (id, short address).
template <class Engine>
EnginePtr MakeFamily(const EngineRequest& r) {
    EnginePtr engine = std::make_unique<Engine>(r.deviceType, r.shortAddress);
    // The sensors' texts depend on it (the sensitivity setting).
    engine->SetFirmwareVersion(r.firmwareVersion);
    return engine;
}

EnginePtr MakeControlGear(const EngineRequest& r) {
    // constructedType can differ from the requested id: generic gear is built as type 0.
    auto engine = std::make_unique<CpLoadDeviceEng>(r.info.constructedType, r.shortAddress, r.daliVersion);
    engine->SetFirmwareVersion(r.firmwareVersion);
    if (r.info.resetToDefaults) {
        // The resize comes first so that the reset works on the grown image.
        engine->Resize(r.info.imageSize);
        engine->ResetToDefaults();
    }
    return engine;
}

EnginePtr MakeUnrecognised(const EngineRequest& r) {
    return std::make_unique<CpUnrecDeviceEng>(r.shortAddress);
}

// Dereferences descriptor.series, so each row that names MakeSeries has to give a series too.
EnginePtr MakeSeries(const EngineRequest& r) {
    EnginePtr engine =
        std::make_unique<CpButtonSeriesDeviceEng>(r.deviceType, r.shortAddress, *r.descriptor.series);
    engine->SetFirmwareVersion(r.firmwareVersion);
    return engine;
}

// One row per class; a class whose row has no constructor cannot be created yet.
constexpr EngineDescriptor kDescriptors[] = {
    {EngineClass::ControlGear, "control gear", &MakeControlGear},
    {EngineClass::Rotary, "rotary", &MakeFamily<CpRotaryDeviceEng>},
    {EngineClass::Slider, "slider", &MakeFamily<CpSliderDeviceEng>},
    {EngineClass::Button, "button", &MakeFamily<CpButtonDeviceEng>},
    {EngineClass::Multisensor746, "746 multisensor", &MakeFamily<Cp746MSensorDeviceEng>},
    {EngineClass::Multisensor, "multisensor", &MakeFamily<CpMultisensorDeviceEng>},
    {EngineClass::InputUnit, "input unit", &MakeFamily<CpInputUnitDeviceEng>},
    {EngineClass::InputUnit852, "852 input unit", &MakeFamily<CpInputUnit852DeviceEng>},
    {EngineClass::EnOcean, "EnOcean", &MakeFamily<CpEnOceanDeviceEng>},
    {EngineClass::Button53x, "53x", &MakeSeries, &k53xSeries},
    {EngineClass::Button92x, "92x", &MakeSeries, &k92xSeries},
    {EngineClass::Unrecognised, "unrecognised", &MakeUnrecognised},
};

constexpr bool OneRowPerClass() {
    for (std::size_t i = 0; i < std::size(kDescriptors); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (kDescriptors[i].engineClass == kDescriptors[j].engineClass) return false;
    return true;
}
static_assert(OneRowPerClass());
// None's numeric value serves as the number of classes, so it has to stay the last enumerator.
// With no duplicates, a matching count means no class was left out.
static_assert(std::size(kDescriptors) == static_cast<std::size_t>(EngineClass::None),
              "every class has a row");

}  // namespace

std::span<const EngineDescriptor> EngineDescriptors() { return kDescriptors; }

const EngineDescriptor* FindEngineDescriptor(EngineClass engineClass) {
    for (const EngineDescriptor& row : kDescriptors) {
        if (row.engineClass == engineClass) return &row;
    }
    return nullptr;
}

// The 53x has 13 infrared inputs and gives true, the 92x has 0 and gives false; a class without a
// series gives true.
bool EngineDescriptor::HasInfrared() const { return series == nullptr || series->infraredInputs > 0; }

bool DeviceTypeHasInfrared(int deviceType) {
    const DeviceCatalogueRow* row = FindDeviceType(deviceType);
    const EngineDescriptor* descriptor = row != nullptr ? FindEngineDescriptor(row->engineClass) : nullptr;
    return descriptor == nullptr || descriptor->HasInfrared();
}

const char* EngineClassName(EngineClass engineClass) {
    const EngineDescriptor* descriptor = FindEngineDescriptor(engineClass);
    return descriptor != nullptr ? descriptor->name : "none";
}

bool CEngineFactory::CanCreate(EngineClass engineClass) {
    const EngineDescriptor* descriptor = FindEngineDescriptor(engineClass);
    return descriptor != nullptr && descriptor->make != nullptr;
}

// Classifies each id from 0 up to, but not including, kNoType. The list is empty as long as every
// row of kDescriptors has a constructor.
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
    const EngineDescriptor* descriptor = FindEngineDescriptor(info.engineClass);
    // EngineClass::None has no row, so a negative id or kNoType ends here.
    if (descriptor == nullptr || descriptor->make == nullptr) throw kEngineCreateFailedText;
    try {
        // The request is a temporary that lives until make returns, so an engine may not keep a
        // reference to it. The descriptor it refers to is static.
        return descriptor->make(
            EngineRequest{*descriptor, info, deviceType, shortAddress, firmwareVersion, daliVersion});
    } catch (const std::bad_alloc&) {
        // Running out of memory reaches the caller as the same throw as a class without an engine;
        // other exceptions pass through unchanged.
        throw kEngineCreateFailedText;
    }
}

// Takes no device type, so neither the classification nor the table is involved.
EnginePtr CEngineFactory::CreateHistoryEngine() { return std::make_unique<CpHistoryDeviceEng>(); }

IEngineFactory& GetEngineFactory() {
    // Built on the first call, and the language guards that against concurrent first calls.
    // Callers share this one object and must not delete it.
    static CEngineFactory factory;
    return factory;
}
