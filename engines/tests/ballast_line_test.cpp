// The addressing transactions against a line of production ballast models:
// N load engines in the real network object, offline, so that every frame's
// answer is the merge (by the one bus rule) of the models' predictions and
// every frame then reaches every model. This is the pairing offline discovery
// stands on: search, program, verify and randomise as the network procedures
// run them, and a commissioning in which two ballasts share a random address.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dali/dali_helpers.h"
#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "network/dali_subnet.h"
#include "engines/testing/network_fixture.h"
#include "network/testing/fake_app_services.h"
#include "network/transaction_addressing.h"

namespace ballast_line_test {

constexpr int kLed = 6;
constexpr uint8_t kNoShortAddress = 255;

class BallastLineTest : public NetworkFixture<> {
protected:
    // A ballast in slot `slot` with this random address and no short address
    // (as found on a new line); it answers offline like the gear.
    CpLoadDeviceEng* AddBallast(int slot, uint32_t randomAddress, uint8_t shortAddress = kNoShortAddress) {
        CpLoadDeviceEng* load = Add<CpLoadDeviceEng>(slot, kLed, static_cast<uint8_t>(slot));
        load->SetReplyEmulation(true);
        SetRandomAddress(*load, randomAddress);
        EXPECT_TRUE(load->SetByte(LoadImage::kShortAddress, shortAddress, true));
        ballasts.push_back(load);
        return load;
    }
    static void SetRandomAddress(CpLoadDeviceEng& load, uint32_t address) {
        EXPECT_TRUE(load.SetByte(LoadImage::kRandomHigh, static_cast<uint8_t>(address >> 16), true));
        EXPECT_TRUE(load.SetByte(LoadImage::kRandomMiddle, static_cast<uint8_t>(address >> 8), true));
        EXPECT_TRUE(load.SetByte(LoadImage::kRandomLow, static_cast<uint8_t>(address), true));
    }
    static uint8_t ShortAddressOf(const CpLoadDeviceEng& load) {
        uint8_t value = 0;
        EXPECT_TRUE(load.GetByte(LoadImage::kShortAddress, value));
        return value;
    }

    struct Found {
        uint32_t longAddress;
        uint16_t shortAddress;
        bool operator==(const Found&) const = default;
    };
    // Runs a search as the network's own procedure; the devices found in order.
    std::vector<Found> Search(int initialiseData, bool randomise = false, int* result = nullptr) {
        CpAddressArray found;
        CTransactionPhilipsSearch search(initialiseData, &found, randomise ? 1 : 0);
        const int count = net->RunOwnTransaction(search);
        if (result) *result = count;
        std::vector<Found> rows;
        for (const auto& entry : found) rows.push_back({entry->GetLongAddress(), entry->GetShortAddress()});
        EXPECT_EQ(count, static_cast<int>(rows.size()));
        return rows;
    }
    int Program(uint32_t longAddress, int shortAddress) {
        CTransactionPhilipsAddress program(static_cast<int>(longAddress), shortAddress);
        return net->RunOwnTransaction(program);
    }

    std::vector<CpLoadDeviceEng*> ballasts;
};

TEST_F(BallastLineTest, NewLineIsFoundProgrammedAndVerified) {
    const std::vector<uint32_t> randoms{0x5A0011, 0x000000, 0xFFFFFF, 0x123456, 0x800000, 0x5A0010};
    for (std::size_t i = 0; i < randoms.size(); ++i) AddBallast(static_cast<int>(i), randoms[i]);

    // With RANDOMISE first (the models keep their addresses), every ballast is
    // found once, in ascending random address, as one without a short address.
    int result = 0;
    const std::vector<Found> found = Search(0, true, &result);
    std::vector<uint32_t> sorted = randoms;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(found.size(), sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(found[i], (Found{sorted[i], kNoShortAddress})) << i;
    }

    // Each gets the short address of its place in the search and verifies it.
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(Program(found[i].longAddress, static_cast<int>(i) + 10), 1) << i;
    }
    for (std::size_t i = 0; i < ballasts.size(); ++i) {
        const auto place = std::find(sorted.begin(), sorted.end(), randoms[i]) - sorted.begin();
        EXPECT_EQ(ShortAddressOf(*ballasts[i]), 10 + place) << i;
    }

    // A second search sees the programmed addresses (2A + 1); INITIALISE of one
    // address finds that ballast alone; a search of the unaddressed finds none.
    const std::vector<Found> again = Search(0);
    ASSERT_EQ(again.size(), sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(again[i], (Found{sorted[i], static_cast<uint16_t>(2 * (10 + i) + 1)})) << i;
    }
    EXPECT_EQ(Search(2 * 12 + 1), (std::vector<Found>{{sorted[2], 2 * 12 + 1}}));
    EXPECT_TRUE(Search(kNoShortAddress).empty());

    // RANDOMISE through its own transaction leaves the line as it was found.
    CTransactionRandomise randomise(0);
    EXPECT_EQ(net->RunOwnTransaction(randomise), 0);
    EXPECT_EQ(Search(0), again);
}

TEST_F(BallastLineTest, UnaddressedBallastsAreFoundBesideAddressedOnes) {
    AddBallast(0, 0x300000, 4);
    AddBallast(1, 0x100000);
    AddBallast(2, 0x200000, 7);
    AddBallast(3, 0x050000);
    // Initialise data 255: only the two without an address, recorded as 255
    // without a QUERY SHORT ADDRESS.
    EXPECT_EQ(Search(kNoShortAddress),
              (std::vector<Found>{{0x050000, kNoShortAddress}, {0x100000, kNoShortAddress}}));
    EXPECT_EQ(Search(0), (std::vector<Found>{{0x050000, kNoShortAddress},
                                             {0x100000, kNoShortAddress},
                                             {0x200000, 2 * 7 + 1},
                                             {0x300000, 2 * 4 + 1}}));
}

TEST_F(BallastLineTest, TwoBallastsOnOneRandomAddressAreSeenAsAClash) {
    constexpr uint32_t kShared = 0x4B1D00;
    CpLoadDeviceEng* first = AddBallast(0, kShared);
    CpLoadDeviceEng* second = AddBallast(1, kShared);
    AddBallast(2, 0x00A000);

    // Both answer every COMPARE and QUERY SHORT ADDRESS at once: the line
    // reports a collision (even though both send 255), the search records one
    // device with the collision as its short address, and both are withdrawn.
    EXPECT_EQ(Search(0), (std::vector<Found>{{0x00A000, kNoShortAddress}, {kShared, kAnswerMultipleReply}}));

    // Programming that long address reaches both: neither verification can
    // succeed (the two answers collide), so the tool is told it failed, and
    // both ballasts now hold the same short address.
    EXPECT_EQ(Program(kShared, 20), 0);
    EXPECT_EQ(ShortAddressOf(*first), 20);
    EXPECT_EQ(ShortAddressOf(*second), 20);
    EXPECT_EQ(Search(0), (std::vector<Found>{{0x00A000, kNoShortAddress}, {kShared, kAnswerMultipleReply}}));

    // Once one of them draws a new random address (real gear does on
    // RANDOMISE; the model keeps its own, so the test moves it) the clash is
    // gone: each is found and programmed on its own.
    SetRandomAddress(*second, 0xC0FFEE);
    const std::vector<Found> found = Search(0);
    EXPECT_EQ(found, (std::vector<Found>{
                         {0x00A000, kNoShortAddress}, {kShared, 2 * 20 + 1}, {0xC0FFEE, 2 * 20 + 1}}));
    EXPECT_EQ(Program(0xC0FFEE, 21), 1);
    EXPECT_EQ(ShortAddressOf(*first), 20);
    EXPECT_EQ(ShortAddressOf(*second), 21);
}

}  // namespace ballast_line_test

// ---------------------------------------------------------------------------
// The simulated line's own faults: forward frames a gear misses, replies that
// come late, and the settings that ask for them.

#include "engines/testing/ballast_line.h"
#include "engines/testing/line_description.h"
#include "network/comm.h"
#include "network/interface_message.h"

namespace ballast_line_test {

constexpr uint32_t Query(uint8_t shortAddress, uint8_t command) {
    return static_cast<uint32_t>(shortAddress * 2 + 1) << 8 | command;
}
constexpr uint8_t kQueryStatus = 144;
constexpr uint8_t kQueryMaxLevel = 161;
constexpr uint32_t kBroadcastLevel = 0xFE00;  // DAPC to all, | level

// A line of four gear at short addresses 0..3, each with a maximum of its own.
struct FourGearLine : BallastLine {
    FourGearLine() {
        for (uint8_t a = 0; a < 4; ++a) {
            const std::size_t g = Add(0x100000u + a, a);
            WithGear(g, [a](CpLoadDeviceEng& gear) { gear.SetMaxLevel(240 + a); });
        }
    }
};

TEST(LineFaultsTest, EachGearMissesForwardFramesAtTheSeededRateAndActsOnNone) {
    FourGearLine line;
    ASSERT_EQ(ApplyLineSetting(line, "forward-loss 0.1 77"), "");
    constexpr int kFrames = 2000;
    int unanswered = 0;
    std::vector<int64_t> misses(4, 0);
    for (int i = 0; i < kFrames; ++i) {
        // Each gear either heard the new level and holds it, or missed the
        // frame (counted against it alone) and holds the one before.
        std::vector<uint16_t> before;
        for (uint8_t a = 0; a < 4; ++a) {
            before.push_back(line.Gear(a).GetModelState().actualLevel);
        }
        std::vector<int64_t> missedBefore;
        for (std::size_t g = 0; g < 4; ++g) missedBefore.push_back(line.MissedCount(g));
        const auto level = static_cast<uint8_t>(100 + i % 100);
        line.Send(16, kBroadcastLevel | level, false);
        for (uint8_t a = 0; a < 4; ++a) {
            const bool missed = line.MissedCount(a) > missedBefore[a];
            const uint16_t now = line.Gear(a).GetModelState().actualLevel;
            EXPECT_EQ(now, missed ? before[a] : level) << "frame " << i << ", gear " << int{a};
            misses[a] += missed ? 1 : 0;
        }
        // A query the gear misses goes unanswered; the others are not asked.
        const int64_t missedQuery = line.MissedCount(2);
        const uint16_t answer = line.Send(16, Query(2, kQueryMaxLevel), false);
        if (line.MissedCount(2) > missedQuery) {
            EXPECT_EQ(answer, kAnswerNoReply);
            ++unanswered;
        } else {
            EXPECT_EQ(answer, 242);
        }
    }
    for (std::size_t g = 0; g < 4; ++g) {
        // 2 frames a round for each gear at 10 %: 400 expected, far from 300 or 500.
        EXPECT_GT(line.MissedCount(g), 300) << g;
        EXPECT_LT(line.MissedCount(g), 500) << g;
    }
    EXPECT_GT(unanswered, 130);
    EXPECT_LT(unanswered, 270);
    EXPECT_EQ(line.LostCount(), 0) << "answers themselves are not lost";

    // The same seed misses the same frames.
    FourGearLine again;
    again.SetForwardLossRate(0.1, 77);
    FourGearLine other;
    other.SetForwardLossRate(0.1, 78);
    std::vector<uint16_t> first, second, third;
    for (int i = 0; i < 200; ++i) {
        first.push_back(again.Send(16, Query(static_cast<uint8_t>(i % 4), kQueryStatus), false));
        third.push_back(other.Send(16, Query(static_cast<uint8_t>(i % 4), kQueryStatus), false));
    }
    again.SetForwardLossRate(0.1, 77);
    for (int i = 0; i < 200; ++i)
        second.push_back(again.Send(16, Query(static_cast<uint8_t>(i % 4), kQueryStatus), false));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, third);
}

// A configuration frame sent twice: a gear that heard one copy does not act.
TEST(LineFaultsTest, AGearThatHeardOneCopyOfAFrameSentTwiceDoesNotAct) {
    FourGearLine line;
    line.SetForwardLossRate(0.3, 5);
    int acted = 0, kept = 0;
    for (int i = 0; i < 40; ++i) {
        const auto max = static_cast<uint8_t>(200 + i);  // never a maximum a gear held before
        line.SetForwardLossRate(0.0, 1);
        line.Send(16, 0xA300 | max, false);  // DTR, heard by all
        line.SetForwardLossRate(0.3, static_cast<uint32_t>(5 + i));
        std::vector<int64_t> missed;
        for (std::size_t g = 0; g < 4; ++g) missed.push_back(line.MissedCount(g));
        line.Send(16, 0xFF2A, true);  // STORE DTR AS MAX LEVEL to all, sent twice
        line.SetForwardLossRate(0.0, 1);
        for (uint8_t a = 0; a < 4; ++a) {
            const bool heardBoth = line.MissedCount(a) == missed[a];
            const uint16_t now = line.Send(16, Query(a, kQueryMaxLevel), false);
            if (heardBoth) {
                EXPECT_EQ(now, max) << i << " " << int{a};
                ++acted;
            } else {
                EXPECT_NE(now, max) << i << " " << int{a};
                ++kept;
            }
        }
    }
    EXPECT_GT(acted, 0);
    EXPECT_GT(kept, 0);
}

// The reply to a chosen query comes late: within the driver's wait it only
// costs time; beyond it the exchange fails as a real wait does (256, retry?)
// and the reply lands on the exchange that waits when it arrives.
TEST(LineFaultsTest, ALateReplyFailsItsExchangeAndLandsOnTheOneWaitingWhenItArrives) {
    struct Case {
        int ms;
        int failedBeforeStray;  // exchanges whose wait runs out, the late one included
        int64_t strayAt;
    };
    for (const Case& c : {Case{300, 0, 300}, Case{520, 1, 520}, Case{700, 1, 700}, Case{1200, 2, 1200}}) {
        SCOPED_TRACE(c.ms);
        FourGearLine line;
        ASSERT_EQ(ApplyLineSetting(line, "late 161 " + std::to_string(c.ms)), "");
        BallastLineDriver driver(line);
        uint16_t answer = 0;
        uint16_t code = 0;
        if (c.failedBeforeStray == 0) {
            EXPECT_EQ(driver.SendQuery(0, 16, Query(1, kQueryMaxLevel), 0, answer), 0);
            EXPECT_EQ(answer, 241);
        } else {
            EXPECT_EQ(driver.SendQuery(0, 16, Query(1, kQueryMaxLevel), 0, answer), 2);
            ASSERT_EQ(driver.GetLastFailure(&code), 0);
            EXPECT_EQ(code, kSignalNoAcknowledgement);
            for (int n = 1; n < c.failedBeforeStray; ++n) {
                EXPECT_EQ(driver.SendQuery(0, 16, Query(3, kQueryMaxLevel), 0, answer), 2) << n;
            }
            // The next query is answered with the late reply (241), not its own (243).
            EXPECT_EQ(driver.SendQuery(0, 16, Query(3, kQueryMaxLevel), 0, answer), 0);
            EXPECT_EQ(answer, 241);
        }
        EXPECT_EQ(driver.Clock(), c.strayAt);
        EXPECT_EQ(driver.TimedOut(), c.failedBeforeStray);
        // Then every reply is the exchange's own again, in time.
        EXPECT_EQ(driver.SendQuery(0, 16, Query(2, kQueryMaxLevel), 0, answer), 0);
        EXPECT_EQ(answer, 242);
        EXPECT_EQ(driver.SendQuery(0, 16, Query(1, kQueryMaxLevel), 0, answer), 0);
        EXPECT_EQ(answer, 241);
        EXPECT_EQ(driver.Clock(), c.strayAt);
        EXPECT_EQ(line.LateCount(), 1);
    }
}

// What waits when the late reply lands decides what it does: a frame takes
// only its acknowledgement and the end of a sequence only its confirmation,
// so both let a late answer pass; the first N queries of the command are late.
TEST(LineFaultsTest, ALateReplyPassesAFrameAndTheEndOfASequenceAndComesForNQueries) {
    FourGearLine line;
    ASSERT_EQ(ApplyLineSetting(line, "late 0x0390 700 2"), "");  // QUERY STATUS at 1, the frame itself
    BallastLineDriver driver(line);
    uint16_t answer = 0, twice = 0;
    EXPECT_EQ(driver.SendQuery(0, 16, Query(1, kQueryStatus), 0, answer), 2);
    EXPECT_EQ(driver.SendFrame(0, 16, kBroadcastLevel | 120, twice), 0);
    EXPECT_EQ(driver.Clock(), 700);
    EXPECT_EQ(driver.SendQuery(0, 16, Query(2, kQueryMaxLevel), 0, answer), 0);
    EXPECT_EQ(answer, 242);

    EXPECT_EQ(driver.SendQuery(0, 16, Query(1, kQueryStatus), 0, answer), 2);
    EXPECT_EQ(driver.EndSequence(), 0);
    EXPECT_EQ(driver.SendQuery(0, 16, Query(2, kQueryMaxLevel), 0, answer), 0);
    EXPECT_EQ(answer, 242);
    // The third is in time.
    EXPECT_EQ(driver.SendQuery(0, 16, Query(1, kQueryStatus), 0, answer), 0);
    EXPECT_EQ(line.LateCount(), 2);
    // Another command to the same address, or the same one elsewhere, is never late.
    EXPECT_EQ(driver.TimedOut(), 2);
}

TEST(LineFaultsTest, SettingsForTheNewFaultsSayWhatIsWrong) {
    struct Case {
        const char* setting;
        const char* says;  // empty: taken
    };
    const std::vector<Case> cases{
        {"forward-loss 0.01", ""},
        {"forward-loss 0.01 9", ""},
        {"forward-loss 1.5", "forward-loss: RATE (0..1) and SEED wanted"},
        {"forward-loss -0.1 3", "forward-loss: RATE (0..1) and SEED wanted"},
        {"forward-loss 0.1 x", "forward-loss: RATE (0..1) and SEED wanted"},
        {"forward-loss", "unknown setting: forward-loss"},
        {"late 144 520", ""},
        {"late 0xA900 1200 3", ""},
        {"late 144 0", "late: COMMAND"},
        {"late 144 60001", "late: COMMAND"},
        {"late 0x10000 500", "late: COMMAND"},
        {"late 144 500 0", "late: COMMAND"},
        {"late status 500", "late: COMMAND"},
        {"leave 1 400", "leave: GEAR"},  // no gear given yet
        {"garble all 0.2 5", ""},
        {"garble 1 0.2", "garble: GEAR"},  // no gear given yet
        {"garble all 1.2", "garble: GEAR"},
        {"late 144", "unknown setting: late 144"},
    };
    for (const Case& c : cases) {
        BallastLine line;
        const std::string error = ApplyLineSetting(line, c.setting);
        if (*c.says == '\0') {
            EXPECT_EQ(error, "") << c.setting;
        } else {
            EXPECT_EQ(error.rfind(c.says, 0), 0u) << c.setting << ": " << error;
        }
    }
}

// A garbling gear: about the share set of its answers is heard as a
// collision; the others' answers, and what the gear does, stay as they were.
TEST(LineFaultsTest, AGarblingGearsAnswersAreHeardAsCollisionsAtTheSeededRate) {
    FourGearLine line;
    ASSERT_EQ(ApplyLineSetting(line, "garble 2 0.25 5"), "");
    constexpr int kQueries = 2000;
    int collisions = 0;
    for (int i = 0; i < kQueries; ++i) {
        const uint16_t answer = line.Send(16, Query(1, kQueryMaxLevel), false);
        ASSERT_TRUE(answer == 241 || answer == kAnswerMultipleReply) << answer;
        collisions += answer == kAnswerMultipleReply ? 1 : 0;
        EXPECT_EQ(line.Send(16, Query(2, kQueryMaxLevel), false), 242) << "gear 3 garbles nothing";
    }
    EXPECT_EQ(line.GarbledCount(), collisions);
    EXPECT_GT(collisions, kQueries / 5);
    EXPECT_LT(collisions, kQueries * 3 / 10);
    line.Send(16, kBroadcastLevel | 170, false);
    EXPECT_EQ(line.Gear(1).GetModelState().actualLevel, 170) << "it hears and acts";
}

// The countdown faults: each fires once, at the nth of its own events, and
// says whether it did.
TEST(LineFaultsTest, TheNthAnswerIsLostCountingOnlyAnswersGiven) {
    for (int nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(nth);
        FourGearLine line;
        line.LoseNthAnswer(nth);
        // Gear 0..3 answer their maxima 240..243; nobody answers at 9.
        std::vector<uint16_t> answers;
        for (uint8_t a : {0, 9, 1, 2, 9, 3})
            answers.push_back(line.Send(16, Query(a, kQueryMaxLevel), false));
        std::vector<uint16_t> expected{240, kAnswerNoReply, 241, 242, kAnswerNoReply, 243};
        const std::size_t lostAt = std::vector<std::size_t>{0, 2, 3, 5}[static_cast<std::size_t>(nth - 1)];
        expected[lostAt] = kAnswerNoReply;
        EXPECT_EQ(answers, expected);
        EXPECT_TRUE(line.AnswerLoss().fired);
        EXPECT_EQ(line.AnswerLoss().seen, 4);
        EXPECT_EQ(line.LostCount(), 1);
    }
    FourGearLine line;
    line.LoseNthAnswer(5);
    for (uint8_t a = 0; a < 4; ++a) line.Send(16, Query(a, kQueryMaxLevel), false);
    EXPECT_FALSE(line.AnswerLoss().fired) << "a procedure with four answers has no fifth to lose";
}

TEST(LineFaultsTest, OneGearMissesTheNthFrameEachCopyOfATwiceSentFrameCounting) {
    // Frames from the setting on: DTR 250 (1), STORE DTR AS MAX LEVEL to all
    // sent twice (2 and 3), DAPC 150 to all (4), QUERY MAX LEVEL to gear 2 (5).
    struct Case {
        int64_t nth;
        uint8_t max;  // what gear 2 holds after them
        uint16_t level, answer;
    };
    for (const Case& c : {Case{1, 230, 150, 230}, Case{2, 242, 150, 242}, Case{3, 242, 150, 242},
                          Case{4, 250, 100, 250}, Case{5, 250, 150, kAnswerNoReply}}) {
        SCOPED_TRACE(c.nth);
        FourGearLine line;
        // Before the setting, not counted: DTR 230, every lamp at 100.
        line.Send(16, 0xA300 | 230, false);
        line.Send(16, kBroadcastLevel | 100, false);
        line.MissNthFrame(2, c.nth);
        line.Send(16, 0xA300 | 250, false);
        line.Send(16, 0xFF2A, true);
        line.Send(16, kBroadcastLevel | 150, false);
        EXPECT_EQ(line.Send(16, Query(2, kQueryMaxLevel), false), c.answer);
        EXPECT_TRUE(line.FrameMiss().fired);
        EXPECT_EQ(line.FrameMiss().seen, 5);
        EXPECT_EQ(line.MissedCount(2), 1);
        EXPECT_EQ(line.MissedCount(), 1) << "only the chosen gear misses it";
        for (std::size_t g : {std::size_t{1}, std::size_t{2}}) {
            line.WithGear(g, [&](CpLoadDeviceEng& gear) {
                uint8_t max = 0;
                gear.GetByte(LoadImage::kMaxLevel, max);
                const bool chosen = g == 2;
                EXPECT_EQ(max, chosen ? c.max : 250) << g;
                EXPECT_EQ(gear.GetModelState().actualLevel, chosen ? c.level : 150) << g;
            });
        }
    }
    FourGearLine line;
    line.MissNthFrame(1, 3);
    line.Send(16, 0xFF2A, true);
    EXPECT_FALSE(line.FrameMiss().fired);
    EXPECT_EQ(line.FrameMiss().seen, 2);
}

TEST(LineFaultsTest, TheReplyToTheNthQueryComesLateAnsweredOrNot) {
    for (int nth : {1, 2}) {
        SCOPED_TRACE(nth);
        FourGearLine line;
        line.LateNthReply(nth, static_cast<int>(CComm::kAckTimeout.count()) + 200);
        BallastLineDriver driver(line);
        uint16_t twice = 0;
        // Frames are no queries; the query to 9 nobody answers still counts.
        EXPECT_EQ(driver.SendFrame(0, 16, kBroadcastLevel | 120, twice), 0);
        std::vector<std::pair<int, uint16_t>> replies;
        for (uint8_t a : {9, 1, 3}) {
            uint16_t answer = 0;
            const int result = driver.SendQuery(0, 16, Query(a, kQueryMaxLevel), 0, answer);
            replies.emplace_back(result, result == 0 ? answer : 0);
        }
        // The late reply fails its exchange and lands on the next query.
        const std::vector<std::pair<int, uint16_t>> expected =
            nth == 1 ? std::vector<std::pair<int, uint16_t>>{{2, 0}, {0, kAnswerNoReply}, {0, 243}}
                     : std::vector<std::pair<int, uint16_t>>{{0, kAnswerNoReply}, {2, 0}, {0, 241}};
        EXPECT_EQ(replies, expected);
        EXPECT_TRUE(line.LateReply().fired);
        EXPECT_EQ(driver.TimedOut(), 1);
    }
    FourGearLine line;
    line.LateNthReply(3, 700);
    BallastLineDriver driver(line);
    uint16_t answer = 0;
    for (uint8_t a = 0; a < 2; ++a)
        EXPECT_EQ(driver.SendQuery(0, 16, Query(a, kQueryMaxLevel), 0, answer), 0);
    EXPECT_FALSE(line.LateReply().fired);
    EXPECT_EQ(line.LateReply().seen, 2);
}

}  // namespace ballast_line_test
