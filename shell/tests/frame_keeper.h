#pragma once

// Gives the application its main window through the frame factory and keeps
// that window at hand, so a test reaches the concrete frame it tests. The
// keeper outlives the application it is installed in.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/app/corvala_quorell_app.h"
#include "shell/frame/main_frame.h"

namespace shell::testing {

class CFrameKeeper {
public:
    // The factory, with the USB interface enumerator's factory (none: the system's).
    void Install(CCorvalaQuorellApp& app, CMainFrame::EnumeratorFactory enumerators = {}) {
        app.SetFrameFactory([this, enumerators = std::move(enumerators)](
                                CCorvalaQuorellApp& a) -> std::unique_ptr<IShellFrame> {
            std::unique_ptr<CMainFrame> frame = CMainFrame::Create(a, enumerators);
            frame_ = frame.get();
            return frame;
        });
    }
    // The window last made (null before, or when it could not be made).
    CMainFrame* Get() const { return frame_; }

private:
    CMainFrame* frame_ = nullptr;
};

// Starts `app` with `args` on a window `keeper` keeps, offline: the start-up
// dialog is not the subject of the tests that use it. The window, or null.
inline CMainFrame* LaunchOffline(CCorvalaQuorellApp& app, CFrameKeeper& keeper,
                                 const std::vector<std::string>& args,
                                 CMainFrame::EnumeratorFactory enumerators = {}) {
    keeper.Install(app, std::move(enumerators));
    app.SetOnlineOfflineTask([](CCorvalaQuorellApp& a) {
        a.SetOnline(false);
        a.GetUpdateExitEvent().Set();
    });
    EXPECT_TRUE(app.InitInstance(args));
    CMainFrame* frame = keeper.Get();
    EXPECT_NE(frame, nullptr);
    return frame;
}

}  // namespace shell::testing
