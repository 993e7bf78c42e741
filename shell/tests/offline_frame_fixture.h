/*
 * StartOffline installs the files first, then builds the application on them and launches it
 * through the frame keeper, and TearDown undoes this in reverse.
 */
#pragma once

// A started program on its offline default: the application with its main
// window, no USB interfaces, the installation's icons and help.

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "engines/engine_factory.h"
#include "platform/hid/hid_device.h"
#include "shell/app/corvala_quorell_app.h"
#include "shell/frame/main_frame.h"
#include "shell/tests/frame_keeper.h"
#include "shell/tests/shell_fixture.h"

namespace shell::testing {

class NoUsbInterfaces final : public platform::HidEnumerator {
public:
    std::vector<platform::HidDeviceInfo> Enumerate(std::uint16_t, std::uint16_t) override { return {}; }
    std::unique_ptr<platform::HidDevice> Open(std::string_view) override { return nullptr; }
};

class OfflineFrameTest : public ShellTest {
protected:
    void TearDown() override {
        // The application exits and is destroyed before the base class cleans up; app_ is null
        // when a test never called StartOffline.
        if (app_) app_->ExitInstance();
        app_.reset();
        ShellTest::TearDown();
    }
    CMainFrame& StartOffline(const std::vector<std::string>& args) {
        Install();
        InstallResources();
        app_ = std::make_unique<CCorvalaQuorellApp>(Installation(), &GetEngineFactory());
        CMainFrame* frame =
            LaunchOffline(*app_, frame_, args, [] { return std::make_unique<NoUsbInterfaces>(); });
        // Handles the events that start-up left queued before the test sees the window.
        QCoreApplication::processEvents();
        return *frame;
    }

    // Declared before app_ so that it is destroyed after it: the frame factory installed in the
    // application holds a pointer to this keeper.
    CFrameKeeper frame_;
    std::unique_ptr<CCorvalaQuorellApp> app_;
};

}  // namespace shell::testing
