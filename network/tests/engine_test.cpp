// The device engine base: defaults of a fresh image, the blocking memory
// operations on the fake marshaller (with the bounds of small images), the
// one-frame command, addresses, names, inputs and the texts of stored commands.

#include <algorithm>
#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dali/bus_answer.h"
#include "dali/dali_texts.h"
#include "dali/device_type.h"
#include "network/engine.h"
#include "network/engine_owner.h"
#include "network/errors.h"
#include "network/transaction.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/fake_engine.h"
#include "network/testing/fake_marshaller.h"
#include "network/testing/fake_memory_device.h"

namespace engine_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies the bytes out, so a snapshot taken before an operation keeps its values and can be
// compared with the image afterwards.
std::vector<uint8_t> Image(const CpDaliDeviceEngine& engine) {
    return {engine.GetImage(), engine.GetImage() + engine.GetSize()};
}
// The device copy is what the engine takes the device's memory to hold. It has the same length as
// the image, so the two can be compared byte by byte.
std::vector<uint8_t> DeviceCopy(const CpDaliDeviceEngine& engine) {
    return {engine.GetDeviceImage(), engine.GetDeviceImage() + engine.GetSize()};
}
// Keeps the order in which the events were raised and drops their other data, so ElementsAre
// checks both the sequence and the absence of further events.
std::vector<int> Codes(const std::vector<EventRecord>& events) {
    std::vector<int> codes;
    for (const auto& e : events) codes.push_back(e.code);
    return codes;
}

// ---------------------------------------------------------------------------
// Construction

TEST(EngineDefaults, ControlDeviceImage) {
    // The arguments are device type, short address and image size. Address 5 comes back at offsets
    // 9 and 15, and type 259 decides the first seven bytes and the model byte at 16.
    FakeDeviceEngine engine(259, 5, 128);
    const auto image = Image(engine);
    EXPECT_THAT(std::vector<uint8_t>(image.begin(), image.begin() + 7),
                ElementsAre(0x29, 0x47, 0x16, 0x30, 0x02, 0x31, 0x20));
    for (int offset = 7; offset < 128; ++offset) {
        uint8_t expected = 0xFF;
        if (offset == 9 || offset == 15) expected = 5;
        if (offset == 16) expected = 231;
        EXPECT_EQ(image[offset], expected) << "E2 " << offset;
    }
    // Nothing has been read or written yet, so the device copy is blank while the image already
    // holds defaults. That difference goes with a fresh image counting as modified.
    EXPECT_EQ(DeviceCopy(engine), std::vector<uint8_t>(128, 0xFF));
    EXPECT_TRUE(engine.IsImageModified());
    EXPECT_EQ(engine.DecodeDeviceType(), 259);
    EXPECT_EQ(engine.GetIRInputCount(), 7);
    EXPECT_EQ(engine.GetFirstKeyRecordOffset(), 32);
    EXPECT_FALSE(engine.IsReplyEmulated());
}

TEST(EngineDefaults, ControlGearImage) {
    FakeDeviceEngine gear(0, 12, 128);
    const auto image = Image(gear);
    // Type 0 gets no product code and no model byte. With bytes 0 to 6 blank the code decodes to
    // 0, and the type comes back as unrecognised rather than as 0.
    for (int offset : {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 34, 35}) EXPECT_EQ(image[offset], 0xFF) << offset;
    // Gear keeps its address at 36 as well as at the two offsets that control devices use.
    for (int offset : {9, 15, 36}) EXPECT_EQ(image[offset], 12) << offset;
    EXPECT_EQ(gear.DecodeProductCode(), 0u);
    EXPECT_EQ(gear.DecodeDeviceType(), DeviceTypeId::kUnrecognised);
}

TEST(EngineDefaults, NoImageAndSmallImages) {
    FakeDeviceEngine own(DeviceTypeId::kNoType, 0, 0);
    EXPECT_EQ(own.GetImage(), nullptr);
    EXPECT_FALSE(own.IsImageModified());

    FakeDeviceEngine small(0, 3, 32);  // gear bytes 34-36 do not fit
    const auto image = Image(small);
    EXPECT_EQ(image[15], 3);
    EXPECT_EQ(image[9], 3);

    // Offsets 0 to 6 hold the code and lie inside 8 bytes, while 9 and 15 lie outside and must be
    // skipped, not written past the buffer.
    FakeDeviceEngine tiny(259, 3, 8);  // the code fits, the addresses do not
    EXPECT_EQ(Image(tiny)[0], 0x29);
    EXPECT_EQ(Image(tiny)[7], 0xFF);
}

TEST(EngineDefaults, ModelByteByDeviceType) {
    // Each row pairs device types with the value expected at offset 16. The last row expects 0xFF,
    // which is also the fill value, so for those types the byte looks the same as one never set.
    const std::vector<std::pair<std::vector<int>, int>> table{
        {{256}, 154},      {{257}, 186},
        {{258}, 187},      {{259, 332}, 231},
        {{260, 333}, 232}, {{261, 334}, 234},
        {{262, 335}, 235}, {{263, 336}, 236},
        {{266}, 159},      {{270, 271, 300, 337, 352}, 237},
        {{338}, 238},      {{264, 301, 339, 414}, 0xFF},
    };
    for (const auto& [types, model] : table) {
        for (const int type : types) {
            FakeDeviceEngine engine(type, 1, 128);
            EXPECT_EQ(Image(engine)[16], model) << "type " << type;
        }
    }
}

// ---------------------------------------------------------------------------
// WriteE2

struct OfflineLine {
    // CommitImage makes the device copy equal to the image, so a test starts with no differences
    // to send. The line stays offline, and writes still produce rows on the fake.
    explicit OfflineLine(int type = 259, uint16_t size = 128) : engine(type, 5, size) {
        fake.Attach(&engine);
        engine.CommitImage();
    }
    // Declared before the engine so that it is destroyed after it: an engine being destroyed
    // withdraws its requests from the marshaller, which must still exist then.
    FakeMarshaller fake;
    FakeDeviceEngine engine;
};

TEST(EngineWriteE2, NeverWritesTheFirstElevenBytes) {
    OfflineLine line;
    // The range 0 to 19 is cut to 11 to 19, which leaves nine data frames. The third argument
    // forces the write; without it nothing would go out, because both copies are equal after the
    // commit.
    EXPECT_EQ(line.engine.WriteE2(0, 20, true), 0);
    const auto rows = line.fake.Rows();
    ASSERT_EQ(rows.size(), 3u + 9u);  // version, DTR, Enable, data for 11..19
    // The DTR frame carries the first offset really written, 11, and not the requested 0.
    EXPECT_EQ(rows[1], Row16(0xA3, 11));
    EXPECT_THAT(Codes(line.fake.Events()), ElementsAre(SystemEvent::MemoryWritten));

    line.fake.ClearRows();
    line.fake.ClearEvents();
    // Offsets 5 to 7 vanish entirely under the cut. No frame is sent, not even the leading three,
    // yet the call still returns 0 and raises its closing event.
    EXPECT_EQ(line.engine.WriteE2(5, 3, true), 0);  // all of it below 11
    EXPECT_THAT(line.fake.Rows(), IsEmpty());
    EXPECT_THAT(Codes(line.fake.Events()), ElementsAre(SystemEvent::MemoryWritten));
}

TEST(EngineWriteE2, ARangeBeyondTheImageWritesNothing) {
    OfflineLine line(259, 64);
    // 11 + 54 = 65 is one past the 64-byte image, and the whole write is dropped instead of being
    // cut as ReadE2 does. The result 0 and the event look just like a successful write.
    EXPECT_EQ(line.engine.WriteE2(11, 54, true), 0);
    EXPECT_THAT(line.fake.Rows(), IsEmpty());
    EXPECT_THAT(Codes(line.fake.Events()), ElementsAre(SystemEvent::MemoryWritten));
    // 11 + 53 = 64 ends exactly at the image's end, so all 53 bytes go out after the three leading
    // frames.
    EXPECT_EQ(line.engine.WriteE2(11, 53, true), 0);
    EXPECT_EQ(line.fake.Rows().size(), 3u + 53u);
}

TEST(EngineWriteE2, SendsOnlyDifferencesAndUpdatesTheDeviceCopy) {
    OfflineLine line;
    // Passing false changes the image alone and leaves the device copy as it was, which makes
    // offset 40 the single difference.
    line.engine.SetByte(40, 0x12, false);
    EXPECT_EQ(line.engine.WriteE2(0, 127), 0);
    // The address byte 0x0B is 2 * 5 + 1 for short address 5. The DTR frame sets offset 40, and
    // one data frame carries 0x12.
    EXPECT_THAT(line.fake.Rows(),
                ElementsAre(Row17(0x0B, 229), Row16(0xA3, 40), Row17(0x0B, 132), Row17(0xC3, 0x12)));
    // The device copy follows a successful write, so a second write of differences would not send
    // this byte again.
    EXPECT_EQ(DeviceCopy(line.engine)[40], 0x12);
}

TEST(EngineWriteE2, WithoutOwnerNothingHappens) {
    FakeDeviceEngine engine(259, 5, 128);
    // An engine that is not attached to a marshaller has no way to the bus. Memory operations then
    // return 0, the same value as success, and a command reports that nobody answered.
    EXPECT_EQ(engine.WriteE2(11, 10, true), 0);
    EXPECT_EQ(engine.ReadE2(0, 10), 0);
    EXPECT_EQ(engine.IssueCommand(0x0B, 0x90, 16), kAnswerNoReply);
}

TEST(EngineWriteE2, AbortOrRefusalRaisesEvent8Then5AndReturns2) {
    // One pass has the request refused before any frame is sent, the other breaks it off on the
    // way. The caller sees the same result, events and state for both.
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "queue refused" : "aborted");
        OfflineLine line;
        if (refuse) {
            line.fake.SetQueueLimit(0);
        } else {
            line.fake.AbortAtFrame(2);
        }
        // A failed write is reported by the return value 2, whereas ReadE2 throws in the same
        // situations. MemoryWritten follows Aborted here too, so that event alone does not prove
        // success.
        EXPECT_EQ(line.engine.WriteE2(11, 10, true), 2);
        EXPECT_THAT(Codes(line.fake.Events()), ElementsAre(SystemEvent::Aborted, SystemEvent::MemoryWritten));
        // A transaction left in place after a failure would make the engine look busy.
        EXPECT_FALSE(line.engine.HasRunningTransaction());
    }
}

// ---------------------------------------------------------------------------
// ReadE2

struct OnlineLine {
    // The device sits at address 5 like the engine, so it is the one addressed. The image is not
    // committed here: the device copy stays 0xFF until something is read, which some tests rely
    // on.
    OnlineLine(int type, uint16_t size, std::vector<uint8_t> memory)
        : engine(type, 5, size), device(5, std::move(memory)) {
        fake.Attach(&engine);
        fake.AddBusDevice(&device);
        fake.SetOnline(true);
    }
    FakeMarshaller fake;
    FakeDeviceEngine engine;
    FakeMemoryDevice device;
};

// Fills the memory with a pattern in which neighbouring bytes differ, so a read shifted by one
// offset shows up. The product code is laid over the start so that the engine still recognises the
// type after reading it.
std::vector<uint8_t> DeviceMemory(std::size_t size, int type = 259) {
    std::vector<uint8_t> memory(size);
    for (std::size_t i = 0; i < size; ++i) memory[i] = static_cast<uint8_t>(i * 3 + 1);
    const auto code = CpDeviceType::EncodeProductCode(CpDeviceType::DefaultCode(type));
    std::copy(code.begin(), code.end(), memory.begin());
    // A read copies this byte into the image, where the engine keeps its short address. Any other
    // value would send later frames to a different address.
    if (size > 15) memory[15] = 5;
    return memory;
}

TEST(EngineReadE2, DefaultCountReadsWhatTheImageHolds) {
    struct Case {
        uint16_t imageSize;
        std::size_t memorySize;
        int expectedBytes;
    };
    // For a recognised type the default count -1 reads the smaller of 127 and the image size: an
    // image of 255 gives 127 bytes, one of 64 gives 64.
    for (const Case& c : {Case{255, 255, 127}, Case{128, 255, 127}, Case{64, 255, 64}, Case{32, 255, 32},
                          Case{256, 256, 127}}) {
        SCOPED_TRACE(c.imageSize);
        OnlineLine line(259, c.imageSize, DeviceMemory(c.memorySize));
        EXPECT_EQ(line.engine.ReadE2(0, -1, true), 0);
        // Two rows come before the data bytes. The last two belong to the third argument being
        // true; the reads without it in the other tests end with the data.
        EXPECT_EQ(static_cast<int>(line.fake.Rows().size()), 2 + c.expectedBytes + 2);
        const auto& memory = line.device.Memory();
        const auto image = Image(line.engine);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + c.expectedBytes, memory.begin()));
        EXPECT_EQ(DeviceCopy(line.engine), image);
        // The version is packed as major * 65536 + minor, so 2.21 is 131093.
        EXPECT_EQ(line.engine.GetFirmwareVersion(), 2 * 65536 + 21);
        EXPECT_FALSE(line.engine.IsReplyEmulated());
    }
}

TEST(EngineReadE2, RangesOutsideTheImageReadNothing) {
    OnlineLine line(259, 64, DeviceMemory(255));
    // A start at or past the end, a negative start and a zero count are each dropped whole. The
    // range from -1 is not cut to begin at 0, and a count of 0 does not mean the default, which is
    // -1.
    for (const auto& [start, count] :
         std::vector<std::pair<int, int>>{{64, 1}, {200, 10}, {-1, 5}, {10, 0}}) {
        EXPECT_EQ(line.engine.ReadE2(start, count), 0);
    }
    EXPECT_THAT(line.fake.Rows(), IsEmpty());
    // 60 + 10 = 70 passes the end at 64, so four bytes remain after the two leading rows.
    EXPECT_EQ(line.engine.ReadE2(60, 10), 0);  // cut to 60..63
    EXPECT_EQ(line.fake.Rows().size(), 2u + 4u);
}

TEST(EngineReadE2, AProbedReadCopiesOnlyTheBytesRead) {
    // No known product code: the read probes; the device has 20 bytes.
    std::vector<uint8_t> memory(20, 0x00);
    memory[15] = 5;
    OnlineLine line(0, 128, memory);
    // Makes both copies equal beforehand. The bytes from 20 on are then left alone in both, which
    // is why the copies can still be compared over their full length after the read.
    line.engine.CommitImage();
    const auto before = Image(line.engine);
    EXPECT_EQ(line.engine.ReadE2(0, -1), 0);
    const auto image = Image(line.engine);
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 20), memory);
    // Memory the device does not have keeps what the image held, not zeros.
    EXPECT_TRUE(std::equal(image.begin() + 20, image.end(), before.begin() + 20));
    EXPECT_EQ(DeviceCopy(line.engine), image);
    EXPECT_EQ(line.engine.GetSize(), 128);
    EXPECT_FALSE(line.engine.IsReplyEmulated());
}

TEST(EngineReadE2, AProbedReadOfALargerMemoryKeepsTheImageSize) {
    // An unrecognised device whose memory is larger than the image: the read
    // stops at the image's end, and the image neither grows nor shrinks.
    struct Case {
        int type;
        uint16_t imageSize;
        int count;
    };
    // The first case names a count and gets all 255 bytes, more than the 127 that the default
    // takes from a recognised type. The last asks for 200 and is cut to the image's 64.
    for (const Case& c : {Case{0xFFFE, 255, 255}, Case{0, 32, -1}, Case{0, 64, 200}}) {
        SCOPED_TRACE(c.imageSize);
        std::vector<uint8_t> memory(256);
        for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i ^ 0x5A);
        memory[15] = 5;
        OnlineLine line(c.type, c.imageSize, memory);
        // The test is about the probing read, so it must make sure that neither the type nor the
        // image yields a product code.
        ASSERT_EQ(line.engine.DecodeProductCode(), 0u);
        EXPECT_EQ(line.engine.ReadE2(0, c.count), 0);
        EXPECT_EQ(line.engine.GetSize(), c.imageSize);
        EXPECT_EQ(line.fake.Rows().size(), 2u + c.imageSize);
        EXPECT_EQ(Image(line.engine), std::vector<uint8_t>(memory.begin(), memory.begin() + c.imageSize));
        EXPECT_EQ(DeviceCopy(line.engine), Image(line.engine));
    }
}

TEST(EngineReadE2, OfflineOrMissingSendsNothingAndTakesTheRangeAsRead) {
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "offline");
        OnlineLine line(259, 128, DeviceMemory(128));
        // Each pass has one cause only: a missing device on an online line, or a present device on
        // an offline line.
        line.fake.SetOnline(missing);
        line.engine.SetMissing(missing);
        line.engine.SetByte(50, 0x77, false);  // an edit not yet written
        EXPECT_EQ(line.engine.ReadE2(40, 20), 0);
        EXPECT_THAT(line.fake.Rows(), IsEmpty());
        // Offsets 40 to 59 are taken as read by copying the image into the device copy. The
        // pending edit at 50 therefore no longer counts as a difference.
        EXPECT_EQ(DeviceCopy(line.engine)[50], 0x77);
        // Offsets 39 and 60 border the range and stay blank, which shows that only the requested
        // bytes were taken.
        EXPECT_EQ(DeviceCopy(line.engine)[39], 0xFF);
        EXPECT_EQ(DeviceCopy(line.engine)[60], 0xFF);
    }
}

TEST(EngineReadE2, ASilentDeviceIsEmulatedFromThen) {
    OnlineLine line(259, 128, DeviceMemory(128));
    line.device.SetSilent(true);
    // The model answers 0x42 to opcode 0x90 alone, a value the silent device cannot have sent, so
    // seeing it proves that the reply was emulated.
    line.engine.SetModel([](int, uint8_t, uint32_t frame, bool) -> uint16_t {
        return (frame & 0xFF) == 0x90 ? 0x42 : kAnswerNoReply;
    });
    uint16_t answer = 0;
    // PredictReply returns 0 both before and after the failed read; the difference lies in the
    // answer it hands back.
    EXPECT_EQ(line.engine.PredictReply(BusRelation::Other, 16, MakeFrame(0x0B, 0x90), answer), 0);
    EXPECT_EQ(answer, kAnswerNoReply);  // never failed a read: the model is not asked to answer

    const auto before = Image(line.engine);
    EXPECT_EQ(line.engine.ReadE2(0, 10, true), CpDaliDeviceEngine::kReadIncomplete);
    EXPECT_EQ(Image(line.engine), before);
    // The failed read switches emulation on even though it was a short one. From here the model is
    // consulted for replies.
    EXPECT_TRUE(line.engine.IsReplyEmulated());
    EXPECT_FALSE(line.engine.IsNotRead());  // ten bytes are not the device's reading
    EXPECT_EQ(line.engine.GetFirmwareVersion(), 0);
    EXPECT_EQ(line.engine.PredictReply(BusRelation::Other, 16, MakeFrame(0x0B, 0x90), answer), 0);
    EXPECT_EQ(answer, 0x42);
}

// A reading (to the image's end) whose answers break off leaves the image as it was and marks the
// engine not read; a lost answer asked again does not; a whole reading clears the mark.
TEST(EngineReadE2, AReadingThatBreaksOffMarksTheEngineNotRead) {
    OnlineLine line(259, 128, DeviceMemory(128));
    const auto before = Image(line.engine);
    // Three lost answers in a row use up the first request and both repeats, so the read gives up.
    // Two lost answers, as further down, are still made good.
    line.device.LoseAnswers({40, 41, 42});
    // 7 + 121 = 128 reaches the image's end, which is what makes this a reading able to set or
    // clear the mark. It need not start at 0.
    EXPECT_EQ(line.engine.ReadE2(7, 121), CpDaliDeviceEngine::kReadIncomplete);
    EXPECT_TRUE(line.engine.IsNotRead());
    EXPECT_EQ(Image(line.engine), before);

    line.device.LoseAnswers({});
    EXPECT_EQ(line.engine.ReadE2(0, 10), 0);
    EXPECT_TRUE(line.engine.IsNotRead());  // part of the image read: still not the device's reading

    line.device.LoseAnswers({40, 41});  // asked again, the third time answers
    EXPECT_EQ(line.engine.ReadE2(7, 121), 0);
    EXPECT_FALSE(line.engine.IsNotRead());
    const auto image = Image(line.engine);
    EXPECT_TRUE(std::equal(image.begin() + 7, image.end(), line.device.Memory().begin() + 7));
}

TEST(EngineReadE2, AbortOrRefusalThrowsAndClearsTheTransaction) {
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "queue refused" : "aborted");
        OnlineLine line(259, 128, DeviceMemory(128));
        if (refuse) {
            line.fake.SetQueueLimit(0);
        } else {
            line.fake.AbortAtFrame(3);
        }
        // A read has no return code for this case: the exception carries it, and the running
        // transaction must be cleared before it leaves the engine.
        EXPECT_THROW(line.engine.ReadE2(0, 20), TransactionAborted);
        EXPECT_FALSE(line.engine.HasRunningTransaction());
    }
}

TEST(EngineReadE2, AnInvalidShortAddressReadsNothing) {
    OnlineLine line(259, 128, DeviceMemory(128));
    line.engine.SetByte(15, 0xFF, true);  // unaddressed: 2 * 255 + 1 would be broadcast
    // The line is online and a device is there, so the empty rows come from the address check
    // alone. The result is still 0.
    EXPECT_EQ(line.engine.ReadE2(0, 20), 0);
    EXPECT_THAT(line.fake.Rows(), IsEmpty());
}

TEST(EngineMemory, WriteThenReadRoundTripsThroughTheDevice) {
    OnlineLine line(259, 128, DeviceMemory(128));
    // Fills the device copy with the real memory first, so the write below has to send only the
    // ten edited bytes, 0xB4 to 0xBD.
    ASSERT_EQ(line.engine.ReadE2(0, 127), 0);
    for (int offset = 20; offset < 30; ++offset)
        line.engine.SetByte(offset, static_cast<uint8_t>(0xA0 + offset), false);
    EXPECT_EQ(line.engine.WriteE2(0, 127), 0);
    EXPECT_EQ(DeviceCopy(line.engine), Image(line.engine));

    // A second engine with a fresh image reads the bytes back through the device, so the check
    // does not depend on what the writing engine believes it wrote.
    FakeDeviceEngine reader(259, 5, 128);
    line.fake.Attach(&reader);
    ASSERT_EQ(reader.ReadE2(0, 127), 0);
    const auto written = Image(line.engine);
    const auto read = Image(reader);
    // Offset 127 is left out because the reads and the write all stop at 126.
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + 127, written.begin()));
}

// ---------------------------------------------------------------------------
// IssueCommand

TEST(EngineIssueCommand, ReturnsTheBusAnswer) {
    FakeMarshaller fake;
    FakeDeviceEngine engine(259, 5, 128);
    fake.Attach(&engine);
    fake.SetOnline(true);
    // Both scripted devices look only at the opcode in the low byte and ignore the address. Opcode
    // 0x90 gets one answer, 0x91 gets two, and 0xA0 gets none.
    ScriptedBusDevice one([](uint8_t, uint32_t frame) -> uint16_t {
        return (frame & 0xFF) == 0x90 || (frame & 0xFF) == 0x91 ? 0x04 : kAnswerNoReply;
    });
    ScriptedBusDevice two(
        [](uint8_t, uint32_t frame) -> uint16_t { return (frame & 0xFF) == 0x91 ? 0x05 : kAnswerNoReply; });
    fake.AddBusDevice(&one);
    fake.AddBusDevice(&two);
    EXPECT_EQ(engine.IssueCommand(0x0B, 0x90, 16), 0x04);
    EXPECT_EQ(engine.IssueCommand(0x0B, 0xA0, 16), kAnswerNoReply);
    // The answers 0x04 and 0x05 collide, and the caller gets the multiple-reply code instead of
    // either value.
    EXPECT_EQ(engine.IssueCommand(0x0B, 0x91, 16), kAnswerMultipleReply);
    EXPECT_EQ(engine.IssueCommand(0x0B, 0x90, 17), 0x04);
    EXPECT_EQ(fake.Rows().back(), Row17(0x0B, 0x90, 0x04));
    EXPECT_EQ(engine.IssueCommand(0x0B, 0x90, 8), kAnswerNoReply);  // not a frame this tool sends
    // The four 16-bit and 17-bit commands left one row each; the refused 8-bit one left none.
    EXPECT_EQ(fake.Rows().size(), 4u);
    fake.AbortAtFrame(4);
    // An aborted command throws, so a caller can tell it from a device that simply did not answer.
    EXPECT_THROW(engine.IssueCommand(0x0B, 0x90, 16), TransactionAborted);
}

// ---------------------------------------------------------------------------
// Addresses, names, inputs

TEST(EngineShortAddress, AcceptsZeroTo63AndKeepsTheModifiedFlag) {
    for (const bool modified : {false, true}) {
        FakeDeviceEngine engine(259, 5, 128);
        engine.SetImageModified(modified);
        EXPECT_TRUE(engine.SetShortAddress(63));
        EXPECT_EQ(engine.GetShortAddress(), 63);
        // The address goes into both copies at once, so it does not appear as a difference for the
        // next write.
        EXPECT_EQ(DeviceCopy(engine)[15], 63);
        EXPECT_FALSE(engine.SetShortAddress(64));
        EXPECT_FALSE(engine.SetShortAddress(-1));
        // A refused address leaves the previous one in place.
        EXPECT_EQ(engine.GetShortAddress(), 63);
        EXPECT_EQ(engine.IsImageModified(), modified);
    }
    FakeDeviceEngine noImage;
    EXPECT_EQ(noImage.GetShortAddress(), 0);
}

TEST(EngineName, EventsAndModifiedFlag) {
    FakeMarshaller fake;
    FakeDeviceEngine engine(259, 5, 128);
    fake.Attach(&engine);
    // A fresh engine already counts as modified, so the flag is cleared to show that the rename
    // sets it.
    engine.SetImageModified(false);

    engine.SetName("Desk");
    EXPECT_STREQ(engine.GetName(), "Desk");
    EXPECT_TRUE(engine.IsImageModified());
    EXPECT_THAT(Codes(fake.Events()), ElementsAre(SystemEvent::NameChanged));

    engine.SetImageModified(false);
    // Setting the same text again is no change: the flag stays clear and no event is raised.
    engine.SetName("Desk");
    EXPECT_FALSE(engine.IsImageModified());
    EXPECT_EQ(fake.Events().size(), 1u);

    // Null removes the name. That counts as a modification but raises no NameChanged event, so the
    // count stays at one.
    engine.SetName(nullptr);
    EXPECT_EQ(engine.GetName(), nullptr);
    EXPECT_TRUE(engine.IsImageModified());
    EXPECT_EQ(fake.Events().size(), 1u);
}

TEST(EngineSubDeviceNames, AllocatedOnceAndBounded) {
    FakeDeviceEngine engine(259, 5, 128);
    engine.SetSubDeviceName(0, "early");  // no array yet
    engine.AllocateSubDeviceNames(3);
    // The second call is ignored and does not resize the array, so names already stored would
    // survive it.
    engine.AllocateSubDeviceNames(9);
    EXPECT_EQ(engine.GetSubDeviceNameCount(), 3);
    engine.SetSubDeviceName(1, "Door");
    engine.SetSubDeviceName(3, "beyond");
    engine.SetSubDeviceName(-1, "before");
    // A valid index without a name gives the same result as an index out of range, and callers
    // cannot tell the two apart.
    EXPECT_EQ(engine.GetSubDeviceName(0), std::nullopt);
    EXPECT_EQ(engine.GetSubDeviceName(1), "Door");
    EXPECT_EQ(engine.GetSubDeviceName(3), std::nullopt);
    EXPECT_EQ(engine.GetSubDeviceName(-1), std::nullopt);
}

TEST(EngineInputs, InfraredInputsCountOnlyWhenPresent) {
    FakeDeviceEngine engine(259, 5, 128);
    engine.SetTotalInputCount(15);
    // Seven of the 15 inputs are infrared, so 15 - 7 = 8 remain while they are disabled. The value
    // 0xFE has bit 0 clear, and 0x01 further down has only that bit set.
    engine.SetByte(14, 0xFE, false);
    EXPECT_EQ(engine.GetInputCount(), 8);
    EXPECT_TRUE(engine.IsIRDisabled());
    engine.SetByte(14, 0x01, false);
    EXPECT_EQ(engine.GetInputCount(), 15);
    EXPECT_FALSE(engine.IsIRDisabled());

    FakeDeviceEngine gear(0, 5, 128);  // no inputs at all: none, not -7
    EXPECT_EQ(gear.GetInputCount(), 0);
}

TEST(EngineInputs, Type338UsesItsInputMask) {
    FakeDeviceEngine engine(338, 5, 128);
    engine.SetTotalInputCount(15);
    // The mask 0x0F covers inputs 0 to 7: 0 to 3 are used and 4 to 7 are not. Inputs 8 to 14 have
    // no bit in it and count as used, up to the total of 15.
    engine.SetByte(17, 0x0F, false);
    for (int input = 0; input < 15; ++input) {
        EXPECT_EQ(engine.IsInputUsed(input), input < 4 || input >= 8) << input;
    }
    EXPECT_FALSE(engine.IsInputUsed(15));
    EXPECT_FALSE(engine.IsInputUsed(-1));
}

// ---------------------------------------------------------------------------
// Texts

TEST(EngineTexts, AppendActionTextByFlags) {
    struct Case {
        int flags;
        uint8_t address;
        const char* expected;
    };
    // Flag 1 adds the address and flag 2 the command. With 2 alone the address still appears if
    // bit 7 of the address byte is clear, as in 0x05, but not for 0x85. With 0 not even the word
    // "issues" is added.
    for (const Case& c :
         {Case{0, 0x05, "Key"}, Case{1, 0x05, "Key issues ADDR "}, Case{2, 0x85, "Key issues CMD"},
          Case{2, 0x05, "Key issues ADDR CMD"}, Case{3, 0x85, "Key issues ADDR CMD"}}) {
        std::string text = "Key";
        CpDaliDeviceEngine::AppendActionText(c.flags, c.address, text, "CMD", "ADDR ");
        EXPECT_EQ(text, c.expected) << "flags " << c.flags;
    }
}

TEST(EngineTexts, DescribeCommand) {
    FakeDeviceEngine engine(259, 5, 128);
    std::string address = "untouched", command = "untouched";
    // With the third argument false the address text passed in is left as it was, so callers must
    // not expect it to be cleared.
    engine.DescribeCommand(address, command, false, 0, 5, 0x01, 0);
    EXPECT_EQ(address, "untouched");

    // The command number is shown in decimal: 0x2A becomes 42.
    engine.DescribeCommand(address, command, true, 0, 0x2A, 0xC4, 0);
    EXPECT_EQ(address, "Extended Groups 3, ");
    EXPECT_EQ(command, "Command 42");

    engine.DescribeCommand(address, command, true, 0, 5, 0x01, 0);
    EXPECT_EQ(address, AddressByteText(0x01));
    EXPECT_EQ(command, DaliCommandText(5, 0x01, false));

    // From firmware 2.21 on, class 5 takes the low 7 bits of a parameter marked by bit 7.
    for (const int version : {(2 << 16) | 20, (2 << 16) | 21}) {
        engine.SetFirmwareVersion(version);
        engine.DescribeCommand(address, command, true, 0x0D, 3, 0x01, 0x85);
        const bool newRule = version >= ((2 << 16) | 21);
        // With 2.21, class 0x0D becomes 5 and the parameter 0x85 loses bit 7 and becomes 0x05.
        // With 2.20 both are passed on unchanged.
        EXPECT_EQ(command, newRule ? PseudoCommandText(5, 3, 0x05) : PseudoCommandText(0x0D, 3, 0x85))
            << std::hex << version;
    }
}

TEST(EngineTexts, DescribeKeyAction) {
    FakeDeviceEngine engine(259, 5, 128);
    // The first byte makes the difference between the records: 0x07 marks the key as not used. The
    // third byte is the address and the fourth the command.
    const uint8_t notUsed[] = {0x07, 0, 0x01, 5};
    const uint8_t plain[] = {0x00, 0, 0x03, 5};
    engine.SetBytes(32, 4, notUsed);
    engine.SetBytes(38, 4, plain);

    std::string text = "Key 1";
    engine.DescribeKeyAction(1, 32, 3, text);
    EXPECT_EQ(text, "Key 1 Not Used");

    text = "Key 2";
    // The record is the same as in the next call, but a first argument of 2 names an arc power
    // level where 1 looks up command 5. That argument is therefore not the key's number.
    engine.DescribeKeyAction(2, 38, 3, text);
    EXPECT_EQ(text, "Key 2 issues " + AddressByteText(0x03) + "Direct Arc Power Level");

    text = "Key 2";
    engine.DescribeKeyAction(1, 38, 2, text);
    EXPECT_EQ(text, "Key 2 issues " + AddressByteText(0x03) + DaliCommandText(5, 0x03, false));

    text = "Key 2";
    // Flags of 0 leave the text as it was, although the record does describe an action.
    engine.DescribeKeyAction(1, 38, 0, text);
    EXPECT_EQ(text, "Key 2");
}

// ---------------------------------------------------------------------------
// Lifetime

TEST(EngineLifetime, DestructionClosesThePropertyWindowAndWithdrawsRequests) {
    // In manual mode the requests stay queued until the test runs them, so the engine can be
    // destroyed while two are still waiting.
    FakeMarshaller fake(FakeMarshaller::Mode::Manual);
    FakeConfigurationContainer container;
    auto engine = std::make_unique<FakeDeviceEngine>(259, 5, 128);
    fake.Attach(engine.get());
    container.Bind(engine.get());
    EXPECT_EQ(engine->GetConfigurationContainer(), &container);
    ASSERT_TRUE(fake.QueueRequest(engine.get(), MarshalPriority::NewRequest));
    ASSERT_TRUE(fake.QueueRequest(engine.get(), MarshalPriority::NewRequest));
    engine.reset();
    EXPECT_EQ(container.CloseCount(), 1);
    // A request left behind would have the marshaller call into an engine that no longer exists.
    EXPECT_EQ(fake.QueuedCount(), 0);
    EXPECT_EQ(fake.RunUntilIdle(), 0);
}

TEST(EngineLifetime, NotifyChangedRaisesEvent0) {
    FakeMarshaller fake;
    FakeDeviceEngine engine(259, 5, 128);
    engine.NotifyChanged();  // not attached: nothing
    fake.Attach(&engine);
    engine.NotifyChanged();
    // Only the call made after attaching is recorded; the earlier one is not kept and delivered
    // later.
    EXPECT_THAT(fake.Events(), ElementsAre(EventRecord{SystemEvent::EngineChanged, 0}));
}

}  // namespace engine_test
