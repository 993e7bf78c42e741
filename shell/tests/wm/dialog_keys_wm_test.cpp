// The keys of the Tools dialogs with a real keyboard under the window
// manager: F1 opens the page of the Tools menu, as the status line promises,
// and Esc in an open list of Send Command's controls closes only the list.
// A message box of many entries stays on the screen: Tab reaches its list,
// Page Down scrolls it to the last entry, Enter presses OK.

#include <string>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/com/registration.h"
#include "resources/resource_ids.h"
#include "shell/dialogs/send_command_dlg.h"
#include "network/dali_procedures.h"
#include "network/worker_threads.h"
#include "shell/frame/frame_commands.h"
#include "shell/services/message_box.h"
#include "shell/tests/fake_page_opener.h"
#include "shell/tests/wm/wm_frame_fixture.h"

namespace shell {
namespace dialog_keys_wm_test {

using namespace testing::wm;

class UnderWindowManagerDialogs : public testing::wm::WindowManagerFrameWithModulesTest {};

TEST_F(UnderWindowManagerDialogs, F1InPreferencesAndSendCommandOpensTheToolsMenuPage) {
    CMainFrame& frame = Start();
    ShowFrame(frame);
    auto pages = testing::FakeOpenerOn(app_->GetHelpService());

    bool shown = false;
    frame.GetFrameCommands()->SetDialogRunner([&](QDialog& dialog) {
        if (ShowActive(&dialog)) {
            shown = true;
            EXPECT_TRUE(Key("F1"));
            EXPECT_TRUE(WaitFor([&] { return !pages->opened.empty(); })) << "F1 in Preferences did nothing";
        }
        return QDialog::Rejected;
    });
    frame.OnCommand(res::ID_TOOLS_PREFERENCES);
    ASSERT_TRUE(shown) << "Preferences did not show";
    ASSERT_EQ(pages->opened.size(), 1u);
    EXPECT_EQ(pages->opened[0].filename(), "cqr3224.htm");

    frame.OnCommand(res::ID_TOOLS_SEND_COMMAND);
    CSendCommandDlg* send = frame.GetFrameCommands()->GetSendCommandDlg();
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(ShowActive(send));
    ASSERT_TRUE(Key("F1"));
    ASSERT_TRUE(WaitFor([&] { return pages->opened.size() == 2; })) << "F1 in Send Command did nothing";
    EXPECT_EQ(pages->opened[1].filename(), "cqr3224.htm");

    // The lists of its address and command controls: Esc closes the list, not the dialog.
    int lists = 0;
    for (QComboBox* list : send->findChildren<QComboBox*>()) {
        if (!list->isVisible() || !list->isEnabled() || list->count() < 2) continue;
        SCOPED_TRACE(list->objectName().toStdString());
        ++lists;
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == send; }));
        ASSERT_TRUE(OpenList(list)) << "the list did not open";
        if (lists == 1) SaveScreen("wm_send_command_list_open");
        ASSERT_TRUE(Key("Escape"));
        ASSERT_TRUE(WaitFor([&] { return !list->view()->isVisible(); }));
        QTest::qWait(200);
        ASSERT_TRUE(send->isVisible()) << "Esc in the list closed Send Command";
    }
    EXPECT_GT(lists, 0);
    send->close();
}

std::string Text(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
           std::to_string(r.y());
}

TEST_F(UnderWindowManagerDialogs, ABoxOfManyEntriesStaysOnTheScreenAndItsListScrollsByKeys) {
    CMainFrame& frame = Start();
    ShowFrame(frame);
    std::vector<int32_t> entries;
    for (int a = 0; a < 30; ++a) entries.push_back((a << 8) | RefreshCode::kLongAddressChanged);
    entries.push_back(0);
    const MessageBoxRequest request = MakeMessageBox(BuildRefreshMessages(entries), app_->GetAppName(),
                                                     PromptButtons::Ok, PromptIcon::Warning);

    bool driven = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            ADD_FAILURE() << "no box";
            return;
        }
        const auto drive = [&] {
            ASSERT_TRUE(ShowActive(box));
            const QRect screen = box->screen()->geometry();
            // The window manager frames and places the box after it shows: wait for where it puts it.
            EXPECT_TRUE(WaitFor([&] { return screen.contains(box->frameGeometry()); }))
                << "the whole box is on the screen: its frame " << Text(box->frameGeometry())
                << ", the screen " << Text(screen) << ", the area available "
                << Text(box->screen()->availableGeometry());
            auto* list = box->findChild<QScrollArea*>(QString::fromLatin1(kMessageEntriesName));
            ASSERT_NE(list, nullptr);
            SaveScreen("wm_message_box_many_entries");
            ASSERT_TRUE(Key("Tab"));
            ASSERT_TRUE(WaitFor([&] { return list->hasFocus(); })) << "Tab does not reach the list";
            ASSERT_TRUE(Key("Next"));
            EXPECT_TRUE(WaitFor([&] { return list->verticalScrollBar()->value() > 0; })) << "Page Down";
            // Page by page to the last entry.
            QScrollBar* bar = list->verticalScrollBar();
            for (int page = 0; page < 20 && bar->value() < bar->maximum(); ++page) {
                const int before = bar->value();
                ASSERT_TRUE(Key("Next"));
                ASSERT_TRUE(WaitFor([&] { return bar->value() > before; }))
                    << "Page Down stopped at " << before;
            }
            EXPECT_EQ(bar->value(), bar->maximum()) << "the last entry is reached";
            ASSERT_TRUE(Key("Return"));
            driven = WaitFor([&] { return !box->isVisible(); });
        };
        drive();
        // A failed step leaves no box waiting.
        if (box->isVisible()) box->done(0);
    });
    const PromptChoice choice = ShowMessageBox(request);
    EXPECT_TRUE(driven) << "Enter in the list did not close the box";
    if (driven) {
        EXPECT_EQ(choice, PromptChoice::Ok);
    }
}

}  // namespace dialog_keys_wm_test
}  // namespace shell
