// The Tools, Window and Help commands of the main window: the history window,
// Preferences with the user-mode crossing, About with its hidden switch, the
// toolbars' icon size, F1 on a menu item, and the help page of every topic
// the program can ask for.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "resources/menus.h"
#include "resources/resource_ids.h"
#include "shell/services/help_service.h"
#include "shell/app/splash_wnd.h"
#include "shell/dialogs/about_dlg.h"
#include "shell/dialogs/dlg_offline.h"
#include "shell/dialogs/match_unmatched_model.h"
#include "shell/dialogs/merge_or_restore_dlg.h"
#include "shell/dialogs/preferences_dlg.h"
#include "shell/frame/help_topics.h"
#include "shell/frame/menu_manager.h"
#include "shell/frame/toolbar_manager.h"
#include "shell/tests/fake_page_opener.h"
#include "shell/tests/offline_frame_fixture.h"
#include "shell/trees/left_pane.h"
#include "views/forms/form_config_base.h"
#include "views/forms/form_config_load.h"
#include "views/forms/form_config_scene.h"
#include "views/windows/history_ui.h"

namespace shell {
namespace tools_help_commands_test {

// Looks at the mapping alone, with no window built. A table of chosen ids checks exact pages, then
// a walk over the program's own menu table checks the general rule, so a command later added to a
// menu is covered without a new row.
TEST(HelpTopicForId, EachMenusCommandsOpenTheirMenusPage) {
    struct Case {
        int id;
        std::string_view topic;
    };
    // The literal ids mark edges as well as ordinary commands: 57631 still opens cqr3221.htm,
    // while 57632, the next number up, already falls through to the contents.
    const Case cases[] = {
        {32912, "using_quorell/cqr3222.htm"},  // Store Scene Presets
        {106, "using_quorell/cqr3224.htm"},    // Check Load Status
        {32786, "using_quorell/cqr3225.htm"},  // Close All
        {32803, "using_quorell/cqr3270.htm"},  // an insert command
        {57600, "using_quorell/cqr3221.htm"},
        {57631, "using_quorell/cqr3221.htm"},
        {59393, "using_quorell/cqr3223.htm"},
        {57667, "using_quorell/cqr3226.htm"},
        {32844, "using_quorell/cqr3224.htm"},
        {33081, "using_quorell/cqr3270.htm"},  // a newer insert command, on an Insert submenu too
        {res::ID_TOOLS_SEND_COMMAND, "using_quorell/cqr3224.htm"},  // added to Tools by the menu manager
        {res::ID_FILE_MRU_LAST, "using_quorell/cqr3221.htm"},       // the last recent file
        // Ids on no popup of the menu bar: the contents.
        {res::ID_STORE_SCENE_FIRST + 2, kHelpContentsTopic},  // "Scene 3"
        {res::ID_DRAG_MOVE_HERE, kHelpContentsTopic},         // the drag popup's
        {0, kHelpContentsTopic},
        {57632, kHelpContentsTopic},
    };
    // The id is streamed into the message because the loop hides which row failed.
    for (const Case& c : cases) EXPECT_EQ(HelpTopicForId(c.id), c.topic) << c.id;
    // Every item of one popup of the menu table opens the same page, and no two popups share one.
    std::vector<std::string_view> pages;
    // The table is flat, so a depth of 0 is what marks the start of the next popup, and the
    // entries after it belong to that popup until another 0 comes. The first entry must have depth
    // 0, or pages.back() would be called on an empty vector.
    for (const res::MenuEntry& entry : res::MainMenu()) {
        if (entry.depth == 0) pages.emplace_back();
        // Skipped only after the slot is added, so a top-level entry that is no command still
        // opens its popup's slot.
        if (entry.kind != res::MenuKind::Command) continue;
        const std::string_view page = HelpTopicForId(entry.id);
        EXPECT_NE(page, kHelpContentsTopic) << entry.id;
        // The first command of a popup sets the page that the rest are compared with, at any depth
        // below it. That first one is thus compared with itself, and the contents check above is
        // what tests it.
        if (pages.back().empty()) pages.back() = page;
        EXPECT_EQ(page, pages.back()) << entry.id;
    }
    // std::unique drops only equal neighbours, so the pages are sorted first. It returns the end
    // iterator just when nothing was dropped, which means that no two popups gave the same page.
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(std::unique(pages.begin(), pages.end()), pages.end());
}

// Shares the start-up of an offline frame in a chosen user mode and the lookups on the Tools menu.
// The tests reach the application through app_, which comes from the base fixture.
class ToolsHelpCommandsTest : public testing::OfflineFrameTest {
protected:
    // The mode is stored after Install and before StartOffline, so the program comes up with it
    // already set. Setting it after the start would test a change of mode instead.
    CMainFrame& Start(uint32_t userMode) {
        Install();
        CRegistryManager registry;
        registry.SetUserMode(userMode);
        return StartOffline({});
    }
    // Looked up afresh at each call, so no test holds on to a menu pointer while the menus are
    // rebuilt.
    QMenu* Tools(CMainFrame& frame) { return frame.GetMenuManager()->GetSubMenu(res::kMenuPosTools); }
    // Looks only at the direct items of Tools and compares command ids, so a change of wording
    // does not matter here; the tests check the text separately.
    bool HasSendCommand(CMainFrame& frame) {
        for (QAction* a : Tools(frame)->actions()) {
            if (CommandId(a) == res::ID_TOOLS_SEND_COMMAND) return true;
        }
        return false;
    }
    // Preferences, with the dialog scripted.
    void RunPreferences(CMainFrame& frame, std::function<int(CPreferencesDlg&)> script) {
        // The script is captured by value because the runner stays set after this function
        // returns. The cast is unchecked, so while this runner is in place the only dialog that
        // may be opened is Preferences.
        frame.GetFrameCommands()->SetDialogRunner(
            [script](QDialog& dialog) { return script(static_cast<CPreferencesDlg&>(dialog)); });
        // The script runs inside this call and its return value stands for the dialog's result, so
        // callers can check the effects as soon as it returns.
        frame.OnCommand(res::ID_TOOLS_PREFERENCES);
    }
};

// Opens the window once, checks its ownership, look and help key, then sends the same command
// again and expects the same pointer and no second window.
TEST_F(ToolsHelpCommandsTest, HistoryTwiceRaisesOneWindowOwnedByTheFrame) {
    CMainFrame& frame = Start(kUserModeSimple);
    ASSERT_TRUE(frame.GetCommandState(res::ID_TOOLS_HISTORY).enabled);
    frame.OnCommand(res::ID_TOOLS_HISTORY);
    views::CHistoryUI* history = app_->GetHistoryWindow();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->windowTitle(), "CorvalaQuorell History");
    // A widget with a parent is normally embedded in it. This and the next check together require
    // a separate top-level window that still belongs to the frame and is deleted with it.
    EXPECT_TRUE(history->isWindow());
    EXPECT_EQ(history->parentWidget(), &frame);
    EXPECT_TRUE(history->isVisible());
    // It looks like the program's: its icon, inside the work area, F1 for its page.
    ASSERT_FALSE(frame.windowIcon().isNull());
    // QIcon has no equality operator. Copies of one icon share a cache key, so equal keys show
    // that the window took the frame's icon.
    EXPECT_EQ(history->windowIcon().cacheKey(), frame.windowIcon().cacheKey());
    EXPECT_TRUE(history->screen()->availableGeometry().contains(history->geometry()));
    // The fake opener must be in place before the key is pressed, since it records the pages that
    // would otherwise be opened.
    auto opened = testing::FakeOpenerOn(app_->GetHelpService());
    QApplication::setActiveWindow(history);
    QTest::keyClick(history, Qt::Key_F1);
    // Fatal on purpose: the next line reads element 0, which would be out of range if nothing had
    // been opened.
    ASSERT_EQ(opened->opened.size(), 1u);
    EXPECT_EQ(opened->opened[0].filename(), "cqr3224.htm");
    frame.OnCommand(res::ID_TOOLS_HISTORY);
    EXPECT_EQ(app_->GetHistoryWindow(), history) << "raised, not made again";
    int windows = 0;
    // topLevelWidgets also returns hidden windows, so a second history window would be counted
    // even if it had never been shown.
    for (QWidget* w : QApplication::topLevelWidgets()) windows += dynamic_cast<views::CHistoryUI*>(w) ? 1 : 0;
    EXPECT_EQ(windows, 1);
}

// Walks the mode through 0, 1, 2, 3 and back to 0. Only 1 to 2 and 3 to 0 cross the line between
// the two pairs, so the refresh count should rise by 0, 1, 0 and 1, ending at the starting count
// plus 2.
TEST_F(ToolsHelpCommandsTest, PreferencesRebuildOnlyWhenTheModeCrossesIntoOrOutOfTheMakersModes) {
    CMainFrame& frame = Start(kUserModeSimple);
    CMenuManager* menus = frame.GetMenuManager();
    ASSERT_TRUE(frame.GetCommandState(res::ID_TOOLS_PREFERENCES).enabled);
    // Later checks are relative to this count, so refreshes done during start-up do not matter.
    const int refreshes = frame.RefreshCount();

    // 0 -> 1: nothing is rebuilt.
    RunPreferences(frame, [](CPreferencesDlg& d) {
        d.AdvancedButton()->click();
        d.accept();
        return d.result();
    });
    EXPECT_EQ(app_->GetRegistryManager().GetUserMode(), kUserModeAdvanced);
    EXPECT_EQ(frame.RefreshCount(), refreshes);
    EXPECT_EQ(menus->GetStoreScenePopup()->actions().size(), 15);
    EXPECT_FALSE(HasSendCommand(frame));

    // 1 -> 2 (the service mode switched on while the dialog was open).
    RunPreferences(frame, [this](CPreferencesDlg& d) {
        app_->GetRegistryManager().SetUserMode(kUserModeService);
        d.reject();
        return d.result();
    });
    // The dialog was rejected and the menus still changed: the rebuild depends on the stored mode
    // before and after the dialog, not on how it was closed.
    EXPECT_EQ(menus->GetStoreScenePopup()->actions().size(), 16);
    EXPECT_EQ(menus->GetStoreScenePopup()->actions().back()->text(), "Scene 16");
    ASSERT_TRUE(HasSendCommand(frame));
    EXPECT_EQ(Tools(frame)->actions().front()->text(), "&Send Command");
    EXPECT_EQ(frame.RefreshCount(), refreshes + 1) << "the trees are rebuilt";

    // 2 -> 3: nothing; OK in mode 3 keeps it (neither radio is checked).
    RunPreferences(frame, [this](CPreferencesDlg&) {
        app_->GetRegistryManager().SetUserMode(kUserModeProductionTest);
        return QDialog::Rejected;
    });
    RunPreferences(frame, [](CPreferencesDlg& d) {
        EXPECT_FALSE(d.SimpleButton()->isChecked());
        EXPECT_FALSE(d.AdvancedButton()->isChecked());
        // With neither radio checked, OK has no choice to store. Falling back to either button
        // would write mode 0 or 1 and silently leave mode 3.
        d.accept();
        return d.result();
    });
    EXPECT_EQ(app_->GetRegistryManager().GetUserMode(), kUserModeProductionTest);
    EXPECT_EQ(frame.RefreshCount(), refreshes + 1);

    // 3 -> 0: back to 15 scenes and no Send Command.
    RunPreferences(frame, [](CPreferencesDlg& d) {
        d.SimpleButton()->click();
        d.accept();
        return d.result();
    });
    EXPECT_EQ(menus->GetStoreScenePopup()->actions().size(), 15);
    EXPECT_FALSE(HasSendCommand(frame));
    EXPECT_EQ(frame.RefreshCount(), refreshes + 2);
}

// The texts are read before the gesture, so they show the dialog as opened in simple mode. The
// mode and the menu are checked after it closes.
TEST_F(ToolsHelpCommandsTest, AboutShowsTheOfflineVersionAndItsGestureAddsSendCommand) {
    CMainFrame& frame = Start(kUserModeSimple);
    ASSERT_TRUE(frame.GetCommandState(res::ID_APP_ABOUT).enabled);
    QString version;
    QString mode;
    // Captures by reference, which holds because the dialog runs inside the OnCommand call below,
    // while these locals still exist.
    frame.GetFrameCommands()->SetDialogRunner([&](QDialog& dialog) {
        auto& about = static_cast<CAboutDlg&>(dialog);
        version = about.InterfaceVersionText();
        mode = about.UserModeText();
        about.show();
        // Both double clicks use the same button, modifiers and y of 5; only x differs, 12 here
        // and 5 below. The corner's edge therefore lies somewhere between those two.
        QTest::mouseDClick(&about, Qt::RightButton, Qt::ControlModifier | Qt::AltModifier, QPoint(12, 5));
        EXPECT_FALSE(HasSendCommand(frame)) << "outside the corner";
        QTest::mouseDClick(&about, Qt::RightButton, Qt::ControlModifier | Qt::AltModifier, QPoint(5, 5));
        return QDialog::Accepted;
    });
    frame.OnCommand(res::ID_APP_ABOUT);
    EXPECT_EQ(version, "Interface Version: 0.00\n");
    EXPECT_EQ(mode, "");
    EXPECT_EQ(app_->GetRegistryManager().GetUserMode(), kUserModeService);
    ASSERT_TRUE(HasSendCommand(frame));
    EXPECT_EQ(Tools(frame)->actions().front()->text(), "&Send Command");
}

// Covers two things: the window commands are greyed with no device window open, and changing the
// icon size leaves the shown or hidden state of each toolbar alone.
TEST_F(ToolsHelpCommandsTest, WindowCommandsNeedADeviceWindowAndLargeIconsKeepEachBar) {
    CMainFrame& frame = Start(kUserModeSimple);
    EXPECT_FALSE(frame.GetCommandState(res::ID_WINDOW_CLOSE_ALL).enabled);
    EXPECT_FALSE(frame.GetCommandState(res::ID_WINDOW_CASCADE).enabled);

    CToolbarManager* bars = frame.GetToolbarManager();
    ASSERT_TRUE(frame.GetCommandState(res::ID_VIEW_TOOLBAR_CONTROLS).checked);
    // Hides one bar first, so the loop meets both a shown and a hidden bar. A resize that simply
    // showed every bar again would fail on this one.
    frame.OnCommand(res::ID_VIEW_TOOLBAR_CONTROLS);
    // Read rather than assumed, so the test holds whichever state this bar starts in.
    const bool loadsShown = frame.GetCommandState(res::ID_VIEW_TOOLBAR_LOADS).checked;
    // Two rounds because the command is a toggle: the first switches the icon size and the second
    // switches it back, and the bars must survive both.
    for (int i = 0; i < 2; ++i) {
        frame.OnCommand(res::ID_VIEW_LARGE_ICONS);
        // isVisibleTo asks whether the bar would show if the frame did, so the answer does not
        // depend on the frame itself being on screen.
        EXPECT_TRUE(bars->GetBar(CToolbarManager::kMain)->isVisibleTo(&frame));
        EXPECT_EQ(bars->GetBar(CToolbarManager::kLoads)->isVisibleTo(&frame), loadsShown);
        EXPECT_FALSE(bars->GetBar(CToolbarManager::kControls)->isVisibleTo(&frame));
        EXPECT_FALSE(frame.GetCommandState(res::ID_VIEW_TOOLBAR_CONTROLS).checked);
    }
}

// The key sent to an open popup menu, which has the keyboard (the offscreen
// platform cannot grab it for the popup): Qt offers it as a shortcut first.
void PressF1(QMenu* menu, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, modifiers);
    // sendEvent delivers at once and takes no ownership, so the event can live on the stack and
    // its effect is there when the call returns.
    QApplication::sendEvent(menu, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, modifiers);
    QApplication::sendEvent(menu, &release);
}

// The match is exact and includes the ampersand of the mnemonic. Submenus are not searched, and
// the result is null when no item fits.
QAction* ItemCalled(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

// The Edit menu popped up, and its Store Scene Presets item.
void ShowEditMenu(CMainFrame& frame, QMenu*& edit, QAction*& presets) {
    edit = frame.GetMenuManager()->GetSubMenu(res::kMenuPosEdit);
    presets = ItemCalled(edit, "Store Sc&ene Presets");
    // A fatal assertion leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well and not use a null item.
    ASSERT_NE(presets, nullptr);
    // popup returns at once, unlike exec, so the test can go on sending events to the open menu.
    edit->popup(QPoint(0, 0));
}

// Here the item is the menu's active action; the next test covers an item that cannot become
// active. Three presses are made in all, two on Edit and one on the scene popup, and the pages are
// compared in that order.
TEST_F(ToolsHelpCommandsTest, F1OnAHighlightedMenuItemOpensItsMenusPage) {
    CMainFrame& frame = Start(kUserModeSimple);
    auto opened = testing::FakeOpenerOn(app_->GetHelpService());
    QMenu* edit = nullptr;
    QAction* presets = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowEditMenu(frame, edit, presets));
    // Highlighted as with a selection that allows it (the style highlights no greyed item).
    presets->setEnabled(true);
    edit->setActiveAction(presets);
    ASSERT_EQ(edit->activeAction(), presets);
    ASSERT_EQ(CommandId(presets), res::ID_EDIT_STORE_SCENE_PRESETS);
    PressF1(edit, Qt::NoModifier);
    PressF1(edit, Qt::ShiftModifier);
    edit->hide();

    QMenu* scenes = frame.GetMenuManager()->GetStoreScenePopup();
    scenes->popup(QPoint(0, 0));
    // Index 2 is the third item, "Scene 3". Its id belongs to no popup of the menu bar's table,
    // hence the contents page expected for it.
    scenes->setActiveAction(scenes->actions().at(2));
    ASSERT_EQ(scenes->actions().at(2)->text(), "Scene 3");
    PressF1(scenes, Qt::NoModifier);
    scenes->hide();

    // Joins the names of the opened pages so that a wrong count also shows which pages were
    // opened.
    std::string all;
    for (const auto& p : opened->opened) all += p.filename().string() + " ";
    ASSERT_EQ(opened->opened.size(), 3u) << all;
    EXPECT_EQ(opened->opened[0].filename(), "cqr3222.htm");
    EXPECT_EQ(opened->opened[1].filename(), "cqr3222.htm") << "Shift+F1 too";
    EXPECT_EQ(opened->opened[2].filename(), "index.htm") << "the contents for a scene item";
}

TEST_F(ToolsHelpCommandsTest, F1OnADisabledItemUnderThePointerOpensItsMenusPage) {
    CMainFrame& frame = Start(kUserModeSimple);
    auto opened = testing::FakeOpenerOn(app_->GetHelpService());
    QMenu* edit = nullptr;
    QAction* presets = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowEditMenu(frame, edit, presets));
    ASSERT_FALSE(presets->isEnabled()) << "nothing is selected";
    // Sends the move straight to the menu with matching local and global positions, so the real
    // pointer is not needed.
    auto pointAt = [edit](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, edit->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(edit, &move);
    };
    // The item's rectangle is known only once the menu is laid out, so this has to follow the
    // popup call in ShowEditMenu.
    pointAt(edit->actionGeometry(presets).center());
    // With no active action, the page can only be found from the pointer's position, which is the
    // path this test is meant to take.
    ASSERT_EQ(edit->activeAction(), nullptr) << "Qt highlights no disabled item";
    PressF1(edit, Qt::NoModifier);
    PressF1(edit, Qt::ShiftModifier);
    // Off the items: the contents.
    pointAt(QPoint(-5, -5));
    PressF1(edit, Qt::NoModifier);
    edit->hide();

    ASSERT_EQ(opened->opened.size(), 3u);
    EXPECT_EQ(opened->opened[0].filename(), "cqr3222.htm");
    EXPECT_EQ(opened->opened[1].filename(), "cqr3222.htm") << "Shift+F1 too";
    EXPECT_EQ(opened->opened[2].filename(), "index.htm");
}

// F1 in the main window itself (no menu open): the contents.
TEST_F(ToolsHelpCommandsTest, F1InTheMainWindowOpensTheContents) {
    CMainFrame& frame = Start(kUserModeSimple);
    auto opened = testing::FakeOpenerOn(app_->GetHelpService());
    CSplashWnd::HideSplashScreen();  // which takes the first key for itself
    QWidget* tree = frame.GetSplitter()->GetLeftPane()->GetGroupTree();
    // The key goes to a child widget, so the test also shows that the tree does not keep F1 from
    // reaching the help command.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F1);
    ASSERT_EQ(opened->opened.size(), 1u);
    EXPECT_EQ(opened->opened[0].filename(), "index.htm");
}

// Returns an empty string when the file cannot be opened. The caller's search for a title then
// fails, so an unreadable page does not pass unnoticed.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ToolsHelpCommandsTest, EveryTopicTheProgramAsksForHasItsInstalledPage) {
    (void)Start(kUserModeSimple);
    // Starts from the menu topics and adds those that dialogs, forms and start-up use. Duplicates
    // do no harm: such a page is just checked twice.
    std::vector<std::string_view> topics = MenuHelpTopics();
    for (std::string_view t :
         {std::string_view(kStartupHelpTopic), std::string_view(CMergeOrRestoreDlg::kHelpTopic),
          std::string_view(match::kHelpTopic), std::string_view(views::kBaseHelpTopic),
          std::string_view(views::kSceneHelpTopic), std::string_view(views::kLoadHelpTopic),
          std::string_view(views::kConverterHelpTopic)}) {
        topics.push_back(t);
    }
    // Every id a menu item or the accelerators can carry.
    for (int id = 0; id <= 0xFFFF; ++id) {
        // Guards the list itself: a topic that some id can produce but the list lacks would
        // otherwise never have its page checked. Id 0 gives the contents, so the list must hold
        // that topic too.
        const std::string_view t = HelpTopicForId(id);
        if (std::find(topics.begin(), topics.end(), t) == topics.end()) {
            // Not fatal, so the pages already listed are still checked below. The break keeps one
            // missing topic from being reported for thousands of ids.
            ADD_FAILURE() << id << " asks for " << t << ", which the list misses";
            break;
        }
    }
    const CHelpService& help = app_->GetHelpService();
    const std::string contents = ReadFile(help.PageOf(kHelpContentsTopic));
    for (std::string_view topic : topics) {
        const std::filesystem::path page = help.PageOf(topic);
        // An empty path is how PageOf reports a page that is not there. The check is fatal, so the
        // first such topic ends the test.
        ASSERT_FALSE(page.empty()) << topic << " is not installed";
        const std::string text = ReadFile(page);
        EXPECT_NE(text.find("<title>"), std::string::npos) << topic;
        // The contents page need not link to itself. Any other topic must appear in it as an exact
        // quoted link, such as href="using_quorell/cqr3222.htm".
        if (topic != kHelpContentsTopic) {
            EXPECT_NE(contents.find("href=\"" + std::string(topic) + "\""), std::string::npos)
                << "the contents list " << topic;
        }
    }
}

}  // namespace tools_help_commands_test
}  // namespace shell
