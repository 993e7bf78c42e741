// Going online and offline through the start-up dialog, the online/offline
// thread and the network object: the dialog is answered as a user would, the
// boxes through the message-box hook, the line is simulated gear behind the
// emulated interface on a pty or behind an in-process driver.

#include "shell/app/thread_work_on_offline.h"

#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <QStatusBar>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <dirent.h>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <thread>

#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "platform/serial/port_names.h"
#include "shell/app/corvala_quorell_app.h"
#include "shell/dialogs/dlg_offline.h"
#include "shell/dialogs/dual_progress.h"
#include "shell/frame/main_frame.h"
#include "resources/resource_ids.h"
#include "shell/tests/emulated_line.h"
#include "shell/tests/frame_keeper.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace going_online_test {

using dali_emulator::EmulatedInterface;
using testing::MessageBoxRecorder;
using testing::ProcessUntil;

constexpr const char* kApp = "CorvalaQuorell";

// The threads of the process, without Qt's global pool (its idle threads
// expire by themselves).
int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name != "Thread (pooled)") ++n;
        }
        closedir(d);
    }
    return n;
}

// ---- the messages ----

struct MessageCase {
    int result;
    int detail;
    int major, minor;
    std::string expected;  // empty: no box
};
class GoOnlineMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(GoOnlineMessages, EachResultHasItsFixedText) {
    const MessageCase& c = GetParam();
    const std::optional<std::string> text =
        BuildGoOnlineMessage(c.result, c.detail, kApp, "COM2", c.major, c.minor);
    if (c.expected.empty()) {
        EXPECT_FALSE(text.has_value());
    } else {
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Results, GoOnlineMessages,
    ::testing::Values(
        MessageCase{0, 0, 255, 255, ""}, MessageCase{6, 5, 255, 255, ""},
        // Online, with devices whose reading broke off: count and the first, as the user counts.
        MessageCase{
            0, (((1 << 8) | 4) << 8) | 7, 255, 255,
            "CorvalaQuorell is online, but 1 device did not answer every query of its reading (the "
            "first at short address 5).\n\nThe settings of that device have not been read and are not "
            "shown as the device's; refresh the network to read them again."},
        MessageCase{
            0, (((3 << 8) | 0) << 8) | 7, 255, 255,
            "CorvalaQuorell is online, but 3 devices did not answer every query of their reading (the "
            "first at short address 1).\n\nThe settings of those devices have not been read and are "
            "not shown as the device's; refresh the network to read them again."},
        MessageCase{
            1, 1, 255, 255,
            "CorvalaQuorell could not assign a unique long address to every device\non the DALI network.\n\n"
            "You will need to contact your supplier."},
        MessageCase{1, 0x12345602, 255, 255,
                    "CorvalaQuorell could not assign a unique short address to the device with\nthe long "
                    "address/serial number 1193046.\n\nYou will need to contact your supplier."},
        MessageCase{1, static_cast<int>(0x81234502u), 255, 255,
                    "CorvalaQuorell could not assign a unique short address to the device with\nthe long "
                    "address/serial number 8463173.\n\nYou will need to contact your supplier."},
        MessageCase{
            1, 3, 255, 255,
            "There are no more short addresses available.\nThere must be no more than 63 devices on the "
            "DALI network."},
        MessageCase{1, 4, 255, 255,
                    "CorvalaQuorell failed to discover the Network and will now be set to Offline mode\n"},
        MessageCase{
            2, 0, 255, 255,
            "CorvalaQuorell could not connect to COM2.\n\nEnsure that:\n1. The interface is not in use by "
            "another application.\n2. The interface exists on this computer."},
        MessageCase{
            5, 0, 255, 255,
            "CorvalaQuorell could not connect to the Serial Interface.\nThe port COM2 is not happy.\n\n"
            "Ensure that it is a correctly configured serial port or try another serial port.\n"}));

TEST(GoOnlineMessageTest, UnreachableAndUnknownDetailsExplainTheSerialPort) {
    const std::string expected =
        "CorvalaQuorell cannot connect to the DALI Network on serial port COM2.\n\nEnsure that:\n"
        "1. The serial port is not in use by another application.\n"
        "2. The serial port exists on this computer.\n"
        "3. The Interface is plugged in to the correct serial port via the correct serial cable.\n"
        "4. The Interface is connected to a powered DALI network, check that the Tx/On LED is lit.\n"
        "5. There are no loose connections in the DALI network or the serial cable.";
    EXPECT_EQ(BuildGoOnlineMessage(1, 0, kApp, "COM2"), expected);
    EXPECT_EQ(BuildGoOnlineMessage(1, 5, kApp, "COM2"), expected) << "never an empty or stale text";
    EXPECT_EQ(BuildGoOnlineMessage(1, 9, kApp, "COM2"), expected);
}

TEST(GoOnlineMessageTest, ARefusedInterfaceNamesBothVersions) {
    const std::string text = BuildGoOnlineMessage(4, 0, kApp, "COM2", 1, 50).value();
    EXPECT_EQ(text.substr(0, 61), "CorvalaQuorell could not connect to the DALI Interface.\n\nA de");
    EXPECT_NE(text.find("too old to work with this version of CorvalaQuorell.\n\n1. Make sure that the DALI "
                        "Interface is plugged into COM2.\n2. Contact your supplier for an upgrade.\n\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("(Required Ver 2.00, Reply Ver 1.50)"));
    EXPECT_TRUE(
        BuildGoOnlineMessage(4, 0, kApp, "COM2")->ends_with("(Required Ver 2.00, Reply Ver 255.255)"));
    EXPECT_NE(
        BuildGoOnlineMessage(3, 0, kApp, "COM2")->find("The serial port COM2 is happy but no interface"),
        std::string::npos);
}

// ---- the start-up dialog, answered ----

// Answers each showing of the start-up dialog in turn, from the event loop
// (the dialog runs its own): what it preselected is noted first.
class StartupDialogScript {
public:
    struct Answer {
        bool online = false;
        std::string interfaceName;     // empty: as preselected
        bool clearBoxes = false;       // Discovery and Philips Addressing cleared
        std::function<void()> before;  // runs before the answer is given
    };
    struct Seen {
        bool online;
        std::string chosen;
    };

    StartupDialogScript() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }
    void Add(bool online, std::string interfaceName = {}, bool clearBoxes = false,
             std::function<void()> before = {}) {
        answers_.push_back({online, std::move(interfaceName), clearBoxes, std::move(before)});
    }
    const std::vector<Seen>& SeenShowings() const { return seen_; }
    std::size_t Shown() const { return seen_.size(); }

private:
    void Tick() {
        auto* dlg = dynamic_cast<CDlgOffline*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible()) return;
        auto* online = dlg->findChild<QRadioButton*>("id1012");
        auto* list = dlg->findChild<QComboBox*>("id1035");
        seen_.push_back({online->isChecked(), list->currentText().toStdString()});
        Answer answer;  // Offline when the script has run out
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.erase(answers_.begin());
        }
        dlg->findChild<QRadioButton*>(answer.online ? "id1012" : "id1011")->click();
        if (!answer.interfaceName.empty()) list->setCurrentText(QString::fromStdString(answer.interfaceName));
        if (answer.before) answer.before();
        if (answer.clearBoxes) {
            for (const char* id : {"id1064", "id1063"}) {
                auto* box = dlg->findChild<QAbstractButton*>(id);
                if (box->isChecked()) box->click();
            }
        }
        dlg->findChild<QPushButton*>("id1")->click();
    }

    QTimer timer_;
    std::vector<Answer> answers_;
    std::vector<Seen> seen_;
};

class GoingOnlineTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Install();
    }
    void TearDown() override {
        app_.reset();
        platform::SerialPortNames::Instance().Unmap("COM1");
        ShellTest::TearDown();
    }

    // The emulated interface on a pty becomes COM1, in front of the line.
    void UseEmulatedInterface() { ASSERT_TRUE(testing::StartOnPort(emu_, line_, "COM1")); }
    // Or the line behind an in-process driver whose open gives openResult_.
    void UseInProcessDriver() { inProcess_ = true; }

    // The program started with the start-up dialog answered online, in front of
    // the emulated interface and a line of that many devices without address.
    CCorvalaQuorellApp& StartOnline(int devices) {
        UseEmulatedInterface();
        BuildUnaddressedLine(line_, devices);
        dialog_.Add(true, "");
        return Start();
    }
    CCorvalaQuorellApp& Start() {
        app_ = std::make_unique<CCorvalaQuorellApp>(Installation(), &GetEngineFactory());
        frame_.Install(*app_);
        app_->SetOnlineOfflineTask([this](CCorvalaQuorellApp& a) {
            if (inProcess_) {
                a.GetNetwork()->SetDriverFactory([this] {
                    auto driver = std::make_unique<BallastLineDriver>(line_);
                    driver->SetOpenResult(openResult_.load());
                    return driver;
                });
            }
            a.GetOnlineOfflineWork().SetVersionReader([](const std::string&, int& major, int& minor) {
                major = 1;
                minor = 50;
                return true;
            });
            (void)a.GetOnlineOfflineWork().InitInstance();
            done_.store(true);
        });
        app_->SetProgressObserver([this](const ProgressRecord& r) { progress_.push_back(r); });
        EXPECT_TRUE(app_->InitInstance({"/ostrelmode"}));
        return *app_;
    }
    // Until the online/offline thread has ended, its last events serviced.
    void WaitUntilDone() {
        ASSERT_TRUE(ProcessUntil([this] { return done_.load(); }));
        app_->StopWorkerThreads();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    CMainFrame& Frame() { return *frame_.Get(); }
    std::string SavedPort() {
        std::string port;
        EXPECT_TRUE(app_->GetRegistryManager().GetString(port, kCommPort));
        return port;
    }

    MessageBoxRecorder boxes_;
    StartupDialogScript dialog_;
    BallastLine line_{7};
    EmulatedInterface emu_;
    bool inProcess_ = false;
    std::atomic<int> openResult_{0};
    std::atomic<bool> done_{false};
    std::vector<ProgressRecord> progress_;
    testing::CFrameKeeper frame_;
    std::unique_ptr<CCorvalaQuorellApp> app_;
};

TEST_F(GoingOnlineTest, OfflineLeavesTheProgramOffline) {
    UseInProcessDriver();
    openResult_ = 3;  // nobody answers the probe
    dialog_.Add(false, "");
    CCorvalaQuorellApp& app = Start();
    WaitUntilDone();
    ASSERT_EQ(dialog_.Shown(), 1u);
    EXPECT_FALSE(dialog_.SeenShowings()[0].online) << "COM1 did not answer the probe";
    EXPECT_EQ(dialog_.SeenShowings()[0].chosen, "COM1");
    EXPECT_FALSE(app.IsOnline());
    EXPECT_FALSE(app.GetNetwork()->IsOnline());
    EXPECT_EQ(Frame().StatusText().toStdString(), "Offline");
    EXPECT_TRUE(boxes_.Shown().empty());
    EXPECT_TRUE(progress_.empty());
    EXPECT_GE(Frame().RefreshCount(), 1) << "event 9 refreshed the views";
    std::string port;
    EXPECT_FALSE(app.GetRegistryManager().GetString(port, kCommPort))
        << "an offline session leaves the saved port as it was: " << port;
}

TEST_F(GoingOnlineTest, OnlineThroughTheEmulatedInterfaceDiscoversTheLine) {
    UseEmulatedInterface();
    BuildUnaddressedLine(line_, 5);
    dialog_.Add(true, "");
    bool pictured = false;
    CCorvalaQuorellApp& app = Start();
    app.SetProgressObserver([&](const ProgressRecord& r) {
        progress_.push_back(r);
        if (!pictured && r.call == "step" && r.position >= 40 && app.GetProgressWindow()) {
            testing::SaveScreenshot(*app.GetProgressWindow(), "going_online_progress");
            pictured = true;
        }
    });
    WaitUntilDone();
    ASSERT_EQ(dialog_.Shown(), 1u);
    EXPECT_TRUE(dialog_.SeenShowings()[0].online) << "an interface answered on COM1";
    EXPECT_TRUE(app.IsOnline());
    EXPECT_TRUE(app.GetNetwork()->IsOnline());
    EXPECT_EQ(Frame().StatusText().toStdString(), "COM1");
    EXPECT_EQ(app.GetOnlineState(), (COnlineState{true, "COM1"}));
    EXPECT_EQ(CheckDiscovered(line_, *app.GetNetwork()), "");
    EXPECT_TRUE(boxes_.Shown().empty());

    // Bar 1 from begin to end: the range of discovery with addressing, moving to its end.
    ASSERT_GE(progress_.size(), 4u);
    EXPECT_EQ(progress_.front().call, "begin");
    EXPECT_EQ(progress_.front().argument, 1);
    const auto range = std::find_if(progress_.begin(), progress_.end(),
                                    [](const ProgressRecord& r) { return r.call == "range"; });
    ASSERT_NE(range, progress_.end());
    EXPECT_EQ(range->bar, 1);
    EXPECT_EQ(range->lower, 0);
    EXPECT_EQ(range->upper, 80);
    EXPECT_EQ(range->steps, 80);
    EXPECT_EQ(range->caption, "Checking for duplicate addresses, please wait...");
    int last = 0;
    int stepsSeen = 0;
    for (const ProgressRecord& r : progress_) {
        if (r.call != "step") continue;
        EXPECT_GE(r.position, last) << "the bar never moves back";
        last = r.position;
        ++stepsSeen;
    }
    EXPECT_GT(stepsSeen, 63) << "one step per address read at least";
    EXPECT_EQ(progress_.back().call, "end");
    EXPECT_EQ(progress_.back().argument, 0);
    EXPECT_EQ(progress_[progress_.size() - 2].call, "complete");
    EXPECT_EQ(progress_[progress_.size() - 2].position, 80);
    EXPECT_EQ(app.GetProgressWindow(), nullptr);
    EXPECT_TRUE(pictured);

    // Going offline again: the next thread (New) ends offline with the interface closed.
    dialog_.Add(false, "");
    done_ = false;
    ASSERT_EQ(app.NewNetwork(), 0);
    WaitUntilDone();
    EXPECT_FALSE(app.IsOnline());
    EXPECT_FALSE(app.GetNetwork()->IsOnline());
    EXPECT_EQ(Frame().StatusText().toStdString(), "Offline");
}

// A failure of each kind: its message with Retry and Cancel; Cancel ends offline.
struct FailureCase {
    const char* what;
    int openResult;
    std::function<void(BallastLine&)> build;
    std::string start;  // how the message begins
};

class GoingOnlineFailures : public GoingOnlineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GoingOnlineFailures, ShowTheirMessageAndCancelEndsOffline) {
    const FailureCase& c = GetParam();
    UseInProcessDriver();
    openResult_ = c.openResult;
    if (c.build) c.build(line_);
    dialog_.Add(true, "COM1");
    CCorvalaQuorellApp& app = Start();
    WaitUntilDone();
    const auto shown = boxes_.Shown();
    ASSERT_EQ(shown.size(), 1u) << c.what;
    EXPECT_EQ(shown[0].text.substr(0, c.start.size()), c.start) << c.what;
    EXPECT_EQ(shown[0].buttons, PromptButtons::RetryCancel);
    EXPECT_EQ(shown[0].icon, PromptIcon::Error);
    EXPECT_EQ(shown[0].caption, kApp);
    EXPECT_EQ(dialog_.Shown(), 1u) << "Cancel shows no dialog again";
    EXPECT_FALSE(app.IsOnline());
    EXPECT_FALSE(app.GetNetwork()->IsOnline()) << "Cancel always ends with the interface closed";
    EXPECT_EQ(Frame().StatusText().toStdString(), "Offline");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GoingOnlineFailures,
    ::testing::Values(
        FailureCase{"no answer", 1, nullptr,
                    "CorvalaQuorell cannot connect to the DALI Network on serial port COM1."},
        FailureCase{"cannot open", 2, nullptr, "CorvalaQuorell could not connect to COM1.\n"},
        FailureCase{"no interface", 3, nullptr,
                    "CorvalaQuorell could not connect to the Serial Interface.\nThe serial"},
        FailureCase{"too old", 4, nullptr, "CorvalaQuorell could not connect to the DALI Interface."},
        FailureCase{"cannot configure", 5, nullptr,
                    "CorvalaQuorell could not connect to the Serial Interface.\nThe port"},
        FailureCase{"64 devices", 0, [](BallastLine& l) { BuildUnaddressedLine(l, 64); },
                    "There are no more short addresses available."},
        FailureCase{"twins", 0,
                    [](BallastLine& l) {
                        l.SetRandomiseDraws(false);
                        l.Add(0x123456);
                        l.Add(0x123456);
                    },
                    "CorvalaQuorell could not assign a unique long address"},
        FailureCase{"stubborn", 0,
                    [](BallastLine& l) {
                        l.SetIgnoresProgram(l.Add(0x812345), true);
                        l.SetRandomiseDraws(false);
                    },
                    "CorvalaQuorell could not assign a unique short address to the device with\nthe long "
                    "address/serial number 8463173."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        std::string name(info.param.what);
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// A line without devices: online, an empty tree, and the status line says why.
TEST_F(GoingOnlineTest, ADiscoveryThatFindsNoDeviceSaysSoInTheStatusLine) {
    UseInProcessDriver();
    dialog_.Add(true, "");
    CCorvalaQuorellApp& app = Start();
    WaitUntilDone();
    ASSERT_TRUE(app.IsOnline());
    EXPECT_EQ(app.GetNetwork()->GetMainSet().GetCount(), 0);
    EXPECT_EQ(Frame().statusBar()->currentMessage().toStdString(), kNoDeviceFoundText);
    // A status tip that comes and goes leaves the note in place.
    Frame().statusBar()->showMessage(QStringLiteral("Opens an existing network"));
    Frame().statusBar()->clearMessage();
    EXPECT_EQ(Frame().statusBar()->currentMessage().toStdString(), kNoDeviceFoundText);
    // Offline, the idle text is back.
    Frame().SetOnlineStatus(false);
    EXPECT_NE(Frame().statusBar()->currentMessage().toStdString(), kNoDeviceFoundText);
}

TEST_F(GoingOnlineTest, ATooOldInterfaceShowsTheVersionItReported) {
    UseInProcessDriver();
    openResult_ = 4;
    dialog_.Add(true, "COM1");
    Start();
    WaitUntilDone();
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_TRUE(boxes_.Shown()[0].text.ends_with("(Required Ver 2.00, Reply Ver 1.50)"));
}

TEST_F(GoingOnlineTest, RetryShowsTheDialogAgainAndRetries) {
    UseInProcessDriver();
    BuildUnaddressedLine(line_, 3);
    openResult_ = 2;
    boxes_.Answer(PromptChoice::Retry);
    dialog_.Add(true, "COM2");
    // The interface is plugged in before the second Continue.
    dialog_.Add(true, "", false, [this] { openResult_ = 0; });
    CCorvalaQuorellApp& app = Start();
    WaitUntilDone();
    ASSERT_EQ(dialog_.Shown(), 2u);
    EXPECT_EQ(dialog_.SeenShowings()[1].chosen, "COM2") << "the earlier choice";
    EXPECT_FALSE(dialog_.SeenShowings()[1].online) << "a serial port: Offline preselected after Retry";
    EXPECT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_TRUE(app.IsOnline());
    EXPECT_EQ(Frame().StatusText().toStdString(), "COM2");
    EXPECT_EQ(CheckDiscovered(line_, *app.GetNetwork()), "");
}

// The saved port is the last one that opened: one that could not be opened,
// then Cancel, leaves it; one that opens replaces it.
TEST_F(GoingOnlineTest, APortThatFailedToOpenIsNotSavedOverTheWorkingOne) {
    UseInProcessDriver();
    BuildUnaddressedLine(line_, 2);
    CRegistryManager().SetString("COM2", kCommPort);
    openResult_ = 2;  // the port cannot be opened (no permission)
    boxes_.Answer(PromptChoice::Cancel);
    dialog_.Add(true, "COM1");
    CCorvalaQuorellApp& app = Start();
    WaitUntilDone();
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_FALSE(app.IsOnline());
    EXPECT_EQ(SavedPort(), "COM2") << "the failed and cancelled port is not saved";

    openResult_ = 0;
    dialog_.Add(true, "COM1");
    done_ = false;
    ASSERT_EQ(app.NewNetwork(), 0);
    WaitUntilDone();
    EXPECT_TRUE(app.IsOnline());
    EXPECT_EQ(SavedPort(), "COM1") << "the port that opened is saved";
}

TEST_F(GoingOnlineTest, ServiceModeWithBothBoxesClearedOnlyOpensTheInterface) {
    UseInProcessDriver();
    BuildUnaddressedLine(line_, 3);
    dialog_.Add(true, "COM1", true);
    CCorvalaQuorellApp& app = Start();
    WaitUntilDone();
    EXPECT_TRUE(app.IsOnline());
    EXPECT_EQ(app.GetNetwork()->GetMainSet().GetCount(), 0) << "nothing discovered";
    EXPECT_TRUE(std::none_of(progress_.begin(), progress_.end(), [](const ProgressRecord& r) {
        return r.call == "step";
    })) << "no discovery steps";
}

TEST_F(GoingOnlineTest, ALostInterfaceEndsOfflineWithoutHanging) {
    UseEmulatedInterface();
    BuildUnaddressedLine(line_, 3);
    emu_.SetMessageHook([this](const EmulatedInterface::Message& m) {
        // Silent after the version request, from the first frame on.
        if (m.size() > 1 && m[1] != 0x82) emu_.SetAnswering(false);
        return false;
    });
    dialog_.Add(true, "COM1");
    CCorvalaQuorellApp& app = Start();
    WaitUntilDone();
    // Only the marshaller's question about the silent interface (answered Cancel).
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(dialog_.Shown(), 1u);
    EXPECT_FALSE(app.IsOnline());
    EXPECT_FALSE(app.GetNetwork()->IsOnline());
    EXPECT_EQ(Frame().StatusText().toStdString(), "Offline");
    EXPECT_EQ(app.GetProgressWindow(), nullptr);
}

TEST_F(GoingOnlineTest, TheProgramExitsWhileDiscoveryRunsWithEveryThreadJoined) {
    std::thread([] {}).join();
    const int threadsBefore = ThreadCount();
    CCorvalaQuorellApp& app = StartOnline(63);
    bool exited = false;
    app.SetProgressObserver([&](const ProgressRecord& r) {
        // Out of the progress call: the exit comes from the event loop, as a closed window's would.
        if (r.call == "step" && !exited) {
            exited = true;
            QTimer::singleShot(0, [&] { app.ExitInstance(); });
        }
    });
    ASSERT_TRUE(ProcessUntil([&] { return exited && app.GetNetwork() == nullptr; }));
    EXPECT_TRUE(done_.load()) << "the online/offline thread ended";
    EXPECT_FALSE(app.IsOnline());
    emu_.Stop();
    // At most as many: a thread just joined before the count may still have been listed.
    EXPECT_TRUE(ProcessUntil([&] { return ThreadCount() <= threadsBefore; }));
}

TEST_F(GoingOnlineTest, TheProgramExitsAfterGoingOnlineWithEveryThreadJoined) {
    std::thread([] {}).join();
    const int threadsBefore = ThreadCount();
    CCorvalaQuorellApp& app = StartOnline(2);
    WaitUntilDone();
    ASSERT_TRUE(app.IsOnline());
    app.ExitInstance();
    emu_.Stop();
    // At most as many: a thread just joined before the count may still have been listed.
    EXPECT_TRUE(ProcessUntil([&] { return ThreadCount() <= threadsBefore; }));
}

// View > Refresh while online, three times: each refresh's progress window
// ends while it is the active window, and the program goes on with the line
// discovered as before. The third loses the interface mid-refresh.
TEST_F(GoingOnlineTest, RefreshWhileOnlineThreeTimesKeepsTheProgramAndTheNetwork) {
    CCorvalaQuorellApp& app = StartOnline(8);
    WaitUntilDone();
    ASSERT_TRUE(app.IsOnline());
    ASSERT_EQ(CheckDiscovered(line_, *app.GetNetwork()), "");
    Frame().show();
    Frame().activateWindow();

    const auto refresh = [&](const char* what) {
        const auto ends = [&] {
            return std::count_if(progress_.begin(), progress_.end(),
                                 [](const ProgressRecord& r) { return r.call == "end" && r.argument == 0; });
        };
        const auto endsBefore = ends();
        const int rebuiltBefore = Frame().RefreshCount();
        Frame().OnCommand(res::ID_VIEW_REFRESH);
        ASSERT_TRUE(ProcessUntil(
            [&] { return ends() > endsBefore && Frame().RefreshCount() > rebuiltBefore; }, 60000))
            << what;
        // The activation handed on from the window that ended, and what follows it.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(app.GetProgressWindow(), nullptr) << what;
        EXPECT_FALSE(app.IsProgressOpen()) << what;
        EXPECT_TRUE(Frame().isVisible()) << what;
    };
    refresh("first");
    EXPECT_EQ(CheckDiscovered(line_, *app.GetNetwork()), "");
    refresh("second");
    EXPECT_EQ(CheckDiscovered(line_, *app.GetNetwork()), "");
    EXPECT_TRUE(boxes_.Shown().empty());

    // Silent from the refresh's first frame on: the marshaller's question is answered Cancel.
    std::atomic<bool> lose{true};
    emu_.SetMessageHook([this, &lose](const EmulatedInterface::Message& m) {
        if (lose.load() && m.size() > 1 && m[1] != 0x82) emu_.SetAnswering(false);
        return false;
    });
    refresh("interface lost");
    lose = false;
    emu_.SetMessageHook({});
    emu_.SetAnswering(true);
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(app.GetNetwork()->GetMainSet().GetCount(), 8) << "the devices stay in the network";
    EXPECT_EQ(app.GetProgressWindow(), nullptr);
}

// A USB-serial adapter the machine has is offered by its device path, opens, and is
// saved so that it is chosen and opens again at the next start.
TEST_F(GoingOnlineTest, ASerialDeviceOfTheMachineIsOfferedAndOpensAgainWhenSaved) {
    UseEmulatedInterface();
    BuildUnaddressedLine(line_, 3);
    // A device folder of its own, holding an adapter that is the emulated interface.
    char root[] = "/tmp/qXXXXXX";
    ASSERT_NE(::mkdtemp(root), nullptr);
    const std::string adapter = std::string(root) + "/ttyUSB0";
    ASSERT_EQ(::symlink(emu_.SlavePath().c_str(), adapter.c_str()), 0);
    platform::SerialPortNames::Instance().SetDeviceFolders({root, root});
    dialog_.Add(true, adapter);
    CCorvalaQuorellApp& app = Start();
    WaitUntilDone();
    EXPECT_TRUE(app.IsOnline());
    EXPECT_EQ(Frame().StatusText().toStdString(), adapter);
    EXPECT_EQ(CheckDiscovered(line_, *app.GetNetwork()), "");
    EXPECT_EQ(SavedPort(), adapter);

    // The next start (New) chooses the saved adapter, finds the interface answering, and opens it.
    dialog_.Add(true, "");
    done_ = false;
    ASSERT_EQ(app.NewNetwork(), 0);
    WaitUntilDone();
    ASSERT_EQ(dialog_.Shown(), 2u);
    EXPECT_EQ(dialog_.SeenShowings()[1].chosen, adapter);
    EXPECT_TRUE(dialog_.SeenShowings()[1].online) << "the probe found the interface on the adapter";
    EXPECT_TRUE(app.GetNetwork()->IsOnline());
    EXPECT_EQ(Frame().StatusText().toStdString(), adapter);

    app_.reset();
    platform::SerialPortNames::Instance().SetDeviceFolders({});
    std::filesystem::remove_all(root);
}

// A close of the program while going online on a slow line (the main window's, or Alt+F4 on
// the progress window) waits for discovery to end, then closes after the save question.
class GoingOnlineClose : public GoingOnlineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GoingOnlineClose, IsCarriedOutOnceDiscoveryHasEnded) {
    const bool byProgressWindow = GetParam();
    UseEmulatedInterface();
    emu_.SetReplyDelay(std::chrono::milliseconds(1));
    BuildUnaddressedLine(line_, 3);
    dialog_.Add(true, "");
    boxes_.Answer(PromptChoice::No);  // the save question: close without saving
    CCorvalaQuorellApp& app = Start();
    // Shared with the callbacks, which may still run after a failed assertion returns.
    auto seen = std::make_shared<std::pair<bool, bool>>(false, false);  // requested, held open
    app.SetProgressObserver([this, &app, seen, byProgressWindow](const ProgressRecord& r) {
        if (r.call != "step" || seen->first) return;
        seen->first = true;
        // From the event loop, as the window system's close comes.
        QTimer::singleShot(0, [this, &app, seen, byProgressWindow] {
            ASSERT_TRUE(app.GetNetwork()->SetGroupName(0, "Hall"));  // something to save
            if (byProgressWindow) {
                ASSERT_NE(app.GetProgressWindow(), nullptr);
                app.GetProgressWindow()->close();
            } else {
                Frame().close();
            }
            seen->second = Frame().isVisible() && !done_.load() && app.IsCloseHeld();
        });
    });
    // A whole discovery on a slowed line: a generous bound for sanitizer builds on a busy machine.
    ASSERT_TRUE(ProcessUntil([&] { return done_.load() && !Frame().isVisible(); }, 120000));
    EXPECT_TRUE(seen->first);
    EXPECT_TRUE(seen->second) << "the close waited while discovery ran";
    EXPECT_EQ(CheckDiscovered(line_, *app.GetNetwork()), "") << "discovery ran to its end";
    const std::vector<std::string> texts = boxes_.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "The network has been modified, do you want to save the current modifications?");
    EXPECT_FALSE(app.IsCloseHeld());
}

INSTANTIATE_TEST_SUITE_P(Ways, GoingOnlineClose, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AltF4OnTheProgressWindow" : "TheMainWindow");
                         });

}  // namespace going_online_test
}  // namespace shell
