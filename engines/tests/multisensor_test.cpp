// The multisensor's firmware model and UI side on the synchronous fake
// marshaller: factory image, inputs and texts, the button, the occupancy
// cycle (presence, absence, linked sensors, hold-time report), no answers,
// scene learning with its read-back and the event suspension, key groups and
// records, the scene operations.

#include "engines/multisensor_eng.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dali/device_catalogue.h"
#include "engines/engine_factory.h"
#include "engines/tests/panel_harness.h"
#include "engines/tests/sensor_checks.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/fake_memory_device.h"

namespace multisensor_test {

using State = CpMultisensorPicWrapper::State;

// The catalogue's multisensor types, ascending.
std::vector<int> SensorTypes() {
    // The rows are not sorted here, so the ascending order is that of the catalogue itself. The
    // factory test hands this list to std::includes, which needs it sorted.
    std::vector<int> types;
    for (const DeviceCatalogueRow& row : DeviceCatalogueRows())
        if (row.engineClass == EngineClass::Multisensor) types.push_back(row.id);
    return types;
}

// The short address the sensors get by default. In command form its address byte is 2 * 5 + 1 =
// 0x0B, which the answer and read-back tests build from it.
constexpr uint8_t kSa = 5;
constexpr uint8_t kB = 0xFF;  // broadcast, command form

// Stands in for the device window and keeps the states pushed to it in order. The tests look at
// the last entry, so a repeated push of the same state does no harm.
class SensorFace : public WindowFace<IMultisensorUI, uint16_t> {
public:
    void SetSensorState(uint8_t dip, int state, bool linked) override {
        states.push_back({dip, state, linked});
    }
    struct Shown {
        uint8_t dip;
        int state;
        bool linked;
    };
    std::vector<Shown> states;
};

// Base fixture: the sensors sit on one synchronous line, so frames sent by one reach the others,
// and the tests compare what Take() returns with the expected rows. Presence and Absence wrap one
// sensor event with the emptying of that record.
class MultisensorTest : public ::testing::Test {
public:
    // The line receives the engine through its unique_ptr and the test keeps just the raw pointer.
    // Two sensors on one line need different short addresses, hence the sa parameter.
    CpMultisensorDeviceEng* AddSensor(int type = 268, uint8_t sa = kSa, bool enhanced = false) {
        return line.Add(std::make_unique<CpMultisensorDeviceEng>(type, sa, enhanced));
    }
    // Shares its name with the State alias above. State::kVacant still means the enumerator inside
    // the tests, because lookup of a name before :: passes over functions.
    static int State(const CpMultisensorDeviceEng* s) { return s->GetOccupancyState().sensorState; }
    std::vector<FrameRow> Presence(CpMultisensorDeviceEng* s) {
        // Drops frames left from earlier steps, so the returned rows belong to this event alone.
        // The bus must run idle before the second Take(), or queued frames would be missing.
        line.Take();
        s->SimulatePresence();
        line.bus.RunUntilIdle();
        return line.Take();
    }
    std::vector<FrameRow> Absence(CpMultisensorDeviceEng* s) {
        line.Take();
        s->SimulateAbsence();
        line.bus.RunUntilIdle();
        return line.Take();
    }
    // A frame seen on the line from another controller (the monitor reports
    // each transmission on its own).
    void Observe(CpDaliDeviceEngine* engine, uint8_t a, uint8_t d, int bits = 16) {
        // Calls the engine directly and not through the line, so other engines do not see the
        // frame and Take() does not list it. The address goes in the high byte: a = 0xFF and d =
        // 33 give 0xFF21.
        engine->OnBusFrame(BusRelation::Other, static_cast<uint8_t>(bits), static_cast<uint32_t>(a) << 8 | d,
                           kAnswerNoReply, false, false);
    }

    PanelLine line;
};

TEST_F(MultisensorTest, FactoryImageOfANewEngine) {
    CpMultisensorDeviceEng* s = AddSensor(411);
    EXPECT_EQ(s->GetSize(), 256);
    // Image offsets with their factory values. Byte 38 is the dip byte that later tests change:
    // 249 is 0xF9, with bits 0, 3 to 7 set and bits 1 and 2 clear. Bytes 16 to 31 hold the levels
    // of scenes 0 to 15, where 255 means no level.
    const std::vector<std::pair<int, uint8_t>> bytes{
        {0, 0x29}, {1, 0x47}, {2, 0x16}, {3, 0x30}, {10, 3}, {11, 10},  {12, 255}, {13, 129}, {14, 255},
        {16, 255}, {31, 255}, {32, 9},   {33, 60},  {34, 6}, {35, 130}, {36, 1},   {37, 0},   {38, 249},
        {39, 0},   {40, 8},   {41, 4},   {42, 8},   {43, 0}, {44, 0},   {45, 0},   {46, 255}, {47, 255}};
    for (auto [offset, value] : bytes) EXPECT_EQ(ImageByte(*s, offset), value) << offset;
    EXPECT_EQ(s->DecodeDeviceType(), 411);
    EXPECT_EQ(s->GetInputCount(), 4) << "button-less: 17 - 13";
    EXPECT_EQ(State(s), State::kVacant);
    EXPECT_EQ(s->GetModelVersion(), 8);
    EXPECT_EQ(s->GetUIType(), 7);
    EXPECT_STREQ(s->GetStatusSiteProgID(), "Ombravel.DaliMsensorStatusSite.1");
    EXPECT_TRUE(s->IsSensorSender());

    // Factory records: mode, fade, destination, command.
    const std::vector<FactoryRecord> records{
        {0, 2, 0, 31},  {1, 0, 0, 31},   {2, 160, 0, 29},  {3, 128, 0, 30}, {4, 132, 6, 254},
        {5, 0, 0, 6},   {6, 129, 0, 16}, {13, 129, 0, 23}, {14, 0, 0, 16},  {15, 0, 0, 0},
        {16, 3, 0, 31}, {17, 5, 0, 1},   {18, 5, 0, 2}};
    // Records take six bytes each from offset 48, so record n starts at 48 + 6 * n. Commands 31,
    // 29 and 30 of records 1 to 3 are the ones the occupancy tests later see as the presence-on,
    // presence-min and presence-off events.
    ExpectFactoryRecords(*s, records);
    // The settings byte at 32 depends on the type: 9 for 411 above, 64 for 268. Address 6 keeps
    // the second engine apart from the first one at 5.
    EXPECT_EQ(ImageByte(*AddSensor(268, 6), 32), 64);
}

TEST_F(MultisensorTest, NamesByModel) {
    const std::vector<std::pair<int, std::string>> names{
        {267, "Ceiling PIR Detector 782"}, {268, "Multisensor 753"},
        {330, "eVor Sense 758"},           {331, "817 Occupancy Detector Interface"},
        {349, "Microwave Detector 794"},   {350, "Tilting Microwave Detector 795"},
        {355, "High Bay Sensor 727"},      {356, "Wall Mount Sensor 728"},
        {397, "PIR Spot Detector 729"},    {411, "PIR Detector 736"},
        {412, "Multisensor 737"},          {413, "Multisensor 763"},
        {414, "High Bay Sensor 738"}};
    for (const auto& [type, name] : names) {
        // Built without a line or a window, so the name has to come from the type alone.
        CpMultisensorDeviceEng s(type, 1, false);
        ASSERT_NE(s.GetName(), nullptr) << type;
        EXPECT_EQ(std::string(s.GetName()), name) << type;
    }
    SensorFace face;
    CpMultisensorDeviceEng* s = AddSensor(268);
    ASSERT_TRUE(face.Bind(s));
    EXPECT_EQ(face.caption, "Multisensor 753");
    EXPECT_EQ(face.deviceType, 268);
    // Bind alone must have pushed a state, since no event has happened yet. The assertion also
    // guards back(), which is undefined on an empty vector.
    ASSERT_FALSE(face.states.empty());
    EXPECT_EQ(face.states.back().state, State::kVacant);
    // The caption follows a rename while the window is bound, with no new Bind.
    s->SetName("Hall");
    EXPECT_EQ(face.caption, "Hall");
}

// A new sensor's row names its engine: the fixed unitName, namePrefix before
// the product digits, or else the row's name.
TEST_F(MultisensorTest, EverySensorRowNamesItsEngine) {
    for (const int type : SensorTypes()) {
        const DeviceCatalogueRow& row = *FindDeviceType(type);
        char digits[8];
        // Drops the lowest hex digit of the code and keeps the next four: 0x01234567 gives "3456".
        // %X prints no leading zeros, so 0x0736 comes out as "736", and four digits with the
        // terminator fit in the buffer.
        std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>((row.codes[0] >> 4) & 0xFFFF));
        const std::string expected = !row.unitName.empty()     ? std::string(row.unitName)
                                     : !row.namePrefix.empty() ? std::string(row.namePrefix) + " " + digits
                                                               : std::string(row.name);
        CpMultisensorDeviceEng s(type, 1, false);
        ASSERT_NE(s.GetName(), nullptr) << type;
        EXPECT_EQ(std::string(s.GetName()), expected) << type;
    }
}

TEST_F(MultisensorTest, InputCountsAndTypes) {
    struct Case {
        int type;
        uint8_t dip;
        bool enhanced;
        int count;
        std::vector<int> types;
    };
    // How the counts add up for 268: four basic inputs plus nine infrared ones give 13, and
    // enhanced infrared adds four for 17. Clearing dip bit 0 (248) turns input 3 into type 6 and
    // inserts a type 5 input after it, giving 14. Setting bit 1 (251) takes the infrared inputs
    // away. Type 411 has none, so the enhanced flag adds nothing there.
    const std::vector<Case> cases{
        {268, 249, false, 13, {7, 4, 4, 4, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {268, 249, true, 17, {7, 4, 4, 4, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {268, 248, false, 14, {7, 4, 4, 6, 5, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {268, 251, false, 4, {7, 4, 4, 4}},  // infrared disabled
        {411, 248, true, 5, {7, 4, 4, 6, 5}},
    };
    for (const Case& c : cases) {
        CpMultisensorDeviceEng s(c.type, 1, c.enhanced);
        // The count is asked for after the dip byte has changed, so it must follow the image and
        // not a value fixed at construction.
        s.SetByte(38, c.dip, false);
        EXPECT_EQ(s.GetInputCount(), c.count) << c.type << " " << int(c.dip);
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(s.GetInputType(i), c.types[i]) << i;
    }
    CpMultisensorDeviceEng noIr(268, 1, true);
    // Clearing bit 0 of byte 14 is a second way to disable infrared. The dip byte stays at its
    // factory value, and the count falls from 17 to 4 although the engine is enhanced.
    noIr.SetByte(14, 0xFE, false);
    EXPECT_EQ(noIr.GetInputCount(), 4);
    EXPECT_TRUE(noIr.IsIRDisabled());
}

TEST_F(MultisensorTest, InputTexts) {
    CpMultisensorDeviceEng s(268, 1, false);
    std::string text;
    struct Case {
        int input;
        const char* text;
        const char* why;
    };
    const Case plain[] = {
        {0, "Touch Switch Input", ""},
        {4, "IR Selection 1", ""},
        {8, "IR On/Off", "records 10-13 hidden without enhanced infrared"},
        {11, "IR Wall Panel Right", ""},
        {12, "IR Wall Panel Left", ""},
        {13, "", "not used"},
    };
    for (const Case& c : plain) {
        s.DescribeInput(c.input, 0, text);
        EXPECT_EQ(text, c.text) << "input " << c.input << ": " << c.why;
    }
    s.DescribeInput(1, 1, text);
    // rfind with start position 0 can match at the beginning alone, so this is a prefix test. The
    // size check after it shows that more text follows the prefix.
    EXPECT_EQ(text.rfind("Presence On Event", 0), 0u);
    EXPECT_GT(text.size(), std::string("Presence On Event").size()) << "the action follows";

    s.SetByte(38, 248, false);  // scene mode
    s.DescribeInput(3, 1, text);
    EXPECT_EQ(text.rfind("Presence Off Event\\CL (IN)", 0), 0u) << text;
    // In scene mode the constant light output takes input 4, so the first infrared selection moves
    // from input 4 to input 5, as the last check of this block shows.
    s.DescribeInput(4, 1, text);
    EXPECT_EQ(text, "Constant Light Out");
    s.SetByte(48 + 6 * 4, 7, false);
    s.DescribeInput(5, 1, text);
    EXPECT_EQ(text.rfind("IR Selection 1", 0), 0u);

    // Types without the window's button leave input 0 (and without the
    // sensitivity setting inputs above 3) as they were.
    CpMultisensorDeviceEng pir(267, 1, false);
    // A marker text: DescribeInput must leave the string alone for an input it does not describe,
    // and an emptied string would fail the comparison.
    text = "untouched";
    pir.DescribeInput(0, 0, text);
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(pir.HasSensitivitySetting()) << "firmware unknown";
    pir.DescribeInput(4, 0, text);
    EXPECT_EQ(text, "IR Selection 1");
    // The firmware version decides on the sensitivity setting for this type: unknown and 6.0 have
    // it, 5.0 does not. Input 4 loses its text with it, although the same call gave one just
    // before.
    pir.SetFirmwareVersion(0x50000);
    EXPECT_FALSE(pir.HasSensitivitySetting());
    text = "untouched";
    pir.DescribeInput(4, 0, text);
    EXPECT_EQ(text, "untouched");
    pir.SetFirmwareVersion(0x60000);
    EXPECT_TRUE(pir.HasSensitivitySetting());

    CpMultisensorDeviceEng wall(356, 1, false);
    wall.DescribeInput(0, 0, text);
    EXPECT_EQ(text, "Push Button");
}

TEST_F(MultisensorTest, TheWindowsButtonTogglesThroughScene15) {
    CpMultisensorDeviceEng* s = AddSensor();
    line.Take();
    s->KeyUp(0, false);
    line.bus.RunUntilIdle();
    // In DALI terms 33 copies the actual level to the DTR, 79 (64 + 15) stores the DTR as scene
    // 15, and 0 switches off. The level must be stored before the OFF, or scene 15 would hold
    // darkness.
    EXPECT_EQ(line.Take(), (std::vector<FrameRow>{Row16(kB, 33), Row16(kB, 79), Row16(kB, 0)}));
    EXPECT_TRUE(FlagSet(*s, 19)) << "the own OFF sets record 0's off flag";
    s->KeyUp(0, false);
    line.bus.RunUntilIdle();
    // The off flag turns the second press into the opposite action: 31 is 16 + 15, go to scene 15,
    // which brings back the level stored by the first press.
    EXPECT_EQ(line.Take(), (std::vector<FrameRow>{Row16(kB, 31)}));
}

TEST_F(MultisensorTest, NeverAnswers) {
    CpMultisensorDeviceEng* s = AddSensor();
    const uint8_t own = 2 * kSa + 1;
    // Queries that control gear would answer: status, gear present and actual level at the
    // sensor's own address, then COMPARE and QUERY SHORT ADDRESS, then two 17-bit queries. The
    // sensor must stay silent on them, at its own address too.
    for (auto [bits, a, d] : std::vector<std::tuple<int, uint8_t, uint8_t>>{{16, own, 144},
                                                                            {16, own, 145},
                                                                            {16, own, 160},
                                                                            {16, 0xA9, 0},
                                                                            {16, 0xBB, 0},
                                                                            {17, own, 154},
                                                                            {17, own, 229}}) {
        // Starts at 0 and not at kAnswerNoReply, so PredictReply has to write the result itself to
        // pass. The line is then asked with the same frame, so prediction and real behaviour are
        // both checked.
        uint16_t answer = 0;
        s->PredictReply(BusRelation::Other, static_cast<uint8_t>(bits), static_cast<uint32_t>(a) << 8 | d,
                        answer);
        EXPECT_EQ(answer, kAnswerNoReply) << int(a) << " " << int(d);
        EXPECT_EQ(line.Send(a, d, bits), kAnswerNoReply);
    }
}

// ---------------------------------------------------------------------------
// Occupancy

TEST_F(MultisensorTest, PresenceAndAbsenceCycle) {
    CpMultisensorDeviceEng* s = AddSensor();
    SensorFace face;
    ASSERT_TRUE(face.Bind(s));

    struct Step {
        const char* what;
        bool presence;
        std::vector<FrameRow> frames;
        int state;
    };
    // The steps run on one sensor and each starts in the state the previous one left. The first
    // absence keeps the present level in scene 15 (33, 79) and ends with 29, go to scene 13. The
    // second ends with 30, scene 14. The presence event 31 recalls scene 15, the level kept at the
    // absence.
    const std::vector<Step> steps{
        {"presence: the presence-on event", true, {Row16(kB, 31)}, State::kOccupied},
        {"absence: scene 15 at the link address, then the presence-min event",
         false,
         {Row16(kB, 33), Row16(kB, 79), Row16(kB, 46), Row16(kB, 79), Row16(kB, 29)},
         State::kSecondHold},
        {"second absence: the presence-off event",
         false,
         {Row16(0xA3, 0), Row16(kB, 46), Row16(kB, 30)},
         State::kVacant},
        {"absence while vacant: nothing", false, {}, State::kVacant},
    };
    for (const Step& step : steps) {
        const auto frames = step.presence ? Presence(s) : Absence(s);
        EXPECT_EQ(frames, step.frames) << step.what;
        EXPECT_EQ(State(s), step.state) << step.what;
        ASSERT_FALSE(face.states.empty());
        EXPECT_EQ(face.states.back().state, step.state) << step.what;
    }
    // Presence during the second hold starts over with the presence-on event.
    Presence(s);
    // Brings the sensor to the second hold without checking frames again, since the table above
    // has covered this path.
    Absence(s);
    EXPECT_EQ(State(s), State::kSecondHold);
    EXPECT_EQ(Presence(s), (std::vector<FrameRow>{Row16(kB, 31)}));
    EXPECT_EQ(State(s), State::kOccupied);
}

TEST_F(MultisensorTest, DetectionOffAndSwitchOffSeen) {
    CpMultisensorDeviceEng* s = AddSensor();
    // A switch-off seen on the line: hold after switch-off; absence then vacates.
    line.Send(0x01, 0);
    EXPECT_EQ(State(s), State::kVacant) << "another address than the records' destinations";
    line.Send(kB, 0);
    EXPECT_EQ(State(s), State::kSwitchOffHold);
    // The lights are already off, so the end of this hold changes the state without sending an
    // event.
    EXPECT_EQ(Absence(s), std::vector<FrameRow>{});
    EXPECT_EQ(State(s), State::kVacant);

    // Presence detection off (dip bit 2) through the device window.
    ASSERT_TRUE(s->WriteSensorByte(38, 249 | 0x04));
    EXPECT_EQ(State(s), State::kDetectionOff);
    EXPECT_EQ(Presence(s), std::vector<FrameRow>{});
    // Switching detection on again starts from vacant. The presence simulated while it was off
    // must not be remembered.
    ASSERT_TRUE(s->WriteSensorByte(38, 249));
    EXPECT_EQ(State(s), State::kVacant);
}

TEST_F(MultisensorTest, LinkedSensorsShareTheirAbsence) {
    // Both sensors have the factory link byte, record 2's destination at offset 62, so they count
    // as linked. The different short addresses play no part in it.
    CpMultisensorDeviceEng* a = AddSensor(268, 5);
    CpMultisensorDeviceEng* b = AddSensor(268, 6);
    // a's presence frame makes b occupied as a linked sensor (vacant itself).
    EXPECT_EQ(Presence(a), (std::vector<FrameRow>{Row16(kB, 31)}));
    EXPECT_EQ(State(a), State::kOccupied);
    EXPECT_EQ(State(b), State::kOccupied);
    // The flag tells an occupied state taken over from a linked sensor from one the sensor
    // detected itself. This is why b is occupied with the flag set and a without it.
    EXPECT_TRUE(b->GetOccupancyState().linkedVacant);
    EXPECT_FALSE(a->GetOccupancyState().linkedVacant);
    EXPECT_EQ(Presence(b), std::vector<FrameRow>{}) << "b's own presence only clears its flag";
    EXPECT_FALSE(b->GetOccupancyState().linkedVacant);

    // Absence at a while b is occupied: a waits, vacant itself.
    EXPECT_EQ(Absence(a), std::vector<FrameRow>{});
    EXPECT_EQ(State(a), State::kOccupied);
    // Sensor a keeps the shared state occupied and just notes its own vacancy. Sending the absence
    // frames now would dim the light over the person b still sees.
    EXPECT_TRUE(a->GetOccupancyState().linkedVacant);
    // The argument is the link byte of the asking sensor. On its own link b reports that it is
    // busy. For a foreign link it reports idle, so it does not hold back sensors it is not linked
    // with.
    EXPECT_FALSE(b->IsLinkedSensorIdle(0xFF));
    EXPECT_TRUE(b->IsLinkedSensorIdle(0x81)) << "another link";

    // Absence at b: every linked sensor is idle; b goes on, and a goes vacant
    // on b's presence-min frame.
    EXPECT_EQ(Absence(b), (std::vector<FrameRow>{Row16(kB, 33), Row16(kB, 79), Row16(kB, 46), Row16(kB, 79),
                                                 Row16(kB, 29)}));
    EXPECT_EQ(State(b), State::kSecondHold);
    EXPECT_EQ(State(a), State::kVacant);
}

TEST_F(MultisensorTest, LinkedAbsenceAfterASwitchOff) {
    CpMultisensorDeviceEng* a = AddSensor(268, 5);
    CpMultisensorDeviceEng* b = AddSensor(268, 6);
    CpMultisensorDeviceEng* other = AddSensor(268, 7);
    // Offset 62 is 48 + 6 * 2 + 2, the destination of record 2, which serves as the link byte. The
    // write comes before the switch-off so that the sensors differ from the start.
    ASSERT_TRUE(other->SetByte(62, 0x81, false));  // another link byte
    // A broadcast OFF concerns all three whatever their link, so they enter the hold together and
    // differ only in how the absence spreads.
    line.Send(kB, 0);
    for (auto* s : {a, b}) EXPECT_EQ(State(s), State::kSwitchOffHold);
    EXPECT_EQ(State(other), State::kSwitchOffHold);
    Absence(a);
    EXPECT_EQ(State(a), State::kVacant);
    EXPECT_EQ(State(b), State::kVacant) << "the same link: absence for both";
    EXPECT_EQ(State(other), State::kSwitchOffHold);
}

TEST_F(MultisensorTest, HoldTimeReport) {
    CpMultisensorDeviceEng* s = AddSensor();
    Presence(s);
    ASSERT_EQ(State(s), State::kOccupied);
    // A hold command seen with DTR 0 leaves the sensor a short current hold;
    // a re-trigger longer than twice that is reported.
    line.Send17(0xA3, 0);
    // Two 17-bit frames: the first sets the DTR to 0, the second applies it as the current hold.
    // Any re-trigger time above 0 is then more than twice the hold, so the next presence must
    // report.
    line.Send17(kB, 40);
    EXPECT_EQ(s->GetOccupancyState().currentHold, 0);
    const auto frames = Presence(s);
    // 2 s units (dip bit 5): re-trigger 60 x 20 ticks, reported in 2 s units.
    EXPECT_EQ(frames, (std::vector<FrameRow>{Row17(0xA3, 60), Row17(kB, 40)}));
    EXPECT_EQ(State(s), State::kOccupied) << "the own report ends the pending state";
    // The sensor takes in its own report as it comes back from the line: 60 units of 20 ticks make
    // 1200. The hold is no longer short after that.
    EXPECT_EQ(s->GetOccupancyState().currentHold, 1200);

    // Dip bit 5 clear: every hold is 10 ticks.
    ASSERT_TRUE(s->WriteSensorByte(38, 249 & ~0x20));
    line.Send(kB, 0);
    EXPECT_EQ(s->GetOccupancyState().currentHold, 10);
    EXPECT_EQ(State(s), State::kSwitchOffHold);
}

TEST_F(MultisensorTest, KeyEventsAreDroppedWhileInitialised) {
    CpMultisensorDeviceEng* s = AddSensor();
    // 0xA5 is INITIALISE, which DALI devices accept when it is received twice, hence the repeated
    // line. 0xA1 further down is TERMINATE and ends the mode.
    line.Send(0xA5, 0);
    line.Send(0xA5, 0);
    line.Take();
    s->KeyUp(0, false);
    line.bus.RunUntilIdle();
    EXPECT_EQ(line.Take(), std::vector<FrameRow>{});
    line.Send(0xA1, 0);
    line.Take();
    s->KeyUp(0, false);
    line.bus.RunUntilIdle();
    // Three frames are the store and OFF of a first press. A single frame here would mean that the
    // dropped press had toggled the key without sending anything.
    EXPECT_EQ(line.Take().size(), 3u);
}

TEST_F(MultisensorTest, ARecordWhoseFramesGiveNoEvidenceIsSentOnce) {
    CpMultisensorDeviceEng* s = AddSensor();
    // Presence-min event as direct arc power 100: the frame is no evidence,
    // the sensor must not send it again and again.
    SetRecord(*s, 48 + 12, 4, 0, 0xFE, 100);
    Presence(s);
    const auto frames = Absence(s);
    EXPECT_EQ(frames, (std::vector<FrameRow>{Row16(kB, 33), Row16(kB, 79), Row16(0xFE, 100)}));
    // The sensor moves on when it recognises its event on the line. A plain level cannot be told
    // from anyone else's, so it stays pending, and the next presence must still lead out of this
    // state.
    EXPECT_EQ(State(s), State::kPresenceMinPending);
    EXPECT_EQ(Presence(s), (std::vector<FrameRow>{Row16(kB, 31)}));
    EXPECT_EQ(State(s), State::kOccupied);
}

// ---------------------------------------------------------------------------
// Scene learning

class SensorLearningTest : public MultisensorTest {
public:
    // Runs before each learning test: the sensor, a device that answers the read-back, and the
    // online state that learning requires. The last write lets frames to 0x85 count as the
    // sensor's own group.
    void SetUp() override {
        sensor = AddSensor();
        line.bus.AddBusDevice(&device);
        line.bus.SetOnline(true);
        // Input 2's group (record 2's destination) is group 3.
        ASSERT_TRUE(sensor->SetByte(62, 0x85, false));
    }
    void StoreSequence(uint8_t a, int scene) {
        // Both commands are sent twice, since DALI configuration commands take effect when
        // repeated. 64 + scene is the store command: scene 7 gives 33, 33, 71, 71.
        for (uint8_t d :
             {uint8_t{33}, uint8_t{33}, static_cast<uint8_t>(64 + scene), static_cast<uint8_t>(64 + scene)}) {
            Observe(sensor, a, d);
        }
    }

    CpMultisensorDeviceEng* sensor = nullptr;
    uint16_t readAnswer = 77;
    // Captures this, so a test can change readAnswer between sequences and the device gives the
    // new value.
    ScriptedBusDevice device{[this](uint8_t bits, uint32_t frame) -> uint16_t {
        // (5 << 9) | 0x19A is 0x0B9A: the command address byte of short address 5, then 0x9A, the
        // 17-bit read query. Other frames get no answer.
        if (bits == 17 && frame == ((kSa << 9) | 0x19Au)) return readAnswer;
        return kAnswerNoReply;
    }};
};

TEST_F(SensorLearningTest, AStoreSeenTwiceIsReadBack) {
    // Scenes 0 and 12 are the ends of the learned range, and 7 lies inside it. Scene 13 is covered
    // among the sequences that start nothing.
    for (int scene : {0, 7, 12}) {
        line.Take();
        StoreSequence(0x85, scene);
        // The read-back of scene 7: the DTR gets 23, the image offset 16 + 7, then 0xC5 selects
        // with 0, and the query returns the level that lands in the same offset of the sensor's
        // image.
        EXPECT_EQ(line.Take(), (std::vector<FrameRow>{Row16(0xA3, static_cast<uint8_t>(16 + scene)),
                                                      Row17(0xC5, 0), Row17(2 * kSa + 1, 0x9A, readAnswer)}))
            << scene;
        EXPECT_EQ(ImageByte(*sensor, 16 + scene), readAnswer);
        EXPECT_EQ(sensor->GetOccupancyState().learnState, CSceneLearner::kIdle);
        // Gives the next scene another value, so a level left from the previous round cannot pass
        // for a fresh one.
        ++readAnswer;
    }
    EXPECT_EQ(line.bus.Suspends(), 3);
    EXPECT_EQ(line.bus.Resumes(), 3);
    EXPECT_FALSE(line.bus.EventsSuspended());
}

TEST_F(SensorLearningTest, EventsHeldFromTheSecondStoreActualLevel) {
    Observe(sensor, kB, 33);
    EXPECT_EQ(line.bus.Suspends(), 0);
    // The repetition makes the store valid, so events are held from here. Otherwise a key or
    // presence frame could come between the stores and the read-back and change the DTR.
    Observe(sensor, kB, 33);
    EXPECT_EQ(line.bus.Suspends(), 1);
    EXPECT_TRUE(line.bus.EventsSuspended());
    Observe(sensor, kB, 66);
    EXPECT_TRUE(line.bus.EventsSuspended());
    // The fourth frame completes the sequence. The fake line is synchronous, so the whole
    // read-back runs inside this call and the events are free again when it returns.
    Observe(sensor, kB, 66);
    EXPECT_FALSE(line.bus.EventsSuspended()) << "the read-back has ended";
    EXPECT_EQ(ImageByte(*sensor, 18), readAnswer);
}

TEST_F(SensorLearningTest, SequencesThatStartNoReadBack) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, uint8_t>> frames;
    };
    // 77 and 79 store scenes 13 and 15, outside the learned range 0 to 12. 0x87 and 0x03 address
    // neither the linked group 0x85 nor the sensor. In the last two cases the order is broken or
    // 33 comes once, so the store after it counts for nothing.
    const std::vector<Case> cases{
        {"scene 13", {{kB, 33}, {kB, 33}, {kB, 77}, {kB, 77}}},
        {"scene 15", {{kB, 33}, {kB, 33}, {kB, 79}, {kB, 79}}},
        {"another group", {{0x87, 33}, {0x87, 33}, {0x87, 64}, {0x87, 64}}},
        {"another short address", {{0x03, 33}, {0x03, 33}, {0x03, 64}, {0x03, 64}}},
        {"broken by another command", {{kB, 33}, {kB, 33}, {kB, 5}, {kB, 64}, {kB, 64}}},
        {"store seen once", {{kB, 33}, {kB, 64}, {kB, 64}}},
    };
    for (const Case& c : cases) {
        line.Take();
        for (auto [a, d] : c.frames) Observe(sensor, a, d);
        EXPECT_EQ(line.Take(), std::vector<FrameRow>{}) << c.what;
        EXPECT_FALSE(line.bus.EventsSuspended()) << c.what;
        // Equal counters catch what the flag alone cannot: cases with a double 33 may suspend for
        // a moment but must resume, and none may resume twice.
        EXPECT_EQ(line.bus.Suspends(), line.bus.Resumes()) << c.what;
    }
    // Offline the sensor learns nothing.
    line.bus.SetOnline(false);
    StoreSequence(kB, 1);
    EXPECT_EQ(line.Take(), std::vector<FrameRow>{});
    EXPECT_EQ(line.bus.Suspends(), line.bus.Resumes());
}

TEST_F(SensorLearningTest, ResumesOnlyWhatItSuspended) {
    // Another procedure (going online) holds the events.
    line.bus.SuspendEvents();
    for (uint8_t d : {uint8_t{5}, uint8_t{144}, uint8_t{64}}) Observe(sensor, kB, d);
    Observe(sensor, 0xA3, 7);
    EXPECT_EQ(line.bus.Resumes(), 0);
    EXPECT_TRUE(line.bus.EventsSuspended());
    // A sequence of the sensor's own suspends and resumes once.
    Observe(sensor, kB, 33);
    Observe(sensor, kB, 33);
    // An unrelated command breaks the sequence after the second 33, so the sensor gives back
    // exactly the one suspension it took itself.
    Observe(sensor, kB, 5);
    EXPECT_EQ(line.bus.Resumes(), 1);
}

TEST_F(SensorLearningTest, NoAnswerIsNotStoredAsALevel) {
    // Scene 4 lives at offset 16 + 4 = 20. The value 123 differs from the factory 255 and from the
    // scripted answer, so any write by a failed read-back would show.
    ASSERT_TRUE(sensor->SetByte(20, 123, false));
    readAnswer = kAnswerNoReply;
    StoreSequence(kB, 4);
    EXPECT_EQ(ImageByte(*sensor, 20), 123);
    readAnswer = kAnswerMultipleReply;
    StoreSequence(kB, 4);
    EXPECT_EQ(ImageByte(*sensor, 20), 123);
    EXPECT_FALSE(line.bus.EventsSuspended());
}

TEST(SensorLearningManualTest, ForeignFramesDoNotAdvanceTheReadBack) {
    // In manual mode nothing is sent by itself: the test plays the marshaller, fetching frames
    // with GetFrameToSend and returning them with OnBusFrame. That makes room for foreign frames
    // between the steps.
    FakeMarshaller bus(FakeMarshaller::Mode::Manual);
    CpMultisensorDeviceEng sensor(268, kSa, false);
    bus.Attach(&sensor);
    bus.SetOnline(true);
    for (uint8_t d : {uint8_t{33}, uint8_t{33}, uint8_t{69}, uint8_t{69}}) {
        sensor.OnBusFrame(BusRelation::Other, 16, static_cast<uint32_t>(kB) << 8 | d, kAnswerNoReply, false,
                          false);
    }
    EXPECT_EQ(bus.QueuedCount(), 1);
    EXPECT_EQ(sensor.GetOccupancyState().readbackStep, 1);
    // Another engine's query and its answer meanwhile.
    sensor.OnBusFrame(BusRelation::Other, 16, 0x03A0, 42, false, false);
    // The same bits as the sensor's own read-back query, but not marked Own. The relation must
    // decide, or the sensor would store 9 as its level.
    sensor.OnBusFrame(BusRelation::Sensor, 17, 0x0B9A, 9, false, false);
    EXPECT_EQ(sensor.GetOccupancyState().readbackStep, 1);
    EXPECT_EQ(ImageByte(sensor, 21), 255);

    uint8_t bits = 0;
    uint32_t frame = 0;
    uint8_t flag = 0;
    sensor.GetFrameToSend(bits, frame, flag);
    EXPECT_EQ(bits, 16);
    // 0xA3 writes the DTR and 0x15 is 21, the offset of scene 5 (command 69 = 64 + 5). The
    // read-back keeps its place by this value.
    EXPECT_EQ(frame, 0xA315u);
    EXPECT_EQ(flag, kFrameFlagMore);
    // The result 2 follows the two frames flagged as having more behind them, and 0 follows the
    // last, when the answer is stored and the procedure ends.
    EXPECT_EQ(sensor.OnBusFrame(BusRelation::Own, bits, frame, kAnswerNoReply, true, true), 2);
    sensor.GetFrameToSend(bits, frame, flag);
    EXPECT_EQ(bits, 17);
    EXPECT_EQ(frame, 0xC500u);
    EXPECT_EQ(sensor.OnBusFrame(BusRelation::Own, bits, frame, kAnswerNoReply, true, true), 2);
    sensor.GetFrameToSend(bits, frame, flag);
    EXPECT_EQ(frame, (static_cast<uint32_t>(kSa) << 9) | 0x19Au);
    EXPECT_EQ(flag, kFrameFlagLast);
    EXPECT_EQ(sensor.OnBusFrame(BusRelation::Own, bits, frame, 200, false, true), 0);
    EXPECT_EQ(ImageByte(sensor, 21), 200);
    EXPECT_EQ(bus.Suspends(), 1);
    EXPECT_EQ(bus.Resumes(), 1);
    bus.Detach(&sensor);
}

TEST(SensorLearningManualTest, ARefusedReadBackAndAGoingEngineLetTheEventsThrough) {
    FakeMarshaller bus(FakeMarshaller::Mode::Manual);
    bus.SetOnline(true);
    // With room for no procedure the marshaller refuses the read-back. The sensor has already
    // suspended the events by then and must release them itself.
    bus.SetQueueLimit(0);
    {
        // The inner block destroys the sensor while the bus lives on, so the checks after it see
        // what the destructor did to the suspension.
        CpMultisensorDeviceEng sensor(268, kSa, false);
        bus.Attach(&sensor);
        for (uint8_t d : {uint8_t{33}, uint8_t{33}, uint8_t{64}, uint8_t{64}}) {
            sensor.OnBusFrame(BusRelation::Other, 16, static_cast<uint32_t>(kB) << 8 | d, kAnswerNoReply,
                              false, false);
        }
        EXPECT_FALSE(bus.EventsSuspended()) << "refused: nobody reads back";
        EXPECT_EQ(sensor.GetOccupancyState().learnState, CSceneLearner::kIdle);

        // Destroyed half-way through a sequence.
        bus.SetQueueLimit(63);
        // 0xFF21 is the broadcast of command 33. Sent twice it suspends the events, and the store
        // that would end the sequence does not come.
        sensor.OnBusFrame(BusRelation::Other, 16, 0xFF21, kAnswerNoReply, false, false);
        sensor.OnBusFrame(BusRelation::Other, 16, 0xFF21, kAnswerNoReply, false, false);
        EXPECT_TRUE(bus.EventsSuspended());
    }
    EXPECT_FALSE(bus.EventsSuspended());
    EXPECT_EQ(bus.Suspends(), bus.Resumes());
}

// ---------------------------------------------------------------------------
// Keys and scenes

TEST_F(MultisensorTest, KeyGroupsOfTheLevelKeysAreLinked) {
    CpMultisensorDeviceEng* s = AddSensor();
    ASSERT_TRUE(s->WriteSensorByte(38, 248));  // scene mode
    // Group 4 has the address 0x80 | (4 - 1) * 2 = 0x86, with bit 0 set for commands 0x87. The
    // mask in bytes 4 and 5 has bit 3 set, so byte 5 is 0x08. Setting input 2 must carry inputs 1
    // and 3 along.
    s->SetKeyGroup(2, 4);
    for (int input : {1, 2, 3}) {
        EXPECT_EQ(s->GetKeyGroup(input), 4) << input;
        EXPECT_EQ(ImageByte(*s, 48 + 6 * input + 2), 0x87) << "0x86 with the selector kept";
        EXPECT_EQ(ImageByte(*s, 48 + 6 * input + 5), 0x08);
    }
    EXPECT_EQ(s->GetKeyGroup(0), 0);
    // Group 10 gives 0x81 + 2 * 9 = 0x93. Its mask 0x0200 does not fit the low byte, so the bit
    // appears in byte 4 as 0x02.
    s->SetKeyGroup(4, 10);
    EXPECT_EQ(s->GetKeyGroup(4), 10);
    EXPECT_EQ(ImageByte(*s, 48 + 6 * 5 + 2), 0x93) << "record 5 follows input 4";
    EXPECT_EQ(ImageByte(*s, 48 + 6 * 5 + 4), 0x02);
    // Groups run from 1 to 16, so 17 leaves the old group in place. 0 is valid and means no group:
    // the destination becomes the broadcast 0xFF.
    s->SetKeyGroup(2, 17);
    EXPECT_EQ(s->GetKeyGroup(2), 4) << "ignored";
    s->SetKeyGroup(2, 0);
    EXPECT_EQ(ImageByte(*s, 48 + 6 * 3 + 2), 0xFF);
    EXPECT_EQ(s->GetKeyGroup(3), 0);

    CKeyData data;
    data.type = 42;
    s->GetKeyData(1, data);
    EXPECT_EQ(data.type, 42) << "the type is the caller's";
    data.destination = 0x83;
    // 0x83 is group 2. The linking must hold on this path too, so writing input 1 changes the
    // groups read from inputs 2 and 3.
    s->SetKeyData(1, data);
    EXPECT_EQ(s->GetKeyGroup(2), 2);
    EXPECT_EQ(s->GetKeyGroup(3), 2);
}

TEST_F(MultisensorTest, KeyRecordsOfTheConstantLightInput) {
    CpMultisensorDeviceEng* s = AddSensor();
    EXPECT_EQ(s->KeyRecordLength(3), 6);
    ASSERT_TRUE(s->WriteSensorByte(38, 248));
    // In scene mode input 3 spans records 3, 4 and 5, three times six bytes. 128, 132 and 0 below
    // are the factory mode bytes at the start of each.
    EXPECT_EQ(s->KeyRecordLength(3), 18);
    std::array<uint8_t, 18> bytes{};
    EXPECT_EQ(s->GetKeyRecordBytes(3, bytes), 18);
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[6], 132);
    EXPECT_EQ(bytes[12], 0);
    std::array<uint8_t, 6> record{};
    s->GetKeyRecord(3, record);  // the engine interface's six bytes: record 3 only
    EXPECT_EQ(record[0], 128);
    // Offsets 7 and 13 are byte 1 of the second and third record (6 + 1 and 12 + 1), so the write
    // has to reach records 4 and 5 and not stop after the first six bytes.
    bytes[7] = 9;
    bytes[13] = 11;
    EXPECT_EQ(s->SetKeyRecordBytes(3, bytes), 18);
    EXPECT_EQ(ImageByte(*s, 48 + 6 * 4 + 1), 9);
    EXPECT_EQ(ImageByte(*s, 48 + 6 * 5 + 1), 11);
    std::array<uint8_t, 4> small{};
    EXPECT_EQ(s->GetKeyRecordBytes(3, small), 4) << "never more than the caller's buffer";
    EXPECT_EQ(s->GetKeyRecordBytes(40, bytes), 0);
}

TEST_F(MultisensorTest, DefaultScenesToTheGroupOfInput4) {
    CpMultisensorDeviceEng* s = AddSensor();
    ASSERT_TRUE(s->WriteSensorByte(38, 248));
    // The group of input 3 alone is not enough: the scenes go to the group of input 4, and it must
    // exist and differ from that of input 3. The three calls go through both refusals and then the
    // valid case.
    s->SetKeyGroup(3, 1);
    line.Take();
    s->SetDefaultScenes();
    EXPECT_EQ(line.Take(), std::vector<FrameRow>{}) << "input 4 has no group";
    s->SetKeyGroup(4, 1);
    line.Take();
    s->SetDefaultScenes();
    EXPECT_EQ(line.Take(), std::vector<FrameRow>{}) << "inputs 3 and 4 share their group";
    s->SetKeyGroup(4, 2);
    line.Take();
    s->SetDefaultScenes();
    // Pairs of DTR value and store command, sent to 0x83, group 2 of input 4. Scenes 0 to 3 and 13
    // to 15 are written, the others are left alone. Scenes 13 and 14, the ones the presence-min
    // and presence-off events recall, get 1 and 0.
    const std::vector<FrameRow> expected{Row16(0xA3, 254), Row16(0x83, 64), Row16(0xA3, 243), Row16(0x83, 65),
                                         Row16(0xA3, 229), Row16(0x83, 66), Row16(0xA3, 203), Row16(0x83, 67),
                                         Row16(0xA3, 1),   Row16(0x83, 77), Row16(0xA3, 0),   Row16(0x83, 78),
                                         Row16(0xA3, 254), Row16(0x83, 79)};
    EXPECT_EQ(line.Take(), expected);
    EXPECT_EQ(s->GetSceneLevel(3), 203);
    EXPECT_EQ(s->GetSceneLevel(14), 0);
    // This is the group of input 3, not the group 2 that the default scenes were sent to.
    EXPECT_EQ(s->GetSceneGroup(), 1);
    EXPECT_EQ(s->GetSceneCount(), 16);
    // Scene numbers outside 0 to 15 yield 255, no level. Without the range check 16 would read the
    // settings byte at offset 32.
    EXPECT_EQ(s->GetSceneLevel(16), 255);
    EXPECT_EQ(s->GetSceneLevel(-1), 255);
}

TEST_F(MultisensorTest, SceneOperationsOnlineAndWithoutAGroup) {
    CpMultisensorDeviceEng* s = AddSensor();
    ASSERT_TRUE(s->WriteSensorByte(38, 248));
    // A device whose memory reads 99 where nothing was written to it.
    std::vector<uint8_t> memory(256, 99);
    memory[15] = kSa;
    FakeMemoryDevice device(kSa, memory);
    line.bus.AddBusDevice(&device);
    line.Take();
    s->StoreLevelAsScene(2);
    s->GoToScene(2);
    EXPECT_EQ(line.Take(), std::vector<FrameRow>{}) << "offline";
    line.bus.SetOnline(true);
    std::vector<FrameRow> rows;
    // 0x89 is the command address of group 5, 0x81 + 2 * 4. A fatal failure in the helper returns
    // from the helper alone, so the macro is needed to stop this test as well.
    ASSERT_NO_FATAL_FAILURE(ExpectScenesToGroup(line, *s, 3, 5, 0x89, 6, 2, rows));
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(s->GetSceneLevel(2), 99) << "read back from the device";

    s->SetSceneLevel(5, 140);
    EXPECT_EQ(s->GetSceneLevel(5), 140);
    // 16 + 16 is offset 32, just past the scenes. An unchecked write would overwrite the settings
    // byte.
    s->SetSceneLevel(16, 1);
    EXPECT_EQ(ImageByte(*s, 32), 64) << "the settings stay";
}

TEST_F(MultisensorTest, AnAbortedStoreRaisesTheAbortEvent) {
    CpMultisensorDeviceEng* s = AddSensor();
    ASSERT_TRUE(s->WriteSensorByte(38, 248));
    // 68 is 48 + 6 * 3 + 2, the destination of record 3. The direct write stands in for
    // SetKeyGroup.
    ASSERT_TRUE(s->SetByte(68, 0x89, false));  // input 3 in group 5, no frame sent yet
    ExpectAbortedStoreIsTold(line.bus, *s);
}

TEST(MultisensorFactoryTest, TheFactoryBuildsTheSensorFamilies) {
    const std::vector<int> types = SensorTypes();
    // The listed types must be in the catalogue, which may hold more. Both lists have to be
    // ascending for std::includes, so a new type belongs in its numeric place.
    const std::vector<int> listed{267, 268, 330, 331, 349, 350, 355, 356, 397, 411, 412, 413, 414};
    EXPECT_TRUE(std::includes(types.begin(), types.end(), listed.begin(), listed.end()));
    for (int type : types) {
        EnginePtr engine = GetEngineFactory().CreateEngine(3, type, 0x50000, 0);
        // The cast checks the real class behind the general engine pointer. It yields null for
        // another engine, and the assertion stops before that is dereferenced.
        auto* sensor = dynamic_cast<CpMultisensorDeviceEng*>(engine.get());
        ASSERT_NE(sensor, nullptr) << type;
        EXPECT_EQ(sensor->GetSize(), 256);
        EXPECT_EQ(sensor->GetShortAddress(), 3);
        EXPECT_EQ(sensor->GetFirmwareVersion(), 0x50000);
        EXPECT_FALSE(sensor->HasSensitivitySetting()) << "firmware 5.0";
    }
}

TEST(MultisensorFactoryTest, EnhancedInfraredIsTheUsersSetting) {
    FakeAppServices app;
    // The constructor without the third argument takes the flag from the user's settings. A new
    // engine is built after each change of the setting, and the tests above pass the flag
    // themselves so as not to depend on it.
    EXPECT_FALSE(CpMultisensorDeviceEng(268, 1).IsEnhancedInfrared()) << "missing: off";
    app.SetSetting(CpMultisensorDeviceEng::kEnhancedIRSetting, 1);
    CpMultisensorDeviceEng on(268, 1);
    EXPECT_TRUE(on.IsEnhancedInfrared());
    EXPECT_EQ(on.GetInputCount(), 17);
    app.SetSetting(CpMultisensorDeviceEng::kEnhancedIRSetting, 0);
    EXPECT_FALSE(CpMultisensorDeviceEng(268, 1).IsEnhancedInfrared());
}

}  // namespace multisensor_test
