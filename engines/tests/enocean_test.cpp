// The EnOcean gateway and its button modules on the synchronous fake
// marshaller: images, factory records, names and texts, the learning mode,
// the buttons' frames, memory answers and the family's differences.

#include "engines/enocean_eng.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/tests/panel_harness.h"

namespace enocean_test {

// Checks CpEnOceanDeviceEng by reading and changing its memory image byte by byte and by comparing
// the frames it sends. Some tests build an engine on its own and look only at its image and texts;
// the others add it to the fixture's PanelLine, where key presses and line frames reach it. Tests
// that compare frames first call line.Take(), so that earlier frames do not count in the next
// comparison.
constexpr uint8_t kSa = 9;
// The address byte of a DALI command to a short address is the address shifted left with the low
// bit set, here 2 * 9 + 1 = 19.
constexpr uint8_t kAddress = 2 * kSa + 1;

// Reads one button's six-byte record. The records lie back to back from byte 32, so button 2
// starts at 32 + 12 = 44 and button 3 ends at byte 55, inside the 64-byte image.
std::array<uint8_t, 6> Record(const CpDaliDeviceEngine& engine, int key) {
    std::array<uint8_t, 6> r{};
    for (int i = 0; i < 6; ++i) r[static_cast<std::size_t>(i)] = ImageByte(engine, 32 + 6 * key + i);
    return r;
}

class EnOceanTest : public ::testing::Test {
public:
    // The line takes over the engine, and the test works with the plain pointer that comes back.
    CpEnOceanDeviceEng* Add(int type) { return line.Add(std::make_unique<CpEnOceanDeviceEng>(type, kSa)); }
    std::vector<FrameRow> Press(CpEnOceanDeviceEng* e, int button) { return line.Press(e, button); }
    std::vector<FrameRow> Hold(CpEnOceanDeviceEng* e, int button) { return line.Hold(e, button); }
    PanelLine line;
};

TEST_F(EnOceanTest, ANewButtonModule) {
    CpEnOceanDeviceEng module(365, kSa);
    EXPECT_EQ(module.GetSize(), 64);
    EXPECT_EQ(ImageByte(module, 16), 1);
    EXPECT_EQ(ImageByte(module, 24), 0);
    // Byte 0 is the mode, byte 2 the destination and byte 3 the command: 255 is broadcast, 0 is
    // OFF and 5 is RECALL MAX LEVEL. On this type the even buttons switch off and the odd ones on;
    // type 366 below has the two commands swapped.
    EXPECT_EQ(Record(module, 0), (std::array<uint8_t, 6>{6, 1, 255, 0, 0, 0}));
    EXPECT_EQ(Record(module, 2), (std::array<uint8_t, 6>{6, 1, 255, 0, 0, 0}));
    EXPECT_EQ(Record(module, 1), (std::array<uint8_t, 6>{6, 2, 255, 5, 0, 0}));
    EXPECT_EQ(Record(module, 3), (std::array<uint8_t, 6>{6, 2, 255, 5, 0, 0}));
    ASSERT_EQ(module.GetInputCount(), 4);
    for (int b = 0; b < 4; ++b) {
        std::string text;
        module.DescribeInput(b, 0, text);
        EXPECT_EQ(text, "Button " + std::to_string(b + 1));
        EXPECT_EQ(module.GetInputType(b), 7);
    }
    // Index 4 is one past the last button and gives type 0.
    EXPECT_EQ(module.GetInputType(4), 0);
    EXPECT_STREQ(module.GetName(), "EnOcean Button Module Top is Off");
    EXPECT_EQ(module.GetUIType(), 2);
    EXPECT_STREQ(module.GetStatusSiteProgID(), "Ruskavel.DaliButtonStatusSite.1");
    EXPECT_FALSE(module.Disconnect());
    EXPECT_EQ(module.GetModelVersion(), 0x10009);

    CpEnOceanDeviceEng on(366, kSa);
    EXPECT_STREQ(on.GetName(), "EnOcean Button Module Top is On");
    EXPECT_EQ(ImageByte(on, 16), 2);
    EXPECT_EQ(Record(on, 0), (std::array<uint8_t, 6>{6, 1, 255, 5, 0, 0}));
    EXPECT_EQ(Record(on, 1), (std::array<uint8_t, 6>{6, 2, 255, 0, 0, 0}));
    // E2 24 = 2 hides buttons 0 and 1.
    ASSERT_TRUE(on.SetByte(24, 2, false));
    // The text starts filled so that the empty result proves DescribeInput clears it for a hidden
    // button. The buttons still shown keep their numbers: index 2 stays "Button 3".
    std::string text = "x";
    on.DescribeInput(1, 3, text);
    EXPECT_EQ(text, "");
    on.DescribeInput(2, 0, text);
    EXPECT_EQ(text, "Button 3");
}

TEST_F(EnOceanTest, GatewaysAndTheLearningMode) {
    struct Name {
        int type;
        const char* name;
    };
    for (const Name& n : {Name{364, "EnOcean Gateway 835"}, Name{379, "EnOcean Gateway 835/2"},
                          Name{380, "EnOcean Gateway 835/3"}}) {
        CpEnOceanDeviceEng gateway(n.type, kSa);
        EXPECT_STREQ(gateway.GetName(), n.name);
        // The image ends at byte 31, just where a module's button records would begin.
        EXPECT_EQ(gateway.GetSize(), 32);
        EXPECT_EQ(gateway.GetInputCount(), 0);
        EXPECT_EQ(ImageByte(gateway, 21), 0);
        EXPECT_EQ(ImageByte(gateway, 16), 0);
        EXPECT_EQ(gateway.GetKeyManager(), nullptr);
    }
    CpEnOceanDeviceEng* gateway = Add(364);
    gateway->CommitImage();  // as read from the device
    line.Take();
    // The second argument decides whether the mode goes to the device. With false only image byte
    // 21 changes and no frame is sent.
    EXPECT_TRUE(gateway->SetLearningMode(2, false));
    EXPECT_EQ(ImageByte(*gateway, 21), 2);
    EXPECT_EQ(gateway->GetLearningMode(), 2);
    EXPECT_TRUE(line.Take().empty()) << "nothing written";
    EXPECT_TRUE(gateway->SetLearningMode(1, true));
    const auto written = line.Take();
    // GetDeviceImage() is the copy of what the device holds, apart from the working image that
    // ImageByte reads, so this shows that the write went through.
    EXPECT_EQ(gateway->GetDeviceImage()[21], 1) << ::testing::PrintToString(written);
    EXPECT_NE(written.size(), 0u);
    // Mode 3 is refused, and byte 21 keeps the 1 from the call before.
    EXPECT_FALSE(gateway->SetLearningMode(3, true));
    EXPECT_EQ(ImageByte(*gateway, 21), 1);
    // A gateway has no buttons: key events are refused.
    EXPECT_TRUE(Press(gateway, 0).empty());
    EXPECT_TRUE(Hold(gateway, 0).empty());
    // On a module only the face is repainted.
    CpEnOceanDeviceEng* module = Add(366);
    const uint8_t before = ImageByte(*module, 21);
    EXPECT_TRUE(module->SetLearningMode(2, true));
    EXPECT_EQ(ImageByte(*module, 21), before);
}

TEST_F(EnOceanTest, TheButtonsOfATopIsOnModule) {
    CpEnOceanDeviceEng* module = Add(366);
    line.Take();
    // Button 1 of a 366 has command 0, so the press sends OFF to broadcast. The engine also notes
    // in flag 4 + button that the button's destination is now off.
    EXPECT_EQ(Press(module, 1), (std::vector{Row16(0xFF, 0)}));
    EXPECT_TRUE(FlagSet(*module, 4 + 1)) << "off flag of button 1";
    // Held while the destination is off: OFF once more, no repeats.
    EXPECT_EQ(Hold(module, 1), (std::vector{Row16(0xFF, 0)}));
    EXPECT_TRUE(line.Tick().empty());
    module->KeyUp(1, true);
    // Button 0 has the same destination as button 1, so its RECALL MAX LEVEL clears the off flag
    // of button 1 too.
    EXPECT_EQ(Press(module, 0), (std::vector{Row16(0xFF, 5)}));
    EXPECT_FALSE(FlagSet(*module, 4 + 1));
    // With the destination on again, holding the off button dims instead: command 2 is DOWN, and
    // this time it repeats.
    line.ExpectHoldRepeats(module, 1, Row16(0xFF, 2));
}

TEST_F(EnOceanTest, TrackingDisablingAndTheLock) {
    CpEnOceanDeviceEng* module = Add(365);
    // A DALI group address byte is 0x80 + 2 * group + 1, so group 1 gives 0x83. The record of
    // button 2 starts at 32 + 12 = 44.
    SetRecord(*module, 32 + 6 * 2, 0, 0, 0x83, 5);  // button 2 to group 1
    line.Send(0x83, 0);
    EXPECT_TRUE(FlagSet(*module, 4 + 2));
    line.Send(0xFF, 5);
    EXPECT_TRUE(FlagSet(*module, 4 + 2)) << "only its own destination counts";
    line.Send17(0x83, 140);
    EXPECT_FALSE(FlagSet(*module, 12 + 2)) << "140 is ignored";
    // Flag 12 + button marks a disabled button. Of the 17-bit commands sent to its group, 138 sets
    // the flag, 143 clears it and 140 leaves it alone.
    line.Send17(0x83, 138);
    EXPECT_TRUE(FlagSet(*module, 12 + 2));
    line.Take();
    EXPECT_TRUE(Press(module, 2).empty()) << "disabled";
    line.Send17(0x83, 143);
    EXPECT_FALSE(FlagSet(*module, 12 + 2));
    // TERMINATE leaves the lock bit set.
    line.Send17(0xFF, 225);
    line.Send(0xA1, 0);
    // The lock is bit 7 of image byte 11.
    EXPECT_NE(ImageByte(*module, 11) & 0x80, 0);
}

TEST_F(EnOceanTest, MemoryAnswersBoundedByTheImage) {
    CpEnOceanDeviceEng* module = Add(365);
    // 0xA3 loads the DALI data transfer register, which command 154 then uses as the memory
    // address. Byte 16 of a 365 holds 1, hence the answer.
    line.Send(0xA3, 16);
    // Cleared first, so that a set flag afterwards can only come from the read.
    module->SetImageModified(false);
    EXPECT_EQ(line.Send17(kAddress, 154), 1);
    EXPECT_TRUE(module->IsImageModified()) << "a memory read rewrites E2 10-24";
    EXPECT_EQ(line.Send17(kAddress, 230), 9);
    EXPECT_EQ(line.Send17(kAddress, 229), 1);
    line.Send(0xA3, 100);
    EXPECT_EQ(line.Send17(kAddress, 154), 0) << "beyond the 64 bytes";
    // The register still holds 100, so whatever these two frames do, the image must not grow past
    // its 64 bytes.
    line.Send17(kAddress, 132);
    line.Send17(0xC3, 7);
    EXPECT_EQ(module->GetSize(), 64);
    CpEnOceanDeviceEng* gateway = line.Add(std::make_unique<CpEnOceanDeviceEng>(364, kSa + 1));
    // Offset 40 lies inside the module's 64 bytes but beyond the gateway's 32, so the bound has to
    // be each engine's own image size.
    line.Send(0xA3, 40);
    EXPECT_EQ(line.Send17(2 * (kSa + 1) + 1, 154), 0);
    EXPECT_EQ(gateway->GetSize(), 32);
}

TEST_F(EnOceanTest, AChangedModeByteRefreshesThePressTimes) {
    CpEnOceanDeviceEng* module = Add(366);
    module->CommitImage();
    ButtonFace face;
    ASSERT_TRUE(face.Bind(module));
    EXPECT_EQ(face.caption, "EnOcean Button Module Top is On");
    EXPECT_EQ(face.deviceType, 366);
    EXPECT_EQ(face.ledCalls, 1);
    // Zeroed after Bind, so that any later value comes from a record change and not from the first
    // painting.
    face.pressTimes = {};
    module->SetKeyRecord(0, {6, 1, 255, 5, 0, 0});  // unchanged
    EXPECT_EQ(face.pressTimes, (std::array<int, 2>{0, 0}));
    // Only the mode byte differs, 6 becoming 0, and that alone makes the engine send the face new
    // press times.
    module->SetKeyRecord(0, {0, 1, 255, 5, 0, 0});
    EXPECT_EQ(face.pressTimes, (std::array<int, 2>{10, 1}));
    EXPECT_EQ(module->GetDeviceImage()[32], 0) << "written to the device";
    // DALI has groups 0 to 15. Group 17 is refused and the destination stays broadcast, while
    // group 4 becomes 0x80 + 2 * 4 + 1 = 0x87.
    module->SetKeyGroup(0, 17);
    EXPECT_EQ(Record(*module, 0)[2], 255);
    module->SetKeyGroup(0, 4);
    EXPECT_EQ(Record(*module, 0)[2], 0x87);
    EXPECT_EQ(module->GetKeyGroup(0), 4);
}

}  // namespace enocean_test
