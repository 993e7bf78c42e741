// The device windows and the channel graph in the program: the graph is the
// main window's right pane and shows the network's loads, a device that
// leaves (as the refresh reports it) loses its window and its row, and the
// program exits with windows open without reaching a deleted engine.

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engines/engine_factory.h"
#include "engines/load_device_eng.h"
#include "network/dali_subnet.h"
#include "shell/app/corvala_quorell_app.h"
#include "shell/frame/insert_commands.h"
#include "shell/frame/main_frame.h"
#include "shell/tests/offline_frame_fixture.h"
#include "views/faces/button_series_ui.h"
#include "views/faces/button_ui.h"
#include "views/faces/device_faces.h"
#include "views/faces/load_ui.h"
#include "views/faces/multisensor_ui.h"
#include "views/faces/rotary_ui.h"
#include "views/faces/slider_ui.h"

namespace shell {
namespace device_views_test {

constexpr int kLed = 6;

class DeviceViewsTest : public testing::OfflineFrameTest {
protected:
    CMainFrame& Start() { return StartOffline({}); }
    CpLoadDeviceEng* AddLoad(int address, const char* name) {
        CDaliSubnet* net = app_->GetNetwork();
        auto load = std::make_unique<CpLoadDeviceEng>(kLed, static_cast<uint8_t>(address));
        CpLoadDeviceEng* raw = load.get();
        EXPECT_EQ(net->GetMainSet().ReplaceAt(address, std::move(load)), 0);
        raw->SetSystem(net);
        raw->SetReplyEmulation(true);
        raw->SetName(name);
        return raw;
    }
};

TEST_F(DeviceViewsTest, TheRightPaneShowsTheLoadsAndFollowsDevicesThatLeave) {
    CMainFrame& frame = Start();
    auto* graph = dynamic_cast<CChannelGraphPane*>(frame.GetChannelGraph());
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph, frame.GetSplitter()->GetRightPane());
    EXPECT_EQ(graph->GetChannelCapacity(), 63);

    CpLoadDeviceEng* desk = AddLoad(0, "Desk");
    AddLoad(1, "Window row");
    AddLoad(5, "Corridor");
    frame.RefreshViews(true);
    EXPECT_EQ(graph->GetRows(), (std::vector<uint16_t>{0, 1, 5}));
    IDeviceWindowManager* windows = app_->GetDeviceWindowManager();
    EXPECT_TRUE(windows->GetDeviceWindow(5).IsPresent());
    EXPECT_FALSE(windows->GetDeviceWindow(6).IsPresent());
    QWidget* window = windows->OpenDeviceWindow(0, views::kGroupTree, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->windowIcon().isNull()) << "the device's image";
    ASSERT_NE(windows->OpenDeviceWindow(5, views::kGroupTree, nullptr), nullptr);
    EXPECT_EQ(windows->CountOpenWindows(), 2);
    EXPECT_EQ(desk->GetObserverCount(), 2) << "its window and the graph";

    frame.resize(900, 500);
    QTest::qWait(100);
    testing::SaveScreenshot(frame, "main_window_channel_graph");

    // The refresh found another device at address 0: it goes from the views
    // before its engine goes.
    windows->RemoveDevice(0);
    EXPECT_FALSE(windows->GetDeviceWindow(0).IsOpen());
    EXPECT_EQ(graph->GetRows(), (std::vector<uint16_t>{1, 5}));
    EXPECT_EQ(desk->GetObserverCount(), 0);

    // Exiting with a window open: the views let go before the network goes.
    app_->ExitInstance();
    app_.reset();
}

TEST_F(DeviceViewsTest, NewNetworkEmptiesTheGraphAndClosesTheWindows) {
    CMainFrame& frame = Start();
    AddLoad(3, "Desk");
    frame.RefreshViews(true);
    IDeviceWindowManager* windows = app_->GetDeviceWindowManager();
    ASSERT_NE(windows->OpenDeviceWindow(3, views::kGroupTree, nullptr), nullptr);
    EXPECT_EQ(app_->NewNetwork(), 0);
    EXPECT_EQ(windows->CountOpenWindows(), 0);
    EXPECT_EQ(frame.GetChannelGraph()->GetChannelCapacity(), 63);
    EXPECT_TRUE(dynamic_cast<CChannelGraphPane*>(frame.GetChannelGraph())->GetRows().empty());
}

// Every device the Insert menus offer, inserted offline as the user does it,
// opens its window with the face of its kind.
TEST_F(DeviceViewsTest, EveryInsertedDeviceOpensItsWindowWithItsFace) {
    CMainFrame& frame = Start();
    IDeviceWindowManager* windows = app_->GetDeviceWindowManager();
    auto faceOfKind = [](int kind, views::CQuorellUI* face) {
        switch (kind) {
        case UIType::Load: return dynamic_cast<views::CLoadUI*>(face) != nullptr;
        case UIType::Button: return dynamic_cast<views::CButtonUI*>(face) != nullptr;
        case UIType::Button53x:
        case UIType::Button92x: {
            auto* series = dynamic_cast<views::CButtonSeriesUI*>(face);
            return series != nullptr && series->Profile().uiKind == kind;
        }
        case UIType::Slider: return dynamic_cast<views::CSliderUI*>(face) != nullptr;
        case UIType::Rotary: return dynamic_cast<views::CRotaryUI*>(face) != nullptr;
        case UIType::Multisensor: return dynamic_cast<views::CMultisensorUI*>(face) != nullptr;
        default: return false;
        }
    };
    for (const InsertCommand& command : kInsertCommands) {
        ASSERT_EQ(app_->NewNetwork(), 0);
        frame.OnCommand(command.commandId);
        QCoreApplication::processEvents();
        CDaliSubnet* net = app_->GetNetwork();
        int address = -1;
        for (int a = 0; a < 63 && address < 0; ++a) {
            if (net->GetMainSet().GetAt(a)) address = a;
        }
        ASSERT_GE(address, 0) << command.text;
        const int kind = net->GetMainSet().GetAt(address)->GetUIType();
        ASSERT_NE(windows->OpenDeviceWindow(address, views::kGroupTree, nullptr), nullptr) << command.text;
        views::CQuorellUI* face = windows->GetDeviceWindow(address).GetFace();
        EXPECT_TRUE(face != nullptr && faceOfKind(kind, face))
            << command.text << " (type " << command.deviceType << ", kind " << kind << ")";
    }
}

}  // namespace device_views_test
}  // namespace shell
