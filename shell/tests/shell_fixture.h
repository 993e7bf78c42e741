#pragma once

// Test support of the shell: a QApplication for the whole run (offscreen), a
// private pair of hives per test, an installation folder, and a message-box
// hook that records each box and answers from a script.

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "shell/app/installation.h"
#include "shell/services/message_box.h"
#include "testing/qt/process_until.h"

namespace shell::testing {

using qt_testing::ProcessUntil;

// Records the boxes shown and answers them in turn (Ok / Cancel when the
// script is empty).
class MessageBoxRecorder {
public:
    MessageBoxRecorder() {
        controls::SetMessageBoxHook([this](const controls::MessageBoxRequest& hooked) {
            const MessageBoxRequest r = FromHookRequest(hooked);
            std::lock_guard lock(mutex_);
            shown_.push_back(r);
            if (!answers_.empty()) {
                const PromptChoice c = answers_.front();
                answers_.pop_front();
                return ToHookAnswer(c);
            }
            return ToHookAnswer(r.buttons == PromptButtons::Ok ? PromptChoice::Ok : PromptChoice::Cancel);
        });
    }
    ~MessageBoxRecorder() { controls::SetMessageBoxHook({}); }

    void Answer(PromptChoice c) {
        std::lock_guard lock(mutex_);
        answers_.push_back(c);
    }
    std::vector<MessageBoxRequest> Shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& r : Shown()) texts.push_back(r.text);
        return texts;
    }

private:
    mutable std::mutex mutex_;
    std::vector<MessageBoxRequest> shown_;
    std::deque<PromptChoice> answers_;
};

// A temporary folder holding both hives (named by the environment) and an
// installation prefix.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A parameterised test's name holds a '/': kept, it would make a folder the clean-up leaves.
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = std::filesystem::temp_directory_path() /
               ("quorell-shell-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "share" / kShareFolderName);
        setenv("QUORELL_USER_HIVE", (dir_ / "user.reg").c_str(), 1);
        setenv("QUORELL_MACHINE_HIVE", MachineHive().c_str(), 1);
        platform::Registry::Instance().Reload();
    }
    void TearDown() override {
        platform::Registry::Instance().SetInstallationMode(false);
        platform::Registry::Instance().SetInstallPrefix("");
        platform::Registry::Instance().Reload();
        unsetenv("QUORELL_USER_HIVE");
        unsetenv("QUORELL_MACHINE_HIVE");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path MachineHive() const { return dir_ / "share" / kShareFolderName / "machine.reg"; }
    CInstallation Installation() const { return CInstallation::AtPrefix(dir_); }

    // The installation step's values, written as the installer writes them.
    void Install() {
        ASSERT_EQ(WriteInstallationValues(dir_), 0);
        platform::Registry::Instance().Reload();
    }
    // Icons and help of the source tree, linked into the installation.
    void InstallResources() {
        const std::filesystem::path share = dir_ / "share" / kShareFolderName;
        std::filesystem::create_directory_symlink(std::filesystem::path(QUORELL_RESOURCES_DIR) / "icons",
                                                  share / "icons");
        std::filesystem::create_directory_symlink(std::filesystem::path(QUORELL_RESOURCES_DIR) / "help",
                                                  share / "help");
    }
    // Removes one installation value from the machine hive.
    void Uninstall(const char* value) {
        platform::Registry::Instance().SetInstallationMode(true);
        platform::RegKey key;
        ASSERT_EQ(key.Open(platform::RegKey(platform::HKEY_LOCAL_MACHINE), "Software\\Ostrel\\Quorell",
                           platform::KEY_ALL_ACCESS),
                  platform::ERROR_SUCCESS);
        ASSERT_EQ(key.DeleteValue(value), platform::ERROR_SUCCESS);
        platform::Registry::Instance().SetInstallationMode(false);
    }
    platform::RegKey UserKey() {
        platform::RegKey key;
        EXPECT_EQ(key.Create(platform::RegKey(platform::HKEY_CURRENT_USER), "Software\\Ostrel\\Quorell"),
                  platform::ERROR_SUCCESS);
        return key;
    }
    platform::RegKey MachineKey() {
        platform::Registry::Instance().SetInstallationMode(true);
        platform::RegKey key;
        EXPECT_EQ(key.Create(platform::RegKey(platform::HKEY_LOCAL_MACHINE), "Software\\Ostrel\\Quorell"),
                  platform::ERROR_SUCCESS);
        return key;
    }

    std::filesystem::path dir_;
};

// Saves a widget's picture under the build's screenshots folder.
inline void SaveScreenshot(QWidget& widget, const std::string& name) {
    std::filesystem::create_directories(QUORELL_SCREENSHOT_DIR);
    const std::string path = std::string(QUORELL_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(widget.grab().save(QString::fromStdString(path))) << path;
}

}  // namespace shell::testing
