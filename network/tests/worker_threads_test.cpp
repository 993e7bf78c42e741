// The refresh and update worker threads: the refresh messages (exact texts),
// the boxes a refresh result gives, event 1, the update event and the main
// window's activation, and shutdown of an update thread that still waits.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/dali_procedures.h"
#include "network/testing/fake_app_services.h"
#include "network/transaction_addressing.h"
#include "network/worker_threads.h"
#include "platform/bridge/gui_bridge.h"

namespace worker_threads_test {

class CountingFrame : public IMainFrame {
public:
    ISendCommandDlg* GetSendCommandDlg() override { return nullptr; }
    CHidDeviceList* GetHidDeviceList() override { return nullptr; }
    void Activate() override { ++activations; }
    std::atomic<int> activations{0};
};

class AppWithFrame : public FakeAppServices {
public:
    IMainFrame* GetMainFrame() override { return &frame; }
    CountingFrame frame;
};

struct MessageCase {
    int32_t entry;
    const char* text;
};

TEST(RefreshMessages, ExactTexts) {
    const MessageCase cases[] = {
        {(4 << 8) | 2,
         "The long address for the device at short address  5 has changed.  An old device may have replaced "
         "a new "
         "device at that short address.\n"},
        {(3 << 8) | 4, "3 devices were not allocated short addressesdue to system capacity being reached\n"},
        {(1 << 8) | 4, "1 device was not allocated a short addressdue to system capacity being reached\n"},
        {MakeLongAddressCode(0x800001, 3),
         "The device with long address 8388609 could not be re-programmed with a unique short address\n"},
        {MakeLongAddressCode(0xFFFFFF, 3),
         "The device with long address 16777215 could not be re-programmed with a unique short address\n"},
        {MakeLongAddressCode(0x123456, 1),
         "Duplicate long and shortaddresses were detected on two or more devices.  Refreshing the system can "
         "not "
         "handle this problem as pre-refresh devices must maintain their original short and long "
         "addresses.\n\n"
         "Please remove the new device(s) before re-discovering the system before an application restart or "
         "on "
         "requesting a new system if you require a system backup to match the network devices.\n"},
        {(9 << 8) | 5,
         "The device at short address 10 did not answer every query of its reading.  Its settings have not "
         "been read and are not shown as the device's; refresh again to read them.\n"},
        {(((0xFF << 8) | 3) << 8) | 7, "A device without a short address has been given short address 4.\n"},
        {(((12 << 8) | 0xFF) << 8) | 7,
         "The device at short address 13 shared that address with another device and has lost its short "
         "address: no free address was left.\n"},
        {6, ""},
        {0, ""},
        {9, ""},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(BuildRefreshMessage(c.entry), c.text);
    }
}

class WorkerThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { GetUpdateEvent().Reset(); }
    void TearDown() override { GetUpdateEvent().Reset(); }

    // A refresh thread whose refresh reports the given entries.
    std::unique_ptr<CThreadRefresh> RefreshReporting(std::vector<int32_t> reported, int result) {
        return std::make_unique<CThreadRefresh>(
            [reported, result](std::span<int32_t> entries) {
                EXPECT_EQ(entries.size(), kRefreshEntryCount);
                for (std::size_t i = 0; i < reported.size() && i < entries.size(); ++i)
                    entries[i] = reported[i];
                return result;
            },
            [this](int code, int32_t param) { posted.emplace_back(code, param); });
    }

    AppWithFrame app;
    std::vector<std::pair<int, int32_t>> posted;
};

TEST_F(WorkerThreadsTest, ARefreshThatReportsNothingShowsNoBox) {
    auto refresh = RefreshReporting({}, kRefreshNothing);
    ASSERT_TRUE(refresh->Start());
    refresh->Join();
    EXPECT_TRUE(app.Questions().empty());
    EXPECT_EQ(posted, (std::vector<std::pair<int, int32_t>>{{1, 0}}));
    EXPECT_TRUE(GetUpdateEvent().IsSet());
    EXPECT_EQ(app.frame.activations.load(), 1);
}

TEST_F(WorkerThreadsTest, OneBoxPerEntryInOrderSkippingAborts) {
    auto refresh = RefreshReporting({(4 << 8) | 2, 6, (3 << 8) | 4}, kRefreshReported);
    EXPECT_EQ(refresh->InitInstance(), CThreadRefresh::kExitCode);
    const auto questions = app.Questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[0].text.find("short address  5 has changed"), std::string::npos);
    EXPECT_EQ(questions[1].text,
              "3 devices were not allocated short addressesdue to system capacity being reached\n");
    for (const auto& q : questions) {
        EXPECT_EQ(q.caption, "CorvalaQuorell");
        EXPECT_EQ(q.buttons, PromptButtons::Ok);
        EXPECT_EQ(q.icon, PromptIcon::Warning);
    }
    // Entries are shown only when the refresh says it reported problems.
    auto quiet = RefreshReporting({(4 << 8) | 2}, kRefreshNothing);
    quiet->InitInstance();
    EXPECT_EQ(app.Questions().size(), 2u);
}

TEST_F(WorkerThreadsTest, AFullArrayWithoutTerminatorIsWalkedNoFurther) {
    auto refresh =
        RefreshReporting(std::vector<int32_t>(kRefreshEntryCount + 5, (1 << 8) | 4), kRefreshReported);
    refresh->InitInstance();
    EXPECT_EQ(app.Questions().size(), kRefreshEntryCount);
}

TEST_F(WorkerThreadsTest, TheUpdateThreadConsumesTheEventOnce) {
    GetUpdateEvent().Set();
    GetUpdateEvent().Set();
    CThreadUpdate update;
    ASSERT_TRUE(update.Start());
    update.Join();
    EXPECT_FALSE(GetUpdateEvent().IsSet());
    EXPECT_EQ(app.frame.activations.load(), 1);

    // The next one waits until the event is set again.
    CThreadUpdate next;
    ASSERT_TRUE(next.Start());
    auto refresh = RefreshReporting({}, kRefreshNothing);
    refresh->InitInstance();
    next.Join();
    EXPECT_FALSE(GetUpdateEvent().IsSet());
    EXPECT_EQ(app.frame.activations.load(), 3);  // the refresh's and the update thread's
}

TEST_F(WorkerThreadsTest, AnEventLeftSetReleasesTheNextUpdateThreadAtOnce) {
    auto refresh = RefreshReporting({}, kRefreshNothing);
    refresh->InitInstance();
    EXPECT_TRUE(GetUpdateEvent().IsSet());
    CThreadUpdate update;
    EXPECT_EQ(update.InitInstance(), CThreadUpdate::kExitCode);
    EXPECT_FALSE(GetUpdateEvent().IsSet());
}

TEST_F(WorkerThreadsTest, AWaitingUpdateThreadIsReleasedAtShutdown) {
    auto update = std::make_unique<CThreadUpdate>();
    ASSERT_TRUE(update->Start());
    update.reset();  // stops and joins without the event
    EXPECT_EQ(app.frame.activations.load(), 0);
    EXPECT_FALSE(GetUpdateEvent().IsSet());
}

// With a GUI thread registered, the boxes and the activation are the GUI
// thread's work; a GUI thread that joins the worker serves them meanwhile.
TEST_F(WorkerThreadsTest, JoiningFromTheGuiThreadServesTheWorkersCalls) {
    platform::GuiBridge::Instance().RegisterGuiThread();
    auto refresh = RefreshReporting({(1 << 8) | 4}, kRefreshReported);
    ASSERT_TRUE(refresh->Start());
    refresh->Join();
    platform::GuiBridge::Instance().SetHeadless();
    EXPECT_EQ(app.frame.activations.load(), 1);
    EXPECT_EQ(app.Questions().size(), 1u);
}

}  // namespace worker_threads_test
