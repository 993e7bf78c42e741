/*
 * Draws an occupancy sensor's face, turns clicks into simulated presence or absence and into key
 * presses, and keeps the tips in step with the sensor. SetSensorState translates a state from the
 * engine into picture numbers, a tip item and an enabled flag, stores them in atomics and asks the
 * repainter for the areas that changed. Draw reads those atomics, while the repainter's callback,
 * SyncToolTips, rebuilds the tips once the state or item differs from the last ones used. What a
 * device type shows and accepts comes from its row in kSensorLooks.
 */
#include "views/faces/multisensor_ui.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>

#include "network/engine_interfaces.h"

namespace views {
namespace {

constexpr int kButtonTop = 105;
constexpr int kBodyLeft = 2;
constexpr int kBodyGap = 3;
// These six picture numbers also stand in the list that pictures_ is built from in the header;
// keep the two in step.
constexpr int kIdleLeft = 735;
constexpr int kHoldLeft = 755;
constexpr int kDimmedMiddle = 736;
constexpr int kOccupiedMiddle = 757;
constexpr int kHoldMiddle = 758;
constexpr int kLinkedMiddle = 760;
constexpr int kLastState = 10;
// Item 0 names the push button and item 1 the presence button; items 2 and 3 are two texts that
// share the absence button.
constexpr int kItems = 4;

// What the face shows of a sensor's kind (the catalogue's sensorKind), row by
// SensorKind.
struct SensorLook {
    bool buttons = false;     // the presence and absence buttons
    bool pushButton = false;  // a push button that works
    bool showsPush = false;   // the push button drawn
    bool subDevice = false;   // a right click on the push button opens its key
    bool body = false;        // the light sensor's body drawn
};
constexpr auto kSensorLooks = std::to_array<SensorLook>({
    {},
    {.buttons = true, .pushButton = true, .subDevice = true},                                   // Detector
    {.buttons = true, .pushButton = true, .showsPush = true, .subDevice = true, .body = true},  // Multisensor
    {.buttons = true, .pushButton = true, .subDevice = true},                     // DetectorInterface
    {.buttons = true, .pushButton = true, .showsPush = true, .subDevice = true},  // WallPir
    {.buttons = true, .body = true},                                              // NoPushDetector
    {.buttons = true, .body = true},                                              // NoPushMultisensor
});
// A new sensor kind without a row stops the build here. Only the count is checked, so the row
// order must be kept by hand.
static_assert(kSensorLooks.size() == kSensorKinds);

const SensorLook& LookOf(int deviceType) { return kSensorLooks[SensorKindIndex(deviceType)]; }

// The absence button's tip carries item 2 while presence is being confirmed
// or held, item 3 during the dimmed hold; no tip in the other states.
int AbsenceTipItem(int state) {
    if (state == 4 || state == 5) return 2;
    if (state == 8 || state == 9) return 3;
    return -1;
}

}  // namespace

// repainter_ is the last member declared, so it is built after the tip fields its callback uses
// and destroyed before them.
CMultisensorUI::CMultisensorUI(QWidget* owner, IDeviceViewsHost* host)
    : CTypedDeviceFace(owner, host, DeviceTypeId::kMultisensor746First),
      repainter_(owner, [this] { SyncToolTips(); }) {
    (void)InitFace();
}

CMultisensorUI::~CMultisensorUI() { CMultisensorUI::Detach(); }

QRect CMultisensorUI::LensRect(int h) { return EdgeRect(13, 31 + h, 62, 80 + h); }
// The three button areas take no caption height: unlike the lens, they stay where they are when
// the caption font grows.
QRect CMultisensorUI::PresenceRect() { return EdgeRect(4, 105, 26, 122); }
QRect CMultisensorUI::AbsenceRect() { return EdgeRect(29, 105, 51, 122); }
QRect CMultisensorUI::PushRect() { return EdgeRect(54, 105, 79, 122); }

bool CMultisensorUI::HasButtons(int deviceType) { return LookOf(deviceType).buttons; }
bool CMultisensorUI::HasPushButton(int deviceType) { return LookOf(deviceType).pushButton; }
bool CMultisensorUI::ShowsPushButton(int deviceType) { return LookOf(deviceType).showsPush; }

int CMultisensorUI::LeftIndicatorFor(int state) { return state == 2 || state == 3 ? kHoldLeft : kIdleLeft; }

// The variant matters in states 4 and 5 alone: state 5 gives 760 with it and 757 without, while
// state 3 gives 758 either way.
int CMultisensorUI::MiddleIndicatorFor(int state, bool variant) {
    switch (state) {
    case 2:
    case 3: return kHoldMiddle;
    case 4:
    case 5: return variant ? kLinkedMiddle : kOccupiedMiddle;
    case 8:
    case 9: return kDimmedMiddle;
    default: return kNoPicture;
    }
}

// A result of 2 does not mean that a tip shows. For state 0 this gives 2, but AbsenceTipItem(0) is
// -1, so Tips removes the absence tool.
int CMultisensorUI::TipItemFor(int state) {
    if (state < 0 || state > kLastState) return -1;
    return state == 8 || state == 9 ? 3 : 2;
}

void CMultisensorUI::Draw(QPainter& painter, const QRect& client, const QRect& update) {
    if (!DrawWhitePanel(painter, client, update, engine_.IsBound())) return;
    const int h = GetCaptionHeight();
    const int type = deviceType_.load();
    const QPixmap& body = pictures_.Get(kBodyPicture);
    if (LookOf(type).body) {
        painter.drawPixmap(kBodyLeft, h + kBodyGap, body);
    } else {
        painter.fillRect(QRect(kBodyLeft, h + kBodyGap, body.width() + 2, body.height() + h), Qt::white);
    }
    if (HasButtons(type) && enabled_.load()) {
        // Each indicator is loaded once into a local, because another thread may store a new
        // picture between the test and the drawing.
        if (const int left = left_.load(); left != kNoPicture)
            painter.drawPixmap(PresenceRect().topLeft(), pictures_.Get(left));
        if (const int middle = middle_.load(); middle != kNoPicture)
            painter.drawPixmap(AbsenceRect().left(), kButtonTop, pictures_.Get(middle));
    }
    if (ShowsPushButton(type))
        painter.drawPixmap(PushRect().left(), kButtonTop,
                           pictures_.Get(keyPressed_ ? kButtonDownPicture : kButtonUpPicture));
}

// ---- clicks ----

void CMultisensorUI::OnLButtonDown(int, int x, int y) {
    const int type = deviceType_.load();
    if (!engine_.IsBound() || !HasButtons(type)) return;
    bool simulated = false;
    if (enabled_.load()) {
        // State and variant come from one atomic load, so they belong together. Presence can be
        // simulated in any state, absence only above state 1 and not in state 5 with the variant
        // set; state 4 with the variant still accepts it.
        const auto sensor = Sensor();
        const int state = sensor.state;
        const bool variant = sensor.variant;
        (void)engine_.With([&](IDeviceEngine& engine) {
            if (PresenceRect().contains(x, y)) {
                lastSimulation_ = 1;
                engine.SimulatePresence();
                simulated = true;
            } else if (AbsenceRect().contains(x, y) && state > 1 && !(state == 5 && variant)) {
                lastSimulation_ = 0;
                engine.SimulateAbsence();
                simulated = true;
            }
        });
        if (simulated) repainter_.Repaint(AbsenceRect());
    }
    // The push button does not depend on enabled_, and it also reacts for kinds that do not draw
    // it, such as Detector. The engine hears nothing on the press itself: KeyHold follows from the
    // timer, KeyUp from the release.
    if (HasPushButton(type) && PushRect().contains(x, y)) {
        keyPressed_ = true;
        repainter_.Repaint(PushRect());
        (void)StartPressTimer(kHoldMilliseconds);
    }
    if (simulated) repainter_.Repaint(LensRect(GetCaptionHeight()));
}

// Qt timers repeat, so the timer is stopped at its first tick to send one KeyHold per press. The
// held flag set here later tells KeyUp that the press was a long one.
void CMultisensorUI::OnTimer(int timerId) {
    if (timerId == 0 || timerId != GetPressTimerId()) return;
    StopPressTimer();
    SetHeld(true);
    (void)engine_.With([](IDeviceEngine& engine) { engine.KeyHold(0); });
}

// The position is ignored, so a press that began on the button ends wherever the mouse is
// released, and also when the face is deactivated.
void CMultisensorUI::OnLButtonUp(int, int, int) {
    if (!HasButtons(deviceType_.load())) return;
    StopPressTimer();
    if (!keyPressed_) return;
    // Cleared before the repaint so that Draw picks the raised button, and so that a second
    // release sends no further KeyUp.
    keyPressed_ = false;
    repainter_.Repaint(PushRect());
    (void)engine_.With([this](IDeviceEngine& engine) { engine.KeyUp(0, IsHeld()); });
}

void CMultisensorUI::OnRButtonUp(int, int x, int y) {
    const int subDevice = LookOf(deviceType_.load()).subDevice && PushRect().contains(x, y) ? 0 : -1;
    OpenSubDevice(subDevice);
}

// ---- binding ----

int CMultisensorUI::AttachEngine(IDeviceEngine* engine) {
    BindEngine(engine, [this](IDeviceEngine& sensor) { deviceType_.store(sensor.GetDeviceType()); });
    return 0;
}

// The engine is let go before the repainter and the base's poster are unbound, as its calls use
// both.
void CMultisensorUI::Detach() {
    engine_.Detach(this);
    keyPressed_ = false;
    repainter_.Unbind();
    views::CQuorellUI::Detach();
}

// ---- tooltips (GUI thread) ----

void CMultisensorUI::SyncToolTips() {
    // Comparing the item alone is not enough: states 1 and 4 both give item 2, but only state 4
    // has an absence tip.
    const int item = tipItem_.load();
    if (item != lastTipItem_ || Sensor().state != tipState_) UpdateToolTips(item);
}

void CMultisensorUI::UpdateToolTips(int item) {
    if (!HasButtons(deviceType_.load()) || item >= kItems) return;
    const int state = Sensor().state;
    // The names are read on the thread that asks (a rename's own); the tools
    // change on the GUI thread, which shows them.
    ItemNames names(kItems);
    // Taken before the names are read, so that Tips can tell whether a newer read has already
    // supplied an item.
    const std::uint64_t read = nameReads_.Begin();
    const bool bound = engine_.With([&](IDeviceEngine& engine) {
        for (int i = 0; i < kItems; ++i) {
            if (const auto text = engine.GetSubDeviceName(i))
                names[static_cast<std::size_t>(i)] = QString::fromStdString(*text);
        }
    });
    // Without an engine the names are all empty; applying them would blank the existing tips.
    if (!bound) return;
    // Everything is captured by value because the change may run on the GUI thread after this call
    // has returned. The tip fields are written there only.
    const auto apply = [this, names, item, state, read] {
        Tips(names, item, state, read);
        lastTipItem_ = item;
        tipState_ = state;
        PushTools();
    };
    ChangeOnGuiThread(apply);
}

// A negative item covers items 0 to 3. With item -1 and state 8, item 2 is skipped and item 3 sets
// the absence tool, because AbsenceTipItem(8) is 3.
void CMultisensorUI::Tips(const ItemNames& names, int item, int state, std::uint64_t read) {
    const int first = std::max(item, 0);
    const int last = item < 0 ? kItems - 1 : item;
    for (int i = first; i <= last; ++i) {
        int tool = kPushTool;
        QRect area = PushRect();
        if (i == 1) {
            tool = kPresenceTool;
            area = PresenceRect();
        } else if (i >= 2) {
            tool = kAbsenceTool;
            area = AbsenceRect();
            const int carried = AbsenceTipItem(state);
            if (carried < 0) {
                tools_.Remove(kAbsenceTool);
                continue;
            }
            if (carried != i) continue;
        }
        if (!nameReads_.Newer(i, read)) continue;
        const std::optional<QString>& text = names[static_cast<std::size_t>(i)];
        // A missing name blanks a tool that exists but does not create a new one.
        if (tools_.Has(tool)) {
            tools_.Set(tool, area, text.value_or(QString()));
        } else if (text) {
            tools_.Set(tool, area, *text);
        }
    }
}

void CMultisensorUI::PushTools() { SetItemTools(tools_); }

// ---- engine-called (any thread) ----

void CMultisensorUI::SetSensorState(uint8_t e2Byte38, int state, bool linkedVacant) {
    if (state >= 0 && state <= kLastState) {
        // exchange returns the previous picture, so an area is repainted only when its picture
        // really changes.
        if (left_.exchange(LeftIndicatorFor(state)) != LeftIndicatorFor(state))
            repainter_.Repaint(PresenceRect());
        const int middle = MiddleIndicatorFor(state, linkedVacant);
        if (middle_.exchange(middle) != middle) repainter_.Repaint(AbsenceRect());
        tipItem_.store(TipItemFor(state));
    } else {
        // An unknown state: the idle picture, no middle indicator, the tip as it was.
        if (left_.exchange(kIdleLeft) != kIdleLeft) repainter_.Repaint(PresenceRect());
        if (middle_.exchange(kNoPicture) != kNoPicture) repainter_.Repaint(AbsenceRect());
    }
    // Only bit 0x04 counts: 0x05 turns simulation off, 0x03 leaves it on.
    const bool enabled = (e2Byte38 & kDipSimulationOff) == 0;
    if (enabled_.exchange(enabled) != enabled) repainter_.Repaint(PresenceRect().united(AbsenceRect()));
    // Last: whoever sees the new state sees its pictures too.
    sensor_.store(std::clamp(state, -1, 0xFFFF) * 2 + (linkedVacant ? 1 : 0));
    // The tips follow the state on the GUI thread even when no picture changed.
    repainter_.Repaint(QRect());
}

}  // namespace views
