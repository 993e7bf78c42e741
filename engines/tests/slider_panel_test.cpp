// The slider panels' firmware model on the synchronous fake marshaller: the
// level a slider sends for its position, the fade time before it, the LEDs,
// disabling, physical selection (QUERY GROUPS, ADD TO GROUP), refused and
// simultaneous moves, and the UI side.

#include "engines/slider_device_eng.h"

#include <array>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engines/rotary_device_eng.h"
#include "engines/engine_factory.h"
#include "engines/tests/panel_harness.h"

namespace slider_panel_test {

// Frame addresses carry a selector in bit 0: set for a command, clear for a direct level. A slider
// on broadcast therefore sends commands to 0xFF and its level to 0xFE.
constexpr uint8_t kBroadcast = 0xFF;
constexpr uint8_t kSa = 6;
constexpr uint8_t kSliderAddress = 2 * kSa + 1;
// Key records are six bytes each: mode, fade time, destination address, command, then the masks
// for groups 9-16 and groups 1-8. Slider 2's record follows at 48 + 6 = 54.
constexpr int kRecord0 = 48;
constexpr int kRecord1 = 54;

// A device window with two sliders: positions are set by the "user", the
// engine fetches them on the marshaller thread.
class SliderFace : public ISliderUI {
public:
    // Detaches from the engine still noted in `attached`, so that engine must be alive here. A
    // test whose engine goes first has to detach itself and clear the pointer.
    ~SliderFace() override {
        if (CpDaliDeviceEngine* engine = attached.load()) engine->DetachWindow(this);
    }
    bool Bind(CpDaliDeviceEngine* engine) {
        attached = engine;
        return engine->AttachWindow(this);
    }
    // The cast yields null for an engine of another class, and the destructor then detaches
    // nothing.
    void Attach(IDeviceEngine* engine) override { attached = dynamic_cast<CpDaliDeviceEngine*>(engine); }
    void SetCaptionText(const std::string& text) override { caption = text; }
    void UpdateToolTips(int) override {}
    void SetDeviceType(int type) override { deviceType = type; }
    void SetLedState(uint16_t value) override { leds = value; }
    int GetSliderLevel(int index) override {
        if (index < 0 || index > 1) return -1;
        ++fetches;
        return positions[static_cast<std::size_t>(index)];
    }
    // The user drags slider i to `position`.
    bool Move(CpSliderPicWrapper& engine, int index, int position) {
        // The position is stored before the request because the engine is told only which slider
        // moved and fetches the value later. An index outside 0..1 skips the store but still
        // reaches the engine, so its own range check is exercised.
        if (index >= 0 && index < 2) positions[static_cast<std::size_t>(index)] = position;
        return engine.MoveSlider(index);
    }

    // These members are atomic because the test thread and the marshaller thread can both touch
    // them in the threaded test.
    std::atomic<CpDaliDeviceEngine*> attached{nullptr};
    std::string caption;
    int deviceType = 0;
    std::atomic<uint16_t> leds{0};
    std::atomic<int> fetches{0};
    std::array<std::atomic<int>, 2> positions{};
};

class SliderTest : public ::testing::Test {
public:
    CpSliderDeviceEng* AddSlider(int type = 258, uint8_t shortAddress = kSa) {
        return line.Add(std::make_unique<CpSliderDeviceEng>(type, shortAddress));
    }
    // A slider with the window open.
    CpSliderDeviceEng* AddOpenSlider(int type = 258) {
        CpSliderDeviceEng* slider = AddSlider(type);
        EXPECT_TRUE(face.Bind(slider));
        // Drops whatever was recorded so far, so that a test's first Take() holds just its own
        // frames.
        line.Take();
        return slider;
    }
    // For moves the engine must accept: a refused one fails the expectation here. Tests of refusal
    // call face.Move directly. The bus runs until idle, so the returned rows include everything
    // the move led to.
    std::vector<FrameRow> Move(CpSliderDeviceEng& slider, int index, int position) {
        line.Take();
        EXPECT_TRUE(face.Move(slider, index, position)) << index << " to " << position;
        line.bus.RunUntilIdle();
        return line.Take();
    }
    // The ASSERT leaves this helper only; the calling test is marked failed but runs on.
    void SetE2(CpDaliDeviceEngine& engine, int offset, uint8_t value) {
        ASSERT_TRUE(engine.SetByte(offset, value, false));
    }

    // Order matters: members are destroyed in reverse, so the face goes first and can still detach
    // from an engine held by the line.
    PanelLine line;
    SliderFace face;
};

using Rows = std::vector<FrameRow>;

TEST(SliderLevelTableTest, TheMakersCurve) {
    // Pairs of position and level. The curve jumps from 0 to 85 at the first step, stays at 209
    // from 91 to 100, and yields 0 for 256, which is past the range.
    const std::pair<int, int> entries[] = {{0, 0},     {1, 85},    {2, 97},    {15, 154},  {48, 193},
                                           {91, 209},  {100, 209}, {101, 212}, {127, 220}, {130, 221},
                                           {252, 254}, {254, 254}, {255, 254}, {256, 0}};
    for (const auto& [position, level] : entries) {
        EXPECT_EQ(CpSliderPicWrapper::SliderLevel(position), level) << position;
    }
    // Compares neighbours up to 254, allowing equal levels because of the plateau.
    for (int p = 1; p < 255; ++p) {
        EXPECT_GE(CpSliderPicWrapper::SliderLevel(p), CpSliderPicWrapper::SliderLevel(p - 1)) << p;
    }
}

TEST_F(SliderTest, AMoveSendsTheFadeTimeOnceThenTheLevel) {
    CpSliderDeviceEng* slider = AddOpenSlider();
    // The fade time takes two frames: 0xA3 loads the data register with the record's fade byte,
    // and command 46 stores it as fade time at the destination. The level, 220 for position 127,
    // comes last so that it fades at the new rate.
    EXPECT_EQ(Move(*slider, 0, 127), (Rows{Row16(0xA3, 0), Row16(kBroadcast, 46), Row16(0xFE, 220)}));
    EXPECT_EQ(face.leds, 0x100) << "slider 1's LED: its own level";
    EXPECT_EQ(Move(*slider, 0, 130), (Rows{Row16(0xFE, 221)}));
    // The plateau: one level for ten positions, then a jump over 210 and 211.
    EXPECT_EQ(Move(*slider, 0, 91), (Rows{Row16(0xFE, 209)}));
    // Position 95 also maps to 209, the last value sent, so no frame goes out: the comparison is
    // between levels, not positions.
    EXPECT_EQ(Move(*slider, 0, 95), Rows{});
    EXPECT_EQ(Move(*slider, 0, 100), Rows{});
    EXPECT_EQ(Move(*slider, 0, 101), (Rows{Row16(0xFE, 212)}));
    const auto state = slider->GetSliderState();
    EXPECT_EQ(state.lastValue[0], 212);
    EXPECT_TRUE(state.fadeSent[0]);
    EXPECT_EQ(state.moveRequests, 0);
    EXPECT_EQ(state.movedSliders, 0);
    EXPECT_EQ(line.ticks.ActiveCount(), 0u) << "the slider never repeats";
}

TEST_F(SliderTest, TheBottomByKeyMode) {
    CpSliderDeviceEng* slider = AddOpenSlider();
    // A fresh slider's last value is 0 and position 0 maps to 0, so there is no change to send.
    // Once position 10 has been sent, the same move does send 0.
    EXPECT_EQ(Move(*slider, 0, 0), Rows{}) << "slide to off, fresh: 0 is the last value already";
    Move(*slider, 0, 10);
    EXPECT_EQ(Move(*slider, 0, 0), (Rows{Row16(0xFE, 0)}));
    // With mode 0 the bottom sends 85, the curve's lowest level above off, instead of 0.
    SetE2(*slider, kRecord0, 0);  // slide to minimum
    Move(*slider, 0, 10);
    EXPECT_EQ(Move(*slider, 0, 0), (Rows{Row16(0xFE, 85)}));
}

TEST_F(SliderTest, FadeTime255IsNeverSent) {
    CpSliderDeviceEng* slider = AddOpenSlider();
    SetE2(*slider, kRecord0 + 1, 255);
    EXPECT_EQ(Move(*slider, 0, 127), (Rows{Row16(0xFE, 220)}));
    // Another sender's level would normally make the fade time due again; with 255 in the record
    // the next move still sends the level alone.
    line.Send(0xFE, 100);
    EXPECT_EQ(Move(*slider, 0, 130), (Rows{Row16(0xFE, 221)}));
}

TEST_F(SliderTest, AnotherSenderPutsTheLedOutAndTheFadeTimeGoesAgain) {
    CpSliderDeviceEng* slider = AddOpenSlider();
    SetE2(*slider, kRecord0 + 1, 4);
    EXPECT_EQ(Move(*slider, 0, 127), (Rows{Row16(0xA3, 4), Row16(kBroadcast, 46), Row16(0xFE, 220)}));
    // A level from elsewhere to the slider's own destination clears its fadeSent flag, so the next
    // move repeats all three frames with the record's fade byte, 4.
    line.Send(0xFE, 100);
    EXPECT_EQ(face.leds, 0);
    EXPECT_FALSE(slider->GetSliderState().fadeSent[0]);
    EXPECT_EQ(Move(*slider, 0, 130), (Rows{Row16(0xA3, 4), Row16(kBroadcast, 46), Row16(0xFE, 221)}));
    EXPECT_EQ(face.leds, 0x100);
    // Slider 2 to the same destination: its frame is "another sender's" for slider 1.
    EXPECT_EQ(Move(*slider, 1, 48), (Rows{Row16(0xA3, 0), Row16(kBroadcast, 46), Row16(0xFE, 193)}));
    // Bit 8 is slider 1's LED and bit 9 slider 2's, so 0x200 shows that slider 2's move also put
    // the first LED out.
    EXPECT_EQ(face.leds, 0x200);
    EXPECT_EQ(slider->GetFaceLedState(), 0x200u);
}

TEST_F(SliderTest, DisableManualControlsStopsTheSliders) {
    CpSliderDeviceEng* slider = AddOpenSlider();
    Move(*slider, 0, 127);
    line.Send17(kBroadcast, 138);
    EXPECT_EQ(face.leds, 0) << "disabling puts the LED out";
    EXPECT_FALSE(face.Move(*slider, 0, 200));
    EXPECT_FALSE(face.Move(*slider, 1, 200));
    // Neither 140 nor 141 gives the sliders back; it takes 139.
    line.Send17(kBroadcast, 140);  // infrared only
    line.Send17(kBroadcast, 141);
    EXPECT_FALSE(face.Move(*slider, 0, 200));
    line.Send17(kBroadcast, 139);
    // No fade frames here: the fade time sent before disabling still counts, as no other sender
    // has set a level since.
    EXPECT_EQ(Move(*slider, 0, 200), (Rows{Row16(0xFE, 241)}));
    SetE2(*slider, kRecord1, 7);  // slider 2 not used
    EXPECT_FALSE(face.Move(*slider, 1, 10));
    EXPECT_TRUE(line.Take().empty());
}

TEST_F(SliderTest, PhysicalSelectionSelectsTheSliderAndAddsItToAGroup) {
    CpSliderDeviceEng* slider = AddOpenSlider();
    // The masks are told apart by value: 0x24 is bits 2 and 5, groups 3 and 6, and 0x01 in the
    // other byte is group 9.
    SetE2(*slider, kRecord0 + 4, 0x01);  // groups 9-16
    SetE2(*slider, kRecord0 + 5, 0x24);  // groups 1-8
    // Gives slider 2 the destination 0x07, so a change to the wrong record would show below.
    SetRecord(*slider, kRecord1, 0, 3, 0x07, 31);
    line.Send(0xBD, 0);
    // 256 lies outside the range of a byte, so it can't be mistaken for a real answer; it stands
    // for no reply.
    EXPECT_EQ(line.Send(kSliderAddress, 192), 256) << "nothing selected yet";
    EXPECT_EQ(Move(*slider, 0, 50), Rows{}) << "a move only selects";
    EXPECT_EQ(slider->GetFirmwareState().selectedInputs, 0x01);
    EXPECT_EQ(line.Send(kSliderAddress, 192), 0x24);
    EXPECT_EQ(line.Send(kSliderAddress, 193), 0x01);
    EXPECT_EQ(line.Send17(0xBB, 0), kSliderAddress) << "selected: answers its address";
    EXPECT_EQ(line.Send17(0xF9, 145), 0xFF) << "the selected devices' broadcast";
    line.Send(kSliderAddress, 32);
    EXPECT_EQ(ImageByte(*slider, kRecord0 + 5), 0x24) << "RESET ignored while selected";
    line.Send17(kSliderAddress, 224);
    EXPECT_EQ(ImageByte(*slider, 13), 0xFF) << "Disable IR Remote";

    line.Send(kSliderAddress, 96 + 5);  // ADD TO GROUP 5
    // The address comes from the whole command byte: 96 + 5 = 101, 101 >> 1 = 50, 50 & 7 = 2, and
    // 0x81 | 2 = 0x83. Both group masks are cleared, while mode, fade and command keep their
    // values.
    const std::array<uint8_t, 6> restored{3, 0, 0x81 | ((101 >> 1) & 7), 31, 0, 0};
    std::array<uint8_t, 6> record{};
    slider->GetKeyRecord(0, record);
    EXPECT_EQ(record, restored) << "the device's own arithmetic: group address 0x83";
    slider->GetKeyRecord(1, record);
    EXPECT_EQ(record[2], 0x07) << "slider 2 was not selected";
    // The command changed the selected slider's destination, not the device's own group
    // membership.
    EXPECT_EQ(slider->GetFirmwareState().groupsLow, 0);

    line.Send(0xA5, 0);
    EXPECT_EQ(slider->GetFirmwareState().selectedInputs, 0) << "INITIALISE ends the selection";
    line.Send(0xA1, 0);
    // With the selection over, moves send again, now to the new group: commands to 0x83, and the
    // level to 0x82 with bit 0 clear.
    EXPECT_EQ(Move(*slider, 0, 200), (Rows{Row16(0xA3, 0), Row16(0x83, 46), Row16(0x82, 241)}));
}

TEST_F(SliderTest, NoWindowNoFrames) {
    CpSliderDeviceEng* slider = AddSlider();
    // The move is accepted without a window. The position can't be fetched yet, so bit 0 of
    // moveRequests stays set until a later turn.
    EXPECT_TRUE(slider->MoveSlider(0));
    line.bus.RunUntilIdle();
    EXPECT_TRUE(line.Take().empty());
    EXPECT_EQ(slider->GetSliderState().moveRequests, 0x01) << "the request waits";
    ASSERT_TRUE(face.Bind(slider));
    face.positions[0] = 127;
    // The frame is addressed to short address 32, not to this slider, and it also appears as the
    // first row taken.
    line.Send(0x41, 0x90);  // the next frame seen gives the slider its turn
    EXPECT_EQ(line.Take(),
              (Rows{Row16(0x41, 0x90), Row16(0xA3, 0), Row16(kBroadcast, 46), Row16(0xFE, 220)}));
    slider->DetachWindow(&face);
    // Already detached by hand, so the destructor must not do it again.
    face.attached = nullptr;
    // With the window attached this foreign level would put the LED out; 0x100 is simply the last
    // value the face was given.
    line.Send(0xFE, 0);
    EXPECT_EQ(face.leds, 0x100) << "a detached face hears nothing";
}

// A request the marshaller refuses is reported, and it is not lost: the
// slider's next turn (any frame seen) sends the position.
TEST_F(SliderTest, ARefusedMoveIsReportedAndSentLater) {
    CpSliderDeviceEng* slider = AddOpenSlider();
    // A limit of 0 makes the marshaller refuse every request, which is how the tests create a move
    // that stays pending.
    line.bus.SetQueueLimit(0);
    EXPECT_FALSE(face.Move(*slider, 0, 127));
    EXPECT_TRUE(line.Take().empty());
    line.bus.SetQueueLimit(kMaxMarshalRequests);
    line.Send(0x41, 0x90);
    EXPECT_EQ(line.Take(),
              (Rows{Row16(0x41, 0x90), Row16(0xA3, 0), Row16(kBroadcast, 46), Row16(0xFE, 220)}));
}

// Both sliders moved before the engine's turn: one plan each, slider 1 first,
// and slider 2's follows without another move.
TEST_F(SliderTest, TwoSlidersMovedAtOnceBothSend) {
    CpSliderDeviceEng* slider = AddOpenSlider();
    // 0x04 is short address 2 in level form, so the fade command goes to 0x05. Separate
    // destinations keep each slider's frames from counting as another sender's for the other,
    // which is why both LEDs end up lit.
    SetE2(*slider, kRecord1 + 2, 0x04);  // slider 2 to short address 2
    line.bus.SetQueueLimit(0);
    face.Move(*slider, 0, 127);
    face.Move(*slider, 1, 48);
    line.bus.SetQueueLimit(kMaxMarshalRequests);
    line.Send(0x41, 0x90);
    EXPECT_EQ(line.Take(), (Rows{Row16(0x41, 0x90), Row16(0xA3, 0), Row16(kBroadcast, 46), Row16(0xFE, 220),
                                 Row16(0xA3, 0), Row16(0x05, 46), Row16(0x04, 193)}));
    EXPECT_EQ(face.leds, 0x300);
}

TEST_F(SliderTest, SingleAndDoubleSliderInputs) {
    CpSliderDeviceEng* single = AddSlider(257);
    CpSliderDeviceEng* twin = AddSlider(258, 7);
    EXPECT_STREQ(single->GetName(), "Slider 186");
    EXPECT_STREQ(twin->GetName(), "Slider 187");
    EXPECT_EQ(single->GetSliderCount(), 1);
    EXPECT_FALSE(single->MoveSlider(1)) << "no second slider";
    EXPECT_FALSE(twin->MoveSlider(2));
    EXPECT_FALSE(twin->MoveSlider(-1));
    // Type 2 is a slider, 10 an infrared input and 0 an index past the last: eight inputs on the
    // single slider, nine on the twin.
    const int singleTypes[] = {2, 10, 10, 10, 10, 10, 10, 10, 0};
    const int twinTypes[] = {2, 2, 10, 10, 10, 10, 10, 10, 10, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(single->GetInputType(i), singleTypes[i]) << i;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(twin->GetInputType(i), twinTypes[i]) << i;

    std::string text;
    single->DescribeInput(1, 0, text);
    EXPECT_EQ(text, "IR Selection 1");
    twin->DescribeInput(1, 0, text);
    EXPECT_EQ(text, "Slider 2");
    twin->DescribeInput(8, 0, text);
    EXPECT_EQ(text, "IR Down");
    single->DescribeInput(8, 0, text);
    EXPECT_EQ(text, "");
    single->DescribeInput(0, 3, text);
    EXPECT_THAT(text, ::testing::StartsWith("Slider 1 issues "));
    EXPECT_THAT(text, ::testing::EndsWith("Direct Arc Power Level"));
    // The single slider's inputs skip the unused record at 54: input 1 is record 2, at 48 + 6 * 2
    // = 60.
    SetE2(*single, 60, 7);
    single->DescribeInput(1, 3, text);
    EXPECT_EQ(text, "IR Selection 1 Not Used") << "input 1 is the record at E2 60";

    std::array<uint8_t, 6> record{};
    single->GetKeyRecord(1, record);
    EXPECT_EQ(record, (std::array<uint8_t, 6>{7, 0, 0xFF, 16, 0, 0}));
    CKeyData data;
    single->GetKeyData(0, data);
    EXPECT_EQ(data.type, 2);
    single->GetKeyData(1, data);
    EXPECT_EQ(data.type, 1);
    twin->GetKeyData(1, data);
    EXPECT_EQ(data.type, 2);
    single->SetShortAddress(kSa);
    single->SetKeyGroup(0, 17);
    EXPECT_EQ(ImageByte(*single, kRecord0 + 2), 0xFF) << "group 17 refused";
    // Groups count from 1 here: group 9 gives the address 0x81 + 2 * 8 = 0x91, and bit 0 of the
    // mask for groups 9-16.
    single->SetKeyGroup(0, 9);
    EXPECT_EQ(ImageByte(*single, kRecord0 + 2), 0x91);
    EXPECT_EQ(ImageByte(*single, kRecord0 + 4), 0x01);
    EXPECT_EQ(single->GetKeyGroup(0), 9);

    EXPECT_EQ(twin->GetUIType(), 5);
    EXPECT_STREQ(twin->GetStatusSiteProgID(), "Glomberin.DaliSliderStatusSite.1");
    EXPECT_EQ(twin->GetModelVersion(), 0x10008);
    // The two answers are the halves of the model version: 0x10008 is 1 in the high word and 8 in
    // the low.
    EXPECT_EQ(line.Send17(2 * 7 + 1, 229), 1);
    EXPECT_EQ(line.Send17(2 * 7 + 1, 230), 8);
    EXPECT_EQ(line.Send(2 * 7 + 1, 192), 256);
    EXPECT_EQ(ImageByte(*twin, 24), 0);
}

TEST_F(SliderTest, ResetRestoresTheNineRecordsOnly) {
    CpSliderDeviceEng* slider = AddSlider();
    SetE2(*slider, 25, 0x42);
    // Overwrites all nine records, 9 * 6 = 54 bytes, so that each byte checked below must have
    // been restored. Byte 25 lies outside them and has to survive the RESET.
    for (int o = kRecord0; o < kRecord0 + 54; ++o) SetE2(*slider, o, 0x5A);
    line.Send(kSliderAddress, 32);
    const uint8_t modes[9] = {3, 3, 129, 129, 129, 129, 3, 5, 5};
    const uint8_t commands[9] = {31, 31, 16, 17, 18, 19, 31, 1, 2};
    for (int k = 0; k < 9; ++k) {
        std::array<uint8_t, 6> expected{modes[k], 0, 0xFF, commands[k], 0, 0};
        std::array<uint8_t, 6> got{};
        slider->GetBytes(kRecord0 + 6 * k, kRecord0 + 6 * k + 5, got.data());
        EXPECT_EQ(got, expected) << k;
    }
    EXPECT_EQ(ImageByte(*slider, 25), 0x42);
}

// Moves on the GUI thread, the window opened and closed on another, the
// marshaller serving on its own: the hand-overs are under the locks.
TEST(SliderThreadsTest, MovesWindowAndMarshaller) {
    FakeMarshaller bus(FakeMarshaller::Mode::Threaded);
    SliderFace face;
    auto slider = std::make_unique<CpSliderDeviceEng>(258, kSa);
    bus.Attach(slider.get());
    bus.Start();
    std::atomic<bool> stop{false};
    std::thread window([&] {
        while (!stop) {
            slider->AttachWindow(&face);
            std::this_thread::yield();
            slider->DetachWindow(&face);
        }
    });
    // Alternates the sliders and scatters the positions over 0..254. Results are ignored, because
    // a move may be refused or find no window at that moment.
    for (int i = 0; i < 400; ++i) face.Move(*slider, i % 2, (i * 37) % 255);
    stop = true;
    window.join();
    // The window thread's loop ends detached, so the face is bound again after the join.
    ASSERT_TRUE(face.Bind(slider.get()));
    // Both positions are set before the first request, since the marshaller may fetch either as
    // soon as a move is queued.
    face.positions[0] = 3;
    face.positions[1] = 250;
    face.Move(*slider, 0, 3);
    face.Move(*slider, 1, 250);
    ASSERT_TRUE(bus.WaitIdle());
    // Read after WaitIdle, when the queued turns are done. Whatever the race before did, the last
    // positions must have won and nothing may be left pending.
    const auto state = slider->GetSliderState();
    EXPECT_EQ(state.lastValue[0], CpSliderPicWrapper::SliderLevel(3));
    EXPECT_EQ(state.lastValue[1], CpSliderPicWrapper::SliderLevel(250));
    EXPECT_EQ(state.movedSliders, 0);
    EXPECT_EQ(slider->GetFirmwareState().transmitPlan, 0);
    bus.Stop();
    // The slider is declared after the face and so destroyed before it; without the detach and the
    // cleared pointer the face's destructor would use a dead engine.
    slider->DetachWindow(&face);
    face.attached = nullptr;
    bus.Detach(slider.get());
}

// Whatever the bus carries, the face presses, turns and moves, the rotary and
// slider models stay inside their images (run under the address sanitizer in CI).
TEST(RotarySliderRandomTest, RandomFramesTurnsAndMovesStayInsideTheImage) {
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(22);
    for (int type : {256, 266, 257, 258}) {
        ManualTickSource ticks;  // outlives the engine, which stops its tick when it goes
        SliderFace face;
        EnginePtr engine = GetEngineFactory().CreateEngine(3, type, 0, 0);
        ASSERT_NE(engine, nullptr);
        auto* core = dynamic_cast<CpPicWrapperCore*>(engine.get());
        ASSERT_NE(core, nullptr);
        core->SetTickSource(&ticks);
        // One loop serves both families: the cast that doesn't fit gives null, and its actions are
        // skipped.
        auto* rotary = dynamic_cast<CpRotaryPicWrapper*>(engine.get());
        auto* slider = dynamic_cast<CpSliderPicWrapper*>(engine.get());
        if (slider) {
            ASSERT_TRUE(face.Bind(slider));
        }
        for (int i = 0; i < 4000; ++i) {
            const uint32_t r = random();
            // Cases 0 to 3 take one eighth of the steps each; the other half are random frames.
            switch ((r >> 1) % 8) {
            case 0:
                if (rotary) rotary->Turn(static_cast<int>((r >> 4) % 40) - 2, (r >> 3) & 1);
                // Goes past both ends on purpose: indexes run from -1 to 2 and positions from -20
                // to 279.
                if (slider)
                    face.Move(*slider, static_cast<int>((r >> 4) % 4) - 1,
                              static_cast<int>(r >> 12) % 300 - 20);
                break;
            case 1:
                // Key numbers run from -2 to 17, so negative ones are tried too.
                engine->KeyHold(static_cast<int>((r >> 4) % 20) - 2);
                engine->KeyUp(static_cast<int>((r >> 5) % 20) - 2, (r >> 3) & 1);
                break;
            // Half of the engine's own frames get no reply, the others the top byte of r as the
            // answer.
            case 2: ServeOwnFrame(*engine, (r >> 24) & 1 ? kAnswerNoReply : r >> 24); break;
            case 3: ticks.Fire(); break;
            default: SeeRandomFrame(*engine, r); break;
            }
        }
        EXPECT_EQ(engine->GetSize(), 128);
        // The engine dies before the face at the end of each round, so the face detaches here and
        // forgets it.
        if (slider) slider->DetachWindow(&face);
        face.attached = nullptr;
    }
}

}  // namespace slider_panel_test
