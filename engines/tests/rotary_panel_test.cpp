// The rotary panel's and the IR receiver's firmware model on the synchronous
// fake marshaller: the knob's frames by turning speed and mode, the knob's
// press, the knob LED, addressing and memory answers, and the UI side.

#include "engines/rotary_device_eng.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engines/load_device_eng.h"
#include "engines/tests/panel_harness.h"
#include "network/transaction_memory.h"

namespace rotary_panel_test {

// Tests a wall panel model by the frames it puts on a simulated line. The fixture sets up the line
// with one answering lamp; a test adds a panel, prepares its memory bytes or sends it frames, then
// turns or presses it and compares the collected rows with the expected ones. Panel, lamp and line
// share state, so a step's result depends on the steps before it. Collected rows are discarded
// before an action whose frames are to be checked. The last test builds its own threaded bus
// instead and checks just the state that remains once the threads have finished.
constexpr uint8_t kBroadcast = 0xFF;
constexpr uint8_t kSa = 4;
constexpr uint8_t kRotaryAddress = 2 * kSa + 1;
constexpr uint8_t kLoadSa = 1;  // a lamp on the line, for the level query
// Key records start at byte 32 and take six bytes each, so key 1, the knob, starts at 32 + 6 * 1 =
// 38. Within a record the mode comes first, then the fade byte, destination, command and two group
// bytes.
constexpr int kKnobRecord = 38;
constexpr int kKnobFade = kKnobRecord + 1;
constexpr int kKnobDestination = kKnobRecord + 2;
// Turn() diverts this value before it reaches the engine, so a table step of -1 can't test a
// negative turn; the table uses -5 for that.
constexpr int kTick = -1;  // a step of a knob case: fire the tick

// Adds the press mode and a count of its updates to the recording face. The count shows whether a
// memory write refreshed the face even when the value stayed the same; -1 means no mode has
// arrived yet.
class RotaryFace : public RecordingFace<IRotaryUI, uint16_t> {
public:
    void SetPressMode(uint8_t mode) override {
        pressMode = mode;
        ++refreshes;
    }
    int pressMode = -1;
    int refreshes = 0;
};

class RotaryTest : public ::testing::Test {
public:
    RotaryTest() {
        load = std::make_unique<CpLoadDeviceEng>(6, kLoadSa);
        // Makes the lamp answer level queries, which the direct mode cases and LoadLevel() depend
        // on.
        load->SetReplyEmulation(true);
        line.bus.Attach(load.get());
    }
    // Members are destroyed in reverse order, so line goes before load. Detaching here, while both
    // still exist, keeps the bus from holding a pointer to the lamp during its own teardown.
    ~RotaryTest() override { line.bus.Detach(load.get()); }

    // The line takes over the engine, and the returned pointer is borrowed: use it only while the
    // fixture lives.
    CpRotaryDeviceEng* AddRotary(int type = 256, uint8_t shortAddress = kSa) {
        return line.Add(std::make_unique<CpRotaryDeviceEng>(type, shortAddress));
    }
    // A failed ASSERT here returns from this helper but not from the calling test, which carries
    // on with the byte unset.
    void SetE2(CpDaliDeviceEngine& engine, int offset, uint8_t value) {
        ASSERT_TRUE(engine.SetByte(offset, value, false));
    }
    std::vector<FrameRow> Turn(CpRotaryDeviceEng& rotary, int step, int direction) {
        // Drops rows left by setup or earlier steps, so the returned rows belong to this step
        // alone.
        line.Take();
        if (step == kTick) return line.Tick();
        rotary.Turn(step, direction);
        // On the synchronous bus a turn is served here, on the calling thread, before its rows are
        // collected.
        line.bus.RunUntilIdle();
        return line.Take();
    }

    // The load's actual level as the line sees it (a sender's query).
    int LoadLevel() { return line.Send(2 * kLoadSa + 1, 160); }

    std::unique_ptr<CpLoadDeviceEng> load;
    PanelLine line;
};

// ---------------------------------------------------------------------------
// The knob

struct TurnStep {
    int step;  // kTick: fire the tick
    int direction;
    std::vector<FrameRow> frames;
};

// One table row: setup runs once on a new panel, then the steps run in order on that same panel,
// so later steps see the speed, repeat and level left by earlier ones.
struct KnobCase {
    const char* name;
    std::function<void(RotaryTest&, CpRotaryDeviceEng&)> setup;
    std::vector<TurnStep> steps;
};

void Nothing(RotaryTest&, CpRotaryDeviceEng&) {}
// Byte 24 switches direct mode on. Byte 25 names the address to ask for a level and byte 26 holds
// the lowest level to send; their reset values are 255, which asks nobody, and 85.
void DirectMode(RotaryTest& t, CpRotaryDeviceEng& r) { t.SetE2(r, 24, 1); }
// Direct mode asking lamp 1, whose level is `level`.
std::function<void(RotaryTest&, CpRotaryDeviceEng&)> DirectAsking(uint8_t level) {
    // The level is captured by value because the returned function runs long after DirectAsking()
    // has returned.
    return [level](RotaryTest& t, CpRotaryDeviceEng& r) {
        t.SetE2(r, 24, 1);
        // Stored in the even form, 2 * 1 = 2; the knob's query then goes out to 3, the same
        // address with the low bit set.
        t.SetE2(r, 25, 2 * kLoadSa);
        t.line.Send(2 * kLoadSa, level);
    };
}

// These rows must stay above kKnobCases. Objects at namespace scope in one file are initialised in
// order of definition, and the table copies them while it is being built.
const FrameRow kFade6 = Row16(0xA3, 6);
// Stores the DTR value as fade rate, so it has to follow the 0xA3 frame that loads the DTR.
const FrameRow kStoreFadeRate = Row16(kBroadcast, 47);
const FrameRow kUpFrame = Row16(kBroadcast, 1);
const FrameRow kDownFrame = Row16(kBroadcast, 2);
// Later tests take just the address from this row, because a full row also holds the answer and
// that differs from query to query.
const FrameRow kQueryLamp = Row16(2 * kLoadSa + 1, 160);

// Step 1 gives a single STEP UP or DOWN, steps 2 to 25 start a repeated UP or DOWN, and 30 or more
// recalls the maximum or minimum. With the default fade rate of 6, step 12 sends 6, step 20 sends
// 5 and step 25 sends 4; a stored 0 stays 0 at step 25 instead of falling to -2. In direct mode
// the direction makes no difference: a first turn may ask for the level, and following turns send
// the larger of the answer and the lowest level.
const KnobCase kKnobCases[] = {
    {"SlowUpStepsOncePerTurn",
     Nothing,
     {{1, 1, {Row16(kBroadcast, 3)}}, {1, 1, {Row16(kBroadcast, 3)}}, {0, 0, {}}, {kTick, 0, {}}}},
    {"SlowDownStepsDown", Nothing, {{1, 0, {Row16(kBroadcast, 4)}}}},
    {"FastUpSendsTheFadeRateThenUpOnEveryTick",
     Nothing,
     {{2, 1, {kFade6, kStoreFadeRate, kUpFrame}},
      {kTick, 0, {kUpFrame}},
      {kTick, 0, {kUpFrame}},
      {0, 0, {}},
      {kTick, 0, {}}}},
    {"FastDownAtStep12", Nothing, {{12, 0, {kFade6, kStoreFadeRate, kDownFrame}}, {kTick, 0, {kDownFrame}}}},
    {"FasterTurnsFadeFaster", Nothing, {{20, 1, {Row16(0xA3, 5), kStoreFadeRate, kUpFrame}}}},
    {"FastestFadeTwoLess", Nothing, {{25, 1, {Row16(0xA3, 4), kStoreFadeRate, kUpFrame}}}},
    {"FadeRate255SendsNoFadeRate",
     [](RotaryTest& t, CpRotaryDeviceEng& r) { t.SetE2(r, kKnobFade, 255); },
     {{2, 1, {kUpFrame}}, {kTick, 0, {kUpFrame}}}},
    {"FadeRateNeverBelowZero",
     [](RotaryTest& t, CpRotaryDeviceEng& r) { t.SetE2(r, kKnobFade, 0); },
     {{25, 1, {Row16(0xA3, 0), kStoreFadeRate, kUpFrame}}}},
    {"AfterTheStopTheFadeRateGoesAgain",
     Nothing,
     {{2, 1, {kFade6, kStoreFadeRate, kUpFrame}}, {0, 0, {}}, {6, 1, {kFade6, kStoreFadeRate, kUpFrame}}}},
    {"AReversalWaitsForTheStop",
     Nothing,
     {{2, 1, {kFade6, kStoreFadeRate, kUpFrame}},
      {2, 0, {kUpFrame}},  // the repeat's direction is fixed; the turn only adds a frame
      {0, 0, {}},
      {2, 0, {kFade6, kStoreFadeRate, kDownFrame}}}},
    {"VeryFastRecallsMaxAtEveryTurn",
     Nothing,
     {{30, 1, {Row16(kBroadcast, 5)}},
      {30, 1, {Row16(kBroadcast, 5)}},
      {kTick, 0, {}},
      {0, 0, {}},
      {30, 0, {Row16(kBroadcast, 6)}}}},
    {"StepsAbove30AreVeryFast", Nothing, {{31, 1, {Row16(kBroadcast, 5)}}}},
    {"NegativeStepIsIgnored", Nothing, {{-5, 1, {}}}},
    {"TargetOffTurnsNothing",
     [](RotaryTest& t, CpRotaryDeviceEng&) { t.line.Send(kBroadcast, 0); },
     {{1, 1, {}}, {2, 1, {}}, {30, 1, {}}}},
    {"KnobNotUsed", [](RotaryTest& t, CpRotaryDeviceEng& r) { t.SetE2(r, kKnobRecord, 7); }, {{1, 1, {}}}},
    {"KnobDisabled",
     [](RotaryTest& t, CpRotaryDeviceEng&) { t.line.Send17(kBroadcast, 138); },
     {{1, 1, {}}, {2, 1, {}}}},
    {"KnobToAGroup",
     [](RotaryTest& t, CpRotaryDeviceEng& r) { t.SetE2(r, kKnobDestination, 0x84); },
     {{1, 1, {Row16(0x85, 3)}}, {30, 0, {Row16(0x85, 6)}}}},
    {"KeyOfA17BitRecordStillTurns16Bit",
     [](RotaryTest& t, CpRotaryDeviceEng& r) { t.SetE2(r, kKnobRecord, 3 | 0x08); },
     {{1, 1, {Row16(kBroadcast, 3)}}}},
    {"WhileInitialisedNothingIsSent",
     [](RotaryTest& t, CpRotaryDeviceEng&) { t.line.Send(0xA5, 0); },
     {{1, 1, {}}, {2, 1, {}}, {kTick, 0, {}}}},
    {"DirectModeSendsTheLowestLevel",
     DirectMode,
     {{1, 1, {Row16(0xFE, 85)}}, {12, 0, {Row16(0xFE, 85)}}, {0, 0, {}}, {1, 1, {Row16(0xFE, 85)}}}},
    {"DirectModeOwnLowestLevel",
     [](RotaryTest& t, CpRotaryDeviceEng& r) {
         DirectMode(t, r);
         t.SetE2(r, 26, 120);
     },
     {{1, 1, {Row16(0xFE, 120)}}}},
    {"DirectModeAsksForTheLevelFirst",
     DirectAsking(150),
     {{1, 1, {Row16(2 * kLoadSa + 1, 160, 150)}}, {1, 1, {Row16(0xFE, 150)}}, {2, 0, {Row16(0xFE, 150)}}}},
    {"DirectModeAnswerBelowTheLowest",
     [](RotaryTest& t, CpRotaryDeviceEng& r) {
         DirectAsking(150)(t, r);
         // The lowest level is set above the lamp's 150 on purpose: the second turn must send 200,
         // which shows that the answer is raised to byte 26.
         t.SetE2(r, 26, 200);
     },
     {{1, 1, {Row16(2 * kLoadSa + 1, 160, 150)}}, {1, 1, {Row16(0xFE, 200)}}}},
    {"DirectModeUnansweredQuery",
     [](RotaryTest& t, CpRotaryDeviceEng& r) {
         DirectMode(t, r);
         // 0x40 is short address 32 in its even form, so the query goes to 0x41 and stays
         // unanswered. The next turn falls back to the lowest level, 85.
         t.SetE2(r, 25, 0x40);  // nobody there
     },
     {{1, 1, {Row16(0x41, 160)}}, {1, 1, {Row16(0xFE, 85)}}}},
};

class KnobTest : public RotaryTest, public ::testing::WithParamInterface<KnobCase> {};

// Runs one table row on a new panel. A mismatch doesn't end the loop, so one early failure can
// cause others in the steps behind it.
TEST_P(KnobTest, TurnsGiveTheFrames) {
    const KnobCase& c = GetParam();
    CpRotaryDeviceEng* rotary = AddRotary();
    c.setup(*this, *rotary);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const TurnStep& s = c.steps[i];
        EXPECT_EQ(Turn(*rotary, s.step, s.direction), s.frames) << "step " << i << ": " << s.step;
    }
    // Some rows end while the repeat still runs, such as FastDownAtStep12. This stop brings them
    // to rest, and its rows are dropped so that the tick below is judged alone.
    rotary->Turn(0, 0);
    line.bus.RunUntilIdle();
    line.Take();
    EXPECT_TRUE(line.Tick().empty()) << "nothing repeats after the stop";
    EXPECT_EQ(line.ticks.ActiveCount(), 0u);
    // Beyond silence on the line, the plan itself must be empty; a leftover bit could show up in
    // the next transaction.
    EXPECT_EQ(rotary->GetFirmwareState().transmitPlan, 0);
}

// The case names become part of the test names, so they must be unique and use letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Turns, KnobTest, ::testing::ValuesIn(kKnobCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Looks at the knob state between the turn and its transmission. Steps 1 to 30 give a speed of 30
// minus the step, for example 30 - 12 = 18, while 45 gives 1. Step 1 sets flag 0x01 for up or 0x02
// for down; the larger steps here set 0x04 or 0x08.
TEST_F(RotaryTest, TurningSpeedsAndFlags) {
    CpRotaryDeviceEng* rotary = AddRotary();
    rotary->SetSystem(nullptr);  // keep the turn pending
    struct Case {
        int step;
        int direction;
        uint8_t speed;
        uint8_t flags;
    };
    const Case cases[] = {{1, 1, 29, 0x01},  {1, 0, 29, 0x02}, {2, 1, 28, 0x04}, {6, 0, 24, 0x08},
                          {12, 1, 18, 0x04}, {30, 1, 0, 0x04}, {45, 0, 1, 0x08}};
    for (const Case& c : cases) {
        rotary->Turn(0, 0);
        // Taken after the stop, so the comparison below covers the effect of this one turn. Flags
        // from earlier cases may still be set, which is why the case's own bits are masked out
        // there.
        CpRotaryPicWrapper::KnobState before = rotary->GetKnobState();
        rotary->Turn(c.step, c.direction);
        const CpRotaryPicWrapper::KnobState s = rotary->GetKnobState();
        EXPECT_EQ(s.turnSpeed, c.speed) << c.step;
        EXPECT_EQ(s.turnFlags & c.flags, c.flags) << c.step;
        EXPECT_EQ(s.turnFlags & ~c.flags, before.turnFlags & ~c.flags) << "bits are only added";
    }
    EXPECT_TRUE(line.Take().empty()) << "no owner: nothing queued";
    // Gives the panel its owner back, so that teardown finds it attached as AddRotary() left it.
    rotary->SetSystem(&line.bus);
}

// In direct mode the level stays until another sender addresses key 0's
// destination; then the next turn asks again.
TEST_F(RotaryTest, DirectModeAsksAgainAfterAnotherSender) {
    CpRotaryDeviceEng* rotary = AddRotary();
    DirectAsking(150)(*this, *rotary);
    EXPECT_EQ(Turn(*rotary, 1, 1), std::vector<FrameRow>{Row16(kQueryLamp.address, 160, 150)});
    EXPECT_EQ(Turn(*rotary, 1, 1), std::vector<FrameRow>{Row16(0xFE, 150)});
    // The lamp is now at 90, yet the next turn sends 150: the knob uses the level it was told and
    // doesn't ask again for a frame to another destination.
    line.Send(2 * kLoadSa, 90);  // another destination: nothing changes
    EXPECT_EQ(Turn(*rotary, 1, 1), std::vector<FrameRow>{Row16(0xFE, 150)});
    EXPECT_EQ(rotary->GetKnobState().turnState, 1);
    line.Send(kBroadcast, 5);  // RECALL MAX to key 0's destination
    // State 1 meant that a level was known. The broadcast matches key 0's destination and drops
    // the state to 0, so the next turn asks and gets the 254 that RECALL MAX left in the lamp.
    EXPECT_EQ(rotary->GetKnobState().turnState, 0);
    EXPECT_EQ(Turn(*rotary, 1, 1), std::vector<FrameRow>{Row16(kQueryLamp.address, 160, 254)});
    EXPECT_EQ(Turn(*rotary, 1, 1), std::vector<FrameRow>{Row16(0xFE, 254)});
}

// An own level query without answer awaits none: another query's answer on
// the line does not become the knob's level.
TEST_F(RotaryTest, AnUnansweredQueryIgnoresLaterAnswers) {
    CpRotaryDeviceEng* rotary = AddRotary();
    DirectMode(*this, *rotary);
    SetE2(*rotary, 25, 0x40);
    // Puts the lamp at a level unlike the fallback of 85; if the knob wrongly took over the later
    // answer, the last turn would send 150.
    line.Send(2 * kLoadSa, 150);
    EXPECT_EQ(Turn(*rotary, 1, 1), std::vector<FrameRow>{Row16(0x41, 160)});
    EXPECT_EQ(rotary->GetKnobState().awaitedReply, 0);
    EXPECT_EQ(LoadLevel(), 150);
    EXPECT_EQ(Turn(*rotary, 1, 1), std::vector<FrameRow>{Row16(0xFE, 85)});
}

// A press while on sends three frames whose order matters: 33 copies the actual level into the
// DTR, 79 (64 + 15) stores it as scene 15, and 0 switches off. With OFF first, the stored level
// would be 0. The next press sends 31 (16 + 15), which recalls that scene.
TEST_F(RotaryTest, KnobPressToggles) {
    CpRotaryDeviceEng* rotary = AddRotary();
    const std::vector<FrameRow> onPress{Row16(kBroadcast, 33), Row16(kBroadcast, 79), Row16(kBroadcast, 0)};
    line.Take();
    rotary->KeyUp(0, false);
    EXPECT_EQ(line.Take(), onPress) << "on: store the level as scene 15, then off";
    rotary->KeyUp(0, false);
    EXPECT_EQ(line.Take(), std::vector<FrameRow>{Row16(kBroadcast, 31)}) << "off: GO TO SCENE 15";
    rotary->KeyHold(0);
    EXPECT_EQ(line.Take(), onPress) << "a hold is a press";
    // The hold has already toggled the lamps; a second toggle on release would undo it.
    rotary->KeyUp(0, true);
    EXPECT_TRUE(line.Take().empty()) << "release after the hold";
    EXPECT_EQ(line.ticks.ActiveCount(), 0u);
    rotary->KeyUp(1, false);
    EXPECT_TRUE(line.Take().empty()) << "key 1 is the knob: tested, never stored";
    EXPECT_TRUE(rotary->GetFirmwareState().pendingKeyEvent & CpPicWrapperCore::kNoKeyEvent);
}

TEST_F(RotaryTest, ReceiverFaceKeysAreItsInfraredKeys) {
    CpRotaryDeviceEng* receiver = AddRotary(266);
    line.Take();
    // Face key 0 of this type uses record 6, at byte 32 + 6 * 6 = 68. Its fade byte 0 goes into
    // the DTR, 46 stores it as fade time, and 16 then recalls scene 0 with that fade.
    receiver->KeyUp(0, false);  // key 6: scene key, fade time first
    EXPECT_EQ(line.Take(),
              (std::vector<FrameRow>{Row16(0xA3, 0), Row16(kBroadcast, 46), Row16(kBroadcast, 16)}));
}

// The LED shows who sent the last level command: a frame from the panel itself lights it, one from
// another sender clears it, and so does disabling the panel.
TEST_F(RotaryTest, KnobLedFollowsTheLevelCommands) {
    CpRotaryDeviceEng* rotary = AddRotary();
    RotaryFace face;
    ASSERT_TRUE(face.Bind(rotary));
    Turn(*rotary, 1, 1);
    EXPECT_EQ(face.leds, CpRotaryPicWrapper::kKnobLed) << "the knob's own frame";
    line.Send(kBroadcast, 5);
    EXPECT_EQ(face.leds, 0) << "another sender's";
    line.Take();
    rotary->KeyUp(0, false);
    EXPECT_EQ(face.leds, CpRotaryPicWrapper::kKnobLed) << "the press key's own frame";
    line.Send17(kBroadcast, 142);  // Disable Panel
    EXPECT_EQ(face.leds, 0);
    // The disable flag of key k is bit 39 + k, so these two are key 0 and key 12, the first and
    // last of the 13 records.
    EXPECT_TRUE(FlagSet(*rotary, 39 + 0) && FlagSet(*rotary, 39 + 12)) << "panel and IR keys disabled";
    line.Send17(kBroadcast, 139);  // Enable Manual Controls
    EXPECT_FALSE(FlagSet(*rotary, 39 + 1));
    EXPECT_TRUE(FlagSet(*rotary, 39 + 6)) << "the IR keys stay disabled";
    EXPECT_FALSE(FlagSet(*rotary, 0)) << "no key LED flags";
}

// ---------------------------------------------------------------------------
// Addressing and memory

TEST_F(RotaryTest, AnswersAndConstants) {
    CpRotaryDeviceEng* rotary = AddRotary();
    struct Case {
        int bits;
        uint8_t a;
        uint8_t d;
        int answer;
    };
    const Case cases[] = {
        {16, kRotaryAddress, 144, 0},
        {16, kRotaryAddress, 145, 255},
        {17, kRotaryAddress, 229, 1},
        {17, kRotaryAddress, 230, 8},
        {16, kRotaryAddress, 192, 256},
        {16, kRotaryAddress, 193, 256},  // nothing selected
        {16, kRotaryAddress, 194, 0xFF},
        {16, kRotaryAddress, 196, kSa},
        {16, 0xA3, 200, 256},
        {17, kRotaryAddress, 154, 0},  // beyond the image
        {16, 0xA3, 15, 256},
        {17, kRotaryAddress, 154, kSa},
        {17, kRotaryAddress, 154, 154},
        {16, kRotaryAddress, 152, 17},  // DTR walked on
        {16, 0xA3, 9, 256},
        {17, kRotaryAddress, 155, 256},  // no volatile byte 9
        {17, 0xF9, 145, 256},            // nobody physically selected
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line.Send(c.a, c.d, c.bits), c.answer) << int(c.a) << " " << int(c.d);
    }
    line.Send17(kRotaryAddress, 224);
    EXPECT_EQ(ImageByte(*rotary, 13), 0x81) << "Disable IR Remote needs the panel selected";
    EXPECT_EQ(rotary->GetModelVersion(), 0x10008);
    EXPECT_EQ(rotary->GetUIType(), 6);
    EXPECT_STREQ(rotary->GetStatusSiteProgID(), "Tivarond.DaliRotaryStatusSite.1");
}

TEST_F(RotaryTest, InitialiseAcceptance) {
    CpRotaryDeviceEng* addressed = AddRotary(256, 7);
    CpRotaryDeviceEng* unaddressed = AddRotary(256, 0xFF);
    // The columns are the data byte, then whether the panel at address 7 and the one without an
    // address accept it. 2 * 7 + 1 = 15 reaches the first alone, 0xFF the second alone, and 17,
    // for address 8, neither.
    const PanelLine::InitialiseCase cases[] = {{0x00, true, true},
                                               {2 * 7 + 1, true, false},
                                               {0xFF, false, true},
                                               {0x81, false, true},
                                               {2 * 8 + 1, false, false}};
    line.ExpectInitialiseAcceptance(*addressed, *unaddressed, cases);
    // TERMINATE ends the initialise state left by the cases above, before physical selection is
    // tried.
    line.Send(0xA1, 0);
    line.Send(0xBD, 0);  // physical selection: nobody's inputs actuated, nobody selected
    EXPECT_EQ(line.Send17(0xBB, 0), 256);
}

TEST_F(RotaryTest, ResetRestoresKeysAndKnobBytes) {
    CpRotaryDeviceEng* rotary = AddRotary();
    // Overwrites defaults first, so that the checks after the reset can't pass merely because
    // nothing had changed.
    const uint8_t scribble[] = {1, 2, 3, 4};
    ASSERT_TRUE(rotary->SetBytes(24, 4, scribble));
    SetRecord(*rotary, kKnobRecord, 5, 9, 0x05, 2);
    SetE2(*rotary, 12, 0);
    SetE2(*rotary, 13, 0);
    // The writes above count as modifications too; clearing the flag makes sure that the reset
    // itself sets it again.
    rotary->SetImageModified(false);
    line.Send(kRotaryAddress, 32);
    EXPECT_TRUE(rotary->IsImageModified());
    const uint8_t expected[] = {0, 255, 85, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ImageByte(*rotary, 24 + i), expected[i]) << 24 + i;
    EXPECT_EQ(ImageByte(*rotary, 12), 255);
    EXPECT_EQ(ImageByte(*rotary, 13), 0x81);
    // Indexed by key, like commands below: records 0 to 12 fill bytes 32 to 109. Keys 2 to 9
    // recall scenes 0 to 3 twice over, and keys 11 and 12 send UP and DOWN.
    const uint8_t modes[13] = {3, 3, 129, 129, 129, 129, 129, 129, 129, 129, 3, 5, 5};
    const uint8_t commands[13] = {31, 31, 16, 17, 18, 19, 16, 17, 18, 19, 31, 1, 2};
    for (int k = 0; k < 13; ++k) {
        const int o = 32 + 6 * k;
        EXPECT_EQ(ImageByte(*rotary, o), modes[k]) << k;
        // Just the knob has a non-zero fade byte; this 6 is the default rate that the fast turns
        // in kKnobCases send.
        EXPECT_EQ(ImageByte(*rotary, o + 1), k == 1 ? 6 : 0) << k;
        EXPECT_EQ(ImageByte(*rotary, o + 2), 0xFF) << k;
        EXPECT_EQ(ImageByte(*rotary, o + 3), commands[k]) << k;
        EXPECT_EQ(ImageByte(*rotary, o + 4), 0) << k;
        EXPECT_EQ(ImageByte(*rotary, o + 5), 0) << k;
    }
}

TEST_F(RotaryTest, MemoryTransactionsRoundTripThroughTheModel) {
    CpRotaryDeviceEng* rotary = AddRotary();
    // A fatal failure inside the helper would return only from the helper; the macro passes it on
    // and ends this test.
    ASSERT_NO_FATAL_FAILURE(line.ExpectImageReadBack(*rotary, kSa, 0x10008));
}

// ---------------------------------------------------------------------------
// UI side

TEST_F(RotaryTest, NamesInputsAndTexts) {
    CpRotaryDeviceEng* rotary = AddRotary(256);
    CpRotaryDeviceEng* receiver = AddRotary(266, 5);
    EXPECT_STREQ(rotary->GetName(), "Rotary 154");
    EXPECT_STREQ(receiver->GetName(), "IR Receiver 159");
    EXPECT_EQ(receiver->GetDeviceType(), 266);
    SetE2(*rotary, 14, 1);  // IR inputs present
    SetE2(*receiver, 14, 1);
    // The rotary has its push button and knob plus seven infrared inputs, 2 + 7 = 9; the receiver
    // has the seven alone, so its input 0 carries the same name as the rotary's input 2.
    EXPECT_EQ(rotary->GetInputCount(), 9);
    EXPECT_EQ(receiver->GetInputCount(), 7);
    const int rotaryTypes[] = {1, 3, 10, 10, 10, 10, 10, 10, 10, 0, 0, 0, 0, 0};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(rotary->GetInputType(i), rotaryTypes[i]) << i;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(receiver->GetInputType(i), 10) << i;
    EXPECT_EQ(receiver->GetInputType(7), 0);

    std::string text;
    rotary->DescribeInput(0, 0, text);
    EXPECT_EQ(text, "Push Button");
    rotary->DescribeInput(2, 0, text);
    EXPECT_EQ(text, "IR Selection 1");
    rotary->DescribeInput(8, 0, text);
    EXPECT_EQ(text, "IR Down");
    rotary->DescribeInput(9, 0, text);
    EXPECT_EQ(text, "") << "the hidden scene keys are no inputs";
    rotary->DescribeInput(1, 3, text);
    EXPECT_THAT(text, ::testing::StartsWith("Rotary issues "));
    EXPECT_THAT(text, ::testing::EndsWith("Up/Down"));
    receiver->DescribeInput(0, 0, text);
    EXPECT_EQ(text, "IR Selection 1");
    receiver->DescribeInput(6, 0, text);
    EXPECT_EQ(text, "IR Down");
    // Byte 68 is the mode of record 6, which stands behind the receiver's input 0; mode 7 marks it
    // as not used.
    SetE2(*receiver, 68, 7);
    receiver->DescribeInput(0, 3, text);
    EXPECT_EQ(text, "IR Selection 1 Not Used");

    CKeyData data;
    rotary->GetKeyData(1, data);
    EXPECT_EQ(data.type, 3);
    EXPECT_EQ(data.fadeTime, 6);
    rotary->GetKeyData(0, data);
    EXPECT_EQ(data.type, 1);
    // Filled with 9s, a value absent from the expected record, so a byte the call failed to write
    // would show.
    std::array<uint8_t, 6> record{9, 9, 9, 9, 9, 9};
    receiver->GetKeyRecord(6, record);
    EXPECT_EQ(record, (std::array<uint8_t, 6>{5, 0, 0xFF, 2, 0, 0})) << "IR Down at E2 104";
    std::array<uint8_t, 6> untouched{1, 2, 3, 4, 5, 6};
    rotary->GetKeyRecord(10, untouched);
    EXPECT_EQ(untouched[0], 1) << "input 10 has no record";
}

TEST_F(RotaryTest, KeyGroupsUpTo16) {
    CpRotaryDeviceEng* rotary = AddRotary();
    rotary->SetShortAddress(kSa);
    rotary->SetKeyGroup(1, 17);
    EXPECT_EQ(ImageByte(*rotary, kKnobDestination), 0xFF) << "group 17 refused";
    rotary->SetKeyGroup(1, -1);
    EXPECT_EQ(ImageByte(*rotary, kKnobDestination), 0xFF);
    line.Take();
    rotary->SetKeyGroup(1, 16);
    // Groups count from 1 here but from 0 on the line: group 16 becomes 0x80 + 2 * 15 + 1 = 0x9F,
    // and group 5 becomes 0x80 + 2 * 4 + 1 = 0x89. The membership bits sit high byte first, so
    // group 16 is 0x80 at offset 4 and group 5 is 0x10 at offset 5.
    EXPECT_EQ(ImageByte(*rotary, kKnobDestination), 0x9F);
    EXPECT_EQ(ImageByte(*rotary, kKnobRecord + 4), 0x80);
    EXPECT_EQ(rotary->GetKeyGroup(1), 16);
    int written = 0;
    // Each comparison adds 0 or 1, so this counts the 0xC3 frames, one for each byte written, and
    // skips any others.
    for (const FrameRow& row : line.Take()) written += row.address == 0xC3;
    EXPECT_EQ(written, 4) << "bytes 2-5 of the record";
    rotary->SetKeyGroup(1, 5);
    EXPECT_EQ(ImageByte(*rotary, kKnobDestination), 0x89);
    EXPECT_EQ(ImageByte(*rotary, kKnobRecord + 4), 0x00) << "old group's bit cleared";
    EXPECT_EQ(ImageByte(*rotary, kKnobRecord + 5), 0x10);
    EXPECT_EQ(Turn(*rotary, 1, 1), std::vector<FrameRow>{Row16(0x89, 3)});
}

TEST_F(RotaryTest, SetBytesByteWiseWithRefresh) {
    CpRotaryDeviceEng* rotary = AddRotary();
    RotaryFace face;
    ASSERT_TRUE(face.Bind(rotary));
    EXPECT_EQ(face.caption, "Rotary 154");
    EXPECT_EQ(face.deviceType, 256);
    EXPECT_EQ(face.pressTimes, (std::array<int, 2>{10, 1}));
    EXPECT_EQ(face.pressMode, 3);
    const int refreshes = face.refreshes;
    const uint8_t two[] = {0x11, 0x22};
    EXPECT_TRUE(rotary->SetBytes(33, 2, two));
    EXPECT_EQ(ImageByte(*rotary, 33), 0x11);
    EXPECT_EQ(ImageByte(*rotary, 34), 0x22);
    EXPECT_EQ(face.refreshes, refreshes) << "neither E2 11 nor 32";
    const uint8_t times[] = {5, 0};
    EXPECT_TRUE(rotary->SetBytes(10, 2, times));
    // The first time follows byte 11, from 10 to 0; the 5 written to byte 10 shows in neither
    // value.
    EXPECT_EQ(face.pressTimes, (std::array<int, 2>{0, 1}));
    const uint8_t mode = 1;
    EXPECT_TRUE(rotary->SetBytes(32, 1, &mode));
    EXPECT_EQ(face.pressMode, 1);
    const uint8_t tail[] = {7, 8, 9, 10};
    // Bytes 126 to 129 are asked for and the image ends at 127. The call reports failure but keeps
    // the two bytes that fit, so false doesn't mean that nothing was written.
    EXPECT_FALSE(rotary->SetBytes(126, 4, tail)) << "the last byte is beyond the image";
    EXPECT_EQ(ImageByte(*rotary, 126), 7) << "bytes inside are written";
    EXPECT_EQ(ImageByte(*rotary, 127), 8);
    EXPECT_FALSE(rotary->SetBytes(0, 0, tail));
    EXPECT_FALSE(rotary->SetBytes(0, 2, nullptr));
    // A marker value: the broadcast below would clear the knob's LED and so overwrite it if the
    // face were still attached.
    face.leds = 0xFFFF;
    rotary->DetachWindow(&face);
    line.Send(kBroadcast, 5);
    EXPECT_EQ(face.leds, 0xFFFF) << "a detached face hears nothing";
}

// The knob turned on two threads and stopped on a third while the
// marshaller serves and the tick fires: all under the engine's lock.
TEST(RotaryThreadsTest, TurnsStopsTicksAndTheMarshaller) {
    FakeMarshaller bus(FakeMarshaller::Mode::Threaded);
    ManualTickSource ticks;
    // Declared after the bus and the tick source, so it is destroyed before them and never
    // outlives what it points to.
    auto rotary = std::make_unique<CpRotaryDeviceEng>(256, kSa);
    rotary->SetTickSource(&ticks);
    bus.Attach(rotary.get());
    bus.Start();
    std::atomic<bool> stop{false};
    auto turner = [&](int direction) {
        // The steps cycle through 1, 5, 9 and 13, mixing single steps with fades that start the
        // repeat, but never reaching a recall.
        for (int i = 0; i < 300; ++i) rotary->Turn(1 + (i % 4) * 4, direction);
    };
    std::thread up(turner, 1);
    std::thread down(turner, 0);
    std::thread timer([&] {
        while (!stop) {
            rotary->Turn(0, 0);
            ticks.Fire();
            std::this_thread::yield();
        }
    });
    // The timer is told to stop only after both turners have finished, so stops and ticks keep
    // racing against the whole run of turns.
    up.join();
    down.join();
    stop = true;
    timer.join();
    // The racing turns may have cancelled out; one more turn must still be sent.
    rotary->Turn(1, 1);
    ASSERT_TRUE(bus.WaitIdle());
    rotary->Turn(0, 0);
    ASSERT_TRUE(bus.WaitIdle());
    rotary->Turn(0, 0);
    ASSERT_TRUE(bus.WaitIdle());
    // Tests the repeat bit alone, unlike KnobTest, which requires the entire plan to be 0.
    EXPECT_EQ(rotary->GetFirmwareState().transmitPlan & CpPicWrapperCore::kPlanRepeat, 0);
    EXPECT_FALSE(rotary->GetFirmwareState().tickRunning);
    EXPECT_FALSE(bus.Rows().empty());
    // The marshaller thread must end before the engine it serves is detached and destroyed.
    bus.Stop();
    bus.Detach(rotary.get());
}

}  // namespace rotary_panel_test
