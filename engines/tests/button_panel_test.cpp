// The push-button panel's firmware model on the synchronous fake marshaller:
// the frames of every key mode when pressed, held and released; the plan's
// turns; the tick; the level tracking that lights the LEDs; addressing and
// the maker's memory commands; and the UI side's tables.

#include "engines/button_device_eng.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/tests/panel_harness.h"
#include "network/transaction_memory.h"

namespace button_panel_test {

constexpr uint8_t kBroadcast = 0xFF;
constexpr uint8_t kSa = 4;  // the panel's short address
// Addresses on the wire are twice the short address plus 1, so short address 4 becomes 2 * 4 + 1 =
// 9. The low bit marks the data byte as a command; with it clear the data byte is a level.
constexpr uint8_t kPanelAddress = 2 * kSa + 1;
constexpr int kRecord0 = 32;

// A key record is six bytes: mode, fade, destination, command and two bytes of group bits. Record
// 4 therefore starts at 32 + 6 * 4 = 56 and its command is at 59.
int RecordOffset(int record) { return kRecord0 + 6 * record; }

// The members are public because the setup functions in the case table are free lambdas that reach
// the line through a reference to the fixture.
class ButtonPanelTest : public ::testing::Test {
public:
    CpButtonDeviceEng* AddPanel(int type, uint8_t shortAddress = kSa) {
        // Ownership moves to the line; the pointer returned is only borrowed and is good for the
        // length of the test.
        return line.Add(std::make_unique<CpButtonDeviceEng>(type, shortAddress));
    }
    std::vector<FrameRow> Press(CpButtonDeviceEng* panel, int position) {
        return line.Press(panel, position);
    }
    std::vector<FrameRow> Hold(CpButtonDeviceEng* panel, int position) { return line.Hold(panel, position); }

    PanelLine line;
};

// ---------------------------------------------------------------------------
// Key actions

struct KeyCase {
    // Becomes the last part of the generated test name, so it has to be unique in the table and
    // made only of characters that GoogleTest accepts in names.
    const char* name;
    int type;
    // Runs once the panel is on the line and before the log is emptied, so frames sent here shape
    // the panel's state without counting as results.
    std::function<void(ButtonPanelTest&, CpButtonDeviceEng&)> setup;
    bool hold;
    // A position on the face, which need not equal the record number.
    int position;
    std::vector<FrameRow> frames;   // at once
    std::vector<FrameRow> perTick;  // on each tick while held
};

// Stands in where no setup is needed, because calling an empty std::function would throw.
void Nothing(ButtonPanelTest&, CpButtonDeviceEng&) {}

class KeyActionTest : public ButtonPanelTest, public ::testing::WithParamInterface<KeyCase> {
public:
    void Off(uint8_t destination) { line.Send(destination, 0); }
    void Lock() { line.Send17(kBroadcast, 225); }
};

// Position 7 of a 263 panel is key record 4; position 4 is record 5.
void Record4(CpButtonDeviceEng& p, uint8_t mode, uint8_t fade, uint8_t d, uint8_t c) {
    // The four values are the first four bytes of the record, written from offset 32 + 6 * 4 = 56.
    SetRecord(p, RecordOffset(4), mode, fade, d, c);
}

// Cases with no setup start with the level counted as on. In a mode byte the low three bits pick
// the mode; 0x80 sends the fade byte first, 0x20 stores the actual level first and 0x08 selects
// 17-bit frames. So 0x88 is mode 0 with fade and long frames. A scene is recalled by 16 + scene
// and stored by 64 + scene: command 31 is scene 15, and storing it is 64 + 15 = 79.
const KeyCase kKeyCases[] = {
    {"OnOffPressRecallsMax", 259, Nothing, false, 0, {Row16(0xFF, 5)}, {}},
    {"OnOffHoldWhileOnDimsUpEveryTick", 259, Nothing, true, 0, {Row16(0xFF, 1)}, {Row16(0xFF, 1)}},
    {"OnOffHoldWhileOffIsAPress",
     259,
     [](ButtonPanelTest& t, CpButtonDeviceEng&) { t.line.Send(kBroadcast, 0); },
     true,
     0,
     {Row16(0xFF, 5)},
     {}},
    {"OffKey", 259, Nothing, false, 3, {Row16(0xFF, 0)}, {}},
    {"ScenePressSetsFadeFirst",
     263,
     Nothing,
     false,
     0,
     {Row16(0xA3, 0), Row16(0xFF, 46), Row16(0xFF, 16)},
     {}},
    {"SceneHoldStoresTheScene", 263, Nothing, true, 0, {Row16(0xFF, 33), Row16(0xFF, 64)}, {}},
    {"SceneHoldWhileLockedIsAPress",
     263,
     [](ButtonPanelTest& t, CpButtonDeviceEng&) { t.line.Send17(kBroadcast, 225); },
     true,
     0,
     {Row16(0xA3, 0), Row16(0xFF, 46), Row16(0xFF, 16)},
     {}},
    {"TerminateUnlocks",
     263,
     [](ButtonPanelTest& t, CpButtonDeviceEng&) {
         // The lock has to be in force first: alone it would turn this hold into a press, as in
         // the case above.
         t.line.Send17(kBroadcast, 225);
         // Lifts the lock, so the hold stores the scene again with 33 and 64 in place of sending
         // the three recall frames.
         t.line.Send(0xA1, 0);
     },
     true,
     0,
     {Row16(0xFF, 33), Row16(0xFF, 64)},
     {}},
    {"UpDownPressWhileOnSteps", 261, Nothing, false, 4, {Row16(0xFF, 3)}, {}},
    {"UpDownPressOfEvenCommandStepsDown", 261, Nothing, false, 5, {Row16(0xFF, 4)}, {}},
    {"UpDownPressWhileOffRecallsMin",
     261,
     [](ButtonPanelTest& t, CpButtonDeviceEng&) { t.line.Send(kBroadcast, 0); },
     false,
     4,
     {Row16(0xFF, 6)},
     {}},
    {"UpDownHoldWhileOn", 261, Nothing, true, 4, {Row16(0xFF, 1)}, {Row16(0xFF, 1)}},
    {"UpDownHoldWhileOffRecallsMinFirst",
     261,
     [](ButtonPanelTest& t, CpButtonDeviceEng&) { t.line.Send(kBroadcast, 0); },
     true,
     4,
     {Row16(0xFF, 6), Row16(0xFF, 1)},
     {Row16(0xFF, 1)}},
    {"ToggleScene15WhileOnSavesTheLevel",
     263,
     Nothing,
     false,
     12,  // IR On/Off: mode 3, C 31
     {Row16(0xFF, 33), Row16(0xFF, 79), Row16(0xFF, 0)},
     {}},
    {"ToggleScene15WithFadeBitSendsNoDtr",
     263,
     [](ButtonPanelTest&, CpButtonDeviceEng& p) { SetRecord(p, RecordOffset(12), 0x83, 0, 0xFF, 31); },
     false,
     12,
     {Row16(0xFF, 46), Row16(0xFF, 79), Row16(0xFF, 0)},
     {}},
    {"ToggleWhileOffSendsTheCommand",
     263,
     [](ButtonPanelTest& t, CpButtonDeviceEng&) { t.line.Send(kBroadcast, 0); },
     false,
     12,
     {Row16(0xFF, 31)},
     {}},
    {"ToggleHoldIsAPress", 263, Nothing, true, 12, {Row16(0xFF, 33), Row16(0xFF, 79), Row16(0xFF, 0)}, {}},
    {"Mode2HoldDimsByDirection",
     263,
     [](ButtonPanelTest&, CpButtonDeviceEng& p) { Record4(p, 2, 5, 0x83, 16); },
     true,
     7,
     {Row16(0x83, 2)},
     {Row16(0x83, 2)}},
    {"Mode2HoldAfterDownDimsUp",
     263,
     [](ButtonPanelTest& t, CpButtonDeviceEng& p) {
         // The record must get its destination before the frame below is sent. With the factory
         // destination 0xFF the key would not follow a command addressed to 0x83.
         Record4(p, 2, 5, 0x83, 16);
         // A step down seen from elsewhere sets the key's direction flag, and the next hold then
         // goes the other way: 1 (up) where the case above sends 2 (down).
         t.line.Send(0x83, 2);
     },
     true,
     7,
     {Row16(0x83, 1)},
     {Row16(0x83, 1)}},
    {"Mode2PressTogglesToTheFadeByte",
     263,
     [](ButtonPanelTest&, CpButtonDeviceEng& p) { Record4(p, 2, 5, 0x83, 16); },
     false,
     7,
     {Row16(0x83, 5)},
     {}},
    {"DirectArcPowerMode",
     263,
     [](ButtonPanelTest&, CpButtonDeviceEng& p) { Record4(p, 4, 0, 0x07, 100); },
     false,
     7,
     {Row16(0x06, 100)},
     {}},
    {"EvenDestinationSendsDirectArcPower",
     263,
     [](ButtonPanelTest&, CpButtonDeviceEng& p) { Record4(p, 0, 0, 0x06, 200); },
     false,
     7,
     {Row16(0x06, 200)},
     {}},
    {"ExtendedBitSends17BitFrames",
     263,
     [](ButtonPanelTest&, CpButtonDeviceEng& p) { Record4(p, 0x88, 3, 0x83, 16); },
     false,
     7,
     {Row17(0xA3, 3), Row17(0x83, 46), Row17(0x83, 16)},
     {}},
    {"StoreLevelBitOnAPlainKey",
     263,  // bit 5: the actual level becomes scene 15 first
     [](ButtonPanelTest&, CpButtonDeviceEng& p) { Record4(p, 0x20, 0, 0x83, 5); },
     false,
     7,
     {Row16(0x83, 33), Row16(0x83, 79), Row16(0x83, 5)},
     {}},
};

// One body serves presses and holds. The frames sent at once are compared first, then three ticks,
// then the release, which has to add no frame and leave no tick running. A press expects empty
// ticks, which shows that it never starts the repetition.
TEST_P(KeyActionTest, SendsThePlansFrames) {
    const KeyCase& c = GetParam();
    CpButtonDeviceEng* panel = AddPanel(c.type);
    c.setup(*this, *panel);
    // Throws away what the setup put on the bus, so that only the key's own frames are compared.
    line.Take();
    EXPECT_EQ(c.hold ? Hold(panel, c.position) : Press(panel, c.position), c.frames);
    // Three rounds show that a repetition goes on at one set of frames per tick and does not stop
    // after the first.
    for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(line.Tick(), c.perTick) << "tick " << tick;
    // Only a hold needs a release here, since a press is itself a KeyUp with the held argument
    // false.
    if (c.hold) panel->KeyUp(c.position, true);
    line.bus.RunUntilIdle();
    EXPECT_TRUE(line.Take().empty()) << "nothing on release";
    EXPECT_TRUE(line.Tick().empty()) << "the repetition has ended";
    // The tick is checked from both ends: the source has no active client left, and the firmware
    // state agrees that it is not running.
    EXPECT_EQ(line.ticks.ActiveCount(), 0u);
    EXPECT_FALSE(panel->GetFirmwareState().tickRunning);
}

// The last argument replaces GoogleTest's numeric suffixes with the case names, so a failure names
// the key action.
INSTANTIATE_TEST_SUITE_P(Modes, KeyActionTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Turns, events and the tick

// Each plan goes out whole in consecutive turns: the continuation of one
// panel's plan comes before another panel's first frame.
TEST(ButtonPanelTurnsTest, PlansOfTwoPanelsAreNotInterleaved) {
    // Manual mode keeps requests queued until RunUntilIdle, so both panels have a plan waiting at
    // the same moment. If the first plan ran to its end before the second key was pressed, the
    // order would prove nothing.
    PanelLine line(FakeMarshaller::Mode::Manual);
    auto* a = line.Add(std::make_unique<CpButtonDeviceEng>(263, 1));
    auto* b = line.Add(std::make_unique<CpButtonDeviceEng>(263, 2));
    // Gives the second panel another destination and command. 0x85 is the third group address
    // (0x80 + 2 * 2 + 1), and 17 differs from the first panel's 16, so the rows can be told apart.
    SetRecord(*b, RecordOffset(0), 0x81, 0, 0x85, 17);
    a->KeyUp(0, false);
    b->KeyUp(0, false);
    line.bus.RunUntilIdle();
    const std::vector<FrameRow> expected{Row16(0xA3, 0), Row16(0xFF, 46), Row16(0xFF, 16),
                                         Row16(0xA3, 0), Row16(0x85, 46), Row16(0x85, 17)};
    EXPECT_EQ(line.Take(), expected);
}

// Plays the marshaller's part by hand: take a frame, report it as the panel's own, read the
// result. A result of 2 asks for another turn and goes with a frame flagged as having more to
// follow; the last frame of the plan gives 0.
TEST(ButtonPanelTurnsTest, FrameFlagsAndContinuationResults) {
    CpButtonDeviceEng panel(263, kSa);  // no owner: driven by hand
    panel.KeyUp(0, false);
    const uint8_t expectedFlags[] = {kFrameFlagMore, kFrameFlagMore, kFrameFlagLast};
    const int expectedResults[] = {2, 2, 0};
    for (int i = 0; i < 3; ++i) {
        uint8_t bits = 0;
        uint32_t frame = 0;
        uint8_t flag = 0;
        // The values filled in here go straight into OnBusFrame below, so each round reports
        // exactly the frame the panel just offered. A failure ends the test, as the rest would
        // work on stale values.
        ASSERT_EQ(panel.GetFrameToSend(bits, frame, flag), 0);
        EXPECT_EQ(flag, expectedFlags[i]) << i;
        EXPECT_EQ(panel.OnBusFrame(BusRelation::Own, bits, frame, kAnswerNoReply, false, true),
                  expectedResults[i])
            << i;
    }
    uint8_t bits = 0;
    uint32_t frame = 0;
    uint8_t flag = 0;
    panel.GetFrameToSend(bits, frame, flag);
    // With the plan used up the call still returns, and the flag alone says that there is no frame
    // to send.
    EXPECT_EQ(flag, kFrameFlagNone);
}

TEST_F(ButtonPanelTest, NoRepeatFrameBetweenTicks) {
    CpButtonDeviceEng* panel = AddPanel(259);
    // The hold sends its first dimming frame at once and starts the tick. If this fails, the
    // silence checked below would mean nothing.
    ASSERT_EQ(Hold(panel, 0), std::vector<FrameRow>{Row16(0xFF, 1)});
    // Every frame seen queues the panel again; without a tick it sends nothing.
    for (int i = 0; i < 5; ++i) line.Send(0x41, 144);
    // 0x41 is the outside sender's address, so any other row here would be a repeat sent too
    // early.
    for (const FrameRow& row : line.Take()) EXPECT_EQ(row.address, 0x41);
    // The five frames above gave the panel five chances to ask for bus time, yet one tick yields
    // one repeat and not a backlog.
    EXPECT_EQ(line.Tick(), std::vector<FrameRow>{Row16(0xFF, 1)});
    EXPECT_TRUE(line.ticks.ActiveCount() == 1);
    panel->KeyUp(0, true);
    EXPECT_EQ(line.ticks.ActiveCount(), 0u);
}

TEST_F(ButtonPanelTest, KeyEventsThatAreRefusedOrDropped) {
    CpButtonDeviceEng* panel = AddPanel(263);
    // Mode 7: not used.
    SetRecord(*panel, RecordOffset(0), 7, 0, 0xFF, 16);
    EXPECT_TRUE(Press(panel, 0).empty());
    // Positions and records the panel does not have.
    EXPECT_TRUE(Press(panel, 15).empty());
    // The lower bound counts too: a negative position must not turn into an offset in front of the
    // records.
    EXPECT_TRUE(Press(panel, -1).empty());
    EXPECT_TRUE(Press(panel, 100).empty());
    panel->KeyHold(63);
    // Comparing under the mask checks that the bits meaning no event are all set, whatever else
    // the field holds. The refused hold has left no event pending.
    EXPECT_EQ(panel->GetFirmwareState().pendingKeyEvent & CpPicWrapperCore::kNoKeyEvent,
              CpPicWrapperCore::kNoKeyEvent);
    // Initialised: the key is dead and its event done.
    line.Send(0xA5, 0);
    EXPECT_TRUE(panel->GetFirmwareState().initialised);
    // Position 1 has a valid factory record, so the silence comes from the initialised state
    // alone.
    EXPECT_TRUE(Press(panel, 1).empty());
    // Ends the initialised state, after which keys work again: position 3 recalls scene 3, command
    // 16 + 3 = 19.
    line.Send(0xA1, 0);
    EXPECT_EQ(Press(panel, 3), (std::vector<FrameRow>{Row16(0xA3, 0), Row16(0xFF, 46), Row16(0xFF, 19)}));
}

// A panel has room for one key event. Both releases come before any bus time is given, so the
// second overwrites the first, and only the OFF of position 3 goes out; the recall from position 0
// is lost.
TEST(ButtonPanelTurnsTest, ANewerEventReplacesAPendingOne) {
    PanelLine line(FakeMarshaller::Mode::Manual);
    auto* panel = line.Add(std::make_unique<CpButtonDeviceEng>(259, kSa));
    panel->KeyUp(0, false);
    panel->KeyUp(3, false);
    line.bus.RunUntilIdle();
    EXPECT_EQ(line.Take(), std::vector<FrameRow>{Row16(0xFF, 0)});
}

TEST(ButtonPanelTurnsTest, WithoutOwnerTheEventWaitsForTheNextRequest) {
    PanelLine line;
    // Declared after the line, so the panel is destroyed first, while the bus and the tick source
    // it refers to still exist.
    auto panel = std::make_unique<CpButtonDeviceEng>(259, kSa);
    // The panel is not handed to the line here, so it gets its tick source by hand.
    panel->SetTickSource(&line.ticks);
    panel->KeyUp(0, false);
    EXPECT_TRUE(line.Take().empty());
    // Attaching comes after the key event on purpose: the event was made when there was nobody to
    // ask for bus time, and it has to survive until the panel is on the bus.
    line.bus.Attach(panel.get());
    line.Send(0x41, 0x90);  // any frame seen asks for bus time again
    EXPECT_EQ(line.Take(), (std::vector<FrameRow>{Row16(0x41, 0x90), Row16(0xFF, 5)}));
}

// A full marshaller queue refuses the request: the plan waits for the next
// frame the panel sees.
TEST(ButtonPanelTurnsTest, ARefusedRequestLeavesThePlanPending) {
    PanelLine line;
    auto* panel = line.Add(std::make_unique<CpButtonDeviceEng>(259, kSa));
    // A limit of zero makes the queue refuse each request at once, so a full queue need not be
    // built up.
    line.bus.SetQueueLimit(0);
    panel->KeyUp(0, false);
    // Shows that the panel did ask and was turned down; without this the empty log below could
    // also mean that it never asked.
    EXPECT_GT(line.bus.Refusals(), 0);
    EXPECT_TRUE(line.Take().empty());
    // Lifting the limit does not make the panel ask again. The outside frame on the next line does
    // that, which is why it stands before 5 in the log.
    line.bus.SetQueueLimit(kMaxMarshalRequests);
    line.Send(0x41, 0x90);
    EXPECT_EQ(line.Take(), (std::vector<FrameRow>{Row16(0x41, 0x90), Row16(0xFF, 5)}));
}

// The engine goes while its key repeats: the tick is stopped and the
// requests it queued are withdrawn before the engine is gone.
TEST(ButtonPanelTurnsTest, DestructionStopsTheTickAndWithdrawsRequests) {
    // In manual mode a request stays in the queue after the tick, so the engine can be destroyed
    // while one is waiting.
    PanelLine line(FakeMarshaller::Mode::Manual);
    auto panel = std::make_unique<CpButtonDeviceEng>(259, kSa);
    panel->SetTickSource(&line.ticks);
    line.bus.Attach(panel.get());
    panel->KeyHold(0);
    // Lets the first dimming frame out, after which the key is repeating and the tick is active.
    line.bus.RunUntilIdle();
    ASSERT_EQ(line.ticks.ActiveCount(), 1u);
    line.ticks.Fire();
    // A request has to be waiting at this point, or the check that destruction withdraws it would
    // pass without testing it.
    ASSERT_GT(line.bus.QueuedCount(), 0);
    panel.reset();
    EXPECT_EQ(line.ticks.ActiveCount(), 0u);
    EXPECT_EQ(line.bus.QueuedCount(), 0);
    // Firing the source and running the bus after the engine is gone would touch freed memory if
    // either still held it; both must report zero work.
    EXPECT_EQ(line.ticks.Fire(), 0);
    EXPECT_EQ(line.bus.RunUntilIdle(), 0);
}

// ---------------------------------------------------------------------------
// Level tracking

TEST_F(ButtonPanelTest, LevelCommandsLightTheKeysOfTheirDestination) {
    CpButtonDeviceEng* panel = AddPanel(263);
    // Records 0 to 3 recall scenes 0 to 3 on destination 0x81, and record 4 is a plain OFF key
    // there. Only the command byte tells the scene keys apart.
    for (int k = 0; k < 5; ++k)
        SetRecord(*panel, RecordOffset(k), k == 4 ? 0 : 0x81, 0, 0x81, k == 4 ? 0 : 16 + k);
    // Same destination and command as record 0, so flag 5 would light with flag 0 if the 0x08 bit
    // did not keep the key out of the tracking.
    SetRecord(*panel, RecordOffset(5), 0x08, 0, 0x81, 16);  // 17-bit key: not tracked
    line.Send(0x81, 16);
    EXPECT_TRUE(FlagSet(*panel, 0));
    for (int k = 1; k <= 5; ++k) EXPECT_FALSE(FlagSet(*panel, k)) << k;
    EXPECT_FALSE(FlagSet(*panel, 15)) << "not off";

    // OFF lights the one key whose command is 0, puts out the scene keys and sets their off and
    // direction flags. The next hold would therefore dim up.
    line.Send(0x81, 0);
    EXPECT_TRUE(FlagSet(*panel, 4));
    for (int k = 0; k < 4; ++k) {
        EXPECT_FALSE(FlagSet(*panel, k)) << k;
        EXPECT_TRUE(FlagSet(*panel, 15 + k)) << "off " << k;
        EXPECT_TRUE(FlagSet(*panel, 30 + k)) << "direction " << k;
    }
    EXPECT_FALSE(FlagSet(*panel, 15 + 5)) << "the 17-bit key ignores level commands";
    EXPECT_FALSE(FlagSet(*panel, 15 + 6)) << "record 6 has destination 0xFF";

    // Up clears the direction flag, a level above 0 the off flag.
    line.Send(0x81, 1);
    EXPECT_FALSE(FlagSet(*panel, 30));
    EXPECT_FALSE(FlagSet(*panel, 15));

    // Direct arc power: LED for level 0 on command-0 keys, and for level = C
    // on keys with an even destination.
    SetRecord(*panel, RecordOffset(1), 0, 0, 0x80, 77);
    line.Send(0x80, 77);
    EXPECT_TRUE(FlagSet(*panel, 1));
    // Record 4 stands for level 0, so a level of 77 puts its LED out. The frame with level 0 below
    // swaps the two LEDs.
    EXPECT_FALSE(FlagSet(*panel, 4));
    line.Send(0x80, 0);
    EXPECT_TRUE(FlagSet(*panel, 4));
    EXPECT_FALSE(FlagSet(*panel, 1));
}

// The disabled flags are the fourth run, 45 + k, and the infrared records start at 8. Codes 142
// and 143 act on both kinds of key, 138 and 139 on the buttons, 140 and 141 on the infrared keys.
TEST_F(ButtonPanelTest, DisableCommandsBlockKeysAndClearTheirLeds) {
    CpButtonDeviceEng* panel = AddPanel(263);
    line.Send(kBroadcast, 16);  // record 0 and the first infrared record light
    ASSERT_TRUE(FlagSet(*panel, 0));
    line.Send17(kBroadcast, 142);
    EXPECT_FALSE(FlagSet(*panel, 0)) << "a disabled button's LED goes off";
    EXPECT_TRUE(FlagSet(*panel, 8)) << "the infrared LED stays";
    EXPECT_TRUE(FlagSet(*panel, 45) && FlagSet(*panel, 45 + 8));
    EXPECT_TRUE(Press(panel, 0).empty());
    line.Send17(kBroadcast, 143);
    EXPECT_FALSE(FlagSet(*panel, 45));
    // Three frames are the full recall of a scene with its fade, so the key works again and not
    // just in part.
    EXPECT_EQ(Press(panel, 3).size(), 3u);

    // 138/139 the buttons only, 140/141 the infrared keys only.
    line.Send17(kBroadcast, 138);
    EXPECT_TRUE(FlagSet(*panel, 45) && !FlagSet(*panel, 45 + 8));
    // Enables the buttons again before the infrared keys are disabled, so that the next check sees
    // the effect of 140 alone.
    line.Send17(kBroadcast, 139);
    line.Send17(kBroadcast, 140);
    EXPECT_TRUE(!FlagSet(*panel, 45) && FlagSet(*panel, 45 + 8));
    // Another destination is not concerned.
    line.Send17(0x83, 141);
    EXPECT_TRUE(FlagSet(*panel, 45 + 8));
}

// The LED word carries face position p in bit 8 + p, not the record number: position 7 gives
// 0x8000 and position 5 gives 0x2000. Infrared records have no place on the face and so add no
// bit.
TEST_F(ButtonPanelTest, FaceLedWordFollowsThePositions) {
    CpButtonDeviceEng* panel = AddPanel(263);
    ButtonFace face;
    ASSERT_TRUE(face.Bind(panel));
    line.Send(kBroadcast, 0);  // record 4 (OFF) lights: face position 7
    EXPECT_EQ(face.leds, 0x8000);
    line.Send(kBroadcast, 21);  // record 6 (GO TO SCENE 5): position 5
    EXPECT_EQ(face.leds, 0x2000);
    line.Send(kBroadcast, 16);  // record 0 and infrared record 8
    EXPECT_EQ(face.leds, 0x0100);

    // Type 338: positions are records, shown only for buttons present by E2 17.
    CpButtonDeviceEng* full = AddPanel(338, 5);
    ButtonFace fullFace;
    // Each bit stands for one button, so 0x0F leaves buttons 0 to 3 present and button 4 absent.
    full->SetByte(CpPicWrapperCore::kPresenceByte, 0x0F, false);
    ASSERT_TRUE(fullFace.Bind(full));
    // Records 1 and 4 get the command that record 0 has from the factory. One frame then matches
    // three keys, and only the presence byte can explain the missing bit.
    SetRecord(*full, RecordOffset(4), 0, 0, 0xFF, 16);
    SetRecord(*full, RecordOffset(1), 0, 0, 0xFF, 16);
    line.Send(kBroadcast, 16);
    EXPECT_EQ(fullFace.leds, 0x0300) << "records 0 and 1; record 4's button is absent";
    EXPECT_EQ(full->MapFaceKey(4), 4);
    EXPECT_EQ(panel->MapFaceKey(4), 5);
    EXPECT_EQ(panel->MapFaceKey(7), 4);
}

// ---------------------------------------------------------------------------
// Addressing

TEST_F(ButtonPanelTest, AnsweredQueriesAndConstants) {
    CpButtonDeviceEng* panel = AddPanel(259);
    struct Case {
        int bits;
        uint8_t a;
        uint8_t d;
        int answer;
    };
    // Loads the Dtr of the panel, which query 152 in the table has to give back.
    line.Send(0xA3, 0x5A);
    // Frame length is part of the match: 229 is answered in 17 bits and ignored in 16. The 17-bit
    // answers 1 and 8 are the two halves of the model version 0x10008. Queries 194 and 196 read
    // the factory random address, whose low byte starts out equal to the short address.
    const Case cases[] = {
        {16, kPanelAddress, 144, 0},
        {16, kPanelAddress, 145, 0xFF},
        {16, kPanelAddress, 152, 0x5A},
        {17, kPanelAddress, 229, 1},
        {17, kPanelAddress, 230, 8},
        {16, kPanelAddress, 229, kAnswerNoReply},
        {16, kBroadcast, 145, 0xFF},
        {16, 0x0B, 145, kAnswerNoReply},  // short address 5
        {16, 0x81, 145, kAnswerNoReply},  // group 0: no key responds to it
        {16, kPanelAddress, 194, 0xFF},
        {16, kPanelAddress, 196, kSa},
        {16, 0xA9, 0, kAnswerNoReply},  // COMPARE is never answered
        {16, kPanelAddress, 192, kAnswerNoReply},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line.Send(c.a, c.d, c.bits), c.answer) << std::hex << int(c.a) << " " << int(c.d);
    }
    EXPECT_EQ(panel->GetModelVersion(), 0x10008);
    EXPECT_EQ(panel->GetUIType(), 2);
    EXPECT_STREQ(panel->GetStatusSiteProgID(), "Ruskavel.DaliButtonStatusSite.1");
    EXPECT_STREQ(panel->GetName(), "Button 231");
    EXPECT_EQ(ImageByte(*panel, 11), 10);
    EXPECT_EQ(ImageByte(*panel, 12), 0xFF);
    EXPECT_EQ(ImageByte(*panel, 13), 0x81);
    // The same number as in the default name checked above.
    EXPECT_EQ(ImageByte(*panel, 16), 231);
}

TEST_F(ButtonPanelTest, ResetRestoresTheFactoryKeys) {
    CpButtonDeviceEng* panel = AddPanel(263);
    // Bit 2 of the last record byte stands for group 3, whose command address is 0x80 + 2 * 2 + 1
    // = 0x85, the one queried below.
    panel->SetByte(RecordOffset(3) + 5, 0x04, false);  // key 3 responds to group 3
    // Mode 7 leaves the key unused. The three frames at the end of the test can therefore only
    // come from the restored record.
    SetRecord(*panel, RecordOffset(0), 7, 0, 0x83, 0);
    panel->SetByte(12, 0, false);
    EXPECT_EQ(line.Send(0x85, 145), kAnswerNoReply) << "membership is not recomputed on edits";
    // The reset is sent to the panel's own address. It has to undo each of the three edits: group
    // bits, key record and byte 12.
    line.Send(kPanelAddress, 32);
    EXPECT_EQ(ImageByte(*panel, RecordOffset(3) + 5), 0);
    EXPECT_EQ(ImageByte(*panel, RecordOffset(0)), 129);
    EXPECT_EQ(ImageByte(*panel, RecordOffset(0) + 2), 0xFF);
    EXPECT_EQ(ImageByte(*panel, 12), 0xFF);
    EXPECT_EQ(Press(panel, 0).size(), 3u);
}

// The search of the addressing procedure against an unaddressed panel.
TEST_F(ButtonPanelTest, UnaddressedPanelAnswers255AndTakesAShortAddress) {
    // A short address of 0xFF means that the panel has none.
    CpButtonDeviceEng* panel = AddPanel(259, 0xFF);
    const uint8_t random[3] = {0x12, 0x34, 0x56};
    ASSERT_TRUE(panel->SetBytes(CpPicWrapperCore::kRandomAddressHigh, 3, random));
    EXPECT_EQ(line.Send(0xBB, 0), kAnswerNoReply) << "not initialised";
    // Data 0xFF takes in only panels without a short address, which this one still is.
    line.Send(0xA5, 0xFF);
    EXPECT_TRUE(panel->GetFirmwareState().initialised);
    // The search address arrives as high, middle and low byte in separate frames. The panel
    // answers only when the three together equal its random address 0x123456.
    line.Send(0xB1, 0x12);
    line.Send(0xB3, 0x34);
    EXPECT_EQ(line.Send(0xBB, 0), kAnswerNoReply) << "search address not yet equal";
    line.Send(0xB5, 0x56);
    EXPECT_EQ(line.Send(0xBB, 0), 0xFF) << "no short address: 255, not 2 x 255 + 1";
    EXPECT_EQ(line.Send(kBroadcast, 196), 0x56);

    // The data has the form of a command address, 2 * 9 + 1 = 19, while the image keeps the plain
    // short address 9 in byte 15.
    line.Send(0xB7, 2 * 9 + 1);
    EXPECT_EQ(ImageByte(*panel, 15), 9);
    EXPECT_EQ(line.Send(0xBB, 0), 2 * 9 + 1);

    // PHYSICAL SELECTION: neither query nor programming until INITIALISE.
    line.Send(0xBD, 0);
    EXPECT_EQ(line.Send(0xBB, 0), kAnswerNoReply);
    line.Send(0xB7, 2 * 20 + 1);
    EXPECT_EQ(ImageByte(*panel, 15), 9);
    // Data 0 is needed this time: the panel has a short address by now, so 0xFF would pass it by.
    line.Send(0xA5, 0);
    EXPECT_EQ(line.Send(0xBB, 0), 2 * 9 + 1) << "the match holds until the next search address byte";
    // INITIALISE has set the search address back to 0xFFFFFF, so sending the low byte alone gives
    // 0xFFFF56. The two other bytes have to be sent again before the panel matches.
    line.Send(0xB5, 0x56);
    EXPECT_EQ(line.Send(0xBB, 0), kAnswerNoReply) << "search address 0xFFFF56";
    line.Send(0xB1, 0x12);
    line.Send(0xB3, 0x34);
    EXPECT_EQ(line.Send(0xBB, 0), 2 * 9 + 1);

    // PROGRAM SHORT ADDRESS 0xFF deletes it.
    line.Send(0xB7, 0xFF);
    EXPECT_EQ(ImageByte(*panel, 15), 0xFF);
    EXPECT_EQ(line.Send(0xBB, 0), 0xFF);
    line.Send(0xA1, 0);
    EXPECT_FALSE(panel->GetFirmwareState().initialised);
    EXPECT_EQ(line.Send(0xBB, 0), kAnswerNoReply);
}

TEST_F(ButtonPanelTest, InitialiseAcceptance) {
    // The two panels differ only in having a short address, so a difference in what they accept
    // comes from that.
    CpButtonDeviceEng* addressed = AddPanel(259, 7);
    CpButtonDeviceEng* unaddressed = AddPanel(259, 0xFF);
    // The columns are the data byte, then whether the addressed and the unaddressed panel should
    // become initialised. 2 * 8 + 1 = 17 is the address of neither.
    const PanelLine::InitialiseCase cases[] = {
        {0x00, true, true},                              // all
        {2 * 7 + 1, true, false},                        // own short address
        {2 * 8 + 1, false, false}, {0xFF, false, true},  // the unaddressed
        {0x42, true, true},                              // any even data below 0x80
        {0x81, false, true},
    };
    line.ExpectInitialiseAcceptance(*addressed, *unaddressed, cases);
}

TEST_F(ButtonPanelTest, ExtendedFramesToTheSearchAddressReachOnlyTheMatchingPanel) {
    CpButtonDeviceEng* a = AddPanel(259, 1);
    CpButtonDeviceEng* b = AddPanel(259, 2);
    // The random addresses differ only in the low byte, so the last search byte alone decides
    // which panel matches.
    const uint8_t ra[3] = {0x00, 0x00, 0x10};
    const uint8_t rb[3] = {0x00, 0x00, 0x20};
    a->SetBytes(7, 3, ra);
    b->SetBytes(7, 3, rb);
    // Both panels become initialised, and the search address 0x000020 built next is equal to the
    // second one's random address only.
    line.Send(0xA5, 0);
    line.Send(0xB1, 0);
    line.Send(0xB3, 0);
    line.Send(0xB5, 0x20);
    EXPECT_EQ(line.Send17(0xFD, 196), 0x20);
    EXPECT_EQ(line.Send(0xFD, 196), kAnswerNoReply) << "16-bit: nobody";
    // Sets the Dtr of both panels to 0, giving the read below a common start: a changed Dtr then
    // marks the panel that obeyed.
    line.Send(0xA3, 0);
    line.Send17(0xFD, 154);  // read E2 0 of b only: Dtr advances in b
    EXPECT_EQ(b->GetFirmwareState().dtr, 1);
    EXPECT_EQ(a->GetFirmwareState().dtr, 0);
    line.Send(0xAB, 0);  // WITHDRAW
    EXPECT_FALSE(b->GetFirmwareState().notWithdrawn);
    EXPECT_TRUE(a->GetFirmwareState().notWithdrawn);
}

// ---------------------------------------------------------------------------
// Memory

TEST_F(ButtonPanelTest, MemoryReadsAreBoundedByTheImage) {
    CpButtonDeviceEng* panel = AddPanel(259);
    line.Send(0xA3, 0);
    // Each read answers the byte at Dtr and then advances Dtr, so four reads go through offsets 0
    // to 3 and leave it at 4.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(line.Send17(kPanelAddress, 154), ImageByte(*panel, i)) << i;
    EXPECT_EQ(panel->GetFirmwareState().dtr, 4);
    line.Send(0xA3, 127);
    EXPECT_EQ(line.Send17(kPanelAddress, 154), ImageByte(*panel, 127));
    // Past offset 127 the answer is 0, not silence.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(line.Send17(kPanelAddress, 154), 0) << "beyond the image";
    line.Send(0xA3, 255);
    EXPECT_EQ(line.Send17(kPanelAddress, 154), 0);
    EXPECT_EQ(panel->GetFirmwareState().dtr, 0) << "wraps";

    // Volatile memory: the nine flag bytes, then no answer.
    line.Send(kBroadcast, 16);
    line.Send(0xA3, 0);
    EXPECT_EQ(line.Send17(kPanelAddress, 155), panel->GetFirmwareState().volatileFlags[0]);
    // Offset 8 is the last flag byte. Reading it moves Dtr to 9, where the next read gets no
    // answer and leaves Dtr as it is, unlike reads past the end of the image.
    line.Send(0xA3, 8);
    EXPECT_EQ(line.Send17(kPanelAddress, 155), 0);
    EXPECT_EQ(line.Send17(kPanelAddress, 155), kAnswerNoReply);
    EXPECT_EQ(panel->GetFirmwareState().dtr, 9);
}

TEST_F(ButtonPanelTest, MemoryWritesNeedEnableAndRespectProtection) {
    CpButtonDeviceEng* panel = AddPanel(259);
    // The order matters: Dtr is set before the enable, because a frame other than a memory write
    // after it would clear the enable again. The writes follow directly and each moves Dtr on by
    // one.
    auto write = [&](uint8_t dtr, std::initializer_list<uint8_t> bytes, bool enable = true) {
        line.Send(0xA3, dtr);
        if (enable) line.Send17(kPanelAddress, 132);
        for (uint8_t b : bytes) line.Send17(0xC3, b);
    };
    write(20, {1, 2, 3});
    EXPECT_EQ(ImageByte(*panel, 20), 1);
    EXPECT_EQ(ImageByte(*panel, 22), 3);
    // The pointer has moved on once per stored byte: 20 + 3 = 23.
    EXPECT_EQ(line.Send(kPanelAddress, 152), 23);

    // Any other frame clears the enable.
    line.Send(0xA3, 30);
    line.Send17(kPanelAddress, 132);
    line.Send(0x41, 0x90);
    line.Send17(0xC3, 9);
    EXPECT_NE(ImageByte(*panel, 30), 9);

    // 16-bit 0xC3 is no memory write.
    write(31, {}, true);
    line.Send(0xC3, 9);
    EXPECT_NE(ImageByte(*panel, 31), 9);

    // Protected: writes below offset 10 are ignored without advancing.
    ASSERT_TRUE(panel->SetByte(10, 1, false));
    write(8, {0x11, 0x22});
    EXPECT_NE(ImageByte(*panel, 8), 0x11);
    EXPECT_EQ(line.Send(kPanelAddress, 152), 8);
    // Byte 10 itself stays writable over the bus, so the protection can be lifted by writing 0 to
    // it.
    write(10, {0x00, 0x22});
    EXPECT_EQ(ImageByte(*panel, 10), 0x00);
    EXPECT_EQ(ImageByte(*panel, 11), 0x22);

    // Past the end: nothing stored, the pointer still moves.
    const uint8_t last = ImageByte(*panel, 127);
    // Only the first byte fits into the 128-byte image. The other two are dropped, and the pointer
    // still ends at 127 + 3 = 130.
    write(127, {0x5A, 0x5B, 0x5C});
    EXPECT_EQ(ImageByte(*panel, 127), 0x5A);
    EXPECT_EQ(panel->GetSize(), 128);
    EXPECT_EQ(line.Send(kPanelAddress, 152), 130);
    (void)last;
}

// The memory transactions against the model offline reproduce its image.
TEST_F(ButtonPanelTest, MemoryTransactionsRoundTripThroughTheModel) {
    CpButtonDeviceEng* panel = AddPanel(263);
    // A fatal failure inside the helper only leaves the helper; this wrapper makes it end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(line.ExpectImageReadBack(*panel, kSa, 0x10008));

    FakeDeviceEngine writer(263, kSa, 128);
    writer.SetShortAddress(kSa);
    line.bus.Attach(&writer);
    std::vector<uint8_t> wanted(panel->GetImage(), panel->GetImage() + 128);
    for (int i = 11; i < 128; ++i) {
        // Byte 15 is the short address by which the panel is being written, so it keeps its value.
        // The others get a pattern cut to a byte, for example 127 * 7 = 889, stored as 121.
        if (i != 15) wanted[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 7);
    }
    std::copy(wanted.begin(), wanted.end(), writer.GetImage());
    // Starts at 11 and covers 117 bytes, which ends exactly at 11 + 117 = 128. Starting there also
    // leaves protection byte 10 and the random address below it alone.
    CTransactionWriteE2 write(11, 117, 128, true);
    ASSERT_TRUE(write.SetImages(writer.GetImage(), writer.GetDeviceImage()));
    writer.RunTransaction(write);
    EXPECT_EQ(std::vector<uint8_t>(panel->GetImage(), panel->GetImage() + 128), wanted);
    // The writer is a local object and the line belongs to the fixture, so it has to leave the bus
    // before it goes out of scope.
    line.bus.Detach(&writer);
}

// ---------------------------------------------------------------------------
// UI side

TEST_F(ButtonPanelTest, FactoryKeyRecordsByModel) {
    struct Case {
        int type;
        int record;
        uint8_t mode;
        uint8_t fade;
        uint8_t command;
    };
    const Case cases[] = {
        {259, 0, 6, 1, 5},    {259, 3, 6, 2, 0},    {259, 1, 129, 0, 17}, {259, 12, 3, 0, 31},
        {260, 0, 5, 0, 1},    {260, 3, 5, 0, 2},    {261, 5, 5, 0, 1},    {261, 7, 0, 0, 5},
        {263, 5, 129, 0, 20}, {263, 7, 129, 0, 22}, {263, 4, 0, 0, 0},    {263, 14, 5, 0, 2},
    };
    for (const Case& c : cases) {
        // The constructor alone fills the image with the factory records; no bus is needed to
        // check them.
        CpButtonDeviceEng panel(c.type, 1);
        const int o = RecordOffset(c.record);
        EXPECT_EQ(ImageByte(panel, o), c.mode) << c.type << " record " << c.record;
        EXPECT_EQ(ImageByte(panel, o + 1), c.fade) << c.type << " record " << c.record;
        EXPECT_EQ(ImageByte(panel, o + 2), 0xFF);
        EXPECT_EQ(ImageByte(panel, o + 3), c.command) << c.type << " record " << c.record;
        EXPECT_EQ(ImageByte(panel, o + 4), 0);
        EXPECT_EQ(ImageByte(panel, o + 5), 0);
    }
}

TEST_F(ButtonPanelTest, InputNamesAndSuffixes) {
    struct Case {
        int type;
        int input;
        const char* text;
    };
    const Case cases[] = {
        {259, 0, "Button 1"}, {259, 1, "Button 0"}, {259, 2, "IR Selection 1"}, {259, 6, "IR On/Off"},
        {259, 8, "IR Down"},  {259, 9, ""},         {260, 1, "Button down"},    {262, 4, "Button up"},
        {262, 6, "Button 0"}, {263, 7, "Button 0"}, {263, 6, "Button 7"},       {337, 3, "Button 4"},
    };
    for (const Case& c : cases) {
        CpButtonDeviceEng panel(c.type, 1);
        // Starts with other text, so that the empty result expected for input 9 proves the string
        // was overwritten and not left alone.
        std::string text = "stale";
        panel.DescribeInput(c.input, 0, text);
        EXPECT_EQ(text, c.text) << c.type << " input " << c.input;
    }
    CpButtonDeviceEng panel(263, 1);
    SetRecord(panel, RecordOffset(2), 7, 0, 0xFF, 0);
    std::string text;
    panel.DescribeInput(2, 3, text);
    EXPECT_EQ(text, "Button 3 Not Used");
    panel.DescribeInput(0, 3, text);
    // Searching backwards from position 0 can only match at the start, so this checks the
    // beginning of the text and leaves the wording of the action open.
    EXPECT_EQ(text.rfind("Button 1 issues ", 0), 0u) << text;
    // The types seen here are 1 for a button, 10 for an infrared key and 0 for an input that does
    // not exist.
    EXPECT_EQ(panel.GetInputType(0), 1);
    EXPECT_EQ(panel.GetInputType(8), 10);
    EXPECT_EQ(panel.GetInputType(15), 0);
}

TEST_F(ButtonPanelTest, KeyGroupsAndRecords) {
    CpButtonDeviceEng* panel = AddPanel(259);
    panel->SetShortAddress(kSa);    // the address the device is known to have
    const int o = RecordOffset(3);  // input 1 of a 259 panel
    // Groups run from 1 to 16, with 0 for none, so 17 is the first number refused, and the record
    // keeps its broadcast destination.
    panel->SetKeyGroup(1, 17);
    EXPECT_EQ(ImageByte(*panel, o + 2), 0xFF) << "group 17 refused";
    line.Take();
    panel->SetKeyGroup(1, 3);
    // Group g is addressed as 0x80 + 2 * (g - 1) + 1, so group 3 gives 0x85. Its membership bit is
    // bit 2 of byte 5.
    EXPECT_EQ(ImageByte(*panel, o + 2), 0x85);
    EXPECT_EQ(ImageByte(*panel, o + 5), 0x04);
    EXPECT_EQ(panel->GetKeyGroup(1), 3);
    int written = 0;
    // The change also goes to the device itself; 0xC3 rows carry one written byte each, so
    // counting them gives the number of bytes sent.
    for (const FrameRow& row : line.Take()) written += row.address == 0xC3;
    EXPECT_EQ(written, 4) << "bytes 2-5 of the record";
    panel->SetKeyGroup(1, 12);
    EXPECT_EQ(ImageByte(*panel, o + 2), 0x80 + 22 + 1);
    EXPECT_EQ(ImageByte(*panel, o + 5), 0x00) << "old group's bit cleared";
    // Groups 9 to 16 have their bits in byte 4: group 12 is bit 12 - 9 = 3, which is 0x08.
    EXPECT_EQ(ImageByte(*panel, o + 4), 0x08);
    panel->SetKeyGroup(1, 0);
    EXPECT_EQ(ImageByte(*panel, o + 2), 0xFF);
    EXPECT_EQ(panel->GetKeyGroup(1), 0);

    CKeyData data;
    panel->GetKeyData(1, data);
    EXPECT_EQ(data.type, 1);
    EXPECT_EQ(data.modeFlags, 6);
    std::array<uint8_t, 6> record{};
    panel->GetKeyRecord(1, record);
    EXPECT_EQ(record[3], 0);
    record[3] = 9;
    panel->SetKeyRecord(1, record);
    EXPECT_EQ(ImageByte(*panel, o + 3), 9);
    // Filled with known values so that a call for a missing input can be seen to leave the
    // caller's record alone.
    std::array<uint8_t, 6> untouched{1, 2, 3, 4, 5, 6};
    panel->GetKeyRecord(9, untouched);
    EXPECT_EQ(untouched[0], 1) << "no input 9";
}

TEST_F(ButtonPanelTest, WindowGetsTimesModesAndCaption) {
    CpButtonDeviceEng* panel = AddPanel(263);
    ButtonFace face;
    EXPECT_FALSE(panel->AttachWindow(nullptr));
    ASSERT_TRUE(face.Bind(panel));
    EXPECT_EQ(face.caption, "Button 236");
    EXPECT_EQ(face.deviceType, 263);
    EXPECT_EQ(face.pressTimes, (std::array<int, 2>{10, 1}));
    // The list follows face positions: the last entry, position 7, is the OFF key in record 4 with
    // mode 0, while the scene keys have 129.
    EXPECT_EQ(face.modes, (std::vector<uint16_t>{129, 129, 129, 129, 129, 129, 129, 0}));
    const uint8_t mode = 5;
    panel->SetBytes(RecordOffset(4), 1, &mode);
    EXPECT_EQ(face.modes[7], 5) << "a mode byte change refreshes the window";
    panel->SetName("Hall");
    EXPECT_EQ(face.caption, "Hall");
    panel->SetSubDeviceName(2, "Left");
    EXPECT_EQ(face.tooltips, std::vector<int>{2});
    panel->DetachWindow(&face);
    line.Send(kBroadcast, 0);
    // With the face still attached, this OFF would have lit position 7 and set the word to 0x8000.
    EXPECT_EQ(face.leds, 0) << "a detached face hears nothing";
    ASSERT_TRUE(face.Bind(panel));
    EXPECT_TRUE(panel->Disconnect());
    // The first call had a window to let go of; a second one finds nothing connected and says so.
    EXPECT_FALSE(panel->Disconnect());
}

}  // namespace button_panel_test
