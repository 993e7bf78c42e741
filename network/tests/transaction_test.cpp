// Simple transactions and the lamp-flash procedure, run on the fake marshaller:
// frame sequences, answers, results and the abort path as tables.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dali/bus_answer.h"
#include "network/errors.h"
#include "network/transaction.h"
#include "network/testing/fake_engine.h"
#include "network/testing/fake_marshaller.h"
#include "platform/testing/wait_until.h"

namespace transaction_test {

using platform::testing::WaitUntil;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A line whose devices answer from a table keyed by (bits, frame).
class Line {
public:
    // The lambda captures this and looks the answer up on every call, so Answers may still add
    // entries after construction, and a Line must stay at its address while the fake can call the
    // device.
    explicit Line(FakeMarshaller::Mode mode = FakeMarshaller::Mode::Inline)
        : fake(mode), device([this](uint8_t bits, uint32_t frame) { return Answer(bits, frame); }) {
        // Both engines are wired up before the fake goes online, so the first frame already finds
        // a requester and a device.
        fake.Attach(&requester);
        fake.AddBusDevice(&device);
        fake.SetOnline(true);
    }

    // A second call for the same bits and frame replaces the first answer. The width is part of
    // the key, so 0x0B, 154 answered at 17 bits stays silent at 16.
    void Answers(uint8_t bits, uint8_t a, uint8_t d, uint16_t answer) {
        answers[{bits, MakeFrame(a, d)}] = answer;
    }
    // Runs the transaction on the requester engine; its WaitForCompletion result.
    int Run(CTransaction& transaction) { return requester.RunTransaction(transaction); }

    FakeMarshaller fake;
    FakeDeviceEngine requester;

private:
    // The map has no lock. With the threaded fake, fill it before fake.Start(), as the flash test
    // does.
    uint16_t Answer(uint8_t bits, uint32_t frame) const {
        const auto found = answers.find({bits, frame});
        // A frame that no test scripted is not an error; it reads as a silent bus.
        return found == answers.end() ? kAnswerNoReply : found->second;
    }

    std::map<std::pair<uint8_t, uint32_t>, uint16_t> answers;
    ScriptedBusDevice device;
};

struct SequenceCase {
    const char* name;
    // A factory rather than an object, because a transaction runs once and the abort test needs a
    // new one for each frame it aborts at.
    std::function<std::unique_ptr<CTransaction>()> make;
    std::vector<FrameRow> frames;  // with the answers the line gives
    int result;                    // WaitForCompletion after a full run
};

// Short address n goes out as n * 2 + 1 in front of a command: 5 gives 0x0B and 63 gives 0x7F. A
// clear low bit marks a direct level instead, which is why the emergency case must turn 0x0A into
// 0x0B. Values travel first in a 0xA3 frame and are used by the command after it, so those two
// frames may not change places.
std::vector<SequenceCase> SequenceCases() {
    // Scene n is stored with 64 + n and removed with 80 + n. Groups compare the wanted mask with
    // the old one: 0x8002 against 0x0001 removes group 0 (112 + 0) and then adds groups 1 and 15
    // (96 + 1 and 96 + 15). The send-command cases and the two built like them return the raw bus
    // answer, while the others return 0 even when the query was answered with 200.
    return {
        {"single query answered",
         [] { return std::make_unique<CTransactionDaliSingleQuery>(5, 0xA0); },
         {Row16(0x0B, 0xA0, 200)},
         0},
        {"store through DTR",
         [] { return std::make_unique<CTransactionDaliStore>(5, 42, 254); },
         {Row16(0xA3, 0xFE), Row16(0x0B, 42)},
         0},
        {"emergency identify forces a command address",
         [] { return std::make_unique<CTransactionEmergencyIdentify>(0x0A); },
         {Row16(0xC1, 0x01), Row16(0x0B, 240)},
         0},
        {"fade time to short address 63",
         [] { return std::make_unique<CTransactionFade>(63, 7); },
         {Row16(0xA3, 0x07), Row16(0x7F, 46)},
         0},
        {"scene store",
         [] { return std::make_unique<CTransactionSceneStore>(0x0B, 3, false); },
         {Row16(0x0B, 33), Row16(0x0B, 64 + 3)},
         0},
        {"scene store to a group",
         [] { return std::make_unique<CTransactionSceneStore>(0x83, 15, false); },
         {Row16(0x83, 33), Row16(0x83, 64 + 15)},
         0},
        {"scene remove by broadcast",
         [] { return std::make_unique<CTransactionSceneStore>(0xFF, 0, true); },
         {Row16(0xFF, 80)},
         0},
        {"send command: query answered",
         [] { return std::make_unique<CTransactionSendCommand>(0x0B, 0x90, 16); },
         {Row16(0x0B, 0x90, 0x04)},
         0x04},
        {"send command: unanswered query",
         [] { return std::make_unique<CTransactionSendCommand>(0x0B, 0xA1, 16); },
         {Row16(0x0B, 0xA1)},
         kAnswerNoReply},
        {"send command: a frame without answer",
         [] { return std::make_unique<CTransactionSendCommand>(0xFF, 0x05, 16); },
         {Row16(0xFF, 0x05)},
         kAnswerNoReply},
        {"send command: 17 bits keep the 16 bits",
         [] { return std::make_unique<CTransactionSendCommand>(0x0B, 154, 17); },
         {Row17(0x0B, 154, 0x29)},
         0x29},
        {"send command: collision",
         [] { return std::make_unique<CTransactionSendCommand>(0xFF, 0x91, 16); },
         {Row16(0xFF, 0x91, kAnswerMultipleReply)},
         kAnswerMultipleReply},
        {"send command with fade",
         [] { return std::make_unique<CTransactionSendCommandWithFade>(0x0B, 5); },
         {Row16(0xA3, 0), Row16(0x0B, 46), Row16(0x0B, 5)},
         kAnswerNoReply},
        {"store actual level with command",
         [] { return std::make_unique<CTransactionStoreActualLevelWithCmd>(0x0B, 0x40); },
         {Row16(0x0B, 33), Row16(0x0B, 0x40)},
         kAnswerNoReply},
        {"set groups: remove 0, add 1 and 15",
         [] { return std::make_unique<CTransactionSetGroups>(5, 0x8002, 0x0001); },
         {Row16(0x0B, 112), Row16(0x0B, 97), Row16(0x0B, 111)},
         0},
    };
}

// One script serves the whole case table. Each row there with a third argument needs its entry
// here, and a new entry must not answer a frame that another case expects to stay silent, such as
// 0x0B, 0xA1.
void ScriptLine(Line& line) {
    line.Answers(16, 0x0B, 0xA0, 200);
    line.Answers(16, 0x0B, 0x90, 0x04);
    line.Answers(17, 0x0B, 154, 0x29);
    line.Answers(16, 0xFF, 0x91, kAnswerMultipleReply);
}

TEST(SimpleTransactions, FrameSequencesAnswersAndResults) {
    for (const auto& c : SequenceCases()) {
        SCOPED_TRACE(c.name);
        // A new line for each case, so that recorded rows and the completion count start from
        // nothing.
        Line line;
        ScriptLine(line);
        auto transaction = c.make();
        EXPECT_EQ(line.Run(*transaction), c.result);
        EXPECT_EQ(transaction->GetState(), CTransaction::kFinished);
        // Holds after a full run even for the cases whose frame was answered.
        EXPECT_FALSE(transaction->HasAnswer());
        EXPECT_THAT(line.fake.Rows(), ElementsAreArray(c.frames));
        // A sequence of several frames completes once as a whole, not once per frame.
        EXPECT_EQ(line.fake.Completions(), 1);
    }
}

TEST(SimpleTransactions, AbortAtEveryFrameEndsWithMinusOne) {
    for (const auto& c : SequenceCases()) {
        // Every position is tried, including 0, where nothing may reach the bus. The three-frame
        // group case thus runs with aborts at 0, 1 and 2 and must leave 0, 1 and 2 rows.
        for (std::size_t at = 0; at < c.frames.size(); ++at) {
            SCOPED_TRACE(std::string(c.name) + ", abort at frame " + std::to_string(at));
            Line line;
            ScriptLine(line);
            line.fake.AbortAtFrame(static_cast<int>(at));
            auto transaction = c.make();
            // Bus answers are unsigned 16-bit values, so -1 cannot be mistaken for one.
            EXPECT_EQ(line.Run(*transaction), -1);
            EXPECT_EQ(transaction->GetState(), CTransaction::kAborted);
            // Only the frames before the aborted one are recorded; neither it nor a later one may
            // follow.
            EXPECT_THAT(line.fake.Rows(),
                        ElementsAreArray(c.frames.begin(), c.frames.begin() + static_cast<long>(at)));
        }
    }
}

// Address 7 is not scripted, so the query meets silence. The result alone cannot tell that from a
// real level of 0; GetBusAnswer can.
TEST(SimpleTransactions, SingleQueryWithoutAnswerReadsZeroButKeepsTheBusAnswer) {
    Line line;
    CTransactionDaliSingleQuery query(7, 0xA0);
    EXPECT_EQ(line.Run(query), 0);
    // Starts at a value other than 0 to prove that GetAnswer writes its argument.
    uint8_t answer = 99;
    EXPECT_TRUE(query.GetAnswer(answer));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(query.GetBusAnswer(), kAnswerNoReply);
}

TEST(SimpleTransactions, ConstructorsRefuseArgumentsThatWouldSendAnotherCommand) {
    // True only for InvalidParameter with exactly this text, including the newline. No exception
    // gives false, and an exception of another type passes through and fails the test. Callers can
    // therefore rely on which constructor throws which type.
    auto invalidParameter = [](auto make) {
        try {
            make();
        } catch (const InvalidParameter& e) {
            return std::string(e.what()) == "Invalid Parameter\n";
        }
        return false;
    };
    // The same check for constructors that report through an error code.
    auto invalidArg = [](auto make) {
        try {
            make();
        } catch (const platform::ComError& e) {
            return e.Error() == platform::E_INVALIDARG;
        }
        return false;
    };
    // The single query takes addresses up to 62, whereas the fade transaction below also accepts
    // 63.
    EXPECT_TRUE(invalidParameter([] { CTransactionDaliSingleQuery(63, 0xA0); }));
    EXPECT_TRUE(invalidParameter([] { CTransactionDaliSingleQuery(-1, 0xA0); }));
    EXPECT_NO_THROW(CTransactionDaliSingleQuery(62, 0xA0));
    EXPECT_TRUE(invalidArg([] { CTransactionDaliStore(63, 42, 1); }));
    EXPECT_NO_THROW(CTransactionFade(63, 15));
    EXPECT_TRUE(invalidParameter([] { CTransactionFade(63, 16); }));
    EXPECT_TRUE(invalidParameter([] { CTransactionFade(-1, 0); }));
    // 64 * 2 + 1 is 0x81, which on the bus addresses group 0 rather than a single device.
    EXPECT_TRUE(invalidParameter([] { CTransactionFade(64, 0); }));
    EXPECT_TRUE(invalidArg([] { CTransactionSetGroups(63, 1, 0); }));
    // -1 * 2 + 1 is -1, which cut to a byte is 0xFF, the broadcast address.
    EXPECT_TRUE(invalidArg([] { CTransactionSetGroups(-1, 1, 0); }));
    // Scene 16 would be REMOVE FROM SCENE 0, scene 32 ADD TO GROUP 0.
    EXPECT_TRUE(invalidArg([] { CTransactionSceneStore(0x0B, 16, false); }));
    EXPECT_TRUE(invalidArg([] { CTransactionSceneStore(0x0B, 32, false); }));
    // Removal starts at 80, so scene -1 would give 79, which is the command that stores scene 15.
    EXPECT_TRUE(invalidArg([] { CTransactionSceneStore(0x0B, -1, true); }));
    // A direct-arc-power byte would set level 33; 0xA1 is TERMINATE.
    EXPECT_TRUE(invalidArg([] { CTransactionSceneStore(0x0A, 1, false); }));
    EXPECT_TRUE(invalidArg([] { CTransactionSceneStore(0xA1, 1, false); }));
    // Cut to a byte, 0x10B becomes the valid 0x0B, so the range has to be checked before any
    // narrowing.
    EXPECT_TRUE(invalidArg([] { CTransactionSceneStore(0x10B, 1, false); }));
    EXPECT_TRUE(invalidArg([] { CTransactionStoreActualLevelWithCmd(0x0A, 0x40); }));
    // Likewise 256 would shrink to command 0.
    EXPECT_TRUE(invalidArg([] { CTransactionSendCommandWithFade(0x0B, 256); }));
    // The table above runs this transaction with 16 and 17 bits; a width of 8 is refused.
    EXPECT_TRUE(invalidArg([] { CTransactionSendCommand(0x0B, 0x90, 8); }));
    EXPECT_TRUE(invalidArg([] { CTransactionSendCommand(0x10B, 0x90, 16); }));
}

TEST(SimpleTransactions, SetGroupsWithEqualMasksSendsNothing) {
    Line line;
    CTransactionSetGroups groups(5, 0x1234, 0x1234);
    // With no bit to change the transaction is finished on construction, and Run must return at
    // once instead of waiting for a completion of some frame.
    EXPECT_EQ(groups.GetState(), CTransaction::kFinished);
    EXPECT_EQ(line.Run(groups), 0);
    EXPECT_THAT(line.fake.Rows(), IsEmpty());
    // The achieved mask starts from the old groups, so it is right even when nothing was sent.
    EXPECT_EQ(groups.GetAchievedGroups(), 0x1234);
}

TEST(SimpleTransactions, SetGroupsReportsWhatWasProgrammed) {
    {
        Line line;
        line.fake.AbortAtFrame(5);  // while programming group 5
        CTransactionSetGroups groups(5, 0xFFFF, 0x0000);
        EXPECT_EQ(line.Run(groups), -1);
        // 0x003F is bits 0 to 5, so the group in progress at the abort is counted along with the
        // five before it.
        EXPECT_EQ(groups.GetAchievedGroups(), 0x003F);
    }
    {
        Line line;
        CTransactionSetGroups groups(5, 0xFFFF, 0x0000);
        EXPECT_EQ(line.Run(groups), 0);
        // One frame for each differing bit; groups that were already absent cause no removal
        // frames.
        EXPECT_EQ(line.fake.Rows().size(), 16u);
        EXPECT_EQ(groups.GetAchievedGroups(), 0xFFFF);
    }
}

// ---------------------------------------------------------------------------
// CFlashLamp

TEST(FlashLamp, FlashesPairsAndRestoresTheLevel) {
    struct Case {
        const char* name;
        uint16_t level;
        // A pair is command 5 followed by command 6, the maximum and minimum level.
        int pairs;
        std::vector<FrameRow> frames;
    };
    // A lit lamp first gets an extra 6, so that the following 5 is visible as a change; a dark
    // lamp starts with 5 directly. Two pairs at level 100 therefore give 2 * 2 + 1 = 5 commands
    // between the query and the restoring frame. That last frame uses 0x0A, the direct-level form
    // of address 5, and carries the level the query returned.
    const std::vector<Case> cases{
        {"lamp at 200, one pair",
         200,
         1,
         {Row16(0x0B, 0xA0, 200), Row16(0x0B, 6), Row16(0x0B, 5), Row16(0x0B, 6), Row16(0x0A, 200)}},
        {"lamp off, one pair", 0, 1, {Row16(0x0B, 0xA0, 0), Row16(0x0B, 5), Row16(0x0B, 6), Row16(0x0A, 0)}},
        {"lamp at 100, two pairs",
         100,
         2,
         {Row16(0x0B, 0xA0, 100), Row16(0x0B, 6), Row16(0x0B, 5), Row16(0x0B, 6), Row16(0x0B, 5),
          Row16(0x0B, 6), Row16(0x0A, 100)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line(FakeMarshaller::Mode::Threaded);
        line.Answers(16, 0x0B, 0xA0, c.level);
        // Timers are counted for the whole process, so the test compares with a baseline and not
        // with zero.
        const std::size_t timersBefore = platform::ActiveTimerCount();
        CFlashLamp flash(&line.fake, &line.requester);
        flash.SetStepInterval(1);
        // Registered before Start, so that the answer to the level query finds the flash object.
        line.requester.SetFlashLamp(&flash);
        line.fake.Start();
        ASSERT_TRUE(flash.Start(c.pairs, 5));
        ASSERT_TRUE(WaitUntil([&] { return !flash.IsRunning(); }));
        // The flash can stop running before the fake has worked off its queue; the rows are
        // compared only after both.
        ASSERT_TRUE(line.fake.WaitIdle());
        EXPECT_THAT(line.fake.Rows(), ElementsAreArray(c.frames));
        // The last step arms no timer; the one that queued it is released
        // once its callback has returned on the timer thread.
        EXPECT_FALSE(flash.IsTimerPending());
        EXPECT_TRUE(WaitUntil([&] { return platform::ActiveTimerCount() == timersBefore; }));
        // The fake stops while flash is still alive, because the requester keeps its pointer to
        // it.
        line.fake.Stop();
    }
}

TEST(FlashLamp, StopsAtOnceWithoutOneClearLevel) {
    // Silence and a collision both leave no level to restore, so flashing must not begin.
    for (const uint16_t answer : {kAnswerNoReply, kAnswerMultipleReply}) {
        SCOPED_TRACE(answer);
        // In manual mode nothing runs until RunUntilIdle, so the outcome needs no waiting.
        Line line(FakeMarshaller::Mode::Manual);
        line.Answers(16, 0x0B, 0xA0, answer);
        CFlashLamp flash(&line.fake, &line.requester);
        line.requester.SetFlashLamp(&flash);
        // Start succeeds because the query could be queued; only the answer ends the procedure.
        ASSERT_TRUE(flash.Start(3, 5));
        line.fake.RunUntilIdle();
        // A collision is not restored as a level (it would come back as 1).
        EXPECT_THAT(line.fake.Rows(), ElementsAre(Row16(0x0B, 0xA0, answer)));
        EXPECT_FALSE(flash.IsRunning());
        EXPECT_FALSE(flash.IsTimerPending());
    }
}

TEST(FlashLamp, DeletingARunningFlashKillsItsTimer) {
    Line line(FakeMarshaller::Mode::Manual);
    line.Answers(16, 0x0B, 0xA0, 200);
    const std::size_t timersBefore = platform::ActiveTimerCount();
    auto flash = std::make_unique<CFlashLamp>(&line.fake, &line.requester);
    // Long enough that the timer cannot fire during the test and must still be pending at
    // deletion.
    flash->SetStepInterval(60'000);
    line.requester.SetFlashLamp(flash.get());
    ASSERT_TRUE(flash->Start(10, 5));
    line.fake.RunUntilIdle();
    EXPECT_TRUE(flash->IsRunning());
    EXPECT_TRUE(flash->IsTimerPending());
    EXPECT_EQ(platform::ActiveTimerCount(), timersBefore + 1);
    // Detach first, or the requester would be left with a pointer to a deleted object.
    line.requester.SetFlashLamp(nullptr);
    flash.reset();
    // Checked without waiting: the timer has to be gone by the time the destructor returns.
    EXPECT_EQ(platform::ActiveTimerCount(), timersBefore);
    EXPECT_EQ(line.fake.QueuedCount(), 0);
}

// An owner whose queue holds the lamp's timer callback inside QueueRequest
// until the test releases it, then refuses the request (so the callback goes
// on to update the flash object).
class HoldingOwner : public IEngineOwner {
public:
    bool IsOnline() const override { return true; }
    // The second call blocks the timer thread here. Waiting gives up the mutex, so WaitEntered and
    // Release can get in. Once released, later calls no longer block and are refused too.
    bool QueueRequest(CpDaliDeviceEngine*, int) override {
        std::unique_lock lock(mutex_);
        if (++calls_ == 1) return true;  // Start's request
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return false;
    }
    void WithdrawRequests(CpDaliDeviceEngine*) override {}
    void OnEvent(int, int32_t) override {}
    void BroadcastLinkedAbsence(uint8_t) override {}
    bool AreLinkedSensorsIdle(uint8_t) override { return true; }

    // Returns at once if the callback is already inside, since entered_ is a flag that stays set
    // and no wake-up can be missed.
    void WaitEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    // Guards the three values below, which the test thread and the timer thread share.
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool entered_ = false;
    bool released_ = false;
};

TEST(FlashLamp, DeletionWaitsForACallbackThatIsQueueingTheEngine) {
    // Declared before flash, so it outlives the object that calls into it.
    HoldingOwner owner;
    FakeDeviceEngine engine;
    auto flash = std::make_unique<CFlashLamp>(&owner, &engine);
    flash->SetStepInterval(1);
    ASSERT_TRUE(flash->Start(1, 5));
    // The level answer arms the timer; its callback then sits in QueueRequest.
    flash->HandleAnswer(BusRelation::Own, 16, MakeFrame(0x0B, 0xA0), 200);
    // Without this wait the deletion could win against the timer, and the test would pass without
    // a callback in progress.
    owner.WaitEntered();

    std::atomic<bool> deleted{false};
    // The reset is expected to block, so it needs its own thread; the test thread must not touch
    // flash from here until the join.
    std::thread deleter([&] {
        flash.reset();
        deleted = true;
    });
    // The deletion must not finish while the callback still runs; give a
    // wrong one the chance to.
    WaitUntil([&] { return deleted.load(); }, std::chrono::milliseconds(200));
    // Read before Release, because afterwards the deletion is free to finish. The timeout of the
    // wait above is the expected outcome, so its result is not used.
    const bool deletedWhileRunning = deleted;
    // Must come before the join: the deleter waits for the callback, and the callback waits for
    // this.
    owner.Release();
    deleter.join();
    EXPECT_FALSE(deletedWhileRunning);
}

TEST(FlashLamp, StartIsRefusedForABadAddressOrAFullQueue) {
    Line line(FakeMarshaller::Mode::Manual);
    CFlashLamp flash(&line.fake, &line.requester);
    EXPECT_FALSE(flash.Start(1, 64));
    EXPECT_FALSE(flash.Start(1, -1));
    // With no room in the queue even a valid address fails, and the refused Start must not leave
    // the flash marked as running.
    line.fake.SetQueueLimit(0);
    EXPECT_FALSE(flash.Start(1, 5));
    EXPECT_FALSE(flash.IsRunning());
}

}  // namespace transaction_test
