#pragma once

// One descriptor per engine class, as libsigrok keeps a driver's data and
// functions in one struct: the class's name, the constructor of its engine,
// the UI kind of its device window, and the series profile (key layouts by
// type) where one engine serves several classes. The factory reads nothing
// else; a new family is one descriptor row in engine_factory.cpp.

#include <cstdint>
#include <span>

#include "engines/engine_classes.h"
#include "network/engine_manager.h"

struct EngineDescriptor;
struct PanelSeries;

// What a constructor is given.
struct EngineRequest {
    const EngineDescriptor& descriptor;
    EngineClassInfo info;
    int deviceType;
    uint8_t shortAddress;
    int firmwareVersion;
    uint8_t daliVersion;
};

struct EngineDescriptor {
    EngineClass engineClass;
    const char* name;
    // Null: the class has no engine built in yet.
    EnginePtr (*make)(const EngineRequest&);
    // The panel series whose engine the class shares; null for the others.
    const PanelSeries* series = nullptr;

    // The face of the class's device windows: the catalogue's UI kind of its types.
    UIType::Kind UiKind() const { return UiKindOf(engineClass); }
    // False where the class's series has no infrared inputs (the 92x panels);
    // every other class's devices take the infrared settings.
    bool HasInfrared() const;
};

// Every class's descriptor, EngineClass::None excluded.
std::span<const EngineDescriptor> EngineDescriptors();
// The descriptor of a class, or null.
const EngineDescriptor* FindEngineDescriptor(EngineClass engineClass);
// Whether a type's devices have an infrared receiver, as its class's
// descriptor says (true for an id without a row).
bool DeviceTypeHasInfrared(int deviceType);
