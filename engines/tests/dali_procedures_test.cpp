// The network procedures on a simulated line of control gear behind a fake
// interface, through the real marshaller thread: going online (discovery,
// addressing with duplicates, reading), its failures and their results,
// refresh of a changed line, reading one address, and the small procedures.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dali/dali_helpers.h"
#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "engines/testing/ballast_line.h"
#include "network/dali_subnet.h"
#include "network/errors.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/fake_engine.h"
#include "platform/sync/event.h"
#include "platform/testing/wait_until.h"

namespace dali_procedures_test {

using Events = std::vector<std::pair<int, int32_t>>;

// The helper GoOnline passes this value on each call. The test that connects with 0 has to call
// the network directly and gets 1 back without any discovery.
constexpr uint8_t kConnect = 1;

// Application services that also call back on a progress text.
class ProcedureApp : public FakeAppServices {
public:
    // Logs through the base class first, so the progress log already holds the text when the
    // callback runs. The callback runs inside the procedure that reports the text, which lets a
    // test step in at a known point of it.
    void SetProgressText(int bar, const std::string& text) override {
        FakeAppServices::SetProgressText(bar, text);
        if (onText) onText(text);
    }
    // Empty unless a test sets it, so the check before the call is needed: calling an empty
    // std::function throws.
    std::function<void(const std::string&)> onText;
};

// Fixture that joins one network to a simulated line and fake application services. The network
// keeps pointers to both, so it is declared last and reset in TearDown, while the line and the
// services still exist. Tests put gear on the line, run a procedure, then compare the engines, the
// progress log and the frames with what the gear hold.
class ProceduresTest : public ::testing::Test {
protected:
    void SetUp() override {
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
        // The factory reads openResult and failFrom when it builds a driver, not here. A test that
        // changes them must do so before the port opens, or close the port and open it again.
        net->SetDriverFactory([this] {
            auto driver = std::make_unique<BallastLineDriver>(line);
            driver->SetOpenResult(openResult);
            driver->FailFrom(failFrom);
            return driver;
        });
    }
    // Ends the network before the members that its driver and callbacks refer to.
    void TearDown() override { net.reset(); }

    int GoOnline(int mode, int& detail) { return net->GoOnline(kConnect, "SIM", mode, detail); }
    // Online without discovery.
    void Open() { ASSERT_EQ(net->OpenPort("SIM"), 0); }

    // Puts a load engine in a slot without any gear on the line behind it. The raw pointer is
    // taken before the move because the set then owns the engine; it is good only as long as the
    // slot keeps that engine.
    CpLoadDeviceEng* AddEngine(int address, int type = BallastLine::kLedType) {
        auto engine = std::make_unique<CpLoadDeviceEng>(type, static_cast<uint8_t>(address));
        CpLoadDeviceEng* raw = engine.get();
        net->GetMainSet().ReplaceAt(address, std::move(engine));
        raw->SetSystem(net.get());
        return raw;
    }
    std::vector<std::string> Progress() const { return app.ProgressLog(); }
    // Adds up the advances of progress bar 1. "Step 1 " is seven characters long, so an entry
    // "Step 1 5" leaves "5" after substr(7) and adds 5.
    int Steps() const {
        int steps = 0;
        for (const std::string& entry : app.ProgressLog()) {
            // rfind with position 0 can match only at the start, which makes it a prefix test.
            if (entry.rfind("Step 1 ", 0) == 0) steps += std::stoi(entry.substr(7));
        }
        return steps;
    }

    ProcedureApp app;
    BallastLine line{11};
    int openResult = 0;
    // By default the interface does not fail; a test sets a frame number to make it fail partway
    // through a procedure.
    int64_t failFrom = BallastLineDriver::kNever;
    std::unique_ptr<CDaliSubnet> net;
};

// ---------------------------------------------------------------------------
// Going online

class GoOnlineLines : public ProceduresTest, public ::testing::WithParamInterface<int> {};

// Runs the whole path on lines of several sizes: discovery, addressing, reading, and the order of
// the progress calls around them.
TEST_P(GoOnlineLines, DiscoversAddressesAndReadsEveryDevice) {
    const MixedLine mixed = BuildMixedLine(line, GetParam());
    // Starts at -1, so that the 0 expected below proves the call wrote it.
    int detail = -1;
    EXPECT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kDone);
    EXPECT_EQ(detail, 0);
    EXPECT_TRUE(net->IsOnline());
    // Passing the built line as well checks the result against what was set up, not only the
    // engines against the gear.
    EXPECT_EQ(CheckDiscovered(line, *net, &mixed), "");
    EXPECT_FALSE(net->AreEventsSuspended());

    const std::vector<std::string> progress = Progress();
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), "Begin 1");
    EXPECT_EQ(progress[1], "Range 1 0 80 80 Checking for duplicate addresses, please wait...");
    EXPECT_EQ(progress[progress.size() - 2], "Complete 1");
    EXPECT_EQ(progress.back(), "End 1");
    // 11 steps belong to discovery, the same sum as in the address-only test below, and 63 to
    // reading, one for each address from 0 to 62. The sum of 74 stays within the range of 80
    // announced at the start.
    EXPECT_EQ(Steps(), 11 + 63);
    const bool readdressed =
        std::find(progress.begin(), progress.end(),
                  "Text 1 Re-addressing duplicate addresses, please wait...") != progress.end();
    // The text must show exactly when the line was built with twins: its absence on a line without
    // them matters as much as its presence.
    EXPECT_EQ(readdressed, !mixed.twins.empty());

    // Going online again finds the line as it is and changes nothing.
    line.ClearLog();
    // The second run starts from a line that is already addressed, so the check compares engines
    // and gear without the description of the line as it was built.
    EXPECT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kDone);
    EXPECT_EQ(CheckDiscovered(line, *net), "");
}

// The ends matter most: 0 is an empty line, which must still succeed, and 63 fills every engine
// slot from 0 to 62.
INSTANTIATE_TEST_SUITE_P(Loads, GoOnlineLines, ::testing::Values(0, 1, 17, 63));

// Four gear at 0, 2, 4 and 6 with random addresses of their own. Nothing has to move, so the
// frames sent are judged as well as the outcome.
TEST_F(ProceduresTest, UniqueAddressesAreCheckedNotProgrammed) {
    for (int a = 0; a < 4; ++a)
        line.Add(0x100000 + static_cast<uint32_t>(a) * 0x777, static_cast<uint8_t>(a * 2));
    int detail = -1;
    EXPECT_EQ(GoOnline(GoOnlineMode::kAddressOnly, detail), GoOnlineResult::kDone);
    EXPECT_EQ(detail, 0);
    for (std::size_t g = 0; g < line.Size(); ++g) EXPECT_EQ(line.ShortAddress(g), g * 2);
    // The two removal attempts, one randomise, one search; no address given.
    std::size_t programs = 0;
    for (const BallastLine::Logged& f : line.Log()) {
        // 0xB7 is PROGRAM SHORT ADDRESS. With 0xFF as data it removes an address instead of giving
        // one, so those frames are left out of the count.
        if ((f.frame >> 8) == 0xB7 && (f.frame & 0xFF) != 0xFF) ++programs;
    }
    EXPECT_EQ(programs, 0u);
    EXPECT_EQ(line.Count(0xA7, 0x00), 1u);  // RANDOMISE (one frame sent twice)
    EXPECT_EQ(line.Count(0xA5, 0xFF), 1u);  // its INITIALISE of devices without address
    // The same 11 discovery steps as in the full run, with no reading steps after them.
    EXPECT_EQ(Steps(), 1 + 5 + 5);
    // The range is smaller than the 80 of the full run because this mode has no reading phase to
    // allow for.
    EXPECT_EQ(Progress()[1], "Range 1 0 18 18 Checking for duplicate addresses, please wait...");
    // Mode 1 reads nothing.
    EXPECT_EQ(net->GetMainSet().GetCount(), 0);
}

// Gear still at the unset random address (or the factory one) lose their
// short address and draw anew before the search.
TEST_F(ProceduresTest, GearAtTheUnsetRandomAddressesDrawsAnew) {
    // Two gear share both the unset random address and short address 1, so neither address can
    // tell them apart until they draw again.
    line.Add(0xFFFFFF, 1);
    line.Add(0xFFFFFF, 1);
    line.Add(0xFFFFF0, 2);
    int detail = -1;
    ASSERT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kDone);
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(CheckDiscovered(line, *net), "");
    // The check above shows that engines and gear agree; this loop shows that the gear really left
    // both the unset and the factory value.
    for (std::size_t g = 0; g < line.Size(); ++g) {
        EXPECT_NE(line.RandomAddress(g), 0xFFFFFFu);
        EXPECT_NE(line.RandomAddress(g), 0xFFFFF0u);
    }
}

// Two gear share address 3. The one with the higher random address, 0x300000, keeps it; the one at
// 0x200000 moves. Address 0 is held by the third gear, so the first free address is 1.
TEST_F(ProceduresTest, TheLastHolderOfASharedAddressKeepsIt) {
    const std::size_t first = line.Add(0x200000, 3);
    const std::size_t last = line.Add(0x300000, 3);
    line.Add(0x100000, 0);
    int detail = -1;
    ASSERT_EQ(GoOnline(GoOnlineMode::kAddressOnly, detail), GoOnlineResult::kDone);
    EXPECT_EQ(line.ShortAddress(last), 3);
    EXPECT_EQ(line.ShortAddress(first), 1);  // the first free address
    EXPECT_EQ(line.ShortAddress(2), 0);
}

struct FailureCase {
    const char* name;
    int result;
    int detail;
};

// With RANDOMISE drawing nothing new, the two gear stay at 0x123456 and no search can separate
// them. Going online has to give up after a fixed number of rounds instead of repeating for ever.
TEST_F(ProceduresTest, RandomAddressesThatStayEqualFailAfterFiveRounds) {
    line.SetRandomiseDraws(false);
    line.Add(0x123456);
    line.Add(0x123456);
    int detail = -1;
    EXPECT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kFailed);
    // The detail is the bare code here, without a long address packed in.
    EXPECT_EQ(detail, GoOnlineResult::kNotUnique);
    EXPECT_FALSE(net->IsOnline());
    std::size_t rounds = 0;
    for (const std::string& entry : Progress())
        rounds += entry == "Text 1 Re-addressing duplicate addresses, please wait..." ? 1 : 0;
    // The text introduces a repeat, and the first pass shows none, so four texts stand for five
    // rounds.
    EXPECT_EQ(rounds, 4u);
    EXPECT_EQ(Progress().back(), "End 1");
}

// One gear more than the 63 engine slots, 0 to 62. Together with the load of 63 above, which
// succeeds, this fixes the exact limit.
TEST_F(ProceduresTest, SixtyFourDevicesLeaveNoFreeAddress) {
    BuildUnaddressedLine(line, 64);
    int detail = -1;
    EXPECT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kFailed);
    EXPECT_EQ(detail, GoOnlineResult::kNoFreeAddress);
    EXPECT_FALSE(net->IsOnline());
}

// The result code sits in the low byte with the 24-bit long address above it. An address with bit
// 23 set therefore makes the whole value negative as a signed 32-bit number, and decoding must
// still give 0x812345 without sign extension.
TEST_F(ProceduresTest, AFailedVerificationNamesTheLongAddressUnsigned) {
    const std::size_t stubborn = line.Add(0x812345);  // bit 23 set
    line.SetIgnoresProgram(stubborn, true);
    // Without this the gear could draw a new random address before the search, and the long
    // address expected below would not be known.
    line.SetRandomiseDraws(false);
    int detail = 0;
    EXPECT_EQ(GoOnline(GoOnlineMode::kAddressOnly, detail), GoOnlineResult::kFailed);
    EXPECT_EQ(detail, MakeLongAddressCode(0x812345, 2));
    EXPECT_EQ(LongAddressOfCode(detail), 0x812345u);
    EXPECT_EQ(CodeOfLongAddressCode(detail), 2);
    EXPECT_FALSE(net->IsOnline());
}

// The search finds the gear, but it does not answer when asked for its short address. That is
// reported as a failed search, with no long address in the detail.
TEST_F(ProceduresTest, ASearchThatGetsNoShortAddressFails) {
    const std::size_t silent = line.Add(0x400000, 5);
    line.SetSilentOnQueryShortAddress(silent, true);
    int detail = -1;
    EXPECT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kFailed);
    EXPECT_EQ(detail, GoOnlineResult::kSearchFailed);
    EXPECT_FALSE(net->IsOnline());
}

TEST_F(ProceduresTest, AnAbortedDiscoveryClosesTheInterface) {
    BuildUnaddressedLine(line, 5);
    // Late enough for the procedure to be running and early enough to fall within discovery, which
    // needs more frames than this for five gear without addresses.
    failFrom = 300;
    int detail = -1;
    EXPECT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kAborted);
    EXPECT_EQ(detail, GoOnlineResult::kAbortedDetail);
    EXPECT_FALSE(net->IsOnline());
    const Events events = app.SystemEvents();
    // The event carries 1 when going online is aborted; the refresh that is aborted further down
    // posts the same event with 0.
    EXPECT_NE(std::find(events.begin(), events.end(), std::pair<int, int32_t>{8, 1}), events.end());
    EXPECT_EQ(Progress().back(), "End 1");
    // Events are suspended while the procedure runs, so the abort path has to resume them as the
    // normal path does.
    EXPECT_FALSE(net->AreEventsSuspended());
}

TEST_F(ProceduresTest, ConnectZeroAndAnInterfaceThatDoesNotOpen) {
    int detail = -1;
    // Called on the network itself because the fixture's helper passes kConnect. The result 1
    // comes back with a detail of 0.
    EXPECT_EQ(net->GoOnline(0, "SIM", GoOnlineMode::kAddressAndRead, detail), 1);
    EXPECT_EQ(detail, 0);

    openResult = 2;
    detail = -1;
    // The driver's open result is handed back unchanged as the result of going online.
    EXPECT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), 2);
    EXPECT_EQ(detail, 0);
    EXPECT_FALSE(net->IsOnline());
    // Both calls are in this log, two entries each. Neither got as far as Begin, yet each closes
    // the progress display.
    EXPECT_EQ(Progress(), (std::vector<std::string>{"Complete 1", "End 1", "Complete 1", "End 1"}));
    EXPECT_FALSE(net->AreEventsSuspended());
}

// Another procedure running on the network's own engine: the interface is
// opened, discovery is skipped (the slot is taken at once, so nothing can
// start in between).
TEST_F(ProceduresTest, DiscoveryIsSkippedWhileAnotherProcedureRuns) {
    line.Add(0x111111, 4);
    platform::Event locked(platform::ResetMode::Manual);
    platform::Event release(platform::ResetMode::Manual);
    // The procedure lock is taken on another thread so that this one meets it as held by someone
    // else. The lambda refers to locals of the test, so the thread must be joined before they go.
    std::thread holder([&] {
        const auto procedure = net->LockProcedure();
        locked.Set();
        release.Wait();
    });
    // Without this wait going online could run before the holder has the lock, and discovery would
    // not be skipped.
    locked.Wait();
    int detail = -1;
    EXPECT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kDone);
    EXPECT_EQ(detail, 0);
    EXPECT_TRUE(net->IsOnline());
    EXPECT_EQ(net->GetMainSet().GetCount(), 0);
    // Opening the interface alone puts no frame on the line, so any frame counted here would come
    // from discovery.
    EXPECT_EQ(line.FrameCount(), 0);
    // The checks before this are EXPECT and not ASSERT: returning early would leave the holder
    // waiting and destroy a thread that was not joined, which ends the program.
    release.Set();
    holder.join();
}

// The marshaller stops (the network shuts down) while discovery runs on a
// worker thread: discovery ends as aborted instead of waiting, and later
// procedures fail at once.
TEST_F(ProceduresTest, ProceduresEndWhenTheMarshallerStops) {
    BuildUnaddressedLine(line, 20);
    // This driver sleeps 100 microseconds per frame, so that discovery of 20 gear is still going
    // on when the marshaller is stopped. The line itself answers as usual.
    net->SetDriverFactory([this] {
        return std::make_unique<BallastLineDriver>([this](int bits, uint32_t frame, bool twice) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            return line.Send(bits, frame, twice);
        });
    });
    // Atomic because the worker writes it; detail is a plain int and may be read only after the
    // join.
    std::atomic<int> result{-1};
    int detail = -1;
    std::thread worker([&] { result = GoOnline(GoOnlineMode::kAddressAndRead, detail); });
    // 200 frames show that discovery is under way, so the stop hits a running procedure and not
    // one that has yet to start.
    EXPECT_TRUE(platform::testing::WaitUntil([&] { return line.FrameCount() >= 200; }));
    net->StopMarshallerThread();
    worker.join();
    EXPECT_EQ(result.load(), GoOnlineResult::kAborted);
    EXPECT_EQ(detail, GoOnlineResult::kAbortedDetail);
    EXPECT_FALSE(net->IsOnline());
    uint16_t answer = 0;
    // A command sent after the stop must throw. If it were queued instead, its caller would wait
    // for a thread that no longer runs.
    EXPECT_THROW(net->SendCommand(0xFF, 0x90, 16, answer), TransactionAborted);
}

// Slot 9 has an engine but no gear on the line, so reading marks it missing and removable and
// keeps the same object. The gear without a short address cannot be asked, so the count is two:
// slots 4 and 9.
TEST_F(ProceduresTest, ReadingOnlyFindsAddressedDevicesAndMarksTheGone) {
    line.Add(0x111111, 4);
    line.Add(0x222222);  // no short address: not read
    CpLoadDeviceEng* gone = AddEngine(9);
    int detail = -1;
    EXPECT_EQ(GoOnline(GoOnlineMode::kReadOnly, detail), GoOnlineResult::kDone);
    // In this mode reading is the first phase announced, with one step for each of the 63
    // addresses.
    EXPECT_EQ(Progress()[1], "Range 1 0 63 63 Reading device configuration data, please wait...");
    ASSERT_NE(net->GetMainSet().GetAt(4), nullptr);
    EXPECT_EQ(CDaliSystem::GetLongAddress(net->GetMainSet().EngineAt(4)), 0x111111u);
    ASSERT_EQ(net->GetMainSet().GetAt(9), gone);
    EXPECT_TRUE(gone->IsMissing());
    EXPECT_TRUE(gone->IsRemovable());
    EXPECT_EQ(net->GetMainSet().GetCount(), 2);
}

// ---------------------------------------------------------------------------
// One address

TEST_F(ProceduresTest, SampleAddressOfflineAndOnline) {
    uint16_t daliType = 0;
    int firmware = -1;
    uint8_t version = 9;
    // Offline nothing can answer. The DALI type is then 256, one above the largest answer byte, so
    // it cannot be mistaken for a type that gear reported.
    EXPECT_EQ(net->SampleAddress(2, daliType, firmware, version, nullptr), DeviceTypeId::kNoType);
    EXPECT_EQ(daliType, 256);

    line.Add(0xABCDEF, 2);
    Open();
    uint32_t longAddress = 0;
    EXPECT_EQ(net->SampleAddress(2, daliType, firmware, version, &longAddress), 6);
    EXPECT_EQ(daliType, 6);
    EXPECT_EQ(longAddress, 0xABCDEFu);
    EXPECT_EQ(net->SampleAddress(3, daliType, firmware, version, nullptr), DeviceTypeId::kNoType);
}

// Gear that answers QUERY CONTROL GEAR and QUERY DEVICE TYPE with a scripted
// type, the maker's two 17-bit version queries when asked to, and a product
// code nobody knows.
TEST_F(ProceduresTest, SampleAddressMapsDeviceTypesOfUnknownProducts) {
    struct Case {
        uint8_t deviceType;
        int expected;
    };
    // The two results differ on purpose: type 9 is reported as it is in daliType but maps to
    // engine type 0, while type 6 maps to itself.
    for (const Case c : {Case{9, 0}, Case{6, 6}}) {
        SCOPED_TRACE(int{c.deviceType});
        // Closes the port left open by the previous case, so that the next Open builds its driver
        // from the factory set below.
        net->OpenPort(nullptr);
        net->SetDriverFactory([c] {
            return std::make_unique<BallastLineDriver>([c](int bits, uint32_t frame, bool) -> uint16_t {
                // The cast keeps only eight bits, so the extra top bit of a 17-bit frame is
                // dropped and such frames pass the same address test as 16-bit ones.
                const auto a = static_cast<uint8_t>(frame >> 8);
                const auto d = static_cast<uint8_t>(frame);
                // An address byte is the short address shifted left by one, with the low bit set
                // for a command: 2 gives 0x05. 256 stands for no answer.
                if (a != 0x05) return 256;  // short address 2
                if (bits == 16 && d == 145) return 255;
                if (bits == 16 && d == 153) return c.deviceType;
                if (bits == 17) return 0x12;  // versions and every memory byte
                return 256;
            });
        });
        Open();
        uint16_t daliType = 0;
        int firmware = 0;
        uint8_t version = 0;
        EXPECT_EQ(net->SampleAddress(2, daliType, firmware, version, nullptr), c.expected);
        EXPECT_EQ(daliType, c.deviceType);
    }
}

// Offline, a read of an empty slot makes an engine of the wanted type, 298, and marks it missing.
// A second read with type 6 returns that same engine and leaves its type alone.
TEST_F(ProceduresTest, ReadDeviceAtCreatesADesignDeviceOnlyWhereNothingIs) {
    IDeviceEngine* engine = nullptr;
    EXPECT_EQ(net->ReadDeviceAt(5, false, 298, &engine, false), 0);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetDeviceType(), 298);
    EXPECT_TRUE(engine->IsMissing());
    EXPECT_EQ(engine->GetShortAddress(), 5);
    EXPECT_EQ(engine->GetSystem(), net.get());

    IDeviceEngine* again = nullptr;
    EXPECT_EQ(net->ReadDeviceAt(5, false, 6, &again, false), 0);
    EXPECT_EQ(again, engine);
    EXPECT_EQ(again->GetDeviceType(), 298);
}

// A gear may hold short address 63, but the set has slots only for 0 to 62. Both procedures must
// report success, hand back no engine and leave the set empty.
TEST_F(ProceduresTest, AddressSixtyThreeIsNotAnEngineSlot) {
    line.Add(0x010101, 63);
    Open();
    // A pointer that is not null, so that the null expected afterwards proves the call wrote it.
    // It is never dereferenced.
    IDeviceEngine* engine = reinterpret_cast<IDeviceEngine*>(1);
    EXPECT_EQ(net->ReadDeviceAt(63, true, 6, &engine, false), 0);
    EXPECT_EQ(engine, nullptr);
    CpDaliDeviceEngine* refreshed = reinterpret_cast<CpDaliDeviceEngine*>(1);
    EXPECT_EQ(net->RefreshDeviceAt(63, &refreshed), 0);
    EXPECT_EQ(refreshed, nullptr);
    EXPECT_EQ(net->GetMainSet().GetCount(), 0);
    EXPECT_EQ(net->GetMainSet().FindFreeIndex(0), 0);
}

TEST_F(ProceduresTest, ReadDeviceAtReplacesAnEngineOfAnotherType) {
    line.Add(0x0A0B0C, 7, 8);
    // The slot holds an engine of type 6 while the gear at 7 is of type 8, so the read has to put
    // another engine there. The old pointer must not be used after that.
    CpLoadDeviceEng* old = AddEngine(7, 6);
    (void)old;
    Open();
    IDeviceEngine* engine = nullptr;
    EXPECT_EQ(net->ReadDeviceAt(7, true, DeviceTypeId::kNoType, &engine, true), 0);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetDeviceType(), 8);
    EXPECT_FALSE(engine->IsMissing());
    // GetLongAddress gives 0 for a null pointer, so a cast that failed would show here as a
    // mismatch and not as a crash.
    EXPECT_EQ(CDaliSystem::GetLongAddress(dynamic_cast<CpDaliDeviceEngine*>(engine)), 0x0A0B0Cu);
}

TEST_F(ProceduresTest, RefreshDeviceAtKeepsAnUnchangedDeviceWithoutReading) {
    line.Add(0x0A0B0C, 7);
    Open();
    IDeviceEngine* engine = nullptr;
    net->ReadDeviceAt(7, true, DeviceTypeId::kNoType, &engine, true);
    ASSERT_NE(engine, nullptr);
    // Leaves the frames of the full read out of the count, so that the limit below applies to the
    // refresh alone.
    line.ResetFrameCount();
    CpDaliDeviceEngine* refreshed = nullptr;
    EXPECT_EQ(net->RefreshDeviceAt(7, &refreshed), 0);
    EXPECT_EQ(refreshed, engine);
    // The sample with its long address, and no configuration read.
    EXPECT_LT(line.FrameCount(), 12);
}

// ---------------------------------------------------------------------------
// Refresh

class RefreshTest : public ProceduresTest {
protected:
    // Zeroed at the start because a zero marks the end of what Refresh recorded.
    std::array<int32_t, kRefreshEntryCount> entries{};
    // Copies the entries up to the first zero: an array of 6, 0, 0 gives just 6.
    std::vector<int32_t> Entries() const {
        std::vector<int32_t> out;
        for (int32_t e : entries) {
            if (e == 0) break;
            out.push_back(e);
        }
        return out;
    }
};

// Offline, Refresh returns 0 and shows no progress. The online refreshes in these tests return 2,
// even when they are aborted or stop early, so only the entries tell how they went.
TEST_F(RefreshTest, OfflineChangesNothing) {
    AddEngine(3);
    EXPECT_EQ(net->Refresh(entries), 0);
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(Progress().empty());
    EXPECT_EQ(net->GetMainSet().GetCount(), 1);
}

TEST_F(RefreshTest, FindsAddedRemovedAndReplacedDevices) {
    BuildMixedLine(line, 17);
    int detail = -1;
    ASSERT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kDone);
    ASSERT_EQ(CheckDiscovered(line, *net), "");

    // Removed: the gear at 2 leaves the line. Replaced: the gear at 4 gives way
    // to another at the same short address. Added: two new gear without address.
    std::size_t atTwo = 0, atFour = 0;
    for (std::size_t g = 0; g < line.Size(); ++g) {
        if (line.ShortAddress(g) == 2) atTwo = g;
        if (line.ShortAddress(g) == 4) atFour = g;
    }
    // Kept for the end of the test, where no gear and so no engine may still have this random
    // address.
    const uint32_t oldAtFour = line.RandomAddress(atFour);
    const CpDaliDeviceEngine* engineAtFour = net->GetMainSet().EngineAt(4);
    // Changed before the removal below, because removing a gear shifts the indexes of those after
    // it and atFour could then point at another one.
    line.SetRandomAddress(atFour, 0x0F0F0F);
    line.Remove(atTwo);
    line.Add(0x00A000);
    line.Add(0x00B000);

    EXPECT_EQ(net->Refresh(entries), 2);
    // The gear at 4 answers there alone: it keeps its address and its engine,
    // which reads its new long address. Address 2, which nobody holds any
    // more, goes to one of the new gear: its old engine is replaced, and the
    // device windows forget it. Each address given is reported.
    const std::vector<int32_t> reported = Entries();
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0], (4 << 8) | RefreshCode::kLongAddressChanged);
    // A move packs three bytes: the old address, the new address and the code. The old address
    // 0xFF means the gear had none, so this entry reads "none to 2".
    EXPECT_EQ(reported[1], (((0xFF << 8) | 2) << 8) | RefreshCode::kAddressMoved);
    // The mask hides the new address, because the test does not fix where the second new gear
    // goes, only that it had no address before.
    EXPECT_EQ(static_cast<uint32_t>(reported[2]) & 0xFFFF00FFu, (0xFFu << 16) | RefreshCode::kAddressMoved);
    EXPECT_EQ(net->GetMainSet().GetAt(4), engineAtFour);
    int present = 0;
    // Counts engines whose device is present. Matching the number of gear shows that no stale
    // engine is still taken for a device on the line.
    for (int a = 0; a < 63; ++a) {
        const CpDaliDeviceEngine* e = net->GetMainSet().EngineAt(a);
        if (e && !e->IsMissing()) ++present;
    }
    EXPECT_EQ(present, static_cast<int>(line.Size()));
    for (std::size_t g = 0; g < line.Size(); ++g) {
        const int address = line.ShortAddress(g);
        ASSERT_LE(address, 62) << g;
        const CpDaliDeviceEngine* e = net->GetMainSet().EngineAt(address);
        ASSERT_NE(e, nullptr) << g;
        EXPECT_FALSE(e->IsMissing()) << g;
        EXPECT_EQ(CDaliSystem::GetLongAddress(e), line.RandomAddress(g)) << g;
        EXPECT_NE(line.RandomAddress(g), oldAtFour);
    }
    // The slot at 2 got another engine, so windows opened for the old one must be dropped. The
    // engine at 4 stayed, and its windows stay too.
    const std::vector<int> forgotten = app.DeviceManager().Removed();
    EXPECT_NE(std::find(forgotten.begin(), forgotten.end(), 2), forgotten.end());
    EXPECT_EQ(std::find(forgotten.begin(), forgotten.end(), 4), forgotten.end());
    const std::vector<std::string> progress = Progress();
    EXPECT_NE(std::find(progress.begin(), progress.end(),
                        "Range 1 0 242 242 Evaluating network changes, please wait..."),
              progress.end());
    // The history display is held back during a refresh and has to be released at the end.
    EXPECT_FALSE(net->GetHistoryEngine()->IsDisplaySuspended());
}

TEST_F(RefreshTest, ADeviceAtADesignDevicesAddressMovesTheDesignDevice) {
    line.Add(0x00C000, 0);
    line.Add(0x00D000, 2);
    Open();
    // Gives the gear at 0 an engine first. Slot 0 is then taken, and the first free place for the
    // design device is 1.
    net->ReadDeviceAt(0, true, DeviceTypeId::kNoType, nullptr, true);
    IDeviceEngine* design = nullptr;
    net->ReadDeviceAt(2, false, 298, &design, false);
    ASSERT_NE(design, nullptr);
    ASSERT_TRUE(design->IsMissing());

    EXPECT_EQ(net->Refresh(entries), 2);
    EXPECT_EQ(Entries(), (std::vector<int32_t>{(2 << 8) | 2}));
    CpDaliDeviceEngine* atTwo = net->GetMainSet().EngineAt(2);
    ASSERT_NE(atTwo, nullptr);
    EXPECT_FALSE(atTwo->IsMissing());
    EXPECT_EQ(CDaliSystem::GetLongAddress(atTwo), 0x00D000u);
    // The design device went to the first free address.
    EXPECT_EQ(net->GetMainSet().GetAt(1), design);
    // The short address an engine reports has to follow it to its new slot.
    EXPECT_EQ(design->GetShortAddress(), 1);
    EXPECT_TRUE(design->IsMissing());
}

// A device that holds an address the tool has no engine for keeps it: the
// address is not handed to a device that needs one.
TEST_F(RefreshTest, AnAddressHeldByAnUnknownDeviceIsNotGivenAway) {
    line.Add(0x00C000, 0);
    const std::size_t unknown = line.Add(0x00D000, 1);
    const std::size_t fresh = line.Add(0x00E000);
    Open();
    // Only the gear at 0 gets an engine. The set therefore shows 1 as empty although a gear
    // answers there, and the new gear must be given 2.
    net->ReadDeviceAt(0, true, DeviceTypeId::kNoType, nullptr, true);
    EXPECT_EQ(net->Refresh(entries), 2);
    EXPECT_EQ(Entries(), (std::vector<int32_t>{(((0xFF << 8) | 2) << 8) | RefreshCode::kAddressMoved}));
    EXPECT_EQ(line.ShortAddress(unknown), 1);
    EXPECT_EQ(line.ShortAddress(fresh), 2);
    EXPECT_EQ(CheckDiscovered(line, *net), "");
}

TEST_F(RefreshTest, AnInterfaceLostMeanwhileEndsTheRefreshWithoutMarkingDevicesGone) {
    BuildUnaddressedLine(line, 3);
    int detail = -1;
    // Going online comes before the callback is set, so that the callback acts during the refresh
    // and not during this first reading.
    ASSERT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), 0);
    // Another caller's transaction is aborted while the refresh reads.
    app.onText = [this](const std::string& text) {
        if (text == "Reading device configuration data, please wait...") net->PostEvent(8, 0);
    };
    EXPECT_EQ(net->Refresh(entries), 2);
    // The abort is the only entry. The devices not read yet must not be listed as gone, since
    // their silence says nothing about them once the interface is lost.
    EXPECT_EQ(Entries(), (std::vector<int32_t>{6}));
    for (int a = 0; a < 3; ++a) EXPECT_FALSE(net->GetMainSet().GetAt(a)->IsMissing()) << a;
}

TEST_F(RefreshTest, AFullNetworkLeavesNewDevicesWithoutAddress) {
    BuildUnaddressedLine(line, 63);
    int detail = -1;
    ASSERT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kDone);
    const std::size_t a = line.Add(0x00E000);
    const std::size_t b = line.Add(0x00F000);
    EXPECT_EQ(net->Refresh(entries), 2);
    // One entry covers both gear: code 4 in the low byte and above it 2, as many as were left
    // without an address.
    EXPECT_EQ(Entries(), (std::vector<int32_t>{(2 << 8) | 4}));
    // 255 is what a gear without a short address holds.
    EXPECT_EQ(line.ShortAddress(a), 255);
    EXPECT_EQ(line.ShortAddress(b), 255);
    EXPECT_EQ(net->GetMainSet().GetCount(), 63);
}

// The design device at 62 gives way to a new device and finds no free
// address: it is deleted, not left owned by nobody.
TEST_F(RefreshTest, ADesignDeviceWithoutAFreeAddressGoes) {
    // The gear take 0 to 61 and the design device 62, so all 63 slots are filled before the new
    // gear arrives.
    BuildUnaddressedLine(line, 62);
    int detail = -1;
    ASSERT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), 0);
    IDeviceEngine* design = nullptr;
    net->ReadDeviceAt(62, false, 298, &design, false);
    ASSERT_NE(design, nullptr);
    const std::size_t fresh = line.Add(0x00ABCD);
    EXPECT_EQ(net->Refresh(entries), 2);
    EXPECT_EQ(Entries(), (std::vector<int32_t>{(((0xFF << 8) | 62) << 8) | RefreshCode::kAddressMoved}));
    EXPECT_EQ(line.ShortAddress(fresh), 62);
    // The count stays at 63 because the new device's engine takes the place of the design device.
    // That one is then looked for by its type 298, as its pointer must not be used any more.
    EXPECT_EQ(net->GetMainSet().GetCount(), 63);
    for (int a = 0; a < 63; ++a) {
        EXPECT_FALSE(net->GetMainSet().GetAt(a)->IsMissing()) << a;
        EXPECT_NE(net->GetMainSet().GetAt(a)->GetDeviceType(), 298) << a;
    }
}

// The engines' ballast models follow the addressing on the line too; an
// engine whose device is programmed with another address keeps the short
// address of its slot.
TEST_F(RefreshTest, EnginesKeepTheShortAddressOfTheirSlot) {
    line.Add(0x00C000, 0);
    const std::size_t moved = line.Add(0x00D000, 1);
    int detail = -1;
    ASSERT_EQ(GoOnline(GoOnlineMode::kAddressAndRead, detail), 0);
    CpDaliDeviceEngine* atOne = net->GetMainSet().EngineAt(1);
    // The gear at index 1 moves down to index 0, which is why the next line uses moved - 1.
    line.Remove(0);
    line.SetShortAddress(moved - 1, 255);  // the gear lost its address
    EXPECT_EQ(net->Refresh(entries), 2);
    // Nothing answers at 1 any more: the device there is named as gone.
    EXPECT_EQ(Entries(), (std::vector<int32_t>{(((0xFF << 8) | 0) << 8) | RefreshCode::kAddressMoved,
                                               MakeLongAddressCode(1, RefreshCode::kDeviceGone)}));
    EXPECT_EQ(line.ShortAddress(0), 0);
    ASSERT_EQ(net->GetMainSet().GetAt(1), atOne);
    EXPECT_TRUE(atOne->IsMissing());
    for (int a = 0; a < 63; ++a) {
        if (const CpDaliDeviceEngine* e = net->GetMainSet().EngineAt(a)) {
            // Compares every engine with its slot, the missing one at 1 included, although the
            // gear it stood for now answers at 0.
            EXPECT_EQ(e->GetShortAddress(), a);
        }
    }
}

// The two gear share the short and the random address, and drawing is switched off, so they cannot
// be separated. Refresh names the shared long address and stops before it creates any engine.
TEST_F(RefreshTest, SharedLongAddressesStopTheRefresh) {
    line.SetRandomiseDraws(false);
    line.Add(0x876543, 1);
    line.Add(0x876543, 1);
    Open();
    EXPECT_EQ(net->Refresh(entries), 2);
    EXPECT_EQ(Entries(), (std::vector<int32_t>{MakeLongAddressCode(0x876543, 1)}));
    EXPECT_EQ(LongAddressOfCode(Entries()[0]), 0x876543u);
    EXPECT_EQ(net->GetMainSet().GetCount(), 0);
}

TEST_F(RefreshTest, AnAbortIsRecordedAndTakesTheNetworkOffline) {
    BuildUnaddressedLine(line, 3);
    Open();
    // Closes the port so that the next Open builds a driver that knows the new failFrom; the
    // driver already open would keep the old value.
    net->OpenPort(nullptr);
    failFrom = 100;  // within the search: nothing is changed before the abort
    Open();
    EXPECT_EQ(net->Refresh(entries), 2);
    EXPECT_EQ(Entries(), (std::vector<int32_t>{6}));
    EXPECT_FALSE(net->IsOnline());
    const Events events = app.SystemEvents();
    // The event value is 0 for an abort during a refresh, unlike the 1 posted while going online.
    EXPECT_NE(std::find(events.begin(), events.end(), std::pair<int, int32_t>{8, 0}), events.end());
    EXPECT_EQ(Progress().back(), "End 1");
}

TEST_F(RefreshTest, EntriesNeverRunPastTheArray) {
    line.SetRandomiseDraws(false);
    line.Add(0x876543, 1);
    line.Add(0x876543, 1);
    Open();
    // The line has the same shared long address as above, so there is an entry to record, but no
    // room for even one. It must be dropped and the refresh still return 2.
    std::array<int32_t, 0> none{};
    EXPECT_EQ(net->Refresh(none), 2);
}

// ---------------------------------------------------------------------------
// Small procedures

TEST_F(ProceduresTest, FindVacantAddressSkipsAnsweringDevicesAndAFullNetwork) {
    // Slot 0 is taken by an engine and address 1 only by a gear that the set does not know, so
    // asking the line or not decides the answer.
    AddEngine(0);
    line.Add(0x050505, 1);
    int16_t address = 99;
    EXPECT_TRUE(net->FindVacantAddress(address, true));
    EXPECT_EQ(address, 1);  // offline the line is not asked
    Open();
    EXPECT_TRUE(net->FindVacantAddress(address, true));
    EXPECT_EQ(address, 2);
    EXPECT_TRUE(net->FindVacantAddress(address, false));
    // With false the line is not asked even when online, so 1 counts as vacant although a gear
    // answers there.
    EXPECT_EQ(address, 1);
    net->OpenPort(nullptr);
    // Fills slots 1 to 62 beside the engine at 0, which leaves none of the 63 free.
    for (int a = 1; a < 63; ++a) AddEngine(a);
    EXPECT_FALSE(net->FindVacantAddress(address, false));
    // Without a free slot the address is set to -1, so a caller does not go on with the value of
    // an earlier call.
    EXPECT_EQ(address, -1);
}

TEST_F(ProceduresTest, DeviceCounts) {
    AddEngine(0);
    // One engine of each kind: a load, a sensor of type 267 marked missing, and a control device
    // of type 259. The sensor counts as a control device too, which gives two of those in all and
    // one present.
    auto sensor = std::make_unique<FakeDeviceEngine>(267, 1, 255);
    sensor->SetMissing(1);
    net->GetMainSet().ReplaceAt(1, std::move(sensor));
    net->GetMainSet().ReplaceAt(2, std::make_unique<FakeDeviceEngine>(259, 2, 128));
    DeviceCounts counts;
    net->GetDeviceCounts(counts);
    EXPECT_EQ(counts.all, 3);
    EXPECT_EQ(counts.present, 2);
    EXPECT_EQ(counts.missing, 1);
    EXPECT_EQ(counts.loads, 1);
    EXPECT_EQ(counts.controlDevices, 2);
    EXPECT_EQ(counts.multisensors, 1);
    EXPECT_EQ(counts.loadsPresent, 1);
    EXPECT_EQ(counts.controlDevicesPresent, 1);
}

TEST_F(ProceduresTest, PhysicalSelectionStepsAndFlashModes) {
    line.Add(0x060606, 3);
    Open();
    EXPECT_EQ(net->PhysicalSelection(SelectionStep::kStart, 200), 0);
    // 256 means that no answer came, so no gear is selected.
    EXPECT_EQ(net->PhysicalSelection(SelectionStep::kAsk, 0), 256);
    EXPECT_EQ(net->PhysicalSelection(SelectionStep::kEnd, 0), 0);
    // A step that is not known is ignored and returns 0.
    EXPECT_EQ(net->PhysicalSelection(7, 0), 0);

    // These modes finish within the call and leave no flashing behind; with kFlashLampMode it goes
    // on after the call returns.
    for (int mode : {0, 1, 2, 4}) {
        net->FlashLamp(3, 2, mode);
        EXPECT_FALSE(net->IsFlashRunning()) << mode;
    }
    net->FlashLamp(3, 1, kFlashLampMode);
    EXPECT_TRUE(net->IsFlashRunning());
}

TEST_F(ProceduresTest, CheckLoadStatusAsksEveryLoadInTurn) {
    line.Add(0x0A0000, 3);
    line.Add(0x0B0000, 1);
    Open();
    // Gives both gear an engine, so that the status check has loads to ask.
    net->ReadDeviceAt(1, true, DeviceTypeId::kNoType, nullptr, true);
    net->ReadDeviceAt(3, true, DeviceTypeId::kNoType, nullptr, true);
    line.ClearLog();
    net->CheckLoadStatus();
    std::vector<uint32_t> status;
    for (const BallastLine::Logged& f : line.Log()) {
        // 0x90 is QUERY STATUS. Its address byte is kept in the order sent, which shows that loads
        // are asked by address and not in the order the gear were added, 3 before 1.
        if ((f.frame & 0xFF) == 0x90) status.push_back(f.frame >> 8);
    }
    EXPECT_EQ(status, (std::vector<uint32_t>{0x03, 0x07}));  // QUERY STATUS of 1, then of 3
    EXPECT_FALSE(net->GetHistoryEngine()->IsDisplaySuspended());
}

TEST_F(ProceduresTest, LongAddressesAndRemoval) {
    CpLoadDeviceEng* load = AddEngine(0);
    // The long address is put together from three image bytes, highest first: 0x81, 0x02 and 0x03
    // give 0x810203. The panel below keeps its own in bytes 7 to 9 instead.
    load->SetByte(LoadImage::kRandomHigh, 0x81, false);
    load->SetByte(LoadImage::kRandomMiddle, 0x02, false);
    load->SetByte(LoadImage::kRandomLow, 0x03, false);
    EXPECT_EQ(CDaliSystem::GetLongAddress(load), 0x810203u);
    auto panel = std::make_unique<FakeDeviceEngine>(259, 1, 128);
    panel->SetByte(7, 0x0A, false);
    panel->SetByte(8, 0x0B, false);
    panel->SetByte(9, 0x0C, false);
    EXPECT_EQ(CDaliSystem::GetLongAddress(panel.get()), 0x0A0B0Cu);
    EXPECT_EQ(CDaliSystem::GetLongAddress(nullptr), 0u);

    // Cleared first so that the checks below see only what RemoveDevice does to it.
    net->SetImageModified(false);
    EXPECT_EQ(net->RemoveDevice(5), 0);  // empty: nothing changes
    EXPECT_FALSE(net->IsImageModified());
    EXPECT_EQ(net->RemoveDevice(0), 0);
    EXPECT_EQ(net->GetMainSet().GetAt(0), nullptr);
    EXPECT_TRUE(net->IsImageModified());
    // 63 lies outside the slots and is refused with 3, whereas an empty slot inside the range
    // returns 0.
    EXPECT_EQ(net->RemoveDevice(63), 3);
}

TEST_F(ProceduresTest, SingleProceduresOnTheLine) {
    line.Add(0x070707, 3);
    line.Gear(0).SetActualLevel(120);
    Open();
    uint16_t answer = 0;
    EXPECT_TRUE(net->SendCommand(0x07, 0xA0, 16, answer));  // QUERY ACTUAL LEVEL of 3
    EXPECT_EQ(answer, 120);
    // A length of 8 bits is refused with false, although the same command was answered with 16.
    EXPECT_FALSE(net->SendCommand(0x07, 0xA0, 8, answer));
    net->StoreScene(0x07, 4, false);
    uint8_t scene = 0;
    // Reads the scene back from the gear itself. It holds 120, the actual level set at the start,
    // so the store went through the line.
    line.Gear(0).GetByte(LoadImage::kScene0 + 4, scene);
    EXPECT_EQ(scene, 120);
    net->EmergencyIdentify(0x07);
    EXPECT_GE(line.Count(0xC1, 1), 1u);  // ENABLE DEVICE TYPE 1

    // Offline the procedures that need the line do nothing.
    net->OpenPort(nullptr);
    CpAddressArray found;
    // Offline both calls return 0, and the gear still at 3 shows that the assignment did not reach
    // it.
    EXPECT_EQ(net->SearchAddresses(0, found, 0), 0);
    EXPECT_EQ(net->AssignShortAddress(0x070707, 5), 0);
    EXPECT_EQ(line.ShortAddress(0), 3);
}

}  // namespace dali_procedures_test
