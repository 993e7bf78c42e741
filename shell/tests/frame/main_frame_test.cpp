// The main window: its parts, its layout kept in the settings, the closing
// order, the USB interface list, and the toolbars, image lists and small
// helpers it is built from.

#include <QAction>
#include <QFontMetrics>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dali/device_catalogue_rows.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "network/dali_subnet.h"
#include "network/hid_transport.h"
#include "platform/hid/hid_device.h"
#include "resources/art.h"
#include "resources/menus.h"
#include "resources/products.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#include "shell/frame/bitmap_dc.h"
#include "shell/app/corvala_quorell_app.h"
#include "shell/services/dali_image_list.h"
#include "shell/dialogs/edit_hex.h"
#include "shell/services/html_help_path.h"
#include "shell/frame/main_frame.h"
#include "shell/dialogs/file_dialog.h"
#include "shell/frame/menu_manager.h"
#include "shell/tests/frame_keeper.h"
#include "shell/tests/shell_fixture.h"
#include "shell/frame/toolbar_manager.h"
#include "shell/trees/left_pane.h"

namespace shell {
namespace main_frame_test {

using testing::MessageBoxRecorder;
using testing::ProcessUntil;

// USB interfaces that the test plugs in and pulls out.
struct PluggedDevices {
    // Plug, Unplug and Enumerate all take this lock, so a change to the list cannot overlap a
    // reading of it from another thread.
    std::mutex mutex;
    std::vector<platform::HidDeviceInfo> devices;
    // Appends without looking for duplicates, so the same path plugged in twice would be listed
    // twice. The vendor and product numbers are fixed; only path and serial differ between the
    // interfaces of a test.
    void Plug(const std::string& path, const std::wstring& serial) {
        std::lock_guard lock(mutex);
        devices.push_back({path, kDefaultUsbVendorId, kInterfaceProductId, serial, L"DALI USB"});
    }
    // Pulls out every interface at once; there is no way to remove a single one.
    void Unplug() {
        std::lock_guard lock(mutex);
        devices.clear();
    }
};

// Takes the place of the real USB enumeration. It holds no list of its own but reads the one the
// fixture shares with it, so a Plug or Unplug made after the program has started shows up at the
// next Enumerate.
class FakeEnumerator final : public platform::HidEnumerator {
public:
    explicit FakeEnumerator(std::shared_ptr<PluggedDevices> plugged) : plugged_(std::move(plugged)) {}
    // The vendor and product asked for are ignored. The list is copied while the lock is held, so
    // the caller's result does not change when the test plugs in something later.
    std::vector<platform::HidDeviceInfo> Enumerate(std::uint16_t, std::uint16_t) override {
        std::lock_guard lock(plugged_->mutex);
        return plugged_->devices;
    }
    // Interfaces can be listed but not opened: the result is null for any path.
    std::unique_ptr<platform::HidDevice> Open(std::string_view) override { return nullptr; }

private:
    // Shared ownership keeps the list alive for as long as either the fixture or an enumerator
    // still uses it.
    std::shared_ptr<PluggedDevices> plugged_;
};

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

// Installs the program's settings once, then starts the real program on them, more than once if a
// test needs it. The usual order is SetUserDword or SetMasks, Start, Close, and then Stop before a
// second Start, with the settings carried from one run to the next.
class MainFrameTest : public testing::ShellTest {
protected:
    // The program is ended and destroyed before the base fixture clears up what it ran on. After
    // Stop, app_ is empty and ExitInstance is not called a second time.
    void TearDown() override {
        if (app_) app_->ExitInstance();
        app_.reset();
        ShellTest::TearDown();
    }

    // The program started on its real main window.
    CMainFrame& Start(std::vector<std::string> args = {"/ostrelmode"}) {
        // Install runs only once per test. A second Start therefore goes on with the settings the
        // first run left, and masks written earlier by SetMasks are not installed over.
        if (!installed_) {
            Install();
            InstallResources();
            installed_ = true;
        }
        // The new object is built before the old one is destroyed, so a test that starts twice
        // calls Stop in between to avoid having two at a time.
        app_ = std::make_unique<CCorvalaQuorellApp>(Installation(), &GetEngineFactory());
        // The lambda holds its own shared pointer to the plugged list, not the fixture, and every
        // call makes a fresh enumerator that reads the same list.
        CMainFrame* frame = testing::LaunchOffline(
            *app_, frame_, args, [p = plugged_] { return std::make_unique<FakeEnumerator>(p); });
        // Lets the waiting show and layout events run, so that the sizes and visibility a test
        // reads next are settled.
        QCoreApplication::processEvents();
        return *frame;
    }
    // Closes the window; true when it went.
    bool Close(CMainFrame& frame) {
        // QWidget::close returns false when the window refuses its close event, which is how a
        // cancelled close reaches the test.
        const bool closed = frame.close();
        QCoreApplication::processEvents();
        return closed;
    }
    // Needs a started program, as app_ is used without a check. The user settings remain and can
    // still be read, or used by the next Start.
    void Stop() {
        app_->ExitInstance();
        app_.reset();
    }
    // A value that cannot be read comes back as nullopt, which lets a test tell a stored 0 from a
    // value that was never written.
    std::optional<uint32_t> UserDword(const char* name) {
        uint32_t v = 0;
        if (UserKey().QueryDword(name, v) != platform::ERROR_SUCCESS) return std::nullopt;
        return v;
    }
    // A failed ASSERT leaves only this helper; the calling test goes on to its next line.
    void SetUserDword(const char* name, uint32_t v) {
        ASSERT_EQ(UserKey().SetDword(name, v), platform::ERROR_SUCCESS);
    }
    // Has to come before Start, since the bars and the Insert menu are built from the masks as the
    // program starts. It installs first if needed and sets installed_, so the later Start leaves
    // these masks alone.
    void SetMasks(uint32_t loads, uint32_t controls) {
        if (!installed_) {
            Install();
            InstallResources();
            installed_ = true;
        }
        auto key = MachineKey();
        ASSERT_EQ(key.SetDword("Dynamic Product Fields - Loads", loads), platform::ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("Dynamic Product Fields - Controls", controls), platform::ERROR_SUCCESS);
        platform::Registry::Instance().SetInstallationMode(false);
    }
    // Works after Close but not after Stop, because the records are reached through app_. A
    // network without a history engine gives an empty list.
    std::vector<CHistoryRecord> History() {
        CpHistoryDeviceEng* history = app_->GetNetwork()->GetHistoryEngine();
        return history ? history->GetRecords() : std::vector<CHistoryRecord>{};
    }
    // Separators are left out, so an index into this list need not match an index into the actions
    // themselves. Texts keep their & marks and any shortcut after the tab.
    static QStringList Titles(const QList<QAction*>& actions) {
        QStringList out;
        for (const QAction* a : actions) {
            if (!a->isSeparator()) out << a->text();
        }
        return out;
    }

    // Answers are queued ahead and used in the order the boxes appear. Boxes already shown stay
    // recorded, so a second attempt in the same test finds its boxes after those of the first.
    MessageBoxRecorder boxes_;
    std::shared_ptr<PluggedDevices> plugged_ = std::make_shared<PluggedDevices>();
    // Declared before app_, so the program would be destroyed ahead of it even if TearDown had not
    // already done so.
    testing::CFrameKeeper frame_;
    std::unique_ptr<CCorvalaQuorellApp> app_;
    bool installed_ = false;
};

// The left pane's width at a first run: the default, or the width its tabs
// need to show their captions whole, or the width of the longest default
// device label up to half the screen, where that is more.
int FirstRunPaneWidth(CMainFrame& frame) {
    CLeftPane* pane = frame.GetSplitter()->GetLeftPane();
    // The labels are capped at half the free screen width: on 1280 px, labels needing 700 px count
    // as 640, and 640 is the result if the tabs need less. It is worked out at run time because
    // text widths depend on the font in use.
    const int labels = std::min(pane->DefaultLabelsWidth(), frame.screen()->availableGeometry().width() / 2);
    return std::max({260, pane->GetTab()->WholeTabsWidth(), labels});
}

// Starts with the default argument /ostrelmode, which means service mode. That is why sixteen
// scenes and Send Command are expected here, where a start in user mode 0 has fifteen scenes and
// only three Tools entries.
TEST_F(MainFrameTest, OpensWithItsMenusSplitterStatusBarAndThreeToolbars) {
    CMainFrame& frame = Start();
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.windowTitle().toStdString(), "CorvalaQuorell - Untitled Network");

    // Menu 128, with the add-device menus built from the installed masks.
    EXPECT_EQ(Titles(frame.menuBar()->actions()),
              (QStringList{"&File", "&Edit", "&View", "&Insert", "&Tools", "&Window", "&Help"}));
    QMenu* insert = frame.GetMenuManager()->GetSubMenu(res::kMenuPosInsert);
    EXPECT_EQ(Titles(insert->actions()),
              (QStringList{"&Load Interface Units", "Button Control 2&30", "Button Control 2&40",
                           "Button Control 5&30", "&Pellavine", "S&liders", "&Rotary Controls",
                           "Input &Units", "&Sensors", "&IR Receivers"}));
    EXPECT_EQ(insert->actions()[0]->menu()->actions().size(), 30);
    QMenu* tools = frame.GetMenuManager()->GetSubMenu(res::kMenuPosTools);
    EXPECT_EQ(Titles(tools->actions()).front(), "&Send Command") << "service mode";
    EXPECT_EQ(frame.GetMenuManager()->GetStoreScenePopup()->actions().size(), 16);
    EXPECT_EQ(frame.FindActions(res::ID_EDIT_CUT).front()->text(), "Cu&t\tCtrl+X");
    EXPECT_FALSE(frame.FindActions(res::ID_EDIT_CUT).front()->isEnabled()) << "not built yet: disabled";

    // First run: left pane 260 px (or as wide as its tabs need), status bar,
    // small icons, three bars shown.
    CSplitterBar* splitter = frame.GetSplitter();
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_NE(splitter->GetLeftPane(), nullptr);
    EXPECT_NE(splitter->GetRightPane(), nullptr);
    EXPECT_EQ(splitter->sizes()[0], FirstRunPaneWidth(frame));
    EXPECT_TRUE(frame.GetStatusBar()->isVisible());
    EXPECT_EQ(frame.GetStatusBar()->currentMessage().toStdString(), "For Help, press F1");
    EXPECT_EQ(frame.StatusText().toStdString(), "Offline");
    EXPECT_FALSE(frame.GetStatusIconPane()->pixmap().isNull());
    EXPECT_EQ(frame.GetStatusIconPane()->width(), 20);
    EXPECT_EQ(frame.GetPortPane()->width(), 160);
    CToolbarManager* bars = frame.GetToolbarManager();
    const QStringList titles{"Main", "Load Interfaces", "Controls"};
    for (int i = 0; i < CToolbarManager::kBarCount; ++i) {
        QToolBar* bar = bars->GetBar(i);
        EXPECT_EQ(bar->windowTitle(), titles[i]);
        EXPECT_TRUE(bar->isVisible()) << i;
        EXPECT_EQ(bar->iconSize(), QSize(20, 20));
        EXPECT_EQ(frame.toolBarArea(bar), Qt::TopToolBarArea);
        EXPECT_EQ(bar->allowedAreas(), Qt::LeftToolBarArea | Qt::TopToolBarArea | Qt::RightToolBarArea);
    }
    // With the masks as installed, no product is hidden: each row of the two product tables has
    // its visible button.
    EXPECT_EQ(bars->CountVisibleProductButtons(CToolbarManager::kLoads),
              static_cast<int>(res::kLoadProductRows));
    EXPECT_EQ(bars->CountVisibleProductButtons(CToolbarManager::kControls),
              static_cast<int>(res::kControlProductRows));
    QAction* first = bars->GetBar(CToolbarManager::kLoads)->actions().front();
    EXPECT_EQ(first->toolTip().toStdString(), "Ballast");
    EXPECT_EQ(first->statusTip().toStdString(), "Add a Ballast to the system");
    // FindActions gives every action with the id. The last one is taken for the toolbar's;
    // widgetForAction returns null for an action that is not on that bar, which the next check
    // would catch.
    auto* button = qobject_cast<QToolButton*>(
        bars->GetBar(CToolbarManager::kMain)->widgetForAction(frame.FindActions(res::ID_FILE_NEW).back()));
    ASSERT_NE(button, nullptr);
    // With small icons s is 20, so the button is 20 + 7 = 27 wide and 20 + 6 = 26 high.
    EXPECT_EQ(button->size(), QSize(27, 26)) << "(s + 7) x (s + 6)";

    // Resized only now, since the checks above are about the size and pane width the first run
    // chose by itself.
    frame.resize(kScreenWidth, kScreenHeight);
    QCoreApplication::processEvents();
    testing::SaveScreenshot(frame, "main_window");
}

// The left pane's tabs at the first run: each caption whole, as the tab
// strip's font measures it beside its icon; a pane the user narrows shortens
// them rather than hide a tab.
TEST_F(MainFrameTest, TheLeftPaneTabsReadWholeAtTheFirstRunAndShortenWhenNarrowed) {
    CMainFrame& frame = Start();
    frame.resize(kScreenWidth, kScreenHeight);
    QCoreApplication::processEvents();
    CTreeviewTab* tab = frame.GetSplitter()->GetLeftPane()->GetTab();
    ASSERT_EQ(tab->count(), 2);
    const QFontMetrics metrics(tab->font());
    // What is left after the icon still includes the tab's padding, so a caption shown whole must
    // leave strictly more room than its text takes.
    auto textRoom = [&](int i) { return tab->tabRect(i).width() - tab->iconSize().width(); };
    auto textWidth = [&](int i) {
        // The & is not drawn, so it must not be measured. QString::remove changes the string in
        // place, hence the copy.
        return metrics.horizontalAdvance(QString(tab->tabText(i)).remove('&').trimmed());
    };
    EXPECT_GE(frame.GetSplitter()->sizes()[0], 260) << "never narrower than the default";
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(textRoom(i), textWidth(i)) << tab->tabText(i).toStdString();
        EXPECT_LE(tab->tabRect(i).right(), tab->width()) << "tab " << i << " runs past the pane";
    }
    testing::SaveScreenshot(*frame.GetSplitter()->GetLeftPane(), "left_pane_first_run");

    // 150 and 1130 add up to the 1280 px window width. At 150 px the captions no longer fit, yet
    // both tabs must still end inside the pane.
    frame.GetSplitter()->setSizes({150, kScreenWidth - 150});
    QCoreApplication::processEvents();
    for (int i = 0; i < 2; ++i) {
        EXPECT_LT(textRoom(i), textWidth(i)) << "tab " << i << " not shortened";
        EXPECT_LE(tab->tabRect(i).right(), tab->width()) << "tab " << i << " out of sight";
    }
}

// Changes every saved part of the layout away from its first-run state, closes, checks the stored
// values, and then starts again on them to see the same layout come back.
TEST_F(MainFrameTest, LayoutIsSavedAndRestoredThroughTheSettings) {
    {
        CMainFrame& frame = Start({});
        // The size is compared after the restart; the position 60, 50 is not.
        frame.setGeometry(60, 50, 600, 500);
        frame.GetSplitter()->setSizes({333, 600});
        frame.OnCommand(res::ID_VIEW_TOOLBAR_CONTROLS);
        frame.OnCommand(res::ID_VIEW_STATUS_BAR);
        frame.OnCommand(res::ID_VIEW_LARGE_ICONS);
        frame.OnCommand(res::ID_VIEW_DEVICE_LAYOUT);
        frame.OnCommand(res::ID_VIEW_LOAD_INTERFACES);  // the load-interface filter off
        EXPECT_EQ(frame.GetToolbarManager()->GetBar(CToolbarManager::kMain)->iconSize(), QSize(40, 40));
        EXPECT_TRUE(frame.GetToolbarManager()->GetBar(CToolbarManager::kLoads)->isVisible())
            << "large icons keep the bars as they were";
        EXPECT_FALSE(frame.GetToolbarManager()->GetBar(CToolbarManager::kControls)->isVisible());
        ASSERT_TRUE(Close(frame));
    }
    // Read after Close but before Stop, so these values must have been written by the closing of
    // the window and not by ExitInstance.
    EXPECT_EQ(UserDword("Splitter"), 333u);
    EXPECT_EQ(UserDword("Toolbar Main Visible"), 1u);
    EXPECT_EQ(UserDword("Toolbar Loads Visible"), 1u);
    EXPECT_EQ(UserDword("Toolbar Controls Visible"), 0u);
    EXPECT_EQ(UserDword("Status Bar Visible"), 0u);
    EXPECT_EQ(UserDword("Toolbar Large Icons"), 1u);
    EXPECT_EQ(UserDword("Active Treeview Mode"), 1u);
    // Loads were switched off and controls left on, so the value is (0 << 8) + 1 = 0x0001; with
    // both on it would be 0x0101.
    EXPECT_EQ(UserDword("Interface Display Modes"), 0x0001u) << "(loads << 8) + controls";
    EXPECT_EQ(UserDword("Lock System"), 0u) << "created at the first close";
    std::string placement;
    EXPECT_EQ(UserKey().QueryString("Main Frame Placement", placement), platform::ERROR_SUCCESS);
    Stop();

    // No argument and no new settings are given, so the layout found below can only come from what
    // the first run stored.
    CMainFrame& again = Start({});
    QCoreApplication::processEvents();
    EXPECT_EQ(again.GetSplitter()->sizes()[0], 333);
    EXPECT_FALSE(again.GetStatusBar()->isVisible());
    EXPECT_EQ(again.GetToolbarManager()->GetBar(CToolbarManager::kMain)->iconSize(), QSize(40, 40));
    EXPECT_EQ(again.GetSplitter()->GetLeftPane()->GetLayout(), CLeftPane::kDeviceLayout);
    EXPECT_EQ(again.geometry().size(), QSize(600, 500));
    EXPECT_FALSE(app_->GetDeviceWindowManager()->GetShowLoadInterfaces());
    EXPECT_TRUE(app_->GetDeviceWindowManager()->GetShowControlPanels());
    // Every bar is shown again at a start; the flags only record the last run.
    EXPECT_TRUE(again.GetToolbarManager()->GetBar(CToolbarManager::kControls)->isVisible());
}

// Tries to close the same window three times: cancelled, failed while saving, and closed without
// saving. Only the last may end the program and write the layout.
TEST_F(MainFrameTest, ClosingAModifiedNetworkAsksAndCancelKeepsTheProgramOpen) {
    CMainFrame& frame = Start();
    // Any change to the network will do; without one the close would have nothing to ask about.
    ASSERT_TRUE(app_->GetNetwork()->SetGroupName(0, "Hall"));
    ASSERT_TRUE(app_->GetNetwork()->IsModified());

    boxes_.Answer(PromptChoice::Cancel);
    EXPECT_FALSE(Close(frame));
    EXPECT_TRUE(frame.isVisible());
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].text,
              "The network has been modified, do you want to save the current modifications?");
    EXPECT_EQ(boxes_.Shown()[0].caption, "Close");
    EXPECT_EQ(boxes_.Shown()[0].buttons, PromptButtons::YesNoCancel);
    // None of these values existed before, so finding one would show that the layout was written
    // before the user had answered.
    for (const char* value : {"Splitter", "Status Bar Visible", "Toolbar Main Visible", "Lock System",
                              "Interface Display Modes", "Active Treeview Mode"}) {
        EXPECT_FALSE(UserDword(value).has_value()) << value << " written although the close was cancelled";
    }
    EXPECT_EQ(UserDword("UserMode"), 2u) << "service mode is left as it is";

    // Yes: the save fails (the name chosen lies in a folder that is not
    // there), and the user chooses not to exit without saving.
    SetFileDialogHook([](const FileDialogRequest&) {
        return FileDialogResult{true, "/nonexistent-folder/hall.dal", false};
    });
    // Two answers are queued because the failed save brings up a second box. With the one from the
    // cancelled close that makes three boxes, and the failure message is at index 2.
    boxes_.Answer(PromptChoice::Yes);
    boxes_.Answer(PromptChoice::No);
    EXPECT_FALSE(Close(frame));
    // Clears the hook so that no later file dialog receives the prepared path.
    SetFileDialogHook({});
    ASSERT_EQ(boxes_.Shown().size(), 3u);
    EXPECT_EQ(boxes_.Shown()[2].text,
              "The network could not be saved.\n\nDo you still want to exit without saving?");
    EXPECT_EQ(boxes_.Shown()[2].icon, PromptIcon::Warning);
    EXPECT_FALSE(UserDword("Splitter").has_value());

    // No: the program closes without saving.
    const auto paneWidth = static_cast<uint32_t>(FirstRunPaneWidth(frame));
    boxes_.Answer(PromptChoice::No);
    EXPECT_TRUE(Close(frame));
    // The expected width was taken before closing, from the window while it was still open.
    EXPECT_EQ(UserDword("Splitter"), paneWidth);
    EXPECT_EQ(UserDword("UserMode"), 0u) << "service mode ends with the run";
}

TEST_F(MainFrameTest, HelpTopicsWithoutABrowserOpensTheProgramsHelpWindow) {
    CMainFrame& frame = Start();
    CHelpService& help = app_->GetHelpService();
    // The opener is replaced before the menu entry is triggered, so the topic opens in the
    // program's own window and no browser is started on the test machine.
    help.SetOpener(std::make_unique<CDesktopOpener>(""));
    const auto topics = frame.FindActions(res::ID_HELP_FINDER);
    ASSERT_FALSE(topics.empty());
    topics.front()->trigger();
    CHelpWindow* window = help.GetHelpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "CorvalaQuorell Help");
    EXPECT_EQ(window->parentWidget(), &frame) << "owned by the main window";
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(boxes_.Texts().empty()) << "help is available";

    // A link of the contents page opens its page inside the window; links out
    // of the help folder, or off this machine, are not followed.
    emit window->Browser()->anchorClicked(QUrl("using_quorell/cqr5101.htm"));
    EXPECT_EQ(window->windowTitle().toStdString(), "Starting CorvalaQuorell");
    // Three links that must not be followed: a path leading up out of the help folder, an address
    // on another machine, and a page that does not exist. After each one the window must still be
    // on the page opened before.
    for (const char* away : {"../../machine.reg", "http://example.com/", "nothing.htm"}) {
        emit window->Browser()->anchorClicked(QUrl(away));
        EXPECT_EQ(window->CurrentPage().filename(), "cqr5101.htm") << away;
    }
    // Asked again: the same window, raised, at the contents.
    window->hide();
    topics.front()->trigger();
    // Hiding does not give the window up: the service keeps it and shows it again, back at the
    // contents instead of the last page read.
    EXPECT_EQ(help.GetHelpWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), "CorvalaQuorell Help");
    testing::SaveScreenshot(*window, "help_window_contents");
    Stop();
}

TEST_F(MainFrameTest, TheSystemLockPreferenceSendsTheBroadcastCommandOnClose) {
    // Counts frames, not records: a record with repeat 2 stands for three frames sent. The mask
    // keeps the low 16 bits, 0xFF followed by 225 (0xE1), and drops the seventeenth. The history
    // is read at each call, so the same lambda serves both runs.
    auto lockFrames = [this] {
        int n = 0;
        for (const CHistoryRecord& r : History()) {
            if (r.bits == 17 && (r.frame & 0xFFFF) == 0xFFE1) n += 1 + r.repeat;
        }
        return n;
    };
    {
        CMainFrame& frame = Start();
        ASSERT_TRUE(Close(frame));
        EXPECT_EQ(UserDword("Lock System"), 0u) << "missing: created as 0";
        EXPECT_EQ(lockFrames(), 0);
        Stop();
    }
    // Both values are set between the runs because the program reads them from the settings. The
    // second start gets no argument, so user mode 1 is not replaced by service mode.
    SetUserDword("Lock System", 1);
    SetUserDword("UserMode", 1);
    CMainFrame& frame = Start({});
    ASSERT_TRUE(Close(frame));
    EXPECT_EQ(lockFrames(), 1) << "exactly one 17-bit frame 0xFF/225";
    const std::vector<CHistoryRecord> history = History();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().sentByPC, 1);
    EXPECT_EQ(UserDword("UserMode"), 1u) << "mode 1 stays";
}

// The control rows that bit 31 of the mask offers: those from 31 on.
constexpr int kBit31Rows = static_cast<int>(res::kControlProductRows) - res::kLastOwnBitRow;

TEST_F(MainFrameTest, ProductMasksHideToolbarButtonsAndMenuItems) {
    // Rows below 31 have a mask bit each, while all rows from 31 on share bit 31. No load row is
    // offered at all, so one start covers both an empty bar and a partly filled one.
    SetMasks(0, 1u << 31);
    CMainFrame& frame = Start({});
    CToolbarManager* bars = frame.GetToolbarManager();

    EXPECT_EQ(bars->GetShownButtonCount(CToolbarManager::kLoads), 0);
    EXPECT_EQ(bars->CountVisibleProductButtons(CToolbarManager::kLoads), 0);
    // A bar with no product button left has nothing to show, so its View command is greyed and
    // unticked.
    const CommandState loads = frame.GetCommandState(res::ID_VIEW_TOOLBAR_LOADS);
    EXPECT_FALSE(loads.enabled);
    EXPECT_FALSE(loads.checked);

    // Bit 31 alone: the rows from 31 on.
    EXPECT_EQ(bars->CountVisibleProductButtons(CToolbarManager::kControls), kBit31Rows);
    for (QAction* a : bars->GetBar(CToolbarManager::kControls)->actions()) {
        if (a->isSeparator()) continue;
        const int id = CommandId(a);
        // The table row is looked up by command id, not by place on the bar, since a bar may order
        // its buttons differently from its table. An action not found in the table keeps -1 and is
        // expected to be hidden.
        int row = -1;
        for (std::size_t r = 0; r < res::kControlProductTable.size(); ++r) {
            if (res::kControlProductTable[r].commandId == id) row = static_cast<int>(r);
        }
        EXPECT_EQ(a->isVisible(), row >= 31) << row;
    }
    EXPECT_TRUE(frame.GetCommandState(res::ID_VIEW_TOOLBAR_CONTROLS).enabled);

    QMenu* insert = frame.GetMenuManager()->GetSubMenu(res::kMenuPosInsert);
    // Without the load submenu the control submenus move up one place: 230 is now at index 0 and
    // 530 at index 2.
    EXPECT_EQ(insert->actions().size(), CMenuManager::kControlSubmenus) << "no load submenu with mask 0";
    EXPECT_EQ(Titles(insert->actions()[2]->menu()->actions()).front(), "530 10 Button Custom + IR");
    EXPECT_TRUE(insert->actions()[0]->menu()->actions().isEmpty()) << "230 submenu empty, still there";

    // Large icons reload all bars and mask them again.
    frame.OnCommand(res::ID_VIEW_LARGE_ICONS);
    EXPECT_EQ(bars->CountVisibleProductButtons(CToolbarManager::kControls), kBit31Rows);
    EXPECT_EQ(bars->CountVisibleProductButtons(CToolbarManager::kLoads), 0);
    EXPECT_EQ(bars->GetBar(CToolbarManager::kControls)->iconSize(), QSize(40, 40));
    frame.OnCommand(res::ID_VIEW_LARGE_ICONS);
    EXPECT_EQ(bars->GetBar(CToolbarManager::kControls)->iconSize(), QSize(20, 20));
    EXPECT_EQ(bars->CountVisibleProductButtons(CToolbarManager::kControls), kBit31Rows);
}

TEST_F(MainFrameTest, WithoutAProductMaskThereIsNoMainWindow) {
    // Installs directly instead of through Start, because the mask has to be removed between
    // installing and starting.
    Install();
    Uninstall("Dynamic Product Fields - Controls");
    app_ = std::make_unique<CCorvalaQuorellApp>(Installation(), &GetEngineFactory());
    // The start fails, but app_ stays set, so TearDown still runs ExitInstance on a program that
    // never got its window.
    EXPECT_FALSE(app_->InitInstance({"/ostrelmode"}));
    EXPECT_EQ(boxes_.Texts(),
              (std::vector<std::string>{"Application not installed properly, please re-install.",
                                        "Main Window Creation Failed\t\n"}));
}

TEST_F(MainFrameTest, UsbInterfacesAreFollowedAsTheyArePluggedInAndOut) {
    plugged_->Plug("/dev/hidraw7", L"42");
    CMainFrame& frame = Start();
    CHidDeviceList* list = frame.GetHidDeviceList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 1u);
    plugged_->Plug("/dev/hidraw8", L"43");
    // Nothing tells the program about the second interface, so the test runs events until the
    // program's own poll has found it.
    EXPECT_TRUE(ProcessUntil([&] { return list->GetCount() == 2; })) << "the slow poll finds it";
    plugged_->Unplug();
    // A device change refreshes the list at once: the count is read straight after the call, with
    // no events run in between.
    frame.OnDeviceChange();
    EXPECT_EQ(list->GetCount(), 0u);
}

TEST_F(MainFrameTest, UserModeDecidesSceneSixteenAndSendCommand) {
    SetUserDword("UserMode", 0);
    CMainFrame& frame = Start({});
    CMenuManager* menus = frame.GetMenuManager();
    EXPECT_EQ(menus->GetStoreScenePopup()->actions().size(), 15);
    EXPECT_EQ(menus->GetRecallScenePopup()->actions().size(), 15);
    EXPECT_EQ(menus->GetSubMenu(res::kMenuPosTools)->actions().size(), 3);
    // The scene menus and the Send Command entry follow the mode through separate calls, so a
    // change of mode needs both.
    menus->UpdateSceneCount(kUserModeService);
    menus->UpdateSendCommandItem(kUserModeService);
    EXPECT_EQ(CommandId(menus->GetStoreScenePopup()->actions().back()), 32874);
    EXPECT_EQ(CommandId(menus->GetRecallScenePopup()->actions().back()), 32964);
    EXPECT_EQ(CommandId(menus->GetSubMenu(res::kMenuPosTools)->actions().front()), 32844);
    // The same call also takes the entry out again: Tools goes back from four entries to three.
    menus->UpdateSendCommandItem(kUserModeAdvanced);
    EXPECT_EQ(menus->GetSubMenu(res::kMenuPosTools)->actions().size(), 3);
}

TEST(MainFrameSize, FirstRunWidthIsAtMost300AndHeightLeaves50) {
    // The width is the smaller of 300 and the screen's, the height the screen's less 50: 1024 - 50
    // = 974. A screen only 240 wide keeps its 240.
    EXPECT_EQ(CMainFrame::InitialSize({1280, 1024}), QSize(300, 974));
    EXPECT_EQ(CMainFrame::InitialSize({240, 600}), QSize(240, 550));
}

// ---- image lists ----

TEST(DaliImageList, DeviceTypesMapToTheirIcons) {
    struct Case {
        int type;
        int image;
    };
    // Types may share an image: 0, 8 and 255 all give 9. kFirstUnknownId and 0xFFFE both give 37,
    // the image also used for unknown sub-device kinds.
    for (const Case c : std::vector<Case>{{300, 35}, {396, 69},    {device_catalogue::kFirstUnknownId, 37},
                                          {8, 9},    {0xFFFE, 37}, {264, 33},
                                          {338, 56}, {364, 66},    {378, 76},
                                          {413, 83}, {414, 82},    {0, 9},
                                          {6, 58},   {259, 24},    {263, 28},
                                          {330, 50}, {335, 55},    {372, 70},
                                          {377, 75}, {255, 9},     {388, 78},
                                          {384, 79}, {409, 77}}) {
        EXPECT_EQ(CDaliImageList::GetDeviceImageIndex(c.type), c.image) << c.type;
    }
    // Goes through the whole product range, so a product added to it without an icon fails here,
    // as does an index past the end of the strip.
    for (int type = DeviceTypeId::kFirstProduct; type < device_catalogue::kFirstUnknownId; ++type) {
        const int image = CDaliImageList::GetDeviceImageIndex(type);
        EXPECT_NE(image, CDaliImageList::kUnknownImage) << type << " is a product of the range";
        EXPECT_LT(image, res::kDeviceImageCount);
    }
}

TEST(DaliImageList, SubDeviceKindsMapToTheirIcons) {
    // The numbers do not simply run on: kinds 5 and 6 share image 42 and kind 10 jumps to 49.
    // Kinds outside the list, such as 0, 11 and -1, fall back to 37.
    const std::vector<std::pair<int, int>> cases{{1, 38}, {2, 39},  {4, 41}, {5, 42},  {6, 42}, {7, 43},
                                                 {9, 45}, {10, 49}, {0, 37}, {11, 37}, {-1, 37}};
    for (const auto& [kind, image] : cases)
        EXPECT_EQ(CDaliImageList::GetSubDeviceImageIndex(kind), image) << kind;
}

TEST(DaliImageList, ListsAreCutFromTheirStripsWithTheMaskTakenOut) {
    CDaliImageList lists;
    ASSERT_TRUE(lists.Create());
    EXPECT_EQ(lists.GetDeviceImageList().GetImageCount(), 84);
    EXPECT_EQ(lists.GetStatusImageList().GetImageCount(), 2);
    EXPECT_EQ(lists.GetDeviceImageList().GetPixmap(37).size(), QSize(16, 16));
    // With 84 images the valid indexes are 0 to 83; one past the end gives a null pixmap instead
    // of an error.
    EXPECT_TRUE(lists.GetDeviceImageList().GetPixmap(84).isNull());
    const QImage plain = lists.GetDeviceImageList().GetPixmap(9).toImage();
    const QImage removable =
        lists.GetDeviceImageList().GetPixmap(9, CDaliImageList::kRemovableOverlay).toImage();
    EXPECT_NE(plain, removable) << "overlay 1 drawn over the image";

    // A strip on its mask colour loads with that colour transparent.
    CImageList list;
    ASSERT_TRUE(list.Create(res::IDB_DEVICE_IMAGES, 16, res::kDeviceMaskColour));
    // A failed Create does not keep the earlier images: the list that was just filled is empty
    // afterwards.
    EXPECT_FALSE(list.Create(12345, 16, res::kDeviceMaskColour));
    EXPECT_EQ(list.GetImageCount(), 0);
}

TEST(BitmapDC, UnknownIdThrows1AndASecondLoadThrows5) {
    CBitmapDC dc;
    try {
        dc.LoadBitmap(4242);
        ADD_FAILURE() << "no throw";
    } catch (CBitmapDC::BitmapDCError e) {
        EXPECT_EQ(e, 1);
    }
    EXPECT_FALSE(dc.IsLoaded());
    // The failed load left the object unloaded but usable, so the same one can now take a valid
    // bitmap.
    dc.LoadBitmap(res::IDB_DEVICE_IMAGES);
    EXPECT_TRUE(dc.IsLoaded());
    EXPECT_EQ(dc.GetWidth(), 84 * 16);
    EXPECT_EQ(dc.GetHeight(), 16);
    try {
        dc.LoadBitmap(res::IDB_STATUS_IMAGES);
        ADD_FAILURE() << "no throw";
    } catch (CBitmapDC::BitmapDCError e) {
        EXPECT_EQ(e, 5);
    }
    EXPECT_EQ(dc.GetWidth(), 84 * 16) << "the first bitmap stays";
}

// ---- toolbars on their own ----

TEST(ToolbarManager, MasksCountShownButtonsAndNeverResetTheCount) {
    // The window is never shown, so the counts below cannot depend on the bars being on screen.
    QMainWindow window;
    CToolbarManager bars(&window, nullptr);
    // The mask is set before the bar is loaded, so the bar starts with all its product buttons
    // hidden and a shown count of 0.
    bars.SetProductMask(0, CToolbarManager::kControlTable);
    bars.LoadBar(CToolbarManager::kControls, false);
    EXPECT_EQ(bars.GetShownButtonCount(CToolbarManager::kControls), 0);
    // 0b101 has bits 0 and 2 set, so two buttons are shown and the count goes from 0 to 2.
    bars.ApplyProductMask(0b101, CToolbarManager::kControlTable);
    EXPECT_EQ(bars.GetShownButtonCount(CToolbarManager::kControls), 2);
    EXPECT_EQ(bars.GetProductMask(CToolbarManager::kControlTable), 0b101u);
    // One more button is counted, 2 + 1 = 3, although only row 0 is visible now.
    // GetShownButtonCount is thus a running sum; CountVisibleProductButtons tells what is shown at
    // the moment.
    bars.ApplyProductMask(0b1, CToolbarManager::kControlTable);
    EXPECT_EQ(bars.GetShownButtonCount(CToolbarManager::kControls), 3) << "summed, never reset";
    EXPECT_EQ(bars.CountVisibleProductButtons(CToolbarManager::kControls), 1);
    EXPECT_EQ(bars.LoadBar(3, false), nullptr);

    // Bits 0 to 29 are set, one for each of the thirty load rows. With the separator that makes
    // the 31 actions expected below.
    bars.SetProductMask(0x3FFFFFFF, CToolbarManager::kLoadTable);
    CXPToolBar* loads = bars.LoadBar(CToolbarManager::kLoads, true);
    EXPECT_EQ(loads->iconSize(), QSize(40, 40));
    EXPECT_TRUE(bars.IsLarge());
    // Rows 0, 2, 1, 3 ... then a separator before row 8.
    const QList<QAction*> actions = loads->actions();
    ASSERT_EQ(actions.size(), 31);
    EXPECT_EQ(CommandId(actions[1]), res::kLoadProductTable[2].commandId);
    EXPECT_EQ(CommandId(actions[2]), res::kLoadProductTable[1].commandId);
    EXPECT_TRUE(actions[8]->isSeparator());
    EXPECT_FALSE(actions[0]->icon().isNull());
}

// ---- the hex field ----

TEST(EditHex, TakesTwoHexDigitsAndRefusesTheRest) {
    CEditHex field;
    EXPECT_FALSE(field.HasText());
    // An empty field and a typed 0 both read as 0, so HasText is needed to tell them apart.
    EXPECT_EQ(field.GetValue(), 0) << "empty";
    QTest::keyClicks(&field, "a7");
    EXPECT_EQ(field.text().toStdString(), "a7") << "typed as typed";
    EXPECT_EQ(field.GetValue(), 0xA7);
    QTest::keyClicks(&field, "3");
    EXPECT_EQ(field.text().toStdString(), "a7") << "no third digit";
    EXPECT_EQ(field.GetValue(), 0xA7);
    EXPECT_GE(field.RefusedCount(), 1);

    field.clear();
    QTest::keyClicks(&field, "G");
    EXPECT_EQ(field.text().toStdString(), "") << "G swallowed";
    QTest::keyClicks(&field, "f");
    EXPECT_EQ(field.GetValue(), 15);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.GetValue(), 0);

    // Pasted text goes through the same rule: an invalid paste changes nothing.
    field.setText("");
    // QLineEdit::insert validates the text that would result, as a paste does, and "zz" is refused
    // as a whole.
    field.insert("zz");
    EXPECT_EQ(field.text().toStdString(), "");
    field.insert("1F");
    EXPECT_EQ(field.GetValue(), 0x1F);
}

TEST(EditHex, InvalidTextIsNeverAByte) {
    // -1 lies outside 0 to 255, so it cannot be mistaken for a byte. "0x", " 1" and "-1" are here
    // because a general number parser may accept them; "123" has a digit too many.
    for (const char* text : {"G", "0x", " 1", "-1", "123", "fg"}) {
        EXPECT_EQ(CEditHex::ValueOf(QString::fromLatin1(text)), -1) << text;
    }
    EXPECT_EQ(CEditHex::ValueOf("0"), 0);
    EXPECT_EQ(CEditHex::ValueOf("ff"), 255);
    EXPECT_EQ(CEditHex::ValueOf("Ab"), 0xAB);
}

// ---- help path ----

TEST(HtmlHelpPath, ProgramPathGivesTheHelpFilePath) {
    // An .exe ending in upper or lower case is replaced by .chm, a path without one gets .chm
    // added, and an empty path stays empty.
    EXPECT_EQ(CHtmlHelpPath::MakeHelpFilePath("C:\\tools\\tool.exe"), "C:\\tools\\tool.chm");
    EXPECT_EQ(CHtmlHelpPath::MakeHelpFilePath("tool.EXE"), "tool.chm");
    EXPECT_EQ(CHtmlHelpPath::MakeHelpFilePath("/usr/bin/quorell"), "/usr/bin/quorell.chm");
    EXPECT_EQ(CHtmlHelpPath::MakeHelpFilePath("ab"), "ab.chm") << "short paths stay inside the text";
    EXPECT_EQ(CHtmlHelpPath::MakeHelpFilePath(""), "");
}

// ---- resources ----

TEST(Resources, StringsAndMenuTextsKeepTheirIds) {
    EXPECT_EQ(res::LoadString(57345), "For Help, press F1");
    EXPECT_EQ(res::LoadString(103), "Status: Online or Offline");
    EXPECT_EQ(res::LoadString(104), "The Serial Port which is connected to the Dali Network");
    EXPECT_EQ(res::PromptToolTip(res::LoadString(res::ID_EDIT_CUT)), "Cut");
    // The shortcut after the tab is cut off and a single & dropped; a doubled && stands for one
    // real &.
    EXPECT_EQ(res::PlainMenuText("Cu&t\tCtrl+X"), "Cut");
    EXPECT_EQ(res::PlainMenuText("R&&D &Lab"), "R&D Lab");
    // An id with no string gives an empty text, not an error.
    EXPECT_TRUE(res::LoadString(1).empty());
    for (int id :
         {res::IDR_TOOLBAR_MAIN_SMALL, res::IDR_TOOLBAR_MAIN_LARGE, res::IDR_TOOLBAR_LOADS_SMALL,
          res::IDR_TOOLBAR_LOADS_LARGE, res::IDR_TOOLBAR_CONTROLS_SMALL, res::IDR_TOOLBAR_CONTROLS_LARGE}) {
        EXPECT_TRUE(res::LoadBitmapResource(id).has_value()) << id;
    }
    EXPECT_EQ(res::LoadBitmapResource(res::IDR_TOOLBAR_CONTROLS_LARGE)->width(),
              static_cast<int>(res::kControlProductRows) * 40);
    // The small main strip holds ten pictures of 20 px, 200 px in all.
    EXPECT_EQ(res::LoadBitmapResource(res::IDR_TOOLBAR_MAIN_SMALL)->width(), 10 * 20);

    // The pictures, for a look: each strip enlarged on a light ground.
    std::filesystem::create_directories(QUORELL_SCREENSHOT_DIR);
    for (int id : {res::IDB_DEVICE_IMAGES, res::IDR_TOOLBAR_MAIN_LARGE, res::IDR_TOOLBAR_LOADS_LARGE,
                   res::IDR_TOOLBAR_CONTROLS_LARGE}) {
        const QImage strip = *res::LoadBitmapResource(id);
        // The pictures in a strip are square, so its height also gives the width of one picture.
        const int size = strip.height();
        const int perRow = id == res::IDB_DEVICE_IMAGES ? 14 : 12;
        const int count = strip.width() / size;
        const int scale = id == res::IDB_DEVICE_IMAGES ? 3 : 1;
        const int cell = size * scale + 8;
        // The row count is rounded up so that a part-filled last row still gets space. The device
        // strip has 84 pictures, 14 to a row, so (84 + 13) / 14 = 6 rows; its cells are 16 * 3 + 8
        // = 56 px and the sheet is 784 x 336.
        QImage sheet(perRow * cell, ((count + perRow - 1) / perRow) * cell, QImage::Format_ARGB32);
        sheet.fill(QColor(0xf0, 0xf0, 0xf0));
        QPainter p(&sheet);
        for (int i = 0; i < count; ++i) {
            // The 4 px offset centres each picture in its cell. Device picture 15 is in column 1
            // of row 1 and is drawn at 60, 60.
            p.drawImage(QRect((i % perRow) * cell + 4, (i / perRow) * cell + 4, size * scale, size * scale),
                        strip.copy(i * size, 0, size, size));
        }
        // The painter is ended before the sheet is saved, as it is still in scope and would
        // otherwise be active on the image.
        p.end();
        EXPECT_TRUE(sheet.save(QStringLiteral(QUORELL_SCREENSHOT_DIR "/bitmap_%1.png").arg(id)));
    }
}

}  // namespace main_frame_test
}  // namespace shell
