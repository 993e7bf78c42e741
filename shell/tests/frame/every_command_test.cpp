// Every item of the main window's menus and toolbars, in each user mode: an
// item its update rule enables runs its command through the command table and
// the user sees something come of it (a window, a question, a changed state);
// an item that would do nothing is disabled.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engines/history_device_eng.h"
#include "network/dali_subnet.h"
#include "network/ui_interfaces.h"
#include "resources/resource_ids.h"
#include "shell/services/registry_manager.h"
#include "shell/frame/menu_manager.h"
#include "shell/frame/toolbar_manager.h"
#include "shell/tests/fake_page_opener.h"
#include "shell/tests/offline_frame_fixture.h"
#include "shell/trees/treeview_ctrl.h"

namespace shell {
namespace every_command_test {

// Everything an item may do that the test sees: the replaced questions and
// dialogs, and a picture of the program's state.
struct Effects {
    int handlerCalls = 0;
    int boxes = 0;
    int dialogs = 0;
    int modalsClosed = 0;
    int closeRequests = 0;
    int fileChoices = 0;
    int identifies = 0;
    int mergeQuestions = 0;
    std::size_t helpPages = 0;

    int Seen() const {
        return boxes + dialogs + modalsClosed + closeRequests + fileChoices + identifies + mergeQuestions +
               static_cast<int>(helpPages);
    }
};

// Keeps the main window open: a close asked for is recorded instead.
class CloseCatcher : public QObject {
public:
    explicit CloseCatcher(int& count) : count_(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        ++count_;
        event->ignore();
        return true;
    }

private:
    int& count_;
};

class EveryCommandTest : public testing::OfflineFrameTest {
protected:
    void TearDown() override {
        if (CMainFrame* frame = frame_.Get(); frame && closeCatcher_)
            frame->removeEventFilter(closeCatcher_.get());
        OfflineFrameTest::TearDown();
        closeCatcher_.reset();
    }
    CMainFrame& Start(uint32_t userMode) {
        Install();
        CRegistryManager registry;
        registry.SetUserMode(userMode);
        CMainFrame& frame = StartOffline({});
        help_ = testing::FakeOpenerOn(app_->GetHelpService());
        CFrameCommands& commands = *frame.GetFrameCommands();
        commands.SetRunObserver([this](int) { ++effects_.handlerCalls; });
        commands.SetDialogRunner([this](QDialog&) {
            ++effects_.dialogs;
            return static_cast<int>(QDialog::Rejected);
        });
        commands.SetSaveFileChooser([this](QWidget*) {
            ++effects_.fileChoices;
            return std::string();
        });
        commands.SetIdentifyRunner([this](CDaliSystem*, int, int) { ++effects_.identifies; });
        app_->GetNetworkFiles().SetMergeOrRestoreChooser([this](bool) {
            ++effects_.mergeQuestions;
            return std::optional<bool>();
        });
        closeCatcher_ = std::make_unique<CloseCatcher>(effects_.closeRequests);
        frame.installEventFilter(closeCatcher_.get());
        return frame;
    }

    // Every item of the menu bar, through its submenus (each filled as it is
    // before it shows).
    static std::vector<QPointer<QAction>> MenuItems(CMainFrame& frame) {
        std::vector<QPointer<QAction>> items;
        std::function<void(QMenu*)> walk = [&](QMenu* menu) {
            Q_EMIT menu->aboutToShow();
            for (QAction* a : menu->actions()) {
                if (a->isSeparator() || !a->isVisible()) continue;
                if (a->menu() != nullptr) {
                    walk(a->menu());
                } else {
                    items.emplace_back(a);
                }
            }
        };
        for (QAction* top : frame.menuBar()->actions()) {
            if (top->menu() != nullptr) walk(top->menu());
        }
        return items;
    }
    // Every button of every toolbar, hidden bars too.
    static std::vector<QPointer<QAction>> ToolbarItems(CMainFrame& frame) {
        std::vector<QPointer<QAction>> items;
        for (int bar = 0; bar < CToolbarManager::kBarCount; ++bar) {
            for (QAction* a : frame.GetToolbarManager()->GetBar(bar)->actions()) {
                if (!a->isSeparator() && a->isVisible()) items.emplace_back(a);
            }
        }
        return items;
    }

    // The state an item may change, as text.
    std::string Picture(CMainFrame& frame) {
        std::ostringstream s;
        for (QAction* a : frame.findChildren<QAction*>()) {
            s << CommandId(a) << a->text().toStdString() << a->isEnabled() << a->isChecked() << a->isVisible()
              << ';';
        }
        s << '|';
        for (int bar = 0; bar < CToolbarManager::kBarCount; ++bar)
            s << frame.GetToolbarManager()->GetBar(bar)->isVisibleTo(&frame);
        s << frame.statusBar()->isVisibleTo(&frame) << frame.HasLargeIcons() << frame.GetActiveTree() << '|'
          << frame.RefreshCount() << '|' << app_->GetRegistryManager().GetUserMode() << '|';
        if (CDaliSubnet* network = app_->GetNetwork()) {
            DeviceCounts counts;
            network->GetDeviceCounts(counts);
            s << network << ' ' << counts.all << ' ' << network->IsModified() << '|';
            // The frames sent on the (simulated) bus.
            if (auto* history = network->GetHistoryEngine()) s << history->GetTotalCount() << '|';
        }
        if (IDeviceWindowManager* windows = app_->GetDeviceWindowManager()) {
            s << windows->GetShowLoadInterfaces() << windows->GetShowControlPanels()
              << windows->CountOpenWindows() << '|';
        }
        if (CTreeviewCtrl* tree = frame.GetActiveTreeview()) {
            s << tree->GetSelectedRecords().size() << tree->IsEditingLabel() << '|';
        }
        if (const QMimeData* clip = QGuiApplication::clipboard()->mimeData())
            s << clip->formats().join(',').toStdString() << clip->text().toStdString();
        return s.str();
    }

    static std::set<QWidget*> OpenWindows() {
        std::set<QWidget*> open;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) open.insert(w);
        }
        return open;
    }

    // Triggers every enabled item once; answers how many ran. A window an
    // item opens is closed again, a modal one from inside its own loop.
    int WalkAll(CMainFrame& frame, const std::string& where) {
        // The toolbars first (the menus' Large Icons makes their buttons again),
        // and Rename last: the label edit it begins holds the other Edit rules off.
        const int onBars = Walk(frame, where + ", toolbar", ToolbarItems(frame));
        std::vector<QPointer<QAction>> menus = MenuItems(frame);
        std::stable_partition(menus.begin(), menus.end(),
                              [](const QPointer<QAction>& a) { return CommandId(a) != res::ID_EDIT_RENAME; });
        return onBars + Walk(frame, where, menus);
    }

    int Walk(CMainFrame& frame, const std::string& where, const std::vector<QPointer<QAction>>& items) {
        int ran = 0;
        for (const QPointer<QAction>& item : items) {
            if (!item) continue;
            frame.UpdateMenuState();
            if (auto* menu = qobject_cast<QMenu*>(item->parent())) Q_EMIT menu->aboutToShow();
            if (!item->isEnabled()) continue;
            const int id = CommandId(item);
            const std::string name =
                where + ": \"" + item->text().toStdString() + "\" (" + std::to_string(id) + ")";
            const bool choice = id == res::ID_VIEW_GROUPS_LAYOUT || id == res::ID_VIEW_DEVICE_LAYOUT;

            const std::string before = Picture(frame);
            const std::set<QWidget*> windowsBefore = OpenWindows();
            effects_ = {};
            help_->opened.clear();
            const std::size_t boxesBefore = boxes_.Shown().size();
            std::set<QWidget*> opened;
            QTimer closer;
            closer.setInterval(0);
            QObject::connect(&closer, &QTimer::timeout, [&] {
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    ++effects_.modalsClosed;
                    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                        dialog->reject();
                    } else {
                        modal->close();
                    }
                }
            });
            closer.start();
            item->trigger();
            // What comes later (a thread's end, a posted window) is awaited,
            // bounded; an item that does something ends the wait at once.
            auto seen = [&] {
                effects_.helpPages = help_->opened.size();
                effects_.boxes = static_cast<int>(boxes_.Shown().size() - boxesBefore);
                for (QWidget* w : OpenWindows()) {
                    if (!windowsBefore.count(w)) opened.insert(w);
                }
                return effects_.Seen() > 0 || !opened.empty() || (choice && item && item->isChecked()) ||
                       Picture(frame) != before;
            };
            const bool observed = testing::ProcessUntil(seen, 20000);
            closer.stop();
            EXPECT_EQ(effects_.handlerCalls, 1) << name << " reaches its row of the command table once";
            EXPECT_TRUE(observed) << name << " is enabled and does nothing";
            for (QWidget* w : opened) w->close();
            // A refresh or other procedure the item started ends before the next.
            EXPECT_TRUE(testing::ProcessUntil([&] { return !app_->IsProgressOpen(); })) << name;
            ++ran;
        }
        return ran;
    }

    void WalkInMode(uint32_t userMode) {
        CMainFrame& frame = Start(userMode);
        const std::string mode = "user mode " + std::to_string(userMode);
        EXPECT_GT(WalkAll(frame, mode), 0);
        // Again with a device selected (the walk's inserts made some).
        frame.RefreshViews(false);
        frame.GetSplitter()->GetLeftPane()->GetTab()->SetLayout(CLeftPane::kDeviceLayout);
        CTreeviewCtrl* tree = frame.GetActiveTreeview();
        ASSERT_NE(tree, nullptr);
        QTreeWidgetItem* device = nullptr;
        for (int a = 0; a < CDaliSystem::kAddressCount && device == nullptr; ++a)
            device = tree->FindDeviceItem(a);
        ASSERT_NE(device, nullptr) << mode << ": the inserts added no device";
        tree->SelectRange(device, device, true);
        EXPECT_GT(WalkAll(frame, mode + ", a device selected"), 0);
    }

    testing::MessageBoxRecorder boxes_;
    std::shared_ptr<testing::PageOpenerLog> help_;
    std::unique_ptr<CloseCatcher> closeCatcher_;
    Effects effects_;
};

TEST_F(EveryCommandTest, SimpleMode) { WalkInMode(kUserModeSimple); }
TEST_F(EveryCommandTest, AdvancedMode) { WalkInMode(kUserModeAdvanced); }
TEST_F(EveryCommandTest, ServiceMode) { WalkInMode(kUserModeService); }
TEST_F(EveryCommandTest, ProductionTestMode) { WalkInMode(kUserModeProductionTest); }

}  // namespace every_command_test
}  // namespace shell
