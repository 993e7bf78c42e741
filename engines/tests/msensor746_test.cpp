// The 746 multisensor's engine and firmware model on the synchronous fake
// marshaller: factory image and keys, the maker's Read E2 at the DTR pointer
// (bounded by the image), inputs and texts, key records of the constant-light
// input, scene learning and its read-back, the scene operations.

#include "engines/msensor746_eng.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/engine_factory.h"
#include "engines/tests/panel_harness.h"
#include "engines/tests/sensor_checks.h"

namespace msensor746_test {

constexpr uint8_t kSa = 9;
// The DALI address byte for a command to one short address is the address shifted left with the
// low bit set, so 9 gives 19 (0x13).
constexpr uint8_t kOwn = 2 * kSa + 1;

class Sensor746Test : public ::testing::Test {
public:
    Cp746MSensorDeviceEng* AddSensor(int type = 264) {
        return line.Add(std::make_unique<Cp746MSensorDeviceEng>(type, kSa));
    }
    // Hands the engine a 16-bit frame directly as another sender's traffic, with no answer to it,
    // so nothing goes through the line. For example a = 0xFF, d = 33 becomes 0xFF21, a broadcast
    // command.
    void Observe(CpDaliDeviceEngine* engine, uint8_t a, uint8_t d) {
        engine->OnBusFrame(BusRelation::Other, 16, static_cast<uint32_t>(a) << 8 | d, kAnswerNoReply, false,
                           false);
    }
    PanelLine line;
};

TEST_F(Sensor746Test, FactoryImageAndConstants) {
    Cp746MSensorDeviceEng* s = AddSensor();
    EXPECT_EQ(s->GetSize(), 128);
    // Pairs of image offset and expected value. Scene levels start at 16, and 255 there is the
    // DALI "no change" value. Offset 126 lies just behind key record 12, which ends at 48 + 6 * 12
    // + 5 = 125.
    const std::vector<std::pair<int, uint8_t>> bytes{{0, 0x29}, {1, 0x47}, {2, 0x16}, {3, 0x30}, {7, 0x00},
                                                     {8, 0x04}, {9, 0x8E}, {10, 3},   {11, 10},  {12, 255},
                                                     {13, 129}, {14, 255}, {16, 255}, {31, 255}, {126, 255}};
    for (auto [offset, value] : bytes) EXPECT_EQ(ImageByte(*s, offset), value) << offset;
    // These fill offsets 32 to 47, between the scenes and the key records. The seventh, 249 at
    // offset 38, is the mode byte that later tests set to 248 for scene mode or 251 for infrared
    // disabled.
    const std::array<uint8_t, 16> settings{42, 60, 6, 112, 1, 249, 249, 1, 8, 4, 8, 0, 0, 0, 255, 255};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ImageByte(*s, 32 + i), settings[i]) << 32 + i;
    // The first number is the record's index k; its six bytes start at 48 + 6 * k. Records 7 and 8
    // are not in the list.
    const std::vector<FactoryRecord> records{{0, 2, 0, 31},  {1, 0, 0, 31}, {2, 32, 0, 6},   {3, 132, 6, 254},
                                             {4, 132, 6, 1}, {5, 0, 0, 6},  {6, 129, 0, 16}, {9, 129, 0, 19},
                                             {10, 3, 0, 31}, {11, 5, 0, 1}, {12, 5, 0, 2}};
    ExpectFactoryRecords(*s, records);
    for (const FactoryRecord& r : records) {
        EXPECT_EQ(ImageByte(*s, 48 + 6 * r.k + 4), 0) << r.k;
        EXPECT_EQ(ImageByte(*s, 48 + 6 * r.k + 5), 0) << r.k;
    }
    EXPECT_EQ(std::string(s->GetName()), "Multisensor 747");
    EXPECT_EQ(std::string(Cp746MSensorDeviceEng(265, 1).GetName()), "Multisensor 747");
    EXPECT_EQ(s->GetUIType(), 7);
    EXPECT_STREQ(s->GetStatusSiteProgID(), "Ombravel.DaliMsensorStatusSite.1");
    EXPECT_EQ(s->GetModelVersion(), -1);
    EXPECT_EQ(s->DecodeDeviceType(), 264);
    // The factory must map both type numbers to this one class; the cast gives null for any other
    // engine.
    for (int type : {264, 265}) {
        EnginePtr engine = GetEngineFactory().CreateEngine(2, type, 0, 0);
        EXPECT_NE(dynamic_cast<Cp746MSensorDeviceEng*>(engine.get()), nullptr) << type;
    }
}

TEST_F(Sensor746Test, ReadE2AtTheDtrPointer) {
    Cp746MSensorDeviceEng* s = AddSensor();
    ASSERT_TRUE(s->SetByte(20, 0x5A, false));
    ASSERT_TRUE(s->SetByte(21, 0xA5, false));
    // 0xA3 is the DALI command that loads the DTR, and the sensor takes the value as its read
    // pointer, here 20.
    EXPECT_EQ(line.Send(0xA3, 20), kAnswerNoReply);
    uint16_t predicted = 0;
    s->PredictReply(BusRelation::Other, 17, static_cast<uint32_t>(kOwn) << 8 | 154, predicted);
    EXPECT_EQ(predicted, 0x5A) << "a prediction does not advance the pointer";
    // Each real read answers the byte at the pointer and then moves it on: 20 gives 0x5A, 21 gives
    // 0xA5, and the pointer is left at 22.
    EXPECT_EQ(line.Send17(kOwn, 154), 0x5A);
    EXPECT_EQ(line.Send17(kOwn, 154), 0xA5);
    EXPECT_EQ(s->GetModelState().readPointer, 22);
    EXPECT_EQ(line.Send17(2 * 3 + 1, 154), kAnswerNoReply) << "another sensor's read";
    // 145 asks whether a device is present and gets the DALI "yes", 255; 144, the status query,
    // stays unanswered.
    EXPECT_EQ(line.Send(kOwn, 145), 255);
    EXPECT_EQ(line.Send(kOwn, 144), kAnswerNoReply);
    // Beyond the image the read answers 0 and reads nothing outside it.
    line.Send(0xA3, 200);
    EXPECT_EQ(line.Send17(kOwn, 154), 0);
    // 127 is the last byte of the 128-byte image. Reading it moves the pointer to 128, so the next
    // read must already answer 0.
    line.Send(0xA3, 127);
    EXPECT_EQ(line.Send17(kOwn, 154), ImageByte(*s, 127));
    EXPECT_EQ(line.Send17(kOwn, 154), 0);
    // Nothing of its own to send.
    uint8_t bits = 1;
    uint32_t frame = 1;
    uint8_t flag = 0;
    s->GetFrameToSend(bits, frame, flag);
    EXPECT_EQ(flag, kFrameFlagNone);
    s->KeyUp(0, false);
    line.bus.RunUntilIdle();
    line.Take();
    EXPECT_EQ(line.Take(), std::vector<FrameRow>{});
}

TEST_F(Sensor746Test, InputsAndTexts) {
    Cp746MSensorDeviceEng s(264, 1);
    EXPECT_EQ(s.GetInputCount(), 10);
    for (int i = 3; i < 10; ++i) EXPECT_EQ(s.GetInputType(i), 10) << i;
    EXPECT_EQ(s.GetInputType(0), 7);
    EXPECT_EQ(s.GetInputType(2), 4);
    std::string text;
    s.DescribeInput(3, 0, text);
    EXPECT_EQ(text, "IR Selection 1");
    // With ten inputs, index 10 is one past the last; the text of the call before must be cleared,
    // not left standing.
    s.DescribeInput(10, 0, text);
    EXPECT_EQ(text, "");
    // Changes the first byte of record 1, which is enough to turn the second text of input 1 into
    // "Not Used".
    s.SetByte(48 + 6, 7, false);
    s.DescribeInput(1, 1, text);
    EXPECT_EQ(text, "Presence On Event Not Used");

    // Scene mode puts the constant-light input in at index 3, so the infrared inputs move from
    // 3..9 to 4..10 and the count rises to 11.
    s.SetByte(38, 248, false);  // scene mode
    EXPECT_EQ(s.GetInputCount(), 11);
    EXPECT_EQ(s.GetInputType(2), 6);
    EXPECT_EQ(s.GetInputType(3), 5);
    s.DescribeInput(2, 0, text);
    EXPECT_EQ(text, "Presence Off Event\\CL (IN)");
    s.DescribeInput(3, 1, text);
    EXPECT_EQ(text, "Constant Light Out");
    s.DescribeInput(10, 0, text);
    EXPECT_EQ(text, "IR Down");

    s.SetByte(38, 251, false);  // infrared disabled
    EXPECT_EQ(s.GetInputCount(), 3);
    EXPECT_TRUE(s.IsIRDisabled());
    // The mode byte goes back to 249 first, so that the drop to three inputs comes from byte 14
    // alone, whose factory 255 loses its low bit here.
    s.SetByte(38, 249, false);
    s.SetByte(14, 0xFE, false);
    EXPECT_EQ(s.GetInputCount(), 3);
}

TEST_F(Sensor746Test, KeyRecordsStayInsideTheImage) {
    Cp746MSensorDeviceEng* s = AddSensor();
    // Without scene mode input 10 is not used (its record would reach past
    // the image's end).
    std::array<uint8_t, 6> record{1, 2, 3, 4, 5, 6};
    // An unused input leaves the caller's buffer as it was. Input i from 3 on uses record i + 3
    // here, so input 10 would be record 13, bytes 126 to 131 of a 128-byte image.
    s->GetKeyRecord(10, record);
    EXPECT_EQ(record, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    s->SetKeyRecord(10, record);
    EXPECT_EQ(ImageByte(*s, 126), 255);
    EXPECT_EQ(s->GetKeyGroup(10), 0);
    s->SetKeyGroup(10, 3);
    EXPECT_EQ(ImageByte(*s, 126), 255);

    s->GetKeyRecord(3, record);
    EXPECT_EQ(record[3], 16) << "input 3 is record 6 without scene mode";

    s->SetByte(38, 248, false);
    // In scene mode input 3 spans records 3, 4 and 5, three times six bytes, so bytes[9] is byte 3
    // of record 4. The inputs after it use record i + 2, which keeps input 10 at record 12, inside
    // the image.
    EXPECT_EQ(s->KeyRecordLength(3), 18);
    std::array<uint8_t, 18> bytes{};
    EXPECT_EQ(s->GetKeyRecordBytes(3, bytes), 18);
    EXPECT_EQ(bytes[0], 132);
    EXPECT_EQ(bytes[9], 1) << "record 4's command";
    s->GetKeyRecord(4, record);
    EXPECT_EQ(record[3], 16) << "input 4 uses record 6";
    // Index 7 is byte 1 of record 4 and index 13 is byte 1 of record 5, so a store of the first
    // six bytes alone would fail the checks below.
    bytes[7] = 3;
    bytes[13] = 4;
    EXPECT_EQ(s->SetKeyRecordBytes(3, bytes), 18) << "records 4 and 5 are stored too";
    EXPECT_EQ(ImageByte(*s, 48 + 6 * 4 + 1), 3);
    EXPECT_EQ(ImageByte(*s, 48 + 6 * 5 + 1), 4);
}

TEST_F(Sensor746Test, KeyGroupsAreLinked) {
    Cp746MSensorDeviceEng* s = AddSensor();
    s->SetByte(38, 248, false);
    s->SetKeyGroup(1, 3);
    EXPECT_EQ(s->GetKeyGroup(2), 3) << "inputs 1 and 2 share one destination";
    s->SetKeyGroup(3, 4);
    // The destination is stored as a DALI group address byte, counted from zero: group 4 gives
    // 0x80 | 3 << 1 | 1 = 0x87. Setting input 3 must reach records 4 and 5 as well.
    EXPECT_EQ(ImageByte(*s, 48 + 6 * 4 + 2), 0x87);
    EXPECT_EQ(ImageByte(*s, 48 + 6 * 5 + 2), 0x87);
    // The scene group is the presence inputs' group, 3, as long as it differs from the
    // constant-light group, 4; when both are equal it is reported as 0.
    EXPECT_EQ(s->GetSceneGroup(), 3);
    s->SetKeyGroup(3, 3);
    EXPECT_EQ(s->GetSceneGroup(), 0) << "the same group";
}

TEST_F(Sensor746Test, LearningReadsTheSceneBack) {
    Cp746MSensorDeviceEng* s = AddSensor();
    uint16_t answer = 88;
    // Answers only the sensor's own read frame, 0x1200 | 0x19A = 0x139A, which is kOwn followed by
    // 154. The answer is captured by reference, so changing it later changes the reply.
    ScriptedBusDevice device([&](uint8_t bits, uint32_t frame) -> uint16_t {
        return bits == 17 && frame == ((kSa << 9) | 0x19Au) ? answer : kAnswerNoReply;
    });
    line.bus.AddBusDevice(&device);
    line.bus.SetOnline(true);
    line.Take();
    // DALI configuration commands count only when sent twice. The first 33 (store the actual level
    // in the DTR) must therefore do nothing, and the second suspends the events.
    Observe(s, 0xFF, 33);
    EXPECT_EQ(line.bus.Suspends(), 0);
    Observe(s, 0xFF, 33);
    EXPECT_EQ(line.bus.Suspends(), 1);
    // 69 is 64 + 5, "store the DTR as scene 5". The pair starts the read-back of image byte 16 + 5
    // = 21, the value loaded with 0xA3 in the frames below.
    Observe(s, 0xFF, 69);
    Observe(s, 0xFF, 69);
    EXPECT_EQ(line.Take(),
              (std::vector<FrameRow>{Row16(0xA3, 21), Row17(0xC5, 0), Row17(kOwn, 0x9A, answer)}));
    EXPECT_EQ(ImageByte(*s, 21), answer);
    EXPECT_EQ(s->GetModelState().learnState, CSceneLearner::kIdle);
    EXPECT_EQ(line.bus.Resumes(), 1);

    // No answer: the scene byte keeps its value.
    answer = kAnswerNoReply;
    for (uint8_t d : {uint8_t{33}, uint8_t{33}, uint8_t{69}, uint8_t{69}}) Observe(s, 0xFF, d);
    EXPECT_EQ(ImageByte(*s, 21), 88);
    // Scenes 13-15 start no read-back; offline nothing starts.
    line.Take();
    // 77 is 64 + 13, so this is scene 13.
    for (uint8_t d : {uint8_t{33}, uint8_t{33}, uint8_t{77}, uint8_t{77}}) Observe(s, 0xFF, d);
    EXPECT_EQ(line.Take(), std::vector<FrameRow>{});
    line.bus.SetOnline(false);
    for (uint8_t d : {uint8_t{33}, uint8_t{33}, uint8_t{64}, uint8_t{64}}) Observe(s, 0xFF, d);
    EXPECT_EQ(line.Take(), std::vector<FrameRow>{});
    // Holds over all the runs above: whether the learning was answered, unanswered, not read back
    // or offline, no suspension may be left open.
    EXPECT_EQ(line.bus.Suspends(), line.bus.Resumes());

    // Frames for the sensor do not end another procedure's suspension.
    line.bus.SetOnline(true);
    // The suspension is taken here by the test itself, so a resume from the sensor would end one
    // it does not own.
    line.bus.SuspendEvents();
    const int resumes = line.bus.Resumes();
    for (uint8_t d : {uint8_t{5}, uint8_t{100}, uint8_t{64}}) Observe(s, 0xFF, d);
    EXPECT_EQ(line.bus.Resumes(), resumes);
    EXPECT_TRUE(line.bus.EventsSuspended());
}

TEST_F(Sensor746Test, Scenes) {
    Cp746MSensorDeviceEng* s = AddSensor();
    line.bus.SetOnline(true);
    s->SetSceneLevel(2, 100);
    EXPECT_EQ(ImageByte(*s, 18), 255) << "not in scene mode";
    EXPECT_EQ(s->GetSceneCount(), 0);
    EXPECT_EQ(s->GetSceneLevel(2), 255);

    s->SetByte(38, 248, false);
    line.bus.ClearEvents();
    s->SetSceneLevel(2, 100);
    EXPECT_EQ(s->GetSceneLevel(2), 100);
    EXPECT_EQ(line.bus.Events().back(), (EventRecord{SystemEvent::ScenesChanged, 0}));
    // Scene 16 does not exist; its byte would be 16 + 16 = 32, the first setting, whose factory
    // value 42 must survive.
    s->SetSceneLevel(16, 1);
    EXPECT_EQ(ImageByte(*s, 32), 42) << "the settings stay";

    std::vector<FrameRow> stored;
    // 0x83 is the address byte of group 2: 0x80 | 1 << 1 | 1.
    ExpectScenesToGroup(line, *s, 2, 2, 0x83, 5, 1, stored);
}

TEST(Sensor746AbortTest, AnAbortedStoreRaisesTheAbortEvent) {
    FakeMarshaller bus;
    Cp746MSensorDeviceEng s(264, kSa);
    s.SetByte(38, 248, false);
    // Writes the destination, byte 2 of record 2, straight into the image at offset 62.
    s.SetByte(48 + 12 + 2, 0x83, false);  // input 2 in group 2
    bus.Attach(&s);
    ExpectAbortedStoreIsTold(bus, s);
    // The engine is a local object here, so it is taken off the bus before it is destroyed.
    bus.Detach(&s);
}

}  // namespace msensor746_test
