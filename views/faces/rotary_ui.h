#pragma once

// The face of the rotary panel and of the IR receiver. The panel
// shows its knob: a press on the centre is the panel's push button (pressed,
// held, released like a panel key); a sideways drag that starts on the ring
// turns the knob, faster the faster the pointer moves, and 100 ms without a
// move stop the turn. The IR receiver shows two LEDs and nothing to press.
//
// Threads: GUI thread, except SetLedState (marshaller thread) and the press
// settings (any thread): atomics, and a posted repaint. The stop timer's
// expiry reaches the face on the GUI thread before the engine is told, and
// the timer is killed synchronously when the face is detached. The engine may
// go on another thread: the face calls it only through its engine link.

#include <QCursor>
#include <QPoint>

#include <atomic>
#include <memory>
#include <optional>

#include "dali/device_catalogue.h"
#include "network/ui_interfaces.h"
#include "views/faces/face_support.h"
#include "views/faces/quorell_ui.h"

class IDeviceEngine;

namespace views {

class CRotaryUI final : public CTypedDeviceFace<IRotaryUI> {
public:
    static constexpr int kStopMilliseconds = 100;
    static constexpr int kMaxPressSeconds = 25;
    static constexpr uint16_t kKnobLed = 0x20;
    static constexpr int kNoKey = -1;
    static constexpr int kKnobPicture = 405;
    static constexpr int kPressedKnobPicture = 406;
    static constexpr int kClockwiseArrow = 397;
    static constexpr int kAnticlockwiseArrow = 400;
    static constexpr int kLedDark = 403;
    static constexpr int kLedLit = 404;
    static constexpr int kCursorPicture = 408;
    // Tooltip tools: 1 the centre, 2-5 the ring's strips.
    static constexpr int kCentreTool = 1;
    static constexpr int kFirstRingTool = 2;
    static constexpr int kRingStrips = 4;

    CRotaryUI(QWidget* owner, IDeviceViewsHost* host);
    ~CRotaryUI() override;

    // ---- face ----
    void Draw(QPainter& painter, const QRect& client, const QRect& update) override;
    void OnLButtonDown(int flags, int x, int y) override;
    void OnLButtonUp(int flags, int x, int y) override;
    void OnRButtonUp(int flags, int x, int y) override;
    void OnMouseMove(int flags, int x, int y) override;
    int OnSetCursor(int hitTest, int message) override;
    // The press timer's expiry is the hold; the stop timer's ends the turn;
    // any other id (a stop timer killed meanwhile) is ignored.
    void OnTimer(int timerId) override;
    int AttachEngine(IDeviceEngine* engine) override;
    void Detach() override;
    void UpdateToolTips(int item) override;
    void OnDeactivate() override { OnLButtonUp(0, 0, 0); }

    // ---- engine-called ----
    void SetLedState(uint16_t leds) override;  // any thread
    void SetPressTimes(int longSeconds, int shortSeconds) override;
    void SetPressMode(uint8_t mode) override;

    // The stop timer's source (null: the window's timers). GUI thread; not
    // owned, it outlives the face.
    void SetTimers(IFaceTimers* timers);

    // The turn step of a pointer move of |dx| pixels (0: none).
    static int StepFor(int dx);
    // The arrow picture of a turn step and direction (0 when not turning).
    static int ArrowFor(int step, int direction);
    static QRect KnobRect() { return EdgeRect(8, 40, 72, 104); }
    static QRect CentreRect() { return EdgeRect(24, 56, 56, 88); }
    static QRect LedRect() { return EdgeRect(35, 30, 43, 38); }
    static QRect SecondLedRect() { return EdgeRect(35, 95, 43, 103); }
    // The ring's tooltip strips: left, top, right, bottom.
    static QRect RingStrip(int index);
    static QPoint ArrowAnchor() { return QPoint(40, 48); }

    int GetTurnStep() const { return turnStep_.load(); }
    int GetDirection() const { return direction_; }
    int GetStopTimerId() const { return stopTimerId_.load(); }
    int GetShortPressTime() const { return shortMs_.load(); }
    int GetLongPressTime() const { return longMs_.load(); }
    int GetPressMode() const { return pressMode_.load(); }
    uint16_t GetLedState() const { return leds_.load(); }
    bool IsRingMode() const { return ringMode_; }
    bool IsPressed() const { return pressed_; }
    bool IsCursorOverCentre() const { return cursorOverCentre_; }
    int GetBeepCount() const { return beeps_; }
    // The arrow drawn now (0: none): the turn last sent, whatever a move
    // without sideways travel said since.
    int GetShownArrow() const { return ArrowFor(turnStep_.load(), sentDirection_); }

private:
    bool HasKnob() const { return deviceType_.load() == DeviceTypeId::kRotary; }
    void Hold();
    void ArmStopTimer();
    void CancelStopTimer();
    void OnStopTimer(int timerId);
    IFaceTimers& Timers() { return timers_ ? *timers_ : windowTimers_; }

    CSharedPictures pictures_{405, 406, 397, 398, 399, 400, 401, 402, 403, 404};
    CAreaRepainter repainter_;
    CToolTable tools_;
    CNameReads nameReads_;
    CWindowTimers windowTimers_;
    IFaceTimers* timers_ = nullptr;
    std::atomic<int> pressMode_{0};
    std::atomic<int> shortMs_{1000};
    std::atomic<int> longMs_{10000};
    std::atomic<uint16_t> leds_{0};
    std::atomic<int> stopTimerId_{0};
    std::atomic<int> turnStep_{0};
    bool beepPending_ = false;
    bool cursorOverCentre_ = false;
    std::optional<QCursor> centreCursor_;
    int direction_ = 1;
    int sentDirection_ = 1;  // of the last turn sent
    int keyIndex_ = kNoKey;
    bool pressed_ = false;
    QPoint lastDrag_;
    bool ringMode_ = true;
    int beeps_ = 0;
};

}  // namespace views
