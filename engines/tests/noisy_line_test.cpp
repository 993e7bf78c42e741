// Going online, Refresh and RefreshDeviceAt on noisy lines: answers lost at
// a seeded rate, forward frames a gear misses, an answer that comes late,
// gear moved behind the network's back. The line's own gear state is the
// truth; one judge decides from it and from what the procedures told the
// user whether an engine is wrong, a gear moved silently or a procedure said
// "done" for a line it had not finished.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "engines/testing/ballast_line.h"
#include "engines/testing/line_description.h"
#include "engines/testing/line_judge.h"
#include "engines/testing/network_fixture.h"
#include "engines/testing/second_visit.h"
#include "network/dali_procedures.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "network/transaction_addressing.h"
#include "platform/testing/stress_rounds.h"

namespace {

constexpr uint8_t kConnect = 1;
constexpr uint8_t kNone = BallastLine::kNoShortAddress;
constexpr int kLineSize = 63;

int Rounds(int ci) { return platform::testing::StressRounds(ci); }
int Rounds(int ci, int sanitized) { return platform::testing::StressRounds(ci, sanitized, 1); }

// ---------------------------------------------------------------------------

class NoisyLineTest : public NetworkFixture<> {
protected:
    void SetUp() override { NewNetwork(); }

    void NewNetwork() { OpenOn(*line); }
    void NewLine(uint32_t seed) {
        net.reset();
        line = std::make_unique<BallastLine>(seed);
        NewNetwork();
    }
    std::vector<uint8_t> ShortAddresses() const { return line->ShortAddresses(); }
    std::vector<std::string> TextsSince(std::size_t first) const {
        std::vector<std::string> texts;
        const std::vector<FakeAppServices::Question> questions = app.Questions();
        for (std::size_t i = first; i < questions.size(); ++i) texts.push_back(questions[i].text);
        return texts;
    }
    // GoOnline (mode 3) judged.
    LineVerdict GoOnline(Told& told) {
        const std::vector<uint8_t> before = ShortAddresses();
        const std::size_t asked = app.Questions().size();
        told = GoOnlineTold(*net, kConnect, "SIM");
        told.texts = TextsSince(asked);
        return JudgeLine(*line, *net, before, told);
    }
    LineVerdict Refresh(Told& told) {
        const std::vector<uint8_t> before = ShortAddresses();
        const std::size_t asked = app.Questions().size();
        told = RefreshTold(*net);
        told.texts = TextsSince(asked);
        return JudgeLine(*line, *net, before, told);
    }
    std::size_t AddGear(uint8_t shortAddress, uint32_t randomAddress) {
        const std::size_t g = line->Add(randomAddress, shortAddress);
        line->WithGear(g, [g](CpLoadDeviceEng& gear) { ConfigureGear(gear, static_cast<int>(g) + 3); });
        return g;
    }

    struct Figures {
        int rounds = 0, completed = 0;
        LineVerdict verdict;
        std::string Line() const {
            return "rounds " + std::to_string(rounds) + ", completed " + std::to_string(completed) +
                   ", wrong engines " + std::to_string(verdict.wrong) + ", silent moves " +
                   std::to_string(verdict.silent) + ", false successes " +
                   std::to_string(verdict.falseSuccess) + "\nstale long addresses after a reported failure " +
                   std::to_string(verdict.stale);
        }
    };
    // Seeded rounds on 63 gear without short addresses: going online finds
    // them all; then a refresh (after another tool re-randomised the line on
    // every other round) and a new network going online on the commissioned
    // line. A round completes when its first going online is done.
    Figures SeededRounds(const std::string& losses, int rounds, uint32_t firstSeed) {
        Figures f;
        for (int round = 0; round < rounds; ++round) {
            const uint32_t seed = firstSeed + static_cast<uint32_t>(round);
            NewLine(seed);
            BuildUnaddressedLine(*line, kLineSize);
            std::string setting = losses;
            for (std::size_t at; (at = setting.find("SEED")) != std::string::npos;)
                setting.replace(at, 4, std::to_string(seed));
            for (std::size_t start = 0; start < setting.size();) {
                std::size_t end = setting.find(';', start);
                if (end == std::string::npos) end = setting.size();
                EXPECT_EQ(ApplyLineSetting(*line, setting.substr(start, end - start)), "");
                start = end + 1;
            }
            ++f.rounds;
            Told told;
            const auto judged = [&](const char* step, const LineVerdict& v) {
                f.verdict += v;
                if (v.notes.empty()) return;
                std::string said =
                    "result " + std::to_string(told.result) + ", detail " + std::to_string(told.detail);
                for (int32_t e : told.entries)
                    said += ", entry " + std::to_string(static_cast<uint32_t>(e) & 0xFF);
                for (const std::string& n : v.notes)
                    ADD_FAILURE() << "seed " << seed << " " << step << " (" << said << "): " << n;
            };
            judged("online", GoOnline(told));
            if (told.result != GoOnlineResult::kDone) {
                std::printf("seed %u: going online ended %d, detail %d\n", seed, told.result, told.detail);
                continue;
            }
            ++f.completed;
            if (round % 2 == 1) line->RandomiseAll();
            judged("refresh", Refresh(told));
            NewNetwork();
            judged("online again", GoOnline(told));
        }
        return f;
    }

    std::unique_ptr<BallastLine> line = std::make_unique<BallastLine>(23);
};

// ---------------------------------------------------------------------------
// Seeded rounds

// 63 gear, 5 % of answers lost: going online completes in 99 of 100 rounds,
// and over all of them no engine is wrong, no gear moves without a word and
// no procedure says "done" of a line it did not finish.
TEST_F(NoisyLineTest, RoundsOnALineLosingFivePercentOfAnswers) {
    const int rounds = Rounds(10, 3);
    const Figures f = SeededRounds("loss-rate 0.05 SEED", rounds, 5000);
    std::printf("%s\n", f.Line().c_str());
    EXPECT_GE(f.completed * 100, rounds * 99);
    EXPECT_EQ(f.verdict.wrong, 0);
    EXPECT_EQ(f.verdict.silent, 0);
    EXPECT_EQ(f.verdict.falseSuccess, 0);
}

// 1 % of answers lost and 1 % of forward frames missed by each gear (a lost
// WITHDRAW, a lost search address): a round may fail, but says so.
TEST_F(NoisyLineTest, RoundsOnALineLosingAnswersAndForwardFrames) {
    const int rounds = Rounds(10, 3);
    const Figures f = SeededRounds("loss-rate 0.01 SEED;forward-loss 0.01 SEED", rounds, 7000);
    std::printf("%s\n", f.Line().c_str());
    EXPECT_EQ(f.verdict.wrong, 0);
    EXPECT_EQ(f.verdict.silent, 0);
    EXPECT_EQ(f.verdict.falseSuccess, 0);
}

// The commissioned site revisited on noisy lines (5 % of answers lost, 1 %
// of forward frames missed): gear at unique addresses, two sharing one, an
// FFFFFF gear, twins at a shared and at a unique address, a DALI-2 driver and
// new gear. Going online and three Refreshes a round, each judged by the
// line's judge and by what a revisit must leave as it was.
TEST_F(NoisyLineTest, ACommissionedSiteRevisitedOnNoisyLines) {
    const int rounds = Rounds(12, 3);
    int notes = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto seed = static_cast<uint32_t>(11000 + round);
        NewLine(seed);
        for (const char* gear : {"gear 0 0x123456", "gear 5 0x200000", "gear 5 0x280000", "gear 9 0xFFFFFF",
                                 "gear 12 0x620000 6,8", "gear 14 0x5A5A5A", "gear 20 0x5A5A5A",
                                 "gear 20 0x330000", "unaddressed 3"})
            ASSERT_EQ(ApplyLineSetting(*line, gear), "");
        for (std::size_t g = 0; g < line->Size(); ++g)
            line->WithGear(g, [g](CpLoadDeviceEng& gear) { ConfigureGear(gear, static_cast<int>(g) + 3); });
        line->SetLossRate(0.05, seed);
        line->SetForwardLossRate(0.01, seed);
        SecondVisit visit(*line);
        for (int step = 0; step < 4; ++step) {
            visit.Before(*net);
            Told told;
            LineVerdict v = step == 0 ? GoOnline(told) : Refresh(told);
            for (std::string& n : visit.Judge(*net, told)) v.notes.push_back(std::move(n));
            for (const std::string& n : v.notes)
                ADD_FAILURE() << "seed " << seed << (step == 0 ? " online" : " refresh ") << step << ": "
                              << n;
            notes += static_cast<int>(v.notes.size());
        }
    }
    std::printf("%d rounds of going online and three Refreshes: %d notes\n", rounds, notes);
}

// A DALI-2 LED driver with colour control (types 6 and 8) among others on a
// line losing 5 % of answers: its engine is always of type 6 with both types,
// or marked not read and named; never generic gear without a word.
TEST_F(NoisyLineTest, ADaliTwoDriverOfTwoTypesOnALineLosingFivePercent) {
    const int rounds = Rounds(60);  // seed 9058 loses the list's end mark three times
    int wrongTypes = 0, named = 0;
    LineVerdict all;
    for (int round = 0; round < rounds; ++round) {
        const auto seed = static_cast<uint32_t>(9000 + round);
        NewLine(seed);
        for (uint8_t a : {0, 3, 7}) AddGear(a, 0x080000u + a * 0x2345u);
        ASSERT_EQ(ApplyLineSetting(*line, "gear 40 0x620000 6,8"), "");
        AddGear(kNone, 0x600000);
        line->SetLossRate(0.05, seed);
        Told told;
        all += GoOnline(told);
        if (told.result != GoOnlineResult::kDone) continue;
        for (int step = 0; step < 2; ++step) {
            const int address = line->ShortAddress(3);
            const CpDaliDeviceEngine* engine = net->GetMainSet().EngineAt(address);
            if (engine && engine->IsNotRead()) {
                ++named;
            } else if (!engine || engine->GetDeviceType() != 6 ||
                       engine->GetDaliDeviceTypes() != std::vector<uint8_t>{6, 8}) {
                ++wrongTypes;
                std::string types;
                if (engine) {
                    for (uint8_t t : engine->GetDaliDeviceTypes()) types += " " + std::to_string(t);
                }
                ADD_FAILURE() << "seed " << seed << (step ? " refresh" : " online") << ": type "
                              << (engine ? engine->GetDeviceType() : -1) << ", types" << types;
            }
            if (step == 0) all += Refresh(told);
        }
    }
    for (const std::string& n : all.notes) ADD_FAILURE() << n;
    std::printf(
        "rounds %d, wrong type lists %d, named not read %d, wrong engines %d, silent moves %d, false "
        "successes %d\n",
        rounds, wrongTypes, named, all.wrong, all.silent, all.falseSuccess);
    EXPECT_EQ(wrongTypes, 0);
    EXPECT_EQ(all.wrong, 0);
    EXPECT_EQ(all.falseSuccess, 0);
}

// Gear answer, but 40 % of answers are lost: whatever going online finds,
// it never reports a line of gear as an empty network, or as done while gear
// are left without an engine.
TEST_F(NoisyLineTest, ALineWhoseGearAreNotFoundIsNeverDone) {
    LineVerdict all;
    int done = 0;
    for (uint32_t seed = 40; seed < 45; ++seed) {
        NewLine(seed);
        BuildUnaddressedLine(*line, 6);
        line->SetLossRate(0.4, seed);
        Told told;
        const LineVerdict v = GoOnline(told);
        for (const std::string& n : v.notes) ADD_FAILURE() << "seed " << seed << ": " << n;
        all += v;
        done += told.result == GoOnlineResult::kDone ? 1 : 0;
    }
    std::printf("rounds 5, done %d, wrong engines %d, false successes %d\n", done, all.wrong,
                all.falseSuccess);
    EXPECT_EQ(all.wrong, 0);
    EXPECT_EQ(all.falseSuccess, 0);
}

// Going online parts gear that share a short address and moves one of each
// pair: the user is told every move (from, to).
TEST_F(NoisyLineTest, GoingOnlineNamesEveryMove) {
    for (uint8_t a : {12, 12, 20, 20, 30, 30})
        AddGear(a, 0x200000u + a * 0x1001u + static_cast<uint32_t>(line->Size()));
    AddGear(5, 0x0A0000);
    Told told;
    const LineVerdict v = GoOnline(told);
    for (const std::string& n : v.notes) ADD_FAILURE() << n;
    ASSERT_EQ(told.result, GoOnlineResult::kDone);
    EXPECT_EQ(v.silent, 0);
    EXPECT_EQ(v.wrong, 0);
    EXPECT_EQ(ToldMoves(told).size(), 3u);
}

// ---------------------------------------------------------------------------
// An answer that comes late

struct LateCase {
    const char* where;
    const char* setting;
};
void PrintTo(const LateCase& c, std::ostream* out) { *out << c.setting; }

class NoisyLateTest : public NoisyLineTest, public ::testing::WithParamInterface<LateCase> {};

// One answer late by 520 ms, 700 ms or 1.2 s (over the driver's 500 ms wait),
// in the reading or in the search, nobody at the retry question: going online
// completes with every engine right; should it end otherwise, no engine holds
// invented values unmarked.
TEST_P(NoisyLateTest, GoingOnlineCompletesWithEveryEngineRight) {
    for (uint8_t a : {0, 4, 9}) AddGear(a, 0x300000u + a * 0x10101u);
    for (uint32_t r : {0x100000u, 0x500000u, 0x900000u}) AddGear(kNone, r);
    ASSERT_EQ(ApplyLineSetting(*line, GetParam().setting), "");
    Told told;
    const LineVerdict v = GoOnline(told);
    for (const std::string& n : v.notes) ADD_FAILURE() << n;
    EXPECT_EQ(line->LateCount(), 1) << "the late answer was asked";
    EXPECT_EQ(told.result, GoOnlineResult::kDone) << "detail " << told.detail;
    EXPECT_EQ(v.wrong, 0);
    EXPECT_EQ(v.silent, 0);
    EXPECT_EQ(v.falseSuccess, 0);
    if (told.result == GoOnlineResult::kDone) {
        for (std::size_t g = 0; g < line->Size(); ++g) {
            const CpDaliDeviceEngine* engine = net->GetMainSet().EngineAt(line->ShortAddress(g));
            ASSERT_NE(engine, nullptr) << g;
            EXPECT_FALSE(engine->IsNotRead())
                << "gear " << g << ": one late answer costs a repeat, not the reading";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Late, NoisyLateTest,
                         ::testing::Values(LateCase{"ReadingMaxLevel520", "late 161 520"},
                                           LateCase{"ReadingMaxLevel700", "late 161 700"},
                                           LateCase{"ReadingMaxLevel1200", "late 161 1200"},
                                           LateCase{"ReadingStatus700", "late 144 700"},
                                           LateCase{"SearchCompare520", "late 0xA900 520"},
                                           LateCase{"SearchCompare700", "late 0xA900 700"},
                                           LateCase{"SearchCompare1200", "late 0xA900 1200"},
                                           LateCase{"SearchQueryShortAddress700", "late 0xBB00 700"}),
                         [](const ::testing::TestParamInfo<LateCase>& info) {
                             return std::string(info.param.where);
                         });

// ---------------------------------------------------------------------------
// Gear moved behind the network's back

// After going online on five gear, the gear at 0 is moved to 5 and the gear
// at 1 to 0 by the program's own addressing transaction (as Send Command or
// another tool would): RefreshDeviceAt(0) leaves at 0 the engine of the gear
// that answers there, and so do RefreshDeviceAt(5) and (1) at theirs.
TEST_F(NoisyLineTest, RefreshDeviceAtReadsTheGearAtItsOwnAddressAfterGearMoved) {
    for (uint8_t a = 0; a < 5; ++a) AddGear(a, 0x128B2Fu + a * 0x040507u);
    Told told;
    ASSERT_EQ(GoOnline(told).wrong, 0);
    ASSERT_EQ(told.result, GoOnlineResult::kDone);
    const uint32_t first = line->RandomAddress(0), second = line->RandomAddress(1);
    CTransactionPhilipsAddress toFive(static_cast<int>(first), 5);
    EXPECT_EQ(net->RunOwnTransaction(toFive), 1);
    CTransactionPhilipsAddress toZero(static_cast<int>(second), 0);
    EXPECT_EQ(net->RunOwnTransaction(toZero), 1);
    ASSERT_EQ(line->ShortAddress(0), 5);
    ASSERT_EQ(line->ShortAddress(1), 0);

    CpDaliDeviceEngine* engine = nullptr;
    EXPECT_EQ(net->RefreshDeviceAt(0, &engine), 0);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine, net->GetMainSet().GetAt(0));
    EXPECT_EQ(CDaliSystem::GetLongAddress(engine), second) << "the gear at 0, not the one at 5";
    uint8_t held = 0;
    engine->GetByte(LoadImage::kShortAddress, held);
    EXPECT_EQ(held, 0);
    for (int a : {2, 3, 4}) {
        const CpDaliDeviceEngine* other = net->GetMainSet().EngineAt(a);
        ASSERT_NE(other, nullptr) << a;
        EXPECT_EQ(CDaliSystem::GetLongAddress(other), line->RandomAddress(static_cast<std::size_t>(a))) << a;
    }

    EXPECT_EQ(net->RefreshDeviceAt(5, &engine), 0);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(CDaliSystem::GetLongAddress(engine), first);
    net->RefreshDeviceAt(1, &engine);
    // Every address now holds the engine of the gear that answers there, and
    // nothing is present where nobody answers.
    told = Told{};
    told.refresh = true;
    told.entries = {static_cast<int32_t>((0u << 16 | 5u << 8) | RefreshCode::kAddressMoved),
                    static_cast<int32_t>((1u << 16 | 0u << 8) | RefreshCode::kAddressMoved)};
    const LineVerdict v = JudgeLine(*line, *net, ShortAddresses(), told);
    for (const std::string& n : v.notes) ADD_FAILURE() << n;
    EXPECT_EQ(v.wrong, 0);
}

}  // namespace
