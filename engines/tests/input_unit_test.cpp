// The input units on the synchronous fake marshaller: edges and button inputs
// per factory mode, the factory key tables, the mode bytes of each type, the
// level tracking and the memory commands; and the engine layer's sub-devices,
// names, key groups and refreshes.

#include "engines/input_unit_eng.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dali/device_type.h"
#include "engines/tests/panel_harness.h"

namespace input_unit_test {

constexpr uint8_t kSa = 6;
// A short address goes on the line shifted left by one, with the low bit set to mark a command
// instead of a direct level: 6 becomes 2 * 6 + 1 = 13.
constexpr uint8_t kUnitAddress = 2 * kSa + 1;
constexpr uint8_t kBroadcast = 0xFF;

// Key records are six bytes long and start at byte 32, so key 8 begins at 80 and key 15 ends at
// 127, the last byte of the 128-byte image of the four-input units.
int RecordOffset(int key) { return 32 + 6 * key; }

// Copies a key's record out of the engine's image. Byte 0 is the mode, byte 2 the destination,
// byte 3 the command; byte 4 holds the bits of groups 9-16 and byte 5 those of groups 1-8.
std::array<uint8_t, 6> Record(const CpDaliDeviceEngine& engine, int key) {
    std::array<uint8_t, 6> r{};
    for (int i = 0; i < 6; ++i) r[static_cast<std::size_t>(i)] = ImageByte(engine, RecordOffset(key) + i);
    return r;
}

class InputUnitTest : public ::testing::Test {
public:
    // Takes the line as an argument so that a loop over types or models can give each case its own
    // line; otherwise several units would share short address 6.
    template <class Engine = CpInputUnitDeviceEng>
    Engine* AddUnit(int type, PanelLine& on) {
        return on.Add(std::make_unique<Engine>(type, kSa));
    }
    template <class Engine = CpInputUnitDeviceEng>
    Engine* AddUnit(int type) {
        return AddUnit<Engine>(type, line);
    }
    // On an edge input one call is one edge, so two calls in a row give the closing and then the
    // opening edge. On a button input it is a complete short press.
    std::vector<FrameRow> Click(CpInputUnitPicWrapper* unit, int input) { return line.Press(unit, input); }
    std::vector<FrameRow> Hold(CpInputUnitPicWrapper* unit, int input) { return line.Hold(unit, input); }

    PanelLine line;
};

// ---------------------------------------------------------------------------
// Factory modes and edges

TEST_F(InputUnitTest, FactoryMode3MakesEdgeInputsThatSendTheirKeys) {
    CpInputUnitDeviceEng* unit = AddUnit(270);
    EXPECT_EQ(unit->GetSize(), 256);
    // The states are 0 for an open edge input, 1 for a closed one and 2 for a button input.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(unit->GetInputState(i), 2) << "button inputs until a read";
    ASSERT_TRUE(unit->SetFactoryMode(237));
    EXPECT_EQ(ImageByte(*unit, 16), 237);
    // 207 is 0xCF: bits 0-3, 6 and 7 make those inputs edge inputs, and the clear bits 4 and 5
    // leave inputs 4 and 5 as button inputs.
    EXPECT_EQ(ImageByte(*unit, 24), 207);
    EXPECT_EQ(unit->GetInputModes(), 207);
    for (int i : {0, 1, 2, 3, 6, 7}) EXPECT_EQ(unit->GetInputState(i), 0) << i;
    for (int i : {4, 5}) EXPECT_EQ(unit->GetInputState(i), 2) << i;
    EXPECT_TRUE(unit->IsButtonInput(4));
    EXPECT_FALSE(unit->IsButtonInput(0));
    // An index past the last input counts as a button input.
    EXPECT_TRUE(unit->IsButtonInput(9));
    // Drops the frames that the setup caused, so that the comparisons below see key frames alone.
    line.Take();

    // A key of mode 129 sets the fade time before its scene: 0xA3 loads the DTR with 0, 46 stores
    // it as the fade time, and 16 is GO TO SCENE 0.
    EXPECT_EQ(Click(unit, 0), (std::vector{Row16(0xA3, 0), Row16(0xFF, 46), Row16(0xFF, 16)}));
    EXPECT_EQ(unit->GetInputState(0), 1);
    EXPECT_TRUE(Click(unit, 0).empty()) << "key 8 is not used in factory mode 3";
    EXPECT_EQ(unit->GetInputState(0), 0);
    // Key 6 has mode 0 here, so RECALL MAX LEVEL goes out without a fade time before it. The next
    // edge belongs to key 14, which is not used.
    EXPECT_EQ(Click(unit, 6), (std::vector{Row16(0xFF, 5)}));
    EXPECT_TRUE(Click(unit, 6).empty());
    // Inputs 4 and 5 are button inputs: UP and DOWN keys (mode 5).
    EXPECT_EQ(Click(unit, 4), (std::vector{Row16(0xFF, 3)}));
    EXPECT_NE(unit->GetFirmwareState().indicator & 0x01, 0) << "key events mark the indicator";
    // Offline, no RESET went out.
    EXPECT_EQ(line.bus.Rows().size(), 0u);
}

TEST_F(InputUnitTest, FactoryModes1And2MakeButtonInputsAndInfraredKeys) {
    for (uint8_t model : {uint8_t{235}, uint8_t{236}}) {
        SCOPED_TRACE(model);
        PanelLine own;
        CpInputUnitDeviceEng* unit = AddUnit(270, own);
        ASSERT_TRUE(unit->SetFactoryMode(model));
        EXPECT_EQ(ImageByte(*unit, 24), 0);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(unit->GetInputState(i), 2);
        // Outside model 237, keys 8-15 carry infrared functions: key 8 recalls scene 0, and key 15
        // is a DOWN key of mode 5.
        EXPECT_EQ(Record(*unit, 8), (std::array<uint8_t, 6>{129, 0, 255, 16, 0, 0}));
        EXPECT_EQ(Record(*unit, 12), (std::array<uint8_t, 6>{3, 0, 255, 31, 0, 0}));
        EXPECT_EQ(Record(*unit, 15), (std::array<uint8_t, 6>{5, 0, 255, 2, 0, 0}));
    }
    CpInputUnitDeviceEng* unit = AddUnit(270);
    ASSERT_TRUE(unit->SetFactoryMode(236));
    line.Take();
    // Scene commands start at 16, so key 6 sends 16 + 6 = 22.
    EXPECT_EQ(Click(unit, 6), (std::vector{Row16(0xA3, 0), Row16(0xFF, 46), Row16(0xFF, 22)}));
    // 33 copies the actual level into the DTR, and 70 = 64 + 6 stores the DTR as scene 6.
    EXPECT_EQ(Hold(unit, 6), (std::vector{Row16(0xFF, 33), Row16(0xFF, 70)})) << "held: store scene 6";
    unit->KeyUp(6, true);
    // The refusal must come before the model byte is stored: byte 16 still holds 236 afterwards.
    EXPECT_FALSE(unit->SetFactoryMode(234)) << "not a factory mode";
    EXPECT_EQ(ImageByte(*unit, 16), 236);
}

// Sets byte 16 directly, because SetFactoryMode refuses model bytes such as 234 that the key table
// still has to handle. The columns give bytes 0 and 3 of the records of keys 0-7.
TEST_F(InputUnitTest, FactoryKeysPerModelByte) {
    struct Row {
        uint8_t model;
        std::array<uint8_t, 8> modes;
        std::array<uint8_t, 8> commands;
    };
    const Row rows[] = {
        {231, {6, 129, 129, 6, 5, 5, 0, 0}, {5, 17, 18, 0, 1, 2, 5, 0}},
        {232, {5, 129, 129, 5, 5, 5, 0, 0}, {1, 17, 18, 2, 1, 2, 5, 0}},
        {233, {0, 129, 129, 0, 5, 5, 0, 0}, {5, 17, 18, 0, 1, 2, 5, 0}},
        {234, {129, 129, 129, 129, 5, 5, 0, 0}, {16, 17, 18, 19, 1, 2, 5, 0}},
        {236, {129, 129, 129, 129, 129, 129, 129, 0}, {16, 17, 18, 19, 20, 21, 22, 0}},
        {238, {129, 129, 129, 2, 5, 5, 0, 0}, {16, 17, 18, 31, 1, 2, 5, 0}},
        {100, {129, 129, 129, 129, 5, 5, 0, 0}, {16, 17, 18, 19, 1, 2, 5, 0}},  // no row: defaults
    };
    // One unit serves the whole table, so ResetKeyStates has to overwrite what the previous row
    // left behind. The unit is on no line, and the writes stay in its image.
    CpInputUnitDeviceEng unit(270, kSa);
    for (const Row& row : rows) {
        SCOPED_TRACE(int{row.model});
        ASSERT_TRUE(unit.SetByte(16, row.model, false));
        unit.ResetKeyStates();
        // For model 231, key 0 has mode 6 and command 5, so byte 1 must be 1 (UP on a hold). Key 3
        // has mode 6 and command 0 (OFF), so byte 1 must be 2 (DOWN).
        for (int k = 0; k < 8; ++k) {
            const auto r = Record(unit, k);
            EXPECT_EQ(r[0], row.modes[static_cast<std::size_t>(k)]) << k;
            EXPECT_EQ(r[3], row.commands[static_cast<std::size_t>(k)]) << k;
            // Mode 6: DOWN on a hold of an OFF key, else UP.
            EXPECT_EQ(r[1], r[0] == 6 ? (r[3] == 0 ? 2 : 1) : 0) << k;
            EXPECT_EQ(r[2], 255);
        }
        EXPECT_EQ(Record(unit, 9)[0], 129) << "keys 8-15 are used outside model 237";
        EXPECT_EQ(ImageByte(unit, 24), 0);
    }
    // The four-input units always use the last row.
    CpInputUnitDeviceEng four(271, kSa);
    EXPECT_EQ(four.GetSize(), 128);
    // Both model bytes must give the keys of the 238 row, where key 3 has mode 2 and command 31.
    // The model byte still decides about keys 8-15 and byte 24, as the checks after the loop show
    // for 237.
    for (uint8_t model : {uint8_t{231}, uint8_t{237}}) {
        ASSERT_TRUE(four.SetByte(16, model, false));
        four.ResetKeyStates();
        EXPECT_EQ(Record(four, 3), (std::array<uint8_t, 6>{2, 0, 255, 31, 0, 0}));
        EXPECT_EQ(Record(four, 0)[3], 16);
    }
    EXPECT_EQ(Record(four, 8)[0], 7) << "model 237: keys 8-15 not used";
    EXPECT_EQ(ImageByte(four, 24), 207);
}

TEST_F(InputUnitTest, EdgesAreServedClosingFirstLowestInputFirst) {
    // Factory mode 3 before the unit joins the line (a manual line cannot
    // serve the model byte's write while the test waits for it).
    auto own = std::make_unique<CpInputUnitDeviceEng>(270, kSa);
    ASSERT_TRUE(own->SetFactoryMode(237));
    // In manual mode nothing is served until RunUntilIdle, so several edges can be pending at once
    // and the order of service becomes visible.
    PanelLine manual(FakeMarshaller::Mode::Manual);
    CpInputUnitDeviceEng* unit = manual.Add(std::move(own));
    // Keys of the opening edges of inputs 1 and 0: plain commands.
    SetRecord(*unit, RecordOffset(9), 0, 0, 0xFF, 9);
    SetRecord(*unit, RecordOffset(8), 0, 0, 0xFF, 8);
    // The command equals the key number in these records, so a frame on the line tells which key
    // was served.
    for (int k : {0, 1, 2}) SetRecord(*unit, RecordOffset(k), 0, 0, 0xFF, static_cast<uint8_t>(k));
    // Leaves input 1 closed, which makes its next KeyUp an opening edge.
    unit->KeyUp(1, false);
    manual.bus.RunUntilIdle();
    EXPECT_EQ(manual.Take(), (std::vector{Row16(0xFF, 1)}));

    unit->KeyUp(2, false);
    unit->KeyUp(0, false);
    unit->KeyUp(1, false);  // opening edge of input 1
    manual.bus.RunUntilIdle();
    // The edges came in the order 2, 0, 1. The closing edges go first by input number (keys 0 and
    // 2), then the opening edge of input 1 as key 8 + 1 = 9.
    EXPECT_EQ(manual.Take(), (std::vector{Row16(0xFF, 0), Row16(0xFF, 2), Row16(0xFF, 9)}));

    // A refused edge is dropped and the scan goes on, into the opening edges too.
    SetRecord(*unit, RecordOffset(1), 7, 0, 0xFF, 1);
    unit->KeyUp(1, false);  // closing edge of input 1: not used
    unit->KeyUp(0, false);  // opening edge of input 0
    manual.bus.RunUntilIdle();
    EXPECT_EQ(manual.Take(), (std::vector{Row16(0xFF, 8)}));
    // The refused edge must not stay pending, or the plan would not be empty here.
    EXPECT_EQ(unit->GetFirmwareState().transmitPlan, 0);

    // Inputs outside the unit are ignored.
    unit->KeyUp(8, false);
    // These calls check both ends of the range and the hold path; none of them may plan a frame.
    unit->KeyUp(-1, false);
    unit->KeyHold(12);
    manual.bus.RunUntilIdle();
    EXPECT_TRUE(manual.Take().empty());
}

TEST_F(InputUnitTest, AButtonInputHeldRepeatsOnTheTick) {
    CpInputUnitDeviceEng* unit = AddUnit(270);
    // Factory mode 235 makes the inputs button inputs. On an edge input there would be no hold to
    // repeat.
    ASSERT_TRUE(unit->SetFactoryMode(235));
    line.Take();
    // Key 4: UP/DOWN (mode 5, UP) with the target on.
    line.ExpectHoldRepeats(unit, 4, Row16(0xFF, 1));
}

TEST_F(InputUnitTest, TracksTheDestinationsOfItsKeys) {
    CpInputUnitDeviceEng* unit = AddUnit(270);
    ASSERT_TRUE(unit->SetFactoryMode(235));
    // 0x85 is 0x80 + 2 * 2 + 1, the command address of group 2 counted from 0. 0x84 is the same
    // group with a direct level.
    SetRecord(*unit, RecordOffset(3), 0, 0, 0x85, 5);   // group 2
    SetRecord(*unit, RecordOffset(10), 0, 0, 0x85, 5);  // key 10, group 2
    // The flags lie in blocks of 16, one flag per key: the off flags from 16, the direction flags
    // from 32 and the disabled flags from 48.
    const int off3 = 16 + 3;
    const int dir3 = 32 + 3;
    const int disabled3 = 48 + 3;
    const int disabled10 = 48 + 10;
    // The rows run in order on the same unit, and the expected flag changes with every row, so a
    // frame that is ignored shows up at once. Command 0 and level 0 set the flag, commands 5 and 6
    // and level 100 clear it, and 30 sets it in both address forms.
    for (auto [a, d, off] : std::vector<std::tuple<uint8_t, uint8_t, bool>>{{0x85, 0, true},
                                                                            {0x85, 5, false},
                                                                            {0x84, 0, true},
                                                                            {0x84, 100, false},
                                                                            {0x85, 30, true},
                                                                            {0x85, 6, false},
                                                                            {0x84, 30, true}}) {
        line.Send(a, d);
        EXPECT_EQ(FlagSet(*unit, off3), off) << int{a} << " " << int{d};
    }
    EXPECT_TRUE(FlagSet(*unit, dir3)) << "set with the off flag";
    // UP clears the direction flag and must also clear the off flag, which the last row left set;
    // the check after the two foreign OFF frames relies on that.
    line.Send(0x85, 1);
    EXPECT_FALSE(FlagSet(*unit, dir3));
    line.Send(kBroadcast, 0);
    line.Send(0x87, 0);
    EXPECT_FALSE(FlagSet(*unit, off3)) << "other addresses do not count";
    // Disabling: 138/139 keys 0-7, 140/141 keys 8-15, 142/143 all.
    line.Send17(0x85, 138);
    EXPECT_TRUE(FlagSet(*unit, disabled3));
    EXPECT_FALSE(FlagSet(*unit, disabled10));
    line.Send17(0x85, 140);
    EXPECT_TRUE(FlagSet(*unit, disabled10));
    line.Send17(0x85, 143);
    EXPECT_FALSE(FlagSet(*unit, disabled3));
    EXPECT_FALSE(FlagSet(*unit, disabled10));
    line.Send17(0x85, 142);
    EXPECT_TRUE(FlagSet(*unit, disabled3));
    line.Take();
    const uint8_t before = unit->GetFirmwareState().indicator;
    // Mode 0 is a key in use, so the silence below comes from the disabled flag and not from a
    // mode 7 record.
    unit->SetByte(RecordOffset(3) + 0, 0, false);
    EXPECT_TRUE(Click(unit, 3).empty()) << "a disabled key sends nothing";
    // The key event still marks bit 0 of the indicator although no frame goes out.
    EXPECT_EQ(unit->GetFirmwareState().indicator, before | 0x01);
}

TEST_F(InputUnitTest, AnswersAndMemoryBoundedByTheImage) {
    CpInputUnitDeviceEng* unit = AddUnit(271);
    EXPECT_EQ(unit->GetModelVersion(), 0x10009);
    // The DTR is the memory address. Query 154 answers the byte there and moves the register on,
    // so four queries read bytes 0 to 3.
    line.Send(0xA3, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(line.Send17(kUnitAddress, 154), ImageByte(*unit, i)) << i;
    // The two version queries split 0x10009 into its upper half, 1, and its lower half, 9.
    EXPECT_EQ(line.Send17(kUnitAddress, 229), 1);
    EXPECT_EQ(line.Send17(kUnitAddress, 230), 9);
    EXPECT_EQ(line.Send(kUnitAddress, 145), 255);
    // Past the 128-byte image: reads answer 0, writes store nothing.
    line.Send(0xA3, 200);
    EXPECT_EQ(line.Send17(kUnitAddress, 154), 0);
    // The read past the end still moved the register from 200 to 201.
    EXPECT_EQ(line.Send(kUnitAddress, 152), 201);
    line.Send(0xA3, 250);
    // 132 opens the unit for writing and 0xC3 carries the data byte. The address 250 lies outside
    // the image, which must not grow to take it.
    line.Send17(kUnitAddress, 132);
    line.Send17(0xC3, 0x55);
    EXPECT_EQ(line.Send(kUnitAddress, 152), 251) << "the register runs on";
    EXPECT_EQ(unit->GetSize(), 128);
    // RESET addressed to the unit rewrites the keys and E2 24.
    SetRecord(*unit, RecordOffset(2), 0, 0, 0x10, 0);
    // Spoils the mode byte as well, so that the 207 below can come from the RESET alone.
    unit->SetByte(24, 1, false);
    line.Send(kUnitAddress, 32);
    EXPECT_EQ(Record(*unit, 2), (std::array<uint8_t, 6>{129, 0, 255, 18, 0, 0}));
    EXPECT_EQ(ImageByte(*unit, 24), 207);
}

// ---------------------------------------------------------------------------
// Input modes

TEST_F(InputUnitTest, InputModesLiveInEachTypesBytes) {
    // A case gives the modes asked for, the image bytes they must produce, and the value the unit
    // reports back.
    struct Case {
        int type;
        uint8_t modes;
        std::vector<std::pair<int, uint8_t>> bytes;
        uint8_t copy;
    };
    // The four-input types keep the low four bits: 0x35 becomes 0x05 in byte 21 and 0xF0 | 0x05 =
    // 0xF5 in byte 20, and 0x05 is reported. Type 300 stores 0x81 with its complement 0x7E in the
    // next byte and clears the two after that.
    const Case cases[] = {
        {270, 0x81, {{24, 0x81}}, 0x81},
        {271, 0x35, {{21, 0x05}, {20, 0xF5}}, 0x05},
        {352, 0x0A, {{21, 0x0A}, {20, 0xFA}}, 0x0A},
        {300, 0x81, {{20, 0x81}, {21, 0x7E}, {22, 0}, {23, 0}}, 0x81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PanelLine own;
        // The cast gives both branches the common base type, which the conditional operator needs.
        CpInputUnitPicWrapper* unit =
            c.type == 300 ? static_cast<CpInputUnitPicWrapper*>(AddUnit<CpInputUnit852DeviceEng>(300, own))
                          : AddUnit(c.type, own);
        unit->SetInputModes(c.modes, false);
        for (auto [offset, value] : c.bytes) EXPECT_EQ(ImageByte(*unit, offset), value) << offset;
        EXPECT_EQ(unit->GetInputModes(), c.copy);
        EXPECT_TRUE(own.Take().empty()) << "no write";
        // The engine's image already holds these modes, but the call must still send them: the
        // device's own image is checked next.
        unit->SetInputModes(c.modes, true);
        for (auto [offset, value] : c.bytes) {
            EXPECT_EQ(unit->GetDeviceImage()[offset], value) << "written: " << offset;
        }
        EXPECT_FALSE(own.Take().empty());
    }
}

TEST_F(InputUnitTest, EdgeInputsKeepTheirStateAcrossAModeChange) {
    CpInputUnitDeviceEng* unit = AddUnit(270);
    // Bits 0 and 1 make inputs 0 and 1 edge inputs, and both start open.
    unit->SetInputModes(0x03, false);
    EXPECT_EQ(unit->GetInputState(0), 0);
    unit->KeyUp(0, false);
    line.bus.RunUntilIdle();
    EXPECT_EQ(unit->GetInputState(0), 1);
    // 0x05 keeps input 0 as an edge input, turns input 1 into a button input and makes input 2 a
    // new edge input, which starts open.
    unit->SetInputModes(0x05, false);
    EXPECT_EQ(unit->GetInputState(0), 1) << "still an edge input";
    EXPECT_EQ(unit->GetInputState(1), 2);
    EXPECT_EQ(unit->GetInputState(2), 0);
    // A read resets edge inputs to open.
    unit->ReadE2(0);
    EXPECT_EQ(unit->GetInputState(0), 0);
    EXPECT_EQ(unit->GetInputState(2), 0);
}

// ---------------------------------------------------------------------------
// Engine layer

struct SubDeviceRow {
    std::string label;
    // 7 is a plain input, 8 a closing edge, 9 an opening edge and 10 an infrared key.
    int type;
    int key;
    // The slot under which the base class stores the name. It can differ from the key number.
    int slot;
};

// The rows of a unit whose first `edges` of `inputs` inputs are edge pairs: a closing
// edge on the input's own key and slot, an opening edge on key 8 on and slot
// firstOpeningSlot on; the rest plain inputs on their own key and slot.
std::vector<SubDeviceRow> InputRows(int edges, int firstOpeningSlot, int inputs) {
    // An edge input takes two rows, so row numbers and input numbers drift apart: with two edge
    // inputs out of eight there are 10 rows, and input 3 (index 2) is row 4.
    std::vector<SubDeviceRow> rows;
    for (int i = 0; i < inputs; ++i) {
        const std::string n = std::to_string(i + 1);
        if (i < edges) {
            rows.push_back({"Closing Edge " + n, 8, i, i});
            rows.push_back({"Opening Edge " + n, 9, 8 + i, firstOpeningSlot + i});
        } else {
            rows.push_back({"Input " + n, 7, i, i});
        }
    }
    return rows;
}

// Checks the mapping both ways, from the sub-device index to its key and name slot and from the
// key back to the index, and then the index just past the end.
void ExpectSubDevices(CpInputUnitDeviceEng& unit, const std::vector<SubDeviceRow>& rows) {
    ASSERT_EQ(unit.GetInputCount(), static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        SCOPED_TRACE(i);
        const SubDeviceRow& row = rows[static_cast<std::size_t>(i)];
        std::string text;
        unit.DescribeInput(i, 0, text);
        EXPECT_EQ(text, row.label);
        EXPECT_EQ(unit.GetInputType(i), row.type);
        CpInputUnitDeviceEng::SubDevice sub;
        ASSERT_TRUE(unit.LocateSubDevice(i, sub));
        EXPECT_EQ(sub.key, row.key);
        EXPECT_EQ(sub.nameSlot, row.slot);
        EXPECT_EQ(unit.MapKeyToInput(row.key), i);
    }
    // The text starts non-empty to show that DescribeInput clears it for an index that is not a
    // sub-device.
    std::string text = "x";
    unit.DescribeInput(static_cast<int>(rows.size()), 3, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(unit.GetInputType(static_cast<int>(rows.size())), 0);
}

TEST_F(InputUnitTest, SubDevicesOfEdgeAndButtonInputs) {
    CpInputUnitDeviceEng unit(270, kSa);
    unit.SetByte(14, 0, false);  // no infrared receiver
    unit.SetInputModes(0x03, false);
    ExpectSubDevices(unit, InputRows(2, 8, 8));
    unit.SetInputModes(0, false);
    ExpectSubDevices(unit, InputRows(0, 8, 8));
    // Bit 0 of byte 14 adds seven infrared sub-devices after the eight inputs.
    unit.SetByte(14, 0x01, false);
    ASSERT_EQ(unit.GetInputCount(), 15);
    const char* infrared[] = {"IR Selection 1", "IR Selection 2", "IR Selection 3", "IR Selection 4",
                              "IR On/Off",      "IR Up",          "IR Down"};
    for (int i = 8; i < 15; ++i) {
        std::string text;
        unit.DescribeInput(i, 0, text);
        EXPECT_EQ(text, infrared[i - 8]);
        EXPECT_EQ(unit.GetInputType(i), 10);
    }

    // The four-input unit: opening edges use name slots 4-7 and keys 8-11.
    CpInputUnitDeviceEng four(271, kSa);
    // With four edge inputs the unit has eight sub-devices, on keys 0-3 and 8-11. Key 5 falls into
    // the gap and maps to 8, the sub-device count, while key 16 is out of range and maps to 0.
    four.SetInputModes(0x0F, false);
    ExpectSubDevices(four, InputRows(4, 4, 4));
    EXPECT_EQ(four.MapKeyToInput(5), 8) << "a key no sub-device uses";
    EXPECT_EQ(four.MapKeyToInput(16), 0);
    // Sub-device 3 is the opening edge of the second input, so its name lands in slot 4 + 1 = 5 of
    // the base class.
    four.SetSubDeviceName(3, "Door");
    EXPECT_EQ(four.GetSubDeviceName(3), "Door");
    EXPECT_EQ(four.CpDaliDeviceEngine::GetSubDeviceName(5), "Door");

    // The 852 keeps "Input n" for its infrared keys.
    CpInputUnit852DeviceEng unit852(300, kSa);
    unit852.SetByte(14, 0x01, false);
    std::string text;
    unit852.DescribeInput(9, 0, text);
    EXPECT_EQ(text, "Input 10");
    EXPECT_EQ(unit852.GetInputType(9), 10);
}

TEST_F(InputUnitTest, ActionTexts) {
    CpInputUnitDeviceEng unit(270, kSa);
    // With input 0 as an edge input, sub-device 0 is its closing edge on key 0 and sub-device 1
    // its opening edge on key 8.
    unit.SetInputModes(0x01, false);
    SetRecord(unit, RecordOffset(8), 7, 0, 0xFF, 0);
    std::string text;
    unit.DescribeInput(1, 3, text);
    EXPECT_EQ(text, "Opening Edge 1 Not Used");
    SetRecord(unit, RecordOffset(0), 0, 0, 0xFF, 5);
    unit.DescribeInput(0, 3, text);
    // Checks the start of the text and that something follows, which leaves the wording of the
    // action open.
    EXPECT_EQ(text.rfind("Closing Edge 1 issues ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("Closing Edge 1 issues ").size());
}

TEST_F(InputUnitTest, NamesByTypeAndProductCode) {
    CpInputUnitDeviceEng unit(270, kSa);
    EXPECT_STREQ(unit.GetName(), "Input Unit 816");
    CpInputUnitDeviceEng switchInterface(352, kSa);
    const std::string name = switchInterface.GetName();
    EXPECT_EQ(name.rfind("Switch Interface ", 0), 0u) << name;
    char digits[16];
    // The name ends in four hex digits of the product code without its lowest one; a code of
    // 0x123456 would give 2345.
    std::snprintf(digits, sizeof digits, "%X",
                  static_cast<unsigned>((CpDeviceType::DefaultCode(352) >> 4) & 0xFFFF));
    EXPECT_EQ(name, std::string("Switch Interface ") + digits);
    CpInputUnit852DeviceEng unit852(300, kSa);
    EXPECT_EQ(std::string(unit852.GetName()).rfind("Input Unit ", 0), 0u);
    EXPECT_EQ(unit.GetUIType(), 2);
    EXPECT_STREQ(unit.GetStatusSiteProgID(), "Ruskavel.DaliButtonStatusSite.1");
    EXPECT_FALSE(unit.Disconnect());
}

TEST_F(InputUnitTest, KeyGroupsNeverWriteASpecialCommandAddress) {
    CpInputUnitDeviceEng* unit = AddUnit(270);
    unit->SetInputModes(0x01, false);
    // Sub-device 2 is input 1 (button input): key 1, in group 1.
    const uint8_t bytes[6] = {0, 0, 0x81, 5, 0x00, 0x01};
    ASSERT_TRUE(unit->SetBytes(RecordOffset(1), 6, bytes));
    EXPECT_EQ(unit->GetKeyGroup(2), 1);
    line.Take();
    // Group 3 gives the address 0x80 + 2 * (3 - 1) + 1 = 0x85 and bit 2 of byte 5. The bit of the
    // old group 1 must go, or the key would belong to both.
    unit->SetKeyGroup(2, 3);
    EXPECT_EQ(Record(*unit, 1), (std::array<uint8_t, 6>{0, 0, 0x85, 5, 0x00, 0x04}));
    EXPECT_EQ(unit->GetKeyGroup(2), 3);
    for (int i = 2; i < 6; ++i) EXPECT_EQ(unit->GetDeviceImage()[RecordOffset(1) + i], Record(*unit, 1)[i]);
    EXPECT_FALSE(line.Take().empty()) << "bytes 2-5 written";
    // Groups 9-16 use byte 4: group 12 is bit 3, 0x08, with the address 0x80 + 22 + 1 = 0x97.
    unit->SetKeyGroup(2, 12);
    EXPECT_EQ(Record(*unit, 1), (std::array<uint8_t, 6>{0, 0, 0x97, 5, 0x08, 0x00}));
    // Group 0 means no group: the destination returns to broadcast and the group bit is cleared.
    unit->SetKeyGroup(2, 0);
    EXPECT_EQ(Record(*unit, 1), (std::array<uint8_t, 6>{0, 0, 0xFF, 5, 0x00, 0x00}));
    unit->SetKeyGroup(2, 0);
    EXPECT_EQ(Record(*unit, 1)[2], 0xFF) << "group 0 from broadcast: no bit to clear";
    // Put through the same formula, 17 would give 0xA1, a special command address, and -1 would
    // give 0x7D, a short address. The record must stay as it is.
    for (int bad : {17, 40, -1}) {
        unit->SetKeyGroup(2, bad);
        EXPECT_EQ(Record(*unit, 1)[2], 0xFF) << bad;
    }
    // Sub-device 1 is the opening edge of input 0: key 8.
    unit->SetKeyGroup(1, 16);
    // The mask leaves out the low bit, which selects command or level and is not part of the group
    // number.
    EXPECT_EQ(Record(*unit, 8)[2] & 0xFE, 0x9E);
    EXPECT_EQ(Record(*unit, 8)[4], 0x80);
    unit->SetKeyGroup(30, 2);  // not a sub-device: nothing
}

TEST_F(InputUnitTest, The852KeepsAButtonInputsSecondRecordAlike) {
    CpInputUnit852DeviceEng* unit = AddUnit<CpInputUnit852DeviceEng>(300);
    unit->SetInputModes(0x01, false);
    // Group 5 gives 0x80 + 2 * 4 = 0x88 and bit 4 of byte 5, 0x10. Both records of the button
    // input have to receive it.
    unit->SetKeyGroup(2, 5);  // input 1, a button input: keys 1 and 9
    EXPECT_EQ(Record(*unit, 1)[2] & 0xFE, 0x88);
    EXPECT_EQ(Record(*unit, 9)[2] & 0xFE, 0x88);
    EXPECT_EQ(Record(*unit, 9)[5], 0x10);
    unit->SetKeyGroup(0, 6);  // closing edge of input 0: key 0 only
    EXPECT_EQ(Record(*unit, 0)[2] & 0xFE, 0x8A);
    // Key 8 is the opening edge of input 0, a sub-device of its own, so it must not follow the
    // closing edge's group.
    EXPECT_NE(Record(*unit, 8)[2] & 0xFE, 0x8A);
}

TEST_F(InputUnitTest, KeyRecordsAndDataOfSubDevices) {
    CpInputUnitDeviceEng* unit = AddUnit(271);
    unit->SetInputModes(0x01, false);
    std::array<uint8_t, 6> record{0x80, 3, 0x83, 16, 0x02, 0x01};
    unit->SetKeyRecord(1, record);  // opening edge of input 0: key 8
    EXPECT_EQ(Record(*unit, 8), record);
    std::array<uint8_t, 6> back{};
    unit->GetKeyRecord(1, back);
    EXPECT_EQ(back, record);
    CKeyData data;
    unit->GetKeyData(1, data);
    EXPECT_EQ(data.destination, 0x83);
    EXPECT_EQ(data.groups1To8, 0x01);
    EXPECT_EQ(data.groups9To16, 0x02);
    // SetKeyData changes the engine's image; the device's image is checked after WriteKey, which
    // returns 0 on success and 1 for an index without a sub-device.
    data.command = 17;
    unit->SetKeyData(1, data);
    EXPECT_EQ(Record(*unit, 8)[3], 17);
    EXPECT_EQ(unit->WriteKey(1), 0);
    EXPECT_EQ(unit->GetDeviceImage()[RecordOffset(8) + 3], 17);
    EXPECT_EQ(unit->WriteKey(9), 1) << "not a sub-device";
}

TEST_F(InputUnitTest, TheFaceIsRefreshedWhenItsBytesChange) {
    CpInputUnitDeviceEng* unit = AddUnit(270);
    ButtonFace face;
    ASSERT_TRUE(face.Bind(unit));
    EXPECT_EQ(face.caption, "Input Unit 816");
    EXPECT_EQ(face.deviceType, 270);
    EXPECT_EQ(face.pressTimes, (std::array<int, 2>{10, 1}));
    ASSERT_EQ(face.modes.size(), 8u);
    EXPECT_EQ(face.modes[0], 129);
    // Emptied by hand, so that a refresh shows as refilled values and a missing one as zeros.
    face.pressTimes = {};
    const uint8_t same = ImageByte(*unit, 11);
    unit->SetBytes(11, 1, &same);
    EXPECT_EQ(face.pressTimes, (std::array<int, 2>{0, 0})) << "unchanged: no refresh";
    const uint8_t changed = 5;
    unit->SetBytes(11, 1, &changed);
    EXPECT_EQ(face.pressTimes, (std::array<int, 2>{5, 1}));
    face.modes.clear();
    // Byte 24 decides which inputs are edge inputs, so a change there must rebuild the face's key
    // modes.
    const uint8_t modes = 0x11;
    unit->SetBytes(24, 1, &modes);
    EXPECT_EQ(face.modes.size(), 8u) << "the mode byte";
    unit->SetName("Hall");
    EXPECT_EQ(face.caption, "Hall");
}

TEST_F(InputUnitTest, The852WritesItsModelByteWhenInitialised) {
    CpInputUnit852DeviceEng unit(300, kSa);  // no owner: nothing is sent
    // Attached to the bus directly because the unit is a local object that the line does not own.
    // It must be detached before it goes out of scope.
    line.bus.Attach(&unit);
    line.Take();
    unit.GetDeviceImage()[16] = 0xFF;  // the device holds another model byte
    unit.Initialise();
    const std::vector<FrameRow> rows = line.Take();
    // Looks for the data frame anywhere in the traffic, so other frames sent while initialising do
    // not matter.
    EXPECT_NE(std::find(rows.begin(), rows.end(), Row17(0xC3, 237)), rows.end());
    EXPECT_EQ(unit.GetDeviceImage()[16], 237);
    line.bus.Detach(&unit);
}

// The frame is the command address followed by RESET (32): for short address 5 that is (2 * 5 + 1)
// << 8 | 32 = 0x0B20. 63 is the last valid address; 64 would already give 0x81, a group address.
TEST(InputUnitReset, OnlyToAShortAddress) {
    EXPECT_EQ(CpInputUnitPicWrapper::FactoryResetFrame(5), 0x0B20);
    EXPECT_EQ(CpInputUnitPicWrapper::FactoryResetFrame(63), 0x7F20);
    EXPECT_EQ(CpInputUnitPicWrapper::FactoryResetFrame(0xFF), -1) << "would be a broadcast RESET";
    EXPECT_EQ(CpInputUnitPicWrapper::FactoryResetFrame(64), -1);
}

}  // namespace input_unit_test
