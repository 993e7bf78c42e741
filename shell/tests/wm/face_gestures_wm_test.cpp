// The faces with a real mouse under the window manager: the window opens from
// a click in the tree; a panel key's short press recalls its scene in the loads
// (the bus history shows it), a hold past the long time is held (the face
// beeps), and a right click opens the key's properties; a slider's knob drag
// sets the loads' level while the knob moves; the rotary's ring turns the
// loads up and down and its centre press toggles them; the multisensor's
// presence, absence and push buttons reach the sensor and the loads.

#include <QGuiApplication>
#include <QStyleHints>

#include <gtest/gtest.h>

#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "engines/multisensor_eng.h"
#include "engines/slider_device_eng.h"
#include "engines/testing/sensor_records.h"
#include "network/transaction.h"
#include "platform/com/registration.h"
#include "shell/tests/wm/wm_frame_fixture.h"
#include "views/faces/button_ui.h"
#include "views/forms/configuration_container.h"
#include "views/faces/multisensor_ui.h"
#include "views/faces/rotary_ui.h"
#include "views/faces/slider_ui.h"
#include "views/windows/ui_device.h"

namespace shell {
namespace face_gestures_wm_test {

using namespace testing::wm;

constexpr int kLed = 6;
constexpr int kScenePanel = 263;
constexpr int kPanelAddress = 20;
constexpr int kSliderAddress = 21;
constexpr int kRotaryAddress = 22;
constexpr int kSensorAddress = 23;

class UnderWindowManagerFaces : public testing::wm::WindowManagerFrameWithModulesTest {
protected:
    // A click on the device in the device tree, as the user opens its window.
    QWidget* OpenFromTree(CMainFrame& frame, int address) {
        LeftPane(frame)->GetTab()->SetLayout(CLeftPane::kDeviceLayout);
        QCoreApplication::processEvents();
        CTreeviewCtrlDevice* tree = DeviceTree(frame);
        QTreeWidgetItem* item = tree->FindDeviceItem(address);
        if (item == nullptr || !Click(OnLabel(*tree, item))) return nullptr;
        QWidget* w = nullptr;
        if (!WaitFor([&] {
                w = app_->GetDeviceWindowManager()->GetDeviceWindow(address).GetWindow();
                return w != nullptr && w->isVisible() && w->frameGeometry() != w->geometry() && Managed(w);
            })) {
            return nullptr;
        }
        return w;
    }
    template <class FaceT = views::CButtonUI>
    FaceT* Face(int address) {
        return dynamic_cast<FaceT*>(app_->GetDeviceWindowManager()->GetDeviceWindow(address).GetFace());
    }
    bool Sent(uint16_t frame16) {
        for (const CHistoryRecord& r : app_->GetNetwork()->GetHistoryEngine()->GetRecords()) {
            if (r.sentByPC == 1 && r.bits == 16 && (r.frame & 0xFFFF) == frame16) return true;
        }
        return false;
    }
    // The desk load at 0, its load interface into load, and the device; then the main window shown.
    void ShowDeskLoadAnd(CMainFrame& frame, int address, int type, const char* name, ILoadEngine*& load) {
        load = AddDevice(0, kLed, "Desk")->GetInterfaces().load;
        ASSERT_NE(load, nullptr);
        ASSERT_NE(AddDevice(address, type, name), nullptr);
        ShowFrame(frame);
    }
    int Send(uint8_t a, uint8_t d) {
        CTransactionSendCommand command(a, d, 16);
        return app_->GetNetwork()->RunOwnTransaction(command);
    }
};

TEST_F(UnderWindowManagerFaces, APanelKeyRecallsItsSceneHoldsPastTheLongTimeAndOpensOnARightClick) {
    CMainFrame& frame = Start();
    ILoadEngine* load = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowDeskLoadAnd(frame, kPanelAddress, kScenePanel, "Door", load));
    Send(0xA3, 100);  // DTR 100
    Send(0x01, 64);   // STORE DTR AS SCENE 0
    Send(0x01, 5);    // RECALL MAX LEVEL
    ASSERT_TRUE(WaitFor([&] { return load->GetActualLevel() == 254; }));

    QWidget* window = OpenFromTree(frame, kPanelAddress);
    ASSERT_NE(window, nullptr) << "the panel's window did not open";
    views::CButtonUI* face = Face(kPanelAddress);
    ASSERT_NE(face, nullptr);
    const QPoint key = window->mapToGlobal(face->GetButtonRect(0).center());

    // A short press (a tap: a press held past the short time would be a hold, which a slow
    // machine must not make of it): GO TO SCENE 0 to broadcast, and the load follows.
    ASSERT_TRUE(Tap(key));
    EXPECT_TRUE(WaitFor([&] { return !face->IsPressed(0); }));
    EXPECT_TRUE(WaitFor([&] { return Sent(0xFF10); })) << "GO TO SCENE 0 in the bus history";
    EXPECT_TRUE(WaitFor([&] { return load->GetActualLevel() == 100; }))
        << "at " << int(load->GetActualLevel());

    // A hold past the long time (made short here): held, with the beep that says so.
    face->SetPressTimes(1, 1);
    const int beeps = face->GetBeepCount();
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);  // not a double click
    ASSERT_TRUE(Press(1));
    ASSERT_TRUE(WaitFor([&] { return face->IsPressed(0); })) << "the key does not show pressed";
    QTest::qWait(100);  // the repaint for the picture only
    SaveScreen("wm_face_key_pressed");
    EXPECT_TRUE(WaitFor([&] { return face->GetBeepCount() > beeps; })) << "not held after the long time";
    EXPECT_TRUE(face->IsPressed(0)) << "still pressed while the button is down";
    ASSERT_TRUE(Release(1));
    EXPECT_TRUE(WaitFor([&] { return !face->IsPressed(0); }));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the release ends the press's grab";

    // A right click: the key's properties.
    ASSERT_TRUE(Click(key, 3));
    views::CConfigurationContainer& properties = frame.GetConfigurationContainer();
    EXPECT_TRUE(WaitFor([&] { return properties.IsOpen() && properties.GetSubDevice() == 0; }))
        << "the key's properties did not open";
    EXPECT_EQ(properties.GetEngine(), app_->GetNetwork()->GetMainSet().GetAt(kPanelAddress));
}

TEST_F(UnderWindowManagerFaces, ASliderKnobDragSetsTheLoadsWhileTheKnobMoves) {
    CMainFrame& frame = Start();
    ILoadEngine* load = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        ShowDeskLoadAnd(frame, kSliderAddress, DeviceTypeId::kDoubleSlider, "Wall", load));
    Send(0xFE, 0);  // every load off
    ASSERT_TRUE(WaitFor([&] { return load->GetActualLevel() == 0; }));

    QWidget* window = OpenFromTree(frame, kSliderAddress);
    ASSERT_NE(window, nullptr) << "the slider's window did not open";
    auto* face = Face<views::CSliderUI>(kSliderAddress);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->GetKnobCount(), 2);
    const QPoint grab =
        window->mapToGlobal(QPoint(views::CSliderUI::KnobCentre(0), face->KnobRect(0).top() + 4));

    ASSERT_TRUE(MoveTo(grab));
    ASSERT_TRUE(Press(1));
    ASSERT_TRUE(WaitFor([&] { return face->GetDraggedKnob() == 0; })) << "the press did not take the knob";
    // Halfway up: the loads follow while the button is still down.
    const QPoint half = grab - QPoint(0, 35);
    ASSERT_TRUE(GlideTo(grab, half));
    EXPECT_TRUE(WaitFor([&] { return face->GetKnobTop(0) < views::CSliderUI::kLowestTop; }));
    const int halfLevel = face->PositionToLevel(0);
    ASSERT_GT(halfLevel, 0);
    ASSERT_LT(halfLevel, 254);
    EXPECT_TRUE(WaitFor([&] { return load->GetActualLevel() == CpSliderPicWrapper::SliderLevel(halfLevel); }))
        << "at " << int(load->GetActualLevel()) << ", the knob at " << halfLevel;
    QTest::qWait(100);  // the repaint for the picture only
    SaveScreen("wm_face_slider_dragged");
    // On beyond the track's top: the knob stops there, the loads at the top level.
    ASSERT_TRUE(GlideTo(half, grab - QPoint(0, 90)));
    ASSERT_TRUE(Release(1));
    EXPECT_TRUE(WaitFor([&] { return face->GetDraggedKnob() == views::CSliderUI::kNoKnob; }));
    EXPECT_EQ(face->GetKnobTop(0), views::CSliderUI::kHighestTop);
    EXPECT_TRUE(WaitFor([&] { return load->GetActualLevel() == CpSliderPicWrapper::SliderLevel(254); }))
        << "at " << int(load->GetActualLevel());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the release ends the drag's grab";
}

TEST_F(UnderWindowManagerFaces, TheRotaryRingTurnsTheLoadsAndItsCentreTogglesThem) {
    CMainFrame& frame = Start();
    ILoadEngine* load = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowDeskLoadAnd(frame, kRotaryAddress, DeviceTypeId::kRotary, "Knob", load));
    Send(0xFE, 200);  // every load at 200
    ASSERT_TRUE(WaitFor([&] { return load->GetActualLevel() == 200; }));

    QWidget* window = OpenFromTree(frame, kRotaryAddress);
    ASSERT_NE(window, nullptr) << "the rotary's window did not open";
    auto* face = Face<views::CRotaryUI>(kRotaryAddress);
    ASSERT_NE(face, nullptr);
    const auto at = [&](int x, int y) { return window->mapToGlobal(QPoint(x, y)); };

    // A slow drag on the ring's right side to the left: one step down per move.
    ASSERT_TRUE(MoveTo(at(60, 72)));
    ASSERT_TRUE(Press(1));
    ASSERT_TRUE(WaitFor([&] { return face->IsPressed() && face->IsRingMode(); })) << "the ring is not held";
    for (int x = 59; x > 55; --x) {
        const int before = load->GetActualLevel();
        ASSERT_TRUE(MoveTo(at(x, 72)));
        ASSERT_TRUE(WaitFor([&] { return load->GetActualLevel() < before; }))
            << x << ": " << int(load->GetActualLevel());
    }
    EXPECT_LT(load->GetActualLevel(), 200);
    // After a pause (the turn stops), a fast move to the left: RECALL MIN;
    // after another, one to the right: RECALL MAX.
    const int minimum = Send(0x01, 162);  // QUERY MIN LEVEL
    ASSERT_GT(minimum, 0);
    ASSERT_TRUE(WaitFor([&] { return face->GetTurnStep() == 0; })) << "the pause did not stop the turn";
    ASSERT_TRUE(MoveTo(at(10, 72)));
    EXPECT_TRUE(WaitFor([&] { return load->GetActualLevel() == minimum; }))
        << "at " << int(load->GetActualLevel()) << ", min " << minimum;
    ASSERT_TRUE(WaitFor([&] { return face->GetTurnStep() == 0; }));
    ASSERT_TRUE(MoveTo(at(60, 72)));
    SaveScreen("wm_face_rotary_turned");
    EXPECT_TRUE(WaitFor([&] { return load->GetActualLevel() == 254; }))
        << "at " << int(load->GetActualLevel());
    ASSERT_TRUE(Release(1));
    EXPECT_TRUE(WaitFor([&] { return !face->IsPressed() && face->GetTurnStep() == 0; }));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the release ends the turn's grab";

    // The centre press toggles: off (the level kept), then back to that level. Taps, so that
    // no press is held past the short time, however slow the machine.
    Send(0xFE, 150);
    ASSERT_TRUE(WaitFor([&] { return load->GetActualLevel() == 150; }));
    const QPoint centre =
        at(views::CRotaryUI::CentreRect().center().x(), views::CRotaryUI::CentreRect().center().y());
    const auto notADoubleClick = [] {
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
    };
    notADoubleClick();  // after the ring's release
    ASSERT_TRUE(Tap(centre));
    EXPECT_TRUE(WaitFor([&] { return !face->IsPressed(); }));
    EXPECT_TRUE(WaitFor([&] { return load->GetActualLevel() == 0; })) << "at " << int(load->GetActualLevel());
    // A second press, not the second half of a double click (which the knob ignores).
    notADoubleClick();
    ASSERT_TRUE(Tap(centre));
    EXPECT_TRUE(WaitFor([&] { return load->GetActualLevel() == 150; }))
        << "at " << int(load->GetActualLevel());

    // Held down, the centre shows pressed, and the release lets it go.
    notADoubleClick();
    ASSERT_TRUE(Press(1));
    ASSERT_TRUE(WaitFor([&] { return face->IsPressed() && !face->IsRingMode(); }))
        << "the centre is not pressed";
    QTest::qWait(100);  // the repaint for the picture only
    SaveScreen("wm_face_rotary_centre_pressed");
    ASSERT_TRUE(Release(1));
    EXPECT_TRUE(WaitFor([&] { return !face->IsPressed(); }));
}

TEST_F(UnderWindowManagerFaces, TheMultisensorsButtonsReachTheSensorAndTheLoads) {
    CMainFrame& frame = Start();
    auto* load = AddDevice(0, kLed, "Desk")->GetInterfaces().load;
    ASSERT_NE(load, nullptr);
    IDeviceEngine* sensor = AddDevice(kSensorAddress, 268, "Ceiling");
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(UseLevelRecords(*sensor));
    ShowFrame(frame);
    Send(0xFE, 100);  // not off: an OFF would start the switch-off hold
    ASSERT_TRUE(WaitFor([&] { return load->GetActualLevel() == 100; }));

    QWidget* window = OpenFromTree(frame, kSensorAddress);
    ASSERT_NE(window, nullptr) << "the sensor's window did not open";
    auto* face = Face<views::CMultisensorUI>(kSensorAddress);
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(WaitFor([&] { return face->GetSensorState() == CpMultisensorPicWrapper::kVacant; }));
    const auto at = [&](const QRect& r) { return window->mapToGlobal(r.center()); };

    ASSERT_TRUE(Click(at(views::CMultisensorUI::PresenceRect())));
    EXPECT_TRUE(WaitFor([&] { return face->GetSensorState() == CpMultisensorPicWrapper::kOccupied; }))
        << "state " << face->GetSensorState();
    EXPECT_TRUE(WaitFor([&] { return load->GetActualLevel() == 254; }))
        << "at " << int(load->GetActualLevel());
    QTest::qWait(100);  // the repaint for the picture only
    SaveScreen("wm_face_multisensor_occupied");

    ASSERT_TRUE(Click(at(views::CMultisensorUI::AbsenceRect())));
    EXPECT_TRUE(WaitFor([&] { return face->GetSensorState() == CpMultisensorPicWrapper::kSecondHold; }))
        << "state " << face->GetSensorState();
    const int minimum = Send(0x01, 162);  // QUERY MIN LEVEL
    EXPECT_TRUE(WaitFor([&] { return load->GetActualLevel() == minimum; }))
        << "at " << int(load->GetActualLevel()) << ", min " << minimum;

    // The push button toggles through scene 15: off, then back. Taps: a press held for a second
    // is a hold, which a slow machine must not make of a short press.
    const int before = load->GetActualLevel();
    const QPoint push = at(views::CMultisensorUI::PushRect());
    const auto notADoubleClick = [] {
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
    };
    ASSERT_TRUE(Tap(push));
    EXPECT_TRUE(WaitFor([&] { return !face->IsKeyPressed(); }));
    EXPECT_TRUE(WaitFor([&] { return load->GetActualLevel() == 0; })) << "at " << int(load->GetActualLevel());
    notADoubleClick();
    ASSERT_TRUE(Tap(push));
    EXPECT_TRUE(WaitFor([&] { return load->GetActualLevel() == before; }))
        << "at " << int(load->GetActualLevel()) << ", before " << before;

    // Held down, the push button shows pressed, and the release lets it go.
    notADoubleClick();
    ASSERT_TRUE(MoveTo(push));
    ASSERT_TRUE(Press(1));
    ASSERT_TRUE(WaitFor([&] { return face->IsKeyPressed(); })) << "the push button does not show pressed";
    QTest::qWait(100);  // the repaint for the picture only
    SaveScreen("wm_face_multisensor_push_pressed");
    ASSERT_TRUE(Release(1));
    EXPECT_TRUE(WaitFor([&] { return !face->IsKeyPressed(); }));
}

}  // namespace face_gestures_wm_test
}  // namespace shell
