/*
 * Runs the application object in one process and checks it from outside, from start-up and its
 * failures to network events, progress, prompts, help and the history window. AppTest makes the
 * application around either the real main frame or RecordingFrame, whose log shows which view
 * actions ran and in which order. Most tests begin with Started(), which installs the settings,
 * starts the application and throws away the start-up's log entries. Events are then raised on
 * short-lived threads and take effect only when the event loop is turned, by Settle() for work
 * already posted or by ProcessUntil() for a result that takes time. The application must be
 * destroyed before the base fixture is torn down.
 */
#include "shell/app/corvala_quorell_app.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QAbstractButton>
#include <QKeyEvent>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <thread>

#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "network/dali_subnet.h"
#include "platform/bridge/gui_bridge.h"
#include "platform/com/hresult.h"
#include "platform/testing/stress_rounds.h"
#include "shell/dialogs/dual_progress.h"
#include "shell/frame/main_frame.h"
#include "shell/app/run_program.h"
#include "shell/app/splash_wnd.h"
#include "shell/tests/frame_keeper.h"
#include "shell/tests/fake_page_opener.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace app_test {

using testing::MessageBoxRecorder;
using testing::ProcessUntil;

// Our threads only: Qt's global pool (image conversions and drawing use it)
// keeps idle threads for a while, so they are let go first.
int ThreadCount() {
    QThreadPool::globalInstance()->waitForDone();
    int n = 0;
    // Linux lists the threads of the process here, one entry each named by its number; "." and
    // ".." are dropped by their first character.
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The count before a run: a first thread is made and joined, so that a
// sanitizer's helper thread (started with the first thread) is counted too.
int BaselineThreadCount() {
    std::thread([] {}).join();
    return ThreadCount();
}

// Records what the application asks of its main window and channel graph.
class RecordingFrame final : public QMainWindow, public IShellFrame, public IChannelGraph {
public:
    explicit RecordingFrame(CCorvalaQuorellApp& app) : app_(app) {}

    ISendCommandDlg* GetSendCommandDlg() override { return nullptr; }
    CHidDeviceList* GetHidDeviceList() override { return nullptr; }
    QWidget* GetWidget() override { return this; }
    // The query flag is not logged, so the log cannot tell a refresh that asks the bus from one
    // that does not.
    void RefreshViews(bool) override { Log("refresh"); }
    void RedrawMenuBar() override { Log("menu"); }
    // ShowOnlineState is not overridden, so its default in IShellFrame ends here too and leaves
    // the same entry.
    void SetOnlineStatus(bool online) override { Log(online ? "online" : "offline"); }
    // The entry tells whether the application still had its network at that moment, which lets the
    // test of New check that the views are emptied first.
    void ClearTrees() override { Log(app_.GetNetwork() ? "trees cleared, network alive" : "trees cleared"); }
    // Window and channel graph are one object here, so calls to the graph land in the same
    // recorder.
    IChannelGraph* GetChannelGraph() override { return this; }
    void SetTabStripEnabled(bool) override {}

    // Runs on the raising thread and therefore keeps out of the log, which has no lock. The thread
    // id is written before the atomic, so a reader that has seen the new value may also read the
    // id.
    void OnSystemNotify(int code, int32_t param) override {
        notifyThread = std::this_thread::get_id();
        notified = code * 1000 + param;
    }
    void InitChannels(int count) override { channels = count; }
    int GetChannelCapacity() const override { return channels; }
    // 2 is the interface's answer for an engine that was not added; no engine is kept.
    int AddEngine(ILoadEngine*) override { return 2; }
    // Counts the calls and ignores the address: from 63 channels, one call for each address 0..62
    // brings the count to 0.
    int RemoveChannel(int) override {
        --channels;
        return 0;
    }
    int SaveChannelOrder(platform::Stream*) override { return 0; }
    int LoadChannelOrder(platform::Stream*) override { return 0; }

    // Hands the entries over and leaves the log empty, so each check sees only what happened since
    // the one before.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        out.swap(log_);
        return out;
    }

    std::atomic<int> notified{0};
    std::thread::id notifyThread;
    int channels = 0;

private:
    // Not locked: entries may come on the GUI thread only, as IShellFrame demands of its callers.
    void Log(const std::string& s) { log_.push_back(s); }
    CCorvalaQuorellApp& app_;
    std::vector<std::string> log_;
};

// A short, fixed turn of the event loop: posted work and idle passes run.
void Settle() {
    // Each pass ends after about 5 ms or as soon as nothing is pending, so this is no wait for a
    // worker. Several passes are needed because serviced work may post more work.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Fixture for one application at a time. The frame factory, the recorder of message boxes and the
// frame keeper are set up before the start; InitInstance is left to the test or to Started().
class AppTest : public testing::ShellTest {
protected:
    // The read-curve request is kept outside the application object, so it is cleared before and
    // after every test; otherwise a test that passes /READCURVE would change the next one.
    void SetUp() override {
        ShellTest::SetUp();
        SetReadCurveRequested(false);
    }
    void TearDown() override {
        // Destroyed here and not with the other members, so that its destructor runs while the
        // base fixture is still set up.
        app_.reset();
        SetReadCurveRequested(false);
        ShellTest::TearDown();
    }

    // Only constructs and equips the application. The online/offline task and the frame factory
    // must be in place before InitInstance, which uses both.
    CCorvalaQuorellApp& MakeApp(bool recordingFrame = true) {
        app_ = std::make_unique<CCorvalaQuorellApp>(Installation(), &GetEngineFactory());
        // These tests stay offline without the start-up dialog (going online
        // has tests of its own).
        app_->SetOnlineOfflineTask([](CCorvalaQuorellApp& a) {
            a.SetOnline(false);
            // The update thread waits for this event, so a task that replaces the default one has
            // to set it itself.
            a.GetUpdateExitEvent().Set();
        });
        if (recordingFrame) {
            app_->SetFrameFactory([this](CCorvalaQuorellApp& a) {
                auto f = std::make_unique<RecordingFrame>(a);
                // An observer only: the unique_ptr goes to the application, so the pointer must
                // not be used once the application has let its window go.
                frame_ = f.get();
                return f;
            });
        } else {
            mainFrame_.Install(*app_);
        }
        return *app_;
    }
    // Started, with the start-up's own refreshes and offline notes serviced.
    CCorvalaQuorellApp& Started(std::vector<std::string> args = {}) {
        Install();
        CCorvalaQuorellApp& app = MakeApp();
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns
        // void. A failed start may leave no frame, hence the check of the pointer below.
        EXPECT_TRUE(app.InitInstance(args));
        Settle();
        if (frame_) frame_->TakeLog();
        return app;
    }
    // Returns after the thread has ended, so two calls in a row raise their events in that order,
    // and the captured references stay valid.
    void RaiseOnWorker(int code, int32_t param) {
        std::thread([&] { app_->OnSystemEvent(code, param); }).join();
    }
    // Turns the loop first, so the entries include what the events raised before the call have
    // caused.
    std::vector<std::string> ServiceLog() {
        Settle();
        return frame_->TakeLog();
    }

    MessageBoxRecorder boxes_;
    testing::CFrameKeeper mainFrame_;
    std::unique_ptr<CCorvalaQuorellApp> app_;
    RecordingFrame* frame_ = nullptr;
};

TEST_F(AppTest, WithoutInstallationValuesItSaysSoAndDoesNotStart) {
    CCorvalaQuorellApp& app = MakeApp(false);
    EXPECT_FALSE(app.InitInstance({}));
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].text, "Application not installed properly, please re-install.");
    EXPECT_EQ(boxes_.Shown()[0].caption, "Error");
    // No main window exists yet that could own the box.
    EXPECT_FALSE(boxes_.Shown()[0].ownedByMainWindow);
    EXPECT_EQ(app.GetNetwork(), nullptr);
    EXPECT_EQ(app.GetMainFrame(), nullptr);
    // ExitInstance may follow a start that failed, and passes the given exit code through.
    EXPECT_EQ(app.ExitInstance(1), 1);
}

TEST_F(AppTest, WithoutTheCompanyNameItDoesNotStart) {
    Install();
    // Everything else is installed, so the single message comes from this one value.
    Uninstall("Company Name");
    EXPECT_FALSE(MakeApp(false).InitInstance({}));
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kNotInstalledText});
}

TEST_F(AppTest, WithoutAProductMaskTheMainWindowCannotBeCreated) {
    Install();
    Uninstall("Dynamic Product Fields - Loads");
    CCorvalaQuorellApp& app = MakeApp(false);
    EXPECT_FALSE(app.InitInstance({}));
    // The start gets further than without the company name: the first box reports the missing
    // value, the second the window that could not be made because of it.
    const auto shown = boxes_.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, kNotInstalledText);
    // Compared as a whole, so the tab and the line break at the end belong to the expected text.
    EXPECT_EQ(shown[1].text, "Main Window Creation Failed\t\n");
    EXPECT_EQ(shown[1].caption, "CorvalaQuorell");
    EXPECT_EQ(shown[1].icon, PromptIcon::Error);
    // Needed after a failed start as well; afterwards no network object may be left.
    app.ExitInstance();
    EXPECT_EQ(app.GetNetwork(), nullptr);
}

TEST_F(AppTest, StartsOfflineWithOneNetworkAndEndsWithEveryThreadJoined) {
    Install();
    InstallResources();
    {
        auto user = UserKey();
        // Two values planted for the start to delete: both queries below must answer
        // ERROR_FILE_NOT_FOUND. The names are looked up as spelled here, so the spelling must stay
        // the same in both places.
        ASSERT_EQ(user.SetDword("M747 Sensitvity Switch On", 1), platform::ERROR_SUCCESS);
        ASSERT_EQ(user.SetDword("M747 Sensitvity Keep On", 1), platform::ERROR_SUCCESS);
    }
    // Taken before the application exists, so that every thread it starts counts as extra at the
    // end.
    const int threadsBefore = BaselineThreadCount();
    CCorvalaQuorellApp& app = MakeApp(false);
    ASSERT_TRUE(app.InitInstance({"/ostrelmode"}));  // no splash over the picture
    EXPECT_TRUE(boxes_.Shown().empty());
    EXPECT_EQ(app.GetAppName(), "CorvalaQuorell");
    EXPECT_EQ(app.GetCompanyName(), "Ostrel");
    EXPECT_EQ(app.GetAddressCount(), 63);
    EXPECT_EQ(app.GetSceneCount(), 16);
    EXPECT_EQ(&::GetApp(), &app) << "the core reaches the application";

    CDaliSubnet* network = app.GetNetwork();
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->GetApplication(), &app);
    EXPECT_FALSE(network->IsOnline());
    // The constructor refuses a second network while the first is alive. The last line of this
    // test relies on that: the same construction succeeds there only because ExitInstance
    // destroyed the first.
    EXPECT_THROW(CDaliSubnet second(&GetEngineFactory()), platform::ComError)
        << "one network object at a time";

    CMainFrame* frame = mainFrame_.Get();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle().toStdString(), "CorvalaQuorell - Untitled Network");
    EXPECT_FALSE(frame->windowIcon().isNull()) << "the icon of the installation";
    EXPECT_EQ(frame->StatusText().toStdString(), "Offline");
    // This online/offline task stays offline and releases the update thread.
    ASSERT_TRUE(ProcessUntil([&] { return !app.IsOnline() && frame->isActiveWindow(); }));

    uint32_t v = 0;
    auto user = UserKey();
    EXPECT_EQ(user.QueryDword("M747 Sensitvity Switch On", v), platform::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(user.QueryDword("M747 Sensitvity Keep On", v), platform::ERROR_FILE_NOT_FOUND);

    network->PostEvent(7, 0);
    ProcessUntil([&] { return frame->RefreshCount() > 0; });
    EXPECT_EQ(frame->RefreshCount(), 1);
    testing::SaveScreenshot(*frame, "main_window_at_start");

    EXPECT_EQ(app.ExitInstance(0), 0);
    EXPECT_EQ(app.GetNetwork(), nullptr);
    EXPECT_EQ(app.GetMainFrame(), nullptr);
    // GetApp() returns a reference, so something still answers after the exit; it just must not be
    // this application. The cast gives both pointers the same type.
    EXPECT_NE(&::GetApp(), static_cast<IAppServices*>(&app));
    // Polled, because a joined thread can stay listed in /proc for a moment. Fewer threads than
    // before are accepted, since one counted at the start may have ended meanwhile.
    EXPECT_TRUE(ProcessUntil([&] { return ThreadCount() <= threadsBefore; }))
        << "marshaller, workers and every other thread joined";
    CDaliSubnet again(&GetEngineFactory());  // the old network object is gone
}

TEST_F(AppTest, TheProgramRunsUntilItsWindowIsClosed) {
    // Not installed: the message, and the program ends with a failure.
    EXPECT_EQ(RunApplication(Installation(), {}), kExitStartFailed);
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kNotInstalledText});

    Install();
    const int threadsBefore = BaselineThreadCount();
    // The start-up dialog asks first; closing it leaves the program offline.
    QTimer::singleShot(200, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    // Both timers are set before RunApplication, which blocks this function and fires them from
    // its own event loop. The dialog is closed at 200 ms and the main window at 600 ms, which ends
    // the run.
    QTimer::singleShot(600, [] {
        QMainWindow* frame = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* main = qobject_cast<QMainWindow*>(w); main && main->isVisible()) frame = main;
        }
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->windowTitle().toStdString(), "CorvalaQuorell - Untitled Network");
        frame->close();
    });
    // Started with the service mode on purpose, so that the check of "UserMode" below shows the
    // mode being taken back at the end.
    EXPECT_EQ(RunApplication(Installation(), {"/ostrelmode"}), 0);
    // Another object may answer GetApp() now, so its type is tested and not its address.
    EXPECT_EQ(dynamic_cast<CCorvalaQuorellApp*>(&::GetApp()), nullptr) << "the application object is gone";
    EXPECT_TRUE(ProcessUntil([&] { return ThreadCount() <= threadsBefore; }));
    // 9 is none of the user modes, so a read that leaves the variable alone cannot pass for
    // kUserModeSimple, which is 0.
    uint32_t mode = 9;
    EXPECT_EQ(UserKey().QueryDword("UserMode", mode), platform::ERROR_SUCCESS);
    EXPECT_EQ(mode, kUserModeSimple) << "the service mode ends with the run";
    // Only the presence of the value is checked: closing the window must have saved a placement.
    std::string placement;
    EXPECT_EQ(UserKey().QueryString("Main Frame Placement", placement), platform::ERROR_SUCCESS);
}

TEST_F(AppTest, SwitchesAreReadInAnyCaseAndTheLaterModeWins) {
    struct Case {
        std::vector<std::string> args;
        bool serviceMode, productionTest, readCurve;
        uint32_t userMode;
    };
    // The flags add up while the user mode follows the last mode switch: "/ostrelmode" then
    // "/prodtest" sets both flags and gives mode 3, the other order gives mode 2. A switch counts
    // only as a whole word with its slash, so "ostrelmode" and "/ostrelmode2" are passed over like
    // a file name.
    const Case cases[] = {
        {{"/OSTRELMODE"}, true, false, false, kUserModeService},
        {{"/readcurve"}, false, false, true, 0},
        {{"/ostrelmode", "/prodtest"}, true, true, false, kUserModeProductionTest},
        {{"/ProdTest", "/OstrelMode", "/ReadCurve"}, true, true, true, kUserModeService},
        {{"network.dal", "/x", "ostrelmode", "/ostrelmode2"}, false, false, false, 0},
        {{}, false, false, false, 0},
    };
    for (const Case& c : cases) {
        const CommandLineSwitches s = ParseCommandLine(c.args);
        EXPECT_EQ(s.serviceMode, c.serviceMode);
        EXPECT_EQ(s.productionTest, c.productionTest);
        EXPECT_EQ(s.readCurve, c.readCurve);
        EXPECT_EQ(s.userMode, c.userMode);
    }
}

TEST_F(AppTest, ModeSwitchStoresTheUserModeAndSuppressesTheSplash) {
    CCorvalaQuorellApp& app = Started({"/prodtest", "/OSTRELMODE"});
    // Both mode switches were given; the later one decides although its letters are capitals, so 2
    // is stored and not 3.
    EXPECT_EQ(app.GetRegistryManager().GetUserMode(), kUserModeService);
    EXPECT_FALSE(app.WasSplashRequested());
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    EXPECT_FALSE(ReadCurveRequested());
}

TEST_F(AppTest, ReadCurveAloneShowsTheSplashAndReadsTheLongConfiguration) {
    InstallResources();
    CCorvalaQuorellApp& app = MakeApp();
    // The values may be installed after the application is constructed, since only InitInstance
    // needs them.
    Install();
    ASSERT_TRUE(app.InitInstance({"/READCURVE"}));
    EXPECT_TRUE(ReadCurveRequested());
    // "/READCURVE" is no mode switch: it leaves the user mode at 0 and does not suppress the
    // splash.
    EXPECT_EQ(app.GetRegistryManager().GetUserMode(), kUserModeSimple);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    testing::SaveScreenshot(*CSplashWnd::Current(), "splash");
    // A key press ends the splash and does nothing else.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_TRUE(QCoreApplication::sendEvent(frame_, &press)) << "consumed by the splash";
    // The splash may go after the key press has returned, so the loop is turned until it has.
    EXPECT_TRUE(ProcessUntil([] { return CSplashWnd::Current() == nullptr; }));
}

// One network event and what its idle pass must do: the log entries in this order, and the
// device-window manager's restore flag afterwards.
struct EventCase {
    int code;
    int32_t param;
    std::vector<std::string> actions;
    bool restoresPositions;
};

TEST_F(AppTest, NetworkEventsAreServicedOnTheIdlePass) {
    // Only code 2 turns the restore flag on, and only for code 8 does the parameter matter here: 1
    // adds a refresh after "offline". Codes 0, 10 and -1 do nothing. Code 4 is not in the table
    // because it skips the idle pass and has a test of its own.
    const EventCase cases[] = {
        {1, 0, {"refresh"}, false},
        {2, 0, {"refresh"}, true},
        {3, 0, {"refresh"}, false},
        {5, 0, {"refresh"}, false},
        {6, 0, {"refresh"}, false},
        {7, 4, {"refresh"}, false},
        {8, 0, {"offline"}, false},
        {8, 1, {"offline", "refresh"}, false},
        {9, 0, {"refresh", "menu"}, false},
        {0, 0, {}, false},
        {10, 0, {}, false},
        {-1, 0, {}, false},
    };
    for (const EventCase& c : cases) {
        Started();
        // Must come before SetOnline(true): the fixture's task calls SetOnline(false) on its
        // thread and could otherwise undo it, which would spoil the IsOnline() check.
        app_->StopWorkerThreads();  // the default task records offline
        app_->SetOnline(true);
        RaiseOnWorker(c.code, c.param);
        EXPECT_TRUE(frame_->TakeLog().empty()) << "nothing before the idle pass";
        EXPECT_EQ(ServiceLog(), c.actions) << "code " << c.code << " param " << c.param;
        EXPECT_EQ(app_->GetDeviceWindowManager()->GetRestorePositions(), c.restoresPositions) << c.code;
        EXPECT_EQ(app_->IsOnline(), c.code != 8) << c.code;
        // The old application has to go before the next round, because the assignment in MakeApp
        // constructs the new one before it destroys the former.
        app_.reset();
        platform::Registry::Instance().Reload();
    }
}

TEST_F(AppTest, TwoEventsBeforeOnePassRunTheLaterOnlyExceptInterfaceLost) {
    Started();
    // Four events meet one pass. The refreshes of 2, 9 and 1 come out as a single one, the menu
    // redraw of 9 is kept, and the lost interface adds "offline" at the end.
    RaiseOnWorker(2, 0);
    RaiseOnWorker(9, 0);
    RaiseOnWorker(1, 0);
    RaiseOnWorker(8, 0);
    EXPECT_EQ(ServiceLog(), (std::vector<std::string>{"refresh", "menu", "offline"}));
    // Event 2 alone would have set this flag; overtaken by later events it must not.
    EXPECT_FALSE(app_->GetDeviceWindowManager()->GetRestorePositions());

    // The interface lost, then a refresh: the views end offline and refreshed.
    RaiseOnWorker(8, 0);
    RaiseOnWorker(5, 0);
    EXPECT_EQ(ServiceLog(), (std::vector<std::string>{"offline", "refresh"}));
}

TEST_F(AppTest, ChannelLevelEventGoesToTheChannelGraphAtOnce) {
    Started();
    EXPECT_EQ(frame_->channels, 63);
    std::thread::id raiser;
    // The thread notes its own id, read here after the join. Equal ids show that the graph was
    // called directly on the raising thread and not through the event loop.
    std::thread([&] {
        raiser = std::this_thread::get_id();
        app_->OnSystemEvent(4, 12);
    }).join();
    // 4 * 1000 + 12, the recorder's way of keeping code and parameter in one number. It is checked
    // before the loop is turned.
    EXPECT_EQ(frame_->notified.load(), 4012);
    EXPECT_EQ(frame_->notifyThread, raiser);
    EXPECT_TRUE(ServiceLog().empty());
}

TEST_F(AppTest, EventsOfTheNetworkObjectReachTheViews) {
    Started();
    CDaliSubnet* network = app_->GetNetwork();
    std::thread([&] { network->PostEvent(8, 1); }).join();
    const auto log = ServiceLog();
    ASSERT_GE(log.size(), 2u);
    // Only the last two entries are compared, since the network may have raised events of its own
    // before this one.
    EXPECT_EQ((std::vector<std::string>(log.end() - 2, log.end())),
              (std::vector<std::string>{"offline", "refresh"}));
    network->SuspendEvents();
    network->PostEvent(7, 0);
    // An event posted while events are suspended is held and not lost: after ResumeEvents the
    // refresh comes without a second PostEvent.
    EXPECT_TRUE(ServiceLog().empty());
    network->ResumeEvents();
    EXPECT_EQ(ServiceLog(), std::vector<std::string>{"refresh"});
}

TEST_F(AppTest, ProgressWindowFollowsTheBarsOfAWorker) {
    Started();
    // Each call runs on a new thread and is joined, so the progress calls come from different
    // threads but in a fixed order.
    auto onWorker = [&](auto fn) { std::thread(fn).join(); };
    onWorker([&] { app_->SetProgressRange(1, 0, 18, 18, "ignored"); });
    Settle();
    EXPECT_EQ(app_->GetProgressWindow(), nullptr) << "calls without a window do nothing";
    EXPECT_FALSE(app_->IsProgressOpen());

    onWorker([&] {
        EXPECT_TRUE(app_->BeginProgress(1));
        app_->SetProgressRange(1, 0, 18, 18, "Searching for devices, please wait...");
        app_->StepProgress(1, 1);
        app_->StepProgress(1, 5);
    });
    // True as soon as BeginProgress has returned, before the window itself exists: that is made on
    // this thread, which has not turned its loop yet.
    EXPECT_TRUE(app_->IsProgressOpen());
    ASSERT_TRUE(ProcessUntil([&] { return app_->GetProgressWindow() != nullptr; }));
    Settle();
    CDualProgress* window = app_->GetProgressWindow();
    EXPECT_TRUE(window->isVisible());
    // 1 + 5. Both steps were made while this thread was blocked in the join, so the window must
    // catch up on calls older than itself.
    EXPECT_EQ(window->BarPosition(1), 6);
    EXPECT_EQ(window->BarCaption(1).toStdString(), "Searching for devices, please wait...");
    EXPECT_EQ(QApplication::activeModalWidget(), window) << "the other windows take no input";
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    onWorker([&] {
        // Bar 2 begins before bar 1 ends, so the number of open bars never falls to zero and the
        // same window stays.
        EXPECT_TRUE(app_->BeginProgress(2));
        app_->SetProgressRange(2, 0, 242, 242, "Reading");
        app_->CompleteProgress(2);
        app_->EndProgress(1);
    });
    Settle();
    ASSERT_EQ(app_->GetProgressWindow(), window) << "bar 2 still open";
    EXPECT_TRUE(window->IsBarVisible(2));
    EXPECT_FALSE(window->IsBarVisible(1));
    // CompleteProgress moves the bar to the end of its range, 242, without a single step.
    EXPECT_EQ(window->BarPosition(2), 242);
    EXPECT_EQ(QApplication::activeModalWidget(), window);
    testing::SaveScreenshot(*window, "progress_window");

    onWorker([&] { app_->EndProgress(2); });
    ASSERT_TRUE(ProcessUntil([&] { return app_->GetProgressWindow() == nullptr; }));
    EXPECT_FALSE(app_->IsProgressOpen());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Null shows that the wait cursor was taken back as often as it was set, since Qt keeps
    // override cursors on a stack.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(AppTest, AnExitWithTheProgressWindowOpenLetsItGoThroughTheEventLoop) {
    Started();
    std::thread([&] { EXPECT_TRUE(app_->BeginProgress(1)); }).join();
    ASSERT_TRUE(ProcessUntil([&] { return app_->GetProgressWindow() != nullptr; }));
    // QPointer turns null when the window is deleted, which lets the test tell a hidden window
    // from a destroyed one.
    QPointer<CDualProgress> window = app_->GetProgressWindow();
    window->activateWindow();
    QCoreApplication::processEvents();

    // Qt may still refer to the active window after the exit returns.
    app_->ExitInstance();
    EXPECT_EQ(app_->GetProgressWindow(), nullptr);
    ASSERT_FALSE(window.isNull()) << "deleted at once";
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The window outlives the exit for a while, so its close handling must not reach back to the
    // application.
    window->close();  // a late close request reaches no application
    app_.reset();
    // Sent by hand because processEvents() does not deliver deferred deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(AppTest, NewClosesTheViewsBeforeTheOldNetworkGoesAndRestartsTheWorkers) {
    Started();
    // Atomic because the task that counts runs on a worker thread.
    std::atomic<int> runs{0};
    app_->SetOnlineOfflineTask([&](CCorvalaQuorellApp& a) {
        ++runs;
        // The menu redraw of event 9 marks the task in the log, which is how its entry is
        // recognised at the end.
        a.OnSystemEvent(9, 0);
        a.GetUpdateExitEvent().Set();
    });
    CDaliSubnet* old = app_->GetNetwork();
    (void)old;
    EXPECT_EQ(app_->NewNetwork(), 0);
    EXPECT_EQ(app_->GetNetworkFiles().GetOperationCaption(), "New System");
    ASSERT_NE(app_->GetNetwork(), nullptr);
    EXPECT_EQ(app_->GetNetwork()->GetApplication(), app_.get());
    EXPECT_EQ(frame_->channels, 0) << "rows 0..62 removed";
    // Once the workers have stopped, the task has run and its event is posted, so the log taken
    // next is complete.
    app_->StopWorkerThreads();
    const auto log = ServiceLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "trees cleared, network alive");
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(log.back(), "menu") << "the new online/offline thread's event";
    EXPECT_EQ(app_->NewNetwork(), 0) << "again: never two live network objects";
    // Also needed for safety of the capture: the task holds a reference to the local counter,
    // which must outlive the worker.
    app_->StopWorkerThreads();
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(AppTest, WorkersAreJoinedAtExitAlsoWhenTheUpdateThreadStillWaits) {
    Install();
    CCorvalaQuorellApp& app = MakeApp();
    // Manual reset, so that the event stays set: a task that reaches its Wait() after Set() still
    // gets through.
    platform::Event release(platform::ResetMode::Manual);
    // An online/offline task that never sets the update event.
    app.SetOnlineOfflineTask([&](CCorvalaQuorellApp&) { release.Wait(); });
    const int threadsBefore = BaselineThreadCount();
    ASSERT_TRUE(app.InitInstance({}));
    // Lets the online/offline task return, without which the exit would wait for it. The update
    // event stays unset, so the exit itself has to release the update thread.
    release.Set();
    app.ExitInstance();
    EXPECT_TRUE(ProcessUntil([&] { return ThreadCount() <= threadsBefore; }));
}

TEST_F(AppTest, AWorkersQuestionIsAskedOnTheGuiThreadWhileItWaits) {
    Started();
    controls::SetMessageBoxHook({});  // the real box, answered below
    // The box appears at a moment the test cannot know, so the timer looks for it every 20 ms and
    // ignores a modal window of another kind.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            EXPECT_EQ(box->text().toStdString(), "Retry the interface?");
            EXPECT_EQ(box->windowTitle().toStdString(), "CorvalaQuorell");
            box->button(QMessageBox::Retry)->click();
        }
    });
    answer.start(20);
    platform::Event done(platform::ResetMode::Manual);
    // Starts with an answer the test does not expect, so that Retry can only come from the click.
    std::atomic<PromptChoice> choice{PromptChoice::Ok};
    std::thread worker([&] {
        choice = app_->AskUser("Retry the interface?", "CorvalaQuorell", PromptButtons::RetryCancel,
                               PromptIcon::Warning);
        done.Set();
    });
    // The GUI thread waits for the worker as it waits for the bus: serving the bridge.
    EXPECT_EQ(platform::ServingWait(done, 10000), platform::WaitResult::Signalled);
    // Joined only after the served wait has ended. Joining at once would block both sides: the
    // worker waits for the answer, which only this thread can get by showing the box.
    worker.join();
    EXPECT_EQ(choice.load(), PromptChoice::Retry);
}

TEST_F(AppTest, AQuestionAfterTheGuiHasGoneGetsCancel) {
    Started();
    app_->ExitInstance();
    // Without the recorder nothing is there to answer for the user, so Cancel has to come from
    // AskUser itself, with no box shown.
    controls::SetMessageBoxHook({});
    PromptChoice choice = PromptChoice::Ok;
    std::thread([&] {
        choice = app_->AskUser("?", "x", PromptButtons::RetryCancel, PromptIcon::None);
    }).join();
    EXPECT_EQ(choice, PromptChoice::Cancel);
}

TEST_F(AppTest, HelpOpensInstalledPagesOnly) {
    InstallResources();
    CCorvalaQuorellApp& app = Started();
    CHelpService& help = app.GetHelpService();
    auto desktop = testing::FakeOpenerOn(help);
    EXPECT_TRUE(help.ShowTopic("using_quorell/cqr5101.htm"));
    EXPECT_TRUE(help.ShowContents());
    ASSERT_EQ(desktop->opened.size(), 2u);
    EXPECT_EQ(desktop->opened[0].filename(), "cqr5101.htm");
    EXPECT_EQ(desktop->opened[1].filename(), "index.htm");
    EXPECT_EQ(help.GetHelpWindow(), nullptr) << "the desktop's browser comes first";
    for (const char* bad :
         {"using_quorell/cqr9999.htm", "../share/CorvalaQuorell/machine.reg", "/etc/passwd", ""}) {
        // A page that is not installed, a path leading out of the help folder, an absolute path
        // and an empty name are all refused, each with one message and without calling the opener.
        EXPECT_FALSE(help.ShowTopic(bad)) << bad;
    }
    EXPECT_EQ(desktop->opened.size(), 2u);
    const auto texts = boxes_.Texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0],
              "Help is not available. The help page \"using_quorell/cqr9999.htm\" is not installed.");
    EXPECT_EQ(help.GetHelpWindow(), nullptr) << "a missing page opens no window";

    // A browser that fails after it was started: the page opens in the help window.
    desktop->failLater();
    CHelpWindow* window = help.GetHelpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "CorvalaQuorell Help");
    EXPECT_TRUE(window->isVisible());

    // No browser at all: the help window again, one of it, and no box.
    desktop->starts = false;
    EXPECT_TRUE(help.ShowTopic("using_quorell/cqr5230.htm"));
    EXPECT_EQ(help.GetHelpWindow(), window);
    // The title is that of the page shown, so it changes although the window is the same.
    EXPECT_EQ(window->windowTitle().toStdString(), "Restoring or merging a network file");
    EXPECT_EQ(boxes_.Texts().size(), 4u);

    // Asked from a modal dialog, the dialog owns it, so that it is not blocked.
    {
        QDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
        EXPECT_TRUE(help.ShowContents());
        EXPECT_EQ(help.GetHelpWindow(), window) << "one window";
        // Qt lets a modal dialog's own child windows take input, which is why the help window
        // changes its parent.
        EXPECT_EQ(window->parentWidget(), &dialog);
        EXPECT_TRUE(window->isVisible());
        dialog.hide();
        // Has to come before the dialog goes out of scope: the dialog would delete the help window
        // with its other children if it were still the parent.
        EXPECT_TRUE(help.ShowContents());
        EXPECT_EQ(window->parentWidget(), frame_->GetWidget()) << "back to the main window";
    }

    // Closing the program closes the window.
    app.ExitInstance();
    EXPECT_EQ(help.GetHelpWindow(), nullptr);
}

// The desktop's handler as found in a search path: missing, failing or working.
TEST_F(AppTest, TheDesktopHandlerIsFoundInThePathAndItsFailureDetected) {
    InstallResources();
    CCorvalaQuorellApp& app = Started();
    CHelpService& help = app.GetHelpService();

    help.SetOpener(std::make_unique<CDesktopOpener>(""));
    EXPECT_TRUE(help.ShowContents());
    ASSERT_NE(help.GetHelpWindow(), nullptr) << "no xdg-open in an empty path";
    EXPECT_EQ(help.GetHelpWindow()->windowTitle().toStdString(), "CorvalaQuorell Help");
    // Deleted so that the window awaited further down can only be a new one; the service has to
    // notice that its window is gone.
    delete help.GetHelpWindow();

    // QProcess starts its child vfork-style on this thread's stack, which ThreadSanitizer takes
    // for this thread's own writes racing the marshaller; the other builds run the rest.
    if constexpr (platform::testing::kThreadSanitizedBuild)
        GTEST_SKIP() << "starting a handler process is not checked under ThreadSanitizer";
    // Handlers of our own making in a folder of their own, found by name.
    const std::filesystem::path bin = dir_ / "fakebin";
    std::filesystem::create_directories(bin);
    // Writes the handler anew with the wanted exit code. The temporary stream is closed at the end
    // of its statement, before the script is made executable and run.
    const auto launcher = [&](int code) {
        const std::filesystem::path script = bin / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nexit " << code << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    };
    CDesktopOpener finder(bin.string() + ":/nonexistent");
    // The folder exists but is still empty. The same finder succeeds after the script is written,
    // so the search is made at each call.
    EXPECT_EQ(finder.FindLauncher(), "");
    launcher(0);
    EXPECT_EQ(finder.FindLauncher(), (bin / "xdg-open").string());

    launcher(3);
    help.SetOpener(std::make_unique<CDesktopOpener>(bin.string()));
    // True means only that the handler was started. Its exit code 3 arrives later, through the
    // event loop, and then brings up the help window.
    EXPECT_TRUE(help.ShowTopic("using_quorell/cqr5231.htm"));
    ASSERT_TRUE(testing::ProcessUntil([&] { return help.GetHelpWindow() != nullptr; }))
        << "a handler that exits non-zero has failed";
    EXPECT_EQ(help.GetHelpWindow()->windowTitle().toStdString(), "Matching devices");
    delete help.GetHelpWindow();

    // A handler that succeeds leaves the help window closed.
    launcher(0);
    // The raw pointer is kept to ask for the running handlers; the help service owns the opener
    // from the next line on.
    auto* opener = new CDesktopOpener(bin.string());
    help.SetOpener(std::unique_ptr<IPageOpener>(opener));
    ASSERT_TRUE(help.ShowContents());
    EXPECT_EQ(opener->Running(), 1);
    ASSERT_TRUE(testing::ProcessUntil([&] { return opener->Running() == 0; }));
    // One more turn of the loop, so that a help window opened by mistake after the handler's end
    // would be seen.
    QCoreApplication::processEvents();
    EXPECT_EQ(help.GetHelpWindow(), nullptr);
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(AppTest, TheApplicationHoldsOneHistoryWindowOverTheCurrentNetwork) {
    Started();
    EXPECT_EQ(app_->GetHistoryWindow(), nullptr);
    views::CHistoryUI* window = app_->OpenHistoryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "CorvalaQuorell History");
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->GetEngine(), app_->GetNetwork()->GetHistoryEngine());
    ASSERT_TRUE(app_->GetNetwork()->GetHistoryEngine()->QueueFrame(16, 0x00FE));
    // The frame was queued in the engine, and its row reaches the window's model later, so the
    // loop is turned until it is there.
    ASSERT_TRUE(testing::ProcessUntil([&] { return window->Model().rowCount() == 1; }));
    EXPECT_EQ(app_->OpenHistoryWindow(), window) << "brought to the top, not made twice";

    // Closed and opened again it shows the engine's records.
    app_->CloseHistoryWindow();
    EXPECT_EQ(app_->GetHistoryWindow(), nullptr);
    window = app_->OpenHistoryWindow();
    // The row comes from the engine's records, which live on when the window is closed.
    ASSERT_TRUE(testing::ProcessUntil([&] { return window->Model().rowCount() == 1; }));

    // After New the window lets go of the old engine; the next History binds the new one.
    ASSERT_EQ(app_->NewNetwork(), 0);
    app_->StopWorkerThreads();
    // The window itself survives New and is still used here; only its engine is taken away, as
    // that belonged to the old network.
    EXPECT_EQ(window->GetEngine(), nullptr);
    views::CHistoryUI* again = app_->OpenHistoryWindow();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetEngine(), app_->GetNetwork()->GetHistoryEngine());
    EXPECT_EQ(again->Model().rowCount(), 0);
}

TEST_F(AppTest, TheInstalledAccessCodeTypedInTheHistoryWindowStoresTheServiceMode) {
    Started();
    EXPECT_EQ(app_->GetRegistryManager().GetServiceAccessCode(), "ZORBIQ");
    CSplashWnd::HideSplashScreen();  // it would take the first key
    // The position in the code is shared by all list windows and survives a test, so letters typed
    // earlier would otherwise count.
    views::CListWindow::ResetModeKeyPosition();
    views::CHistoryUI* window = app_->OpenHistoryWindow();
    auto type = [&](const char* letters) {
        for (const char* c = letters; *c; ++c) {
            // Qt's key codes for A to Z and 0 to 9 equal the ASCII codes, so the character can be
            // passed as the key. Each letter is sent with Alt held.
            QKeyEvent press(QEvent::KeyPress, *c, Qt::AltModifier);
            QApplication::sendEvent(window->List(), &press);
        }
    };
    type("ZORBI");
    // Five of the six letters have matched and nothing is stored yet; only the last one switches
    // the mode.
    EXPECT_EQ(views::CListWindow::ModeKeyPosition(), 5);
    EXPECT_EQ(app_->GetRegistryManager().GetUserMode(), kUserModeSimple);
    type("Q");
    EXPECT_EQ(app_->GetRegistryManager().GetUserMode(), kUserModeService);
    EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"Ostrel Mode"}));
    EXPECT_EQ(boxes_.Shown()[0].caption, "CorvalaQuorell");
    EXPECT_EQ(frame_->TakeLog(), (std::vector<std::string>{"menu"}));

    // An installation without the code, or with one that cannot be typed, has no switch.
    app_->GetRegistryManager().SetUserMode(kUserModeSimple);
    Uninstall(kServiceAccessCodeValue);
    EXPECT_EQ(app_->GetRegistryManager().GetServiceAccessCode(), "");
    type("ZORBIQ");
    EXPECT_EQ(app_->GetRegistryManager().GetUserMode(), kUserModeSimple);
    {
        platform::RegKey key = MachineKey();
        // Small letters and a space are outside the permitted characters, so the value is treated
        // like a missing one.
        ASSERT_EQ(key.SetString(kServiceAccessCodeValue, "zorb q"), platform::ERROR_SUCCESS);
        platform::Registry::Instance().SetInstallationMode(false);
    }
    EXPECT_EQ(app_->GetRegistryManager().GetServiceAccessCode(), "");
    // Still the one box from the successful switch: the later attempts are ignored without a word.
    EXPECT_EQ(boxes_.Texts().size(), 1u);
}

}  // namespace app_test
}  // namespace shell
