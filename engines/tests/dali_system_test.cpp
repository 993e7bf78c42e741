// The network object: a new network, prediction and dispatch (events, order,
// results), event suspension, group names, the network's records in a
// compound file, and procedures run end to end through the real marshaller
// thread offline: transactions, the lamp flash, hand-typed frames and two
// callers at once.

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "engines/testing/network_fixture.h"
#include "engines/unrec_device_eng.h"
#include "network/testing/null_dali_driver.h"
#include "dali/dali_helpers.h"
#include "network/dali_subnet.h"
#include "network/device_record.h"
#include "network/errors.h"
#include "network/testing/fake_app_services.h"
#include "network/transaction.h"
#include "platform/storage/storage.h"
#include "platform/testing/wait_until.h"

namespace dali_system_test {

using platform::testing::WaitUntil;

using namespace std::chrono_literals;

// Exclusive sharing means a second open of the same element fails while the first is still held.
// The tests therefore close their storages, by block scope or temporaries, before they open the
// same file again.
constexpr uint32_t kRwx = platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE;

// What happened, in order, across the threads.
class EventLog {
public:
    // The test thread and the marshaller thread can both add lines, so the lock is what makes the
    // position in the list a usable order.
    void Add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Returns a copy taken under the lock, so a test can index the result while other threads go
    // on adding.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class LoggingApp : public FakeAppServices {
public:
    // The base class records the event first, which is what SystemEvents() later returns to the
    // tests. The extra log line lets a test compare the event's place with the "seen" lines that
    // TestEngine writes to the same log.
    void OnSystemEvent(int code, int32_t param) override {
        FakeAppServices::OnSystemEvent(code, param);
        if (log) log->Add("event " + std::to_string(code) + " " + std::to_string(param));
    }
    // Not owned, and null until NetworkTest::Open() points it at the fixture's log. Events raised
    // before that are recorded by the base class but get no log line.
    EventLog* log = nullptr;
};

// An engine whose bus behaviour a test sets: the frames it sends, the answer
// it predicts, its groups, whether it is a sensor and what it returns.
class TestEngine : public CpDaliDeviceEngine {
public:
    TestEngine(int deviceType, uint8_t shortAddress) : CpDaliDeviceEngine(deviceType, shortAddress, 32) {}
    // Withdraws here, while the overrides and members of this class still exist. Once the base
    // destructor runs they are gone, and a virtual call for a pending request would no longer
    // reach them.
    ~TestEngine() override { WithdrawRequests(); }
    using CpDaliDeviceEngine::RunTransaction;

    // A running transaction goes first, so sendResult and outFrame matter only when it has no
    // frame to give. With neither of them set the call returns 0 and leaves the outputs as the
    // caller initialised them.
    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override {
        if (GetTransactionFrame(bits, frame, flag)) return 0;
        if (sendResult != 0) return sendResult;
        if (outFrame) {
            bits = 16;
            frame = *outFrame;
            flag = kFrameFlagLast;
        }
        return 0;
    }
    int OnBusFrame(int relation, uint8_t, uint32_t frame, uint16_t answer, bool, bool) override {
        {
            // The lock covers only the list. It is released before the log takes its own mutex, so
            // the two locks are not held together.
            std::lock_guard lock(mutex_);
            seen.push_back({relation, frame, answer});
        }
        if (log) log->Add("seen " + std::to_string(frame));
        return busResult;
    }
    // The relation is recorded and the answer written even when predictResult is an error. A test
    // can then count how often an engine was asked, whatever it returned.
    int PredictReply(int relation, uint8_t, uint32_t, uint16_t& answer) override {
        std::lock_guard lock(mutex_);
        predictRelations.push_back(relation);
        answer = reply;
        return predictResult;
    }
    uint16_t GetGroups() const override { return groups; }
    bool IsSensorSender() const override { return sensor; }
    // A forced failure returns before the base class writes a byte, so a failing device puts no
    // data in its stream. FailedDevicesFailTheSave relies on this when it counts what was written.
    int WriteRecord(platform::Stream* stream) override {
        return failWrite ? DeviceRecord::kStreamFailure : CpDaliDeviceEngine::WriteRecord(stream);
    }

    struct Seen {
        int relation;
        uint32_t frame;
        uint16_t answer;
    };
    std::vector<Seen> SeenFrames() const {
        std::lock_guard lock(mutex_);
        return seen;
    }
    std::vector<int> PredictRelations() const {
        std::lock_guard lock(mutex_);
        return predictRelations;
    }

    // These settings are written without taking mutex_. Set them before the network is asked to
    // predict or dispatch, not while a frame is being handled on another thread.
    std::optional<uint32_t> outFrame;
    int sendResult = 0;
    int busResult = 0;
    int predictResult = 0;
    // An answer is one byte, 0 to 255, so 256 can stand for "no answer" without hiding a real
    // value. An engine whose reply is left alone is therefore asked but adds nothing to the count
    // of answers.
    uint16_t reply = 256;
    uint16_t groups = 0;
    bool sensor = false;
    bool failWrite = false;
    EventLog* log = nullptr;

private:
    mutable std::mutex mutex_;
    std::vector<Seen> seen;
    std::vector<int> predictRelations;
};

// An interface that is open and idle.

class TempDir {
public:
    // The process id separates test programs running at the same time, and the counter separates
    // directories within one program, so no two live objects share a path.
    TempDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("quorell-net-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(path_);
    }
    // Declare the TempDir before the storages opened inside it. Locals are destroyed in reverse
    // order, so the files are then closed before the tree is removed.
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// Little-endian length, then the bytes.
void AppendText(std::string& out, const std::string& text) {
    // The length is a fixed four bytes. "Office" gives 06 00 00 00 and six characters, ten bytes
    // in all, and an empty text gives four zero bytes.
    const auto n = static_cast<uint32_t>(text.size());
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((n >> shift) & 0xFF);
    out += text;
}

// The buffer is sized from Stat and then cut to what Read returned, so a short read shows up as a
// shorter string and not as trailing zeros. The seek makes the result independent of where the
// stream stood.
std::string ReadAll(platform::Stream& stream) {
    std::string bytes(static_cast<std::size_t>(stream.Stat().size), '\0');
    stream.Seek(0, platform::SeekOrigin::Set);
    bytes.resize(stream.Read(bytes.data(), bytes.size()));
    return bytes;
}

class NetworkTest : public NetworkFixture<LoggingApp> {
protected:
    void SetUp() override { Open(); }

    // Tests also call this in mid-run to start again with a fresh network. Pointers to the
    // previous network's engines must not be used afterwards.
    void Open() {
        NetworkFixture::Open();
        app.log = &log;
    }
    // The short address is passed twice: once to the fixture's Add and once, as a byte, to the
    // engine's own constructor.
    TestEngine* AddTest(int shortAddress, int type = 0xFFFE) {
        return Add<TestEngine>(shortAddress, type, static_cast<uint8_t>(shortAddress));
    }
    CpLoadDeviceEng* AddLoad(int shortAddress, uint16_t groups = 0) {
        auto* load = Add<CpLoadDeviceEng>(shortAddress, 6, static_cast<uint8_t>(shortAddress));
        // Programming groups runs a transaction and raises event 3: only when needed.
        if (groups != 0) load->SetGroups(groups);
        // With emulated replies a load answers queries from its own state, so offline tests can
        // set a level and read it back through a transaction.
        load->SetReplyEmulation(true);
        return load;
    }
    std::vector<std::pair<int, int32_t>> Events() const { return app.SystemEvents(); }
    std::vector<CHistoryRecord> History() const { return net->GetHistoryEngine()->GetRecords(); }

    struct Prediction {
        int result;
        uint16_t expected;
        uint16_t predicted;
        uint8_t flag;
    };
    Prediction Predict(CpDaliDeviceEngine* requester) {
        // The outputs start at "no reply" and "no flag", so a value that is still there after the
        // call shows that the network had nothing to report. Frame and bit count are dropped
        // because the tests know what they queued.
        Prediction p{0, 0, kAnswerNoReply, kFrameFlagNone};
        uint8_t bits = 0;
        uint32_t frame = 0;
        p.result = net->GetRequestFrame(requester, p.expected, bits, frame, p.predicted, p.flag);
        return p;
    }

    EventLog log;
};

// ---------------------------------------------------------------------------
// A new network

TEST_F(NetworkTest, NewNetworkDefaults) {
    EXPECT_STREQ(net->GetName(), "Untitled Network");
    // Group indexes run from 0 to 15 but the default names count from 1, so index 0 is "Group #1"
    // and index 15 is "Group #16".
    for (int g = 0; g < 16; ++g) EXPECT_EQ(net->GetGroupName(g), "Group #" + std::to_string(g + 1));
    EXPECT_FALSE(net->IsModified());
    EXPECT_EQ(net->GetDeviceType(), 0xFFFF);
    // The network is itself a device engine and sits in slot 0 of its own set. The casts matter
    // because it has several base classes, and a pointer to one base need not equal a pointer to
    // another.
    EXPECT_EQ(net->GetMainSet().GetAtSlot(0), static_cast<CpDaliDeviceEngine*>(net.get()));
    EXPECT_EQ(net->GetHistoryEngine()->GetSystem(), static_cast<IEngineOwner*>(net.get()));
    EXPECT_TRUE(net->Disconnect());
    EXPECT_FALSE(net->IsOnline());
    EXPECT_TRUE(net->AreLinkedSensorsIdle(1));
}

TEST_F(NetworkTest, OnlyOneNetworkAtATime) {
    EXPECT_THROW(CDaliSubnet second(&GetEngineFactory()), platform::ComError);
    // The limit is on live objects, not on how many are ever made: once the fixture's network is
    // gone, the next constructor succeeds.
    net.reset();
    EXPECT_NO_THROW(CDaliSubnet third(&GetEngineFactory()));
}

TEST_F(NetworkTest, GroupNamesAreCheckedCutAndAnnounced) {
    // An empty name is accepted and puts the default back, so index 3 reads "Group #4". It still
    // marks the network as modified and raises an event.
    ASSERT_TRUE(net->SetGroupName(3, ""));
    EXPECT_EQ(net->GetGroupName(3), "Group #4");
    EXPECT_TRUE(net->IsModified());
    const std::string longName(300, 'x');
    ASSERT_TRUE(net->SetGroupName(15, longName.c_str()));
    EXPECT_EQ(net->GetGroupName(15), std::string(259, 'x'));
    // Event 7 carries the zero-based group index. The name that was cut from 300 to 259 characters
    // raises it just like the empty one.
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int32_t>>{{7, 3}, {7, 15}}));

    EXPECT_FALSE(net->SetGroupName(16, "x"));
    EXPECT_FALSE(net->SetGroupName(-1, "x"));
    EXPECT_FALSE(net->SetGroupName(0, nullptr));
    // Reading with a bad index gives an empty string, which differs from an unnamed group: that
    // one returns its default name.
    EXPECT_EQ(net->GetGroupName(16), "");
    EXPECT_EQ(net->GetGroupName(-1), "");
}

// ---------------------------------------------------------------------------
// Prediction

TEST_F(NetworkTest, PredictionCountsUpToTwoAnswers) {
    struct Case {
        const char* what;
        uint32_t frame;
        std::array<uint16_t, 3> replies;
        uint16_t expectsAnswer;
        uint16_t predicted;
        std::array<int, 3> asked;  // PredictReply calls per engine
    };
    // Two answers are enough to know the result. With 5 and 7 the prediction becomes 257, the
    // collision value, and the third engine is not asked, hence 1, 1, 0. With 256, 0x42, 256 there
    // is one real answer, so the search has to run to the end and returns 0x42.
    const Case cases[] = {
        {"two answers collide", 0xFF90, {5, 7, 9}, 1, 257, {1, 1, 0}},
        {"nobody answers", 0xFF90, {256, 256, 256}, 1, 256, {1, 1, 1}},
        {"one answer", 0xFF90, {256, 0x42, 256}, 1, 0x42, {1, 1, 1}},
        {"no query: nobody asked", 0xFF05, {5, 7, 9}, 0, 256, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::array<TestEngine*, 3> engines{};
        for (int i = 0; i < 3; ++i) {
            engines[i] = AddTest(i + 1);
            engines[i]->reply = c.replies[i];
        }
        // The sender is in the main set too and takes part in its own prediction. Its reply stays
        // at 256, so it doesn't change the number of answers.
        TestEngine* sender = AddTest(10);
        sender->outFrame = c.frame;
        const Prediction p = Predict(sender);
        EXPECT_EQ(p.result, 0) << c.what;
        EXPECT_EQ(p.expected, c.expectsAnswer) << c.what;
        EXPECT_EQ(p.predicted, c.predicted) << c.what;
        EXPECT_EQ(p.flag, kFrameFlagLast) << c.what;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(engines[i]->PredictRelations().size(), static_cast<std::size_t>(c.asked[i]))
                << c.what << " engine " << i;
        }
        // Deletes the engines, so the pointers in the array are dead from here on. The next case
        // can then use the same short addresses again.
        net->GetMainSet().DeleteAll();
    }
}

TEST_F(NetworkTest, PredictionRelationsAndEngineErrors) {
    TestEngine* other = AddTest(1);
    TestEngine* sensor = AddTest(2);
    sensor->sensor = true;
    // Address byte 0x03 is short address 1 with the command bit set, (1 << 1) | 1, and 0x90 is a
    // query, so the engines are asked for a prediction.
    sensor->outFrame = 0x0390;
    Predict(sensor);
    // The sender's kind decides what the others are told: a sensor's frame reaches them as Sensor,
    // while the sender itself still gets Own. With the sensor flag off, the same frame reaches
    // them as Other.
    EXPECT_EQ(other->PredictRelations(), (std::vector<int>{BusRelation::Sensor}));
    EXPECT_EQ(sensor->PredictRelations(), (std::vector<int>{BusRelation::Own}));

    sensor->sensor = false;
    Predict(sensor);
    EXPECT_EQ(other->PredictRelations().back(), BusRelation::Other);

    // An engine error while asking for the frame: nothing is sent.
    sensor->sendResult = 1;
    Prediction p = Predict(sensor);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.flag, kFrameFlagNone);
    // An engine error while predicting: the prediction stays "no answer".
    sensor->sendResult = 0;
    other->reply = 3;
    sensor->predictResult = 4;
    p = Predict(sensor);
    // The engine's own code 4 comes back as 1, so callers learn that the prediction failed but not
    // which code the engine gave. The other engine's reply of 3 is not passed on either.
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.predicted, 256);
}

// ---------------------------------------------------------------------------
// Dispatch

TEST_F(NetworkTest, LevelCommandsToSeveralLoadsRaiseEvent4) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, uint16_t>> loads;  // short address, groups
        uint32_t frame;
        std::optional<int32_t> event4;
    };
    // A group's address byte is 0x80 | (group << 1), with the low bit set for commands. Group 2
    // with a direct level is therefore 0x84, and group 5 with a command is 0x8B.
    const uint16_t g2 = 1 << 2;
    const uint16_t g5 = 1 << 5;
    // Event 4 needs at least two loads addressed by a frame that sets or steps the level, and its
    // parameter is the short address of the last one. Loads 0 and 3 in group 2 give 3, and loads 5
    // and 6 in group 5 give 6. OFF and RECALL MAX don't raise it, however many loads they reach.
    const Case cases[] = {
        {"broadcast UP, two loads", {{0, 0}, {4, 0}}, 0xFF01, 4},
        {"broadcast UP, one load", {{4, 0}}, 0xFF01, std::nullopt},
        {"broadcast OFF", {{0, 0}, {4, 0}}, 0xFF00, std::nullopt},
        {"broadcast RECALL MAX", {{0, 0}, {4, 0}}, 0xFF05, std::nullopt},
        {"broadcast direct level", {{0, 0}, {4, 0}}, 0xFE80, 4},
        {"group 2 direct level", {{0, g2}, {3, g2}, {5, g5}, {6, g5}}, 0x8480, 3},
        {"group 2, one member", {{0, g2}, {5, g5}, {6, g5}}, 0x8480, std::nullopt},
        {"group 5 STEP DOWN AND OFF", {{0, g2}, {5, g5}, {6, g5}}, 0x8B07, 6},
        {"short address UP", {{0, 0}, {1, 0}}, 0x0101, std::nullopt},
    };
    for (const Case& c : cases) {
        for (const auto& [address, groups] : c.loads) AddLoad(address, groups);
        // This engine belongs to every group but is not a load. If it were counted, the one-load
        // cases would raise the event, and the others would report address 20.
        TestEngine* notALoad = AddTest(20);
        notALoad->groups = 0xFFFF;
        // Events pile up over the cases, and giving a load its groups raises event 3. Only what
        // arrives after this point belongs to the dispatched frame.
        const auto before = Events().size();
        net->DispatchFrame(nullptr, 16, c.frame, 256, 0, 0);
        const auto all = Events();
        const std::vector<std::pair<int, int32_t>> raised(all.begin() + static_cast<long>(before), all.end());
        std::vector<std::pair<int, int32_t>> expected;
        if (c.event4) expected.emplace_back(4, *c.event4);
        EXPECT_EQ(raised, expected) << c.what;
        net->GetMainSet().DeleteAll();
    }
}

TEST_F(NetworkTest, MembershipEventComesBeforeTheEnginesSeeTheFrame) {
    TestEngine* engine = AddTest(0);
    engine->log = &log;
    // 0x0141 stores scene 1 at short address 0 and raises event 2. 0x0160 further down adds the
    // same address to a group and raises event 3. In both, the parameter is the short address.
    EXPECT_EQ(net->DispatchFrame(nullptr, 16, 0x0141, 256, 1, 1), 2);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "event 2 0");
    EXPECT_EQ(lines[1], "seen " + std::to_string(0x0141));
    net->DispatchFrame(nullptr, 16, 0x0160, 256, 1, 1);
    EXPECT_EQ(Events().back(), (std::pair<int, int32_t>{3, 0}));
}

TEST_F(NetworkTest, DispatchResultsAndRelations) {
    TestEngine* requester = AddTest(1);
    TestEngine* other = AddTest(2);
    requester->busResult = 2;
    // The result is the requester's own answer to OnBusFrame. When the history engine sends the
    // same frame, the result is 0 although this engine, now an onlooker, still returns 2. With no
    // requester at all the result is 2.
    EXPECT_EQ(net->DispatchFrame(requester, 16, 0x0390, 7, 0, 1), 2);
    EXPECT_EQ(requester->SeenFrames().back().relation, BusRelation::Own);
    EXPECT_EQ(other->SeenFrames().back().relation, BusRelation::Other);
    EXPECT_EQ(other->SeenFrames().back().answer, 7);
    EXPECT_EQ(net->DispatchFrame(net->GetHistoryEngine(), 16, 0x0390, 7, 0, 1), 0);
    EXPECT_EQ(requester->SeenFrames().back().relation, BusRelation::Other);
    EXPECT_EQ(net->DispatchFrame(nullptr, 16, 0x0390, 256, 0, 0), 2);

    // Every frame is recorded, the requester's answer with it.
    const auto history = History();
    ASSERT_EQ(history.size(), 2u);  // the history's own frame repeats the first
    // The repeat field counts the copies after the first, so two equal frames give 1. The third
    // dispatch carries the same frame but 256 in place of the answer 7, so it gets a record of its
    // own.
    EXPECT_EQ(history[0].answer, 7);
    EXPECT_EQ(history[0].repeat, 1);
    EXPECT_EQ(history[1].sentByPC, 0);

    // A requester outside the main set still gets the answer to its frame.
    TestEngine outsider(0xFFFE, 9);
    outsider.SetSystem(net.get());
    outsider.busResult = 2;
    EXPECT_EQ(net->DispatchFrame(&outsider, 16, 0x1390, 9, 0, 1), 2);
    ASSERT_EQ(outsider.SeenFrames().size(), 1u);
    EXPECT_EQ(outsider.SeenFrames()[0].relation, BusRelation::Own);
    EXPECT_EQ(outsider.SeenFrames()[0].answer, 9);

    // An engine that reports an error stops the dispatch.
    other->busResult = 1;
    EXPECT_THROW(net->DispatchFrame(requester, 16, 0x0390, 7, 0, 1), QuorellResult);
}

// ---------------------------------------------------------------------------
// Events

TEST_F(NetworkTest, SuspendedEventsArriveAsOneEvent1) {
    net->SuspendEvents();
    net->PostEvent(2, 0);
    net->PostEvent(3, 0);
    net->SetGroupName(1, "Lobby");
    EXPECT_TRUE(Events().empty());
    // Events 2, 3 and the 7 from the group name are replaced by a single event 1 with parameter 0,
    // so their own codes and parameters are lost. The second resume finds nothing pending and
    // raises nothing.
    net->ResumeEvents();
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int32_t>>{{1, 0}}));
    net->ResumeEvents();
    EXPECT_EQ(Events().size(), 1u) << "nothing pending any more";
}

TEST_F(NetworkTest, Event8ClosesTheInterfaceEvenWhileSuspended) {
    // The null driver has to be in place before OpenPort, which then succeeds without any hardware
    // and gives event 8 an interface to close.
    net->SetDriverFactory([] { return std::make_unique<NullDaliDriver>(); });
    ASSERT_EQ(net->OpenPort("COM9"), 0);
    ASSERT_TRUE(net->IsOnline());
    app.ShowOnlineStatus(true);
    net->SuspendEvents();
    // Event 8 is not held back by the suspension: it closes the interface and reaches the
    // application at once. It still counts as pending, so the resume below adds an event 1.
    net->PostEvent(8, 1);
    EXPECT_FALSE(net->IsOnline());
    EXPECT_FALSE(app.IsOnline()) << "the application shows the offline state";
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int32_t>>{{8, 1}}));
    net->ResumeEvents();
    EXPECT_EQ(Events().back(), (std::pair<int, int32_t>{1, 0}));
}

TEST_F(NetworkTest, CallbacksWaitForAnApplication) {
    // The fixture's network has to go first, since a second live one would throw.
    net.reset();
    CDaliSubnet bare(&GetEngineFactory());
    EXPECT_FALSE(bare.BeginProgress(1));
    bare.PostEvent(2, 0);
    bare.SetApplication(nullptr);
    EXPECT_EQ(bare.GetApplication(), nullptr);
    bare.SetApplication(&app);
    EXPECT_TRUE(bare.BeginProgress(1));
    bare.StepProgress(1, 2);
    // One entry is for the begin and one for the step. The first BeginProgress had no application
    // to show it, so it returned false and left no entry.
    EXPECT_EQ(app.ProgressLog().size(), 2u);
}

// ---------------------------------------------------------------------------
// The network's records

TEST_F(NetworkTest, NetworkRecordBytesAndRoundTrip) {
    TempDir dir;
    const auto path = dir / "net.dal";
    net->SetName("Office");
    net->SetGroupName(4, "Stairs");
    TestEngine* a = AddTest(0, 0x0106);
    a->SetName("Desk");
    AddTest(5, 0x0106);
    // An unrecognised device is left out of the save and keeps its modified flag. That is why the
    // network as a whole still reports changes after a successful write.
    Add<CpUnrecDeviceEng>(7, static_cast<uint8_t>(7));
    ASSERT_TRUE(net->IsModified());
    {
        auto root = platform::CreateDocfile(path, platform::STGM_CREATE | kRwx);
        auto system = root->CreateStorage("System", kRwx);
        ASSERT_EQ(net->WriteRecord(system.get()), 0);
        // The commit is needed for the file to hold the data. The end of the block then releases
        // the exclusive handles, without which the open below would fail.
        root->Commit();
    }
    EXPECT_FALSE(net->IsImageModified()) << "the own flag is cleared";
    EXPECT_FALSE(a->IsImageModified()) << "and so is every saved device's";
    EXPECT_TRUE(net->IsModified()) << "the unrecognised device was not saved";

    // The record is the network name and then the 16 group names, default ones included, with no
    // header and no count.
    std::string expected;
    AppendText(expected, "Office");
    for (int g = 0; g < 16; ++g) AppendText(expected, g == 4 ? "Stairs" : "Group #" + std::to_string(g + 1));
    {
        auto root = platform::OpenDocfile(path, platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE);
        auto record = root->OpenStorage("System", platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE)
                          ->OpenStorage("Dali System", platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE)
                          ->OpenStream("Dali System", platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE);
        EXPECT_EQ(ReadAll(*record), expected);
        std::set<std::string> devices;
        for (const auto& element :
             root->OpenStorage("System", platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE)
                 ->OpenStorage("Devices", platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE)
                 ->EnumElements()) {
            devices.insert(element.NameUtf8());
        }
        // A device's stream is named by its short address plus one, so addresses 0 and 5 are
        // stored as "1" and "6".
        EXPECT_EQ(devices, (std::set<std::string>{"1", "6"})) << "unrecognised devices are not saved";
    }

    // A new network reads back the same names and devices.
    Open();
    auto root = platform::OpenDocfile(path, platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE);
    auto system = root->OpenStorage("System", platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE);
    auto record = system->OpenStorage("Dali System", platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE)
                      ->OpenStream("Dali System", platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE);
    // This restores the names alone. Devices are separate streams, which the test reads into
    // engines that it has added itself.
    ASSERT_EQ(net->ReadRecord(record.get()), 0);
    EXPECT_STREQ(net->GetName(), "Office");
    EXPECT_EQ(net->GetGroupName(4), "Stairs");
    EXPECT_EQ(net->GetGroupName(5), "Group #6");
    auto devices = system->OpenStorage("Devices", platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE);
    TestEngine* back = AddTest(0, 0x0106);
    ASSERT_EQ(back->ReadRecord(
                  devices->OpenStream("1", platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE).get()),
              0);
    EXPECT_STREQ(back->GetName(), "Desk");
}

TEST_F(NetworkTest, DefaultRecordIs209Bytes) {
    TempDir dir;
    net->SetName("Office");
    auto root = platform::CreateDocfile(dir / "n.dal", platform::STGM_CREATE | kRwx);
    auto system = root->CreateStorage("System", kRwx);
    ASSERT_EQ(net->WriteRecord(system.get()), 0);
    auto stream = system->OpenStorage("Dali System", kRwx)->OpenStream("Dali System", kRwx);
    // The parts add up as 74 for the name and the 17 length fields, 72 for the nine names of eight
    // characters, and 63 for the seven names of nine.
    EXPECT_EQ(stream->Stat().size, 209u);  // 4 + 6 + 16 * 4, then 9 * 8 + 7 * 9
    // The cast selects the Storage overload, as WriteRecord also takes a Stream. A missing target
    // gives 2, distinct from the 1 of a failed write.
    EXPECT_EQ(net->WriteRecord(static_cast<platform::Storage*>(nullptr)), 2);
}

TEST_F(NetworkTest, ReadRecordChecksEveryLength) {
    TempDir dir;
    auto root = platform::CreateDocfile(dir / "r.dal", platform::STGM_CREATE | kRwx);
    // Holds a complete network name and group 0, so in the cases below the damage begins at group
    // 1. What was read before the damage stays in effect: the result is 1, yet "Plant" and "Lobby"
    // are set.
    std::string good;
    AppendText(good, "Plant");
    AppendText(good, "Lobby");
    struct Case {
        const char* what;
        std::string bytes;
        int result;
        const char* name;
        const char* group0;
    };
    // The byte strings need explicit sizes because they contain zeros, which would end a plain
    // literal. FF FF FF FF is -1 as a signed length, and FF FF FF 7F is the largest positive one,
    // with just three bytes behind it.
    const Case cases[] = {
        {"cut inside group 1's length", good + std::string("\x09\x00", 2), 1, "Plant", "Lobby"},
        {"cut inside group 1's name", good + std::string("\x09\x00\x00\x00Gro", 7), 1, "Plant", "Lobby"},
        {"negative length", good + std::string("\xFF\xFF\xFF\xFF", 4), 1, "Plant", "Lobby"},
        {"length beyond the stream", good + std::string("\xFF\xFF\xFF\x7F", 4) + "abc", 1, "Plant", "Lobby"},
        {"empty stream", "", 1, "Untitled Network", "Group #1"},
        {"overlong group name",
         [] {
             std::string b;
             AppendText(b, "Plant");
             AppendText(b, std::string(400, 'g'));
             for (int g = 1; g < 16; ++g) AppendText(b, "");
             return b;
         }(),
         0, "Plant", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs a fresh network, or names read by the case before would hide a record
        // that set nothing.
        Open();
        auto stream = root->CreateStream("case" + std::to_string(n++), kRwx);
        stream->Write(c.bytes.data(), c.bytes.size());
        // Writing leaves the position at the end, where ReadRecord would find no bytes.
        stream->Seek(0, platform::SeekOrigin::Set);
        EXPECT_EQ(net->ReadRecord(stream.get()), c.result) << c.what;
        EXPECT_STREQ(net->GetName(), c.name) << c.what;
        if (c.group0) {
            EXPECT_EQ(net->GetGroupName(0), c.group0) << c.what;
        } else {
            EXPECT_EQ(net->GetGroupName(0), std::string(259, 'g')) << c.what;
            EXPECT_EQ(net->GetGroupName(1), "Group #2") << c.what;
        }
    }
    EXPECT_EQ(net->ReadRecord(nullptr), 2);
}

TEST_F(NetworkTest, FailedDevicesFailTheSave) {
    TempDir dir;
    auto root = platform::CreateDocfile(dir / "f.dal", platform::STGM_CREATE | kRwx);
    struct Case {
        const char* what;
        std::optional<PromptChoice> answer;
        std::set<std::string> written;
    };
    // Two devices fail, but after OK the user is not asked again and the third device is still
    // saved as "3". After Cancel the save ends at the first failure, so the third device is not
    // reached. Either way the result is 1 and the network stays modified.
    const Case cases[] = {
        {"OK goes on, one box", PromptChoice::Ok, {"3"}},
        {"Cancel stops", PromptChoice::Cancel, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        AddTest(0, 0x0106)->failWrite = true;
        AddTest(1, 0x0106)->failWrite = true;
        AddTest(2, 0x0106);
        net->SetName("Changed");
        if (c.answer) app.ScriptAnswer(*c.answer);
        const auto asked = app.Questions().size();
        auto system = root->CreateStorage("System" + std::to_string(n++), kRwx);
        EXPECT_EQ(net->WriteRecord(system.get()), 1) << c.what;
        EXPECT_TRUE(net->IsModified()) << c.what;
        const auto questions = app.Questions();
        ASSERT_EQ(questions.size(), asked + 1) << c.what;
        EXPECT_EQ(questions.back().text, "Save Failure");
        EXPECT_EQ(questions.back().buttons, PromptButtons::OkCancel);
        EXPECT_EQ(questions.back().icon, PromptIcon::Error);
        std::set<std::string> written;
        for (const auto& e : system->OpenStorage("Devices", kRwx)->EnumElements()) {
            // Counts streams that hold data, so an empty one left behind by a failed device is not
            // taken for a saved device.
            if (e.size > 0) written.insert(e.NameUtf8());
        }
        EXPECT_EQ(written, c.written) << c.what;
        net->GetMainSet().DeleteAll();
    }

    // "Devices" that cannot be made: nothing saved, and no success reported.
    AddTest(0, 0x0106);
    auto system = root->CreateStorage("SystemX", kRwx);
    // With the name already taken and no STGM_CREATE to replace it, the network's own attempt to
    // create "Devices" fails.
    system->CreateStorage("Devices", kRwx);
    EXPECT_EQ(net->WriteRecord(system.get()), 1);
    EXPECT_FALSE(net->SaveDevices(nullptr));
}

TEST_F(NetworkTest, IndependentReaderSeesTheFile) {
    // scripts/install-deps.sh installs the independent reader: its absence is a failure.
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1"), 0)
        << "python3-olefile is missing; scripts/install-deps.sh installs it";
    TempDir dir;
    const auto path = dir / "o.dal";
    net->SetName("Office");
    AddTest(0, 0x0106);
    AddTest(62, 0x0106);
    {
        auto root = platform::CreateDocfile(path, platform::STGM_CREATE | kRwx);
        auto system = root->CreateStorage("System", kRwx);
        ASSERT_EQ(net->WriteRecord(system.get()), 0);
        // The file must be committed and closed before another process reads it, so this happens
        // inside the block.
        root->Commit();
    }
    // Prints each stream as path=size, joined by semicolons. The equals sign ends the name, so a
    // search for "Devices/1=" can't match a device such as "10".
    const std::string command =
        "/usr/bin/python3 -c \"import sys, olefile; o = olefile.OleFileIO(sys.argv[1]); "
        "print(';'.join('/'.join(e) + '=' + str(o.get_size(e)) for e in o.listdir()))\" " +
        path.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    // pclose returns the exit status of the command, so a Python error on a malformed file fails
    // here, before the listing is searched.
    ASSERT_EQ(::pclose(pipe), 0);
    std::string listing(buffer, got);
    while (!listing.empty() && (listing.back() == '\n' || listing.back() == '\r')) listing.pop_back();
    // The same 209 bytes as in DefaultRecordIs209Bytes, since the name is again "Office" and the
    // groups have their default names.
    EXPECT_NE(listing.find("System/Dali System/Dali System=209"), std::string::npos) << listing;
    EXPECT_NE(listing.find("System/Devices/1="), std::string::npos) << listing;
    EXPECT_NE(listing.find("System/Devices/63="), std::string::npos) << listing;
}

// ---------------------------------------------------------------------------
// Procedures through the marshaller thread, offline

TEST_F(NetworkTest, ProcedureRunsEndToEndAndIsRecorded) {
    CpLoadDeviceEng* load = AddLoad(0);
    AddLoad(1);
    load->SetActualLevel(200);

    // While suspended, the group change and the UP to two loads would raise events 3 and 4. They
    // come out as one event 1 on resume.
    net->SuspendEvents();
    CTransactionSendCommand query(0x01, 0xA0, 16);  // QUERY ACTUAL LEVEL, address 0
    EXPECT_EQ(net->RunOwnTransaction(query), 200);
    CTransactionSendCommand again(0x01, 0xA0, 16);
    EXPECT_EQ(net->RunOwnTransaction(again), 200);
    CTransactionSetGroups groups(0, 0x0001, 0x0000);  // ADD TO GROUP 1, sent twice
    net->RunOwnTransaction(groups);
    CTransactionSendCommand up(0xFF, 0x01, 16);  // broadcast UP: two loads
    net->RunOwnTransaction(up);
    EXPECT_TRUE(Events().empty()) << "held back";
    net->ResumeEvents();
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int32_t>>{{1, 0}}));

    const auto history = History();
    // Five frames went out: the query twice, the group command twice and UP once. Equal neighbours
    // share a record, which leaves three.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].frame, 0x01A0);
    EXPECT_EQ(history[0].answer, 200);
    EXPECT_EQ(history[0].repeat, 1) << "the same query twice collapses";
    EXPECT_EQ(history[0].sentByPC, 1);
    EXPECT_EQ(history[1].frame, 0x0160);
    EXPECT_EQ(history[1].repeat, 1) << "sent twice";
    EXPECT_EQ(history[2].frame, 0xFF01);
    EXPECT_EQ(load->GetGroups(), 0x0001) << "the load followed the frame";

    // Not suspended: the events arrive as raised.
    CTransactionSetGroups remove(0, 0x0000, 0x0001);
    net->RunOwnTransaction(remove);
    CTransactionSendCommand upAgain(0xFF, 0x01, 16);
    net->RunOwnTransaction(upAgain);
    // The group command goes out twice but raises event 3 once, for address 0. UP then reaches
    // loads 0 and 1 and raises event 4 with the last address, 1.
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int32_t>>{{1, 0}, {3, 0}, {4, 1}}));
}

TEST_F(NetworkTest, HandTypedFramesGoOutOneRequestEach) {
    AddLoad(0)->SetActualLevel(100);
    CpHistoryDeviceEng* history = net->GetHistoryEngine();
    ASSERT_TRUE(history->QueueFrame(16, 0x01A0));
    ASSERT_TRUE(history->QueueFrame(16, 0x01A0));
    ASSERT_TRUE(history->QueueFrame(16, 0xFF05));
    // QueueFrame returns before the frame is sent, so the test waits for the last frame's record.
    // Frames go out in the order queued, so the two queries are done by then and were answered
    // before 0xFF05 could change the level.
    ASSERT_TRUE(WaitUntil([&] {
        const auto records = History();
        return records.size() == 2 && records[1].frame == 0xFF05;
    }));
    const auto records = History();
    EXPECT_EQ(records[0].answer, 100);
    EXPECT_EQ(records[0].repeat, 1);
    EXPECT_EQ(history->GetQueuedFrameCount(), 0u);
}

TEST_F(NetworkTest, LampFlashRunsAndHoldsOffOtherProcedures) {
    CpLoadDeviceEng* load = AddLoad(0);
    load->SetActualLevel(200);
    ASSERT_TRUE(net->StartFlashProcedure(1, 0, 5));
    // Waits for the flash to end before its frame goes out.
    CTransactionSendCommand query(0x01, 0xA0, 16);
    EXPECT_EQ(net->RunOwnTransaction(query), 200);
    EXPECT_FALSE(net->IsFlashRunning());

    std::vector<uint32_t> frames;
    for (const CHistoryRecord& r : History()) frames.push_back(static_cast<uint32_t>(r.frame));
    // The flash asks for the level, goes to minimum, maximum and minimum, and then restores what
    // it read: 0x00C8 is a direct level of 200 for address 0. The final 0x01A0 is the test's own
    // query. It is not merged with the first one because other frames lie between them.
    EXPECT_EQ(frames, (std::vector<uint32_t>{0x01A0, 0x0106, 0x0105, 0x0106, 0x00C8, 0x01A0}));
    EXPECT_EQ(History()[0].answer, 200);
}

TEST_F(NetworkTest, FlashIsReplacedAndRefusedDuringAProcedure) {
    AddLoad(0)->SetActualLevel(200);
    ASSERT_TRUE(net->StartFlashProcedure(3, 0, 20));
    ASSERT_TRUE(net->StartFlashProcedure(1, 0, 1));  // the first one goes
    // Short addresses end at 63, so 64 is refused.
    EXPECT_FALSE(net->StartFlashProcedure(1, 64, 1));

    // While another thread holds the procedure slot, a flash is refused.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        // The lock is taken and released on the same thread. It is held until the main thread sets
        // release, so the refusal below doesn't depend on timing.
        auto lock = net->LockProcedure();
        held = true;
        while (!release) std::this_thread::sleep_for(1ms);
    });
    // Without this wait the flash could be started before the other thread has the slot, and it
    // would then be accepted.
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
    EXPECT_FALSE(net->StartFlashProcedure(1, 0, 1));
    release = true;
    holder.join();
    EXPECT_FALSE(net->IsFlashRunning());
}

TEST_F(NetworkTest, TwoCallersRunTheirProceduresInTurn) {
    AddLoad(0)->SetActualLevel(100);
    AddLoad(1)->SetActualLevel(150);
    std::atomic<int> wrong{0};
    // The two loads have different levels, so an answer handed to the wrong caller counts as an
    // error. The exception is caught here because one that leaves a thread's function would end
    // the program.
    auto caller = [&](uint8_t addressByte, int level) {
        for (int i = 0; i < 25; ++i) {
            try {
                CTransactionSendCommand query(addressByte, 0xA0, 16);
                if (net->RunOwnTransaction(query) != level) ++wrong;
            } catch (const TransactionAborted&) {
                ++wrong;
            }
        }
    };
    std::thread first(caller, 0x01, 100);
    std::thread second(caller, 0x03, 150);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(NetworkTest, GoesWhileFramesAndAFlashArePending) {
    // An engine that says when it has been deleted.
    class Mortal : public TestEngine {
    public:
        Mortal(std::atomic<int>& deleted, uint8_t shortAddress)
            : TestEngine(0xFFFE, shortAddress), deleted_(deleted) {}
        // Counts the deletion from inside the destructor. The counter is declared in the test
        // before the engines are made and outlives them, because the network is reset before the
        // test returns.
        ~Mortal() override { ++deleted_; }

    private:
        std::atomic<int>& deleted_;
    };
    std::atomic<int> deleted{0};
    AddLoad(0)->SetActualLevel(200);
    Add<Mortal>(3, deleted, uint8_t{3});
    Add<Mortal>(62, deleted, uint8_t{62});
    // The long step time keeps the flash waiting between frames, so the ten frames queued next are
    // still held back when the network goes. The reset must end both without waiting for them to
    // finish.
    ASSERT_TRUE(net->StartFlashProcedure(2, 0, 1000));
    for (int i = 0; i < 10; ++i) net->GetHistoryEngine()->QueueFrame(16, 0xFF05);
    ASSERT_TRUE(net->IsFlashRunning());  // its next step is a second away

    net.reset();  // joins the thread, deletes the engines and the flash
    EXPECT_EQ(deleted.load(), 2);
    EXPECT_EQ(net, nullptr);
}

}  // namespace dali_system_test
