#pragma once

// The faces, observers and windows of the device windows, configuration forms
// and history window, as far as the engines call them. The views implement
// these; the core never sees a widget.
//
// Threads: unless a method says otherwise it is called on the GUI thread.
// Methods marked "any thread" are called from the marshaller, firmware-tick or
// timer threads as well: an implementation only stores the state (atomics or a
// small lock) and posts a repaint to the GUI thread; it never touches a widget
// there and never calls back into the engine.
//
// Lifetime: an engine and its face point at each other. The face calls
// CpDaliDeviceEngine::AttachWindow / DetachWindow; a family engine calls
// IQuorellUI::Attach(nullptr) from its destructor (after stopping its timers),
// so the face forgets the engine before it goes.

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "dali/ui_kind.h"

class IDeviceEngine;
class ILoadEngine;
class IHistoryEngine;
class IButtonUI;
class IPanelSeriesUI;
class IMultisensorUI;
class IRotaryUI;
class ISliderUI;

// The typed faces one face is (IQuorellUI::GetInterfaces), so that an engine
// binds the face of its kind without casting; null where it is not of that kind.
struct FaceInterfaces {
    IButtonUI* button = nullptr;
    IPanelSeriesUI* series = nullptr;
    IMultisensorUI* multisensor = nullptr;
    IRotaryUI* rotary = nullptr;
    ISliderUI* slider = nullptr;

    template <class Face>
    Face* Get() const {
        if constexpr (std::is_same_v<Face, IButtonUI>) {
            return button;
        } else if constexpr (std::is_same_v<Face, IPanelSeriesUI>) {
            return series;
        } else if constexpr (std::is_same_v<Face, IMultisensorUI>) {
            return multisensor;
        } else if constexpr (std::is_same_v<Face, IRotaryUI>) {
            return rotary;
        } else {
            static_assert(std::is_same_v<Face, ISliderUI>, "one of the faces above");
            return slider;
        }
    }
};

// The property window that shows one engine. The engine keeps a pointer to it
// (not owned) so that its destruction closes the window.
class IConfigurationContainer {
public:
    virtual ~IConfigurationContainer() = default;

    // Destroys the property window, if any, and forgets it; a container bound
    // to an engine also clears the engine's back-link. Called from the engine's
    // destructor, on whatever thread deletes the engine: an implementation
    // posts the window's destruction to the GUI thread, does not block on it,
    // and does not use the engine after returning.
    virtual void Close() = 0;
};

// The device-window manager of the application.
class IUIDeviceManager {
public:
    virtual ~IUIDeviceManager() = default;

    // Short address 0..62: marks the device-window entry absent, its window
    // position (0, 0) and its device type 0xFFFF. Any other address is ignored.
    virtual void RemoveDevice(int shortAddress) = 0;
};

// The face of a device in its device window.
class IQuorellUI {
public:
    virtual ~IQuorellUI() = default;

    // Binds the face to an engine (which then fills it through
    // IDeviceEngine::AttachWindow) or, with null, makes it forget it.
    virtual void Attach(IDeviceEngine* engine) = 0;
    // The device text of the caption strip and its tooltip.
    virtual void SetCaptionText(const std::string& text) = 0;
    // Rebuilds the per-input tooltips from the engine's sub-device names
    // (input index, or -1 for all).
    virtual void UpdateToolTips(int input) = 0;
    // The typed face this face is; each kind's interface below answers.
    virtual FaceInterfaces GetInterfaces() { return {}; }
};

// A face as its kind's interface, or null when it is of another kind.
template <class Face>
Face* FaceAs(IQuorellUI& face) {
    return face.GetInterfaces().template Get<Face>();
}

// Push-button panels and input units.
class IButtonUI : public IQuorellUI {
public:
    FaceInterfaces GetInterfaces() override { return {.button = this}; }
    virtual void SetDeviceType(int deviceType) = 0;
    // Bit 8 + p is the LED of button position p (0-7). Any thread.
    virtual void SetLedState(uint16_t leds) = 0;
    // Mode value per position (bits 0-2 choose the press timing) and the
    // positions that report only their release.
    virtual void SetButtonModes(std::span<const uint16_t, 8> modes, uint16_t heldAtOnceMask) = 0;
    // Both in 0..25 seconds, otherwise ignored.
    virtual void SetPressTimes(int longSeconds, int shortSeconds) = 0;
    virtual void Redraw() = 0;
};

// The 53x and 92x panel series (positions 0-9): one interface, the series
// differ in their faces' layouts only.
class IPanelSeriesUI : public IQuorellUI {
public:
    FaceInterfaces GetInterfaces() override { return {.series = this}; }
    virtual void SetDeviceType(int deviceType) = 0;
    virtual void SetLedState(uint32_t leds) = 0;  // any thread
    virtual void SetButtonModes(std::span<const uint16_t> modes, uint16_t heldAtOnceMask) = 0;
    virtual void SetPressTimes(int longSeconds, int shortSeconds) = 0;
};

class IMultisensorUI : public IQuorellUI {
public:
    FaceInterfaces GetInterfaces() override { return {.multisensor = this}; }
    virtual void SetDeviceType(int deviceType) = 0;
    virtual void SetLedState(uint16_t leds) = 0;  // any thread; shows nothing
    // E2 byte 38, the occupancy state and the linked-vacant flag. Any thread.
    virtual void SetSensorState(uint8_t e2Byte38, int state, bool linkedVacant) = 0;
};

class IRotaryUI : public IQuorellUI {
public:
    FaceInterfaces GetInterfaces() override { return {.rotary = this}; }
    virtual void SetDeviceType(int deviceType) = 0;
    virtual void SetLedState(uint16_t leds) = 0;  // any thread; bit 5 is the knob's LED
    virtual void SetPressTimes(int longSeconds, int shortSeconds) = 0;
    // The rotary's E2 32: 0 hold at once, 1 after the long time, else the short.
    virtual void SetPressMode(uint8_t mode) = 0;
};

class ISliderUI : public IQuorellUI {
public:
    FaceInterfaces GetInterfaces() override { return {.slider = this}; }
    virtual void SetDeviceType(int deviceType) = 0;
    virtual void SetLedState(uint16_t leds) = 0;  // any thread
    // The knob's level 0..254, or -1 for an index the panel lacks. Called on
    // the marshaller thread.
    virtual int GetSliderLevel(int index) = 0;
};

// The face of an unrecognised device; the engine calls nothing beyond the base.
class IUnrecDevUI : public IQuorellUI {};

// Level views of control gear (the load face and the channel graph). The
// channel is the engine's short address.
class CLoadInterfaceUI {
public:
    virtual ~CLoadInterfaceUI() = default;

    virtual void OnLevelChanged(uint16_t channel, int arcLevel) = 0;  // any thread
    // The arc level 0..254 the user has dragged to. Marshaller thread.
    virtual int GetDragLevel(uint16_t channel) = 0;
    // Binds the observer to a load engine; 0 when a channel was added, 2 otherwise.
    virtual int AddEngine(ILoadEngine* engine) = 0;
    virtual void OnNameChanged(uint16_t channel, const char* name, bool isVirtual) = 0;
    virtual void OnStatusChanged(uint16_t channel, uint16_t status) = 0;  // any thread
    // The engine is being destroyed (on whatever thread deletes it, with its
    // observer list locked): the observer forgets it and never calls it again.
    virtual void OnEngineGone(ILoadEngine* /*engine*/) {}
};

// The history window's link to the bus-history engine.
class IHistoryUI {
public:
    virtual ~IHistoryUI() = default;

    // The engine to show from now on; null: show nothing more and never call
    // the engine again (the engine's destructor passes null).
    virtual void SetEngine(IHistoryEngine* engine) = 0;
};
