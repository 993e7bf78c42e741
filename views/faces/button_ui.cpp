/*
 * Turns mouse input on a push-button face into KeyHold and KeyUp calls to the engine, and draws
 * the buttons from flags the engine and mouse set. The core finds the button under a press, runs
 * it through a timed or immediate hold and ends it in EndPress, whichever event ends it. The panel
 * face supplies what depends on the device type: rectangles, pressable buttons, pictures, labels,
 * LED spots and sub-device numbers, looked up by the current type. Engine calls go through the
 * link, and settings read by painting and clicks are moved to the GUI thread before they change.
 */
#include "views/faces/button_ui.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "dali/e2_layout.h"
#include "network/engine_interfaces.h"

namespace views {

using buttons::LabelArt;
using buttons::ShowRule;
using buttons::StateArt;
using buttons::TipRule;

// ---- the shared core ----

CPushButtonCore::CPushButtonCore(QWidget* owner, IDeviceViewsHost* host, buttons::PictureSet pictures,
                                 int initialType)
    : CQuorellUI(owner, host),
      pictureSet_(pictures),
      pictures_(&buttons::CButtonPictures::Acquire(pictures)),
      deviceType_(initialType) {
    (void)InitFace();
}

// Gives back the share taken in the constructor. The last release frees the set, so pictures_ must
// not be used after this.
CPushButtonCore::~CPushButtonCore() { buttons::CButtonPictures::Release(pictureSet_); }

// A button outside the arrays reads as not pressed, so a caller may pass the -1 of a failed
// search.
bool CPushButtonCore::IsPressed(int button) const {
    return button >= 0 && button < kMaxButtons && pressedFlags_[static_cast<std::size_t>(button)].load();
}

bool CPushButtonCore::IsLedOn(int button) const {
    return button >= 0 && button < kMaxButtons && ledFlags_[static_cast<std::size_t>(button)].load();
}

QRect CPushButtonCore::GetButtonRect(int button) const {
    if (button < 0 || button >= kMaxButtons) return {};
    return rects_[static_cast<std::size_t>(button)];
}

// The 0 for a button out of range equals kModeHoldAtOnce, so it does not tell a bad index from a
// real mode.
int CPushButtonCore::GetPressMode(int button) const {
    if (button < 0 || button >= kMaxButtons) return 0;
    return modes_[static_cast<std::size_t>(button)];
}

void CPushButtonCore::GetSize(int& width, int& height) const {
    width = buttons::kFaceWidth;
    height = buttons::kFaceHeight;
}

// Without an engine the type stays 0, which OnLButtonDown takes as a button that cannot be
// pressed.
int CPushButtonCore::InputType(int button) const {
    int type = 0;
    (void)engine_.With([&](IDeviceEngine& engine) { type = engine.GetInputType(button); });
    return type;
}

// Without an engine the state is -1, for which an input unit's button has no picture.
int CPushButtonCore::InputState(int button) const {
    int state = -1;
    (void)engine_.With([&](IDeviceEngine& engine) { state = engine.GetInputState(button); });
    return state;
}

// ---- press, hold, release ----

void CPushButtonCore::OnLButtonDown(int, int x, int y) {
    // Without an engine a press is dropped before the mouse is captured.
    if (!engine_.IsBound()) return;
    // Every press captures the mouse, also one between the buttons, until the release.
    if (QWidget* owner = GetOwner(); owner && QWidget::mouseGrabber() != owner) owner->grabMouse();
    // pressed_ is the one record of the press under way; a second press would overwrite it and the
    // first button would lose its KeyUp.
    if (pressed_ >= 0) return;  // one button at a time
    int chosen = -1;
    for (int i = 0; i < ButtonCount() && chosen < 0; ++i) {
        // The lowest index wins where rectangles overlap. The engine is asked last, so just for a
        // button that lies under the mouse.
        if (!IsPressed(i) && HitTest(i, x, y) && InputType(i) != 0) chosen = i;
    }
    if (chosen < 0) return;
    pressedFlags_[static_cast<std::size_t>(chosen)].store(true);
    // Set before the hold is chosen, because Hold reads pressed_ and may run at once below.
    pressed_ = chosen;
    // The mask covers buttons 0-7; 8 and 9 are always timed.
    if (chosen < 8 && ((noHoldMask_ >> chosen) & 1)) {
        // No timer starts here, so Hold does not run and KeyUp reports a press that was not held.
        SetHeld(false);
        beep_ = true;
    } else {
        // Bits above the low three are ignored: mode 0x0A gives 2 and takes the short time, 0x09
        // gives 1 and takes the long one. The cast to a signed type in StoreModes does not disturb
        // these bits.
        switch (modes_[static_cast<std::size_t>(chosen)] & kModeBits) {
        case kModeHoldAtOnce:
            beep_ = false;
            // Holds within the press itself, so KeyHold reaches the engine before this handler
            // returns.
            Hold();
            break;
        case kModeLongPress:
            beep_ = true;
            (void)StartPressTimer(longPressMs_);
            break;
        default:
            beep_ = false;
            (void)StartPressTimer(shortPressMs_);
            break;
        }
    }
    RequestRepaint();
}

void CPushButtonCore::OnTimer(int timerId) {
    // Ticks of other timers arrive here too, and so may one of a press timer already replaced;
    // neither may hold the button.
    if (timerId == 0 || timerId != GetPressTimerId()) return;
    Hold();
}

// Reached from the timer or directly from a press in mode 0. Stopping the timer first makes the
// hold happen once per press, however long the button stays down.
void CPushButtonCore::Hold() {
    StopPressTimer();
    SetHeld(true);
    const int button = pressed_;
    if (button >= 0) {
        (void)engine_.With([&](IDeviceEngine& engine) { engine.KeyHold(static_cast<uint8_t>(button)); });
    }
    // The flag is used up here, so one press gives at most one beep.
    if (beep_) {
        beep_ = false;
        Beep();
    }
}

void CPushButtonCore::Beep() {
    ++beeps_;
    QApplication::beep();
}

// Ends a press from a left or right release, a deactivation or Detach. With no button down it
// still frees the mouse and repaints but sends no KeyUp, so calling it twice is harmless.
void CPushButtonCore::EndPress() {
    if (QWidget* owner = GetOwner(); owner && QWidget::mouseGrabber() == owner) owner->releaseMouse();
    // Kept aside because pressed_ is cleared before AfterRelease needs the number.
    const int button = pressed_;
    StopPressTimer();
    // An engine gone meanwhile gets nothing, but the button still comes up.
    if (button >= 0) {
        (void)engine_.With([&](IDeviceEngine& engine) { engine.KeyUp(button, IsHeld()); });
    }
    for (auto& flag : pressedFlags_) flag.store(false);
    pressed_ = -1;
    RequestRepaint();
    // Runs after the press state is cleared, so a face's follow-up sees the button as up.
    if (button >= 0 && engine_.IsBound()) AfterRelease(button);
}

// ---- properties ----

int CPushButtonCore::SubDeviceAt(int x, int y) {
    int button = -1;
    for (int i = 0; i < ButtonCount() && button < 0; ++i) {
        if (HitTest(i, x, y)) button = i;
    }
    return ButtonToSubDevice(button);
}

void CPushButtonCore::OnRButtonUp(int, int x, int y) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // A left press still under way gets its KeyUp before the properties open.
    EndPress();
    IDeviceViewsHost* host = Host();
    if (engine_.IsBound() && host && host->GetMainWindow()) {
        // Worked out before the link is entered for the dialog, since ButtonToSubDevice may ask
        // the engine through the link itself.
        const int subDevice = SubDeviceAt(x, y);
        (void)engine_.With(
            [&](IDeviceEngine& engine) { host->OpenProperties(&engine, subDevice, -1, true); });
    }
    // Qt stacks override cursors, so each one set needs its own restore, also when no properties
    // were opened.
    QGuiApplication::restoreOverrideCursor();
}

// ---- engine link ----

int CPushButtonCore::AttachEngine(IDeviceEngine* engine) {
    // The link is set first because the next call reaches the engine through it.
    engine_.Set(engine);
    (void)engine_.With([this](IDeviceEngine& bound) { (void)bound.AttachWindow(&EngineFace()); });
    RequestRepaint();
    return 0;
}

void CPushButtonCore::ForgetEngine() {
    engine_.Forget([this] { RequestRepaint(); });
}

// The order matters: EndPress needs the engine still linked to send the KeyUp of a button held
// down, and only then is the link cut and the base detached. EngineFace is virtual, so this must
// run while the leaf class still exists.
void CPushButtonCore::Detach() {
    EndPress();
    engine_.Detach(&EngineFace());
    CQuorellUI::Detach();
}

// ---- engine-called setters ----

bool CPushButtonCore::StoreDeviceType(int deviceType) {
    // Swaps and compares in one step, so the caller can rebuild the layout just when the type
    // differs.
    return deviceType_.exchange(deviceType) != deviceType;
}

void CPushButtonCore::StorePressTimes(int longSeconds, int shortSeconds) {
    // Both times must lie in 0 to 25 seconds or neither is taken: 3 and 30 leave the old pair in
    // place. Checking before the queueing keeps a bad pair from being posted at all.
    if (longSeconds < 0 || longSeconds > kMaxPressSeconds || shortSeconds < 0 ||
        shortSeconds > kMaxPressSeconds)
        return;
    if (!OnGuiThread([this, longSeconds, shortSeconds] { StorePressTimes(longSeconds, shortSeconds); }))
        return;
    // The engine counts in seconds, the timer in milliseconds: 25 becomes 25000. A timer already
    // running keeps the time it started with.
    longPressMs_ = longSeconds * 1000;
    shortPressMs_ = shortSeconds * 1000;
}

void CPushButtonCore::StoreModes(std::span<const uint16_t> modes, int count, uint16_t noHoldMask) {
    // The span belongs to the caller and may be gone when a queued call runs, so the call carries
    // its own copy.
    if (!OnGuiThread([this, copy = std::vector<uint16_t>(modes.begin(), modes.end()), count, noHoldMask] {
            StoreModes(copy, count, noHoldMask);
        }))
        return;
    // The shortest of the modes given, the count and kMaxButtons limits the copy; buttons past it
    // keep their old mode.
    const std::size_t n =
        std::min<std::size_t>(modes.size(), static_cast<std::size_t>(std::clamp(count, 0, kMaxButtons)));
    for (std::size_t i = 0; i < n; ++i) modes_[i] = static_cast<int16_t>(modes[i]);
    // Keeps the low eight bits, one for each of buttons 0 to 7.
    noHoldMask_ = static_cast<uint8_t>(noHoldMask);
}

void CPushButtonCore::StoreLeds(uint32_t leds, int count) {
    bool changed = false;
    for (int i = 0; i < std::min(count, kMaxButtons); ++i) {
        // The LED bits start at bit 8: a word of 0x0100 lights button 0, and 0x20000 lights button
        // 9 when the count reaches that far.
        const bool on = (leds >> (8 + i)) & 1;
        // The exchange tells whether this flag changed, so a word repeating the present state asks
        // for no repaint.
        if (ledFlags_[static_cast<std::size_t>(i)].exchange(on) != on) changed = true;
    }
    if (changed) RequestRepaint();
}

// ---- tips ----

void CPushButtonCore::PostTips(std::vector<NamedTip> tips, std::uint64_t read) {
    // The tips move into the closure, as it may run after the caller has returned.
    const auto apply = [this, read, tips = std::move(tips)] {
        for (const NamedTip& tip : tips) {
            // Two threads may read names at the same time and their results arrive in either
            // order. The check is made per tool, so an older read can still fill tools the newer
            // one did not touch.
            if (tipReads_.Newer(tip.toolId, read))
                SetTip(tip.toolId, GetButtonRect(tip.button), tip.named ? &tip.text : nullptr);
        }
    };
    ChangeOnGuiThread(apply);
}

void CPushButtonCore::SetTip(int toolId, const QRect& rect, const QString* text) {
    auto it = tips_.find(toolId);
    if (it != tips_.end()) {
        // The tool follows its button should the layout have changed.
        it->second.rect = rect;
        // A tool that loses its name stays in the map with an empty text, so GetTipCount still
        // counts it. A name that comes back later fills it again.
        it->second.text = text ? *text : QString();
    } else if (text) {
        tips_.emplace(toolId, Tip{rect, *text});
    }
    // The item tools are rebuilt from the map after each change, which keeps moved rectangles and
    // emptied texts from leaving an old tool behind.
    ClearItemTools();
    for (const auto& [id, tip] : tips_) {
        if (!tip.text.isEmpty()) AddItemTool(tip.rect, tip.text);
    }
}

void CPushButtonCore::ClearTips() {
    tips_.clear();
    ClearItemTools();
}

QString CPushButtonCore::GetTipText(int toolId) const {
    auto it = tips_.find(toolId);
    return it == tips_.end() ? QString() : it->second.text;
}

// ---- drawing helpers ----

void CPushButtonCore::DrawState(QPainter& painter, int button, int state) const {
    const QPixmap* picture = pictures_->State(state);
    // A state of -1, or one the set does not hold, gives a null picture and leaves the button
    // undrawn.
    if (picture) painter.drawPixmap(GetButtonRect(button), *picture);
}

void CPushButtonCore::DrawGlyph(QPainter& painter, int glyph, int x, int y) const {
    if (const QPixmap* picture = pictures_->Glyph(glyph)) painter.drawPixmap(x, y, *picture);
}

void CPushButtonCore::DrawGlyphLabel(QPainter& painter, int button, int glyph, bool right) const {
    const QRect r = GetButtonRect(button);
    // Glyphs are 4 wide, so both sides keep a gap of 2: for a button at x 30 and 20 wide, the left
    // glyph covers 24 to 27 and the right one starts at 52.
    const int x = right ? r.x() + r.width() + 2 : r.x() - 6;
    // Centres the 5 rows of a glyph: on a 20 high button it starts 8 below the top and ends at 12.
    DrawGlyph(painter, glyph, x, r.y() + r.height() / 2 - 2);
}

// ---- the panel face ----

CButtonUI::CButtonUI(QWidget* owner, IDeviceViewsHost* host)
    : CPushButtonCore(owner, host, buttons::PictureSet::Panel, buttons::kInitialPanelType) {
    // The modes start as zeros in the core, which would mean hold at once for each button, so they
    // are filled before the first click.
    const std::array<uint16_t, buttons::kPanelButtons> initial{kInitialMode, kInitialMode, kInitialMode,
                                                               kInitialMode, kInitialMode, kInitialMode,
                                                               kInitialMode, kInitialMode};
    StoreModes(initial, buttons::kPanelButtons, 0);
    BuildLayout();
}

// The core's destructor would be too late: by then EngineFace has no leaf to return. The qualified
// name states that this class's own Detach is meant.
CButtonUI::~CButtonUI() { CButtonUI::Detach(); }

void CButtonUI::Attach(IDeviceEngine* engine) {
    if (engine) {
        (void)AttachEngine(engine);
        return;
    }
    ForgetEngine();
}

void CButtonUI::BuildLayout() {
    const buttons::PanelLayout* layout = Row().layout;
    // A type without a layout keeps the rectangles of the type before it.
    if (!layout) return;
    for (int i = 0; i < buttons::kPanelButtons; ++i)
        SetButtonRect(i, (*layout)[static_cast<std::size_t>(i)].Rect());
}

void CButtonUI::SetDeviceType(int deviceType) {
    // The type and the rectangles it lays out change together, where paints and clicks read them.
    if (!OnGuiThread([this, deviceType] { SetDeviceType(deviceType); })) return;
    // The rectangles are rebuilt after the type is stored, because Row looks the type up again.
    if (StoreDeviceType(deviceType)) BuildLayout();
    RequestRepaint();
}

void CButtonUI::SetLedState(uint16_t leds) {
    // A type that shows no LEDs ignores the word, and the flags keep their last values.
    if (!Row().ledsShown) return;
    StoreLeds(leds, buttons::kPanelButtons);
}

void CButtonUI::SetButtonModes(std::span<const uint16_t, 8> modes, uint16_t noHoldMask) {
    StoreModes(modes, buttons::kPanelButtons, noHoldMask);
}

void CButtonUI::SetPressTimes(int longSeconds, int shortSeconds) {
    StorePressTimes(longSeconds, shortSeconds);
}

bool CButtonUI::HitTest(int button, int x, int y) const {
    // The range is checked before the shift. With a pressable mask of 0x0F, buttons 4 to 7 take no
    // clicks although they may be drawn.
    if (button < 0 || button >= buttons::kPanelButtons || !((Row().pressable >> button) & 1)) return false;
    return GetButtonRect(button).contains(x, y);
}

bool CButtonUI::IsButtonShown(int button) const {
    const buttons::PanelRow& row = Row();
    switch (row.show) {
    case ShowRule::InputTypeSet: return InputType(button) != 0;
    case ShowRule::HideFirstByByte: {
        // The byte concerns buttons 0 and 1 alone; the others are answered without asking the
        // engine.
        if (button > 1) return true;
        uint8_t value = 0;
        bool read = false;
        (void)EngineLink().With(
            [&](IDeviceEngine& engine) { read = engine.GetByte(buttons::kHideByte, value); });
        // A failed read leaves the buttons shown; they are hidden on a definite match only.
        return !(read && value == buttons::kHideValue);
    }
    case ShowRule::All: break;
    }
    return true;
}

int CButtonUI::ButtonToLedSpot(int button) const {
    const buttons::PanelRow& row = Row();
    if (!row.hasSpots || button < 0 || button >= buttons::kPanelButtons) return -1;
    // A button hidden for want of an input type must not light a spot.
    if (row.show == ShowRule::InputTypeSet && !IsButtonShown(button)) return -1;
    return row.spotOf[static_cast<std::size_t>(button)];
}

int CButtonUI::GetButtonBitmap(int button) const {
    const bool pressed = IsPressed(button);
    switch (Row().art) {
    case StateArt::Inputs:
        switch (InputState(button)) {
        case 0: return buttons::kS6;
        case 1: return buttons::kS7;
        // State 2 compares with the button now held by the mouse instead of the pressed flag, so
        // its picture changes during the press.
        case 2: return button == GetPressedButton() ? buttons::kS4 : buttons::kS5;
        default: return -1;
        }
    case StateArt::Large: return pressed ? buttons::kS8 : buttons::kS9;
    case StateArt::Mixed334:
        // In both mixed layouts button 7 has its own pair of pictures and the rest share the small
        // pair.
        if (button == 7) return pressed ? buttons::kS8 : buttons::kS9;
        return pressed ? buttons::kS10 : buttons::kS11;
    case StateArt::Mixed335:
        if (button == 7) return pressed ? buttons::kS12 : buttons::kS13;
        return pressed ? buttons::kS10 : buttons::kS11;
    case StateArt::Small: return pressed ? buttons::kS10 : buttons::kS11;
    case StateArt::Wide: return pressed ? buttons::kS14 : buttons::kS15;
    case StateArt::FirstSeries: break;
    }
    // The two low bits pick among four pictures: lit but not pressed is 2 and gives S2.
    return buttons::kS0 + StateByte(button);
}

void CButtonUI::Draw(QPainter& painter, const QRect& client, const QRect& update) {
    const buttons::PanelRow& row = Row();
    painter.fillRect(client, row.whiteBackground ? QColor(Qt::white) : QColor(192, 192, 192));
    // Nothing of the face's own without an engine.
    if (!GetEngine()) return;
    views::CQuorellUI::Draw(painter, client, update);
    for (int i = 0; i < buttons::kPanelButtons; ++i) {
        // The drawn mask says which buttons the type has, IsButtonShown whether this device uses
        // them; both must agree.
        if (((row.drawn >> i) & 1) && IsButtonShown(i)) DrawState(painter, i, GetButtonBitmap(i));
    }
    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    if (GetOwner()) painter.setFont(GetOwner()->font());
    // Labels come in a second pass because texts, numbers and chevrons lie on the button pictures
    // and would be covered by them.
    for (int i = 0; i < buttons::kPanelButtons; ++i) {
        if (((row.drawn >> i) & 1) && IsButtonShown(i))
            DrawLabel(painter, i, row.labels[static_cast<std::size_t>(i)]);
    }
    painter.restore();
    if (row.hasSpots) DrawSpots(painter);
}

void CButtonUI::DrawLabel(QPainter& painter, int button, const buttons::Label& label) const {
    const QRect r = GetButtonRect(button);
    switch (label.art) {
    case LabelArt::None: break;
    case LabelArt::GlyphLeft: DrawGlyphLabel(painter, button, label.glyph, false); break;
    case LabelArt::GlyphRight: DrawGlyphLabel(painter, button, label.glyph, true); break;
    case LabelArt::Text:
        painter.setPen(Qt::black);
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QString(QChar::fromLatin1(label.text)));
        break;
    case LabelArt::Number:
        painter.setPen(Qt::black);
        // Buttons count from 0 in the code and from 1 on the panel.
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QString::number(button + 1));
        break;
    case LabelArt::ChevronUpBold: DrawChevron(painter, r, true, true); break;
    case LabelArt::ChevronDownBold: DrawChevron(painter, r, false, true); break;
    case LabelArt::ChevronUpThin: DrawChevron(painter, r, true, false); break;
    case LabelArt::ChevronDownThin: DrawChevron(painter, r, false, false); break;
    }
}

// Draws two lines meeting at a tip set off from the centre of the button. For a centre of (20,
// 20), bold and up gives the tip (20, 15) with ends (12, 23) and (28, 23).
void CButtonUI::DrawChevron(QPainter& painter, const QRect& rect, bool up, bool bold) const {
    const int d = bold ? 5 : 2;
    const int w = bold ? 8 : 3;
    // The thin chevron's right arm is one longer: around (20, 20) pointing up it runs from (20,
    // 18) to (24, 22), the left one to (17, 21).
    const int e = bold ? 0 : 1;
    const QPoint c(rect.x() + rect.width() / 2, rect.y() + rect.height() / 2);
    const QPoint tip(c.x(), up ? c.y() - d : c.y() + d);
    const QPoint left = tip + QPoint(-w, up ? w : -w);
    const QPoint right = tip + QPoint(w + e, up ? w + e : -w - e);
    painter.save();
    painter.setPen(QPen(Qt::black, bold ? 2 : 1));
    painter.drawLine(left, tip);
    painter.drawLine(tip, right);
    painter.restore();
}

void CButtonUI::DrawSpots(QPainter& painter) const {
    std::array<bool, buttons::kSpotCount> lit{};
    // The lit spots are gathered first, so buttons that share a spot light it when one of their
    // LEDs is on, whatever their order.
    for (int i = 0; i < buttons::kPanelButtons; ++i) {
        const int spot = ButtonToLedSpot(i);
        if (spot >= 0 && IsLedOn(i)) lit[static_cast<std::size_t>(spot)] = true;
    }
    painter.save();
    const QColor dark(127, 127, 127);
    const QColor green(0, 255, 0);
    // Spots no button maps to are drawn as well, unlit.
    for (int s = 0; s < buttons::kSpotCount; ++s) {
        const QPoint c = buttons::SpotCentre(s);
        const QRect r(c.x() - buttons::kSpotRadius, c.y() - buttons::kSpotRadius, 2 * buttons::kSpotRadius,
                      2 * buttons::kSpotRadius);
        const bool on = lit[static_cast<std::size_t>(s)];
        painter.setPen(QPen(on ? green : dark, 1));
        painter.setBrush(on ? QBrush(green) : QBrush(Qt::white));
        painter.drawEllipse(r);
    }
    painter.restore();
}

// ---- sub-devices and tips ----

bool CButtonUI::IsEdgeInput(int input) const {
    bool edge = false;
    (void)EngineLink().With([&](IDeviceEngine& engine) {
        // Without an engine or its input-unit interface the answer is false, so the input is
        // treated as a plain button.
        if (IInputUnitEngine* unit = engine.GetInterfaces().inputUnit) edge = !unit->IsButtonInput(input);
    });
    return edge;
}

int CButtonUI::MapKeyToInput(int key) const {
    // Stays -1 without an input unit, which makes UpdateToolTips leave the tip unnamed.
    int sub = -1;
    (void)EngineLink().With([&](IDeviceEngine& engine) {
        if (IInputUnitEngine* unit = engine.GetInterfaces().inputUnit) sub = unit->MapKeyToInput(key);
    });
    return sub;
}

int CButtonUI::ButtonToSubDevice(int button) {
    const buttons::PanelRow& row = Row();
    int sub = button;
    // The check for 0 or more keeps a click on no button from matching a row whose remapButton is
    // negative.
    if (button >= 0 && button == row.remapButton) sub = row.remapSubDevice;
    if (row.inputUnit && button >= 0) {
        // Each edge input before it has two sub-devices; a closed edge input
        // opens on its opening edge.
        for (int j = 0; j < button; ++j) sub += InputState(j) != InputUnitE2::kButtonInput ? 1 : 0;
        // For button 3 behind two edge inputs and one button input, the sub-device is 3 + 2 = 5,
        // or 6 when button 3 is itself a closed edge input.
        if (InputState(button) == InputUnitE2::kEdgeClosed) sub += 1;
    }
    return sub;
}

void CButtonUI::AfterRelease(int button) {
    // The tip of an edge input depends on its state, which the release may have changed, so its
    // name is read again.
    if (Row().inputUnit && IsEdgeInput(button)) UpdateToolTips(button);
}

void CButtonUI::UpdateToolTips(int item) {
    if (!GetEngine()) return;
    const buttons::PanelRow& row = Row();
    // The names are read on the thread that asks (a rename's own), the tips
    // change where they are shown.
    const std::uint64_t read = BeginTipRead();
    std::vector<NamedTip> tips;
    // Collects one tip without touching the shown ones. A negative index skips the engine and
    // leaves the tip unnamed, which empties an existing tool.
    const auto tip = [&](int toolId, int button, int index) {
        NamedTip named{toolId, button, false, {}};
        if (index >= 0) {
            (void)EngineLink().With([&](IDeviceEngine& engine) {
                if (const auto text = engine.GetSubDeviceName(index)) {
                    named.named = true;
                    named.text = QString::fromStdString(*text);
                }
            });
        }
        tips.push_back(std::move(named));
    };
    int names = 0;
    (void)EngineLink().With([&](IDeviceEngine& engine) { names = engine.GetSubDeviceNameCount(); });
    switch (row.tips) {
    case TipRule::None: return;
    case TipRule::Panel: {
        // The engine may name more inputs than the panel has buttons.
        const int n = std::min(names - buttons::kPanelNameOffset, static_cast<int>(row.tipCount));
        // A negative item means all tips. With n = 6, item 6 is dropped and -1 covers 0 to 5; with
        // no names for the buttons the loop does not run.
        if (item >= n) return;
        const int first = item < 0 ? 0 : item;
        const int last = item < 0 ? n - 1 : item;
        // The tool number follows the name, the rectangle follows tipItems, so names need not be
        // in button order.
        for (int k = first; k <= last; ++k) tip(k + 1, row.tipItems[static_cast<std::size_t>(k)], k);
        break;
    }
    case TipRule::InputUnit: {
        int first = item < 0 ? 0 : item;
        if (item >= InputUnitE2::kOpeningKeyOffset) {
            const int input = item - InputUnitE2::kOpeningKeyOffset;
            // An item from kOpeningKeyOffset up names the opening edge of an input. That name
            // shows just while the edge input is closed, so in other states there is nothing to
            // update.
            if (!IsEdgeInput(input) || InputState(input) != InputUnitE2::kEdgeClosed) return;
            first = input;
        }
        const int last = item < 0 ? buttons::kPanelButtons - 1 : first;
        for (int k = first; k <= last && k < buttons::kPanelButtons; ++k) {
            if (!((row.drawn >> k) & 1)) continue;  // a four-input unit has no buttons 4-7
            // A closed edge input shows the name of its opening edge, the one its properties would
            // open on, and other inputs use their plain key.
            int key = k;
            if (IsEdgeInput(k) && InputState(k) == InputUnitE2::kEdgeClosed)
                key += InputUnitE2::kOpeningKeyOffset;
            tip(k + 1, k, MapKeyToInput(key));
        }
        break;
    }
    case TipRule::FirstFour:
        // The item is not looked at here: the four tips are read again whichever one was renamed.
        for (int k = 0; k < 4; ++k) tip(k + 1, k, k);
        break;
    }
    // Posted in one batch with the read number taken before the first name, so a slow read cannot
    // replace newer names.
    PostTips(std::move(tips), read);
}

}  // namespace views
