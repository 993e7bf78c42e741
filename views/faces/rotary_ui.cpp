/*
 * Turns mouse input on a knob with a push-button centre into key and turn calls on the bound
 * engine, and draws the result. A centre press goes from OnLButtonDown through Hold, at once or by
 * timer, to OnLButtonUp; a ring drag goes through OnMouseMove, which sends turns and rearms the
 * stop timer. keyIndex_ and ringMode_ carry the kind of press from button down to button up.
 * Detach also stops a turn that is still running.
 */
#include "views/faces/rotary_ui.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <array>
#include <cstdlib>
#include <optional>

#include "network/engine_interfaces.h"

namespace views {
namespace {

constexpr int kCursorHotX = 8;
constexpr int kCursorHotY = 1;

// Step 0 is the stop; an engine without a rotary interface is skipped silently.
void TurnKnob(IDeviceEngine& engine, int step, int direction) {
    if (IRotaryEngine* rotary = engine.GetInterfaces().rotary) rotary->Turn(step, direction);
}

}  // namespace

CRotaryUI::CRotaryUI(QWidget* owner, IDeviceViewsHost* host)
    : CTypedDeviceFace(owner, host, DeviceTypeId::kRotary), repainter_(owner), windowTimers_(owner) {
    (void)InitFace();
}

CRotaryUI::~CRotaryUI() { CRotaryUI::Detach(); }

// Direction is kept apart, so only the distance counts: 3 to 6 pixels give 2, 7 to 12 give 6, 13
// to 30 give 12, more gives 30. A move of -8 gives 6.
int CRotaryUI::StepFor(int dx) {
    const int d = std::abs(dx);
    if (d > 30) return 30;
    if (d >= 13) return 12;
    if (d >= 7) return 6;
    if (d >= 3) return 2;
    return d;
}

// The size is an offset from the direction's first picture. Step 12 clockwise gives 397 + 1 = 398;
// step 30 anticlockwise gives 400 + 2 = 402.
int CRotaryUI::ArrowFor(int step, int direction) {
    if (step == 0) return 0;
    const int size = step == 30 ? 2 : (step == 6 || step == 12 ? 1 : 0);
    return (direction == 1 ? kClockwiseArrow : kAnticlockwiseArrow) + size;
}

QRect CRotaryUI::RingStrip(int index) {
    switch (index) {
    case 0: return EdgeRect(8, 40, 24, 104);
    case 1: return EdgeRect(8, 40, 72, 56);
    case 2: return EdgeRect(56, 40, 72, 104);
    default: return EdgeRect(24, 88, 56, 104);
    }
}

void CRotaryUI::SetTimers(IFaceTimers* timers) {
    // The stored id belongs to the old source, so it is killed there before the switch.
    CancelStopTimer();
    timers_ = timers;
}

// ---- drawing ----

void CRotaryUI::Draw(QPainter& painter, const QRect& client, const QRect& update) {
    if (!DrawWhitePanel(painter, client, update, engine_.IsBound())) return;
    painter.drawPixmap(LedRect().topLeft(), pictures_.Get(leds_.load() & kKnobLed ? kLedLit : kLedDark));
    if (!HasKnob()) {
        painter.drawPixmap(SecondLedRect().topLeft(), pictures_.Get(kLedDark));
        return;
    }
    painter.drawPixmap(KnobRect().topLeft(), pictures_.Get(ringMode_ ? kKnobPicture : kPressedKnobPicture));
    if (const int arrow = GetShownArrow(); arrow != 0) {
        const QPixmap& picture = pictures_.Get(arrow);
        const QPoint anchor = ArrowAnchor();
        // Clockwise arrows start at the anchor and extend right; anticlockwise ones end there.
        const int left = sentDirection_ == 1 ? anchor.x() : anchor.x() - picture.width();
        painter.save();
        // White where the arrow's picture is black; the knob shows through the rest.
        painter.setCompositionMode(QPainter::RasterOp_NotSourceOrDestination);
        painter.drawPixmap(left, anchor.y(), picture);
        painter.restore();
    }
}

// ---- press and turn ----

void CRotaryUI::OnLButtonDown(int, int x, int y) {
    if (!HasKnob()) return;
    // The centre lies inside KnobRect, so it is tested first; otherwise a centre press would start
    // a ring drag.
    if (CentreRect().contains(x, y)) {
        ringMode_ = false;
        pressed_ = true;
        keyIndex_ = 0;
        // Mode 0 holds at once, mode 1 after the long time with a beep, other modes after the
        // short time without one.
        switch (pressMode_.load()) {
        case 0:
            beepPending_ = false;
            StopPressTimer();
            SetHeld(false);
            Hold();
            break;
        case 1:
            beepPending_ = true;
            (void)StartPressTimer(longMs_.load());
            break;
        default:
            beepPending_ = false;
            (void)StartPressTimer(shortMs_.load());
            break;
        }
        repainter_.Repaint(KnobRect());
        return;
    }
    if (KnobRect().contains(x, y)) {
        ringMode_ = true;
        lastDrag_ = QPoint(x, y);
        pressed_ = true;
    }
}

// Reached from the press timer or, in mode 0, straight from the button press. OnLButtonUp passes
// the held flag set here on with KeyUp.
void CRotaryUI::Hold() {
    StopPressTimer();
    SetHeld(true);
    if (beepPending_) {
        beepPending_ = false;
        ++beeps_;
        QApplication::beep();
    }
    (void)engine_.With([this](IDeviceEngine& engine) { engine.KeyHold(keyIndex_ & 0xFF); });
}

void CRotaryUI::OnMouseMove(int flags, int x, int y) {
    if (engine_.IsBound() && pressed_ && HasKnob()) {
        if (ringMode_) {
            CancelStopTimer();
            const auto dx = static_cast<int16_t>(x - lastDrag_.x());
            direction_ = dx >= 0 ? 1 : 0;
            // Step 1 is sent on each move, larger steps only on a change. Moves of 8 then 9 pixels
            // both give 6, so the second sends nothing; -8 after that reverses and is sent.
            const int step = StepFor(dx);
            // A reversal at the same step is a new turn too.
            if (step != 0 && (step == 1 || step != turnStep_.load() || direction_ != sentDirection_)) {
                turnStep_.store(step);
                sentDirection_ = direction_;
                (void)engine_.With([&](IDeviceEngine& engine) { TurnKnob(engine, step, direction_); });
            }
            repainter_.Repaint(KnobRect());
            // Even a move that sends nothing restarts the wait, so a steady drag at one step keeps
            // turning.
            ArmStopTimer();
            lastDrag_ = QPoint(x, y);
        }
        // Moving off the pressed centre does not release it.
    } else {
        cursorOverCentre_ = HasKnob() && CentreRect().contains(x, y);
    }
    views::CQuorellUI::OnMouseMove(flags, x, y);
}

void CRotaryUI::ArmStopTimer() { stopTimerId_.store(Timers().StartOneShot(kStopMilliseconds)); }

// The exchange clears the id as it reads it, so a repeated call does nothing.
void CRotaryUI::CancelStopTimer() {
    if (const int id = stopTimerId_.exchange(0); id != 0) Timers().Kill(id);
}

void CRotaryUI::OnTimer(int timerId) {
    if (timerId == 0) return;
    if (timerId == GetPressTimerId()) {
        Hold();
    } else if (timerId == stopTimerId_.load()) {
        OnStopTimer(timerId);
    }
}

// The engine may have gone, on whatever thread deleted it, while this timer ran: the timer
// is killed here all the same, and finds no engine to stop.
void CRotaryUI::OnStopTimer(int) {
    CancelStopTimer();
    if (!engine_.With([this](IDeviceEngine& engine) {
            // With step 0 no arrow is shown, and the next move at the former step counts as a new
            // turn.
            turnStep_.store(0);
            TurnKnob(engine, 0, 0);
        }))
        return;
    repainter_.Repaint(KnobRect());
}

// Also called by OnDeactivate, so there may be no press at all: keyIndex_ is then kNoKey and a
// bound engine just gets a zero turn.
void CRotaryUI::OnLButtonUp(int, int, int) {
    StopPressTimer();
    // Mode and step are read before the resets below, because they decide whether the knob is
    // repainted.
    const bool centrePressed = !ringMode_;
    const int step = turnStep_.load();
    const bool told = HasKnob() && engine_.With([this](IDeviceEngine& engine) {
        if (keyIndex_ == kNoKey) {
            CancelStopTimer();
            TurnKnob(engine, 0, 0);
        } else {
            engine.KeyUp(keyIndex_ & 0xFF, IsHeld());
        }
    });
    // Without a knob or an engine the call above did not run, so the stop timer is killed here.
    if (!told) CancelStopTimer();
    keyIndex_ = kNoKey;
    ringMode_ = true;
    pressed_ = false;
    turnStep_.store(0);
    if (centrePressed || step != 0) repainter_.Repaint(KnobRect());
}

void CRotaryUI::OnRButtonUp(int, int x, int y) {
    int subDevice = -1;
    if (HasKnob() && CentreRect().contains(x, y)) {
        subDevice = 0;
    } else if (HasKnob() && KnobRect().contains(x, y)) {
        subDevice = 1;
    }
    OpenSubDevice(subDevice);
}

int CRotaryUI::OnSetCursor(int, int) {
    // Returning 0 reports that the face set no cursor. The flag keeps its value during a press on
    // a bound knob.
    if (!cursorOverCentre_ || !GetOwner()) return 0;
    if (!centreCursor_)
        centreCursor_.emplace(CSharedPictures::Draw(kCursorPicture), kCursorHotX, kCursorHotY);
    GetOwner()->setCursor(*centreCursor_);
    return 1;
}

// ---- binding ----

int CRotaryUI::AttachEngine(IDeviceEngine* engine) {
    BindEngine(engine != nullptr && engine->GetInterfaces().rotary != nullptr ? engine : nullptr);
    return 0;
}

void CRotaryUI::Detach() {
    // Synchronous: no expiry of the stop timer comes after this.
    const bool turning = stopTimerId_.load() != 0 || turnStep_.load() != 0;
    // The turning flag had to be read first, since this clears the timer id.
    CancelStopTimer();
    StopPressTimer();
    engine_.Detach(this, [turning](IDeviceEngine& engine) {
        // A window closed in mid-turn leaves no knob turning on its own.
        if (turning) TurnKnob(engine, 0, 0);
    });
    turnStep_.store(0);
    pressed_ = false;
    keyIndex_ = kNoKey;
    repainter_.Unbind();
    views::CQuorellUI::Detach();
}

void CRotaryUI::UpdateToolTips(int item) {
    if (!HasKnob() || item < -1 || item > 1) return;
    // The names are read on the thread that asks (a rename's own); the tools
    // change on the GUI thread, which shows them.
    std::array<std::optional<QString>, 2> names;
    // Taken before the names are read; apply hands it to Newer, which decides for each name
    // whether this read still counts.
    const std::uint64_t read = nameReads_.Begin();
    const bool bound = engine_.With([&](IDeviceEngine& engine) {
        const int first = item < 0 ? 0 : item;
        const int last = item < 0 ? 1 : item;
        for (int i = first; i <= last; ++i) {
            if (const auto name = engine.GetSubDeviceName(i))
                names[static_cast<std::size_t>(i)] = QString::fromStdString(*name);
        }
    });
    if (!bound) return;
    const auto apply = [this, read, names] {
        if (names[0] && nameReads_.Newer(0, read)) tools_.Set(kCentreTool, CentreRect(), *names[0]);
        if (names[1] && nameReads_.Newer(1, read)) {
            for (int s = 0; s < kRingStrips; ++s) tools_.Set(kFirstRingTool + s, RingStrip(s), *names[1]);
        }
        SetItemTools(tools_);
    };
    ChangeOnGuiThread(apply);
}

// ---- engine-called (any thread) ----

void CRotaryUI::SetLedState(uint16_t leds) {
    if (leds_.exchange(leds) != leds) repainter_.Repaint(LedRect());
}

void CRotaryUI::SetPressTimes(int longSeconds, int shortSeconds) {
    // One value out of range rejects both, so the stored pair stays as it was. 25 is accepted and
    // stored as 25000 ms.
    if (longSeconds < 0 || longSeconds > kMaxPressSeconds || shortSeconds < 0 ||
        shortSeconds > kMaxPressSeconds)
        return;
    longMs_.store(longSeconds * 1000);
    shortMs_.store(shortSeconds * 1000);
}

// Read at the next centre press; a press in progress keeps the timer it started with.
void CRotaryUI::SetPressMode(uint8_t mode) { pressMode_.store(mode); }

}  // namespace views
