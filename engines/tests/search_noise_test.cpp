// The search for random addresses on lines whose noise leads it astray: gear
// that miss forward frames (a search-address byte among them), gear that
// garble their answers. Whatever the noise, the search records no long
// address that no gear holds, and twins only where two gear share a random
// address; going online never names a long address that no gear holds as
// "not programmed", and never says "not unique" of a line without twins.
// Every frame of a search missed by each gear in turn is swept once;
// QUORELL_STRESS_ROUNDS raises the rounds of the rest for a soak by hand.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dali/dali_helpers.h"
#include "engines/testing/ballast_line.h"
#include "engines/testing/line_description.h"
#include "engines/testing/line_judge.h"
#include "engines/testing/loss_sweep.h"
#include "engines/testing/network_fixture.h"
#include "network/dali_procedures.h"
#include "network/transaction_addressing.h"
#include "platform/testing/stress_rounds.h"

namespace search_noise_test {

constexpr uint8_t kConnect = 1;
constexpr uint16_t kSeveral = kAnswerMultipleReply;

// What is wrong with a search's records on the line, one note each: a long
// address no gear holds, twins where one gear answered, a short address no
// gear at that random address holds, a gear left out although it heard the
// search's INITIALISE and the search met no loss.
std::vector<std::string> JudgeRecords(BallastLine& line, const CpAddressArray& records, bool losses,
                                      const std::set<std::size_t>& leftOut = {}) {
    std::vector<std::string> notes;
    const auto hex = [](uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(v));
        return std::string(text);
    };
    for (const auto& r : records) {
        std::vector<uint16_t> bytes;  // what the gear at this random address answer
        for (std::size_t g = 0; g < line.Size(); ++g) {
            if (line.RandomAddress(g) != r->GetLongAddress()) continue;
            const uint8_t a = line.ShortAddress(g);
            bytes.push_back(a == BallastLine::kNoShortAddress ? 0xFF : static_cast<uint16_t>(2 * a + 1));
        }
        const std::string name =
            "record " + hex(r->GetLongAddress()) + "/" + std::to_string(r->GetShortAddress());
        if (bytes.empty()) {
            notes.push_back(name + ": no gear holds that long address");
        } else if (r->GetShortAddress() == kSeveral && bytes.size() < 2) {
            notes.push_back(name + ": twins, where one gear holds it");
        } else if (r->GetShortAddress() != kSeveral &&
                   std::find(bytes.begin(), bytes.end(), r->GetShortAddress()) == bytes.end()) {
            notes.push_back(name + ": no gear there holds that short address");
        }
    }
    for (std::size_t g = 0; g < line.Size() && !losses; ++g) {
        bool met = leftOut.count(g) != 0;
        for (const auto& r : records) met = met || r->GetLongAddress() == line.RandomAddress(g);
        if (!met)
            notes.push_back("gear " + std::to_string(g) + " at " + hex(line.RandomAddress(g)) + " not found");
    }
    return notes;
}

// A noise of the line, in the words of a line setting; SEED is replaced by the round's.
struct Noise {
    const char* name;
    const char* setting;
};
constexpr Noise kNoises[] = {{"2 % of forward frames missed", "forward-loss 0.02 SEED"},
                             {"a fifth of the answers garbled", "garble all 0.2 SEED"}};

class SearchNoiseTest : public NetworkFixture<> {
protected:
    void SetUp() override {}

    // A line of 4 to 63 gear, a third of them commissioned at short
    // addresses of their own, with the noise; a network on it.
    void NewLine(uint32_t seed, int round, const Noise& noise) {
        net.reset();
        line = std::make_unique<BallastLine>(seed);
        BuildUnaddressedLine(*line, 4 + (round * 13) % 60);
        for (std::size_t g = 0; g < line->Size(); g += 3) line->SetShortAddress(g, static_cast<uint8_t>(g));
        std::string setting = noise.setting;
        setting.replace(setting.find("SEED"), 4, std::to_string(seed));
        ASSERT_EQ(ApplyLineSetting(*line, setting), "");
        OpenOn(*line);
    }
    bool HeldByGear(uint32_t longAddress) const {
        for (std::size_t g = 0; g < line->Size(); ++g)
            if (line->RandomAddress(g) == longAddress) return true;
        return false;
    }
    bool TwinsOnLine() const {
        std::set<uint32_t> seen;
        for (std::size_t g = 0; g < line->Size(); ++g)
            if (!seen.insert(line->RandomAddress(g)).second) return true;
        return false;
    }

    struct Figures {
        int rounds = 0, done = 0, notRead = 0, phantoms = 0, falseNotUnique = 0, otherFailures = 0;
        LineVerdict verdict;  // what the gear hold against what going online told
        std::string Line() const {
            return "rounds " + std::to_string(rounds) + ", done " + std::to_string(done) + " (" +
                   std::to_string(notRead) +
                   " naming devices not read), \"not programmed\" for a long address " + "no gear holds " +
                   std::to_string(phantoms) + ", \"not unique\" without twins " +
                   std::to_string(falseNotUnique) + ", other failures " + std::to_string(otherFailures) +
                   "; wrong engines " + std::to_string(verdict.wrong) + ", silent moves " +
                   std::to_string(verdict.silent) + ", false successes " +
                   std::to_string(verdict.falseSuccess);
        }
    };
    // Going online once on the line as it stands, its result counted.
    void GoOnlineCounted(Figures& f, uint32_t seed) {
        ++f.rounds;
        const std::vector<uint8_t> before = line->ShortAddresses();
        const Told told = GoOnlineTold(*net, kConnect, "SIM");
        f.verdict += JudgeLine(*line, *net, before, told);
        const GoOnlineDetail detail = GoOnlineDetail::Read(told.detail);
        if (told.result == GoOnlineResult::kDone) {
            ++f.done;
            f.notRead += detail.code == GoOnlineResult::kNotRead ? 1 : 0;
        } else if (detail.code == GoOnlineResult::kNotProgrammed && !HeldByGear(detail.value)) {
            ++f.phantoms;
            ADD_FAILURE() << "seed " << seed << ": not programmed " << std::hex << detail.value
                          << ", which no gear holds";
        } else if (detail.code == GoOnlineResult::kNotUnique && !TwinsOnLine()) {
            ++f.falseNotUnique;
            ADD_FAILURE() << "seed " << seed << ": not unique, and no two gear share a random address";
        } else {
            ++f.otherFailures;
            std::printf("seed %u: going online ended %d, detail %d\n", seed, told.result, told.detail);
        }
    }

    std::unique_ptr<BallastLine> line;
};

// One search at a time on the noisy lines: the records name only gear that
// are there, at the short addresses they hold, and no twins.
TEST_F(SearchNoiseTest, SearchesRecordOnlyGearThatAreThere) {
    const int rounds = platform::testing::StressRounds(20, 4);
    for (const Noise& noise : kNoises) {
        int wrong = 0, garbled = 0, twins = 0;
        for (int round = 0; round < rounds; ++round) {
            const auto seed = static_cast<uint32_t>(5100 + round);
            NewLine(seed, round, noise);
            ASSERT_EQ(net->OpenPort("SIM"), 0);
            CpAddressArray records;
            CTransactionPhilipsSearch search(0, &records, 0);
            net->RunOwnTransaction(search);
            garbled += search.GarbledSeen();
            twins += search.TwinsSeen();
            for (const std::string& n : JudgeRecords(*line, records, search.HadLosses())) {
                ++wrong;
                ADD_FAILURE() << noise.name << ", seed " << seed << ": " << n;
            }
        }
        std::printf("%s: %d searches, %d wrong records, %d collisions told from twins as noise, %d twins\n",
                    noise.name, rounds, wrong, garbled, twins);
        EXPECT_EQ(twins, 0);
    }
}

// Going online on the noisy lines: a gear that missed a search-address byte
// answers for another address than the one the search sent, a garbled answer
// sounds like two gear answering; neither ends going online with a false
// "not programmed" or "not unique", and what it tells holds for the gear.
TEST_F(SearchNoiseTest, GoingOnlineNamesNoPhantomAndNoFalseTwins) {
    const int rounds = platform::testing::StressRounds(6, 2);
    for (const Noise& noise : kNoises) {
        Figures f;
        for (int round = 0; round < rounds; ++round) {
            const auto seed = static_cast<uint32_t>(3100 + round);
            NewLine(seed, round, noise);
            GoOnlineCounted(f, seed);
        }
        std::printf("%s: %s\n", noise.name, f.Line().c_str());
        for (const std::string& n : f.verdict.notes) ADD_FAILURE() << noise.name << ": " << n;
        EXPECT_EQ(f.phantoms, 0);
        EXPECT_EQ(f.falseNotUnique, 0);
    }
}

}  // namespace search_noise_test

namespace search_noise_test {

// One search (initialise data 0) as the network's own transaction on a line
// of commissioned gear, two sharing a short address, twins of one random
// address, gear at FFFFFF and gear without a short address, with every
// forward frame of it missed by each gear in turn: no record names a long
// address that no gear holds, twins only where they are, and every gear that
// heard the INITIALISE is found, or the search says it met a loss.
class LossSweepSearch : public NetworkFixture<> {
protected:
    void SetUp() override {}
    BallastLine& NewLine() {
        net.reset();
        line = std::make_unique<BallastLine>(31);
        for (const char* s : kLine) EXPECT_EQ(ApplyLineSetting(*line, s), "") << s;
        OpenOn(*line);
        EXPECT_EQ(net->OpenPort("SIM"), 0);
        return *line;
    }
    static constexpr std::array<const char*, 8> kLine{
        "gear 0 0x123456",      "gear 5 0x200000",  "gear 5 0x280000",  "gear 9 0xFFFFFF",
        "gear 12 0x620000 6,8", "gear 20 0x5A5A5A", "gear 21 0x5A5A5A", "gear - 0x3BDC71",
    };

    std::unique_ptr<BallastLine> line;
    CpAddressArray records;
    bool losses = false;
    std::size_t gear = 0;  // the gear that misses a frame
};

TEST_F(LossSweepSearch, EveryFrameMissedByEachGear) {
    const SweepPlan plan = SweepPlanOfThisBuild();
    const SweptProcedure search{
        .prepare = [this]() -> BallastLine& { return NewLine(); },
        .run =
            [this] {
                records.clear();
                CTransactionPhilipsSearch s(0, &records, 0);
                net->RunOwnTransaction(s);
                losses = s.HadLosses();
            },
        .judge =
            [this] {
                // A gear that missed the INITIALISE (or its repeat) takes no part.
                std::set<std::size_t> leftOut;
                const BallastLine::Countdown miss = line->FrameMiss();
                if (miss.fired && (miss.frame >> 8) == DaliSpecial::kInitialise) leftOut.insert(gear);
                return JudgeRecords(*line, records, losses, leftOut);
            },
    };
    const auto report = [](const std::string& sweep, const SweepOutcome& out) {
        std::printf("%s: N 1..%lld, %zu failing\n", sweep.c_str(), static_cast<long long>(out.lastFired),
                    out.failedAt.size());
        EXPECT_TRUE(out.ended) << sweep;
        for (const std::string& f : SummariseSweep(out)) ADD_FAILURE() << sweep << ": " << f;
    };
    for (gear = 0; gear < kLine.size(); ++gear)
        report("search, missed frame by gear " + std::to_string(gear),
               Sweep(search, SweepFault::kMissedFrame, plan, gear));
    gear = kLine.size();
    report("search, lost answer", Sweep(search, SweepFault::kLostAnswer, plan));
}

}  // namespace search_noise_test
