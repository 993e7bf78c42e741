// The keys of the Tools dialogs with a real keyboard under the window
// manager: F1 opens the page of the Tools menu, as the status line promises,
// and Esc in an open list of Send Command's controls closes only the list.

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>

#include <gtest/gtest.h>

#include "platform/com/registration.h"
#include "resources/resource_ids.h"
#include "shell/dialogs/send_command_dlg.h"
#include "shell/frame/frame_commands.h"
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

}  // namespace dialog_keys_wm_test
}  // namespace shell
