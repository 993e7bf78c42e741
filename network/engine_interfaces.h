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

class CpDaliDeviceEngine;
class CLoadInterfaceUI;
class IUnrecDevUI;
class IHistoryEngine;  // network/history_engine.h

// Control gear (every load type): what its level views (the load face and
// the channel graph), its form and the trees ask of it. The observer
// operations are those of the engine's observer list; see
// engines/load_device_eng.h for their threads and the handshake of an
// observer leaving while the engine goes.
class ILoadEngine {
public:
    // The device engine this gear is (name, address, scenes, properties).
    virtual CpDaliDeviceEngine& Device() = 0;

    // ---- the level views ----
    // Null: false. Otherwise the observer hears status, level and name, and is
    // appended.
    virtual bool AddObserver(CLoadInterfaceUI* observer) = 0;
    // Removing in two steps: true when the engine is telling the observer at
    // this moment that it goes; the observer then calls FinishRemoveObserver,
    // outside its link, which returns once it has been told.
    virtual bool BeginRemoveObserver(CLoadInterfaceUI* observer) = 0;
    virtual void FinishRemoveObserver(CLoadInterfaceUI* observer) = 0;
    // Fade time 0 for a drag, and the kept fade time back after it.
    virtual bool BeginLevelDrag(CLoadInterfaceUI* observer) = 0;
    virtual bool EndLevelDrag(CLoadInterfaceUI* observer) = 0;
    // The observer becomes the level source, its drag level sent when the
    // frame goes out; false when the request was refused.
    virtual bool SendLevelFrom(CLoadInterfaceUI* observer) = 0;
    virtual uint8_t GetActualLevel() const = 0;

    // ---- the load form ----
    // A level other than 0 outside min..max is brought to the nearer bound.
    virtual void ClampActualLevel() = 0;
    virtual int GetPhysicalMinimumLevel() const = 0;
    virtual bool SupportsPowerOnLastLevel() const = 0;
    // The write skips a power-on level of 0 or 255 (old firmware).
    virtual bool HasLegacyFirmware() const = 0;
    virtual bool HasOutputSinkSource() const = 0;
    virtual const char* GetTypeName() const = 0;

protected:
    ~ILoadEngine() = default;
};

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
    virtual bool AttachDeviceWindow(IUnrecDevUI* face) = 0;

protected:
    ~IUnrecEngine() = default;
};

// The interfaces one engine implements; null where it is not of that kind.
struct EngineInterfaces {
    ILoadEngine* load = nullptr;
    IRotaryEngine* rotary = nullptr;
    ISliderEngine* slider = nullptr;
    IInputUnitEngine* inputUnit = nullptr;
    IMultisensorEngine* multisensor = nullptr;
    IEnOceanEngine* enOcean = nullptr;
    IUnrecEngine* unrecognised = nullptr;
    IHistoryEngine* history = nullptr;
};
