// The About box with its texts and its hidden service-mode gesture, the
// Preferences dialog, and the splash.
#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/services/registry_manager.h"
#include "shell/app/splash_wnd.h"
#include "shell/dialogs/about_dlg.h"
#include "shell/dialogs/preferences_dlg.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace about_preferences_test {

using testing::ProcessUntil;

// Modes 2 and 3 have a text; the others tried, on both sides of that pair, give an empty string
// rather than a fallback name.
TEST(AboutTexts, UserModeVersionAndCompany) {
    EXPECT_EQ(AboutUserModeText(2), "User Mode: Ostrel");
    EXPECT_EQ(AboutUserModeText(3), "User Mode: Test");
    for (uint32_t mode : {0u, 1u, 4u}) EXPECT_EQ(AboutUserModeText(mode), "") << mode;
    // The minor number is padded to two digits, so 5 reads as 05, while 12 fills both places and
    // the major number gets no padding. The line break at the end is part of the text.
    EXPECT_EQ(AboutInterfaceVersionText(2, 5), "Interface Version: 2.05\n");
    EXPECT_EQ(AboutInterfaceVersionText(0, 0), "Interface Version: 0.00\n");
    EXPECT_EQ(AboutInterfaceVersionText(10, 12), "Interface Version: 10.12\n");
    // Only the first literal backslash-n becomes a blank and a line break.
    EXPECT_EQ(AboutCompanyText("Alpha\\nBeta"), "Alpha \nBeta");
    // The input holds two backslash-n pairs. Only the first is turned into a real line break; the
    // second stays as two plain characters.
    EXPECT_EQ(AboutCompanyText("A\\nB\\nC"), "A \nB\\nC");
    EXPECT_EQ(AboutCompanyText("Plain"), "Plain");
}

// Table of the hidden gesture. The accepted rows use the right or middle button near the top left
// corner, with Alt plus Shift or Ctrl. Position 9 still counts, while 10 down or 12 across is
// already outside.
TEST(AboutGesture, CornerButtonModifiersAndLeftAlt) {
    struct Case {
        Qt::MouseButton button;
        QPoint pos;
        Qt::KeyboardModifiers modifiers;
        bool leftAlt;
        bool switches;
    };
    // Holds Alt as well as Ctrl, so the last row, with Alt alone, differs from it only by the
    // missing Ctrl.
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier | Qt::AltModifier;
    const Case cases[] = {
        {Qt::RightButton, {5, 5}, ctrl, true, true},
        {Qt::MiddleButton, {9, 9}, Qt::ShiftModifier | Qt::AltModifier, true, true},
        {Qt::RightButton, {12, 5}, ctrl, true, false},
        {Qt::RightButton, {5, 10}, ctrl, true, false},
        {Qt::RightButton, {5, 5}, ctrl, false, false},  // right Alt
        {Qt::LeftButton, {5, 5}, ctrl, true, false},
        {Qt::RightButton, {5, 5}, Qt::AltModifier, true, false},  // neither Shift nor Ctrl
    };
    // Each refused row differs from the first row in one condition only, so a failure points to
    // the check that let it through.
    for (const Case& c : cases) {
        EXPECT_EQ(IsServiceModeGesture(c.button, c.pos, c.modifiers, c.leftAlt), c.switches)
            << c.button << " at " << c.pos.x() << "," << c.pos.y();
    }
}

class AboutDlgTest : public ::testing::Test {
protected:
    AboutInfo Info() {
        AboutInfo info;
        info.appName = "CorvalaQuorell";
        // The doubled backslash puts the two characters backslash and n into the name, which the
        // dialog has to turn into a line break itself.
        info.companyName = "Ostrel Lighting\\nControls Division";
        // Mode 1 has no text of its own, which is why the tests expect an empty user mode line.
        info.userMode = 1;
        info.interfaceMajor = 2;
        info.interfaceMinor = 5;
        return info;
    }
    // Builds the press by hand because the keysym has to travel as the event's native virtual key,
    // which is how left and right Alt can be told apart. sendEvent delivers at once, so the dialog
    // has seen the key before the double click that follows.
    static void SendAltKey(QWidget& to, quint32 keysym) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, 64, keysym, 0);
        QApplication::sendEvent(&to, &press);
    }
    // Counts the runs of the callback given to the dialog. It goes on counting across several
    // dialogs in one test, and starts at 0 in each test because the fixture is made anew.
    int switches_ = 0;
};

TEST_F(AboutDlgTest, ShowsItsTextsAndLooksFinished) {
    AboutInfo info = Info();
    info.icon = QIcon(QStringLiteral(QUORELL_RESOURCES_DIR "/icons/app.png"));
    CAboutDlg dialog(info, [this] { ++switches_; });
    EXPECT_EQ(dialog.windowTitle(), "About CorvalaQuorell");
    EXPECT_EQ(dialog.NameText(), "CorvalaQuorell Version 2.5.0");
    EXPECT_EQ(dialog.InterfaceVersionText(), "Interface Version: 2.05\n");
    EXPECT_EQ(dialog.UserModeText(), "");
    EXPECT_EQ(dialog.CompanyText(), "Ostrel Lighting \nControls Division");
    dialog.show();
    testing::SaveScreenshot(dialog, "about_dialog");
}

TEST_F(AboutDlgTest, RightDoubleClickInTheCornerWithCtrlAndLeftAltSwitches) {
    // No native key codes (the offscreen platform): any Alt counts.
    {
        CAboutDlg dialog(Info(), [this] { ++switches_; });
        dialog.show();
        // Everything is right here but the place: x is 12, outside the corner. The left button
        // inside the corner is refused next, so the count can reach 1 only through the third
        // double click.
        QTest::mouseDClick(&dialog, Qt::RightButton, Qt::ControlModifier | Qt::AltModifier, QPoint(12, 5));
        EXPECT_EQ(switches_, 0);
        QTest::mouseDClick(&dialog, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, QPoint(5, 5));
        EXPECT_EQ(switches_, 0);
        QTest::mouseDClick(&dialog, Qt::RightButton, Qt::ControlModifier | Qt::AltModifier, QPoint(5, 5));
        EXPECT_EQ(switches_, 1);
        EXPECT_EQ(dialog.UserModeText(), "") << "the box itself does not change";
    }
    // Where the window system names the key, the right Alt does not count.
    CAboutDlg dialog(Info(), [this] { ++switches_; });
    // A new dialog has seen no Alt key yet, so nothing carries over from the block above except
    // the count, which stands at 1.
    dialog.show();
    // 0xFFEA is the X11 keysym of the right Alt and 0xFFE9, sent further down, that of the left.
    // The count must stay at 1 after the first and reach 2 after the second, so the latest Alt
    // press decides.
    SendAltKey(dialog, 0xFFEA);
    QTest::mouseDClick(&dialog, Qt::RightButton, Qt::ControlModifier | Qt::AltModifier, QPoint(5, 5));
    EXPECT_EQ(switches_, 1);
    SendAltKey(dialog, 0xFFE9);
    QTest::mouseDClick(&dialog, Qt::MiddleButton, Qt::ShiftModifier | Qt::AltModifier, QPoint(5, 5));
    EXPECT_EQ(switches_, 2);
}

class PreferencesDlgTest : public testing::ShellTest {
protected:
    CRegistryManager registry_;
    uint32_t Lock() {
        // Starts at 99, a value no test stores, so a read that leaves the variable alone cannot
        // pass for a stored 0 or 1.
        uint32_t v = 99;
        (void)registry_.GetDword(v, kLockSystem);
        return v;
    }
};

TEST_F(PreferencesDlgTest, ShowsTheModeAndTheLockAndStoresThemOnOk) {
    // Both values are stored before the dialog is built, because the buttons are checked straight
    // after construction with no separate loading step.
    registry_.SetUserMode(kUserModeAdvanced);
    registry_.SetDword(1, kLockSystem);
    CPreferencesDlg dialog(registry_);
    EXPECT_EQ(dialog.windowTitle(), "Preferences");
    EXPECT_FALSE(dialog.SimpleButton()->isChecked());
    EXPECT_TRUE(dialog.AdvancedButton()->isChecked());
    EXPECT_TRUE(dialog.LockButton()->isChecked());
    EXPECT_EQ(dialog.LockButton()->text(), "Lock system on closure");
    dialog.show();
    testing::SaveScreenshot(dialog, "preferences_dialog");
    dialog.SimpleButton()->click();
    dialog.LockButton()->click();
    // Both controls were clicked away from their stored state, so the values read back below can
    // only come from this accept: advanced becomes simple, and the lock goes from 1 to 0.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(registry_.GetUserMode(), kUserModeSimple);
    EXPECT_EQ(Lock(), 0u);
}

TEST_F(PreferencesDlgTest, TheMakersModesCheckNeitherAndOkKeepsThem) {
    for (uint32_t mode : {kUserModeService, kUserModeProductionTest}) {
        registry_.SetUserMode(mode);
        CPreferencesDlg dialog(registry_);
        EXPECT_FALSE(dialog.SimpleButton()->isChecked()) << mode;
        EXPECT_FALSE(dialog.AdvancedButton()->isChecked()) << mode;
        EXPECT_FALSE(dialog.LockButton()->isChecked()) << "entry 12 is not 1";
        // With neither radio button checked, accepting must leave the stored mode alone instead of
        // falling back to simple or advanced.
        dialog.accept();
        EXPECT_EQ(registry_.GetUserMode(), mode);
    }
}

TEST_F(PreferencesDlgTest, CancelStoresNothing) {
    registry_.SetUserMode(kUserModeSimple);
    registry_.SetDword(0, kLockSystem);
    CPreferencesDlg dialog(registry_);
    // Both settings are changed before the reject, so a write of either one would show in the
    // checks that follow.
    dialog.AdvancedButton()->click();
    dialog.LockButton()->click();
    dialog.reject();
    EXPECT_EQ(registry_.GetUserMode(), kUserModeSimple);
    EXPECT_EQ(Lock(), 0u);
}

TEST_F(PreferencesDlgTest, OkTellsTheUserWhenTheChangeCouldNotBeSaved) {
    testing::MessageBoxRecorder boxes;
    registry_.SetUserMode(kUserModeSimple);
    // A folder where the settings file's lock must be: no change can be saved.
    std::filesystem::create_directory(dir_ / "user.reg.lock");
    CPreferencesDlg dialog(registry_);
    dialog.AdvancedButton()->click();
    dialog.accept();
    // An ASSERT rather than an EXPECT, because the next line takes the first recorded box and
    // needs the list not to be empty.
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{kSettingsNotSavedText});
    EXPECT_EQ(boxes.Shown().front().caption, "Preferences");
    // Kept in memory, and saved once the lock can be had again.
    EXPECT_EQ(registry_.GetUserMode(), kUserModeAdvanced);
    std::filesystem::remove(dir_ / "user.reg.lock");
    // Storing another entry also writes out the mode that was kept in memory. The reload then
    // reads the file again, so the last check proves the mode reached the file and not just
    // memory.
    EXPECT_TRUE(registry_.SetDword(1, kLockSystem));
    platform::Registry::Instance().Reload();
    EXPECT_EQ(registry_.GetUserMode(), kUserModeAdvanced);
}

// A settings file another program made unusable refuses the change: OK says it
// is not saved, never that it is kept.
TEST_F(PreferencesDlgTest, OkSaysTheChangeIsNotSavedWhenTheSettingsFileCannotBeUsed) {
    testing::MessageBoxRecorder boxes;
    // The length is given because the content has a zero byte in it: built from the bare literal,
    // the string would stop after 10 of its 13 bytes. The temporary stream closes at the end of
    // the statement, so the file is complete before the reload.
    std::ofstream(dir_ / "user.reg", std::ios::binary) << std::string("\x01garbage\xff\xfe\x00!!", 13);
    platform::Registry::Instance().Reload();
    CPreferencesDlg dialog(registry_);
    dialog.AdvancedButton()->click();
    dialog.accept();
    // Unlike a lock that cannot be had, where the change waits in memory for a later save, an
    // unusable file gets a different text and leaves nothing pending.
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{kSettingsRefusedText});
    EXPECT_TRUE(platform::Registry::Instance().Unsaved(platform::HKEY_CURRENT_USER).empty())
        << "nothing kept";
}

// The counterpart of the two failures above: the same change with a usable file must bring up no
// box.
TEST_F(PreferencesDlgTest, OkSaysNothingWhenTheChangeIsSaved) {
    testing::MessageBoxRecorder boxes;
    CPreferencesDlg dialog(registry_);
    dialog.AdvancedButton()->click();
    dialog.accept();
    EXPECT_TRUE(boxes.Shown().empty());
}

class SplashTest : public ::testing::Test {
protected:
    // The splash is reached through static functions, so it would outlive the test. It is hidden
    // first, then the event loop runs until it is gone, and only then is it switched off for the
    // next test.
    void TearDown() override {
        CSplashWnd::HideSplashScreen();
        ProcessUntil([] { return CSplashWnd::Current() == nullptr; });
        CSplashWnd::EnableSplashScreen({}, false);
    }
};

TEST_F(SplashTest, WithoutItsPictureItIs520By390AndGoesAtItsFirstPaint) {
    QWidget owner;
    owner.show();
    CSplashWnd::EnableSplashScreen("/nonexistent/splash.png", true);
    CSplashWnd::ShowSplashScreen(&owner);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    EXPECT_EQ(CSplashWnd::Current()->size(), QSize(520, 390));
    // Closed on the next turn of the event loop, long before its second is up.
    QPointer<CSplashWnd> splash = CSplashWnd::Current();
    QCoreApplication::processEvents();
    EXPECT_TRUE(splash.isNull() || !splash->isVisible());
    EXPECT_TRUE(ProcessUntil([] { return CSplashWnd::Current() == nullptr; }));
}

TEST_F(SplashTest, AKeyPressEndsItAndDoesNothingElse) {
    const std::string picture = std::string(QUORELL_RESOURCES_DIR) + "/icons/splash.png";
    QWidget owner;
    owner.show();
    CSplashWnd::EnableSplashScreen(picture, true);
    CSplashWnd::ShowSplashScreen(&owner);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    QCoreApplication::processEvents();
    ASSERT_NE(CSplashWnd::Current(), nullptr) << "a readable picture stays";
    // Counts the key presses that reach it. It needs neither showing nor focus, since sendEvent
    // addresses it directly.
    struct KeyCounter : QWidget {
        int keys = 0;
        void keyPressEvent(QKeyEvent*) override { ++keys; }
    } target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // The press is sent to another widget yet never arrives there, so the splash has to see the
    // application's events before their receivers do. sendEvent returns true because the press was
    // handled on the way.
    EXPECT_TRUE(QApplication::sendEvent(&target, &press));
    EXPECT_EQ(target.keys, 0) << "consumed";
    EXPECT_TRUE(ProcessUntil([] { return CSplashWnd::Current() == nullptr; }));
    QKeyEvent again(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&target, &again);
    EXPECT_EQ(target.keys, 1) << "the splash has gone";
}

}  // namespace about_preferences_test
}  // namespace shell
