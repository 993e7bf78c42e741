/*
 * Checks who owns an engine as it moves between the main, backup and merge sets, when a slot may
 * be emptied, and what is written to the devices when engines are restored. Fake engines and a
 * fake owner put timer stops, withdrawn requests and destructor calls into one shared journal, so
 * disposal can be checked as a sequence. Engines travel as unique pointers, and the tests keep raw
 * pointers beside them to compare identity. Reads and writes are scripted per engine and recorded
 * as text, which lets the manager tests compare whole write-backs. The last test replaces and
 * deletes engines while a second thread walks the slots.
 */
#include "network/engine_manager.h"
#include "network/engine_interfaces.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dali/dali_helpers.h"
#include "network/app_services.h"
#include "network/engine.h"
#include "network/engine_owner.h"
#include "network/errors.h"
#include "network/testing/fake_engine.h"

namespace engine_manager_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The same value passed to CreateEngineAt makes no engine and returns what the slot already holds.
constexpr int kOwnType = 0xFFFF;
constexpr int kButtonPanel = 259;
constexpr int kOtherPanel = 260;
constexpr int kLoad = 6;
constexpr int kMultisensor = 267;
constexpr int kEnOcean = 365;

// What happened to the engines of one test, in order.
struct Journal {
    std::vector<std::string> lines;
    int Count(const std::string& line) const {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    long IndexOf(const std::string& line) const {
        auto it = std::find(lines.begin(), lines.end(), line);
        // An absent line gives -1, which makes the order checks in ExpectDisposed fail and not
        // pass by chance.
        return it == lines.end() ? -1 : it - lines.begin();
    }
};

// One step of a scripted read-back: its result, or an aborted transaction.
struct ReadStep {
    int result = 0;
    // An abort takes precedence: ReadE2 throws and the result of this step is not used.
    bool abort = false;
};

class TestEngine : public SilentEngine, public IMultisensorEngine {
public:
    // The engine keeps a reference to the journal and writes to it in its destructor, so the
    // journal must outlive it.
    TestEngine(Journal& journal, std::string id, int type, uint8_t shortAddress, uint16_t size)
        : SilentEngine(type, shortAddress, size), journal_(journal), id_(std::move(id)) {}
    // Written while the object is still a TestEngine. The base destructor runs after this and
    // withdraws requests once more, which the owner logs as "withdraw:in-dtor".
    ~TestEngine() override { journal_.lines.push_back("dtor:" + id_); }

    const std::string& Id() const { return id_; }

    void StopFirmwareTimer() override { journal_.lines.push_back("stop:" + id_); }
    bool HasSensitivitySetting() const override { return sensitivity; }
    // A multisensor's write-back asks its engine whether byte 32 is a setting.
    EngineInterfaces GetInterfaces() override {
        // The interface is offered for multisensor types alone; for the others the empty struct
        // tells the caller there is nothing to ask.
        return IsMultisensorType(GetDeviceType()) ? EngineInterfaces{.multisensor = this}
                                                  : EngineInterfaces{};
    }

    int WriteE2(int start, int count, bool writeAll, uint8_t, int) override {
        // The call is recorded before its scripted result is looked up, so a write that fails or
        // aborts appears in the list too. Four bytes from 11 with writeAll give "W(11,4,all)".
        calls.push_back("W(" + std::to_string(start) + "," + std::to_string(count) +
                        (writeAll ? ",all)" : ")"));
        // Scripted results are used up one per call, and 0 follows when none are left, so a test
        // lists just the steps up to the last one that matters.
        if (!writeResults.empty()) {
            const int result = writeResults.front();
            writeResults.pop_front();
            return result;
        }
        return 0;
    }
    int ReadE2(int start, int count, bool readVersion, uint8_t, int) override {
        calls.push_back("R(" + std::to_string(start) + "," + std::to_string(count) +
                        (readVersion ? ",version)" : ")"));
        if (readSteps.empty()) return 0;
        const ReadStep step = readSteps.front();
        readSteps.pop_front();
        // Thrown after the call was recorded, which is why an aborted read still counts as a call.
        if (step.abort) throw TransactionAborted();
        return step.result;
    }

    bool sensitivity = false;
    std::deque<int> writeResults;
    std::deque<ReadStep> readSteps;
    std::vector<std::string> calls;

private:
    Journal& journal_;
    std::string id_;
};

class FakeOwner : public IEngineOwner {
public:
    explicit FakeOwner(Journal& journal) : journal_(journal) {}

    bool IsOnline() const override { return online; }
    bool QueueRequest(CpDaliDeviceEngine*, int) override { return false; }
    void WithdrawRequests(CpDaliDeviceEngine* engine) override {
        // Called on the whole engine by the set, and again by the engine's base
        // destructor, when the derived part is gone already.
        auto* whole = dynamic_cast<TestEngine*>(engine);
        journal_.lines.push_back(whole ? "withdraw:" + whole->Id() : "withdraw:in-dtor");
    }
    void OnEvent(int code, int32_t param) override { events.push_back({code, param}); }
    void BroadcastLinkedAbsence(uint8_t) override {}
    bool AreLinkedSensorsIdle(uint8_t) override { return true; }

    // Decides whether the main set may delete a present, fixed engine; tests switch it before they
    // act.
    bool online = false;
    std::vector<std::pair<int, int32_t>> events;

private:
    Journal& journal_;
};

class FakeProgress : public INetworkProgress {
public:
    bool BeginProgress(int bar) override {
        calls.push_back("Begin(" + std::to_string(bar) + ")");
        // Progress is accepted each time, so the tests see the full sequence of calls.
        return true;
    }
    void SetProgressRange(int bar, int lower, int upper, int steps, const std::string& caption) override {
        calls.push_back("Range(" + std::to_string(bar) + "," + std::to_string(lower) + "," +
                        std::to_string(upper) + "," + std::to_string(steps) + "," + caption + ")");
    }
    void StepProgress(int bar, int steps) override {
        calls.push_back("Step(" + std::to_string(bar) + "," + std::to_string(steps) + ")");
    }
    void SetProgressText(int bar, const std::string& text) override {
        calls.push_back("Text(" + std::to_string(bar) + "," + text + ")");
    }
    void CompleteProgress(int bar) override { calls.push_back("Complete(" + std::to_string(bar) + ")"); }
    void EndProgress(int bar) override { calls.push_back("End(" + std::to_string(bar) + ")"); }

    std::vector<std::string> calls;
};

struct Prompt {
    std::string text;
    std::string caption;
    PromptButtons buttons;
    PromptIcon icon;
};

class FakeApp : public NullAppServices {
public:
    std::string GetAppName() override { return "Quorell Test"; }
    bool BeginProgress(int) override { return true; }
    PromptChoice AskUser(const std::string& text, const std::string& caption, PromptButtons buttons,
                         PromptIcon icon) override {
        prompts.push_back({text, caption, buttons, icon});
        // Without a scripted answer the user cancels, so a failed write-back with too few answers
        // ends and does not retry for ever.
        if (answers.empty()) return PromptChoice::Cancel;
        const PromptChoice answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<PromptChoice> answers;
    std::vector<Prompt> prompts;
};

class EngineSetTest : public ::testing::Test {
protected:
    // SetApp keeps a pointer to a member of this fixture, so TearDown has to clear it before the
    // fixture is destroyed.
    void SetUp() override { SetApp(&app); }
    void TearDown() override { SetApp(nullptr); }

    // A new engine attached to the fake owner.
    std::unique_ptr<TestEngine> Make(const std::string& id, int type = kButtonPanel, uint8_t shortAddress = 0,
                                     uint16_t size = 128) {
        auto engine = std::make_unique<TestEngine>(journal, id, type, shortAddress, size);
        // Without an owner, withdrawn requests would not reach the journal and ExpectDisposed
        // would fail.
        engine->SetSystem(&owner);
        return engine;
    }

    // Deleted once, after its timer was stopped and its requests withdrawn.
    void ExpectDisposed(const std::string& id) {
        SCOPED_TRACE("engine " + id);
        // Ids must be unique within one journal: two engines with the same id would count as two
        // destructor calls.
        EXPECT_EQ(journal.Count("dtor:" + id), 1);
        const long stop = journal.IndexOf("stop:" + id);
        const long withdraw = journal.IndexOf("withdraw:" + id);
        const long dtor = journal.IndexOf("dtor:" + id);
        EXPECT_GE(stop, 0);
        // Strictly in this order, since a timer or a queued request still alive after the delete
        // would refer to an engine that is gone.
        EXPECT_GT(withdraw, stop);
        EXPECT_GT(dtor, withdraw);
    }
    bool Alive(const std::string& id) const { return journal.Count("dtor:" + id) == 0; }

    // Declared before the owner, which takes a reference to it, and therefore also destroyed after
    // it.
    Journal journal;
    FakeOwner owner{journal};
    FakeApp app;
};

// ---------------------------------------------------------------------------
// Main set

TEST_F(EngineSetTest, MainSetMapsShortAddressesOntoSlotsAndKeepsTheOwnEngine) {
    // Made outside the block so that it can still be looked at when the set has ended: the set
    // holds this engine without owning it.
    auto own = Make("own", kOwnType, 0, 0);
    {
        CMainDeviceEngineSet set;
        set.SetSystem(&owner);
        // One slot for the own engine and 63 for the short addresses 0 to 62.
        EXPECT_EQ(set.GetCapacity(), 64);
        EXPECT_EQ(set.SetSystemEngine(own.get()), 0);
        // The slot is taken, even by the same engine, so the second call is refused with 2.
        EXPECT_EQ(set.SetSystemEngine(own.get()), 2);
        EXPECT_EQ(set.GetAtSlot(0), own.get());

        // Made with address 9 and put at 5, to show that the set gives the engine its address.
        auto device = Make("sa5", kButtonPanel, /*shortAddress=*/9);
        TestEngine* raw = device.get();
        EXPECT_EQ(set.ReplaceAt(5, std::move(device)), 0);
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(set.GetAt(5), raw);
        // Slots lie one above the short address, because slot 0 belongs to the own engine.
        EXPECT_EQ(set.GetAtSlot(6), raw);
        ASSERT_EQ(set.GetEngineArray().size(), 64u);
        EXPECT_EQ(set.GetEngineArray()[6].load(), raw);
        EXPECT_EQ(raw->GetShortAddress(), 5);  // ReplaceAt gives it the address
        EXPECT_EQ(set.GetAt(-1), nullptr);
        // 63 would be slot 64, one past the end.
        EXPECT_EQ(set.GetAt(63), nullptr);

        for (int address : {0, 1, 2, 40}) set.ReplaceAt(address, Make("sa" + std::to_string(address)));
        EXPECT_EQ(set.GetCount(), 5);  // the own engine is not counted

        // RemoveAt takes a slot and not a short address, unlike GetAt and ReplaceAt. Slots 0 and
        // 64 are both refused with 3.
        EXPECT_EQ(set.RemoveAt(0), 3);  // slot 0: never removed here
        EXPECT_EQ(set.RemoveAt(64), 3);
        EXPECT_EQ(set.RemoveAt(6), 0);  // slot 6 = short address 5
        EXPECT_EQ(set.GetAt(5), nullptr);
        ExpectDisposed("sa5");
        EXPECT_EQ(set.GetCount(), 4);
        EXPECT_EQ(set.GetAtSlot(0), own.get());
    }
    // The set's end deleted its devices, never the own engine.
    for (const char* id : {"sa0", "sa1", "sa2", "sa40"}) ExpectDisposed(id);
    EXPECT_TRUE(Alive("own"));
}

// The search begins at the given address itself: with 0 to 2 occupied, starts 0 and 2 both end at
// 3, while 4 is free and returned as it is. Starts outside 0 to 62 give -1.
TEST_F(EngineSetTest, MainSetFindFreeIndexSearchesFromTheStartAddress) {
    CMainDeviceEngineSet set;
    for (int address : {0, 1, 2}) set.ReplaceAt(address, Make("sa" + std::to_string(address)));
    struct Case {
        int start;
        int expected;
    };
    for (const Case& c : {Case{0, 3}, Case{2, 3}, Case{3, 3}, Case{4, 4}, Case{62, 62}, Case{63, -1},
                          Case{64, -1}, Case{-1, -1}}) {
        EXPECT_EQ(set.FindFreeIndex(c.start), c.expected) << "start " << c.start;
    }
    for (int address = 3; address < 63; ++address)
        set.ReplaceAt(address, Make("x" + std::to_string(address)));
    EXPECT_EQ(set.FindFreeIndex(0), -1);
}

TEST_F(EngineSetTest, MainSetRemoveAtKeepsOnlyPresentFixedEnginesOnline) {
    struct Case {
        const char* name;
        bool online;
        int type;
        bool missing;
        bool removable;
        bool empty;
        int result;
        bool event;
        bool deleted;
    };
    // Online, a present and fixed device keeps its engine, with result 2. EnOcean types, missing
    // and removable engines can go, and offline any of these can.
    const Case cases[] = {
        {"online, present panel", true, kButtonPanel, false, false, false, 2, false, false},
        {"online, EnOcean 365", true, 365, false, false, false, 0, true, true},
        {"online, EnOcean 366", true, 366, false, false, false, 0, true, true},
        {"online, missing", true, kButtonPanel, true, false, false, 0, true, true},
        {"online, removable", true, kButtonPanel, false, true, false, 0, true, true},
        {"offline, present panel", false, kButtonPanel, false, false, false, 0, true, true},
        {"empty slot", true, kButtonPanel, false, false, true, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows reuse the id "e", and a kept engine is deleted when its set ends, so the
        // journal has to be emptied before each row.
        journal.lines.clear();
        owner.events.clear();
        owner.online = c.online;
        CMainDeviceEngineSet set;
        set.SetSystem(&owner);
        if (!c.empty) {
            auto engine = Make("e", c.type, 7);
            engine->SetMissing(c.missing);
            engine->SetRemovable(c.removable);
            set.ReplaceAt(7, std::move(engine));
        }
        // Slot 8 is short address 7, where the engine was put.
        EXPECT_EQ(set.RemoveAt(8), c.result);
        // The event belongs to an actual deletion. An empty slot returns 0 as well but raises
        // none.
        EXPECT_EQ(owner.events.size(), c.event ? 1u : 0u);
        if (c.event) {
            EXPECT_EQ(owner.events[0], (std::pair<int, int32_t>{SystemEvent::AllChanged, 0}));
        }
        if (c.deleted) {
            EXPECT_EQ(set.GetAt(7), nullptr);
            ExpectDisposed("e");
        } else if (!c.empty) {
            EXPECT_NE(set.GetAt(7), nullptr);
            EXPECT_TRUE(Alive("e"));
        }
    }
}

TEST_F(EngineSetTest, MainSetReplaceAtNeverOrphansAKeptEngine) {
    owner.online = true;
    CMainDeviceEngineSet set;
    set.SetSystem(&owner);
    auto old = Make("old");
    TestEngine* oldRaw = old.get();
    set.ReplaceAt(3, std::move(old));

    // The present engine is kept online, so the replacement is refused: the
    // kept engine keeps its slot and the new one is deleted properly.
    EXPECT_EQ(set.ReplaceAt(3, Make("refused")), 2);
    EXPECT_EQ(set.GetAt(3), oldRaw);
    ExpectDisposed("refused");
    EXPECT_TRUE(owner.events.empty());

    // Once removable, it is deleted properly and the new one takes its place.
    oldRaw->SetRemovable(1);
    auto replacement = Make("new");
    TestEngine* newRaw = replacement.get();
    // The result is 2 here too, though the new engine took the slot. A caller that must know which
    // of the two happened has to look at the slot.
    EXPECT_EQ(set.ReplaceAt(3, std::move(replacement)), 2);
    EXPECT_EQ(set.GetAt(3), newRaw);
    ExpectDisposed("old");
    EXPECT_THAT(owner.events, ElementsAre(std::pair<int, int32_t>{SystemEvent::AllChanged, 0}));

    // Nothing leaks at a bad index either.
    EXPECT_EQ(set.ReplaceAt(63, Make("stray")), 3);
    ExpectDisposed("stray");
    // SetAt differs from ReplaceAt: it returns an engine it cannot place, and null when it has
    // taken it. The returned pointer here deletes the engine at the end of the statement.
    EXPECT_NE(set.SetAt(-1, Make("handed-back")), nullptr);
}

// ---------------------------------------------------------------------------
// Backup and merge sets

TEST_F(EngineSetTest, BackupSetTreatsFlaggedSlotsAsEmptyButStillHoldsThem) {
    CBackupDeviceEngineSet set;
    // The own engine has no slot in this set, so index and short address are the same number.
    EXPECT_EQ(set.GetCapacity(), 63);
    TestEngine* first = Make("b0").release();
    TestEngine* second = Make("b1").release();
    EXPECT_EQ(set.SetAt(0, EnginePtr(first)), nullptr);
    EXPECT_EQ(set.SetAt(1, EnginePtr(second)), nullptr);
    set.SetSlotFlag(1, 1);

    EXPECT_EQ(set.GetAt(0), first);
    // GetAt and FindFreeIndex respect the flag, while GetAtSlot and GetCount look at what is
    // really held. Code that must not lose a flagged engine has to use the second pair.
    EXPECT_EQ(set.GetAt(1), nullptr);
    EXPECT_EQ(set.GetAtSlot(1), second);
    EXPECT_EQ(set.FindFreeIndex(0), 1);
    EXPECT_EQ(set.GetCount(), 2);

    // An engine without the flag is left alone, so the call can be made for any slot.
    EXPECT_FALSE(set.DeleteIfFlagged(0));
    EXPECT_TRUE(set.DeleteIfFlagged(1));
    // The flag goes together with the engine; otherwise an engine put here later would be hidden
    // from GetAt.
    EXPECT_EQ(set.GetSlotFlag(1), 0);
    EXPECT_EQ(set.GetAtSlot(1), nullptr);
    ExpectDisposed("b1");
    EXPECT_TRUE(Alive("b0"));

    set.SetSlotFlag(63, 1);  // flags exist for 0..62 only
    EXPECT_EQ(set.GetSlotFlag(63), 0);
    EXPECT_EQ(set.GetSlotFlag(-1), 0);
}

TEST_F(EngineSetTest, MergeSetCreatesThroughTheFactoryAndHandsEnginesOverByMove) {
    struct Call {
        int shortAddress;
        int type;
    };
    std::vector<Call> calls;
    bool fail = false;
    auto factory = [&](uint8_t shortAddress, int type, int, uint8_t) -> EnginePtr {
        // Thrown before the call is recorded, so a failed creation does not shift the numbers in
        // the ids m1 and m2.
        if (fail) throw kEngineCreateFailedText;
        calls.push_back({shortAddress, type});
        return std::make_unique<TestEngine>(journal, "m" + std::to_string(calls.size()), type, shortAddress,
                                            128);
    };
    CDeviceEngineManager manager(factory);
    manager.SetSystem(&owner);
    CMergeDeviceEngineSet& merge = manager.GetMergeSet();
    // The merge set begins with its slots flagged, while a backup slot starts without a flag.
    for (int index = 0; index < 63; ++index) ASSERT_EQ(merge.GetSlotFlag(index), 1);

    // The index is checked before the factory is called, as the empty call list below shows.
    EXPECT_EQ(merge.CreateEngineAt(63, kButtonPanel), nullptr);
    EXPECT_EQ(merge.CreateEngineAt(4, 0xFFFF), nullptr);  // empty slot, nothing made
    EXPECT_TRUE(calls.empty());

    CpDaliDeviceEngine* first = merge.CreateEngineAt(4, kButtonPanel);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].shortAddress, 4);
    EXPECT_EQ(first->GetSystem(), &owner);
    EXPECT_EQ(merge.GetAt(4), first);
    // With this type the call is a plain lookup and leaves the engine in the slot as it is.
    EXPECT_EQ(merge.CreateEngineAt(4, 0xFFFF), first);  // nothing made
    EXPECT_EQ(calls.size(), 1u);

    // A new engine in an occupied slot: the merge set owned the old one, so it
    // is deleted, not left behind.
    CpDaliDeviceEngine* second = merge.CreateEngineAt(4, kOtherPanel);
    ASSERT_NE(second, nullptr);
    ExpectDisposed("m1");

    // The factory's exception does not leave CreateEngineAt: it becomes a warning to the user and
    // a null result.
    fail = true;
    EXPECT_EQ(merge.CreateEngineAt(9, kButtonPanel), nullptr);
    ASSERT_EQ(app.prompts.size(), 1u);
    EXPECT_EQ(app.prompts[0].text, "Could not create Device Engine object");
    EXPECT_EQ(app.prompts[0].caption, "Dali System");
    EXPECT_EQ(app.prompts[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(app.prompts[0].icon, PromptIcon::Warning);
    EXPECT_EQ(merge.GetAt(9), nullptr);

    // Hand-over: the merge slot empties, its flag clears, the main set owns it.
    EXPECT_EQ(manager.GetMainSet().ReplaceAt(7, merge.ReleaseAt(4)), 0);
    EXPECT_EQ(merge.GetSlotFlag(4), 0);
    EXPECT_EQ(merge.GetAt(4), nullptr);
    EXPECT_EQ(manager.GetMainSet().GetAt(7), second);
    // Shows that the hand-over was complete: if the merge set still held the engine, this would
    // delete one the main set is using.
    merge.DeleteAll();
    EXPECT_TRUE(Alive("m2"));
    // The engine was made for address 4 and gets 7 from its new place.
    EXPECT_EQ(second->GetShortAddress(), 7);
}

// ---------------------------------------------------------------------------
// Manager

class EngineManagerTest : public EngineSetTest {
protected:
    EngineManagerTest() { manager.SetSystem(&owner, &progress); }

    // Needs an empty slot, since ReplaceAt returns 0 just for that case. The returned pointer is
    // valid as long as one of the manager's sets holds the engine.
    TestEngine* Put(const std::string& id, int address, int type = kButtonPanel, uint16_t size = 128) {
        auto engine = Make(id, type, static_cast<uint8_t>(address), size);
        TestEngine* raw = engine.get();
        EXPECT_EQ(manager.GetMainSet().ReplaceAt(address, std::move(engine)), 0);
        return raw;
    }

    // Declared before the manager, which keeps a pointer to it, so it is destroyed later.
    FakeProgress progress;
    CDeviceEngineManager manager;
};

TEST_F(EngineManagerTest, GivesTheThreeSetsByIndex) {
    EXPECT_EQ(manager.GetEngineSet(0), &manager.GetMainSet());
    EXPECT_EQ(manager.GetEngineSet(1), &manager.GetBackupSet());
    EXPECT_EQ(manager.GetEngineSet(2), &manager.GetMergeSet());
    EXPECT_EQ(manager.GetEngineSet(3), nullptr);
    EXPECT_EQ(manager.GetEngineSet(-1), nullptr);
    // SetSystem on the manager reaches all three sets, so an engine may move between them under
    // the same owner.
    EXPECT_EQ(manager.GetMainSet().GetSystem(), &owner);
    EXPECT_EQ(manager.GetBackupSet().GetSystem(), &owner);
    EXPECT_EQ(manager.GetMergeSet().GetSystem(), &owner);
}

TEST_F(EngineManagerTest, MoveToBackupThenRestorePutsEveryEngineBackAndWritesEachOnce) {
    auto own = Make("own", kOwnType, 0, 0);
    manager.GetMainSet().SetSystemEngine(own.get());
    // Addresses 0 and 62 are the two ends of the range, where an error of one between slot and
    // address would show.
    TestEngine* load = Put("load", 0, kLoad);
    TestEngine* panel = Put("panel", 5);
    TestEngine* module = Put("module", 62, kEnOcean, 64);
    // Left over from a merge that was never finished.
    (void)manager.GetBackupSet().SetAt(10, Make("stale"));
    manager.GetBackupSet().SetSlotFlag(3, 1);

    // Engines and flags left in the backup set are cleared first. A flag still set at 3 would hide
    // an engine moved there later.
    manager.MoveMainToBackup();
    ExpectDisposed("stale");
    EXPECT_EQ(manager.GetMainSet().GetCount(), 0);
    // The own engine stays: it belongs to the system and has no place in the backup set.
    EXPECT_EQ(manager.GetMainSet().GetAtSlot(0), own.get());
    EXPECT_EQ(manager.GetBackupSet().GetSlotFlag(3), 0);
    EXPECT_EQ(manager.GetBackupSet().GetAt(0), load);
    EXPECT_EQ(manager.GetBackupSet().GetAt(5), panel);
    EXPECT_EQ(manager.GetBackupSet().GetAt(62), module);

    // A merge under way: one file engine handed to the main set (its backup
    // engine flagged as taken over), one still in the merge set.
    manager.GetMergeSet().SetEngineFactory([&](uint8_t sa, int type, int, uint8_t) -> EnginePtr {
        return std::make_unique<TestEngine>(journal, "file" + std::to_string(sa), type, sa, 128);
    });
    ASSERT_NE(manager.GetMergeSet().CreateEngineAt(5, kButtonPanel), nullptr);
    ASSERT_NE(manager.GetMergeSet().CreateEngineAt(9, kButtonPanel), nullptr);
    // The engine goes straight from one set to the other, with no moment in which nobody owns it.
    manager.GetMainSet().ReplaceAt(5, manager.GetMergeSet().ReleaseAt(5));
    manager.GetBackupSet().SetSlotFlag(5, 1);

    manager.RestoreFromBackup();
    // What the unfinished merge brought in is deleted, both the engine already in the main set and
    // the one still waiting in the merge set.
    ExpectDisposed("file5");
    ExpectDisposed("file9");
    EXPECT_EQ(manager.GetBackupSet().GetCount(), 0);
    EXPECT_EQ(manager.GetMergeSet().GetCount(), 0);
    EXPECT_EQ(manager.GetMainSet().GetCount(), 3);
    EXPECT_EQ(manager.GetMainSet().GetAt(0), load);
    EXPECT_EQ(manager.GetMainSet().GetAt(5), panel);  // flagged in the backup, back all the same
    EXPECT_EQ(manager.GetMainSet().GetAt(62), module);
    EXPECT_EQ(manager.GetMainSet().GetAtSlot(0), own.get());
    for (TestEngine* engine : {load, panel, module}) {
        // A write-back attempt that is not broken off ends with one read, so the number of reads
        // is the number of attempts.
        EXPECT_EQ(std::count_if(engine->calls.begin(), engine->calls.end(),
                                [](const std::string& c) { return c[0] == 'R'; }),
                  1)
            << engine->Id();
    }
    EXPECT_THAT(progress.calls,
                ElementsAre("Begin(1)", "Range(1,0,3,3,Restoring Old Devices, please wait...)", "Step(1,1)",
                            "Step(1,1)", "Step(1,1)", "Complete(1)", "End(1)"));
}

TEST_F(EngineManagerTest, RestoreGoesOnAfterAFailedWriteBack) {
    TestEngine* writeAborted = Put("write-aborted", 1);
    TestEngine* readAborted = Put("read-aborted", 2, kLoad);
    TestEngine* fine = Put("fine", 3);
    // A write result of 2 means the transaction was aborted.
    writeAborted->writeResults = {2};
    // The first field is the result and the second the abort, so this read throws.
    readAborted->readSteps = {ReadStep{0, true}};

    manager.MoveMainToBackup();
    manager.RestoreFromBackup();

    EXPECT_EQ(manager.GetMainSet().GetAt(1), writeAborted);
    EXPECT_EQ(manager.GetMainSet().GetAt(2), readAborted);
    EXPECT_EQ(manager.GetMainSet().GetAt(3), fine);
    EXPECT_EQ(manager.GetBackupSet().GetCount(), 0);
    // The aborted write stopped that engine's write-back at once.
    EXPECT_THAT(writeAborted->calls, ElementsAre("W(11,4,all)"));
    // A panel of 128 bytes gets bytes 11 to 14 and then 16 to 127, and the read-back takes bytes 0
    // to 9 with the version.
    EXPECT_THAT(fine->calls, ElementsAre("W(11,4,all)", "W(16,112,all)", "R(0,10,version)"));
    // Only the aborted read is reported here; an aborted write reports itself.
    EXPECT_THAT(owner.events, ElementsAre(std::pair<int, int32_t>{SystemEvent::Aborted, 0}));
    // Three steps for three engines: a failed write-back moves the bar on like a good one, so it
    // still reaches its end.
    EXPECT_THAT(progress.calls,
                ElementsAre("Begin(1)", "Range(1,0,3,3,Restoring Old Devices, please wait...)", "Step(1,1)",
                            "Step(1,1)", "Step(1,1)", "Complete(1)", "End(1)"));
}

TEST_F(EngineManagerTest, WriteBackDeviceWritesTheRangesOfEachKind) {
    struct Case {
        const char* name;
        int type;
        uint16_t size;
        bool sensitivity;
        std::vector<std::string> calls;
    };
    // The last long range runs to the end of the image: 16 + 112 = 128 for a panel, 32 + 32 = 64
    // for EnOcean, 36 + 220 = 256 for a multisensor. The load is the exception, written from 0 to
    // 126. For a multisensor, byte 32 is included just when the engine reports a sensitivity
    // setting, bytes 15 and 35 are left out, and byte 38 is written again by itself after the
    // range that contains it.
    const Case cases[] = {
        {"load", kLoad, 128, false, {"W(0,127,all)", "R(0,13,version)"}},
        {"multisensor with sensitivity",
         kMultisensor,
         256,
         true,
         {"W(11,4,all)", "W(16,16,all)", "W(32,3,all)", "W(36,220,all)", "W(38,1,all)", "R(0,10,version)"}},
        {"multisensor without sensitivity",
         kMultisensor,
         256,
         false,
         {"W(11,4,all)", "W(16,16,all)", "W(33,2,all)", "W(36,220,all)", "W(38,1,all)", "R(0,10,version)"}},
        {"EnOcean 365", 365, 64, false, {"W(11,4,all)", "W(32,32,all)", "R(0,10,version)"}},
        {"EnOcean 366", 366, 64, false, {"W(11,4,all)", "W(32,32,all)", "R(0,10,version)"}},
        {"panel", kButtonPanel, 128, false, {"W(11,4,all)", "W(16,112,all)", "R(0,10,version)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = Make(c.name, c.type, 4, c.size);
        engine->sensitivity = c.sensitivity;
        EXPECT_EQ(manager.WriteBackDevice(engine.get()), 1);
        EXPECT_THAT(engine->calls, ElementsAreArray(c.calls));
    }
    EXPECT_TRUE(app.prompts.empty());
    EXPECT_EQ(manager.WriteBackDevice(nullptr), 0);
}

TEST_F(EngineManagerTest, WriteBackDeviceAsksAfterAFailedReadBackAndRetriesTheWholeAttempt) {
    auto engine = Make("e", kButtonPanel, 5);
    // The first read-back fails with 1 and the second succeeds, so one answer is enough.
    engine->readSteps = {ReadStep{1}, ReadStep{0}};
    app.answers = {PromptChoice::Retry};
    EXPECT_EQ(manager.WriteBackDevice(engine.get()), 1);
    EXPECT_EQ(engine->calls.size(), 6u);  // two whole attempts
    ASSERT_EQ(app.prompts.size(), 1u);
    EXPECT_EQ(app.prompts[0].text, "Failed to Write the data to the Device at Address 5\n");
    EXPECT_EQ(app.prompts[0].caption, "Quorell Test");
    EXPECT_EQ(app.prompts[0].buttons, PromptButtons::RetryCancel);

    // Cancel ends it; the attempt ran to its end.
    engine->calls.clear();
    engine->readSteps = {ReadStep{1}};
    app.answers = {PromptChoice::Cancel};
    // The result is 1 although the user gave up: it says that an attempt ran to its end, not that
    // the device took the data.
    EXPECT_EQ(manager.WriteBackDevice(engine.get()), 1);
    EXPECT_EQ(engine->calls.size(), 3u);
    EXPECT_TRUE(owner.events.empty());
}

TEST_F(EngineManagerTest, WriteBackDeviceEndsAtAnAbort) {
    struct Case {
        const char* name;
        std::deque<int> writes;
        std::deque<ReadStep> reads;
        int result;
        size_t events;  // event 8 raised by the manager
        size_t calls;
    };
    // The result depends on whether an earlier attempt was finished. An abort in the first attempt
    // gives 0, and one after a retry gives 1. The 6 calls of the second row are two attempts of
    // three calls, with the aborted read included.
    const Case cases[] = {
        {"read aborted on the first attempt", {}, {ReadStep{0, true}}, 0, 1, 3},
        {"read aborted after a retry", {}, {ReadStep{1}, ReadStep{0, true}}, 1, 1, 6},
        // The write raised event 8 itself; nothing more is written or read.
        {"first write aborted", {2}, {}, 0, 0, 1},
        {"second write aborted", {0, 2}, {}, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.events.clear();
        auto engine = Make(c.name, kButtonPanel, 5);
        engine->writeResults = c.writes;
        engine->readSteps = c.reads;
        // Set anew for each row. The second row uses it, and the others end before the user is
        // asked.
        app.answers = {PromptChoice::Retry};
        EXPECT_EQ(manager.WriteBackDevice(engine.get()), c.result);
        EXPECT_EQ(owner.events.size(), c.events);
        for (const auto& event : owner.events) EXPECT_EQ(event.first, SystemEvent::Aborted);
        EXPECT_EQ(engine->calls.size(), c.calls);
    }
}

// ---------------------------------------------------------------------------
// Deleting engines while the marshaller walks the slots

class WalkedEngine : public SilentEngine {
public:
    static constexpr uint32_t kAlive = 0xA11CE;
    WalkedEngine() : SilentEngine(kButtonPanel, 0, 32) {}
    // Clearing the mark lets OnBusFrame report a frame that reaches an engine whose destructor has
    // already run.
    ~WalkedEngine() override { magic_ = 0; }

    int OnBusFrame(int, uint8_t, uint32_t, uint16_t, bool, bool) override {
        // This writes to the object with each frame, so a delete that overlaps with it is a data
        // race a thread checker can see.
        ++frames_;
        return magic_ == kAlive ? 0 : 1;
    }

private:
    uint32_t magic_ = kAlive;
    int frames_ = 0;
};

// Works without the fixture, because its journal and owner are not made for use by two threads.
TEST(EngineSetThreadsTest, EnginesAreDeletedSafelyWhileTheMarshallerDispatches) {
    CMainDeviceEngineSet set;
    std::atomic<bool> stop{false};
    std::atomic<int> errors{0};
    std::atomic<long> walks{0};
    std::thread marshaller([&] {
        while (!stop.load()) {
            // Held for the whole walk, because the pointer from GetAtSlot must stay valid until
            // OnBusFrame returns. Deletions on the other thread have to wait for it.
            auto lock = set.LockForDispatch();
            for (int slot = 0; slot < CMainDeviceEngineSet::kCapacity; ++slot) {
                if (CpDaliDeviceEngine* engine = set.GetAtSlot(slot)) {
                    if (engine->OnBusFrame(0, 16, 0xFF00, 256, false, true) != 0) ++errors;
                }
            }
            ++walks;
        }
    });
    for (int round = 0; round < 20000; ++round) {
        const int address = round % 63;
        set.ReplaceAt(address, std::make_unique<WalkedEngine>());
        // The slot is 1 or higher, so the own engine's slot is not touched. In round 3 it is 21 %
        // 63 + 1 = 22, which is short address 21.
        if (round % 3 == 0) set.RemoveAt((round * 7) % 63 + 1);
        if (round % 500 == 0) set.DeleteAll();
    }
    // Keep changing slots until the walker has been seen to run meanwhile.
    while (walks.load() < 100) set.ReplaceAt(1, std::make_unique<WalkedEngine>());
    // Has to come before the join, since the walker ends its loop on this flag.
    stop = true;
    marshaller.join();
    // Read after the join, when no more errors can be added.
    EXPECT_EQ(errors.load(), 0);
}

}  // namespace engine_manager_test
