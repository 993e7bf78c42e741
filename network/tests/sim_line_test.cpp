// The simulated line is the reference the addressing tests rest on, so its
// own behaviour is checked against the addressing commands directly.

#include "dali/bus_answer.h"
#include "network/testing/sim_line.h"

#include <gtest/gtest.h>

namespace sim_line_test {

// Drives a simulated line with raw 16-bit frames and checks both its answers and the state they
// leave in its gear. Each test builds its own line, so no state crosses tests; within a test the
// order of frames matters, as INITIALISE (0xA5) has to come before the addressing commands that
// expect an answer, and TERMINATE (0xA1) silences them again. Frames are packed with the address
// byte high: 0xB1 with 0x10 goes out as 0xB110.
uint16_t Send(SimLine& line, uint8_t a, uint8_t d) { return line.Send(16, (uint32_t{a} << 8) | d); }

// Splits the 24-bit address into high, middle and low byte frames, so 0x0FFFFF goes out as 0x0F,
// 0xFF, 0xFF. The casts drop bits above the 24th.
void SetSearch(SimLine& line, uint32_t address) {
    Send(line, 0xB1, static_cast<uint8_t>(address >> 16));
    Send(line, 0xB3, static_cast<uint8_t>(address >> 8));
    Send(line, 0xB5, static_cast<uint8_t>(address));
}

TEST(SimLine, CompareAnswersWhileAnyInitialisedGearIsAtOrBelowTheSearchAddress) {
    SimLine line;
    line.Add(0x100000);
    line.Add(0x200000);
    EXPECT_EQ(Send(line, 0xA9, 0), kAnswerNoReply) << "not initialised";
    Send(line, 0xA5, 0x00);
    // One below the lowest gear, then exactly on it, pins the comparison as "at or below" rather
    // than "below".
    SetSearch(line, 0x0FFFFF);
    EXPECT_EQ(Send(line, 0xA9, 0), kAnswerNoReply);
    SetSearch(line, 0x100000);
    EXPECT_EQ(Send(line, 0xA9, 0), 0xFF);
    SetSearch(line, 0xFFFFFF);
    EXPECT_EQ(Send(line, 0xA9, 0), kAnswerMultipleReply);

    SetSearch(line, 0x100000);
    // Acts on the gear at the search address, so that address must be set first. The single 0xFF
    // afterwards, no longer a collision, shows that only 0x200000 still compares.
    Send(line, 0xAB, 0);  // WITHDRAW the lower one
    SetSearch(line, 0xFFFFFF);
    EXPECT_EQ(Send(line, 0xA9, 0), 0xFF);
    Send(line, 0xA1, 0);  // TERMINATE
    EXPECT_EQ(Send(line, 0xA9, 0), kAnswerNoReply);
}

TEST(SimLine, InitialiseDataChoosesAllUnaddressedOrOneGear) {
    struct Case {
        uint8_t data;
        // In the order the gear are added: short address 3, short address 7, none. Data 2 * 7 + 1
        // = 15 therefore picks index 1 alone.
        std::array<bool, 3> chosen;
    } cases[] = {
        {0x00, {true, true, true}},         {0xFF, {false, false, true}},  {2 * 7 + 1, {false, true, false}},
        {2 * 9 + 1, {false, false, false}}, {0x0E, {false, false, false}},  // not a short-address byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.data});
        SimLine line;
        line.Add(1, 3);
        line.Add(2, 7);
        line.Add(3);
        Send(line, 0xA5, c.data);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(line.Gear(i).initialised, c.chosen[i]) << i;
    }
}

TEST(SimLine, ShortAddressCommandsReachTheGearAtTheSearchAddress) {
    SimLine line;
    line.Add(0x010203, 4);
    line.Add(0x040506);
    Send(line, 0xA5, 0x00);
    SetSearch(line, 0x040506);
    EXPECT_EQ(Send(line, 0xBB, 0), 0xFF) << "no short address: MASK";
    Send(line, 0xB7, 2 * 12 + 1);
    EXPECT_EQ(Send(line, 0xBB, 0), 2 * 12 + 1);
    EXPECT_EQ(Send(line, 0xB9, 2 * 12 + 1), 0xFF);
    EXPECT_EQ(Send(line, 0xB9, 2 * 4 + 1), 0xFF) << "VERIFY asks every initialised gear";
    EXPECT_EQ(Send(line, 0xB9, 2 * 5 + 1), kAnswerNoReply);
    EXPECT_EQ(line.Gear(0).shortAddress, 4);
    SetSearch(line, 0x010203);
    Send(line, 0xB7, 0xFF);
    EXPECT_EQ(line.Gear(0).shortAddress, SimGear::kNoShortAddress);
    // The address byte 0x19 is 25 = 2 * 12 + 1.
    EXPECT_EQ(Send(line, 0x19, 153), 6) << "short address 12 answers QUERY DEVICE TYPE";
    // The same two bytes as the query above, since 0x99 is 153; only the frame length differs.
    EXPECT_EQ(line.Send(17, 0x1999), kAnswerNoReply) << "the maker's 17-bit frames are ignored";
}

TEST(SimLine, RandomiseTakesScriptedValuesThenSeededDraws) {
    auto drawn = [](uint32_t seed) {
        SimLine line(seed);
        line.Add(0x000001);
        line.Add(0x000002);
        line.Add(0x000003, 1);
        line.Gear(0).nextRandom = {0xABCDEF};
        // Data 0xFF chooses gear without a short address, so the third one, at short address 1,
        // must keep its random address.
        Send(line, 0xA5, 0xFF);
        Send(line, 0xA7, 0);
        EXPECT_EQ(line.Gear(0).randomAddress, 0xABCDEFu);
        EXPECT_EQ(line.Gear(2).randomAddress, 0x000003u) << "not initialised";
        EXPECT_LE(line.Gear(1).randomAddress, 0xFFFFFFu);
        return line.Gear(1).randomAddress;
    };
    EXPECT_EQ(drawn(5), drawn(5));
    EXPECT_NE(drawn(5), drawn(6));
}

TEST(SimLine, PhysicalSelectionAddressesThePickedGearInsteadOfTheSearchAddress) {
    SimLine line;
    line.Add(0x10, 1);
    line.Add(0x20, 2);
    Send(line, 0xA5, 0x00);
    Send(line, 0xBD, 0x00);
    EXPECT_EQ(Send(line, 0xBB, 0), kAnswerNoReply);
    EXPECT_EQ(Send(line, 0xA9, 0), kAnswerNoReply) << "left out of the compare process";
    line.Gear(1).physicallySelected = true;
    // The search address was never set here; the answer 5 comes from short address 2 of the picked
    // gear.
    EXPECT_EQ(Send(line, 0xBB, 0), 2 * 2 + 1);
    Send(line, 0xA1, 0);
    EXPECT_EQ(Send(line, 0xBB, 0), kAnswerNoReply);
}

TEST(SimLine, LevelsDtrAndScenes) {
    SimLine line;
    line.Add(0x10, 0);
    line.Add(0x20, 1);
    Send(line, 0x00, 40);    // direct arc power, short address 0
    Send(line, 0x02, 90);    // short address 1
    Send(line, 0xFF, 0x21);  // broadcast STORE ACTUAL LEVEL IN DTR
    // Each gear stores its own DTR, 40 and 90, so this has to precede the broadcast of 200 that
    // overwrites both levels.
    Send(line, 0xFF, 0x4F);  // broadcast STORE DTR AS SCENE 15
    Send(line, 0xFE, 200);
    EXPECT_EQ(Send(line, 0x01, 160), 200);
    Send(line, 0xFF, 0x1F);  // GO TO SCENE 15
    EXPECT_EQ(Send(line, 0x01, 160), 40);
    EXPECT_EQ(Send(line, 0x03, 160), 90);
    EXPECT_EQ(Send(line, 0xFF, 160), kAnswerMultipleReply);
    // Counts 0x21, 0x4F, 0x1F and the query 160; the level sent to 0xFE has another address byte.
    EXPECT_EQ(line.Count(0xFF), 4u);
    EXPECT_EQ(line.Count(0xFF, 0x1F), 1u);
}

}  // namespace sim_line_test
