// The property window in the running program: opened by the main window
// beside its tree pane and owned by it, re-checked on the idle pass, its help
// page installed and opened, its user mode the program's, and closed when a
// new network replaces the engine it shows.

#include <QAction>
#include <QPushButton>
#include <QApplication>
#include <QTextBrowser>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/common/static_text.h"
#include "engines/engine_factory.h"
#include "engines/unrec_device_eng.h"
#include "network/dali_subnet.h"
#include "shell/app/corvala_quorell_app.h"
#include "shell/frame/main_frame.h"
#include "shell/trees/treeview_ctrl.h"
#include "shell/tests/fake_page_opener.h"
#include "shell/tests/offline_frame_fixture.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_config_base.h"

namespace shell {
namespace properties_test {

class PropertiesTest : public testing::OfflineFrameTest {
protected:
    CMainFrame& Start() { return StartOffline({"/ostrelmode"}); }
    IDeviceEngine* AddUnknown(int shortAddress) {
        CDaliSubnet* net = app_->GetNetwork();
        auto engine = std::make_unique<CpUnrecDeviceEng>(static_cast<uint8_t>(shortAddress));
        CpDaliDeviceEngine* raw = engine.get();
        EXPECT_NE(net->GetMainSet().ReplaceAt(shortAddress, std::move(engine)), 3);
        raw->SetSystem(net);
        return raw;
    }

    testing::MessageBoxRecorder boxes_;
};

TEST_F(PropertiesTest, TheMainWindowOpensThePropertyWindowBesideItsTrees) {
    CMainFrame& frame = Start();
    frame.ShowProperties();
    views::CConfigurationContainer& properties = frame.GetConfigurationContainer();
    ASSERT_TRUE(properties.IsOpen());
    views::CConfigurationFormContainer* window = properties.GetWindow();
    EXPECT_EQ(window->windowTitle(), "Properties");
    EXPECT_EQ(window->parentWidget(), &frame);
    const QRect pane = frame.GetTreePaneScreenRect();
    EXPECT_FALSE(pane.isEmpty());
    EXPECT_EQ(window->pos(),
              views::CConfigurationContainer::Placement(pane, window->screen()->availableGeometry()));

    // Help opens the installed page of the form's topic, in the desktop's browser.
    auto desktop = testing::FakeOpenerOn(app_->GetHelpService());
    QTest::mouseClick(window->GetForm()->Child<QPushButton>(views::FormId::Help), Qt::LeftButton);
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0].filename(), "cqr5340.htm");
    EXPECT_TRUE(std::filesystem::exists(desktop->opened[0]));

    // Without a browser, F1 in the form shows it in the program's help window,
    // owned by the main window.
    app_->GetHelpService().SetOpener(std::make_unique<CDesktopOpener>(""));
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_F1);
    CHelpWindow* help = app_->GetHelpService().GetHelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle().toStdString(), "The property window");
    EXPECT_EQ(help->parentWidget(), &frame);
    EXPECT_TRUE(help->isWindow());
    EXPECT_TRUE(boxes_.Texts().empty());
    testing::SaveScreenshot(*help, "help_window_property_window");
    // Its links stay in the help folder; Back returns and Contents shows the index.
    help->ContentsAction()->trigger();
    EXPECT_EQ(help->windowTitle().toStdString(), "CorvalaQuorell Help");
    EXPECT_TRUE(help->BackAction()->isEnabled());
    help->BackAction()->trigger();
    EXPECT_EQ(help->windowTitle().toStdString(), "The property window");
    EXPECT_TRUE(help->ForwardAction()->isEnabled());
    // F1 in the help window asks for no more help.
    QTest::keyClick(help->Browser(), Qt::Key_F1);
    EXPECT_EQ(app_->GetHelpService().GetHelpWindow(), help);
    EXPECT_EQ(help->windowTitle().toStdString(), "The property window");
    help->close();

    // A device of the network, in the maker's mode the start-up switch chose.
    IDeviceEngine* engine = AddUnknown(6);
    frame.RefreshViews(false);
    // Selected in the device layout: the open window follows the selection.
    frame.GetSplitter()->GetLeftPane()->GetTab()->SetLayout(CLeftPane::kDeviceLayout);
    CTreeviewCtrl* tree = frame.GetActiveTreeview();
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* item = tree->FindDeviceItem(6);
    ASSERT_NE(item, nullptr);
    tree->SelectRange(item, item, true);
    frame.OpenProperties(engine, -1, -1, true);
    EXPECT_EQ(window->windowTitle().toStdString(), std::string(engine->GetName()) + " @7 Properties");
    EXPECT_TRUE(window->GetForm()->Child<QPushButton>(views::FormId::E2)->isVisibleTo(window->GetForm()));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(controls::StaticTextFaults(frame), std::vector<std::string>{})
        << "the main window and its form";

    // The idle pass re-checks: a changed image reaches the form.
    engine->SetByte(40, 0x21, false);
    frame.RefreshViews(false);
    QCoreApplication::processEvents();
    ASSERT_EQ(properties.GetEngine(), engine);
    ASSERT_GT(window->GetForm()->GetSnapshot().size(), 40u);
    EXPECT_EQ(window->GetForm()->GetSnapshot()[40], 0x21);

    // A new network deletes the engine: the window goes with it.
    EXPECT_EQ(app_->NewNetwork(), 0);
    EXPECT_FALSE(properties.IsOpen());
    EXPECT_EQ(properties.GetEngine(), nullptr);
}

}  // namespace properties_test
}  // namespace shell
