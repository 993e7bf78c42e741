// The push-button faces: their per-type tables (rectangles, LED spots, labels,
// sub-devices), the press, hold and release machine on the press timer, the
// tips, the shared pictures, and panels on a simulated line offline whose keys
// recall scenes in the loads.

#include <QMouseEvent>
#include <QTest>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dali/e2_layout.h"
#include "engines/button_device_eng.h"
#include "engines/enocean_eng.h"
#include "engines/input_unit_eng.h"
#include "network/testing/fake_engine.h"
#include "network/transaction.h"
#include "views/faces/button_layouts.h"
#include "views/faces/button_series_ui.h"
#include "views/faces/button_ui.h"
#include "views/tests/device_views_support.h"
#include "views/windows/ui_device.h"

namespace views {
namespace button_ui_test {

using buttons::CButtonPictures;
using buttons::FindPanelRow;
using buttons::PictureSet;
using testing::FakeViewsHost;
using testing::ProcessUntil;
using testing::SimulatedNetwork;

// ---- the tables ----

TEST(ButtonFaceTables, RectanglesSpotsAndSubDevicesByType) {
    struct RectCase {
        int type;
        int button;
        QRect rect;  // right and bottom outside, as (left, top)-(right, bottom)
    };
    // The two-point QRect constructor counts its last pixel as inside. The first rectangle is
    // therefore 66 - 47 + 1 = 20 wide and 111 - 92 + 1 = 20 high, which is why the exclusive
    // corner noted beside it is one further out.
    const RectCase rects[] = {
        {261, 7, QRect(QPoint(47, 92), QPoint(66, 111))},  // (47, 92)-(67, 112)
        {337, 0, QRect(QPoint(9, 22), QPoint(68, 44))},    // (9, 22)-(69, 45)
        {259, 3, QRect(30, 80, 20, 20)},
        {334, 7, QRect(9, 68, 60, 46)},
        {335, 7, QRect(39, 68, 30, 46)},
        {336, 6, QRect(39, 68, 30, 23)},
        {332, 3, QRect(9, 68, 60, 46)},
    };
    for (const RectCase& c : rects) {
        const buttons::PanelRow& row = FindPanelRow(c.type);
        // Fatal because the next line dereferences the layout, which is null for the types that
        // have no layout of their own.
        ASSERT_NE(row.layout, nullptr) << c.type;
        EXPECT_EQ((*row.layout)[static_cast<std::size_t>(c.button)].Rect(), c.rect) << c.type;
    }
    EXPECT_EQ(FindPanelRow(259).layout->at(1).Rect(), QRect()) << "unlisted buttons are not placed";
    for (int type : {270, 271, 300, 352, 364, 365, 366, 379, 380, 999})
        EXPECT_EQ(FindPanelRow(type).layout, nullptr) << type << " keeps layout B";

    // Type 334: button 2 lights spot 4, at (72, 34).
    EXPECT_EQ(FindPanelRow(334).spotOf[2], 4);
    EXPECT_EQ(buttons::SpotCentre(4), QPoint(72, 34));
    EXPECT_EQ(FindPanelRow(334).spotOf[7], 3);
    EXPECT_FALSE(FindPanelRow(263).hasSpots);

    // Which buttons are drawn and pressable, and their LEDs.
    EXPECT_EQ(FindPanelRow(262).drawn, 0xBF);
    // These masks hold one bit per button. The 0xBF above has bit 6 clear, so type 262 draws every
    // button but button 6.
    EXPECT_EQ(FindPanelRow(380).drawn, 0);
    EXPECT_EQ(FindPanelRow(380).pressable, 0);
    EXPECT_EQ(FindPanelRow(999).drawn, 0) << "an unknown type draws nothing";
    // Drawing and pressing are separate masks, so the row used for an unknown type can hide its
    // buttons and still let them take clicks.
    EXPECT_EQ(FindPanelRow(999).pressable, 0xFF) << "but every button can be pressed";
    EXPECT_FALSE(FindPanelRow(270).ledsShown);
    EXPECT_TRUE(FindPanelRow(999).ledsShown);
    EXPECT_EQ(FindPanelRow(338).labels[5].art, buttons::LabelArt::Number);
    EXPECT_EQ(FindPanelRow(365).show, buttons::ShowRule::HideFirstByByte);
}

// A series row gives a type's button count, positions and labels. The lookup returns null for a
// type outside the profile, so a found row is asserted before it is read.
TEST(ButtonFaceTables, TheSeriesProfiles) {
    const buttons::SeriesRow* one = buttons::FindSeriesRow(buttons::Profile92x(), 382);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->count, 1);
    EXPECT_EQ((*one->positions)[0], QPoint(30, 60));
    EXPECT_EQ(one->glyphs[0], buttons::kNone) << "no label";

    const buttons::SeriesRow* ten = buttons::FindSeriesRow(buttons::Profile53x(), 377);
    ASSERT_NE(ten, nullptr);
    // The glyph table mixes digits with named glyph codes. Comparing the whole array also checks
    // that the three function keys come last and in this order.
    const std::array<int8_t, 10> labels{
        1, 2, 3, 4, 5, 6, 7, buttons::kGlyphUp, buttons::kGlyphDown, buttons::kGlyphOff};
    EXPECT_EQ(ten->glyphs, labels) << "1 to 7, up, down, off";

    struct CountCase {
        const buttons::SeriesProfile* profile;
        int type;
        int count;
    };
    const CountCase counts[] = {{&buttons::Profile53x(), 372, 2}, {&buttons::Profile53x(), 374, 4},
                                {&buttons::Profile53x(), 375, 5}, {&buttons::Profile53x(), 376, 7},
                                {&buttons::Profile92x(), 390, 5}, {&buttons::Profile92x(), 401, 6},
                                {&buttons::Profile92x(), 405, 9}, {&buttons::Profile92x(), 409, 10}};
    for (const CountCase& c : counts) {
        const buttons::SeriesRow* row = buttons::FindSeriesRow(*c.profile, c.type);
        ASSERT_NE(row, nullptr) << c.type;
        EXPECT_EQ(row->count, c.count) << c.type;
    }
    // A number between listed types is no proof of a row: 390 and 401 are in this profile, 397 is
    // not.
    EXPECT_EQ(buttons::FindSeriesRow(buttons::Profile92x(), 397), nullptr);
    EXPECT_EQ(buttons::FindSeriesRow(buttons::Profile53x(), 384), nullptr) << "each profile its own types";
    // Index j falls back to the label j + 1, so 0 gives 1 and 8 gives 9. Index 9 breaks the
    // pattern and takes the off glyph.
    EXPECT_EQ(buttons::FallbackSeriesGlyph(0), 1);
    EXPECT_EQ(buttons::FallbackSeriesGlyph(8), 9);
    EXPECT_EQ(buttons::FallbackSeriesGlyph(9), buttons::kGlyphOff);
}

// ---- the press machine, on an engine that records what the face sends ----

class RecordingPanel : public FakeDeviceEngine {
public:
    // One call the face made on the engine, kept in order of arrival. KeyHold carries no held
    // flag, so its events store false; in a KeyUp, held tells whether a hold came before the
    // release.
    struct Event {
        char kind;  // 'H' KeyHold, 'U' KeyUp
        int key;
        bool held;
        // Lets a test compare whole event vectors, so an extra, missing or reordered call fails as
        // well as a wrong key.
        bool operator==(const Event&) const = default;
    };

    RecordingPanel(int type, int uiKind, uint8_t address)
        : FakeDeviceEngine(type, address, 64), uiKind_(uiKind) {
        // A button whose input type is 0 ignores presses, so the inputs start with a type that
        // reacts and a test clears the one it wants dead.
        inputTypes.fill(1);
        // State 2 marks an input that is not an edge input; 0 is an open edge input and 1 a closed
        // one.
        states.fill(2);
    }
    // The kind passed to the constructor lets this one engine class stand behind either the panel
    // face or a series face.
    UIType::Kind GetUIType() const override { return static_cast<UIType::Kind>(uiKind_); }
    // Hands the device type to whichever of the two face interfaces the window implements. The
    // face picks its layout, labels and masks by this type.
    bool AttachWindow(IQuorellUI* window) override {
        if (auto* face = dynamic_cast<IButtonUI*>(window)) face->SetDeviceType(GetDeviceType());
        if (auto* face = dynamic_cast<IPanelSeriesUI*>(window)) face->SetDeviceType(GetDeviceType());
        return true;
    }
    // Outside 0 to 9 there is no input, reported as type 0, and GetInputState answers with the
    // neutral 2, so neither array is read past its end.
    int GetInputType(int input) const override { return input >= 0 && input < 10 ? inputTypes[input] : 0; }
    int GetInputState(int input) const override { return input >= 0 && input < 10 ? states[input] : 2; }
    void KeyHold(int key) override { events.push_back({'H', key, false}); }
    void KeyUp(int key, bool held) override { events.push_back({'U', key, held}); }
    int GetSubDeviceNameCount() const override { return static_cast<int>(names.size()); }
    // An index without a name gives nullopt rather than an empty string.
    std::optional<std::string> GetSubDeviceName(int index) const override {
        if (index < 0 || index >= static_cast<int>(names.size())) return std::nullopt;
        return names[static_cast<std::size_t>(index)];
    }

    // Ten entries, because the largest series faces have ten buttons; the panel faces use the
    // first eight.
    std::array<int, 10> inputTypes{};
    std::array<int, 10> states{};
    std::vector<Event> events;
    std::vector<std::string> names;

private:
    int uiKind_;
};

using Event = RecordingPanel::Event;

// Opens device windows over recording engines and drives them with synthetic mouse and timer
// events. The tests then read the face's state, the engine's event list and the property requests
// collected by the host.
class ButtonFaceTest : public testing::DeviceWindowTest {
protected:
    // A window over an engine at the address; its face.
    QWidget* Open(CpDaliDeviceEngine* engine, int address) {
        CUIDevice& entry = manager->GetDeviceWindow(address);
        // The entry gets its presence and type from the engine by hand, before the window is
        // opened over it.
        entry.SetPresent(true);
        entry.SetDeviceType(engine->GetDeviceType());
        QWidget* window = manager->OpenDeviceWindow(address, kGroupTree);
        // A fatal assertion returns without a value, so it cannot stand in a function that returns
        // a pointer. A null window is reported here and still passed on to the caller.
        EXPECT_NE(window, nullptr);
        testing::Settle();
        return window;
    }
    RecordingPanel* AddRecording(int address, int type, int uiKind = CButtonUI::kUiKind) {
        return sim.Add<RecordingPanel>(address, type, uiKind, static_cast<uint8_t>(address));
    }
    // Null when the window's face is of another class, so callers assert the result before using
    // it.
    template <class Face>
    Face* FaceAt(int address) {
        return dynamic_cast<Face*>(manager->GetDeviceWindow(address).GetFace());
    }
    // Delivers a timer event with the chosen id at once, so a hold that takes 1 or 10 seconds can
    // be tested without waiting for it.
    static void FireTimer(QWidget* window, int id) {
        QTimerEvent timer(id);
        QCoreApplication::sendEvent(window, &timer);
    }
    static QPoint Centre(const QRect& r) { return r.center(); }
};

// Each case presses one button, may let the press timer fire, releases, and compares the calls the
// engine received. The later parts cover the limits of the press times, a button without an input
// and a deactivation during a press.
TEST_F(ButtonFaceTest, PressModesHoldAndRelease) {
    RecordingPanel* engine = AddRecording(1, 263);
    QWidget* window = Open(engine, 1);
    auto* face = FaceAt<CButtonUI>(1);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetShortPressTime(), 1000);
    EXPECT_EQ(face->GetLongPressTime(), 10000);
    // The low three bits of a mode choose when the hold is sent: 0 at once, 1 after the long time
    // with a beep, the others used here after the short time. For 0x81 the low bits give 1, so
    // button 6 behaves like button 1.
    std::array<uint16_t, 8> modes{0, 1, 2, 7, 3, 1, 0x81, 0};
    // Bit 4 of the mask is button 4. It overrides that button's mode 3, which would otherwise send
    // a hold after the short time.
    face->SetButtonModes(modes, 0x10);  // button 4 reports only its release

    struct Case {
        int button;
        bool fire;  // the press timer fires before the release
        std::vector<Event> events;
        int beeps;
    };
    const Case cases[] = {
        {0, false, {{'H', 0, false}, {'U', 0, true}}, 0},  // mode 0: hold at once
        {1, false, {{'U', 1, false}}, 0},                  // mode 1 released early: not held
        {1, true, {{'H', 1, false}, {'U', 1, true}}, 1},   // mode 1 held: one hold, one beep
        {2, true, {{'H', 2, false}, {'U', 2, true}}, 0},   // short time, no beep
        {3, false, {{'U', 3, false}}, 0},
        {6, true, {{'H', 6, false}, {'U', 6, true}}, 1},  // bits 0-2 of 0x81: mode 1
        {4, true, {{'U', 4, false}}, 0},                  // no-hold: never held
    };
    for (const Case& c : cases) {
        engine->events.clear();
        // The beep count keeps growing over the cases, so each case compares the difference.
        const int beeps = face->GetBeepCount();
        const QPoint at = Centre(face->GetButtonRect(c.button));
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        EXPECT_EQ(face->GetPressedButton(), c.button);
        EXPECT_TRUE(face->IsPressed(c.button));
        // The id has to be read while the button is down. It is 0 when no press timer runs, as for
        // the no-hold button 4, and the events sent below must then cause no hold.
        const int id = face->GetPressTimerId();
        if (c.fire) {
            FireTimer(window, id + 1000);  // another timer of the window: ignored
            FireTimer(window, id);
            FireTimer(window, id);  // the timer stopped at the hold: once only
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        EXPECT_EQ(engine->events, c.events) << "button " << c.button << (c.fire ? " held" : "");
        EXPECT_EQ(face->GetBeepCount() - beeps, c.beeps) << c.button;
        // The release has to clear the pressed button, its pressed look and the timer together, or
        // the next case would start from a stale press.
        EXPECT_EQ(face->GetPressedButton(), -1);
        EXPECT_FALSE(face->IsPressed(c.button));
        EXPECT_EQ(face->GetPressTimerId(), 0);
    }

    // The timers by mode: 1 the long time, others the short time, none for a no-hold button.
    face->SetPressTimes(3, 2);
    // SetPressTimes takes seconds, the long time first, and the getters return milliseconds: (3,
    // 2) gives 3000 and 2000.
    EXPECT_EQ(face->GetLongPressTime(), 3000);
    EXPECT_EQ(face->GetShortPressTime(), 2000);
    // The pair is taken or refused as a whole: 26 is out of range for the long time, so the short
    // time stays at 2000 instead of becoming 1000.
    face->SetPressTimes(26, 1);
    EXPECT_EQ(face->GetLongPressTime(), 3000) << "out of range: nothing changes";
    EXPECT_EQ(face->GetShortPressTime(), 2000);
    face->SetPressTimes(1, -1);
    EXPECT_EQ(face->GetShortPressTime(), 2000);
    // Zero is a valid time for both, unlike the negative value refused just before.
    face->SetPressTimes(0, 0);
    EXPECT_EQ(face->GetLongPressTime(), 0);
    EXPECT_EQ(face->GetShortPressTime(), 0);

    // Puts real waiting times back, so that the press on button 2 further down is still waiting
    // for its hold when the deactivation arrives.
    face->SetPressTimes(3, 2);
    // A press on a button with no input type presses nothing.
    engine->inputTypes[5] = 0;
    engine->events.clear();
    QTest::mouseClick(window, Qt::LeftButton, {}, Centre(face->GetButtonRect(5)));
    EXPECT_TRUE(engine->events.empty());

    // Deactivation ends a press like a release.
    QTest::mousePress(window, Qt::LeftButton, {}, Centre(face->GetButtonRect(2)));
    // Button 2 has mode 2 and its two seconds have not passed, so the deactivation sends a release
    // that was not held. The event list was cleared before the click on button 5, which added
    // nothing.
    face->OnDeactivate();
    EXPECT_EQ(engine->events, (std::vector<Event>{{'U', 2, false}}));
    // The deactivation already ended the press, so the mouse button coming up later finds no
    // pressed button to release.
    QTest::mouseRelease(window, Qt::LeftButton, {}, Centre(face->GetButtonRect(2)));
    EXPECT_EQ(engine->events.size(), 1u) << "the release after it sends nothing more";
}

// A press is decided where the mouse goes down. Dragging from a gap onto a button and letting go
// there must neither press nor release that button.
TEST_F(ButtonFaceTest, APressBetweenButtonsPressesNothingButKeepsTheMouse) {
    RecordingPanel* engine = AddRecording(2, 259);
    QWidget* window = Open(engine, 2);
    auto* face = FaceAt<CButtonUI>(2);
    ASSERT_NE(face, nullptr);
    const QPoint between(40, 65);  // between buttons 0 (30, 39) and 3 (30, 80)
    QTest::mousePress(window, Qt::LeftButton, {}, between);
    EXPECT_EQ(face->GetPressedButton(), -1);
    // The window takes the mouse even when no button was hit, so that the matching release comes
    // back to it and ends the capture.
    EXPECT_EQ(QWidget::mouseGrabber(), window) << "captured until the release";
    QTest::mouseMove(window, Centre(face->GetButtonRect(3)));
    QTest::mouseRelease(window, Qt::LeftButton, {}, Centre(face->GetButtonRect(3)));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_TRUE(engine->events.empty());
    // Buttons 1 and 2 are not pressable on a two-button panel, whatever is under the mouse.
    EXPECT_EQ(face->SubDeviceAt(15, 55), -1);
}

// The no-hold mask has eight bits, one for each of buttons 0 to 7. Even 0xFF cannot reach buttons
// 8 and 9, so these two still run the press timer.
TEST_F(ButtonFaceTest, SeriesButtonsEightAndNineAreTimedUnderAFullMask) {
    RecordingPanel* engine = AddRecording(3, 371, UIType::Button53x);
    QWidget* window = Open(engine, 3);
    auto* face = FaceAt<CButtonSeriesUI>(3);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetButtonCount(), 10);
    // The same mode for all ten buttons leaves the mask as the one thing that can make them behave
    // differently.
    const std::vector<uint16_t> modes(10, 2);
    face->SetButtonModes(modes, 0xFF);
    for (int button : {0, 7, 8, 9}) {
        engine->events.clear();
        const QPoint at = Centre(face->GetButtonRect(button));
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        const bool timed = button >= 8;
        EXPECT_EQ(face->GetPressTimerId() != 0, timed) << button;
        // The untimed buttons have no timer to fire, so for them the press is followed directly by
        // a release that was not held.
        if (timed) FireTimer(window, face->GetPressTimerId());
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        const std::vector<Event> expected =
            timed ? std::vector<Event>{{'H', button, false}, {'U', button, true}}
                  : std::vector<Event>{{'U', button, false}};
        EXPECT_EQ(engine->events, expected) << button;
    }
    // The LED word's bits 16 and 17 light buttons 8 and 9.
    face->SetLedState(0x30000u | 0x100u);
    // Button j is lit by bit 8 + j. In the word set above, 0x100 is bit 8 for button 0, and
    // 0x30000 is bits 16 and 17 for buttons 8 and 9; bit 9 is clear, so button 1 stays dark.
    EXPECT_TRUE(face->IsLedOn(0));
    EXPECT_TRUE(face->IsLedOn(8));
    EXPECT_TRUE(face->IsLedOn(9));
    EXPECT_FALSE(face->IsLedOn(1));
    EXPECT_EQ(face->GetButtonBitmap(8), buttons::kS2);

    // An unlisted type keeps the layout and labels its buttons G(j + 1), button 9 G0.
    face->SetDeviceType(372);
    // Type 372 has a row of its own with two buttons, so the count drops from ten.
    EXPECT_EQ(face->GetButtonCount(), 2);
    EXPECT_EQ(face->GetLabelGlyph(0), 1);
    EXPECT_EQ(face->GetLabelGlyph(1), 0);
    // An unlisted type keeps whatever layout the face had before. Going back to 371 first restores
    // ten buttons; straight from 372, type 379 would have kept two.
    face->SetDeviceType(371);
    face->SetDeviceType(379);
    EXPECT_EQ(face->GetButtonCount(), 10);
    EXPECT_EQ(face->GetButtonRect(9), QRect(47, 100, 20, 20));
    // With no row to give labels, the fallback applies: button 3 shows 3 + 1 = 4.
    EXPECT_EQ(face->GetLabelGlyph(3), 4);
    EXPECT_EQ(face->GetLabelGlyph(9), buttons::kGlyphOff);
}

// A right click asks the host for the property window of what lies under the mouse. The request
// carries the engine, the sub-device and no scene.
TEST_F(ButtonFaceTest, RightClicksOpenTheKeysSubDevice) {
    struct Case {
        int type;
        int uiKind;
        int button;  // -1: outside every button
        int subDevice;
    };
    // A sub-device is the button's rank among those the panel has, not its index. Type 261 has
    // buttons 0, 1, 2, 3 and 7, so button 7 is sub-device 4; type 262 lacks button 6, so its
    // button 7 is sub-device 6.
    const Case cases[] = {
        {259, CButtonUI::kUiKind, 3, 1},  {259, CButtonUI::kUiKind, -1, -1}, {261, CButtonUI::kUiKind, 7, 4},
        {334, CButtonUI::kUiKind, 7, 4},  {262, CButtonUI::kUiKind, 7, 6},   {335, CButtonUI::kUiKind, 7, 6},
        {263, CButtonUI::kUiKind, 7, 7},  {371, UIType::Button53x, 5, 5},    {396, UIType::Button92x, 9, 9},
        {382, UIType::Button92x, -1, -1},
    };
    // Each case gets an address of its own, as the windows of earlier cases stay open. The ten
    // cases use 10 to 19, clear of the input unit at 40.
    int address = 10;
    for (const Case& c : cases) {
        RecordingPanel* engine = AddRecording(address, c.type, c.uiKind);
        QWidget* window = Open(engine, address);
        CPushButtonCore* face = dynamic_cast<CPushButtonCore*>(manager->GetDeviceWindow(address).GetFace());
        ASSERT_NE(face, nullptr) << c.type;
        // The point (2, 120) lies outside the buttons of the types tested with it.
        const QPoint at = c.button < 0 ? QPoint(2, 120) : Centre(face->GetButtonRect(c.button));
        host.properties.clear();
        QTest::mouseClick(window, Qt::RightButton, {}, at);
        // A click outside the buttons still makes one request, with sub-device -1 for the device
        // as a whole.
        ASSERT_EQ(host.properties.size(), 1u) << c.type;
        EXPECT_EQ(host.properties[0].engine, engine);
        EXPECT_EQ(host.properties[0].subDevice, c.subDevice) << c.type << " button " << c.button;
        EXPECT_EQ(host.properties[0].scene, -1);
        EXPECT_TRUE(host.properties[0].activate);
        ++address;
    }

    // An input unit: each edge input before the button takes two sub-devices,
    // a closed edge input its second.
    RecordingPanel* unit = AddRecording(40, 270);
    QWidget* window = Open(unit, 40);
    auto* face = FaceAt<CButtonUI>(40);
    // Inputs 0 and 2 are edge inputs, the first open and the second closed; the rest are plain.
    unit->states = {0, 2, 1, 2, 2, 2, 2, 2, 2, 2};
    // Input 0 owns sub-devices 0 and 1 and, being open, gives 0. Input 1 owns 2. Input 2 owns 3
    // and 4 and, being closed, gives 4. Input 3 follows with 5.
    const int expected[] = {0, 2, 4, 5};
    for (int button = 0; button < 4; ++button) {
        host.properties.clear();
        QTest::mouseClick(window, Qt::RightButton, {}, Centre(face->GetButtonRect(button)));
        ASSERT_EQ(host.properties.size(), 1u);
        EXPECT_EQ(host.properties[0].subDevice, expected[button]) << button;
    }
    // The picture follows the input state: 0 shows the open picture, 1 the closed one and 2 the
    // ordinary button.
    EXPECT_EQ(face->GetButtonBitmap(0), buttons::kS6) << "an open latching input";
    EXPECT_EQ(face->GetButtonBitmap(2), buttons::kS7);
    EXPECT_EQ(face->GetButtonBitmap(1), buttons::kS5);
}

TEST_F(ButtonFaceTest, TipsAreClampedToTheButtonsThatExist) {
    struct Case {
        int type;
        int uiKind;
        int names;
        int tips;
    };
    // The expected counts equal the names less 7 for 259, 261 and 263, and less 13 for the 53x
    // types, held between 0 and the number of buttons. So 12 names give 5 tips on 261, 5 names
    // give none on 259, and 60 names are cut to 10 on 377. Type 365 gets a tip for each of its
    // four names.
    const Case cases[] = {
        {263, CButtonUI::kUiKind, 15, 8}, {263, CButtonUI::kUiKind, 40, 8},  // more names than buttons
        {261, CButtonUI::kUiKind, 12, 5}, {259, CButtonUI::kUiKind, 5, 0},  {377, UIType::Button53x, 23, 10},
        {377, UIType::Button53x, 13, 0},  {377, UIType::Button53x, 60, 10}, {374, UIType::Button53x, 23, 4},
        {365, CButtonUI::kUiKind, 4, 4},
    };
    int address = 20;
    for (const Case& c : cases) {
        RecordingPanel* engine = AddRecording(address, c.type, c.uiKind);
        for (int i = 0; i < c.names; ++i) engine->names.push_back("Key " + std::to_string(i));
        (void)Open(engine, address);
        CPushButtonCore* face = dynamic_cast<CPushButtonCore*>(manager->GetDeviceWindow(address).GetFace());
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->GetTipCount(), c.tips) << c.type << " with " << c.names << " names";
        ++address;
    }
    // A panel's tip k is the name k over button item k (261: 0, 1, 2, 3, 7).
    auto* five = FaceAt<CButtonUI>(22);
    // Address 22 is the third case, type 261. Tip numbers start at 1 while names start at 0, so
    // tip 5 shows name 4, and it lies over button 7, the fifth button of this type.
    EXPECT_EQ(five->GetTipText(5), QStringLiteral("Key 4"));
    EXPECT_EQ(five->ToolTipAt(Centre(five->GetButtonRect(7))), QStringLiteral("Key 4"));
    // One item refreshed: its text replaced.
    auto* engine = dynamic_cast<RecordingPanel*>(five->GetEngine());
    engine->names[1] = "Stairs";
    // The argument is the name's index, so 1 refreshes tip 2.
    five->UpdateToolTips(1);
    EXPECT_EQ(five->GetTipText(2), QStringLiteral("Stairs"));
    // The five tips stand for names 0 to 4. Index 5 has no tip to replace, and the refresh must
    // not add one.
    five->UpdateToolTips(5);  // beyond the names: nothing
    EXPECT_EQ(five->GetTipCount(), 5);
}

// The pictures are loaded once per set and counted by the windows that use them. Opening a window
// adds a reference, closing it takes one away, and the last one frees the set.
TEST_F(ButtonFaceTest, TwoWindowsShareOnePictureSet) {
    // The counts are compared with their values at the start, so references already held elsewhere
    // do not upset the test.
    const int before = CButtonPictures::ReferenceCount(PictureSet::Panel);
    const int series = CButtonPictures::ReferenceCount(PictureSet::Series92x);
    (void)Open(AddRecording(1, 263), 1);
    (void)Open(AddRecording(2, 334), 2);
    EXPECT_EQ(CButtonPictures::ReferenceCount(PictureSet::Panel), before + 2);
    EXPECT_EQ(CButtonPictures::ReferenceCount(PictureSet::Series92x), series) << "each class its own set";
    auto* first = FaceAt<CButtonUI>(1);
    auto* second = FaceAt<CButtonUI>(2);
    // Comparing addresses shows that both faces use the same object, not two equal copies.
    EXPECT_EQ(&first->Pictures(), &second->Pictures());
    EXPECT_NE(first->Pictures().State(buttons::kS15), nullptr);
    EXPECT_EQ(first->Pictures().State(buttons::kS15)->size(), QSize(60, 23));
    EXPECT_EQ(first->Pictures().Glyph(10)->size(), QSize(4, 5));

    ASSERT_TRUE(manager->GetDeviceWindow(1).Close());
    EXPECT_EQ(CButtonPictures::ReferenceCount(PictureSet::Panel), before + 1);
    EXPECT_TRUE(CButtonPictures::IsLoaded(PictureSet::Panel));
    ASSERT_TRUE(manager->GetDeviceWindow(2).Close());
    EXPECT_EQ(CButtonPictures::ReferenceCount(PictureSet::Panel), before);
    // The set can be expected to be gone only when nobody held it before this test.
    if (before == 0) {
        EXPECT_FALSE(CButtonPictures::IsLoaded(PictureSet::Panel)) << "the last one freed it";
    }
}

// ---- real panels on a simulated line ----

class SimulatedPanelTest : public ButtonFaceTest {
protected:
    // Creates an engine through the factory and puts it into the simulated network, which then
    // owns it. Returns null, after recording a failure, when the factory makes nothing for the
    // type.
    CpDaliDeviceEngine* AddEngine(int address, int type) {
        EnginePtr created = GetEngineFactory().CreateEngine(static_cast<uint8_t>(address), type, 0, 0);
        // The plain pointer is taken before the move below empties the owning one. It stays valid
        // as long as the network's set keeps the engine.
        CpDaliDeviceEngine* engine = created.get();
        EXPECT_NE(engine, nullptr) << type;
        if (!engine) return nullptr;
        EXPECT_EQ(sim.net->GetMainSet().ReplaceAt(address, std::move(created)), 0);
        // Joins the engine to the simulated network, so that a key press can reach the loads on
        // the line.
        engine->SetSystem(sim.net.get());
        return engine;
    }
    // Sends one 16-bit frame, the address byte first and then the data byte, as a transaction of
    // its own.
    int Send(uint8_t a, uint8_t d) {
        CTransactionSendCommand command(a, d, 16);
        return sim.net->RunOwnTransaction(command);
    }
};

// Follows a key press through the whole chain: the click on the face, the panel engine, the frame
// on the bus, the level of the loads and the LED back on the face.
TEST_F(SimulatedPanelTest, AKeyRecallsItsSceneInTheLoadsAndItsLedLights) {
    CpLoadDeviceEng* loads[2] = {sim.AddLoad(0), sim.AddLoad(1)};
    Send(0xA3, 100);  // DTR 100
    Send(0x01, 64);   // STORE DTR AS SCENE 0, loads 0 and 1
    // A command to a short address uses the address byte 2 * address + 1, so load 0 is 0x01 and
    // load 1 is 0x03.
    Send(0x03, 64);
    // Moves both loads to 254, away from the stored 100. Without this, a load already at 100 would
    // pass although the key had done nothing.
    Send(0xFF, 5);  // RECALL MAX LEVEL
    for (CpLoadDeviceEng* load : loads)
        ASSERT_TRUE(ProcessUntil([&] { return load->GetActualLevel() == 254; }));

    CpDaliDeviceEngine* panel = AddEngine(20, 263);
    QWidget* window = Open(panel, 20);
    auto* face = FaceAt<CButtonUI>(20);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetDeviceTypeId(), 263);
    EXPECT_EQ(face->GetPressMode(0) & 7, 1) << "the factory scene key holds after the long time";
    // The click ends long before the long time, so the engine sees a release without a hold, and
    // this is what recalls the scene.
    QTest::mouseClick(window, Qt::LeftButton, {}, Centre(face->GetButtonRect(0)));
    for (CpLoadDeviceEng* load : loads)
        EXPECT_TRUE(ProcessUntil([&] { return load->GetActualLevel() == 100; }));
    bool sceneSent = false;
    // The frame is the broadcast address 0xFF followed by 0x10, the command for scene 0. The
    // length is checked too, so that a frame of another size with the same value does not count.
    for (const CHistoryRecord& r : sim.net->GetHistoryEngine()->GetRecords())
        sceneSent = sceneSent || (r.bits == 16 && r.frame == 0xFF10);
    EXPECT_TRUE(sceneSent) << "GO TO SCENE 0 to broadcast in the bus history";
    ASSERT_TRUE(ProcessUntil([&] { return face->IsLedOn(0); })) << "the scene key's LED";
    testing::Settle();
    testing::SaveScreenshot(*window, "button_face_263_scene_led");
}

// Checks the painted pixels, not just the face's state: a lit spot is pure green, and a spot that
// is dark or has no button stays grey.
TEST_F(SimulatedPanelTest, LedSpotsLightGreenAndStayGreyWhenDark) {
    CpDaliDeviceEngine* panel = AddEngine(21, 334);
    QWidget* window = Open(panel, 21);
    auto* face = FaceAt<CButtonUI>(21);
    ASSERT_NE(face, nullptr);
    face->SetLedState(1u << (8 + 2));
    ASSERT_TRUE(face->IsLedOn(2));
    // Button and spot numbers differ: the LED of button 2 sits at spot 4, so the pixels below are
    // read around (72, 34).
    EXPECT_EQ(face->ButtonToLedSpot(2), 4);
    testing::Settle();
    const QImage image = window->grab().toImage();
    testing::SaveScreenshot(*window, "button_face_334_led_spot");
    EXPECT_EQ(image.pixelColor(72, 34), QColor(0, 255, 0)) << "spot 4 lit";
    // Two pixels left of the centre must be green as well, which shows that the spot is filled and
    // not a single dot.
    EXPECT_EQ(image.pixelColor(72 - 2, 34), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(6 - 2, 34), QColor(127, 127, 127)) << "spot 0 dark";
    EXPECT_EQ(image.pixelColor(72 - 2, 103), QColor(127, 127, 127)) << "spot 7 has no button";

    // Types that show no LEDs ignore them.
    face->SetDeviceType(270);
    // Sets the LED bits of all eight panel buttons, 8 to 15, so a dark button 0 can only come from
    // the type.
    face->SetLedState(0xFF00);
    EXPECT_FALSE(face->IsLedOn(0));
}

TEST_F(SimulatedPanelTest, ShownButtonsFollowTheImage) {
    // 338: only the buttons present by E2 17, numbered by position.
    CpDaliDeviceEngine* mask = AddEngine(22, 338);
    // Bits 0, 2 and 5 of the byte are set, so exactly these three buttons are shown. The byte is
    // written before the window opens.
    ASSERT_TRUE(mask->SetByte(17, 0b00100101, false));
    (void)Open(mask, 22);
    auto* face338 = FaceAt<CButtonUI>(22);
    ASSERT_NE(face338, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(face338->IsButtonShown(i), i == 0 || i == 2 || i == 5) << i;
    EXPECT_EQ(face338->ButtonToLedSpot(1), -1) << "a hidden button lights no spot";
    testing::SaveScreenshot(*manager->GetDeviceWindow(22).GetWindow(), "button_face_338_three_buttons");

    // 365 and 366: buttons 0 and 1 hidden while E2 24 is 2.
    for (int type : {365, 366}) {
        // Gives addresses 25 and 26, clear of the panel at 22.
        const int address = type - 340;
        CpDaliDeviceEngine* module = AddEngine(address, type);
        QWidget* window = Open(module, address);
        auto* face = FaceAt<CButtonUI>(address);
        ASSERT_NE(face, nullptr);
        EXPECT_TRUE(face->IsButtonShown(0));
        // Taken while the first pair is still visible, to be compared with the picture after the
        // byte changes.
        const QImage shown = window->grab().toImage();
        // The window is already open, so the face has to follow the engine's memory while it runs
        // and not just read it once when it opens.
        ASSERT_TRUE(module->SetByte(24, 2, false));
        EXPECT_FALSE(face->IsButtonShown(0));
        EXPECT_FALSE(face->IsButtonShown(1));
        EXPECT_TRUE(face->IsButtonShown(2));
        window->update();
        testing::Settle();
        const QImage hidden = window->grab().toImage();
        // The layout keeps a rectangle for a hidden button, so the same point can be compared in
        // both pictures.
        const QPoint c = Centre(face->GetButtonRect(0));
        EXPECT_NE(shown.pixelColor(c), hidden.pixelColor(c)) << type;
        testing::SaveScreenshot(*window, "button_face_" + std::to_string(type) + "_first_pair_hidden");
    }
}

// An edge input keeps its state between clicks and has two sub-devices, one for each edge. The
// picture shows the present state, while the tip names what the next click will do.
TEST_F(SimulatedPanelTest, AnEdgeInputTogglesAndItsTipFollowsTheEdge) {
    CpDaliDeviceEngine* unit = AddEngine(45, 270);
    IInputUnitEngine* modes = unit->GetInterfaces().inputUnit;
    ASSERT_NE(modes, nullptr);
    // Bit 0 of the mask is input 0. The mode is set before the names, because MapKeyToInput is
    // used below to find the sub-devices they belong to.
    modes->SetInputModes(0x01, false);  // input 0 an edge input, open
    unit->SetSubDeviceName(modes->MapKeyToInput(0), "Door closes");
    // Key 8 is the second edge of input 0, and key 0 its first, so the two names land on different
    // sub-devices of the same input.
    unit->SetSubDeviceName(modes->MapKeyToInput(8), "Door opens");
    QWidget* window = Open(unit, 45);
    auto* face = FaceAt<CButtonUI>(45);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->IsEdgeInput(0));
    EXPECT_FALSE(face->IsEdgeInput(1));
    EXPECT_EQ(face->GetButtonBitmap(0), buttons::kS6);
    EXPECT_EQ(face->GetTipText(1), QStringLiteral("Door closes"));

    QTest::mouseClick(window, Qt::LeftButton, {}, Centre(face->GetButtonRect(0)));
    // The whole click, press and release together, switches the input once.
    EXPECT_EQ(unit->GetInputState(0), InputUnitE2::kEdgeClosed);
    EXPECT_EQ(face->GetButtonBitmap(0), buttons::kS7);
    EXPECT_EQ(face->GetTipText(1), QStringLiteral("Door opens")) << "the next edge's name";
    host.properties.clear();
    // The same click on button 1 shows how an edge input shifts its neighbours: input 0 takes
    // sub-devices 0 and 1.
    QTest::mouseClick(window, Qt::RightButton, {}, Centre(face->GetButtonRect(1)));
    ASSERT_EQ(host.properties.size(), 1u);
    EXPECT_EQ(host.properties[0].subDevice, 2) << "after the two sub-devices of input 0";
    testing::Settle();
    testing::SaveScreenshot(*window, "button_face_270_edge_closed");

    // A four-input unit: tips over its four buttons only.
    CpDaliDeviceEngine* four = AddEngine(47, 271);
    ASSERT_NE(four->GetInterfaces().inputUnit, nullptr);
    // These inputs have a single sub-device each, so name i belongs to button i and appears as tip
    // i + 1.
    for (int i = 0; i < 4; ++i) four->SetSubDeviceName(i, ("Input " + std::to_string(i + 1)).c_str());
    (void)Open(four, 47);
    auto* fourFace = FaceAt<CButtonUI>(47);
    ASSERT_NE(fourFace, nullptr);
    EXPECT_EQ(fourFace->GetTipCount(), 4);
    EXPECT_EQ(fourFace->GetTipText(4), QStringLiteral("Input 4"));
}

// LED states may arrive from a thread other than the GUI thread while the user clicks. The last
// state set must be the one finally shown.
TEST_F(SimulatedPanelTest, LedsFromAnotherThreadRepaintTheFace) {
    // An engine that sets no LEDs of its own while the face is clicked.
    QWidget* window = Open(AddRecording(46, 336), 46);
    auto* face = FaceAt<CButtonUI>(46);
    ASSERT_NE(face, nullptr);
    // The thread refers to the face and the window's test data, so it must be joined before the
    // test returns. Keep fatal assertions out of the part before the join: leaving with the thread
    // unjoined would end the program.
    std::thread firmware([&] {
        // Alternates between 0x0100, button 0 alone, and 0xFF00, all eight buttons. The final
        // 0x8000 leaves button 7 alone, a state that neither step of the loop produces.
        for (int i = 0; i < 200; ++i) face->SetLedState(static_cast<uint16_t>((i % 2 ? 0xFF : 0x01) << 8));
        face->SetLedState(0x8000);
    });
    // Clicks each of the eight buttons in turn, so that presses and LED changes overlap on the
    // same face.
    for (int i = 0; i < 50; ++i)
        QTest::mouseClick(window, Qt::LeftButton, {}, Centre(face->GetButtonRect(i % 8)));
    firmware.join();
    // The join guarantees that the last state was set, but the face may still have to process it
    // in the event loop, hence the wait.
    ASSERT_TRUE(ProcessUntil([&] { return face->IsLedOn(7) && !face->IsLedOn(0); }));
    testing::Settle();
    const QImage image = window->grab().toImage();
    EXPECT_EQ(image.pixelColor(buttons::SpotCentre(7)), QColor(0, 255, 0));
    EXPECT_NE(image.pixelColor(buttons::SpotCentre(0)), QColor(0, 255, 0));
}

// Opens a window for each listed type and saves its picture. The checks ask just for a push-button
// face, the right type and the common window size.
TEST_F(SimulatedPanelTest, PicturesOfEveryLayout) {
    const int types[] = {259, 260, 261, 262, 263, 270, 271, 300, 352, 332, 333, 334, 335, 336, 337, 364,
                         365, 371, 372, 373, 374, 375, 376, 377, 378, 382, 384, 396, 399, 403, 407};
    int address = 0;
    for (int type : types) {
        CpDaliDeviceEngine* engine = AddEngine(address, type);
        // AddEngine has already recorded the failure, so the loop goes on to the other types, and
        // the address stays free for the next one.
        if (!engine) continue;
        QWidget* window = Open(engine, address);
        ASSERT_NE(window, nullptr) << type;
        // The cast goes to the base class shared by the panel and the series faces, since the list
        // mixes both.
        CPushButtonCore* face = dynamic_cast<CPushButtonCore*>(manager->GetDeviceWindow(address).GetFace());
        ASSERT_NE(face, nullptr) << type << " has a push-button face";
        EXPECT_EQ(face->GetDeviceTypeId(), type);
        EXPECT_EQ(window->size(), QSize(buttons::kFaceWidth, buttons::kFaceHeight));
        testing::SaveScreenshot(*window, "button_face_" + std::to_string(type));
        ++address;
    }
}

// The engine is destroyed while a button is held down. From then on the face must finish the
// press, take further clicks and paint without calling it.
TEST_F(SimulatedPanelTest, NothingReachesAnEngineThatHasGone) {
    CpDaliDeviceEngine* panel = AddEngine(30, 263);
    QWidget* window = Open(panel, 30);
    auto* face = FaceAt<CButtonUI>(30);
    ASSERT_NE(face, nullptr);
    const QPoint at = Centre(face->GetButtonRect(2));
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    ASSERT_EQ(face->GetPressedButton(), 2);
    // Takes ownership out of the network, so that the reset below really destroys the engine while
    // the window stays open.
    EnginePtr gone = sim.net->GetMainSet().ReleaseAt(30);
    ASSERT_EQ(gone.get(), panel);
    gone.reset();  // the engine's destructor makes the face forget it
    EXPECT_EQ(face->GetEngine(), nullptr);
    // A timer event arriving late, after the engine has gone, must not try to send the hold.
    FireTimer(window, face->GetPressTimerId());
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    EXPECT_EQ(face->GetPressedButton(), -1) << "the button still comes up";
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    // Without an engine there is nothing to show properties for, so the host must receive no
    // request.
    QTest::mouseClick(window, Qt::RightButton, {}, at);
    face->UpdateToolTips(-1);
    EXPECT_TRUE(host.properties.empty());
    // Painting has to work as well without an engine, so the events are run and the window is
    // drawn once more.
    testing::Settle();
    (void)window->grab();
}

}  // namespace button_ui_test
}  // namespace views
