#pragma once

// The engines as the faces, forms and dialogs reach them: what they ask of
// every engine (IDeviceEngine, at the end), and one small interface per kind
// of engine that a view needs beyond it, implemented by the families;
// ui_interfaces.h is the other direction.
// An engine hands out the interfaces it implements
// (IDeviceEngine::GetInterfaces), so no view names an engine's class to
// reach it and nothing casts.
//
// Threads and lifetime are those of the engine: a face calls these only while
// its engine link holds the engine.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dali/e2map.h"
#include "dali/ui_kind.h"

class IDeviceEngine;
class CLoadInterfaceUI;
class IUnrecDevUI;
class IHistoryEngine;  // network/history_engine.h
class IQuorellUI;
class IConfigurationContainer;
class IEngineOwner;
class CKeyData;

// Control gear (every load type): what its level views (the load face and
// the channel graph), its form and the trees ask of it. The observer
// operations are those of the engine's observer list; see
// engines/load_device_eng.h for their threads and the handshake of an
// observer leaving while the engine goes.
class ILoadEngine {
public:
    // The device engine this gear is (name, address, scenes, properties).
    virtual IDeviceEngine& Device() = 0;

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

// What the views and the shell ask of every engine, over its memory image:
// name, address and type, presence, reading and writing the device, inputs
// and keys, scenes and groups, its window and property window. The device
// engine (network/engine.h) implements it, and says what each does; a view
// that needs no more includes this header instead of the engine's.
class IDeviceEngine : public CpE2Map {
public:
    using CpE2Map::CpE2Map;

    // The short address, the same byte in every device's image.
    static constexpr int kShortAddressByte = 15;
    // The model byte of a control device's image.
    static constexpr int kModelByte = 16;

    // ---- name, address, type ----
    virtual const char* GetName() = 0;
    virtual void SetName(const char* text) = 0;
    virtual std::optional<std::string> GetSubDeviceName(int index) const = 0;
    virtual void SetSubDeviceName(int index, const char* text) = 0;
    virtual int GetSubDeviceNameCount() const = 0;
    virtual uint8_t GetShortAddress() const = 0;
    virtual bool SetShortAddress(int address) = 0;
    virtual int GetDeviceType() const = 0;
    virtual void SetDeviceType(int deviceType) = 0;
    virtual UIType::Kind GetUIType() const = 0;
    virtual int GetFirmwareVersion() const = 0;
    virtual int GetModelVersion() const = 0;
    virtual std::vector<uint8_t> GetDaliDeviceTypes() const = 0;
    virtual IEngineOwner* GetSystem() const = 0;

    // ---- presence ----
    virtual uint8_t IsMissing() const = 0;
    virtual void SetMissing(uint8_t missing) = 0;
    virtual int IsRemovable() const = 0;
    virtual void SetRemovable(int removable) = 0;
    virtual bool IsNotRead() const = 0;
    virtual void SimulateAbsence() = 0;
    virtual void SimulatePresence() = 0;

    // ---- the device ----
    virtual int ReadE2(int start, int count = -1, bool readVersion = false, uint8_t spare = 0,
                       int dtrBase = 0) = 0;
    virtual int WriteE2(int start, int count, bool writeAll = false, uint8_t spare = 0, int dtrBase = 0) = 0;
    virtual int WriteKey(int key) = 0;
    virtual void NotifyChanged() = 0;

    // ---- inputs and keys ----
    virtual int GetInputCount() const = 0;
    virtual int GetTotalInputCount() const = 0;
    virtual int GetInputType(int input) const = 0;
    virtual int GetInputState(int input) const = 0;
    virtual void DescribeInput(int input, int flags, std::string& text) = 0;
    virtual int GetKeyGroup(int key) const = 0;
    virtual void SetKeyGroup(int key, int group) = 0;
    virtual void GetKeyData(int key, CKeyData& data) = 0;
    virtual void SetKeyData(int key, const CKeyData& data) = 0;
    virtual void GetKeyRecord(int key, std::array<uint8_t, 6>& record) = 0;
    virtual void SetKeyRecord(int key, const std::array<uint8_t, 6>& record) = 0;
    virtual int GetKeyRecordData(int key, std::span<uint8_t> out) = 0;
    virtual int SetKeyRecordData(int key, std::span<const uint8_t> bytes) = 0;
    virtual void KeyUp(int key, bool wasHeld) = 0;
    virtual void KeyHold(int key) = 0;

    // ---- scenes and groups ----
    virtual bool HasScenes() const = 0;
    virtual int GetSceneCount() const = 0;
    virtual int GetSceneLevel(int scene) const = 0;
    virtual void SetSceneLevel(int scene, int level) = 0;
    virtual int GetSceneGroup() const = 0;
    virtual void GoToScene(int scene) = 0;
    virtual void StoreLevelAsScene(int scene) = 0;
    virtual void RemoveFromScene(int scene) = 0;
    virtual void SetDefaultScenes() = 0;
    virtual uint16_t GetGroups() const = 0;
    virtual void SetGroups(uint16_t mask) = 0;

    // ---- its window and property window ----
    virtual bool AttachWindow(IQuorellUI* window) = 0;
    virtual bool BeginDetachWindow(IQuorellUI* window) = 0;
    virtual void FinishDetachWindow(IQuorellUI* window) = 0;
    virtual void RefreshWindow() = 0;
    virtual IConfigurationContainer* GetConfigurationContainer() const = 0;
    virtual void SetConfigurationContainer(IConfigurationContainer* container) = 0;
    virtual EngineInterfaces GetInterfaces() = 0;
};
