// A panel's face with a real mouse under the window manager: the window opens
// from a click in the tree, a short press recalls the key's scene in the loads
// (the bus history shows it), a hold past the long time is held (the face
// beeps), and a right click opens the key's properties.

#include <gtest/gtest.h>

#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "network/transaction.h"
#include "platform/com/registration.h"
#include "shell/tests/wm/wm_frame_fixture.h"
#include "views/button_ui.h"
#include "views/forms/configuration_container.h"
#include "views/ui_device.h"

namespace shell {
namespace {

using namespace testing::wm;

constexpr int kLed = 6;
constexpr int kScenePanel = 263;
constexpr int kPanelAddress = 20;

class UnderWindowManagerFaces : public testing::wm::WindowManagerFrameTest {
protected:
    void SetUp() override {
        WindowManagerFrameTest::SetUp();
        if (IsSkipped()) return;
        for (const char* module : {TESSIVANE_MODULE_PATH, PARVENNE_MODULE_PATH, STRELLION_MODULE_PATH}) {
            ASSERT_EQ(platform::RegisterModule(module), platform::S_OK) << module;
        }
    }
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
    views::CButtonUI* Face(int address) {
        return dynamic_cast<views::CButtonUI*>(
            app_->GetDeviceWindowManager()->GetDeviceWindow(address).GetFace());
    }
    bool Sent(uint16_t frame16) {
        for (const CHistoryRecord& r : app_->GetNetwork()->GetHistoryEngine()->GetRecords()) {
            if (r.sentByPC == 1 && r.bits == 16 && (r.frame & 0xFFFF) == frame16) return true;
        }
        return false;
    }
    int Send(uint8_t a, uint8_t d) {
        CTransactionSendCommand command(a, d, 16);
        return app_->GetNetwork()->RunOwnTransaction(command);
    }
};

TEST_F(UnderWindowManagerFaces, APanelKeyRecallsItsSceneHoldsPastTheLongTimeAndOpensOnARightClick) {
    CMainFrame& frame = Start();
    auto* load = dynamic_cast<CpLoadDeviceEng*>(AddDevice(0, kLed, "Desk"));
    ASSERT_NE(load, nullptr);
    ASSERT_NE(AddDevice(kPanelAddress, kScenePanel, "Door"), nullptr);
    ShowFrame(frame);
    Send(0xA3, 100);  // DTR 100
    Send(0x01, 64);   // STORE DTR AS SCENE 0
    Send(0x01, 5);    // RECALL MAX LEVEL
    ASSERT_TRUE(WaitFor([&] { return load->GetActualLevel() == 254; }));

    QWidget* window = OpenFromTree(frame, kPanelAddress);
    ASSERT_NE(window, nullptr) << "the panel's window did not open";
    views::CButtonUI* face = Face(kPanelAddress);
    ASSERT_NE(face, nullptr);
    const QPoint key = window->mapToGlobal(face->GetButtonRect(0).center());

    // A short press: GO TO SCENE 0 to broadcast, and the load follows.
    ASSERT_TRUE(MoveTo(key));
    ASSERT_TRUE(Press(1));
    ASSERT_TRUE(WaitFor([&] { return face->IsPressed(0); })) << "the key does not show pressed";
    QTest::qWait(100);  // the repaint for the picture only
    SaveScreen("wm_face_key_pressed");
    ASSERT_TRUE(Release(1));
    EXPECT_TRUE(WaitFor([&] { return !face->IsPressed(0); }));
    EXPECT_TRUE(WaitFor([&] { return Sent(0xFF10); })) << "GO TO SCENE 0 in the bus history";
    EXPECT_TRUE(WaitFor([&] { return load->GetActualLevel() == 100; })) << "at " << int(load->GetActualLevel());

    // A hold past the long time (made short here): held, with the beep that says so.
    face->SetPressTimes(1, 1);
    const int beeps = face->GetBeepCount();
    ASSERT_TRUE(Press(1));
    ASSERT_TRUE(WaitFor([&] { return face->IsPressed(0); }));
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

}  // namespace
}  // namespace shell
