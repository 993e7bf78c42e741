// The 53x and 92x panel series: their per-type layouts, flag numbering (with
// the flags beyond 72 that do not exist), LED words, frames, names and
// inputs, on the shared firmware core.

#include "engines/button_series_eng.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/engine_factory.h"
#include "engines/button_device_eng.h"
#include "engines/tests/panel_harness.h"

namespace button_series_test {

constexpr uint8_t kBroadcast = 0xFF;
constexpr uint8_t kSa = 6;
constexpr uint8_t kPanelAddress = 2 * kSa + 1;

// Gives nullptr when the engine is not built on the shared core. The pointer is borrowed, so the
// engine's owner has to outlive it.
CpPicWrapperCore* Core(CpDaliDeviceEngine* engine) { return dynamic_cast<CpPicWrapperCore*>(engine); }

// Goes through the factory, so it checks both that a type number leads to a panel engine and that
// the engine picks the right layout. Record and input counts can differ: type 384 has seven
// records and six inputs, as its last record is hidden.
TEST(PanelSeriesTest, KeyRecordsButtonsAndInputsByType) {
    struct Case {
        int type;
        int keys;
        int buttons;
        int inputs;
        int recordStart;
        int uiType;
    };
    const Case cases[] = {
        {371, 23, 10, 23, 32, 3}, {372, 15, 2, 15, 32, 3},  {373, 15, 2, 15, 32, 3},
        {374, 17, 4, 17, 32, 3},  {375, 18, 5, 18, 32, 3},  {376, 20, 7, 20, 32, 3},
        {377, 23, 10, 23, 32, 3}, {378, 23, 10, 23, 32, 3}, {382, 1, 1, 1, 56, 4},
        {383, 1, 1, 1, 56, 4},    {384, 7, 6, 6, 32, 4},    {395, 7, 6, 6, 32, 4},
        {396, 12, 11, 11, 32, 4}, {399, 6, 6, 6, 32, 4},    {402, 6, 6, 6, 32, 4},
        {403, 9, 9, 9, 32, 4},    {406, 9, 9, 9, 32, 4},    {407, 10, 10, 10, 32, 4},
        {410, 10, 10, 10, 32, 4},
    };
    for (const Case& c : cases) {
        EnginePtr engine = GetEngineFactory().CreateEngine(1, c.type, 0, 0);
        CpPicWrapperCore* panel = Core(engine.get());
        // A failed cast has to end the test here, since the checks below use the pointer.
        ASSERT_NE(panel, nullptr) << c.type;
        const KeyLayout layout = panel->GetKeyLayout();
        EXPECT_EQ(layout.keyCount, c.keys) << c.type;
        EXPECT_EQ(layout.recordStart, c.recordStart) << c.type;
        EXPECT_EQ(panel->GetTotalInputCount(), c.inputs) << c.type;
        EXPECT_EQ(panel->GetUIType(), c.uiType) << c.type;
        EXPECT_EQ(panel->GetSize(), 255);
        EXPECT_EQ(panel->GetFirstKeyRecordOffset(), c.recordStart);
        EXPECT_EQ(ImageByte(*panel, 17), 1) << c.type;
        EXPECT_EQ(ImageByte(*panel, 16), 0xFF) << "no model byte";
        EXPECT_EQ(panel->GetModelVersion(), 0x10008);
        EXPECT_STREQ(panel->GetStatusSiteProgID(), "Ruskavel.DaliButtonStatusSite.1");
        // Every factory record is broadcast; the one beyond n is untouched.
        for (int k = 0; k < c.keys; ++k) {
            // Byte 2 of a record is the destination. For type 382 the only one is at 56 + 2 = 58.
            EXPECT_EQ(ImageByte(*panel, c.recordStart + 6 * k + 2), 0xFF) << c.type << " " << k;
        }
    }
    // Type 335 belongs to the other engine class, so the factory has to choose by type number.
    EXPECT_NE(dynamic_cast<CpButtonDeviceEng*>(GetEngineFactory().CreateEngine(1, 335, 0, 0).get()), nullptr);
}

class SeriesLineTest : public ::testing::Test {
public:
    template <class Engine>
    Engine* Add(int type, uint8_t shortAddress = kSa) {
        return line.Add(std::make_unique<Engine>(type, shortAddress));
    }
    // A short press is a KeyUp with the held argument false. Older frames are dropped first, so
    // the result holds only what came after the key.
    std::vector<FrameRow> Press(CpDaliDeviceEngine* panel, int position) {
        line.Take();
        panel->KeyUp(position, false);
        line.bus.RunUntilIdle();
        return line.Take();
    }
    // Leaves the key held: a repeating key goes on sending on each tick until the caller releases
    // it with KeyUp(position, true).
    std::vector<FrameRow> Hold(CpDaliDeviceEngine* panel, int position) {
        line.Take();
        panel->KeyHold(position);
        line.bus.RunUntilIdle();
        return line.Take();
    }

    PanelLine line;
};

TEST_F(SeriesLineTest, FramesOfThe53xPanels) {
    auto* updown = Add<CpButtonSeriesDeviceEng>(373, 1);
    EXPECT_EQ(Press(updown, 0), std::vector<FrameRow>{Row16(0xFF, 3)});
    EXPECT_EQ(Press(updown, 1), std::vector<FrameRow>{Row16(0xFF, 4)});
    EXPECT_EQ(Hold(updown, 0), std::vector<FrameRow>{Row16(0xFF, 1)});
    EXPECT_EQ(line.Tick(), std::vector<FrameRow>{Row16(0xFF, 1)});
    updown->KeyUp(0, true);
    EXPECT_TRUE(line.Tick().empty());
    line.Send(kBroadcast, 0);
    EXPECT_EQ(Press(updown, 0), std::vector<FrameRow>{Row16(0xFF, 6)}) << "off: RECALL MIN LEVEL";
    line.Send(kBroadcast, 0);  // RECALL MIN LEVEL counted as on again
    // The key's own command is a down step, yet from off it first recalls the minimum level with 6
    // and then dims down with 2.
    EXPECT_EQ(Hold(updown, 1), (std::vector<FrameRow>{Row16(0xFF, 6), Row16(0xFF, 2)}));
    // Releases the held key, so that its repetition is over before the next panel's frames are
    // compared.
    updown->KeyUp(1, true);

    auto* ten = Add<CpButtonSeriesDeviceEng>(378, 2);
    EXPECT_EQ(Press(ten, 4), (std::vector<FrameRow>{Row16(0xA3, 0), Row16(0xFF, 46), Row16(0xFF, 20)}));
    EXPECT_EQ(Press(ten, 9), std::vector<FrameRow>{Row16(0xFF, 0)});
    // The infrared records follow the buttons: record 10 is "IR Selection 1".
    EXPECT_EQ(Press(ten, 10), (std::vector<FrameRow>{Row16(0xA3, 0), Row16(0xFF, 46), Row16(0xFF, 16)}));
    // The order of the presses counts. Position 9 has just sent OFF, and the scene recall from
    // position 10 made the level count as on again. From off this key would send its single
    // command instead of storing the level and switching off.
    EXPECT_EQ(Press(ten, 20), (std::vector<FrameRow>{Row16(0xFF, 33), Row16(0xFF, 79), Row16(0xFF, 0)}))
        << "IR On/Off toggles while on";
    EXPECT_TRUE(Press(ten, 23).empty()) << "no record 23";
}

TEST_F(SeriesLineTest, LedWordAndTheFlagsThatDoNotExist) {
    auto* panel = Add<CpButtonSeriesDeviceEng>(371);
    Face53x face;
    ASSERT_TRUE(face.Bind(panel));
    line.Send(kBroadcast, 0);  // record 9 (OFF) and "IR Wall Panel Right" (record 18) light
    // Bit 8 + 9 = 17 is record 9. Record 18 lights as well but lies beyond the records that the
    // word holds.
    EXPECT_EQ(face.leds, 1u << 17) << "the word holds records 0-15";
    EXPECT_TRUE(FlagSet(*panel, 18));
    EXPECT_TRUE(FlagSet(*panel, 23 + 5)) << "off flag of record 5 is n + k";
    EXPECT_TRUE(FlagSet(*panel, 46 + 5)) << "direction 2n + k";

    // Disabled flags 3n + k exist only below 72: records 0-2 of 23.
    line.Send17(kBroadcast, 138);
    // With 23 records the disabled flags start at 3 * 23 = 69, and 71 is the last flag there is.
    EXPECT_TRUE(FlagSet(*panel, 69) && FlagSet(*panel, 71));
    EXPECT_TRUE(Press(panel, 0).empty());
    EXPECT_TRUE(Press(panel, 2).empty());
    EXPECT_EQ(Press(panel, 3).size(), 3u) << "its disabled flag would be 72";
    line.Send17(kBroadcast, 139);
    EXPECT_EQ(Press(panel, 0).size(), 3u);

    // 20 records: records 12 and up cannot be disabled.
    auto* twenty = Add<CpButtonSeriesDeviceEng>(376, 7);
    line.Send17(kBroadcast, 140);  // the infrared records 7-19
    EXPECT_TRUE(Press(twenty, 11).empty());
    // With 20 records the disabled flags start at 60. Record 11 has flag 71, while record 12 would
    // need 72 and therefore still sends.
    EXPECT_FALSE(Press(twenty, 12).empty());
    EXPECT_FALSE(Press(twenty, 0).empty()) << "buttons are not infrared";
    const auto state = twenty->GetFirmwareState();
    // Records 7 to 11 are flags 67 to 71, which are bits 3 to 7 of byte 8: 0xF8.
    EXPECT_EQ(state.volatileFlags[8], 0xF8) << "flags 64-71: records 4-11, of which 7-11 are infrared";
}

TEST_F(SeriesLineTest, The92xPanels) {
    auto* single = Add<CpButtonSeriesDeviceEng>(382, 1);
    // This type has one record, at offset 56 instead of 32. Its mode 3 makes the key a toggle
    // between OFF and command 5.
    EXPECT_EQ(ImageByte(*single, 56), 3);
    EXPECT_EQ(ImageByte(*single, 58), 0xFF);
    EXPECT_EQ(ImageByte(*single, 59), 5);
    EXPECT_EQ(Press(single, 0), std::vector<FrameRow>{Row16(0xFF, 0)}) << "on: OFF";
    // The panel follows its own frames too: the OFF it has just sent makes the second press recall
    // the maximum level.
    EXPECT_EQ(Press(single, 0), std::vector<FrameRow>{Row16(0xFF, 5)}) << "off: RECALL MAX LEVEL";
    EXPECT_TRUE(Press(single, 1).empty()) << "one record only";
    EXPECT_TRUE(Press(single, 63).empty());

    auto* scenes = Add<CpButtonSeriesDeviceEng>(384, 2);
    Face92x face;
    ASSERT_TRUE(face.Bind(scenes));
    // The face has ten positions and the panel seven records. The hidden seventh record and the
    // positions without a record show mode 7, not used.
    EXPECT_EQ(face.modes, (std::vector<uint16_t>{129, 129, 129, 129, 129, 0, 7, 7, 7, 7}));
    line.Send(kBroadcast, 30);  // the off key's GO TO SCENE 14
    // Scene 14 is treated as off here, so the off flags 7 + k of the six visible keys are set.
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(FlagSet(*scenes, 7 + k)) << "off " << k;
    // The word holds flag bytes 0 and 1; the face shows its positions, records 0-6 here.
    EXPECT_EQ((face.leds >> 8) & 0x7F, 1u << 5) << "the command-30 key lights";
    EXPECT_EQ(Press(scenes, 0), (std::vector<FrameRow>{Row16(0xA3, 0), Row16(0xFF, 46), Row16(0xFF, 16)}));
    EXPECT_TRUE(Press(scenes, 6).empty()) << "the hidden record is not used";

    // No infrared: 140 changes nothing, 138 disables every key.
    line.Send17(kBroadcast, 140);
    // Position 5 sends its command alone, without the two fade frames of a scene key.
    EXPECT_EQ(Press(scenes, 5).size(), 1u);
    line.Send17(kBroadcast, 138);
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(Press(scenes, k).empty()) << k;
}

TEST_F(SeriesLineTest, MemoryOfTheLargeImage) {
    auto* panel = Add<CpButtonSeriesDeviceEng>(375);
    // Offset 254 is the last byte of the 255-byte image, so the read after this one is already
    // outside.
    line.Send(0xA3, 254);
    EXPECT_EQ(line.Send17(kPanelAddress, 154), ImageByte(*panel, 254));
    EXPECT_EQ(line.Send17(kPanelAddress, 154), 0) << "Dtr 255 is beyond the 255-byte image";
    line.Send(0xA3, 253);
    line.Send17(kPanelAddress, 132);
    // The three writes go to 253, 254 and 255. The last one has no byte to land in but still moves
    // the pointer, which wraps from 255 to 0.
    for (uint8_t b : {0x11, 0x22, 0x33}) line.Send17(0xC3, b);
    EXPECT_EQ(ImageByte(*panel, 253), 0x11);
    EXPECT_EQ(ImageByte(*panel, 254), 0x22);
    EXPECT_EQ(panel->GetSize(), 255);
    EXPECT_EQ(line.Send(kPanelAddress, 152), 0) << "the pointer wrapped";
    EXPECT_EQ(line.Send(0xBB, 0), kAnswerNoReply) << "not initialised";
}

TEST(PanelSeriesTest, NamesInputsAndTypes) {
    CpButtonSeriesDeviceEng b530(371, 1);
    CpButtonSeriesDeviceEng p924(396, 2);
    CpButtonSeriesDeviceEng p659(382, 3);
    CpButtonSeriesDeviceEng horseshoe(384, 4);
    EXPECT_STREQ(b530.GetName(), "Button 530");
    EXPECT_STREQ(p924.GetName(), "Pellavine 924");
    EXPECT_STREQ(p659.GetName(), "Pellavine 659");

    struct Case {
        CpDaliDeviceEngine* engine;
        int input;
        const char* text;
        int type;
    };
    // The entries point at the local engines above, which therefore have to live as long as the
    // table.
    const Case cases[] = {
        {&b530, 0, "Button 1", 1},
        {&b530, 9, "Button 0", 1},
        {&b530, 10, "IR Selection 1", 10},
        {&b530, 17, "IR Selection 8", 10},
        {&b530, 18, "IR Wall Panel Right", 10},
        {&b530, 19, "IR Wall Panel Left", 10},
        {&b530, 20, "IR On/Off", 10},
        {&b530, 21, "IR Up", 10},
        {&b530, 22, "IR Down", 10},
        {&b530, 23, "", 0},
        {&p924, 9, "Button 10", 1},
        {&p924, 10, "Slider", 2},
        {&p659, 0, "Button 1", 1},
        {&horseshoe, 4, "Button 0", 1},
        {&horseshoe, 5, "Horseshoe", 2},
        {&horseshoe, 6, "", 0},
    };
    for (const Case& c : cases) {
        std::string text;
        c.engine->DescribeInput(c.input, 0, text);
        EXPECT_EQ(text, c.text) << c.input;
        EXPECT_EQ(c.engine->GetInputType(c.input), c.type) << c.text;
    }
    CKeyData data;
    horseshoe.GetKeyData(5, data);
    EXPECT_EQ(data.type, 2);
    EXPECT_EQ(data.command, 30);
    b530.GetKeyData(10, data);
    // The key data calls an infrared record type 1, while GetInputType gives 10 for the same
    // input.
    EXPECT_EQ(data.type, 1);

    CpButtonSeriesDeviceEng b374(374, 5);
    std::string text;
    b374.DescribeInput(2, 0, text);
    EXPECT_EQ(text, "Button up");
    // Mode 7 in record 3 marks the key as not used, which the description shows once detail is
    // asked for.
    b374.SetByte(CKeyManager::kModeByte + 32 + 6 * 3, 7, false);
    b374.DescribeInput(3, 1, text);
    EXPECT_EQ(text, "Button down Not Used");
    horseshoe.SetByte(32 + 6 * 2, 7, false);
    horseshoe.DescribeInput(2, 3, text);
    EXPECT_EQ(text, "Button 3 Not Used");

    // Without infrared inputs (E2 14 bit 0 clear) the 53x counts its buttons.
    b530.SetByte(14, 0, false);
    // The 13 infrared records drop out of the count: 23 - 13 = 10.
    EXPECT_EQ(b530.GetInputCount(), 10);
    p924.SetByte(14, 0, false);
    // This panel has no infrared records, so clearing the bit leaves its count at 11.
    EXPECT_EQ(p924.GetInputCount(), 11);
    EXPECT_EQ(b530.GetInputType(20), 1) << "infrared absent";
}

// Whatever the bus carries and whatever the face presses, the models stay
// inside their images (run under the address sanitizer in CI).
TEST(PanelSeriesTest, RandomFramesAndKeysStayInsideTheImage) {
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(20);
    for (int type : {259, 338, 371, 376, 382, 384, 396, 410}) {
        ManualTickSource ticks;  // outlives the engine, which stops its tick when it goes
        EnginePtr engine = GetEngineFactory().CreateEngine(3, type, 0, 0);
        ASSERT_NE(engine, nullptr);
        auto* core = Core(engine.get());
        core->SetTickSource(&ticks);
        for (int i = 0; i < 4000; ++i) {
            const uint32_t r = random();
            switch ((r >> 1) % 8) {
            case 0: engine->KeyUp(static_cast<int>((r >> 4) % 70) - 2, (r >> 3) & 1); break;
            // The position runs from 0 - 2 = -2 to 69 - 2 = 67, so it goes past both ends of the
            // records of each type in the list.
            case 1: engine->KeyHold(static_cast<int>((r >> 4) % 70) - 2); break;
            case 2: ServeOwnFrame(*engine, kAnswerNoReply); break;
            case 3: ticks.Fire(); break;
            // Four of the eight values end up here, so about half of the steps are frames seen on
            // the bus.
            default: SeeRandomFrame(*engine, r); break;
            }
        }
        // The image size must not change whatever was written: 128 bytes for types 259 and 338,
        // 255 for the others.
        EXPECT_EQ(engine->GetSize(), type < 300 || type == 338 ? 128 : 255);
    }
}

}  // namespace button_series_test
