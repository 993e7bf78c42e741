// The GUI thread's settings saved in the background while another instance
// holds the settings file: the window never waits for the file, and the user
// hears only of what finally could not be saved.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "network/settings_keys.h"
#include "platform/registry/reg_io.h"
#include "platform/registry/registry.h"
#include "shell/dialogs/preferences_dlg.h"
#include "shell/services/registry_manager.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace settings_background_test {

using platform::HKEY_CURRENT_USER;
using testing::ProcessUntil;

// The settings file held by another instance that does not let go (stopped),
// the GUI thread saving in the background.
class HeldSettingsTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(registry_.SetString("COM2", kCommPort));
        before_ = BeginBackgroundSettings("CorvalaQuorell");
        path_ = platform::Registry::Instance().Status(HKEY_CURRENT_USER).path;
        Hold();
    }
    void TearDown() override {
        Let();
        EndBackgroundSettings(before_);
        ShellTest::TearDown();
    }
    void Hold() {
        // The store's writer may be saving the set-up's change at this moment: the lock is
        // taken once it lets go.
        ASSERT_TRUE(ProcessUntil([&] { return (held_ = platform::registry_detail::TryHiveLock(path_)) >= 0; },
                                 30000));
    }
    void Let() {
        platform::registry_detail::ReleaseHiveLock(path_, held_);
        held_ = -1;
    }
    static std::string Port() {
        std::string port;
        return CRegistryManager().GetString(port, kCommPort) ? port : "<none>";
    }
    static bool AllSaved() { return platform::Registry::Instance().Unsaved(HKEY_CURRENT_USER).empty(); }
    // A message of the event loop: the one box, `form` with `value` in its placeholder.
    void ExpectOneBoxFromTheEventLoop(const char* form, const char* placeholder, const char* value) {
        ASSERT_TRUE(ProcessUntil([&] { return !boxes_.Shown().empty(); }, 30000));
        std::string expected(form);
        expected.replace(expected.find(placeholder), 2, value);
        ExpectOneBox(expected);
    }
    void ExpectOneBox(const std::string& text) {
        const auto shown = boxes_.Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, text);
        EXPECT_EQ(shown[0].caption, "CorvalaQuorell");
    }

    CRegistryManager registry_;
    testing::MessageBoxRecorder boxes_;
    bool before_ = false;
    std::string path_;
    int held_ = -1;
};

TEST_F(HeldSettingsTest, AChangeOnTheGuiThreadIsMadeAtOnceAndSavedOnceTheFileIsFree) {
    EXPECT_TRUE(registry_.SetString("COM9", kCommPort)) << "made, and queued to be saved";
    EXPECT_EQ(Port(), "COM9") << "kept for the run";
    EXPECT_EQ(platform::Registry::Instance().Unsaved(HKEY_CURRENT_USER),
              std::vector<std::string>{std::string(kQuorellSettingsKey) + "\\Comm Port"});
    Let();
    ASSERT_TRUE(ProcessUntil(AllSaved, 30000));
    platform::Registry::Instance().Reload();
    EXPECT_EQ(Port(), "COM9") << "saved to the file";
    EXPECT_TRUE(SaveSettingsBeforeExit("CorvalaQuorell").empty());
    EXPECT_TRUE(boxes_.Shown().empty()) << "nothing to tell";
}

TEST_F(HeldSettingsTest, SettingsStillUnsavedAtExitAreNamedInOneMessage) {
    EXPECT_TRUE(registry_.SetString("COM9", kCommPort));
    EXPECT_TRUE(registry_.SetDword(300, kSplitter));
    EXPECT_TRUE(registry_.SetString("COM8", kCommPort));
    const std::vector<std::string> lost = SaveSettingsBeforeExit("CorvalaQuorell");
    EXPECT_EQ(lost, (std::vector<std::string>{"Comm Port", "Splitter"}));
    ASSERT_NO_FATAL_FAILURE(ExpectOneBox(
        "The following settings could not be saved:\n\nComm Port\nSplitter\n\nAnother program holds the "
        "settings file, or it may not be written. These settings will not be kept."));
    EXPECT_EQ(boxes_.Shown()[0].icon, PromptIcon::Warning);
    Let();
    platform::Registry::Instance().Reload();
    EXPECT_EQ(Port(), "COM2") << "the file holds what it held";
}

// Preferences while another instance holds the file: OK says nothing of a
// change only queued, and both changes reach the file once it is free.
TEST_F(HeldSettingsTest, PreferencesOkWhileTheFileIsHeldSaysNothingAndSavesBothLater) {
    CPreferencesDlg dialog(registry_);
    dialog.AdvancedButton()->click();
    dialog.LockButton()->click();
    dialog.accept();
    EXPECT_TRUE(boxes_.Shown().empty()) << "no \"could not be saved\" for a change only queued";
    Let();
    ASSERT_TRUE(ProcessUntil(AllSaved, 30000));
    EXPECT_TRUE(boxes_.Shown().empty());
    platform::Registry::Instance().Reload();
    uint32_t lock = 0;
    EXPECT_TRUE(registry_.GetDword(lock, kLockSystem));
    EXPECT_EQ(lock, 1u);
    EXPECT_EQ(registry_.GetUserMode(), kUserModeAdvanced);
}

// A settings file that may not be written (its lock cannot be had): the user
// is told once from the event loop, naming the bound; the change is kept and
// saved once the file can be written again.
TEST_F(HeldSettingsTest, AChangeThatCannotBeSavedIsToldOnceFromTheEventLoop) {
    Let();
    std::filesystem::create_directory(path_ + ".lock");
    EXPECT_TRUE(registry_.SetUserMode(kUserModeAdvanced));
    EXPECT_TRUE(registry_.SetDword(1, kLockSystem));
    ASSERT_NO_FATAL_FAILURE(ExpectOneBoxFromTheEventLoop(kSettingsNotSavedInTimeText, "%d", "10"));
    std::filesystem::remove(path_ + ".lock");
    RetryUnsavedSettingsLater();
    ASSERT_TRUE(ProcessUntil(AllSaved, 30000));
    EXPECT_EQ(boxes_.Shown().size(), 1u) << "told once";
    platform::Registry::Instance().Reload();
    EXPECT_EQ(registry_.GetUserMode(), kUserModeAdvanced);
}

// Another instance saves a newer change of a setting changed here while this
// one waits for the file: the newer change stays, and the user is told which
// setting of theirs was not kept.
TEST_F(HeldSettingsTest, AChangeReplacedByANewerOneOfAnotherInstanceIsNamed) {
    EXPECT_TRUE(registry_.SetDword(1, kLockSystem));
    // The other instance, which holds the file, saves its own change of it.
    const std::string tmp = path_ + ".other";
    std::ofstream(tmp, std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" << kQuorellSettingsKey
        << "]\r\n\"Comm Port\"=\"COM2\"\r\n\"Lock System\"=dword:00000007\r\n";
    ASSERT_EQ(std::rename(tmp.c_str(), path_.c_str()), 0);
    Let();
    ASSERT_NO_FATAL_FAILURE(ExpectOneBoxFromTheEventLoop(kSettingsDroppedText, "%s", "Lock System"));
    EXPECT_TRUE(AllSaved());
    uint32_t lock = 0;
    EXPECT_TRUE(registry_.GetDword(lock, kLockSystem));
    EXPECT_EQ(lock, 7u) << "the newer change is what this instance reads too";
}

}  // namespace settings_background_test
}  // namespace shell
