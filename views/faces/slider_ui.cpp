/*
 * Lets the user drag slider knobs and passes their positions to the bound engine as levels. A move
 * stores the knob's top and calls Notify, which tells the engine that something changed but not
 * the value; the engine takes the level through GetSliderLevel. pending_ allows one open notice
 * per knob, and lastLevel_ suppresses notices for a level already taken. Both, like the tops and
 * LED states, are atomics because engine calls may come on other threads.
 */
#include "views/faces/slider_ui.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "network/engine_interfaces.h"

namespace views {
namespace {

// 254 / 69 in single precision: the top's distance from the bottom as a level.
constexpr float kLevelPerPixel = 3.6811595f;

}  // namespace

CSliderUI::CSliderUI(QWidget* owner, IDeviceViewsHost* host)
    : CTypedDeviceFace(owner, host, DeviceTypeId::kDoubleSlider), repainter_(owner) {
    (void)InitFace();
    // If the picture is missing, halfWidth_ keeps its initial value.
    if (!pictures_.Get(kKnobPicture).isNull()) halfWidth_ = pictures_.Get(kKnobPicture).width() / 2;
}

CSliderUI::~CSliderUI() { CSliderUI::Detach(); }

// Levels grow upwards while pixel rows grow downwards, hence the subtraction. The fraction is cut
// off: 10 pixels above the lowest place is 36.8, so level 36.
int CSliderUI::TopToLevel(int top) {
    const int clamped = std::clamp(top, kHighestTop, kLowestTop);
    return static_cast<int>(static_cast<float>(kLowestTop - clamped) * kLevelPerPixel);
}

int CSliderUI::PositionToLevel(int index) const {
    if (!HasKnob(index)) return -1;
    return TopToLevel(top_[static_cast<std::size_t>(index)].load());
}

// An index out of range is clamped to the nearest knob, so a rectangle always comes back.
QRect CSliderUI::KnobRect(int index) const {
    const int i = std::clamp(index, 0, kKnobs - 1);
    const int left = KnobCentre(i) - halfWidth_;
    return QRect(left, top_[static_cast<std::size_t>(i)].load(), kKnobSize, kKnobSize);
}

int CSliderUI::GetKnobTop(int index) const {
    return index >= 0 && index < kKnobs ? top_[static_cast<std::size_t>(index)].load() : -1;
}
int CSliderUI::GetLastLevel(int index) const {
    return index >= 0 && index < kKnobs ? lastLevel_[static_cast<std::size_t>(index)].load() : -1;
}
bool CSliderUI::IsRequestPending(int index) const {
    return index >= 0 && index < kKnobs && pending_[static_cast<std::size_t>(index)].load();
}
bool CSliderUI::IsLedLit(int index) const {
    return index >= 0 && index < kKnobs && led_[static_cast<std::size_t>(index)].load();
}

void CSliderUI::Draw(QPainter& painter, const QRect& client, const QRect& update) {
    if (!DrawWhitePanel(painter, client, update, engine_.IsBound())) return;
    for (int i = 0; i < GetKnobCount(); ++i) {
        painter.drawPixmap(KnobCentre(i) - kTrackHalfWidth, kTrackTop, pictures_.Get(kTrackPicture));
        painter.drawPixmap(KnobRect(i).topLeft(),
                           pictures_.Get(IsLedLit(i) ? kLitKnobPicture : kKnobPicture));
    }
}

// ---- dragging ----

void CSliderUI::OnLButtonDown(int, int x, int y) {
    for (int i = 0; i < GetKnobCount(); ++i) {
        const QRect knob = KnobRect(i);
        if (!knob.contains(x, y)) continue;
        dragged_ = i;
        // Keeps the knob from jumping under the pointer. Grabbed at y 56 with its top at 50, the
        // offset is 6, and a move to y 60 asks for top 54.
        grabOffset_ = std::max(0, y - knob.top());
    }
}

void CSliderUI::OnMouseMove(int flags, int x, int y) {
    if (engine_.IsBound() && HasKnob(dragged_)) {
        auto& top = top_[static_cast<std::size_t>(dragged_)];
        const int wanted = y - grabOffset_;
        // KnobRect follows the stored top, so the old place must be repainted before the store and
        // the new one after it.
        if (wanted != top.load()) repainter_.Repaint(KnobRect(dragged_));
        top.store(std::clamp(wanted, kHighestTop, kLowestTop));
        repainter_.Repaint(KnobRect(dragged_));
        Notify(dragged_);
    }
    views::CQuorellUI::OnMouseMove(flags, x, y);
}

void CSliderUI::Notify(int index) {
    (void)engine_.With([&](IDeviceEngine& engine) {
        const auto i = static_cast<std::size_t>(index);
        // An open notice is enough: the engine reads the place current at its fetch, not the one
        // at the notice.
        if (pending_[i].load() || PositionToLevel(index) == lastLevel_[i].load()) return;
        // Set before the call, because a fetch during MoveSlider clears it; setting it afterwards
        // would block later notices.
        pending_[i].store(true);
        ISliderEngine* slider = engine.GetInterfaces().slider;
        // A refused notice is withdrawn, so the next move or the release can try again.
        if (slider == nullptr || !slider->MoveSlider(index)) pending_[i].store(false);
    });
}

void CSliderUI::OnLButtonUp(int, int, int) {
    // The drag ends before the last notice goes out.
    const int knob = std::exchange(dragged_, kNoKnob);
    // The last fetch may have read a place the knob has left since: the
    // place it rests at reaches the engine too.
    if (HasKnob(knob)) Notify(knob);
}

void CSliderUI::OnRButtonUp(int, int x, int y) {
    int subDevice = -1;
    for (int i = 0; i < GetKnobCount(); ++i) {
        if (KnobRect(i).contains(x, y)) subDevice = i;
    }
    OpenSubDevice(subDevice);
}

// ---- binding ----

int CSliderUI::AttachEngine(IDeviceEngine* engine) {
    // An engine without a slider interface is bound as none.
    BindEngine(engine != nullptr && engine->GetInterfaces().slider != nullptr ? engine : nullptr);
    return 0;
}

void CSliderUI::Detach() {
    dragged_ = kNoKnob;
    views::CQuorellUI::Detach();
    // Once DetachWindow returns the engine fetches no more levels.
    engine_.Detach(this);
    repainter_.Unbind();
}

void CSliderUI::UpdateToolTips(int item) {
    // The names are read on the thread that asks (a rename's own); the tools
    // change on the GUI thread, which shows them.
    struct Named {
        int index;
        QString text;
    };
    std::vector<Named> named;
    bool changed = false;
    const std::uint64_t read = nameReads_.Begin();
    (void)engine_.With([&](IDeviceEngine& engine) {
        // The names beyond the sliders are left out of the count, so -1 refreshes only slider
        // names and an item past them changes nothing.
        const int sliders = engine.GetSubDeviceNameCount() - kInfraredNames;
        if (item >= sliders) return;
        changed = true;
        const int first = item < 0 ? 0 : item;
        const int last = item < 0 ? sliders - 1 : item;
        for (int i = first; i <= last; ++i) {
            if (const auto text = engine.GetSubDeviceName(i))
                named.push_back({i, QString::fromStdString(*text)});
        }
    });
    if (!changed) return;
    const auto apply = [this, read, named = std::move(named)] {
        for (const Named& n : named) {
            if (!nameReads_.Newer(n.index, read)) continue;
            const QRect area = EdgeRect(KnobCentre(n.index) - halfWidth_, kTipTop,
                                        KnobCentre(n.index) + halfWidth_, kTipBottom);
            // Knob indexes start at 0, tool ids at 1.
            tools_.Set(n.index + 1, area, n.text);
        }
        SetItemTools(tools_);
    };
    ChangeOnGuiThread(apply);
}

// ---- engine-called (any thread) ----

void CSliderUI::SetLedState(uint16_t leds) {
    const bool lit[kKnobs] = {(leds & kLed0Bit) != 0, (leds & kLed1Bit) != 0};
    for (int i = 0; i < kKnobs; ++i) {
        // The exchange stores the new state and yields the old one, so only a knob whose LED
        // changed is repainted, with a one pixel margin.
        if (led_[static_cast<std::size_t>(i)].exchange(lit[i]) != lit[i])
            repainter_.Repaint(KnobRect(i).adjusted(-1, -1, 1, 1));
    }
}

int CSliderUI::GetSliderLevel(int index) {
    if (!HasKnob(index)) return -1;
    const auto i = static_cast<std::size_t>(index);
    // Cleared before the knob is read: a move after the read raises a new
    // notice, one before it is in the level taken.
    pending_[i].store(false);
    const int level = PositionToLevel(index);
    // Notify compares against this, so a knob moved away and back to the same level raises no new
    // notice.
    lastLevel_[i].store(level);
    return level;
}

}  // namespace views
