// The ballast model inside every load engine, frame by frame: levels, the
// configuration commands and their send-twice rule, queries, addressing and
// the search and programming of short addresses (IEC 62386-102), with the
// model's own simplifications.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "dali/e2_layout.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "engines/tests/load_bytes.h"
#include "network/engine_owner.h"
#include "network/transaction.h"

namespace ballast_model_test {

// These tests drive one simulated ballast with raw frames and check what it answers and what it
// keeps. Send applies a frame and Ask predicts the answer without applying it. Results are then
// read back through query frames, the model state or the image bytes. Order matters throughout:
// the model remembers the last applied frame, so a configuration command acts on its second half
// or when flagged as sent twice, and addressing commands act after INITIALISE. Tables of cases
// cover single rules, and the last test runs a long pseudo-random sequence. The value 256 here
// means no answer, since it lies outside the answer bytes 0 to 255.
constexpr uint16_t kNone = 256;

// Short address 3: command address byte 0x07, direct arc power 0x06.
constexpr uint8_t kCmd = 0x07;
// The lowest bit of the address byte separates the two kinds of frame: 2 * 3 = 6 carries a level,
// 2 * 3 + 1 = 7 carries a command or query.
constexpr uint8_t kDapc = 0x06;
// The special command that loads the DTR. It has no short address in it, and the store commands
// below take their value from what it loaded last.
constexpr uint8_t kDtr = 0xA3;

// One 16-bit forward frame split into address byte and data byte, so that the case tables can list
// sequences compactly.
struct Frame {
    uint8_t a;
    uint8_t d;
    // When set, this single entry counts as a complete pair. When clear, the command has to appear
    // twice in a row in the list to take effect.
    bool twice = false;  // flagged as sent twice
};

// A ballast of type 6 (LED: minimum and physical minimum 85) at short address
// 3, random address FF FF 03, not attached to any network.
class BallastModelTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so level, DTR, last frame and image bytes
    // start afresh and no test depends on another.
    CpLoadDeviceEng gear{6, 3};

    // Receives the frame with apply set, so it changes the model and becomes the last frame for
    // the send-twice rule. The return value is the answer, or kNone when the ballast stays silent.
    uint16_t Send(uint8_t a, uint8_t d, bool twice = false, uint8_t bits = 16) {
        return gear.ReceiveFrame(BusRelation::Other, bits, MakeFrame(a, d), true, twice);
    }
    // Applies the frames in list order and drops their answers. The order is part of the test,
    // because each frame is what the next one is compared with.
    void Send(const std::vector<Frame>& frames) {
        for (const Frame& f : frames) Send(f.a, f.d, f.twice);
    }
    // A configuration command as the interface sends it: twice in a row.
    void SendTwice(uint8_t a, uint8_t d) {
        // Neither frame is flagged, so the pair is recognised by the model itself: the first is
        // remembered and the second matches it.
        Send(a, d);
        Send(a, d);
    }
    // The answer without applying the frame.
    uint16_t Ask(uint8_t a, uint8_t d, uint8_t bits = 16) {
        // With apply off the frame is not remembered either, so a query asked this way between two
        // halves of a command does not break the pair.
        return gear.ReceiveFrame(BusRelation::Other, bits, MakeFrame(a, d), false, false);
    }
    uint16_t Query(uint8_t d) { return Ask(kCmd, d); }
    // Reads one byte of the ballast's image. A failed read is reported as a test failure but does
    // not stop the test, and 0 is then returned.
    uint8_t Byte(int offset) {
        uint8_t v = 0;
        EXPECT_TRUE(gear.GetByte(offset, v));
        return v;
    }
    // Puts a value straight into the image without sending frames, so a test can set up scenes,
    // groups or limits without the DTR and the send-twice rule.
    void SetByte(int offset, uint8_t value) { gear.SetByte(offset, value, false); }
};

// ---------------------------------------------------------------------------
// Levels

struct LevelCase {
    const char* name;
    // Apart from 0, the table uses start levels from 85 to 254. They are inside the default
    // limits, so the start frame leaves no limit error and the flag tested comes from the listed
    // frames.
    int start;  // level set first by direct arc power (0: OFF)
    std::vector<Frame> frames;
    int level;
    bool limitError;
};

// Takes the ballast and helpers from the fixture and the case from GoogleTest's parameter
// interface, so each table row runs as a test of its own.
class BallastLevelTest : public BallastModelTest, public ::testing::WithParamInterface<LevelCase> {};

// Sets the start level, applies the frames, then checks the result twice: in the model and through
// the queries that a controller would use.
TEST_P(BallastLevelTest, LevelAfterFrames) {
    const LevelCase& c = GetParam();
    if (c.start == 0) {
        Send(kCmd, 0);
    } else {
        Send(kDapc, static_cast<uint8_t>(c.start));
    }
    Send(c.frames);
    EXPECT_EQ(gear.GetActualLevel(), c.level);
    EXPECT_EQ(gear.GetModelState().limitError, c.limitError);
    // A yes/no query answers 255 for yes and says nothing for no, so the absence of a limit error
    // shows as kNone and not as 0.
    EXPECT_EQ(Query(148), c.limitError ? 255 : kNone) << "QUERY LIMIT ERROR";
    EXPECT_EQ(Query(160), c.level) << "QUERY ACTUAL LEVEL";
}

// Steps are clamped to 85 and 254. UP from 252 would give 256 and stops at 254; DOWN from 87 would
// give 83 and stops at 85. The limit error differs by command: DOWN cut short at the minimum sets
// it while UP cut short at the maximum does not, and STEP UP at 254 sets it while STEP DOWN at 85
// does not. Commands 3 and 1 never light a ballast that is off, but command 8 does, at the
// minimum.
INSTANTIATE_TEST_SUITE_P(
    Commands, BallastLevelTest,
    ::testing::Values(LevelCase{"OffThenStepUpStaysOff", 100, {{kCmd, 0}, {kCmd, 3}}, 0, false},
                      LevelCase{"OnAndStepUpFromOffGivesMin", 0, {{kCmd, 8}}, 85, false},
                      LevelCase{"OnAndStepUp", 100, {{kCmd, 8}}, 101, false},
                      LevelCase{"OnAndStepUpAtTop", 254, {{kCmd, 8}}, 254, false},
                      LevelCase{"Dapc255IsMaxWithLimitError", 100, {{kDapc, 255}}, 254, true},
                      LevelCase{"DapcBelowMinIsMinWithLimitError", 100, {{kDapc, 10}}, 85, true},
                      LevelCase{"NextLevelClearsLimitError", 100, {{kDapc, 255}, {kDapc, 120}}, 120, false},
                      LevelCase{"DapcZeroIsOff", 100, {{kDapc, 0}}, 0, false},
                      LevelCase{"UpStepsByFour", 100, {{kCmd, 1}}, 104, false},
                      LevelCase{"UpStopsAtMax", 252, {{kCmd, 1}}, 254, false},
                      LevelCase{"UpWhenOffStaysOff", 0, {{kCmd, 1}}, 0, false},
                      LevelCase{"DownStepsByFour", 100, {{kCmd, 2}}, 96, false},
                      LevelCase{"DownStopsAtMin", 87, {{kCmd, 2}}, 85, true},
                      LevelCase{"StepUp", 100, {{kCmd, 3}}, 101, false},
                      LevelCase{"StepUpAtMax", 254, {{kCmd, 3}}, 254, true},
                      LevelCase{"StepDown", 100, {{kCmd, 4}}, 99, false},
                      LevelCase{"StepDownAtMin", 85, {{kCmd, 4}}, 85, false},
                      LevelCase{"StepDownWhenOffStaysOff", 0, {{kCmd, 4}}, 0, false},
                      LevelCase{"RecallMax", 100, {{kCmd, 5}}, 254, false},
                      LevelCase{"RecallMinFromOff", 0, {{kCmd, 6}}, 85, false},
                      LevelCase{"StepDownAndOffAtMin", 85, {{kCmd, 7}}, 0, false},
                      LevelCase{"StepDownAndOffAboveMin", 100, {{kCmd, 7}}, 99, false},
                      LevelCase{"BroadcastDapc", 100, {{0xFE, 150}}, 150, false},
                      LevelCase{"OtherShortAddressIgnored", 100, {{0x08, 150}, {0x09, 0}}, 100, false},
                      LevelCase{
                          "UnaddressedRangeIgnored", 100, {{0xF8, 150}, {0xF9, 0}, {0xE0, 10}}, 100, false},
                      LevelCase{"EvenSpecialRangeIgnored", 100, {{0xA2, 10}, {0xDE, 10}}, 100, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The scene number is part of the command, 16 plus the scene. The value 255 in a scene means that
// the ballast takes no part in it, so its level stays at 200 and does not go to the maximum as
// direct arc power 255 would.
TEST_F(BallastModelTest, GoToSceneTakesTheSceneLevelUnlessMasked) {
    SetByte(LoadImage::kScene0 + 2, 200);
    Send(kDapc, 100);
    Send(kCmd, 16 + 2);
    EXPECT_EQ(gear.GetActualLevel(), 200);
    Send(kCmd, 16 + 5);  // scene 5 is 255: not in the scene
    EXPECT_EQ(gear.GetActualLevel(), 200);
}

TEST_F(BallastModelTest, GroupAddressesFollowTheGroupBytes) {
    Send(kDapc, 100);
    // Group 9: address byte 0x92 / 0x93; byte 48 bit 1.
    Send(0x92, 150);
    // Until the membership bit is set, the group frame changes no level and the group query gets
    // no answer.
    EXPECT_EQ(gear.GetActualLevel(), 100);
    EXPECT_EQ(Ask(0x93, 145), kNone);
    // Groups 8 to 15 are in the high byte, so group 9 is bit 9 - 8 = 1, which is 0x02.
    SetByte(LoadImage::kGroupsHigh, 0x02);
    Send(0x92, 150);
    EXPECT_EQ(gear.GetActualLevel(), 150);
    EXPECT_EQ(Ask(0x93, 145), 255);
    // Group 2: byte 49 bit 2.
    EXPECT_EQ(Ask(0x85, 145), kNone);
    // Group 2 has the address byte 0x80 + 2 * 2 + 1 = 0x85 for commands, and its bit in the low
    // byte is 1 << 2 = 0x04.
    SetByte(LoadImage::kGroupsLow, 0x04);
    EXPECT_EQ(Ask(0x85, 145), 255);
}

// Tries address bytes that do not select this ballast, including 0x09, which is short address 4,
// with queries that it would otherwise answer.
TEST_F(BallastModelTest, AddressBytesThatAddressNoGearAreNeverAnswered) {
    for (int a : {0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xE1, 0xF7, 0x09}) {
        for (int d : {144, 145, 160, 165}) {
            EXPECT_EQ(Ask(static_cast<uint8_t>(a), static_cast<uint8_t>(d)), kNone)
                << std::hex << a << " " << d;
        }
    }
    // The counterpart to the loop: the same query is answered when the address byte does reach the
    // ballast, so the silence above is due to the address.
    EXPECT_EQ(Ask(0xFF, 145), 255) << "broadcast";
}

// ---------------------------------------------------------------------------
// Configuration commands: DTR, store, scenes and groups

enum class Repeat { Once, TwiceInARow, Flagged };

// One store: the DTR is loaded, the command is sent in one of the three ways, and one image byte
// is compared.
struct StoreCase {
    const char* name;
    uint8_t dtr;
    uint8_t command;
    Repeat repeat;
    // Image offset of the byte read back. For a command that must do nothing, expected is the
    // value the byte had before.
    int offset;
    uint8_t expected;
};

class BallastStoreTest : public BallastModelTest, public ::testing::WithParamInterface<StoreCase> {};

// Presets scene 3 to 40 and group 2 as the only low group, so that a command that wrongly acts, or
// fails to act, is visible. Adding group 0 must keep group 2: 0x04 | 0x01 = 0x05.
TEST_P(BallastStoreTest, StoresFromTheDtr) {
    const StoreCase& c = GetParam();
    SetByte(LoadImage::kScene0 + 3, 40);
    SetByte(LoadImage::kGroupsLow, 0x04);
    Send(kDtr, c.dtr);
    // Once leaves the pair incomplete. TwiceInARow completes it with two applied frames, and
    // Flagged with a single frame that carries the sent-twice mark.
    switch (c.repeat) {
    case Repeat::Once: Send(kCmd, c.command); break;
    case Repeat::TwiceInARow: SendTwice(kCmd, c.command); break;
    case Repeat::Flagged: Send(kCmd, c.command, true); break;
    }
    EXPECT_EQ(Byte(c.offset), c.expected);
}

// The stored value is limited to what the byte may hold. Minimum 50 becomes 85, the physical
// minimum, and 255 becomes 254, the maximum in force. Power-on level 0 becomes 1 and 255 becomes
// 254, while the system failure level keeps 255. Fade time 20 and fade rate 16 both become 15.
// Scene and group numbers are in the command, as in 64 + 3 or 96 + 9, and only the scene store
// takes its value from the DTR.
INSTANTIATE_TEST_SUITE_P(
    Commands, BallastStoreTest,
    ::testing::Values(
        StoreCase{"MinOnceDoesNothing", 120, 43, Repeat::Once, LoadImage::kMinLevel, 85},
        StoreCase{"MinTwice", 120, 43, Repeat::TwiceInARow, LoadImage::kMinLevel, 120},
        StoreCase{"MinFlagged", 120, 43, Repeat::Flagged, LoadImage::kMinLevel, 120},
        StoreCase{"MinBelowPhysicalMinimum", 50, 43, Repeat::Flagged, LoadImage::kMinLevel, 85},
        StoreCase{"MinAboveMax", 255, 43, Repeat::Flagged, LoadImage::kMinLevel, 254},
        StoreCase{"Max255", 255, 42, Repeat::Flagged, LoadImage::kMaxLevel, 254},
        StoreCase{"MaxBelowPhysicalMinimum", 10, 42, Repeat::Flagged, LoadImage::kMaxLevel, 85},
        StoreCase{"MaxOnceDoesNothing", 200, 42, Repeat::Once, LoadImage::kMaxLevel, 254},
        StoreCase{"SystemFailure", 200, 44, Repeat::Flagged, LoadImage::kSystemFailureLevel, 200},
        StoreCase{"SystemFailureMask", 255, 44, Repeat::Flagged, LoadImage::kSystemFailureLevel, 255},
        StoreCase{"PowerOn", 100, 45, Repeat::Flagged, LoadImage::kPowerOnLevel, 100},
        StoreCase{"PowerOnZeroIsOne", 0, 45, Repeat::Flagged, LoadImage::kPowerOnLevel, 1},
        StoreCase{"PowerOn255Is254", 255, 45, Repeat::Flagged, LoadImage::kPowerOnLevel, 254},
        StoreCase{"FadeTime", 5, 46, Repeat::TwiceInARow, LoadImage::kFadeTime, 5},
        StoreCase{"FadeTimeLimited", 20, 46, Repeat::Flagged, LoadImage::kFadeTime, 15},
        StoreCase{"FadeRateLimited", 16, 47, Repeat::Flagged, LoadImage::kFadeRate, 15},
        StoreCase{"FadeRateZeroAccepted", 0, 47, Repeat::Flagged, LoadImage::kFadeRate, 0},
        StoreCase{"SceneStore", 77, 64 + 3, Repeat::Flagged, LoadImage::kScene0 + 3, 77},
        StoreCase{"SceneStoreOnce", 77, 64 + 3, Repeat::Once, LoadImage::kScene0 + 3, 40},
        StoreCase{"SceneStore15", 9, 79, Repeat::Flagged, LoadImage::kScene0 + 15, 9},
        StoreCase{"RemoveFromScene", 0, 80 + 3, Repeat::Flagged, LoadImage::kScene0 + 3, 255},
        StoreCase{"AddToGroup9", 0, 96 + 9, Repeat::Flagged, LoadImage::kGroupsHigh, 0x02},
        StoreCase{"AddToGroup0", 0, 96 + 0, Repeat::Flagged, LoadImage::kGroupsLow, 0x05},
        StoreCase{"AddToGroupOnce", 0, 96 + 0, Repeat::Once, LoadImage::kGroupsLow, 0x04},
        StoreCase{"RemoveFromGroup2", 0, 112 + 2, Repeat::Flagged, LoadImage::kGroupsLow, 0x00},
        StoreCase{"StoreDtrAsShortAddressNotModelled", 9, 128, Repeat::Flagged, LoadImage::kShortAddress, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The two halves must be adjacent among the applied frames. The second command 43 fails to pair
// with the first because of the query between them, but it becomes a new first half, so the third
// one completes the pair.
TEST_F(BallastModelTest, RepeatedMeansTheSameFrameTwiceInARow) {
    Send(kDtr, 120);
    Send(kCmd, 43);
    Send(kCmd, 145);  // another frame between the two
    Send(kCmd, 43);
    EXPECT_EQ(Byte(LoadImage::kMinLevel), 85);
    // A prediction of another frame does not count as a frame on the bus.
    Ask(kCmd, 145);
    Send(kCmd, 43);
    EXPECT_EQ(Byte(LoadImage::kMinLevel), 120);
}

// Any frame between the two halves of a configuration command breaks the
// pair, also one this gear has nothing to do with; and such a frame sent twice
// counts as repeated like any other.
TEST_F(BallastModelTest, FramesForOthersStillBreakARepeatedPair) {
    // A frame to put between the two halves, with its length, since the model compares the number
    // of bits as well as the value.
    struct Between {
        const char* name;
        uint8_t bits;
        uint32_t frame;
    };
    const Between cases[] = {
        {"another short address", 16, MakeFrame(0x09, 5)},
        {"a deleted short address", 16, MakeFrame(0x7F, 5)},
        {"a backward frame", 8, 0x43},
        {"an address byte nobody answers", 16, MakeFrame(0xE1, 0)},
        {"a 17-bit frame to another address", 17, MakeFrame(0x09, 43)},
        {"a group this gear is not in", 16, MakeFrame(0x83, 5)},
    };
    for (const Between& c : cases) {
        // A new ballast for each case, so the minimum starts at 85 and no remembered frame is left
        // over from the case before.
        CpLoadDeviceEng fresh(6, 3);
        auto send = [&fresh](uint8_t bits, uint32_t frame) {
            // Uses the bus entry point, which returns no answer. The frames are not flagged as
            // sent twice, so pairs have to be found by comparison with the last frame.
            fresh.OnBusFrame(BusRelation::Other, bits, frame, kNone, false, false);
        };
        send(16, MakeFrame(kDtr, 120));
        send(16, MakeFrame(kCmd, 43));
        send(c.bits, c.frame);
        send(16, MakeFrame(kCmd, 43));
        uint8_t min = 0;
        fresh.GetByte(LoadImage::kMinLevel, min);
        // The command was sent twice, but not in a row, so the DTR value 120 must not have reached
        // the minimum level.
        EXPECT_EQ(min, 85) << c.name;
        // Shows that the frame in between really is not for this ballast. It is only predicted
        // here, so the remembered frame stays as it was.
        EXPECT_EQ(fresh.ReceiveFrame(BusRelation::Other, c.bits, c.frame, false, false), kNone) << c.name;

        // The first of these two follows command 43 and so matches nothing. The second matches the
        // first and must set the repeated flag, although the ballast does not act on the frame.
        send(c.bits, c.frame);
        send(c.bits, c.frame);
        const CBallastModel::State state = fresh.GetModelState();
        EXPECT_TRUE(state.repeated) << c.name;
        EXPECT_EQ(state.lastBits, c.bits) << c.name;
        EXPECT_EQ(state.lastFrame, c.frame) << c.name;
        // An adjacent pair still works after all this. The DTR has kept its 120, because none of
        // the frames in between loads it.
        send(16, MakeFrame(kCmd, 43));
        send(16, MakeFrame(kCmd, 43));
        fresh.GetByte(LoadImage::kMinLevel, min);
        EXPECT_EQ(min, 120) << c.name;
    }
}

// Storing a limit also moves the present level into the new range at once: 200 drops to the new
// maximum 150, and later 100 rises to the new minimum 120.
TEST_F(BallastModelTest, LevelsAreClampedAfterMinAndMaxChange) {
    Send(kDapc, 200);
    Send(kDtr, 150);
    Send(kCmd, 42, true);  // max 150
    EXPECT_EQ(gear.GetActualLevel(), 150);
    Send(kDapc, 100);
    Send(kDtr, 120);
    Send(kCmd, 43, true);  // min 120
    EXPECT_EQ(gear.GetActualLevel(), 120);
}

// With the minimum at 120, storing 100 as maximum is raised to 120. Minimum and maximum may then
// be equal, which leaves 120 as the one level that direct arc power 200 can reach.
TEST_F(BallastModelTest, MaxNeverGoesBelowMin) {
    Send(kDtr, 120);
    Send(kCmd, 43, true);
    Send(kDtr, 100);
    Send(kCmd, 42, true);
    EXPECT_EQ(Byte(LoadImage::kMaxLevel), 120);
    EXPECT_EQ(Byte(LoadImage::kMinLevel), 120);
    Send(kDapc, 200);
    EXPECT_EQ(gear.GetActualLevel(), 120);
}

// Moves fade time, a group and the level away from their defaults first, so that the reset has
// something to undo. A single RESET must leave them alone, like any other half of a pair.
TEST_F(BallastModelTest, ResetRestoresTheDefaults) {
    Send(kDtr, 5);
    Send(kCmd, 46, true);
    Send(kCmd, 96 + 4, true);
    Send(kDapc, 100);
    Send(kCmd, 32);  // RESET once: nothing
    EXPECT_EQ(Byte(LoadImage::kFadeTime), 5);
    SendTwice(kCmd, 32);
    EXPECT_EQ(Byte(LoadImage::kFadeTime), 0);
    EXPECT_EQ(gear.GetGroups(), 0);
    EXPECT_EQ(gear.GetActualLevel(), 254);
    EXPECT_TRUE(gear.IsInResetState());
    // The answer here is the value 0, not silence: a content query always has a byte to return,
    // unlike a yes/no query.
    EXPECT_EQ(Query(152), 0) << "DTR cleared";
    EXPECT_EQ(Query(149), 255) << "QUERY RESET STATE";
}

// Command 33 works in the opposite direction to the store commands: it copies the present level
// into the DTR, where the content query reads it.
TEST_F(BallastModelTest, StoreActualLevelInDtr) {
    Send(kDapc, 99);
    SendTwice(kCmd, 33);
    EXPECT_EQ(Query(152), 99);
}

// ---------------------------------------------------------------------------
// Queries

TEST_F(BallastModelTest, AfterConstruction) {
    EXPECT_EQ(Query(160), 254) << "QUERY ACTUAL LEVEL";
    EXPECT_EQ(Query(155), kNone) << "QUERY POWER FAILURE";
    // Lamp on, reset state (no fade: levels are reached at once).
    EXPECT_EQ(Query(144), 0x24) << "QUERY STATUS";
    // All ones is the highest search address, so a COMPARE straight after INITIALISE matches
    // whatever the random address is.
    EXPECT_EQ(gear.GetModelState().searchAddress, 0xFFFFFFu);
}

// Level 10 is raised to 85, which sets the limit error. The status is 0x04 lamp on + 0x08 limit
// error + 0x20 reset state = 0x2C, so a present level other than 254 does not end the reset state.
TEST_F(BallastModelTest, StatusOfALimitedLevelAtResetValues) {
    Send(kDapc, 10);
    EXPECT_EQ(Query(144), 0x2C);
}

// A status without any bit set is given as no answer and not as 0. The changed power-on level
// clears the reset bit and OFF clears the lamp bit, which leaves nothing to report.
TEST_F(BallastModelTest, StatusOfAnOffConfiguredBallastIsNoAnswer) {
    Send(kDtr, 100);
    Send(kCmd, 45, true);  // power-on level 100: not the reset state
    Send(kCmd, 0);
    EXPECT_EQ(Query(144), kNone);
}

// Builds the status byte bit by bit. The changed power-on level keeps the reset bit 0x20 out of
// all the values compared here.
TEST_F(BallastModelTest, StatusBits) {
    SetByte(LoadImage::kPowerOnLevel, 100);  // away from the reset values
    gear.SetActualLevel(0);
    EXPECT_EQ(Query(144), kNone);
    // Lamp on, never "fade running": the model reaches every level at once.
    gear.SetActualLevel(100);
    EXPECT_EQ(Query(144), 0x04);
    // 255 is above the maximum, so the limit error bit 0x08 joins the lamp bit 0x04.
    gear.SetActualLevel(255);
    EXPECT_EQ(Query(144), 0x04 | 0x08);

    // Power failure as read from the gear, cleared by the next level.
    gear.SetActualLevel(100);
    const auto answers = load_bytes::ConfigAnswers({{155, 255},
                                                    {160, 0},
                                                    {161, 254},
                                                    {162, 85},
                                                    {163, 100},
                                                    {164, 254},
                                                    {165, 0x07},
                                                    {192, 0},
                                                    {193, 0}},
                                                   255);
    // The answers report a power failure and level 0, so the lamp bit goes and 0x80 stands alone.
    // The power-on level is again 100, which keeps the reset bit clear.
    gear.ApplyConfigAnswers(answers.data());
    EXPECT_EQ(Query(144), 0x80);
    EXPECT_EQ(Query(155), 255);
    // Any level command ends the power failure, even one that switches off, as here.
    Send(kDapc, 0);
    EXPECT_EQ(Query(155), kNone);
}

struct AnswerCase {
    const char* name;
    uint8_t query;
    uint16_t answer;
};

// Every query case runs against the same prepared ballast, so one set of values serves the whole
// table.
class BallastAnswerTest : public BallastModelTest, public ::testing::WithParamInterface<AnswerCase> {
protected:
    // All the values differ from each other, so an answer taken from the wrong byte would show.
    // The limits are set before the level: 170 lies between 90 and 250 and causes no limit error.
    // The DTR is loaded with 42 at the end.
    void SetUp() override {
        SetByte(LoadImage::kMaxLevel, 250);
        SetByte(LoadImage::kMinLevel, 90);
        SetByte(LoadImage::kSystemFailureLevel, 200);
        SetByte(LoadImage::kPowerOnLevel, 180);
        SetByte(LoadImage::kFadeTime, 5);
        SetByte(LoadImage::kFadeRate, 7);
        SetByte(LoadImage::kGroupsLow, 0x81);
        SetByte(LoadImage::kGroupsHigh, 0x42);
        SetByte(LoadImage::kScene0 + 4, 123);
        SetByte(LoadImage::kRandomHigh, 0x12);
        SetByte(LoadImage::kRandomMiddle, 0x34);
        SetByte(LoadImage::kRandomLow, 0x56);
        Send(kDapc, 170);
        Send(kDtr, 42);
    }
};

// Asks by short address and by broadcast, which must agree. Both are predictions, so neither
// influences the other.
TEST_P(BallastAnswerTest, Answers) {
    const AnswerCase& c = GetParam();
    EXPECT_EQ(Query(c.query), c.answer);
    EXPECT_EQ(Ask(0xFF, c.query), c.answer) << "broadcast";
}

// Fade time and fade rate share one answer byte: 5 * 16 + 7 = 0x57. Scenes are asked with 176 plus
// the scene number, and an unused scene answers 255. An unlisted query and a command such as 5
// give no answer, while the version number does answer, with 0.
INSTANTIATE_TEST_SUITE_P(
    Queries, BallastAnswerTest,
    ::testing::Values(AnswerCase{"ControlGear", 145, 255}, AnswerCase{"LampFailureNotModelled", 146, kNone},
                      AnswerCase{"LampPowerOn", 147, 255}, AnswerCase{"LimitErrorNone", 148, kNone},
                      AnswerCase{"ResetStateNone", 149, kNone},
                      AnswerCase{"MissingShortAddressNone", 150, kNone},
                      AnswerCase{"VersionNumberZero", 151, 0}, AnswerCase{"ContentDtr", 152, 42},
                      AnswerCase{"DeviceType", 153, 6}, AnswerCase{"PhysicalMinimum", 154, 85},
                      AnswerCase{"PowerFailureNone", 155, kNone}, AnswerCase{"ActualLevel", 160, 170},
                      AnswerCase{"MaxLevel", 161, 250}, AnswerCase{"MinLevel", 162, 90},
                      AnswerCase{"PowerOnLevel", 163, 180}, AnswerCase{"SystemFailureLevel", 164, 200},
                      AnswerCase{"FadeTimeHighNibbleRateLow", 165, 0x57},
                      AnswerCase{"Scene0Masked", 176, 255}, AnswerCase{"Scene4", 180, 123},
                      AnswerCase{"Groups0To7", 192, 0x81}, AnswerCase{"Groups8To15", 193, 0x42},
                      AnswerCase{"RandomHigh", 194, 0x12}, AnswerCase{"RandomMiddle", 195, 0x34},
                      AnswerCase{"RandomLow", 196, 0x56}, AnswerCase{"UnlistedQuery", 197, kNone},
                      AnswerCase{"Command", 5, kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// The reset values include a minimum of 85, so a new ballast of type 4, whose minimum starts at 1,
// does not count as reset and stays silent when asked.
TEST_F(BallastModelTest, ResetStateIsJudgedAgainstMinimum85) {
    CpLoadDeviceEng dimmer(4, 3);  // defaults: minimum 1
    EXPECT_FALSE(dimmer.IsInResetState());
    EXPECT_EQ(dimmer.ReceiveFrame(0, 16, MakeFrame(kCmd, 149), false, false), kNone);
}

// Offers frames that would change level, DTR and last frame if applied. The last frame matters as
// much as the rest: a remembered prediction could complete or break a pair on the real bus.
TEST_F(BallastModelTest, PredictionChangesNothing) {
    const auto before = gear.GetModelState();
    Ask(kDapc, 10);
    Ask(kCmd, 0);
    Ask(kDtr, 77);
    Ask(0xA5, 0);
    const auto after = gear.GetModelState();
    EXPECT_EQ(after.actualLevel, before.actualLevel);
    EXPECT_EQ(after.dtr, before.dtr);
    EXPECT_EQ(after.initialised, before.initialised);
    EXPECT_EQ(after.lastFrame, before.lastFrame);
}

TEST_F(BallastModelTest, PredictReplyOnlyWhileEmulatingReplies) {
    // Starts at 0, which is a valid answer byte, so the check for kNone proves that the call wrote
    // to it.
    uint16_t answer = 0;
    EXPECT_EQ(gear.PredictReply(0, 16, MakeFrame(kCmd, 160), answer), 0);
    EXPECT_EQ(answer, kNone);
    gear.SetReplyEmulation(true);
    // The return value is 0 with emulation on or off, so a caller has to look at the answer itself
    // to learn whether there was a reply.
    EXPECT_EQ(gear.PredictReply(0, 16, MakeFrame(kCmd, 160), answer), 0);
    EXPECT_EQ(answer, 254);
}

// ---------------------------------------------------------------------------
// The maker's 17-bit frames and backward frames

TEST_F(BallastModelTest, ExtendedFramesAreNotStandardQueries) {
    EXPECT_EQ(Ask(kCmd, 154, 17), kNone) << "Read E2 is not QUERY PHYSICAL MINIMUM LEVEL";
    EXPECT_EQ(Ask(kCmd, 155, 17), kNone);
    EXPECT_EQ(Ask(kCmd, 229, 17), kNone);
    EXPECT_EQ(Ask(0xBB, 0, 17), kNone);
    // The same two bytes at 16 bits are the standard query and answer 85, so the length alone made
    // the difference above.
    EXPECT_EQ(Ask(kCmd, 154, 16), 85);
}

// The length also selects the store rule. At 17 bits the DTR value goes in unchanged; at 16 bits 0
// becomes 1 and 255 becomes 254. The DTR is loaded again in between, so that each store stands by
// itself.
TEST_F(BallastModelTest, ExtendedPowerOnStoreKeepsZeroAnd255) {
    for (uint8_t level : {uint8_t{0}, uint8_t{255}}) {
        Send(kDtr, level);
        Send(kCmd, 45, true, 17);
        EXPECT_EQ(Byte(LoadImage::kPowerOnLevel), level);
        Send(kDtr, level);
        Send(kCmd, 45, true, 16);
        EXPECT_EQ(Byte(LoadImage::kPowerOnLevel), level == 0 ? 1 : 254);
    }
}

TEST_F(BallastModelTest, BackwardFramesAddressNoGear) {
    Send(kDapc, 100);
    Send(0x00, 0x10, false, 8);  // an answer byte 0x10 would be DAPC 16 to address 0
    // A ballast at address 0 is the one that a misread answer byte would hit. Level 16 would be
    // raised to its minimum 85, so a level still at 254 shows that the frame was ignored.
    CpLoadDeviceEng gear0(6, 0);
    gear0.ReceiveFrame(0, 8, 0x10, true, false);
    EXPECT_EQ(gear0.GetActualLevel(), 254);
    EXPECT_EQ(gear.GetActualLevel(), 100);
}

// ---------------------------------------------------------------------------
// Addressing: initialise, search, withdraw, program, verify

struct AddressingCase {
    const char* name;
    int shortAddress;  // the ballast's, 255 unaddressed
    // Stands for the gear having been picked by hand. This takes the place of the match between
    // random address and search address.
    bool physicallyPicked;
    std::vector<Frame> frames;
    // The closing question, usually COMPARE (0xA9), QUERY SHORT ADDRESS (0xBB) or VERIFY (0xB9),
    // shows the state that the frames have left behind.
    uint8_t queryA;  // then this frame is asked (not applied)
    uint8_t queryD;
    uint16_t answer;
    // Checked in all cases, so that a sequence which should not program anything is also shown to
    // leave the address alone.
    int shortAddressAfter;
};

// INITIALISE with data byte 0 concerns all gear, whatever its address. It is flagged because the
// command follows the send-twice rule.
constexpr Frame kInit0{0xA5, 0x00, true};
constexpr Frame kSearchFFFFFF[] = {{0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}};

// INITIALISE has to come first, because search bytes are ignored by gear that is not initialised.
// The three bytes then set the high, middle and low part of the search address.
std::vector<Frame> Search(uint8_t h, uint8_t m, uint8_t l) {
    return {kInit0, {0xB1, h}, {0xB3, m}, {0xB5, l}};
}
// Takes the list by value and appends to the copy, so a case can extend a common start such as
// Search with its own frames.
std::vector<Frame> Plus(std::vector<Frame> frames, std::initializer_list<Frame> more) {
    frames.insert(frames.end(), more);
    return frames;
}

// Gear answers COMPARE when its random address is not above the search address: FF FF 03 answers
// at FF FF 03 and FF FF FF, but not at FF FF 02. Withdrawing, programming and asking for the
// address need an exact match or a physical selection.
class BallastAddressingTest : public ::testing::TestWithParam<AddressingCase> {};

// Example: after Search(0xFF, 0xFF, 0x03) the ballast matches exactly. Program byte 2 * 9 + 1 = 19
// gives it address 9, VERIFY with 19 answers 255, and the address afterwards is 9. With search
// address FF FF 04 the same program byte changes nothing.
TEST_P(BallastAddressingTest, Answer) {
    const AddressingCase& c = GetParam();
    CpLoadDeviceEng gear(6, static_cast<uint8_t>(c.shortAddress == 255 ? 0 : c.shortAddress));
    // The unaddressed ballast is constructed with address 0 and its address byte is then
    // overwritten with 255, the value for no address.
    if (c.shortAddress == 255) gear.SetByte(LoadImage::kShortAddress, 255, false);
    // Set before the frames are sent; the cases that use it rely on the selection outlasting the
    // INITIALISE that follows.
    gear.SetPhysicallySelected(c.physicallyPicked ? 1 : 0);
    for (const Frame& f : c.frames) gear.ReceiveFrame(0, 16, MakeFrame(f.a, f.d), true, f.twice);
    EXPECT_EQ(gear.ReceiveFrame(0, 16, MakeFrame(c.queryA, c.queryD), false, false), c.answer);
    EXPECT_EQ(gear.GetShortAddress(), c.shortAddressAfter);
}

// Random address of a ballast at short address 3: FF FF 03.
INSTANTIATE_TEST_SUITE_P(
    Special, BallastAddressingTest,
    ::testing::Values(
        AddressingCase{"CompareNotInitialised", 3, false, {}, 0xA9, 0, kNone, 3},
        AddressingCase{"CompareAtSearchFFFFFF", 3, false, Search(0xFF, 0xFF, 0xFF), 0xA9, 0, 255, 3},
        AddressingCase{"CompareEqual", 3, false, Search(0xFF, 0xFF, 0x03), 0xA9, 0, 255, 3},
        AddressingCase{"CompareBelow", 3, false, Search(0xFF, 0xFF, 0x02), 0xA9, 0, kNone, 3},
        AddressingCase{"CompareHigh7F", 3, false, Search(0x7F, 0xFF, 0xFF), 0xA9, 0, kNone, 3},
        AddressingCase{"InitialiseOnceIsNotEnough", 3, false, {{0xA5, 0}}, 0xA9, 0, kNone, 3},
        AddressingCase{"InitialiseTwiceInARow", 3, false, {{0xA5, 0}, {0xA5, 0}}, 0xA9, 0, 255, 3},
        AddressingCase{"InitialiseOwnAddress", 3, false, {{0xA5, 7, true}}, 0xA9, 0, 255, 3},
        AddressingCase{"InitialiseOtherAddress", 3, false, {{0xA5, 9, true}}, 0xA9, 0, kNone, 3},
        AddressingCase{
            "InitialiseUnaddressedOnlyWhenAddressed", 3, false, {{0xA5, 255, true}}, 0xA9, 0, kNone, 3},
        AddressingCase{"InitialiseUnaddressed", 255, false, {{0xA5, 255, true}}, 0xA9, 0, 255, 255},
        AddressingCase{"WithdrawOnEquality", 3, false,
                       Plus(Search(0xFF, 0xFF, 0x03), {{0xAB, 0}, {0xB5, 0xFF}}), 0xA9, 0, kNone, 3},
        AddressingCase{"WithdrawNeedsEquality", 3, false, Plus(Search(0xFF, 0xFF, 0x04), {{0xAB, 0}}), 0xA9,
                       0, 255, 3},
        AddressingCase{"InitialiseEndsWithdrawal", 3, false,
                       Plus(Search(0xFF, 0xFF, 0x03), {{0xAB, 0}, kInit0}), 0xA9, 0, 255, 3},
        AddressingCase{"TerminateEndsInitialisation", 3, false, Plus(Search(0xFF, 0xFF, 0xFF), {{0xA1, 0}}),
                       0xA9, 0, kNone, 3},
        AddressingCase{"SearchBytesNeedInitialisation",
                       3,
                       false,
                       {{0xB1, 0}, {0xB3, 0}, {0xB5, 3}, kInit0},
                       0xBB,
                       0,
                       kNone,
                       3},
        AddressingCase{"QueryShortAddressOnEquality", 3, false, Search(0xFF, 0xFF, 0x03), 0xBB, 0, 7, 3},
        AddressingCase{"QueryShortAddressOtherwiseNone", 3, false, Search(0xFF, 0xFF, 0x04), 0xBB, 0, kNone,
                       3},
        AddressingCase{"ProgramOnEquality", 3, false, Plus(Search(0xFF, 0xFF, 0x03), {{0xB7, 2 * 9 + 1}}),
                       0xB9, 2 * 9 + 1, 255, 9},
        AddressingCase{"ProgramNeedsEquality", 3, false, Plus(Search(0xFF, 0xFF, 0x04), {{0xB7, 2 * 9 + 1}}),
                       0xB9, 2 * 3 + 1, 255, 3},
        AddressingCase{"ProgramNeedsInitialisation",
                       3,
                       false,
                       {{0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0x03}, {0xB7, 2 * 9 + 1}},
                       0xB9,
                       7,
                       kNone,
                       3},
        AddressingCase{"ProgramIgnoresOtherBytes", 3, false, Plus(Search(0xFF, 0xFF, 0x03), {{0xB7, 2 * 9}}),
                       0xBB, 0, 7, 3},
        AddressingCase{"ProgramDeletesAddress", 3, false, Plus(Search(0xFF, 0xFF, 0x03), {{0xB7, 255}}), 0xBB,
                       0, 255, 255},
        AddressingCase{"DeletedAddressIsMissing", 3, false, Plus(Search(0xFF, 0xFF, 0x03), {{0xB7, 255}}),
                       0xFF, 150, 255, 255},
        AddressingCase{"VerifyOtherAddress", 3, false, {kInit0}, 0xB9, 2 * 4 + 1, kNone, 3},
        AddressingCase{"VerifyNeedsProgramByte", 3, false, {kInit0}, 0xB9, 6, kNone, 3},
        AddressingCase{"PhysicalSelectionIgnoresEquality", 3, false,
                       Plus(Search(0xFF, 0xFF, 0x03), {{0xBD, 0}, {0xB7, 2 * 9 + 1}}), 0xBB, 0, kNone, 3},
        AddressingCase{"PhysicallyPickedAnswers", 3, true, Search(0x00, 0x00, 0x00), 0xBB, 0, 7, 3},
        AddressingCase{"PhysicallyPickedIsProgrammed", 3, true,
                       Plus(Search(0x00, 0x00, 0x00), {{0xB7, 2 * 12 + 1}}), 0xBB, 0, 2 * 12 + 1, 12},
        AddressingCase{"RandomiseKeepsTheAddress", 3, false,
                       Plus(Search(0xFF, 0xFF, 0x03), {{0xA7, 0, true}}), 0xBB, 0, 7, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Programming 255 deletes the address. The ballast can then be reached by broadcast but no longer
// by address 3, and bit 0x40 of the status reports the missing address.
TEST_F(BallastModelTest, DeletedShortAddressShowsInStatus) {
    Send({kInit0, kSearchFFFFFF[0], kSearchFFFFFF[1], {0xB5, 0x03}, {0xB7, 255}});
    EXPECT_EQ(gear.GetShortAddress(), 255);
    EXPECT_EQ(Ask(0xFF, 150), 255) << "QUERY MISSING SHORT ADDRESS";
    EXPECT_EQ(Ask(0xFF, 144) & 0x40, 0x40);
    EXPECT_EQ(Ask(kCmd, 145), kNone) << "no longer at address 3";
}

TEST_F(BallastModelTest, ProgrammedAddressIsWhatTheDeviceHolds) {
    // Clears the mark first, so the check below can tell whether programming over the bus sets it.
    gear.SetImageModified(false);
    Send({kInit0, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0x03}, {0xB7, 2 * 20 + 1}});
    EXPECT_EQ(gear.GetShortAddress(), 20);
    // The new address must be in the device image too, not just in the working image. Both then
    // agree, so nothing is left to write and the image does not count as modified.
    EXPECT_EQ(gear.GetDeviceImage()[LoadImage::kShortAddress], 20);
    EXPECT_FALSE(gear.IsImageModified());
    EXPECT_EQ(Ask(0x29, 145), 255);
}

// Frames to a short address follow the gear's address as it is programmed.
TEST_F(BallastModelTest, AFrameToTheNewAddressReachesTheGear) {
    Send({kInit0, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0x03}, {0xB7, 2 * 20 + 1}, {0xA1, 0}});
    // A frame that is applied also returns its answer, and 254 confirms that address 20 is served
    // after TERMINATE.
    EXPECT_EQ(Send(2 * 20 + 1, 160), 254) << "QUERY ACTUAL LEVEL at address 20";
    Send(2 * 20, 100);
    EXPECT_EQ(gear.GetActualLevel(), 100);
    Send(kDapc, 200);
    EXPECT_EQ(gear.GetActualLevel(), 100) << "address 3 is no longer this gear";
    EXPECT_EQ(Ask(kCmd, 160), kNone);
}

// A frame on the bus (OnBusFrame, which drops the answer) acts exactly as the
// same frame received with apply: over a long mixed sequence of levels,
// configuration pairs, addressing and queries, two ballasts fed the two ways
// stay alike in every state field and image byte.
TEST(BallastModelBus, BusFramesActAsReceivedFramesWithApply) {
    CpLoadDeviceEng bus(6, 3);
    CpLoadDeviceEng received(6, 3);
    // A fixed seed gives the same sequence on each run, so a failure at frame i can be repeated.
    uint32_t seed = 2024;
    // A linear congruential generator on 32 bits, where the unsigned overflow is intended. The
    // lowest 8 bits are dropped because they repeat after short periods in such a generator.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    uint32_t last = 0;
    int initialised = 0;
    int off = 0;
    int configured = 0;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t r = next();
        // Small data bytes often: INITIALISE 0, program bytes, low DTR values.
        const auto d = static_cast<uint8_t>((r >> 12) & ((r & 0x10000) ? 0x0F : 0xFF));
        uint32_t frame = 0;
        // Mixes special commands with odd address bytes from 0xA1 to 0xBF, commands to address 3,
        // broadcast commands, a repeat of the last frame and arbitrary 16-bit frames.
        switch (r % 5) {
        case 0: frame = MakeFrame(static_cast<uint8_t>(0xA1 + 2 * ((r >> 4) % 16)), d); break;
        case 1: frame = MakeFrame(kCmd, d); break;
        case 2: frame = MakeFrame(0xFF, d); break;
        case 3: frame = last; break;  // configuration commands need a repeat
        default: frame = (r >> 4) & 0xFFFF; break;
        }
        // Some frames go out with 17 bits. A repeated value can thus come with another length,
        // which must not count as the same frame.
        const uint8_t bits = r % 11 == 0 ? 17 : 16;
        const bool twice = (r >> 20) % 9 == 0;
        bus.OnBusFrame(BusRelation::Other, bits, frame, kNone, twice, false);
        received.ReceiveFrame(BusRelation::Other, bits, frame, true, twice);
        last = frame;

        const CBallastModel::State a = bus.GetModelState();
        const CBallastModel::State b = received.GetModelState();
        // Stops at the first difference, since the two ballasts would go on differing after it and
        // the frame named here is the one that caused it.
        ASSERT_EQ(
            std::tie(a.repeated, a.initialised, a.selected, a.physicalSelection, a.withdrawn, a.limitError,
                     a.powerFailure, a.dtr, a.searchAddress, a.actualLevel, a.lastBits, a.lastFrame),
            std::tie(b.repeated, b.initialised, b.selected, b.physicalSelection, b.withdrawn, b.limitError,
                     b.powerFailure, b.dtr, b.searchAddress, b.actualLevel, b.lastBits, b.lastFrame))
            << "frame " << i << ": " << std::hex << frame;
        ASSERT_TRUE(std::equal(bus.GetImage(), bus.GetImage() + bus.GetSize(), received.GetImage()))
            << "frame " << i;
        initialised += a.initialised ? 1 : 0;
        off += a.actualLevel == 0 ? 1 : 0;
        // The fade rate serves as the sample for configuration: frames after which it differs from
        // 7 are counted.
        uint8_t fadeRate = 0;
        bus.GetByte(LoadImage::kFadeRate, fadeRate);
        configured += fadeRate != 7 ? 1 : 0;
    }
    // The sequence reaches the addressing and configuration paths.
    EXPECT_GT(initialised, 0);
    // Without these counts the test could pass with two ballasts that agree merely because neither
    // of them ever did anything.
    EXPECT_GT(off, 0);
    EXPECT_GT(configured, 0);
}

}  // namespace ballast_model_test
