#pragma once

// The slider panels' face (the single and the double slider): one or two
// knobs dragged up and down their tracks, each with its LED. A drag only
// tells the engine that a slider moved; the engine, when it builds its frame,
// fetches the knob's level at that moment. One notice per slider is
// outstanding at a time, so the level that reaches the bus is the newest; the
// release notifies once more when the level last fetched is not the knob's.
//
// Threads: GUI thread, except SetLedState (marshaller thread) and
// GetSliderLevel (marshaller thread, under the engine's face lock): knob tops,
// levels, pending flags and LEDs are atomics. The engine may go on another
// thread: the face calls it only through its engine link.

#include <array>
#include <atomic>

#include "dali/device_catalogue.h"
#include "network/ui_interfaces.h"
#include "views/faces/face_support.h"
#include "views/faces/quorell_ui.h"

class IDeviceEngine;

namespace views {

class CSliderUI final : public CTypedDeviceFace<ISliderUI> {
public:
    static constexpr int kKnobs = 2;
    static constexpr int kHighestTop = 25;
    static constexpr int kLowestTop = 94;
    static constexpr int kKnobSize = 20;
    static constexpr int kTrackTop = 32;
    static constexpr int kTrackHalfWidth = 3;
    static constexpr int kTipTop = 15;
    static constexpr int kTipBottom = 109;
    static constexpr int kLed0Bit = 0x100;
    static constexpr int kLed1Bit = 0x200;
    // The tooltips belong to the sliders: the names beyond them are the IR inputs'.
    static constexpr int kInfraredNames = 7;
    static constexpr int kNoKnob = -1;
    static constexpr int kTrackPicture = 396;
    static constexpr int kKnobPicture = 394;
    static constexpr int kLitKnobPicture = 395;

    CSliderUI(QWidget* owner, IDeviceViewsHost* host);
    ~CSliderUI() override;

    // ---- face ----
    void Draw(QPainter& painter, const QRect& client, const QRect& update) override;
    void OnLButtonDown(int flags, int x, int y) override;
    void OnLButtonUp(int flags, int x, int y) override;
    void OnRButtonUp(int flags, int x, int y) override;
    void OnMouseMove(int flags, int x, int y) override;
    int AttachEngine(IDeviceEngine* engine) override;
    void Detach() override;
    void UpdateToolTips(int item) override;
    void OnDeactivate() override {}

    // ---- engine-called ----
    void SetLedState(uint16_t leds) override;  // any thread
    int GetSliderLevel(int index) override;    // marshaller thread

    // The level of the knob's place, -1 for a knob the face lacks.
    int PositionToLevel(int index) const;
    // The level of a knob top (clamped to the track).
    static int TopToLevel(int top);
    // Knob `index`'s rectangle where it is now.
    QRect KnobRect(int index) const;
    static int KnobCentre(int index) { return index == 0 ? 22 : 56; }

    int GetKnobCount() const { return deviceType_.load() == DeviceTypeId::kDoubleSlider ? 2 : 1; }
    int GetDraggedKnob() const { return dragged_; }
    int GetKnobTop(int index) const;
    int GetLastLevel(int index) const;
    bool IsRequestPending(int index) const;
    bool IsLedLit(int index) const;

private:
    bool HasKnob(int index) const { return index >= 0 && index < GetKnobCount(); }
    // Notifies the engine when no notice is outstanding and the knob's level
    // is not the one last fetched.
    void Notify(int index);

    CSharedPictures pictures_{kTrackPicture, kKnobPicture, kLitKnobPicture};
    CAreaRepainter repainter_;
    CToolTable tools_;
    CNameReads nameReads_;
    std::array<std::atomic<int>, kKnobs> top_{kLowestTop, kLowestTop};
    std::array<std::atomic<int>, kKnobs> lastLevel_{0, 0};
    std::array<std::atomic<bool>, kKnobs> pending_{false, false};
    std::array<std::atomic<bool>, kKnobs> led_{false, false};
    int halfWidth_ = kKnobSize / 2;
    int grabOffset_ = 0;
    int dragged_ = kNoKnob;
};

}  // namespace views
