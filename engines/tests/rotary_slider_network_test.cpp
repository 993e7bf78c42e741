// A rotary panel, a double slider and three loads on the simulated line of the
// real network object, served by its marshaller thread: turning the knob dims
// the loads (steps, RECALL MAX / MIN, the fade rate and UP on the firmware
// tick fired by hand, direct levels), pressing it toggles them, and a slider
// sets their level. Each check is a query queued behind the panel's request,
// so it sees the panel's frames; no test sleeps.

#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engines/engine_factory.h"
#include "engines/firmware_tick.h"
#include "engines/load_device_eng.h"
#include "engines/rotary_device_eng.h"
#include "engines/slider_device_eng.h"
#include "engines/testing/network_fixture.h"
#include "engines/tests/panel_harness.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_engine.h"
#include "network/transaction.h"

namespace rotary_slider_network_test {

constexpr uint8_t kRotarySa = 20;
constexpr uint8_t kSliderSa = 21;
constexpr uint8_t kOnlookerSa = 30;
constexpr int kLoads = 3;

class RotaryFace : public LedFace<IRotaryUI> {
public:
    void SetPressTimes(int, int) override {}
    void SetPressMode(uint8_t) override {}
};

class SliderFace : public LedFace<ISliderUI> {
public:
    int GetSliderLevel(int index) override { return index == 0 ? first.load() : second.load(); }
    std::atomic<int> first{0};
    std::atomic<int> second{0};
};

class RotarySliderNetworkTest : public NetworkFixture<> {
protected:
    void SetUp() override {
        NetworkFixture::SetUp();
        ASSERT_TRUE(AnsweringLeds(loads));
        ASSERT_NE(rotary = Make<CpRotaryDeviceEng>(kRotarySa, 256), nullptr);
        rotary->SetTickSource(&ticks);
        ASSERT_NE(slider = Make<CpSliderDeviceEng>(kSliderSa, 258), nullptr);
        onlooker = Add<FakeDeviceEngine>(kOnlookerSa, DeviceTypeId::kUnrecognised, kOnlookerSa, 32);
        Send(0xFE, 200);  // every load at 200
    }
    void TearDown() override {
        if (rotary != nullptr) rotary->DetachWindow(&rotaryFace);
        if (slider != nullptr) slider->DetachWindow(&sliderFace);
        NetworkFixture::TearDown();
    }
    int Level(int load) { return Send(static_cast<uint8_t>(2 * load + 1), 160); }
    int Frames(uint32_t frame) {
        int n = 0;
        for (const auto& seen : onlooker->SeenFrames()) n += seen.bits == 16 && seen.frame == frame;
        return n;
    }

    ManualTickSource ticks;
    CpLoadDeviceEng* loads[kLoads] = {};
    CpRotaryDeviceEng* rotary = nullptr;
    CpSliderDeviceEng* slider = nullptr;
    FakeDeviceEngine* onlooker = nullptr;
    RotaryFace rotaryFace;
    SliderFace sliderFace;
};

// The factory's engine is of the family's class, of the type asked, over
// the families' 128-byte image.
template <class Family>
void ExpectFamilyEngine(const EnginePtr& engine, int type) {
    auto* made = dynamic_cast<Family*>(engine.get());
    ASSERT_NE(made, nullptr) << type;
    EXPECT_EQ(made->GetDeviceType(), type);
    EXPECT_EQ(made->GetSize(), 128);
}

TEST_F(RotarySliderNetworkTest, TheFactoryBuildsBothFamilies) {
    for (int type : {256, 266}) {
        EnginePtr engine = GetEngineFactory().CreateEngine(40, type, 0x10008, 0);
        ASSERT_NO_FATAL_FAILURE(ExpectFamilyEngine<CpRotaryDeviceEng>(engine, type));
        EXPECT_EQ(engine->GetFirmwareVersion(), 0x10008);
    }
    for (int type : {257, 258}) {
        EnginePtr engine = GetEngineFactory().CreateEngine(40, type, 0, 0);
        ASSERT_NO_FATAL_FAILURE(ExpectFamilyEngine<CpSliderDeviceEng>(engine, type));
    }
}

TEST_F(RotarySliderNetworkTest, TurningTheKnobDimsTheLoads) {
    ASSERT_TRUE(rotary->AttachWindow(&rotaryFace));
    rotary->Turn(1, 1);
    for (int a = 0; a < kLoads; ++a) EXPECT_EQ(Level(a), 201) << "STEP UP, load " << a;
    // Turns before the marshaller's turn merge into one step: one each here.
    rotary->Turn(1, 0);
    EXPECT_EQ(Level(0), 200);
    rotary->Turn(1, 0);
    EXPECT_EQ(Level(0), 199);
    EXPECT_EQ(rotaryFace.leds.load(), CpRotaryPicWrapper::kKnobLed) << "the knob sent the last level";

    rotary->Turn(30, 1);
    EXPECT_EQ(Level(1), 254) << "RECALL MAX";
    rotary->Turn(0, 0);
    rotary->Turn(30, 0);
    const int minimum = Send(0x03, 162);
    EXPECT_EQ(Level(1), minimum) << "RECALL MIN";
    rotary->Turn(0, 0);

    // A fast turn: the fade rate into the loads, then UP at once and on each tick.
    rotary->Turn(6, 1);
    EXPECT_EQ(Send(0x05, 165) & 0x0F, 6) << "STORE DTR AS FADE RATE reached the loads";
    Level(0);  // the UP follows the echo of the last plan frame, behind the query above
    EXPECT_EQ(Frames(0xFF01), 1);
    EXPECT_TRUE(rotary->GetFirmwareState().tickRunning);
    for (int tick = 0; tick < 2; ++tick) {
        EXPECT_EQ(ticks.Fire(), 1);
        Level(0);  // behind the tick's request
    }
    EXPECT_EQ(Frames(0xFF01), 3) << "one UP per tick";
    rotary->Turn(0, 0);
    EXPECT_EQ(ticks.ActiveCount(), 0u);
    EXPECT_FALSE(rotary->GetFirmwareState().tickRunning);
    Level(0);
    EXPECT_EQ(Frames(0xFF01), 3);
}

TEST_F(RotarySliderNetworkTest, DirectModeSendsTheAskedLevel) {
    const uint8_t direct[] = {1, 2 * 1};  // direct mode, ask load 1
    ASSERT_TRUE(rotary->SetBytes(24, 2, direct));
    Send(0x02, 150);
    rotary->Turn(1, 1);
    EXPECT_EQ(Level(0), 200) << "only the question so far";
    rotary->Turn(1, 1);
    for (int a = 0; a < kLoads; ++a) EXPECT_EQ(Level(a), 150) << a;
}

TEST_F(RotarySliderNetworkTest, PressingTheKnobTogglesTheLoads) {
    rotary->KeyUp(0, false);
    for (int a = 0; a < kLoads; ++a) EXPECT_EQ(Level(a), 0) << "off, the level kept as scene 15";
    rotary->KeyUp(0, false);
    for (int a = 0; a < kLoads; ++a) EXPECT_EQ(Level(a), 200) << "GO TO SCENE 15";
}

TEST_F(RotarySliderNetworkTest, ASliderSetsTheLevelOfItsLoads) {
    const uint8_t toLoad2 = 2 * 2;  // slider 2 to load 2 only
    ASSERT_TRUE(slider->SetBytes(48 + 6 + 2, 1, &toLoad2));
    ASSERT_TRUE(slider->AttachWindow(&sliderFace));
    sliderFace.first = 127;
    EXPECT_TRUE(slider->MoveSlider(0));
    for (int a = 0; a < kLoads; ++a) EXPECT_EQ(Level(a), 220) << a;
    sliderFace.second = 48;
    EXPECT_TRUE(slider->MoveSlider(1));
    EXPECT_EQ(Level(2), 193);
    EXPECT_EQ(Level(0), 220);
    EXPECT_EQ(sliderFace.leds.load(), 0x300);
    Send(0xFE, 100);
    EXPECT_EQ(sliderFace.leds.load(), 0x200) << "another sender's level to slider 1's destination";
}

}  // namespace rotary_slider_network_test
