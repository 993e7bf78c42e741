#pragma once

// The engines as the faces, forms and dialogs reach them, beyond the device
// engine's own operations: one small interface per kind of engine that a view
// needs, implemented by the families; ui_interfaces.h is the other direction.
// An engine hands out the interfaces it implements
// (CpDaliDeviceEngine::GetInterfaces), so no view names an engine's class to
// reach it and nothing casts.
//
// Threads and lifetime are those of the engine: a face calls these only while
// its engine link holds the engine.

#include <cstdint>

class CpLoadDeviceEng;
class CUnrecDevUI;

// The rotary panel and the IR receiver.
class IRotaryEngine {
public:
    // The knob was turned by `step` (1 slow, 2-12 fast, 30 very fast; above 30
    // as fast as 29) in `direction` (1 up, 0 down); step 0: the turn stopped.
    // A negative step is ignored.
    virtual void Turn(int step, int direction) = 0;

protected:
    ~IRotaryEngine() = default;
};

// The slider panels.
class ISliderEngine {
public:
    // Slider `index` has a new position; false when it is refused or the
    // engine could not be queued (the face tries again at its next move).
    virtual bool MoveSlider(int index) = 0;

protected:
    ~ISliderEngine() = default;
};

// The input units (the 852 too).
class IInputUnitEngine {
public:
    // Stores the modes in the unit's mode byte, with write also on the device.
    virtual void SetInputModes(uint8_t modes, bool write) = 0;
    virtual uint8_t GetInputModes() = 0;
    // True outside 0..7, else when the input's mode bit is clear.
    virtual bool IsButtonInput(int input) = 0;
    // 235, 236 or 237: the unit behaves as that push-button panel; false
    // (nothing done) for another byte.
    virtual bool SetFactoryMode(uint8_t modelByte) = 0;
    // The sub-device of a key 0..15.
    virtual int MapKeyToInput(int key) const = 0;

protected:
    ~IInputUnitEngine() = default;
};

// The multisensors (the 746 too).
class IMultisensorEngine {
public:
    // Whether the sensor's sensitivity lives in E2 byte 32.
    virtual bool HasSensitivitySetting() const = 0;

protected:
    ~IMultisensorEngine() = default;
};

// The EnOcean gateways and button modules.
class IEnOceanEngine {
public:
    // The learning mode 0..2 into E2 21, with write also on the device; false
    // for a mode above 2.
    virtual bool SetLearningMode(uint8_t mode, bool write) = 0;
    virtual uint8_t GetLearningMode() = 0;

protected:
    ~IEnOceanEngine() = default;
};

// The engine of an unrecognised device.
class IUnrecEngine {
public:
    // Binds the device window's face (null: false).
    virtual bool AttachDeviceWindow(CUnrecDevUI* face) = 0;

protected:
    ~IUnrecEngine() = default;
};

// The interfaces one engine implements; null where it is not of that kind.
// Control gear is reached as its engine, which the load observers
// (CLoadInterfaceUI) already bind to.
struct EngineInterfaces {
    CpLoadDeviceEng* load = nullptr;
    IRotaryEngine* rotary = nullptr;
    ISliderEngine* slider = nullptr;
    IInputUnitEngine* inputUnit = nullptr;
    IMultisensorEngine* multisensor = nullptr;
    IEnOceanEngine* enOcean = nullptr;
    IUnrecEngine* unrecognised = nullptr;
};
