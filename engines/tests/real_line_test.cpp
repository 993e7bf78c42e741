// The network procedures on a line as real gear make it: answers lost (one
// chosen, or at a seeded rate), gear already addressed, another tool's
// RANDOMISE, edition-2 gear of several device types. The gear's own state
// (short and random address, levels) is the truth the engines and what the
// user is told are checked against.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dali/dali_helpers.h"
#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "engines/testing/ballast_line.h"
#include "engines/testing/line_description.h"
#include "engines/testing/network_fixture.h"
#include "network/dali_procedures.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "network/worker_threads.h"
#include "platform/testing/stress_rounds.h"

namespace real_line_test {

constexpr uint8_t kConnect = 1;
constexpr uint8_t kNone = BallastLine::kNoShortAddress;
constexpr uint8_t kQueryStatus = 144;
constexpr uint8_t kQueryPowerOnLevel = 163;
constexpr uint8_t kQueryNextDeviceType = 167;
constexpr int kLastShortAddress = 62;

// The configuration bytes a reading must bring over from the gear.
constexpr std::array<int, 11> kConfigBytes{
    LoadImage::kMaxLevel, LoadImage::kMinLevel,   LoadImage::kSystemFailureLevel, LoadImage::kPowerOnLevel,
    LoadImage::kFadeTime, LoadImage::kFadeRate,   LoadImage::kGroupsLow,          LoadImage::kGroupsHigh,
    LoadImage::kScene0,   LoadImage::kScene0 + 7, LoadImage::kScene0 + 15,
};

int Rounds(int ci) { return platform::testing::StressRounds(ci); }
// Whole lines replayed: a quarter of the rounds under ThreadSanitizer, as many as CI runs elsewhere.
int LineRounds(int ci) { return platform::testing::StressRounds(ci, ci, std::max(1, ci / 4)); }

class RealLineTest : public NetworkFixture<> {
protected:
    void SetUp() override { NewNetwork(); }

    void NewNetwork() { OpenOn(line); }
    int GoOnline(int& detail) {
        return net->GoOnline(kConnect, "SIM", GoOnlineMode::kAddressAndRead, detail);
    }
    std::vector<int32_t> Refresh() {
        std::array<int32_t, kRefreshEntryCount> entries{};
        net->Refresh(entries);
        std::vector<int32_t> out;
        for (int32_t e : entries) {
            if (e == 0) break;
            out.push_back(e);
        }
        return out;
    }
    std::size_t AddGear(uint8_t shortAddress, uint32_t randomAddress) {
        const std::size_t g = line.Add(randomAddress, shortAddress);
        line.WithGear(g, [g](CpLoadDeviceEng& gear) { ConfigureGear(gear, static_cast<int>(g) + 3); });
        return g;
    }
    std::vector<uint8_t> ShortAddresses() const { return line.ShortAddresses(); }

    // What differs between the gear at a unique short address and its engine;
    // an engine marked not read holds nothing of its gear and only has to be
    // present. Present engines where no gear is count too.
    std::vector<std::string> WrongEngines() {
        std::vector<std::string> wrong;
        std::map<int, std::vector<std::size_t>> holders;
        for (std::size_t g = 0; g < line.Size(); ++g) holders[line.ShortAddress(g)].push_back(g);
        for (int a = 0; a <= kLastShortAddress; ++a) {
            const CpDaliDeviceEngine* engine = net->GetMainSet().EngineAt(a);
            const auto at = holders.find(a);
            const std::string name = "address " + std::to_string(a) + ": ";
            if (at == holders.end()) {
                if (engine && !engine->IsMissing()) wrong.push_back(name + "engine without gear");
                continue;
            }
            if (at->second.size() != 1) continue;  // shared: nobody's engine can be right
            const std::size_t g = at->second.front();
            if (!engine || engine->IsMissing()) {
                wrong.push_back(name + "gear without engine");
                continue;
            }
            if (engine->IsNotRead()) continue;
            if (CDaliSystem::GetLongAddress(engine) != line.RandomAddress(g))
                wrong.push_back(name + "long address");
            line.WithGear(g, [&](CpLoadDeviceEng& gear) {
                if (engine->GetDeviceType() != gear.GetDeviceType())
                    wrong.push_back(name + "type " + std::to_string(engine->GetDeviceType()));
                for (int offset : kConfigBytes) {
                    uint8_t read = 0, held = 0;
                    engine->GetByte(offset, read);
                    gear.GetByte(offset, held);
                    if (read != held) wrong.push_back(name + "byte " + std::to_string(offset));
                }
            });
        }
        return wrong;
    }

    // Gear whose short address Refresh changed without an entry naming the move.
    static int SilentRefreshMoves(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                  const std::vector<int32_t>& entries) {
        std::multiset<std::pair<int, int>> told;
        for (int32_t e : entries) {
            const auto bits = static_cast<uint32_t>(e);
            if ((bits & 0xFF) == RefreshCode::kAddressMoved)
                told.insert({(bits >> 16) & 0xFF, (bits >> 8) & 0xFF});
        }
        int silent = 0;
        for (std::size_t g = 0; g < before.size(); ++g) {
            if (before[g] == after[g]) continue;
            const auto it = told.find({before[g], after[g]});
            if (it == told.end()) {
                ++silent;
            } else {
                told.erase(it);
            }
        }
        return silent;
    }
    // Gear that held a short address nobody else held and lost it to going online.
    static int SilentGoOnlineMoves(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
        int silent = 0;
        for (std::size_t g = 0; g < before.size(); ++g) {
            if (before[g] == kNone || std::count(before.begin(), before.end(), before[g]) > 1) continue;
            if (after[g] != before[g]) ++silent;
        }
        return silent;
    }
    static bool Has(const std::vector<int32_t>& entries, uint32_t detail, int code) {
        return std::find(entries.begin(), entries.end(), static_cast<int32_t>((detail << 8) | code)) !=
               entries.end();
    }

    BallastLine line{23};
};

// ---------------------------------------------------------------------------
// Lost answers of a reading

// The answer to the first QUERY STATUS of a reading is lost, at the first
// gear and at one in the middle: the query is asked again, every engine holds
// its gear's long address and levels, and a refresh moves nobody.
TEST_F(RealLineTest, ALostStatusAnswerIsAskedAgain) {
    for (uint8_t a : {0, 5, 9}) AddGear(a, 0x100000u + a * 0x1111u);
    line.LoseAnswer(0, kQueryStatus, 1);
    line.LoseAnswer(5, kQueryStatus, 1);
    int detail = -1;
    EXPECT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(line.LostCount(), 2);
    EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
    for (uint8_t a : {0, 5, 9}) {
        EXPECT_FALSE(net->GetMainSet().GetAt(a)->IsNotRead()) << int{a};
        EXPECT_FALSE(net->GetMainSet().EngineAt(a)->IsReplyEmulated()) << int{a};
    }

    const std::vector<uint8_t> before = ShortAddresses();
    EXPECT_EQ(Refresh(), std::vector<int32_t>{});
    EXPECT_EQ(ShortAddresses(), before);
    EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
}

// Three lost answers to one value query break the reading off: the device is
// named to the user, its engine is marked not read, and its invented long
// address is nobody's: the next refresh neither moves the gear nor reports a
// changed long address, and reads it in full.
TEST_F(RealLineTest, AReadingThatBreaksOffIsNamedAndNotTakenAsRead) {
    AddGear(2, 0x200000);
    const std::size_t broken = AddGear(5, 0x250000);
    for (int n = 1; n <= 3; ++n) line.LoseAnswer(5, kQueryPowerOnLevel, n);
    int detail = -1;
    EXPECT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    EXPECT_EQ(detail, GoOnlineResult::MakeNotReadDetail(1, 5));
    CpDaliDeviceEngine* engine = net->GetMainSet().EngineAt(5);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->IsNotRead());
    EXPECT_FALSE(engine->IsMissing());
    EXPECT_NE(CDaliSystem::GetLongAddress(engine), line.RandomAddress(broken))
        << "nothing of a broken reading";
    EXPECT_FALSE(net->GetMainSet().GetAt(2)->IsNotRead());

    const std::vector<uint8_t> before = ShortAddresses();
    const std::vector<int32_t> entries = Refresh();
    EXPECT_EQ(entries, std::vector<int32_t>{});
    EXPECT_EQ(ShortAddresses(), before);
    engine = net->GetMainSet().EngineAt(5);
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->IsNotRead());
    EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
}

// A reading that still breaks off in Refresh and RefreshDeviceAt is reported
// by both: an entry naming the address, and RefreshDeviceAt's result.
TEST_F(RealLineTest, RefreshAndRefreshDeviceAtReportAReadingThatBreaksOff) {
    AddGear(4, 0x400000);
    for (int n = 1; n <= 3; ++n) line.LoseAnswer(4, kQueryPowerOnLevel, n);
    for (int n = 4; n <= 6; ++n) line.LoseAnswer(4, kQueryPowerOnLevel, n);
    // The first of these to Refresh's look for a collision after the broken reading.
    for (int n = 7; n <= 10; ++n) line.LoseAnswer(4, kQueryPowerOnLevel, n);
    int detail = -1;
    ASSERT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    EXPECT_TRUE(net->GetMainSet().GetAt(4)->IsNotRead());

    const std::vector<int32_t> entries = Refresh();
    EXPECT_EQ(entries, (std::vector<int32_t>{(4 << 8) | RefreshCode::kNotRead}));
    EXPECT_NE(BuildRefreshMessage(entries[0]).find("short address 5 did not answer"), std::string::npos);

    CpDaliDeviceEngine* engine = nullptr;
    EXPECT_EQ(net->RefreshDeviceAt(4, &engine), CpDaliDeviceEngine::kReadIncomplete);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->IsNotRead());
    // The losses are over: the next reading is complete.
    EXPECT_EQ(net->RefreshDeviceAt(4, &engine), 0);
    EXPECT_FALSE(engine->IsNotRead());
    EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
    EXPECT_EQ(line.ShortAddress(0), 4);
}

// ---------------------------------------------------------------------------
// Another tool's RANDOMISE

// Every gear of a commissioned line draws a new random address: Refresh moves
// none of them, keeps their engines and reports each changed long address.
TEST_F(RealLineTest, RefreshKeepsGearThatAnotherToolReRandomised) {
    for (uint8_t a : {0, 3, 4, 8, 30}) AddGear(a, 0x300000u + a * 0x10101u);
    int detail = -1;
    ASSERT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    std::vector<const CpDaliDeviceEngine*> engines;
    for (uint8_t a : {0, 3, 4, 8, 30}) engines.push_back(net->GetMainSet().EngineAt(a));
    const std::vector<uint8_t> before = ShortAddresses();

    line.RandomiseAll();
    const std::vector<int32_t> entries = Refresh();
    EXPECT_EQ(ShortAddresses(), before);
    EXPECT_EQ(entries.size(), 5u);
    for (uint8_t a : {0, 3, 4, 8, 30})
        EXPECT_TRUE(Has(entries, a, RefreshCode::kLongAddressChanged)) << int{a};
    EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
    std::size_t i = 0;
    for (uint8_t a : {0, 3, 4, 8, 30}) EXPECT_EQ(net->GetMainSet().GetAt(a), engines[i++]) << int{a};

    // Another tool randomises again at the start of a refresh: still nobody moves.
    line.RandomiseAtFrame(line.FrameCount() + 1);
    const std::vector<int32_t> again = Refresh();
    EXPECT_EQ(ShortAddresses(), before);
    EXPECT_EQ(again.size(), 5u);
    EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
}

// Gear that really share a short address are still parted: the one the
// engine knows keeps it, the other is moved, and the move is reported.
TEST_F(RealLineTest, GearSharingAnAddressAreStillPartedAndTheMoveIsReported) {
    AddGear(0, 0x500000);
    AddGear(12, 0x510000);
    int detail = -1;
    ASSERT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    const std::size_t newcomer = AddGear(12, 0x020000);  // set to 12 by another tool
    const std::size_t fresh = AddGear(kNone, 0x030000);
    const std::vector<uint8_t> before = ShortAddresses();

    const std::vector<int32_t> entries = Refresh();
    EXPECT_EQ(line.ShortAddress(0), 0);
    EXPECT_EQ(line.ShortAddress(1), 12);
    // Those without an address first, in search order, then the parted ones.
    EXPECT_EQ(line.ShortAddress(fresh), 1);
    EXPECT_EQ(line.ShortAddress(newcomer), 2);
    EXPECT_TRUE(Has(entries, (0xFFu << 8) | 1u, RefreshCode::kAddressMoved));
    EXPECT_TRUE(Has(entries, (12u << 8) | 2u, RefreshCode::kAddressMoved));
    EXPECT_EQ(SilentRefreshMoves(before, ShortAddresses(), entries), 0);
    EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
    const std::string moved = BuildRefreshMessage(static_cast<int32_t>((((12u << 8) | 1u) << 8) | 7u));
    EXPECT_NE(moved.find("short address 13 shared"), std::string::npos) << moved;
    EXPECT_NE(moved.find("moved to short address 2"), std::string::npos) << moved;
}

// ---------------------------------------------------------------------------
// Edition-2 gear

TEST_F(RealLineTest, GearOfSeveralDeviceTypesBecomeTheEngineOfTheFirstKnownOne) {
    struct Case {
        const char* setting;
        int engineType;
        std::vector<uint8_t> types;
    };
    const std::vector<Case> cases{
        {"gear 3 0x300003 6,8", 6, {6, 8}},                                 // LED driver with colour control
        {"gear 4 0x300004 none", 0, {}},                                    // no device type: generic gear
        {"gear 5 0x300005 8,20", 8, {8, 20}},                               // none known: the first, as alone
        {"gear 6 0x300006 4,6", 4, {4, 6}},   {"gear 7 0x300007", 6, {6}},  // edition 1: one type, as before
    };
    for (const Case& c : cases) ASSERT_EQ(ApplyLineSetting(line, c.setting), "");
    line.LoseAnswer(3, kQueryNextDeviceType, 2);  // the list is asked for again
    int detail = -1;
    ASSERT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].setting);
        const CpDaliDeviceEngine* engine = net->GetMainSet().EngineAt(static_cast<int>(3 + i));
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->GetDeviceType(), cases[i].engineType);
        EXPECT_EQ(engine->GetDaliDeviceTypes(), cases[i].types);
        EXPECT_NE(engine->GetDeviceType(), 254);
        EXPECT_NE(engine->GetDeviceType(), 255);
    }
    EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
    EXPECT_EQ(Refresh(), std::vector<int32_t>{});
}

// The list of an LED driver of types 6 and 8 loses its end mark on every
// try: the types that arrived are kept, but another type may have followed
// them, so the engine is marked not read and named. So is one whose first
// type is lost on every try: never taken silently for generic gear.
TEST_F(RealLineTest, ATypeListThatCannotBeReadWholeIsKeptOrNamed) {
    ASSERT_EQ(ApplyLineSetting(line, "gear 3 0x300003 6,8"), "");
    ASSERT_EQ(ApplyLineSetting(line, "gear 4 0x300004 6,8"), "");
    for (int n : {3, 6, 9}) line.LoseAnswer(3, kQueryNextDeviceType, n);  // 6, 8, then the end mark lost
    for (int n : {1, 2, 3}) line.LoseAnswer(4, kQueryNextDeviceType, n);  // the first type lost
    int detail = -1;
    ASSERT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    EXPECT_EQ(detail, GoOnlineResult::MakeNotReadDetail(2, 3));
    const CpDaliDeviceEngine* kept = net->GetMainSet().EngineAt(3);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetDeviceType(), 6);
    EXPECT_EQ(kept->GetDaliDeviceTypes(), (std::vector<uint8_t>{6, 8}));
    EXPECT_TRUE(kept->IsNotRead());
    const CpDaliDeviceEngine* unknown = net->GetMainSet().EngineAt(4);
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(unknown->IsNotRead());
    // Read again once the losses are over, by a refresh that names nothing else.
    EXPECT_EQ(Refresh(), std::vector<int32_t>{});
    for (int address : {3, 4}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(net->GetMainSet().GetAt(address)->GetDeviceType(), 6);
        EXPECT_EQ(net->GetMainSet().GetAt(address)->GetDaliDeviceTypes(), (std::vector<uint8_t>{6, 8}));
        EXPECT_FALSE(net->GetMainSet().GetAt(address)->IsNotRead());
    }
    EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
}

// The reply to one QUERY NEXT DEVICE TYPE comes later than the driver's wait,
// at each position of the list in turn (the last: its end mark). The gear has
// moved on to its next type meanwhile, so the query is not sent again: the
// list starts again and is read whole.
TEST_F(RealLineTest, ALateReplyInATypeListStillGivesTheWholeList) {
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> lists{{"6,8", {6, 8}},
                                                                          {"1,6,8", {1, 6, 8}}};
    for (const auto& [setting, types] : lists) {
        for (int late = 1; late <= static_cast<int>(types.size()) + 1; ++late) {
            SCOPED_TRACE(testing::Message() << setting << ", reply " << late << " late");
            if (line.Size() > 0) line.Remove(0);
            ASSERT_EQ(ApplyLineSetting(line, std::string("gear 3 0x300003 ") + setting), "");
            line.SetLateAnswer(kQueryNextDeviceType, 0, late - 1);  // those before it in time
            line.SetLateAnswer(kQueryNextDeviceType, 800);
            NewNetwork();
            int detail = -1;
            ASSERT_EQ(GoOnline(detail), GoOnlineResult::kDone);
            EXPECT_EQ(detail, 0);
            const CpDaliDeviceEngine* engine = net->GetMainSet().EngineAt(3);
            ASSERT_NE(engine, nullptr);
            EXPECT_EQ(engine->GetDaliDeviceTypes(), types);
            EXPECT_FALSE(engine->IsNotRead());
            EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
            EXPECT_EQ(app.Questions().size(), 0u);
        }
    }
}

// Lists of two and three types on a line losing a tenth of its answers,
// round after round: each engine holds its gear's whole list, or is marked
// not read; a shorter list is never taken for whole.
TEST_F(RealLineTest, TypeListsOnALossyLineAreWholeOrMarked) {
    for (const char* setting : {"gear 3 0x300003 1,6", "gear 4 0x300004 6,8", "gear 5 0x300005 1,6,8"}) {
        ASSERT_EQ(ApplyLineSetting(line, setting), "");
    }
    const std::vector<std::vector<uint8_t>> lists{{1, 6}, {6, 8}, {1, 6, 8}};
    line.SetLossRate(0.10, 7);  // its losses break [1, 6] off after 1 on every try
    int marked = 0;
    for (int round = 0; round < Rounds(10); ++round) {
        SCOPED_TRACE(round);
        NewNetwork();
        int detail = -1;
        if (GoOnline(detail) != GoOnlineResult::kDone) continue;
        for (std::size_t i = 0; i < lists.size(); ++i) {
            const CpDaliDeviceEngine* engine = net->GetMainSet().EngineAt(static_cast<int>(3 + i));
            if (!engine || engine->IsMissing()) continue;
            if (engine->IsNotRead()) {
                ++marked;
            } else {
                EXPECT_EQ(engine->GetDaliDeviceTypes(), lists[i]) << "address " << 3 + i;
            }
        }
        EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
    }
    EXPECT_LT(marked, Rounds(10) * static_cast<int>(lists.size())) << "some lists read whole";
}

// The same driver on a line losing 5 % of its answers, round after round:
// never generic gear, and never a wrong engine.
TEST_F(RealLineTest, AnEditionTwoDriverOnALossyLineIsNeverGenericGear) {
    ASSERT_EQ(ApplyLineSetting(line, "gear 3 0x300003 6,8"), "");
    line.SetLossRate(0.05, 99);
    for (int round = 0; round < Rounds(10); ++round) {
        SCOPED_TRACE(round);
        NewNetwork();
        int detail = -1;
        if (GoOnline(detail) != GoOnlineResult::kDone) continue;
        const CpDaliDeviceEngine* engine = net->GetMainSet().EngineAt(3);
        ASSERT_NE(engine, nullptr);
        if (!engine->IsNotRead()) {
            EXPECT_EQ(engine->GetDeviceType(), 6);
            EXPECT_EQ(engine->GetDaliDeviceTypes(), (std::vector<uint8_t>{6, 8}));
        }
        Refresh();
        engine = net->GetMainSet().EngineAt(3);
        ASSERT_NE(engine, nullptr);
        if (!engine->IsNotRead()) {
            EXPECT_EQ(engine->GetDeviceType(), 6);
        }
        EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
    }
}

// ---------------------------------------------------------------------------
// The simulated gear's state

// No gear of the emulator's line is above its maximum or reports a fade; a
// physical selection (Identify) and its end give every lamp its level back.
TEST_F(RealLineTest, SimulatedGearStayWithinTheirLevelsAndIdentifyRestoresThem) {
    BuildUnaddressedLine(line, 8);
    int detail = -1;
    ASSERT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    std::vector<uint16_t> levels;
    for (std::size_t g = 0; g < line.Size(); ++g) {
        const auto address = static_cast<uint32_t>(line.ShortAddress(g) * 2 + 1);
        const uint16_t actual = line.Send(16, address << 8 | 160, false);
        const uint16_t max = line.Send(16, address << 8 | 161, false);
        const uint16_t status = line.Send(16, address << 8 | 144, false);
        EXPECT_LE(actual, max) << g;
        EXPECT_EQ(status & 0x10, 0) << g;
        levels.push_back(actual);
    }
    const auto levelsNow = [&] {
        std::vector<uint16_t> now;
        for (std::size_t g = 0; g < line.Size(); ++g) {
            const auto address = static_cast<uint32_t>(line.ShortAddress(g) * 2 + 1);
            now.push_back(line.Send(16, address << 8 | 160, false));
        }
        return now;
    };
    // Identify's frames: the level kept in scene 15, the lamp flashed between
    // minimum and maximum, then Cancel Flashing: back to scene 15.
    for (std::size_t g = 0; g < line.Size(); ++g) {
        const auto address = static_cast<uint8_t>(line.ShortAddress(g) * 2 + 1);
        uint16_t answer = 0;
        for (uint8_t command :
             {DaliCmd::kStoreActualLevelInDtr, static_cast<uint8_t>(DaliCmd::kStoreDtrAsScene + 15),
              DaliCmd::kRecallMinLevel, DaliCmd::kRecallMaxLevel, DaliCmd::kRecallMinLevel,
              static_cast<uint8_t>(DaliCmd::kGoToScene + 15)}) {
            ASSERT_TRUE(net->SendCommand(address, command, 16, answer));
        }
    }
    EXPECT_EQ(levelsNow(), levels);
    // Physical selection keeps and restores the levels the same way.
    net->PhysicalSelection(SelectionStep::kStart, 150);
    net->PhysicalSelection(SelectionStep::kEnd, 150);
    EXPECT_EQ(levelsNow(), levels);
}

TEST_F(RealLineTest, EqualAnswersAreOneValueOrACollisionAsTheLineIsSet) {
    AddGear(7, 0x700000);
    AddGear(7, 0x700000);
    const uint32_t queryMax = (7u * 2 + 1) << 8 | 161;
    const uint32_t queryRandomLow = (7u * 2 + 1) << 8 | 196;
    EXPECT_EQ(line.Send(16, queryRandomLow, false), kAnswerMultipleReply);
    ASSERT_EQ(ApplyLineSetting(line, "equal-answers one"), "");
    EXPECT_EQ(line.Send(16, queryRandomLow, false), 0x00);
    // Different answers still collide.
    EXPECT_EQ(line.Send(16, queryMax, false), kAnswerMultipleReply);
}

TEST_F(RealLineTest, LineSettingsRefuseWhatTheyCannotMean) {
    for (const char* bad : {"gear 64 0x1", "gear 1 0x1000000", "gear 1 2 6,x", "lose 1 144 0", "loss-rate 2",
                            "randomise-at", "equal-answers maybe", "fly 3"}) {
        EXPECT_NE(ApplyLineSetting(line, bad), "") << bad;
    }
    EXPECT_EQ(line.Size(), 0u);
    EXPECT_EQ(ApplyLineSetting(line, "gear - 0x123456"), "");
    EXPECT_EQ(line.ShortAddress(0), kNone);
    EXPECT_EQ(line.RandomAddress(0), 0x123456u);
    EXPECT_NE(LoadLineFile(line, "/nonexistent/line"), "");
}

// ---------------------------------------------------------------------------
// Gear moved behind the engines' backs

// Another tool (here the program's own addressing frames) moves the gear at 0
// to 5 and the gear at 1 to 0. The engines' ballast models watch those
// frames, yet each reading asks the gear at the engine's slot: RefreshDeviceAt
// leaves at each address the engine of the gear that answers there.
TEST_F(RealLineTest, RefreshDeviceAtReadsTheGearAtItsOwnAddress) {
    for (uint8_t a = 0; a < 5; ++a) AddGear(a, 0x128B2Fu + a * 0x10203u);
    int detail = -1;
    ASSERT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    ASSERT_EQ(net->AssignShortAddress(line.RandomAddress(0), 5), 1);
    ASSERT_EQ(net->AssignShortAddress(line.RandomAddress(1), 0), 1);
    for (int a = 0; a < 5; ++a) EXPECT_EQ(net->GetMainSet().GetAt(a)->GetShortAddress(), a) << a;

    for (int a : {0, 5, 1}) {
        CpDaliDeviceEngine* engine = nullptr;
        EXPECT_EQ(net->RefreshDeviceAt(a, &engine), 0) << a;
    }
    const CpDaliDeviceEngine* atZero = net->GetMainSet().EngineAt(0);
    ASSERT_NE(atZero, nullptr);
    EXPECT_EQ(CDaliSystem::GetLongAddress(atZero), line.RandomAddress(1));
    const CpDaliDeviceEngine* atFive = net->GetMainSet().EngineAt(5);
    ASSERT_NE(atFive, nullptr);
    EXPECT_EQ(CDaliSystem::GetLongAddress(atFive), line.RandomAddress(0));
    EXPECT_TRUE(net->GetMainSet().GetAt(1)->IsMissing());
    EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
    for (int a = 0; a <= kLastShortAddress; ++a) {
        if (const CpDaliDeviceEngine* e = net->GetMainSet().EngineAt(a)) {
            EXPECT_EQ(e->GetShortAddress(), a) << a;
        }
    }
}

// ---------------------------------------------------------------------------
// Going online on a lossy line

// 5 % of all answers lost: going online completes, every gear at an address
// of its own with its engine, and nobody who held an address of its own moved.
TEST_F(RealLineTest, GoOnlineCompletesWhenFivePercentOfAnswersAreLost) {
    BuildUnaddressedLine(line, 24);
    for (uint8_t a : {30, 31}) AddGear(a, 0x700000u + a);
    const int rounds = Rounds(4);
    int completed = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        line.SetLossRate(0.05, 7000u + static_cast<uint32_t>(round));
        for (std::size_t g = 0; g + 2 < line.Size(); ++g) line.SetShortAddress(g, kNone);
        NewNetwork();
        const std::vector<uint8_t> before = ShortAddresses();
        int detail = -1;
        if (GoOnline(detail) != GoOnlineResult::kDone) continue;
        ++completed;
        EXPECT_EQ(SilentGoOnlineMoves(before, ShortAddresses()), 0);
        std::set<uint8_t> used;
        for (uint8_t a : ShortAddresses()) {
            EXPECT_LE(a, kLastShortAddress);
            EXPECT_TRUE(used.insert(a).second) << "shared " << int{a};
        }
        EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
    }
    EXPECT_EQ(completed, rounds);
}

// PROGRAM SHORT ADDRESS whose confirmations are lost twice still counts as done.
TEST_F(RealLineTest, TwoLostConfirmationsOfAnAddressAreAskedAgain) {
    AddGear(kNone, 0x456789);
    // QUERY SHORT ADDRESS (0xBB00): answered first in the search, then after
    // PROGRAM SHORT ADDRESS, where two answers are lost.
    constexpr uint8_t kQueryShortAddressAsShort = DaliSpecial::kQueryShortAddress >> 1;
    for (int n : {2, 3}) line.LoseAnswer(kQueryShortAddressAsShort, 0, n);
    int detail = -1;
    EXPECT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    EXPECT_EQ(line.LostCount(), 2);
    EXPECT_EQ(line.ShortAddress(0), 0);
    EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
}

// With 40 % of answers lost nothing can be trusted: going online either fails
// or leaves every gear at an address of its own, never an empty network that
// is called success.
TEST_F(RealLineTest, NoSuccessWhileGearAreLeftWithoutAnAddress) {
    BuildUnaddressedLine(line, 6);
    for (uint32_t seed = 1; seed <= static_cast<uint32_t>(Rounds(4)); ++seed) {
        SCOPED_TRACE(seed);
        for (std::size_t g = 0; g < line.Size(); ++g) line.SetShortAddress(g, kNone);
        line.SetLossRate(0.4, seed);
        NewNetwork();
        int detail = -1;
        const int result = GoOnline(detail);
        if (result != GoOnlineResult::kDone) {
            EXPECT_EQ(result, GoOnlineResult::kFailed);
            const int code = detail & 0xFF;
            EXPECT_TRUE(code == GoOnlineResult::kSearchFailed || code == GoOnlineResult::kNotAddressed ||
                        code == GoOnlineResult::kNotProgrammed || code == GoOnlineResult::kNotUnique)
                << detail;
            continue;
        }
        std::set<uint8_t> used;
        for (uint8_t a : ShortAddresses()) {
            EXPECT_LE(a, kLastShortAddress);
            EXPECT_TRUE(used.insert(a).second);
        }
    }
}

// Two gear share 12, a third holds 3: going online moves one of the two and
// names the move (from, to).
TEST_F(RealLineTest, GoOnlineNamesTheAddressesItChanged) {
    AddGear(3, 0x300000);
    const std::size_t first = AddGear(12, 0x120000);
    AddGear(12, 0x130000);
    int detail = -1;
    ASSERT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    EXPECT_EQ(line.ShortAddress(first), 0);
    EXPECT_EQ(net->GetOnlineMoves(), (std::vector<AddressMove>{{12, 0}}));
    EXPECT_EQ(WrongEngines(), std::vector<std::string>{});
    // Going online again changes nothing and names nothing.
    NewNetwork();
    ASSERT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    EXPECT_EQ(net->GetOnlineMoves(), std::vector<AddressMove>{});
}

// ---------------------------------------------------------------------------
// A reading cut off by an abort

// The interface fails at every frame of a reading in turn: whatever engine
// the abort leaves holds its gear's data or is marked not read.
TEST_F(RealLineTest, AnAbortLeavesNoEngineWithInventedValues) {
    for (uint8_t a : {0, 1}) AddGear(a, 0x210000u + a);
    int detail = -1;
    ASSERT_EQ(GoOnline(detail), GoOnlineResult::kDone);
    const int64_t total = line.FrameCount();
    for (int64_t at = total / 2; at < total; at += 7) {
        SCOPED_TRACE(at);
        NewNetwork();
        net->SetDriverFactory([this, at] {
            auto driver = std::make_unique<BallastLineDriver>(line);
            driver->FailFrom(at);
            return driver;
        });
        line.ResetFrameCount();
        GoOnline(detail);
        for (int a = 0; a < 2; ++a) {
            const CpDaliDeviceEngine* engine = net->GetMainSet().EngineAt(a);
            if (!engine || engine->IsNotRead()) continue;
            EXPECT_EQ(CDaliSystem::GetLongAddress(engine), line.RandomAddress(static_cast<std::size_t>(a)))
                << a;
            uint8_t read = 0, held = 0;
            engine->GetByte(LoadImage::kMaxLevel, read);
            line.WithGear(static_cast<std::size_t>(a),
                          [&](CpLoadDeviceEng& gear) { gear.GetByte(LoadImage::kMaxLevel, held); });
            EXPECT_EQ(read, held) << a;
        }
    }
}

// ---------------------------------------------------------------------------
// Many rounds on a line that loses 1 % of its answers

// Each round: a new network goes online, then refreshes (on every other round
// after another tool re-randomised the line). Required: no engine that holds
// anything but its gear's data, and no gear moved without a word. Readings
// that break off are allowed (they are named), and so is a reported failure.
TEST_F(RealLineTest, LossyRoundsLeaveNoWrongEngineAndNoSilentMove) {
    for (uint8_t a : {0, 3, 7, 10, 20, 33}) AddGear(a, 0x080000u + a * 0x2345u);
    AddGear(kNone, 0x600000);
    AddGear(kNone, 0x610000);
    ASSERT_EQ(ApplyLineSetting(line, "gear 40 0x620000 6,8"), "");
    line.SetLossRate(0.01, 20261216);

    const int rounds = LineRounds(40);
    int wrong = 0, silent = 0, failed = 0, notRead = 0;
    for (int round = 0; round < rounds; ++round) {
        NewNetwork();
        std::vector<uint8_t> before = ShortAddresses();
        int detail = -1;
        const int result = GoOnline(detail);
        if (result != GoOnlineResult::kDone) {
            ++failed;  // reported to the user; the line is left as it is
            continue;
        }
        if ((static_cast<uint32_t>(detail) & 0xFF) == GoOnlineResult::kNotRead) ++notRead;
        silent += SilentGoOnlineMoves(before, ShortAddresses());
        const std::vector<std::string> afterOnline = WrongEngines();
        wrong += static_cast<int>(afterOnline.size());
        for (const std::string& w : afterOnline) ADD_FAILURE() << "round " << round << " online: " << w;

        if (round % 2 == 1) line.RandomiseAll();
        before = ShortAddresses();
        const std::vector<int32_t> entries = Refresh();
        const int moved = SilentRefreshMoves(before, ShortAddresses(), entries);
        silent += moved;
        if (moved) ADD_FAILURE() << "round " << round << ": " << moved << " silent moves";
        const std::vector<std::string> afterRefresh = WrongEngines();
        wrong += static_cast<int>(afterRefresh.size());
        for (const std::string& w : afterRefresh) ADD_FAILURE() << "round " << round << " refresh: " << w;
        for (int32_t e : entries)
            notRead += (static_cast<uint32_t>(e) & 0xFF) == RefreshCode::kNotRead ? 1 : 0;
    }
    std::printf(
        "rounds %d, wrong engines %d, silent moves %d (answers lost %lld; reported: %d failed, %d not "
        "read)\n",
        rounds, wrong, silent, static_cast<long long>(line.LostCount()), failed, notRead);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(silent, 0);
    EXPECT_GT(line.LostCount(), 0);
}

}  // namespace real_line_test
