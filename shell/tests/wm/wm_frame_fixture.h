#pragma once

// The started program on a screen of its own under openbox: the main window
// maximised and active, with devices of the families a test needs put into
// the offline network. Each test skips, saying why, where there is no X
// server with a window manager.

#include <QApplication>
#include <QTreeWidgetItem>

#include <memory>
#include <string>

#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "engines/testing/placed_engine.h"
#include "shell/app/splash_wnd.h"
#include "shell/tests/control_modules.h"
#include "shell/tests/offline_frame_fixture.h"
#include "shell/tests/wm/wm_input.h"
#include "shell/trees/left_pane.h"
#include "shell/trees/treeview_layouts.h"

namespace shell::testing::wm {

class WindowManagerFrameTest : public OfflineFrameTest {
protected:
    void SetUp() override {
        OfflineFrameTest::SetUp();
        if (const std::string why = SkipReason(); !why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override {
        // Nothing of a test stays held for the next: buttons, keys, cursor.
        for (const char* button : {"1", "3"}) (void)Xdo({"mouseup", button});
        (void)Xdo({"keyup", "ctrl"});
        while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
        OfflineFrameTest::TearDown();
    }

    // An engine of the type at the address, in the network and on the simulated line.
    IDeviceEngine* AddDevice(int address, int type, const std::string& name) {
        return PlaceEngine(*app_->GetNetwork(), address, type, {.name = name.c_str(), .answering = true});
    }

    CMainFrame& Start() {
        CMainFrame& frame = StartOffline({});
        CSplashWnd::HideSplashScreen();
        return frame;
    }
    // After the devices are in: the trees from the engines, the window up and active.
    void ShowFrame(CMainFrame& frame) {
        frame.RefreshViews(false);
        ASSERT_TRUE(ShowActive(&frame, true));
    }

    CLeftPane* LeftPane(CMainFrame& frame) { return frame.GetSplitter()->GetLeftPane(); }
    CTreeviewCtrlGroup* GroupTree(CMainFrame& frame) { return LeftPane(frame)->GetGroupTree(); }
    CTreeviewCtrlDevice* DeviceTree(CMainFrame& frame) { return LeftPane(frame)->GetDeviceTree(); }

    // A point on the item's label, on the screen.
    static QPoint OnLabel(const CTreeviewCtrl& tree, QTreeWidgetItem* item) {
        const QRect r = tree.visualItemRect(item);
        return tree.viewport()->mapToGlobal(QPoint(r.left() + tree.iconSize().width() + 12, r.center().y()));
    }
};

// The same, with the control modules registered, for the forms and dialogs
// that host their controls.
class WindowManagerFrameWithModulesTest : public WindowManagerFrameTest {
protected:
    void SetUp() override {
        WindowManagerFrameTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(RegisterControlModules());
    }
};

}  // namespace shell::testing::wm
