// One level the gear hold, shown in three views of the running program, offline: the load's form,
// the channel graph's row and the load's device window. A percentage typed into the form is held
// as the nearest arc level; every view shows the percentage that level gives, at once after the
// write and after the network file is restored.

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "dali/dali_helpers.h"
#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "engines/load_device_eng.h"
#include "network/dali_subnet.h"
#include "shell/app/splash_wnd.h"
#include "shell/file/network_file.h"
#include "shell/frame/main_frame.h"
#include "shell/tests/control_modules.h"
#include "shell/tests/offline_frame_fixture.h"
#include "shell/trees/left_pane.h"
#include "shell/trees/treeview_layouts.h"
#include "views/faces/load_ui.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_config_load.h"
#include "views/windows/ui_device.h"

namespace shell {
namespace level_views_test {

constexpr int kLed = 6;
constexpr int kAddress = 2;

class LevelViewsTest : public testing::OfflineFrameTest {
protected:
    void SetUp() override {
        OfflineFrameTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(testing::RegisterControlModules());
        frame_ptr_ = &StartOffline({});
        CSplashWnd::HideSplashScreen();
    }
    CMainFrame& Frame() const { return *frame_ptr_; }
    // A load at full level on the simulated line, in the trees and the graph, selected.
    CpLoadDeviceEng* AddLoadAtFullLevel() {
        CDaliSubnet* net = app_->GetNetwork();
        EnginePtr made = GetEngineFactory().CreateEngine(kAddress, kLed, 0, 0);
        auto* load = dynamic_cast<CpLoadDeviceEng*>(made.get());
        EXPECT_NE(load, nullptr);
        if (load == nullptr) return nullptr;
        EXPECT_EQ(net->GetMainSet().ReplaceAt(kAddress, std::move(made)), 0);
        load->SetSystem(net);
        load->SetMissing(0);
        load->SetReplyEmulation(true);
        load->SetName("Desk");
        load->SetActualLevel(254);
        ShowWindows();
        return load;
    }
    // The trees and the graph from the network; the load selected in the device tree, which opens
    // its window.
    void ShowWindows() {
        Frame().RefreshViews(false);
        Frame().show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Frame(), qt_testing::kWindowWaitMs));
        CLeftPane* pane = Frame().GetSplitter()->GetLeftPane();
        pane->GetTab()->SetLayout(CLeftPane::kDeviceLayout);
        CTreeviewCtrl* tree = pane->GetActiveTreeview();
        tree->SelectAll(false);
        tree->SetItemState(tree->FindDeviceItem(kAddress), kItemFocused | kItemSelected,
                           kItemFocused | kItemSelected);
        Settle();
        EXPECT_TRUE(app_->GetDeviceWindowManager()->GetDeviceWindow(kAddress).IsOpen());
    }
    // The selected load's form, as F4 opens it.
    views::CFormConfigLoad* OpenForm(CpLoadDeviceEng* load) {
        Frame().GetConfigurationContainer().Open(load, -1, &Frame(), -1, false);
        Settle();
        return Form();
    }
    views::CFormConfigLoad* Form() const {
        views::CConfigurationContainer& properties = Frame().GetConfigurationContainer();
        if (!properties.IsOpen() || properties.GetWindow() == nullptr) return nullptr;
        return dynamic_cast<views::CFormConfigLoad*>(properties.GetWindow()->GetForm());
    }
    std::string FormMaximum() const {
        views::CFormConfigLoad* form = Form();
        return form != nullptr ? form->Child<QLineEdit>(views::LoadFormId::Maximum)->text().toStdString()
                               : std::string();
    }
    std::string GraphText() const {
        auto* graph = dynamic_cast<CChannelGraphPane*>(Frame().GetChannelGraph());
        return graph != nullptr ? graph->GetLevelText(kAddress).toStdString() : std::string();
    }
    std::string WindowText() const {
        auto* face = dynamic_cast<views::CLoadUI*>(
            app_->GetDeviceWindowManager()->GetDeviceWindow(kAddress).GetFace());
        return face != nullptr ? face->GetLevelText().toStdString() : std::string();
    }
    void Settle() {
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
    }

    CMainFrame* frame_ptr_ = nullptr;
};

// A maximum typed as 90 % below the load's level: the gear hold arc level 250, 89.7 %, and take it
// as their level. The form, the graph and the device window say 89.7 at once, and again after the
// file is saved and restored.
TEST_F(LevelViewsTest, AMaximumTypedAs90ShowsTheHeldLevelAlikeInTheFormTheGraphAndTheWindow) {
    CpLoadDeviceEng* load = AddLoadAtFullLevel();
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(GraphText(), "100%");
    EXPECT_EQ(WindowText(), "100%");
    views::CFormConfigLoad* form = OpenForm(load);
    ASSERT_NE(form, nullptr);
    QLineEdit* maximum = form->Child<QLineEdit>(views::LoadFormId::Maximum);
    maximum->selectAll();
    QTest::keyClicks(maximum, "90");
    QTest::mouseClick(form->Child<QPushButton>(views::FormId::Apply), Qt::LeftButton);
    Settle();

    const uint8_t held = load->GetImage()[LoadImage::kMaxLevel];
    ASSERT_EQ(held, PercentToArcLevel(90));
    ASSERT_EQ(load->GetActualLevel(), held) << "the level is brought down to the maximum";
    const std::string shown = QString::number(ArcLevelToPercent(held), 'f', 1).toStdString();
    EXPECT_EQ(shown, "89.7");
    EXPECT_EQ(FormMaximum(), shown);
    EXPECT_EQ(GraphText(), shown + "%") << "not the typed 90 %";
    EXPECT_EQ(WindowText(), shown + "%");
    testing::SaveScreenshot(Frame(), "level_views_maximum_90");

    const std::filesystem::path file = dir_ / "maximum.dal";
    ASSERT_EQ(app_->GetNetworkFiles().WriteNetworkFile(file.string()), 0);
    app_->GetNetworkFiles().SetMergeOrRestoreChooser([](bool) { return std::optional<bool>(false); });
    app_->GetNetworkFiles().SetOpeningPath(file.string());
    ASSERT_EQ(app_->GetNetworkFiles().LoadNetworkFile(false), 0);
    Settle();
    auto* restored = dynamic_cast<CpLoadDeviceEng*>(app_->GetNetwork()->GetMainSet().GetAt(kAddress));
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->GetImage()[LoadImage::kMaxLevel], held);
    ShowWindows();
    ASSERT_NE(OpenForm(restored), nullptr);
    EXPECT_EQ(FormMaximum(), shown);
    EXPECT_EQ(GraphText(), shown + "%");
    EXPECT_EQ(WindowText(), shown + "%");
}

}  // namespace level_views_test
}  // namespace shell
