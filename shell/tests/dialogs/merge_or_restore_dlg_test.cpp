/*
 * Drives the dialog through its child widgets, found by object name, and checks that the chosen
 * option, button text, description and picture change together. ExpectShowing compares one
 * complete state, and the first test calls it for restore, merge and restore again, once offline
 * and once online. The remaining tests cover how OK and Cancel end the dialog, and which help page
 * F1 asks for.
 */
#include "shell/dialogs/merge_or_restore_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/common/static_text.h"
#include "shell/tests/find_child.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace merge_or_restore_dlg_test {

using testing::Child;

// One dialog state. The description and bitmap are ids, turned into text and picture by the dialog
// class's own static functions, so the table holds no copied wording.
struct Expected {
    const char* ok;
    int description;
    int bitmap;
};

// Uses only EXPECT checks, so one mismatch still reports the others; the what argument tells which
// mode failed.
void ExpectShowing(CMergeOrRestoreDlg& dlg, const Expected& e, const char* what) {
    EXPECT_EQ(Child<QPushButton>(dlg, "id1")->text().toStdString(), e.ok) << what;
    EXPECT_EQ(
        Child<QLabel>(dlg, "id1037")->text(),
        controls::PlainStaticText(QString::fromLatin1(CMergeOrRestoreDlg::DescriptionText(e.description))))
        << what;
    EXPECT_EQ(dlg.GetShownBitmap(), e.bitmap) << what;
    const QPixmap shown = Child<QLabel>(dlg, "id1042")->pixmap();
    // Drawn at the size of the pixmap on screen, because images of different sizes would compare
    // unequal whatever they show.
    const QImage expected = CMergeOrRestoreDlg::MakePicture(e.bitmap, shown.size()).toImage();
    EXPECT_TRUE(shown.toImage() == expected) << what << ": the picture of bitmap " << e.bitmap;
    // The radio state is derived from the button text: "Merge" demands id1026 checked and id1027
    // clear, and other text demands the reverse.
    const bool merge = std::string(e.ok) == "Merge";
    EXPECT_EQ(dlg.IsMerge(), merge) << what;
    EXPECT_EQ(Child<QRadioButton>(dlg, "id1026")->isChecked(), merge) << what;
    EXPECT_EQ(Child<QRadioButton>(dlg, "id1027")->isChecked(), !merge) << what;
}

TEST(MergeOrRestoreDlgTest, ChoiceDrivesTheButtonTextAndPicture) {
    for (const bool online : {false, true}) {
        const char* mode = online ? "online" : "offline";
        CMergeOrRestoreDlg dlg;
        dlg.SetOnline(online);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Restore or Merge Dali Network");
        const Expected restore{
            "Restore", CMergeOrRestoreDlg::kRestoreDescription,
            online ? CMergeOrRestoreDlg::kRestoreOnlineBitmap : CMergeOrRestoreDlg::kRestoreOfflineBitmap};
        const Expected merge{
            "Merge", CMergeOrRestoreDlg::kMergeDescription,
            online ? CMergeOrRestoreDlg::kMergeOnlineBitmap : CMergeOrRestoreDlg::kMergeOfflineBitmap};
        // No click comes first, so this also fixes restore as the initial choice.
        ExpectShowing(dlg, restore, mode);
        EXPECT_TRUE(Child<QLabel>(dlg, "id1037")->text().contains("(Physical & Virtual)"));
        EXPECT_EQ(controls::StaticTextFaults(dlg), std::vector<std::string>{});
        testing::SaveScreenshot(dlg, std::string("merge_or_restore_restore_") + mode);

        QTest::mouseClick(Child<QRadioButton>(dlg, "id1026"), Qt::LeftButton);
        ExpectShowing(dlg, merge, mode);
        EXPECT_EQ(controls::StaticTextFaults(dlg), std::vector<std::string>{});
        testing::SaveScreenshot(dlg, std::string("merge_or_restore_merge_") + mode);

        QTest::mouseClick(Child<QRadioButton>(dlg, "id1027"), Qt::LeftButton);
        ExpectShowing(dlg, restore, mode);
    }
}

TEST(MergeOrRestoreDlgTest, OkAcceptsTheChoiceCancelRejectsIt) {
    CMergeOrRestoreDlg dlg;
    dlg.show();
    QTest::mouseClick(dlg.findChild<QRadioButton*>("id1026"), Qt::LeftButton);
    QTest::mouseClick(dlg.findChild<QPushButton*>("id1"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.IsMerge());

    CMergeOrRestoreDlg second;
    second.show();
    QTest::mouseClick(second.findChild<QPushButton*>("id1036"), Qt::LeftButton);
    EXPECT_EQ(second.result(), QDialog::Rejected);
    // Nothing was picked here, so the initial restore choice must still stand after Cancel.
    EXPECT_FALSE(second.IsMerge());
}

TEST(MergeOrRestoreDlgTest, F1OpensItsHelpPage) {
    CMergeOrRestoreDlg dlg;
    std::vector<std::string> opened;
    // The topic arrives as a string_view, so it is copied into a string that outlives the call.
    dlg.SetHelpOpener([&](std::string_view topic) { opened.emplace_back(topic); });
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg, qt_testing::kWindowWaitMs));
    QTest::keyClick(dlg.findChild<QRadioButton*>("id1027"), Qt::Key_F1);
    // This has to be an ASSERT: front() below is undefined on an empty vector.
    ASSERT_EQ(opened, std::vector<std::string>{"using_quorell/cqr5230.htm"});
    dlg.close();
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::path(QUORELL_RESOURCES_DIR) / "help" / opened.front()));
}

}  // namespace merge_or_restore_dlg_test
}  // namespace shell
