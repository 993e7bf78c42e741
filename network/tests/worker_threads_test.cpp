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

// The counter is atomic because a worker may raise it from its own thread while the test thread
// holds the frame.
class CountingFrame : public IMainFrame {
public:
    ISendCommandDlg* GetSendCommandDlg() override { return nullptr; }
    CHidDeviceList* GetHidDeviceList() override { return nullptr; }
    void Activate() override { ++activations; }
    std::atomic<int> activations{0};
};

// Hands out the address of its own member, so a worker that may still activate the frame has to be
// joined before this object goes.
class AppWithFrame : public FakeAppServices {
public:
    IMainFrame* GetMainFrame() override { return &frame; }
    CountingFrame frame;
};

// An entry packs the message code into its low byte and the message's value into the bits above
// it.
struct MessageCase {
    int32_t entry;
    const char* text;
};

TEST(RefreshMessages, ExactTexts) {
    // Addresses are packed from 0 and shown from 1, while counts are shown as they are: (4 << 8) |
    // 2 is 1026 and names address 5, but (3 << 8) | 4 is 772 and reports 3 devices. Code 7 carries
    // two address bytes, the old one above the new one, with 0xFF for no address: 0xFF0307 gives a
    // device without an address the address 4, and 0x0CFF07 takes address 13 away. Codes 0, 6 and
    // 11 give an empty text.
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
        {(2 << 8) | 8,
         "2 devices still have no short address of their own: the DALI network did not answer every query.  "
         "Refresh again, and check the network's wiring if this remains.\n"},
        {(1 << 8) | 8,
         "1 device still has no short address of its own: the DALI network did not answer every query.  "
         "Refresh again, and check the network's wiring if this remains.\n"},
        {(9 << 8) | 9,
         "The device at short address 10 did not answer every query of its reading: its answers collided, "
         "and two devices may share that address.  Its settings have not been read and are not shown as the "
         "device's; give one of them another short address, or remove it, and refresh again.\n"},
        {(20 << 8) | 10,
         "The device at short address 21 no longer answers.  It is kept in the network as missing.\n"},
        {6, ""},
        {0, ""},
        {11, ""},
    };
    for (const MessageCase& c : cases) {
        // Puts the packed entry into a failure message, since all rows share the one expectation
        // below.
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(BuildRefreshMessage(c.entry), c.text);
    }
}

class WorkerThreadsTest : public ::testing::Test {
protected:
    // The event is reached through a free function and is not a member of the fixture, so a signal
    // left by one test could release the update thread of the next. Resetting on both sides keeps
    // the tests independent of their order.
    void SetUp() override { GetUpdateEvent().Reset(); }
    void TearDown() override { GetUpdateEvent().Reset(); }

    // A refresh thread whose refresh reports the given entries.
    std::unique_ptr<CThreadRefresh> RefreshReporting(std::vector<int32_t> reported, int result) {
        // The entries and the result are captured by value, because the callback runs after this
        // function has returned. The second callback captures the fixture, so the thread must be
        // finished before the fixture is destroyed.
        return std::make_unique<CThreadRefresh>(
            [reported, result](std::span<int32_t> entries) {
                // The array's size is the thread's choice, not the callback's, so it is checked on
                // each refresh made here.
                EXPECT_EQ(entries.size(), kRefreshEntryCount);
                // Bounded by both sizes: a short report leaves the rest of the array as the thread
                // supplied it, and a long one is cut off at the array's end.
                for (std::size_t i = 0; i < reported.size() && i < entries.size(); ++i)
                    entries[i] = reported[i];
                return result;
            },
            [this](int code, int32_t param) { posted.emplace_back(code, param); });
    }

    AppWithFrame app;
    // Filled by the thread's callback without a lock, so a test reads it after Join, when the
    // worker can no longer append.
    std::vector<std::pair<int, int32_t>> posted;
};

TEST_F(WorkerThreadsTest, ARefreshThatReportsNothingShowsNoBox) {
    auto refresh = RefreshReporting({}, kRefreshNothing);
    ASSERT_TRUE(refresh->Start());
    // Everything checked below is written by the worker, so the join has to come first.
    refresh->Join();
    EXPECT_TRUE(app.Questions().empty());
    // One message with code 1 and parameter 0 is posted even though the refresh found nothing.
    EXPECT_EQ(posted, (std::vector<std::pair<int, int32_t>>{{1, 0}}));
    // No update thread runs in this test, so nothing consumes the event and it stays set.
    EXPECT_TRUE(GetUpdateEvent().IsSet());
    EXPECT_EQ(app.frame.activations.load(), 1);
}

// Every entry of one refresh in one box, in order, an abort showing nothing:
// a whole line re-randomised is one box, not 63.
TEST_F(WorkerThreadsTest, OneBoxListsEveryEntryInOrderSkippingAborts) {
    auto refresh = RefreshReporting({(4 << 8) | 2, 6, (3 << 8) | 4}, kRefreshReported);
    // Calling InitInstance directly does the thread's work on the test's thread, so the results
    // can be read without a join.
    EXPECT_EQ(refresh->InitInstance(), CThreadRefresh::kExitCode);
    const auto questions = app.Questions();
    ASSERT_EQ(questions.size(), 1u);
    // Each message ends in its own newline and one more separates two messages, which leaves a
    // blank line between them. The entry 6 in the middle adds neither text nor a separator.
    EXPECT_EQ(questions[0].text, BuildRefreshMessage((4 << 8) | 2) + "\n" +
                                     "3 devices were not allocated short addressesdue to system capacity "
                                     "being reached\n");
    EXPECT_NE(questions[0].text.find("short address  5 has changed"), std::string::npos);
    EXPECT_EQ(questions[0].caption, "CorvalaQuorell");
    EXPECT_EQ(questions[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(questions[0].icon, PromptIcon::Warning);
    // Entries are shown only when the refresh says it reported problems.
    auto quiet = RefreshReporting({(4 << 8) | 2}, kRefreshNothing);
    // The fake app keeps its earlier questions, so a count that stays at 1 proves that this run
    // added no box.
    quiet->InitInstance();
    EXPECT_EQ(app.Questions().size(), 1u);
    // Only an abort: no box.
    auto aborted = RefreshReporting({6}, kRefreshReported);
    aborted->InitInstance();
    EXPECT_EQ(app.Questions().size(), 1u);
}

TEST_F(WorkerThreadsTest, AFullArrayWithoutTerminatorIsWalkedNoFurther) {
    // Five entries more than fit are offered and the callback copies just enough to fill the
    // array, so no zero entry is left to mark the end. The thread has to stop at the array's size
    // by itself.
    auto refresh =
        RefreshReporting(std::vector<int32_t>(kRefreshEntryCount + 5, (1 << 8) | 4), kRefreshReported);
    refresh->InitInstance();
    const auto questions = app.Questions();
    ASSERT_EQ(questions.size(), 1u);
    const std::string one = BuildRefreshMessage((1 << 8) | 4);
    std::size_t shown = 0;
    // Counts the matches without overlap by resuming the search behind the text just found. All
    // entries are equal, so the number of matches is the number of entries shown.
    for (std::size_t at = questions[0].text.find(one); at != std::string::npos;
         at = questions[0].text.find(one, at + one.size()))
        ++shown;
    EXPECT_EQ(shown, kRefreshEntryCount);
}

// Going online's detail is made and read by one type; the not-read text comes from its reading.
TEST(GoOnlineDetails, MakeAndReadAgree) {
    // The address goes in and comes out counted from 0; the shift to 1 happens when the message
    // text is built.
    const GoOnlineDetail notRead = GoOnlineDetail::Read(GoOnlineDetail::MakeNotRead(3, 41));
    EXPECT_EQ(notRead.code, GoOnlineResult::kNotRead);
    EXPECT_EQ(notRead.count, 3);
    EXPECT_EQ(notRead.firstAddress, 41);
    EXPECT_EQ(GoOnlineDetail::MakeNotRead(3, 41), GoOnlineResult::MakeNotReadDetail(3, 41));
    const GoOnlineDetail programmed =
        GoOnlineDetail::Read(GoOnlineDetail::Make(0x812345, GoOnlineResult::kNotProgrammed));
    EXPECT_EQ(programmed.code, GoOnlineResult::kNotProgrammed);
    // The same payload is read as value, count or firstAddress, depending on the code; a long
    // address is checked through value.
    EXPECT_EQ(programmed.value, 0x812345u);
    EXPECT_EQ(GoOnlineDetail::Make(0x812345, GoOnlineResult::kNotProgrammed),
              MakeLongAddressCode(0x812345, GoOnlineResult::kNotProgrammed));
    EXPECT_EQ(GoOnlineDetail::Read(GoOnlineDetail::Make(2, GoOnlineResult::kNotAddressed)).count, 2);
    // First address 4 appears as short address 5, and the count of 1 selects the singular wording.
    EXPECT_EQ(BuildOnlineNotReadMessage("App", GoOnlineDetail::Read(GoOnlineDetail::MakeNotRead(1, 4))),
              "App is online, but 1 device did not answer every query of its reading (the first at short "
              "address 5).\n\nThe settings of that device have not been read and are not shown as the "
              "device's; refresh the network to read them again.");
    // A detail of 0 does not carry the not-read code, so there is no message.
    EXPECT_EQ(BuildOnlineNotReadMessage("App", GoOnlineDetail::Read(0)), "");
}

// The short addresses going online changed, in the refresh's words, one after another.
TEST(RefreshMessages, AddressMovesInOneText) {
    EXPECT_EQ(BuildAddressMovesMessage({}), "");
    // Each move is old address, then new address, both from 0: {12, 0} reads as 13 moved to 1. The
    // same old address may occur more than once, as when several devices shared it.
    const std::vector<AddressMove> moves{{12, 0}, {12, 1}};
    EXPECT_EQ(BuildAddressMovesMessage(moves),
              "The device at short address 13 shared that address with another device and has been moved to "
              "short address 1.\n\nThe device at short address 13 shared that address with another device "
              "and has been moved to short address 2.\n");
}

TEST_F(WorkerThreadsTest, TheUpdateThreadConsumesTheEventOnce) {
    GetUpdateEvent().Set();
    // Setting an event that is already set adds nothing: one wait consumes both signals.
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
    // The refresh sets the event that releases the waiting thread. It does not matter whether that
    // thread has reached its wait yet, because the event stays set until it is consumed.
    refresh->InitInstance();
    next.Join();
    EXPECT_FALSE(GetUpdateEvent().IsSet());
    // One activation came from the first update thread, one from the refresh and one from the
    // second update thread: 1 + 1 + 1 = 3.
    EXPECT_EQ(app.frame.activations.load(), 3);  // the refresh's and the update thread's
}

TEST_F(WorkerThreadsTest, AnEventLeftSetReleasesTheNextUpdateThreadAtOnce) {
    auto refresh = RefreshReporting({}, kRefreshNothing);
    refresh->InitInstance();
    EXPECT_TRUE(GetUpdateEvent().IsSet());
    CThreadUpdate update;
    // Runs on the test's own thread, so the test would hang here if the event had not been left
    // set by the refresh.
    EXPECT_EQ(update.InitInstance(), CThreadUpdate::kExitCode);
    EXPECT_FALSE(GetUpdateEvent().IsSet());
}

TEST_F(WorkerThreadsTest, AWaitingUpdateThreadIsReleasedAtShutdown) {
    // Held by pointer so that the test can destroy the thread object while it still waits and
    // check the effects afterwards.
    auto update = std::make_unique<CThreadUpdate>();
    ASSERT_TRUE(update->Start());
    update.reset();  // stops and joins without the event
    // Being released by shutdown does not count as an update: the window is not activated and the
    // event is untouched.
    EXPECT_EQ(app.frame.activations.load(), 0);
    EXPECT_FALSE(GetUpdateEvent().IsSet());
}

// With a GUI thread registered, the boxes and the activation are the GUI
// thread's work; a GUI thread that joins the worker serves them meanwhile.
TEST_F(WorkerThreadsTest, JoiningFromTheGuiThreadServesTheWorkersCalls) {
    // Makes the test's thread the GUI thread, so it has to be the one that serves the worker's
    // calls.
    platform::GuiBridge::Instance().RegisterGuiThread();
    auto refresh = RefreshReporting({(1 << 8) | 4}, kRefreshReported);
    ASSERT_TRUE(refresh->Start());
    // The worker waits for the GUI thread while the GUI thread waits for the worker; a join that
    // did not serve calls would block both for good.
    refresh->Join();
    // Takes the registration back, so that later tests in this process do not hand their calls to
    // a GUI thread.
    platform::GuiBridge::Instance().SetHeadless();
    EXPECT_EQ(app.frame.activations.load(), 1);
    EXPECT_EQ(app.Questions().size(), 1u);
}

}  // namespace worker_threads_test
