// Random steps through the running program, offline, as a user might take
// them: inserting products, selecting tree items (which opens their device
// windows), deleting, cutting and pasting, switching the layout, filtering
// and closing windows, new networks, with random answers to every question.
// After each step no device window may stay open for an address whose device
// has left the network. A seed that fails is named, to replay it.

#include <QCoreApplication>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "controls/common/message_hook.h"
#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "network/engine_interfaces.h"
#include "resources/products.h"
#include "resources/resource_ids.h"
#include "shell/app/splash_wnd.h"
#include "shell/frame/main_frame.h"
#include "shell/services/message_box.h"
#include "shell/tests/offline_frame_fixture.h"
#include "shell/trees/left_pane.h"
#include "shell/trees/treeview_layouts.h"

namespace shell {
namespace {

constexpr int kStepsPerSeed = 120;

class RandomUiSteps : public testing::OfflineFrameTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void TearDown() override {
        controls::SetMessageBoxHook({});
        OfflineFrameTest::TearDown();
    }

    std::size_t Pick(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random_() % n); }

    // Every question gets a random answer among its buttons.
    void AnswerAtRandom() {
        controls::SetMessageBoxHook([this](const controls::MessageBoxRequest& hooked) {
            const MessageBoxRequest r = FromHookRequest(hooked);
            std::vector<PromptChoice> choices;
            switch (r.buttons) {
            case PromptButtons::Ok: choices = {PromptChoice::Ok}; break;
            case PromptButtons::OkCancel:
                choices = {PromptChoice::Ok, PromptChoice::Ok, PromptChoice::Cancel};
                break;
            case PromptButtons::RetryCancel: choices = {PromptChoice::Cancel}; break;
            case PromptButtons::YesNo: choices = {PromptChoice::Yes, PromptChoice::No}; break;
            case PromptButtons::YesNoCancel:
                // Yes would save, through the file dialog.
                choices = {PromptChoice::No, PromptChoice::Cancel};
                break;
            }
            return ToHookAnswer(choices[Pick(choices.size())]);
        });
    }

    static std::vector<QTreeWidgetItem*> Items(CTreeviewCtrl& tree) {
        std::vector<QTreeWidgetItem*> items;
        std::vector<QTreeWidgetItem*> pending;
        for (int i = 0; i < tree.topLevelItemCount(); ++i) pending.push_back(tree.topLevelItem(i));
        while (!pending.empty()) {
            QTreeWidgetItem* item = pending.back();
            pending.pop_back();
            items.push_back(item);
            for (int i = 0; i < item->childCount(); ++i) pending.push_back(item->child(i));
        }
        return items;
    }

    void SelectAtRandom(CMainFrame& frame, bool addToSelection) {
        CTreeviewCtrl& tree = *frame.GetLeftPane()->GetActiveTreeview();
        const std::vector<QTreeWidgetItem*> items = Items(tree);
        if (items.empty()) return;
        QTreeWidgetItem* item = items[Pick(items.size())];
        if (!addToSelection) tree.SelectAll(false);
        tree.SetItemState(item, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
        frame.GetLeftPane()->OnTreeSelectionChanged();
        frame.UpdateMenuState();
    }

    void Run(CMainFrame& frame, int id) {
        frame.UpdateMenuState();
        if (frame.GetCommandState(id).enabled) frame.OnCommand(id);
    }

    std::string Step(CMainFrame& frame) {
        switch (Pick(11)) {
        case 0:
        case 1: {
            const auto& loads = res::kLoadProductTable;
            const auto& controls = res::kControlProductTable;
            const bool load = Pick(2) == 0;
            const int id =
                load ? loads[Pick(loads.size())].commandId : controls[Pick(controls.size())].commandId;
            Run(frame, id);
            return "insert " + std::to_string(id);
        }
        case 2:
        case 3: SelectAtRandom(frame, false); return "select";
        case 4: SelectAtRandom(frame, true); return "add to the selection";
        case 5: Run(frame, res::ID_EDIT_DELETE); return "delete";
        case 6: Run(frame, Pick(2) == 0 ? res::ID_EDIT_CUT : res::ID_EDIT_PASTE); return "cut or paste";
        case 7:
            Run(frame, Pick(2) == 0 ? res::ID_VIEW_GROUPS_LAYOUT : res::ID_VIEW_DEVICE_LAYOUT);
            return "layout";
        case 8:
            Run(frame, Pick(2) == 0 ? res::ID_VIEW_LOAD_INTERFACES : res::ID_VIEW_CONTROL_PANELS);
            return "filter";
        case 9:
            Run(frame, Pick(4) == 0 ? res::ID_FILE_NEW : res::ID_WINDOW_CLOSE_ALL);
            return "new or close all";
        default: frame.RefreshViews(false); return "refresh views";
        }
    }

    // The open windows whose address holds no device (or another kind).
    std::string StrayWindows() {
        CDaliSubnet* network = app_->GetNetwork();
        std::string stray;
        for (int a = 0; a < views::kDeviceWindowCount; ++a) {
            const views::CUIDevice& window = app_->GetDeviceWindows().GetManager().GetDeviceWindow(a);
            if (!window.IsOpen()) continue;
            IDeviceEngine* engine = network ? network->GetMainSet().EngineAt(a) : nullptr;
            if (engine == nullptr || engine->GetDeviceType() != window.GetDeviceType())
                stray += " @" + std::to_string(a + 1);
        }
        return stray;
    }

    std::mt19937 random_;
};

TEST_P(RandomUiSteps, NoDeviceWindowOutlivesItsDevice) {
    random_.seed(GetParam());
    CMainFrame& frame = StartOffline({});
    CSplashWnd::HideSplashScreen();
    frame.show();
    AnswerAtRandom();
    std::vector<std::string> steps;
    for (int i = 0; i < kStepsPerSeed; ++i) {
        steps.push_back(Step(frame));
        QCoreApplication::processEvents();
        const std::string stray = StrayWindows();
        if (!stray.empty()) {
            std::string taken;
            for (const std::string& s : steps) taken += "\n  " + s;
            FAIL() << "seed " << GetParam() << ", step " << i + 1
                   << ": windows open without their device:" << stray << "\nsteps:" << taken;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomUiSteps, ::testing::Values(301u, 1u, 2u, 3u, 77u));

using DeviceWindowsFollowTheNetwork = testing::OfflineFrameTest;

// However a device leaves its address (the core removing it, or another
// engine put in its place), its open window closes when the views are built
// again; the window of a device that stayed stays open.
TEST_F(DeviceWindowsFollowTheNetwork, AWindowClosesWhenItsDeviceHasLeftWhateverTheWay) {
    CMainFrame& frame = StartOffline({});
    CDaliSubnet& net = *app_->GetNetwork();
    auto add = [&](int address) {
        EnginePtr engine = GetEngineFactory().CreateEngine(static_cast<uint8_t>(address), 6, 0, 0);
        engine->SetSystem(&net);
        (void)net.GetMainSet().ReplaceAt(address, std::move(engine));
    };
    for (int a : {0, 1, 5}) add(a);
    frame.RefreshViews(false);
    QCoreApplication::processEvents();
    // The load at 5 selected: the rebuild selects it again and keeps its window.
    CTreeviewCtrlGroup& groups = *frame.GetLeftPane()->GetGroupTree();
    QTreeWidgetItem* kept = groups.FindDeviceChild(5, groups.GetGroupItem(0));
    ASSERT_NE(kept, nullptr);
    groups.SelectAll(false);
    groups.SetItemState(kept, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    frame.GetLeftPane()->OnTreeSelectionChanged();
    IDeviceWindowManager& windows = *app_->GetDeviceWindowManager();
    for (int a : {0, 1, 5}) ASSERT_NE(windows.OpenDeviceWindow(a, views::kGroupTree, nullptr), nullptr) << a;

    ASSERT_EQ(net.RemoveDevice(0), 0);  // the core alone: no window is told
    add(1);                             // another load of the same kind at 1
    frame.RefreshViews(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(windows.GetDeviceWindow(0).IsOpen()) << "its device was removed";
    EXPECT_FALSE(windows.GetDeviceWindow(1).IsOpen()) << "it showed the device that was replaced";
    EXPECT_TRUE(windows.GetDeviceWindow(5).IsOpen());
    EXPECT_EQ(windows.CountOpenWindows(), 1);
}

}  // namespace
}  // namespace shell
