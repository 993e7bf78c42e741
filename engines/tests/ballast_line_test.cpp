// The addressing transactions against a line of production ballast models:
// N load engines in the real network object, offline, so that every frame's
// answer is the merge (by the one bus rule) of the models' predictions and
// every frame then reaches every model. This is the pairing offline discovery
// stands on: search, program, verify and randomise as the network procedures
// run them, and a commissioning in which two ballasts share a random address.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dali/dali_helpers.h"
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
