// Writes to control gear on a line whose gear miss forward frames and whose
// answers get lost: a write counts as done only when the gear hold what it
// wrote; what they do not hold is named, and the engine's device copy is what
// the gear hold. The gear's own state on the line is the truth.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dali/e2_layout.h"
#include "engines/load_device_eng.h"
#include "engines/testing/ballast_line.h"
#include "engines/testing/network_fixture.h"
#include "network/dali_subnet.h"
#include "platform/testing/stress_rounds.h"

namespace write_check_test {

constexpr int kLed = BallastLine::kLedType;

// The bytes a configuration write stores.
std::vector<int> ConfigOffsets() {
    std::vector<int> offsets{LoadImage::kMaxLevel,     LoadImage::kMinLevel,  LoadImage::kSystemFailureLevel,
                             LoadImage::kPowerOnLevel, LoadImage::kFadeTime,  LoadImage::kFadeRate,
                             LoadImage::kGroupsLow,    LoadImage::kGroupsHigh};
    for (int n = 0; n < LoadImage::kSceneCount; ++n) offsets.push_back(LoadImage::kScene0 + n);
    return offsets;
}

std::vector<uint8_t> Bytes(const uint8_t* image) {
    std::vector<uint8_t> out;
    for (int offset : ConfigOffsets()) out.push_back(image[offset]);
    return out;
}

// A configuration the gear can hold (minimum at or above the physical 85).
void Want(CpLoadDeviceEng& engine, std::mt19937& random) {
    const auto pick = [&](int low, int high) {
        return static_cast<uint8_t>(std::uniform_int_distribution<int>(low, high)(random));
    };
    const uint8_t min = pick(85, 180);
    engine.SetByte(LoadImage::kMinLevel, min, false);
    engine.SetByte(LoadImage::kMaxLevel, pick(min, 254), false);
    engine.SetByte(LoadImage::kSystemFailureLevel, pick(0, 255), false);
    engine.SetByte(LoadImage::kPowerOnLevel, pick(1, 254), false);
    engine.SetByte(LoadImage::kFadeTime, pick(0, 15), false);
    engine.SetByte(LoadImage::kFadeRate, pick(1, 15), false);
    engine.SetByte(LoadImage::kGroupsLow, pick(0, 255), false);
    engine.SetByte(LoadImage::kGroupsHigh, pick(0, 255), false);
    for (int n = 0; n < LoadImage::kSceneCount; ++n)
        engine.SetByte(LoadImage::kScene0 + n, pick(0, 255), false);
}

class WriteCheckTest : public NetworkFixture<> {
protected:
    void SetUp() override { NewLine(3, 1); }

    // n gear at addresses 0..n-1 with configurations of their own, and their
    // engines read from them while the line is clean.
    void NewLine(int n, uint32_t seed) {
        engines.clear();
        net.reset();
        line = std::make_unique<BallastLine>(seed);
        for (int a = 0; a < n; ++a) {
            const std::size_t g =
                line->Add(0x100000u + static_cast<uint32_t>(a) * 0x1357u, static_cast<uint8_t>(a));
            line->WithGear(g, [a](CpLoadDeviceEng& gear) { ConfigureGear(gear, a + 5); });
        }
        OpenOn(*line);
        ASSERT_EQ(net->OpenPort("SIM"), 0);
        for (int a = 0; a < n; ++a) {
            engines.push_back(Add<CpLoadDeviceEng>(a, kLed, static_cast<uint8_t>(a)));
            ASSERT_EQ(engines.back()->ReadE2(0, -1), 0);
        }
    }
    std::vector<uint8_t> Gear(std::size_t g) {
        std::vector<uint8_t> out;
        line->WithGear(g, [&](CpLoadDeviceEng& gear) { out = Bytes(gear.GetImage()); });
        return out;
    }
    std::vector<std::string> Told() const {
        std::vector<std::string> texts;
        for (const auto& q : app.Questions()) texts.push_back(q.text);
        return texts;
    }

    std::unique_ptr<BallastLine> line;
    std::vector<CpLoadDeviceEng*> engines;
};

// One gear misses one chosen frame of the write: the first DTR (the store
// takes the DTR before it), one copy of a store sent twice (not executed), a
// scene's DTR, a copy of a group command, and a frame of the check itself.
// The write is done, and the gear, the image and the device copy agree.
TEST_F(WriteCheckTest, AMissedFrameIsWrittenAgainUntilTheGearHoldIt) {
    // Frames as the gear counts them: DTR 1, STORE MAX 2-3, DTR 4, STORE MIN
    // 5-6, ...; levels end at 24, scene n's DTR is 25 + 3n, groups from 73
    // (two copies each), the check's queries from 105.
    for (const int64_t nth : {1, 2, 3, 6, 13, 31, 33, 74, 100, 105, 110}) {
        SCOPED_TRACE(nth);
        NewLine(2, static_cast<uint32_t>(nth));
        std::mt19937 random(static_cast<uint32_t>(nth));
        Want(*engines[0], random);
        const std::vector<uint8_t> wanted = Bytes(engines[0]->GetImage());
        const std::vector<uint8_t> neighbour = Gear(1);
        line->MissFrame(0, nth);
        EXPECT_EQ(engines[0]->WriteE2(0, 128), CpLoadDeviceEng::kWriteDone);
        EXPECT_EQ(line->MissedCount(0), 1);
        EXPECT_EQ(Gear(0), wanted);
        EXPECT_EQ(Bytes(engines[0]->GetDeviceImage()), wanted);
        EXPECT_FALSE(engines[0]->ConfigDiffers());
        EXPECT_EQ(Gear(1), neighbour);
        EXPECT_TRUE(app.Questions().empty());
    }
}

// Settings the gear will not hold (a minimum below its physical minimum) and
// settings it never confirms (it hears nothing after the first store): named,
// device by device and setting by setting; the device copy and the image are
// what the gear hold, and what was not confirmed is written again next time.
TEST_F(WriteCheckTest, WhatTheGearDoNotHoldIsNamedAndShownAsTheGearHoldIt) {
    engines[0]->SetByte(LoadImage::kMinLevel, 10, false);
    engines[0]->SetByte(LoadImage::kScene0 + 2, 77, false);
    EXPECT_EQ(engines[0]->WriteE2(0, 128), CpDaliDeviceEngine::kWriteNotHeld);
    ASSERT_EQ(Told().size(), 1u);
    EXPECT_NE(Told()[0].find("Device 1 (LED)"), std::string::npos) << Told()[0];
    EXPECT_EQ(app.Questions()[0].caption, "CorvalaQuorell") << "the program's caption, as its other boxes";
    EXPECT_NE(Told()[0].find("Minimum Level"), std::string::npos) << Told()[0];
    EXPECT_EQ(Told()[0].find("Scene 3"), std::string::npos) << "scene 3 was held";
    EXPECT_EQ(Bytes(engines[0]->GetDeviceImage()), Gear(0));
    EXPECT_EQ(Bytes(engines[0]->GetImage()), Gear(0));
    EXPECT_EQ(engines[0]->GetImage()[LoadImage::kMinLevel], 85);

    // Deaf after the first DTR and store: the rest is not confirmed.
    const std::vector<uint8_t> before = Bytes(engines[1]->GetDeviceImage());
    engines[1]->SetByte(LoadImage::kScene0 + 5, 12, false);
    engines[1]->SetByte(LoadImage::kFadeRate, 3, false);
    for (int64_t nth = 4; nth < 2000; ++nth) line->MissFrame(1, nth);
    EXPECT_NE(engines[1]->WriteE2(0, 128), CpLoadDeviceEng::kWriteDone);
    ASSERT_EQ(Told().size(), 2u);
    EXPECT_NE(Told()[1].find("Device 2"), std::string::npos) << Told()[1];
    EXPECT_NE(Told()[1].find("did not confirm"), std::string::npos) << Told()[1];
    EXPECT_NE(Told()[1].find("Scene 6"), std::string::npos) << Told()[1];
    EXPECT_EQ(Bytes(engines[1]->GetDeviceImage()), before) << "nothing confirmed: the copy it had";
    EXPECT_TRUE(engines[1]->ConfigDiffers()) << "the next write sends it again";
}

// A scene stored (the actual level too), a scene removed, groups changed: a
// missed store or group command is sent again until the gear hold it, and the
// device copy holds it as well.
TEST_F(WriteCheckTest, SceneAndGroupChangesAreCheckedToo) {
    CpLoadDeviceEng& load = *engines[0];
    struct Step {
        const char* what;
        int64_t nth;
    };
    for (const Step step :
         {Step{"scene level, DTR", 1}, Step{"scene level, store copy", 3}, Step{"remove, first copy", 1},
          Step{"groups, second command", 4}, Step{"store actual level", 2}}) {
        SCOPED_TRACE(step.what);
        line->MissFrame(0, step.nth);
        const int64_t missed = line->MissedCount(0);
        const std::string what = step.what;
        int offset = LoadImage::kScene0 + 4;
        if (what.starts_with("scene level")) {
            load.SetSceneLevel(4, 123 + static_cast<int>(step.nth));
        } else if (what.starts_with("remove")) {
            load.RemoveFromScene(4);
        } else if (what.starts_with("groups")) {
            load.SetGroups(static_cast<uint16_t>(load.GetGroups() ^ 0x0F0F));
            offset = LoadImage::kGroupsLow;
        } else {
            load.StoreLevelAsScene(9);
            offset = LoadImage::kScene0 + 9;
        }
        EXPECT_EQ(line->MissedCount(0), missed + 1);
        EXPECT_EQ(Gear(0), Bytes(load.GetImage()));
        EXPECT_EQ(Bytes(load.GetDeviceImage()), Gear(0));
        EXPECT_EQ(load.GetDeviceImage()[offset], load.GetImage()[offset]);
    }
    EXPECT_TRUE(app.Questions().empty());
}

// A scene stored from the actual level at the broadcast address, one gear
// missing a copy of STORE ACTUAL LEVEL IN THE DTR (so it stores its old DTR):
// every gear is asked, and that one's scene is stored again from its level.
TEST_F(WriteCheckTest, AStoreAtTheBroadcastAddressIsCheckedGearByGear) {
    line->WithGear(1, [](CpLoadDeviceEng& gear) { gear.GetImage()[LoadImage::kScene0 + 6] = 17; });
    line->MissFrame(1, 1);
    net->StoreScene(0xFF, 6, false);
    EXPECT_EQ(line->MissedCount(1), 1);
    for (std::size_t g = 0; g < engines.size(); ++g) {
        SCOPED_TRACE(g);
        uint8_t level = 0;
        line->WithGear(g, [&](CpLoadDeviceEng& gear) { level = gear.GetActualLevel(); });
        EXPECT_EQ(Gear(g)[8 + 6], level) << "the gear's scene 7 is its level";
        EXPECT_EQ(engines[g]->GetDeviceImage()[LoadImage::kScene0 + 6], level);
    }
    EXPECT_TRUE(app.Questions().empty());
}

// Seeded rounds on lines losing 5 % of answers and 1 % of forward frames:
// no write is reported done while the gear hold other values, the device
// copy is what the gear hold (or, not confirmed, what it had), and nearly
// every write is done.
TEST_F(WriteCheckTest, RoundsOnALineLosingAnswersAndForwardFrames) {
    const int rounds = platform::testing::StressRounds(3, 1);
    constexpr int kWrites = 20;
    int writes = 0, done = 0, falseDone = 0, wrongCopies = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto seed = static_cast<uint32_t>(600 + round);
        NewLine(4, seed);
        line->SetLossRate(0.05, seed);
        line->SetForwardLossRate(0.01, seed + 1000);
        std::mt19937 random(seed);
        for (int w = 0; w < kWrites; ++w) {
            const auto g = static_cast<std::size_t>(random() % engines.size());
            CpLoadDeviceEng& engine = *engines[g];
            Want(engine, random);
            const std::vector<uint8_t> wanted = Bytes(engine.GetImage());
            const int result = engine.WriteE2(0, 128);
            ++writes;
            const std::vector<uint8_t> gear = Gear(g);
            if (result == CpLoadDeviceEng::kWriteDone) {
                ++done;
                if (gear != wanted) {
                    ++falseDone;
                    ADD_FAILURE() << "seed " << seed << " write " << w << ": done, but the gear differ";
                }
            }
            // Unconfirmed settings keep the copy they had, and may differ.
            if (result != CpDaliDeviceEngine::kWriteNotHeld && Bytes(engine.GetDeviceImage()) != gear) {
                ++wrongCopies;
                ADD_FAILURE() << "seed " << seed << " write " << w << ": the device copy is not the gear's";
            }
        }
    }
    std::printf("rounds %d, writes %d, done %d, done but different %d, wrong device copies %d\n", rounds,
                writes, done, falseDone, wrongCopies);
    EXPECT_EQ(falseDone, 0);
    EXPECT_EQ(wrongCopies, 0);
    EXPECT_GE(done * 100, writes * 95);
}

}  // namespace write_check_test
