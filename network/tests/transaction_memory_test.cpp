// Memory and configuration transactions on the fake marshaller: frame
// sequences as tables, answers, bounds and abort paths.

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <set>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dali/bus_answer.h"
#include "network/errors.h"
#include "network/transaction_memory.h"
#include "network/testing/fake_engine.h"
#include "network/testing/fake_marshaller.h"
#include "network/testing/fake_memory_device.h"

namespace transaction_memory_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Byte i holds 0x40 + i, so a value tells its own address: byte 20 is 0x54. The cast keeps the low
// eight bits, so a size above 192 wraps round to 0. Byte 15 comes out as 0x4F (79), above the
// highest short address 63, which is why tests that need an address there overwrite it.
std::vector<uint8_t> Pattern(std::size_t size) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(0x40 + i);
    return bytes;
}

// A requester on an online line with bus devices.
struct Bus {
    // The engine is attached before the line goes online. A Bus starts with no devices, so queries
    // stay unanswered until a test adds one with AddBusDevice.
    Bus() {
        fake.Attach(&requester);
        fake.SetOnline(true);
    }
    int Run(CTransaction& t) { return requester.RunTransaction(t); }

    // Members are destroyed in reverse order, so the requester goes before the marshaller it was
    // attached to. Keep the marshaller declared first.
    FakeMarshaller fake;
    FakeDeviceEngine requester;
};

// True only for a ComError that carries E_INVALIDARG. A ComError with another code or no exception
// at all gives false, and an exception of another type passes through and fails the calling test.
bool ThrowsInvalidArg(const std::function<void()>& make) {
    try {
        make();
    } catch (const platform::ComError& e) {
        return e.Error() == platform::E_INVALIDARG;
    }
    return false;
}

// ---------------------------------------------------------------------------
// CTransactionReadE2

TEST(ReadE2Transaction, ReadsARangeWithOneDtrPair) {
    // The address byte 0x0B is 2 * 5 + 1 for short address 5. The pointer is set once, with 20 in
    // the low frame and 0 in the high one, and the three 154 queries then rely on the device
    // stepping its pointer after each answer.
    Bus bus;
    FakeMemoryDevice device(5, Pattern(128));
    device.Memory()[15] = 5;
    bus.fake.AddBusDevice(&device);

    CTransactionReadE2 read(5, 128, 20, 3, false, true);
    EXPECT_EQ(bus.Run(read), 0);
    EXPECT_TRUE(read.HasAnswer());
    EXPECT_THAT(bus.fake.Rows(),
                ElementsAre(Row16(0xA3, 20), Row17(0xC5, 0), Row17(0x0B, 154, 0x54), Row17(0x0B, 154, 0x55),
                            Row17(0x0B, 154, 0x56), Row17(0x0B, 229, 2), Row17(0x0B, 230, 21)));
    // The answer to 229 is the major part and the answer to 230 the minor part, joined as major *
    // 65536 + minor.
    EXPECT_EQ(read.GetVersion(), 2 * 65536 + 21);

    // Both buffers start at 0xFF, a value the pattern does not give in the bytes read, so the
    // untouched neighbours 19 and 23 show that the copy lands at the memory addresses and stays
    // inside the range.
    std::vector<uint8_t> image(128, 0xFF), copy(128, 0xFF);
    EXPECT_EQ(read.CopyData(image, copy), 3);
    EXPECT_THAT(std::vector<uint8_t>(image.begin() + 19, image.begin() + 24),
                ElementsAre(0xFF, 0x54, 0x55, 0x56, 0xFF));
    EXPECT_EQ(image, copy);
}

TEST(ReadE2Transaction, AMissingAnswerOrCollisionEndsTheRead) {
    // The four cases cross two ways of failing at byte 21 with the size probe on and off. The
    // frames depend only on the way of failing; the probe changes how the end is reported.
    struct Case {
        const char* name;
        bool probe;
        bool collision;  // else the memory ends after the first byte
        bool answerFlag;
        int imageLength;
    };
    for (const Case& c :
         {Case{"no answer", false, false, false, 128}, Case{"collision", false, true, false, 128},
          Case{"no answer, probing", true, false, true, 21},
          Case{"collision, probing", true, true, true, 21}}) {
        SCOPED_TRACE(c.name);
        Bus bus;
        // A memory of 21 bytes ends at address 20, so the first byte of the range answers and the
        // second is silent. The collision case has the full 128 bytes, so only the collision can
        // stop it.
        std::vector<uint8_t> memory = Pattern(c.collision ? 128 : 21);
        memory[15] = 5;
        FakeMemoryDevice device(5, memory);
        if (c.collision) device.SetCollisionAt(21);
        bus.fake.AddBusDevice(&device);

        CTransactionReadE2 read(5, 128, 20, 3, false, true);
        // With the probe on, the failing byte counts as the end of the memory: the image length
        // drops from 128 to 21 and the read counts as answered. Without it the same failure leaves
        // the length at 128 and HasAnswer false.
        if (c.probe) read.EnableSizeProbe();
        EXPECT_EQ(bus.Run(read), 0);
        // Silence is asked again, with the pointer set to the byte again; a collision is not.
        std::vector<FrameRow> rows{Row16(0xA3, 20), Row17(0xC5, 0), Row17(0x0B, 154, 0x54)};
        if (c.collision) {
            rows.push_back(Row17(0x0B, 154, kAnswerMultipleReply));
        } else {
            // The first try has no pointer frames of its own, because the answer for byte 20
            // already moved the device on to 21. Only the repeats set the pointer again.
            for (int i = 0; i < CTransactionReadE2::kTries; ++i) {
                if (i > 0) rows.insert(rows.end(), {Row16(0xA3, 21), Row17(0xC5, 0)});
                rows.push_back(Row17(0x0B, 154, kAnswerNoReply));
            }
        }
        EXPECT_THAT(bus.fake.Rows(), ElementsAreArray(rows));
        EXPECT_EQ(read.HasAnswer(), c.answerFlag);
        EXPECT_EQ(read.GetImageLength(), c.imageLength);
        EXPECT_EQ(read.GetReadPosition(), 21);
        // Only the byte read is copied: the rest keeps what it held.
        std::vector<uint8_t> image(128, 0xFF);
        EXPECT_EQ(read.CopyData(image), 1);
        EXPECT_EQ(image[20], 0x54);
        EXPECT_EQ(image[21], 0xFF);
        EXPECT_EQ(image[22], 0xFF);
    }
}

// Answers lost on the line (the device moved its pointer on all the same): the byte is asked
// again at its own address, and the read ends only when it stays silent kTries times.
TEST(ReadE2Transaction, ALostAnswerIsAskedAgainAtItsByte) {
    struct Case {
        const char* name;
        // Repeats count as queries too. Without losses 0 to 2 are the data bytes, 3 the major and
        // 4 the minor version. With {2, 4}, query 2 is byte 22, 3 its repeat, 4 the lost major
        // version, 5 its repeat and 6 the minor one.
        std::set<int> lost;  // queries whose answer is lost, from 0
        bool answered;
        int version;
    };
    // Three silent tries on a data byte fail the whole read, while three on the minor version only
    // leave that part at 0: the data still counts as answered and the version is 2 * 65536.
    for (const Case& c : {Case{"second byte once", {1}, true, 2 * 65536 + 21},
                          Case{"second byte twice", {1, 2}, true, 2 * 65536 + 21},
                          Case{"second byte three times", {1, 2, 3}, false, 0},
                          Case{"last byte and the major version", {2, 4}, true, 2 * 65536 + 21},
                          Case{"the minor version three times", {4, 5, 6}, true, 2 * 65536}}) {
        SCOPED_TRACE(c.name);
        Bus bus;
        std::vector<uint8_t> memory = Pattern(128);
        memory[15] = 5;
        FakeMemoryDevice device(5, memory);
        device.LoseAnswers(c.lost);
        bus.fake.AddBusDevice(&device);

        CTransactionReadE2 read(5, 128, 20, 3, false, true);
        EXPECT_EQ(bus.Run(read), 0);
        EXPECT_EQ(read.HasAnswer(), c.answered);
        std::vector<uint8_t> image(128, 0xFF);
        if (c.answered) {
            EXPECT_EQ(read.CopyData(image), 3);
            EXPECT_THAT(std::vector<uint8_t>(image.begin() + 20, image.begin() + 23),
                        ElementsAre(0x54, 0x55, 0x56));
            EXPECT_EQ(read.GetVersion(), c.version);
        }
        // Every byte asked again was asked with the pointer set to it.
        const auto& rows = bus.fake.Rows();
        // The read starts at 20 and reaches 21 by the device's own stepping, so a pointer frame
        // for 21 can only come from a repeat and must follow a silent query. The loop starts at 1
        // because it looks at the row before.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            if (rows[i] == Row16(0xA3, 21)) {
                EXPECT_EQ(rows[i - 1], Row17(0x0B, 154, kAnswerNoReply));
            }
        }
    }
}

TEST(ReadE2Transaction, ProbeFromZeroFindsTheMemorySize) {
    Bus bus;
    FakeMemoryDevice device(5, {0x29});  // one byte of memory; address fixed at 5
    bus.fake.AddBusDevice(&device);
    // The range asks for three bytes from 0, but only byte 0 exists. The silence at 1 sets the
    // length to 1, and the read still counts as answered because the probe is on.
    CTransactionReadE2 read(5, 128, 0, 3, false, false);
    read.EnableSizeProbe();
    bus.Run(read);
    EXPECT_EQ(read.GetImageLength(), 1);
    EXPECT_TRUE(read.HasAnswer());
}

TEST(ReadE2Transaction, VolatileReadIsIndexedFromZero) {
    Bus bus;
    FakeMemoryDevice device(5, {});
    device.SetVolatile({1, 2, 3, 4, 5, 6, 7, 8, 9});
    bus.fake.AddBusDevice(&device);
    // Volatile bytes are read with query 155 instead of 154, and an image size of 0 is accepted
    // for them. The last argument asks for the version, yet no 229 or 230 frame follows.
    CTransactionReadE2 read(5, 0, 4, 3, true, true);  // no version for volatile reads
    bus.Run(read);
    EXPECT_THAT(bus.fake.Rows(), ElementsAre(Row16(0xA3, 4), Row17(0xC5, 0), Row17(0x0B, 155, 5),
                                             Row17(0x0B, 155, 6), Row17(0x0B, 155, 7)));
    // The byte read from address 4 lands in element 0, unlike a memory read, which is copied to
    // its own address. A destination shorter than the range takes what fits, here two of three
    // bytes.
    std::array<uint8_t, 3> flags{};
    EXPECT_EQ(read.CopyData(flags), 3);
    EXPECT_THAT(flags, ElementsAre(5, 6, 7));
    std::array<uint8_t, 2> tooShort{};
    EXPECT_EQ(read.CopyData(tooShort), 2);
}

TEST(ReadE2Transaction, UnansweredVersionQueriesLeaveZero) {
    Bus bus;
    std::vector<uint8_t> memory = Pattern(32);
    memory[15] = 5;
    FakeMemoryDevice device(5, memory);
    // The device stays silent to both version queries. The last frame is still 229, so once the
    // major version has no answer the minor one is not asked, and the version stays 0.
    device.SetVersion(-1, -1);
    bus.fake.AddBusDevice(&device);
    // Address 31 is the last byte of a 32-byte image, so this is also the highest range that image
    // allows.
    CTransactionReadE2 read(5, 32, 31, 1, false, true);
    bus.Run(read);
    EXPECT_EQ(bus.fake.Rows().back(), Row17(0x0B, 229));
    EXPECT_EQ(read.GetVersion(), 0);
}

TEST(ReadE2Transaction, RefusesRangesOutsideTheImageOrThePointer) {
    // For each size the full range is accepted, and then one byte too many, a start just past the
    // end and a much longer count are refused. With 128 the accepted range is 0 to 127, and start
    // 128 is already outside.
    for (const int size : {32, 64, 128, 255, 256}) {
        SCOPED_TRACE(size);
        EXPECT_NO_THROW(CTransactionReadE2(5, size, 0, size, false, false));
        EXPECT_TRUE(ThrowsInvalidArg([&] { CTransactionReadE2(5, size, 0, size + 1, false, false); }));
        EXPECT_TRUE(ThrowsInvalidArg([&] { CTransactionReadE2(5, size, size, 1, false, false); }));
        EXPECT_TRUE(ThrowsInvalidArg([&] { CTransactionReadE2(5, size, 0, 127 + size, false, false); }));
    }
    // The range alone ends at 250, inside the 255-byte image, so it is the trailing 0 and 10 that
    // get it refused.
    EXPECT_TRUE(ThrowsInvalidArg([] { CTransactionReadE2(5, 255, 200, 50, false, false, 0, 10); }));
    EXPECT_TRUE(ThrowsInvalidArg([] { CTransactionReadE2(64, 128, 0, 1, false, false); }));
    EXPECT_TRUE(ThrowsInvalidArg([] { CTransactionReadE2(5, 128, 0, 0, false, false); }));
    // Start -1 with two bytes ends inside the image, so a check of the end alone would let it
    // through.
    EXPECT_TRUE(ThrowsInvalidArg([] { CTransactionReadE2(5, 128, -1, 2, false, false); }));
}

TEST(ReadE2Transaction, AbortEndsWithMinusOne) {
    Bus bus;
    FakeMemoryDevice device(5, Pattern(128));
    device.Memory()[15] = 5;
    bus.fake.AddBusDevice(&device);
    // Frames count from 0, so aborting at 3 leaves exactly three rows: the two pointer frames and
    // the first data query.
    bus.fake.AbortAtFrame(3);
    CTransactionReadE2 read(5, 128, 20, 3, false, false);
    EXPECT_EQ(bus.Run(read), -1);
    EXPECT_EQ(read.GetState(), CTransaction::kAborted);
    EXPECT_EQ(bus.fake.Rows().size(), 3u);
}

// ---------------------------------------------------------------------------
// CTransactionWriteE2

// Working image and device copy of one engine, both starting equal.
struct Images {
    // Byte 15 holds the short address and is set before the device copy is taken, so the two
    // images differ nowhere until a test changes one of them.
    explicit Images(std::size_t size = 128) : working(Pattern(size)) {
        working[15] = 5;
        device = working;
    }
    std::vector<uint8_t> working;
    std::vector<uint8_t> device;
};

// Runs one write over the images and returns its frames. The transaction works through raw
// pointers into them, so the caller sees the updated device copy afterwards. No device is on the
// bus: the version query goes unanswered and the write carries on. An abortAt of -1 lets the run
// go to its end.
std::vector<FrameRow> WriteRows(Images& images, int start, int count, bool writeAll, int* state = nullptr,
                                int abortAt = -1) {
    Bus bus;
    bus.fake.AbortAtFrame(abortAt);
    CTransactionWriteE2 write(start, count, static_cast<int>(images.working.size()), writeAll);
    EXPECT_TRUE(write.SetImages(images.working.data(), images.device.data()));
    const int result = bus.Run(write);
    EXPECT_EQ(result, write.GetState() == CTransaction::kAborted ? -1 : 0);
    if (state) *state = write.GetState();
    return bus.fake.Rows();
}

// The range 11 with 117 bytes runs to 127, the end of the image. Frame 132 enables one write and
// 0xC3 carries the byte. Bytes 30 and 31 are neighbours, so one pointer frame serves both, but
// each gets its own enable.
TEST(WriteE2Transaction, WritesOnlyChangedBytes) {
    Images images;
    images.working[30] = 0x01;
    images.working[31] = 0x02;
    EXPECT_THAT(WriteRows(images, 11, 117, false),
                ElementsAre(Row17(0x0B, 229), Row16(0xA3, 30), Row17(0x0B, 132), Row17(0xC3, 0x01),
                            Row17(0x0B, 132), Row17(0xC3, 0x02)));
    EXPECT_EQ(images.device, images.working);
}

// Byte 31 between the two changes is sent again with its old value, which moves the pointer on to
// 32. This holds for a gap of one; a gap of two gets a new pointer frame instead.
TEST(WriteE2Transaction, RewritesOneUnchangedByteInsteadOfANewDtr) {
    Images images;
    images.working[30] = 0x01;
    images.working[32] = 0x03;
    const uint8_t unchanged = images.working[31];
    EXPECT_THAT(WriteRows(images, 11, 117, false),
                ElementsAre(Row17(0x0B, 229), Row16(0xA3, 30), Row17(0x0B, 132), Row17(0xC3, 0x01),
                            Row17(0x0B, 132), Row17(0xC3, unchanged), Row17(0x0B, 132), Row17(0xC3, 0x03)));
}

TEST(WriteE2Transaction, TwoUnchangedBytesGetANewDtr) {
    Images images;
    images.working[20] = 0x01;
    images.working[23] = 0x02;
    EXPECT_THAT(WriteRows(images, 11, 117, false),
                ElementsAre(Row17(0x0B, 229), Row16(0xA3, 20), Row17(0x0B, 132), Row17(0xC3, 0x01),
                            Row16(0xA3, 23), Row17(0x0B, 132), Row17(0xC3, 0x02)));
}

TEST(WriteE2Transaction, NothingChangedSendsOnlyTheVersionQuery) {
    Images images;
    EXPECT_THAT(WriteRows(images, 11, 117, false), ElementsAre(Row17(0x0B, 229)));
}

TEST(WriteE2Transaction, WriteAllSendsOneEnableForTheRun) {
    // Bytes 11, 13 and 14 equal the device copy and are sent all the same. Unlike a write of
    // changes, the run has a single enable, followed by the four data frames.
    Images images;
    images.device[12] = 0x00;  // differs or not, every byte goes
    EXPECT_THAT(WriteRows(images, 11, 4, true),
                ElementsAre(Row17(0x0B, 229), Row16(0xA3, 11), Row17(0x0B, 132),
                            Row17(0xC3, images.working[11]), Row17(0xC3, images.working[12]),
                            Row17(0xC3, images.working[13]), Row17(0xC3, images.working[14])));
    EXPECT_EQ(images.device[12], images.working[12]);
}

TEST(WriteE2Transaction, DeviceCopyChangesExactlyWhereWritten) {
    Images images;
    images.working[40] = 0x11;
    images.working[90] = 0x22;
    // Byte 10 differs from the device copy but lies before the range. It must be neither sent nor
    // marked as written, or the device copy would claim a value the device does not hold.
    images.working[10] = 0x33;  // outside the range
    std::vector<uint8_t> expected = images.device;
    expected[40] = 0x11;
    expected[90] = 0x22;
    WriteRows(images, 11, 117, false);
    EXPECT_EQ(images.device, expected);
}

// The version query takes its address from the working image (2 * 9 + 1 = 0x13), but enables take
// theirs from the device copy. Byte 15 is therefore enabled at the old 0x0B, and once 9 is written
// the copy changes and byte 30 is enabled at 0x13. Enabling byte 15 at the new address would miss
// the device.
TEST(WriteE2Transaction, ANewShortAddressTakesEffectForLaterEnables) {
    Images images;
    images.working[15] = 9;  // the version query goes to the new address already
    images.working[30] = 0x01;
    EXPECT_THAT(WriteRows(images, 11, 117, false),
                ElementsAre(Row17(0x13, 229), Row16(0xA3, 15), Row17(0x0B, 132), Row17(0xC3, 9),
                            Row16(0xA3, 30), Row17(0x13, 132), Row17(0xC3, 0x01)));
}

TEST(WriteE2Transaction, WriteRoundTripsIntoTheDeviceMemory) {
    Images images(64);
    images.device = images.working;
    Bus bus;
    FakeMemoryDevice device(5, images.working);
    bus.fake.AddBusDevice(&device);
    images.working[20] = 0xAA;
    images.working[21] = 0xBB;
    images.working[63] = 0xCC;  // the last byte of the image
    // Start 11 plus 53 bytes is 64, so the range ends exactly at the last byte of the image. The
    // written addresses show that the 41 unchanged bytes between 21 and 63 are skipped.
    CTransactionWriteE2 write(11, 53, 64, false);
    ASSERT_TRUE(write.SetImages(images.working.data(), images.device.data()));
    EXPECT_EQ(bus.Run(write), 0);
    EXPECT_EQ(device.Memory(), images.working);
    EXPECT_EQ(device.WrittenAddresses(), (std::vector<int>{20, 21, 63}));
}

TEST(WriteE2Transaction, NeverEnablesWritesWithoutAValidShortAddress) {
    Images images;
    // The working image still holds 5, so SetImages accepts it and the version query goes to 0x0B.
    // Byte 15 is then the first difference, its pointer is set, and the run aborts before the
    // enable that would need the device copy's address.
    images.device[15] = 0xFF;  // the device holds no short address
    int state = 0;
    // 2 * 255 + 1 would be the broadcast byte: every device would take the data.
    EXPECT_THAT(WriteRows(images, 11, 117, false, &state), ElementsAre(Row17(0x0B, 229), Row16(0xA3, 15)));
    EXPECT_EQ(state, CTransaction::kAborted);

    Images unaddressed;
    // A working image without a valid short address is refused up front, before a frame is sent,
    // as is a null image.
    unaddressed.working[15] = 0xFF;
    CTransactionWriteE2 write(11, 117, 128, false);
    EXPECT_FALSE(write.SetImages(unaddressed.working.data(), unaddressed.device.data()));
    EXPECT_FALSE(write.SetImages(nullptr, unaddressed.device.data()));
}

TEST(WriteE2Transaction, AbortKeepsTheDeviceCopyOfWhatWasWritten) {
    Images images;
    images.working[30] = 0x01;
    images.working[31] = 0x02;
    int state = 0;
    // Frames 0 to 3 are the version query, the pointer, the enable and the data for byte 30. The
    // device copy is updated byte by byte, not at the end, so after an abort the remaining
    // differences are what is still to be written.
    WriteRows(images, 11, 117, false, &state, 4);  // before the second Enable
    EXPECT_EQ(state, CTransaction::kAborted);
    EXPECT_EQ(images.device[30], 0x01);
    EXPECT_NE(images.device[31], 0x02);
}

TEST(WriteE2Transaction, RefusesRangesOutsideTheImageOrThePointer) {
    // 11 + 118 is 129, one past the image. The last line of the test shows the other side of the
    // bound, where 11 + 245 is exactly 256.
    EXPECT_TRUE(ThrowsInvalidArg([] { CTransactionWriteE2(11, 118, 128, false); }));
    EXPECT_TRUE(ThrowsInvalidArg([] { CTransactionWriteE2(11, 0, 128, false); }));
    // As for reading, 200 + 50 fits the image by itself, and the trailing 0 and 10 make the range
    // invalid.
    EXPECT_TRUE(ThrowsInvalidArg([] { CTransactionWriteE2(200, 50, 255, false, 0, 10); }));
    EXPECT_TRUE(ThrowsInvalidArg([] { CTransactionWriteE2(0, 4, 8, false); }));
    EXPECT_NO_THROW(CTransactionWriteE2(11, 245, 256, false));
}

// ---------------------------------------------------------------------------
// CTransactionReadConfig

std::vector<int> ConfigQueries() {
    // The three runs hold 12, 6 and 21 queries, 39 in all. The numbers between them, 156 to 159
    // and 166 to 175, are not asked.
    std::vector<int> queries;
    for (int q = 144; q <= 155; ++q) queries.push_back(q);
    for (int q = 160; q <= 165; ++q) queries.push_back(q);
    for (int q = 176; q <= 196; ++q) queries.push_back(q);
    return queries;
}

TEST(ReadConfigTransaction, ReadsThe39QueriesInOrder) {
    Bus bus;
    ScriptedBusDevice gear([](uint8_t, uint32_t frame) -> uint16_t {
        const int d = frame & 0xFF;
        // The answer is the query number less 100, so each one differs and none is 0: 144 gives 44
        // and 196 gives 96. A 0 in the result can then only mean a query that was not asked.
        return (frame >> 8) == 0x0B ? static_cast<uint16_t>(d - 100) : kAnswerNoReply;
    });
    bus.fake.AddBusDevice(&gear);
    CTransactionReadConfig read(5);
    EXPECT_EQ(bus.Run(read), 0);
    EXPECT_TRUE(read.HasAnswer());
    std::vector<FrameRow> expected;
    for (const int q : ConfigQueries()) {
        expected.push_back(Row16(0x0B, static_cast<uint8_t>(q), static_cast<uint16_t>(q - 100)));
    }
    EXPECT_THAT(bus.fake.Rows(), ElementsAreArray(expected));
    std::array<uint8_t, 128> answers{};
    ASSERT_TRUE(read.GetConfig(answers.data(), 128));
    for (int index = 0; index < 128; ++index) {
        // The answer to query q is stored at index q - 144, and indexes without a query stay 0.
        const int q = index + 144;
        const bool asked = (q <= 155) || (q >= 160 && q <= 165) || (q >= 176 && q <= 196);
        EXPECT_EQ(answers[index], asked ? q - 100 : 0) << "query " << q;
    }
}

TEST(ReadConfigTransaction, EndsOnSilenceOfStatusAndControlGearOrOnACollision) {
    {
        // Nobody there: QUERY STATUS and QUERY CONTROL GEAR, each asked three times.
        Bus bus;
        CTransactionReadConfig read(5);
        bus.Run(read);
        EXPECT_THAT(bus.fake.Rows(), ElementsAre(Row16(0x0B, 144), Row16(0x0B, 144), Row16(0x0B, 144),
                                                 Row16(0x0B, 145), Row16(0x0B, 145), Row16(0x0B, 145)));
        EXPECT_FALSE(read.HasAnswer());
        EXPECT_FALSE(read.IsComplete());
    }
    {
        Bus bus;
        // The gear answers 7 to everything but 154. Queries 144 to 154 make 11 frames: the
        // collision is not asked again, and HasAnswer is false in spite of the ten good answers
        // before it.
        ScriptedBusDevice gear([](uint8_t, uint32_t frame) -> uint16_t {
            return (frame & 0xFF) == 154 ? kAnswerMultipleReply : 7;
        });
        bus.fake.AddBusDevice(&gear);
        CTransactionReadConfig read(5);
        bus.Run(read);
        EXPECT_EQ(bus.fake.Rows().size(), 11u);
        EXPECT_EQ(bus.fake.Rows().back(), Row16(0x0B, 154, kAnswerMultipleReply));
        EXPECT_FALSE(read.HasAnswer());
        EXPECT_FALSE(read.IsComplete());
    }
}

// Lost answers: a value query is asked again up to three times, a yes/no
// query only when the status says yes; silence to QUERY STATUS alone is a
// status of 0 when QUERY CONTROL GEAR answers.
TEST(ReadConfigTransaction, LostAnswersAreAskedAgain) {
    struct Case {
        const char* name;
        uint16_t status;  // the gear's QUERY STATUS answer (kAnswerNoReply: silent)
        int query;        // the query that loses answers
        int lost;         // how many of its answers are lost (99: all)
        int rows;
        bool complete;
        uint8_t stored;  // answers[query - 144] afterwards
    };
    // A clean run is 39 frames and each repeat adds one. A value query that stays silent ends the
    // run: 12 frames up to 155, three for 160 to 162 and three tries of 163. The status values
    // 0x04 and 0x06 differ in bit 1, which decides whether silence to 146 is taken as a no or
    // asked again; even after three tries that silence is stored as 0 and the read is complete.
    const std::vector<Case> cases{
        {"value query, once", 0x04, 163, 1, 40, true, 9},
        {"value query, twice", 0x04, 163, 2, 41, true, 9},
        {"value query, always", 0x04, 163, 99, 12 + 3 + 3, false, 0},
        {"yes/no query, status no", 0x04, 146, 99, 39, true, 0},
        {"yes/no query, status yes", 0x06, 146, 99, 41, true, 0},
        {"yes/no query, status yes, once", 0x06, 146, 1, 40, true, 9},
        {"status, once", 0x04, 144, 1, 40, true, 0x04},
        {"status 0", kAnswerNoReply, 144, 0, 39 + 2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int lost = 0;
        Bus bus;
        ScriptedBusDevice gear([&c, &lost](uint8_t, uint32_t frame) -> uint16_t {
            const int d = frame & 0xFF;
            // Counts only the answers dropped so far, so the query is answered normally once the
            // case's number is used up. The last case has nothing to drop, because its status
            // answer is itself silence.
            if (d == c.query && lost < c.lost) {
                ++lost;
                return kAnswerNoReply;
            }
            if (d == 144) return c.status;
            return 9;
        });
        bus.fake.AddBusDevice(&gear);
        CTransactionReadConfig read(5);
        bus.Run(read);
        EXPECT_EQ(bus.fake.Rows().size(), static_cast<std::size_t>(c.rows));
        // This holds for the incomplete case too: HasAnswer says the gear is there, IsComplete
        // that the whole list was read.
        EXPECT_TRUE(read.HasAnswer());
        EXPECT_EQ(read.IsComplete(), c.complete);
        std::array<uint8_t, 128> answers{};
        ASSERT_TRUE(read.GetConfig(answers.data(), 128));
        EXPECT_EQ(answers[static_cast<std::size_t>(c.query - 144)], c.stored);
    }
}

TEST(ReadConfigTransaction, ArgumentsAndAbort) {
    // The address 63 is already refused here, while the tests of the memory read and the
    // configuration write use 64 as their first refused address.
    EXPECT_TRUE(ThrowsInvalidArg([] { CTransactionReadConfig(63); }));
    EXPECT_TRUE(ThrowsInvalidArg([] { CTransactionReadConfig(-1); }));
    CTransactionReadConfig read(5);
    // The buffer really has 129 bytes, so it is the length above 128 that is refused, not the
    // memory behind it.
    std::array<uint8_t, 129> buffer{};
    EXPECT_FALSE(read.GetConfig(buffer.data(), 129));
    EXPECT_FALSE(read.GetConfig(nullptr, 10));
    EXPECT_FALSE(read.GetConfig(buffer.data(), -1));

    Bus bus;
    bus.fake.AbortAtFrame(0);
    EXPECT_EQ(bus.Run(read), 0);  // the result says nothing; the state does
    EXPECT_EQ(read.GetState(), CTransaction::kAborted);
}

// ---------------------------------------------------------------------------
// CTransactionWriteConfig

struct GearImage {
    GearImage() {
        // Scene levels lie at 16 to 31 and the other levels at 42 to 47. The group bytes are
        // stored high byte last-but-first: 48 holds groups 8 to 15 and 49 groups 0 to 7, which
        // here gives the mask 0x8001, groups 0 and 15.
        image.fill(0);
        image[42] = 254;  // max
        image[43] = 85;   // min
        image[44] = 200;  // system failure
        image[45] = 128;  // power on
        image[46] = 3;    // fade time
        image[47] = 7;    // fade rate
        for (int n = 0; n < 16; ++n) image[16 + n] = static_cast<uint8_t>(100 + n);
        image[49] = 0x01;  // groups 0-7
        image[48] = 0x80;  // groups 8-15
    }
    std::array<uint8_t, 128> image;
};

// The frames of a configuration write of `g` (the power-on store as given).
std::vector<FrameRow> ConfigFrames(const GearImage& g, std::vector<FrameRow> powerOnStore) {
    std::vector<FrameRow> rows;
    // Max and min go out twice because DALI gear keeps max from falling below min. With 100 and 90
    // stored and 50 and 20 wanted, the first max is held at 90, min then drops to 20, and the
    // second max reaches 50.
    const int order[] = {0, 1, 0, 1, 2, 3, 4, 5};
    for (const int item : order) {
        // The image index is also the store command: item 0 is byte 42 and command 42. Only item
        // 3, the power-on level, has a store that varies, and its DTR frame is sent even when the
        // store is left out.
        rows.push_back(Row16(0xA3, g.image[42 + item]));
        if (item == 3) {
            rows.insert(rows.end(), powerOnStore.begin(), powerOnStore.end());
        } else {
            rows.push_back(Row16(0x0B, static_cast<uint8_t>(42 + item)));
        }
    }
    for (int n = 0; n < 16; ++n) {
        rows.push_back(Row16(0xA3, g.image[16 + n]));
        rows.push_back(Row16(0x0B, static_cast<uint8_t>(64 + n)));
    }
    // Each of the 16 groups gets one frame, 96 + group to join or 112 + group to leave, so old
    // memberships are cleared too. With 0x8001 group 0 sends 96, group 1 sends 113 and group 15
    // sends 111.
    const int mask = g.image[48] << 8 | g.image[49];
    for (int group = 0; group < 16; ++group) {
        rows.push_back(Row16(0x0B, static_cast<uint8_t>(((mask >> group) & 1 ? 96 : 112) + group)));
    }
    return rows;
}

// The bus has no device, so a version query sent during the run is not answered. With optionFirst
// the power-on option is set before the configuration instead of after it, and the frames must
// come out the same.
std::vector<FrameRow> RunWriteConfig(const GearImage& g, int legacy, int standard, bool optionFirst = false) {
    Bus bus;
    CTransactionWriteConfig write(5, 0, 128);
    if (optionFirst) write.SetPowerOnOption(static_cast<uint8_t>(legacy));
    EXPECT_TRUE(write.SetConfig(g.image.data(), 128));
    if (!optionFirst) write.SetPowerOnOption(static_cast<uint8_t>(legacy));
    write.SetStandardPowerOnStore(static_cast<uint8_t>(standard));
    EXPECT_EQ(bus.Run(write), 0);
    EXPECT_EQ(write.GetState(), CTransaction::kFinished);
    return bus.fake.Rows();
}

TEST(WriteConfigTransaction, WritesLevelsScenesAndGroups) {
    GearImage g;
    const auto rows = RunWriteConfig(g, 0, 0);
    // Eight level pairs make 16 frames, 16 scene pairs 32, and the groups 16.
    EXPECT_EQ(rows.size(), 64u);
    EXPECT_THAT(rows, ElementsAreArray(ConfigFrames(g, {Row16(0x0B, 45)})));
}

TEST(WriteConfigTransaction, StoresOnlyTheScenesAsked) {
    GearImage g;
    const std::vector<FrameRow> all = ConfigFrames(g, {Row16(0x0B, 45)});
    const auto sceneStores = [](const std::vector<FrameRow>& rows) {
        std::vector<int> scenes;
        for (const FrameRow& row : rows) {
            // The address check keeps DTR frames out, whose data is a level and could also fall
            // between 64 and 79.
            if (row.bits == 16 && row.address == 0x0B && row.data >= 64 && row.data < 80)
                scenes.push_back(row.data - 64);
        }
        return scenes;
    };
    for (const int count : {-3, 0, 1, 15, 16, 40}) {
        SCOPED_TRACE(count);
        Bus bus;
        CTransactionWriteConfig write(5, 0, 128);
        ASSERT_TRUE(write.SetConfig(g.image.data(), 128));
        write.SetSceneCount(count);
        EXPECT_EQ(bus.Run(write), 0);
        EXPECT_EQ(write.GetState(), CTransaction::kFinished);
        // Counts outside 0 to 16 are clamped, not refused: -3 stores no scene and 40 stores all
        // 16. A count of 1 leaves 64 - 2 * 15 = 34 frames.
        const int stored = std::clamp(count, 0, 16);
        std::vector<int> expected(static_cast<std::size_t>(stored));
        for (int n = 0; n < stored; ++n) expected[static_cast<std::size_t>(n)] = n;
        EXPECT_EQ(sceneStores(bus.fake.Rows()), expected);
        // Each scene left out drops its DTR and its store; levels and groups stay.
        EXPECT_EQ(bus.fake.Rows().size(), all.size() - 2 * static_cast<std::size_t>(16 - stored));
    }
}

TEST(WriteConfigTransaction, PowerOnLevelZeroOr255) {
    for (const uint8_t level : {uint8_t{0}, uint8_t{255}}) {
        SCOPED_TRACE(int{level});
        GearImage g;
        g.image[45] = level;
        // The version query comes before the whole write, not just before the power-on store. It
        // is sent for the levels 0 and 255 unless the option marks legacy firmware; the ordinary
        // level 128 goes out without it.
        auto version = [](std::vector<FrameRow> rows) {
            rows.insert(rows.begin(), Row17(0x0B, 229));
            return rows;
        };
        // The maker's 17-bit store, after a version query.
        EXPECT_THAT(RunWriteConfig(g, 0, 0), ElementsAreArray(version(ConfigFrames(g, {Row17(0x0B, 45)}))));
        // The standard store.
        EXPECT_THAT(RunWriteConfig(g, 0, 1), ElementsAreArray(version(ConfigFrames(g, {Row16(0x0B, 45)}))));
        // Legacy firmware: the DTR goes, the store does not.
        EXPECT_THAT(RunWriteConfig(g, 1, 0), ElementsAreArray(ConfigFrames(g, {})));
        // The order of SetConfig and SetPowerOnOption does not matter.
        EXPECT_EQ(RunWriteConfig(g, 0, 0, true), RunWriteConfig(g, 0, 0));
    }
}

TEST(WriteConfigTransaction, GroupMaskFromBytes49And48) {
    GearImage g;
    const auto rows = RunWriteConfig(g, 0, 0);
    // The group frames are the last 16 of the write, in group order, so the index in this vector
    // is the group number.
    std::vector<FrameRow> groups(rows.end() - 16, rows.end());
    EXPECT_EQ(groups.front(), Row16(0x0B, 96));
    for (int group = 1; group <= 14; ++group) EXPECT_EQ(groups[group], Row16(0x0B, 112 + group));
    EXPECT_EQ(groups.back(), Row16(0x0B, 96 + 15));
}

TEST(WriteConfigTransaction, ArgumentsAndAbort) {
    // The second argument must be 0 for this write: a start of 1 is refused even though the
    // address and the size are valid.
    EXPECT_TRUE(ThrowsInvalidArg([] { CTransactionWriteConfig(5, 1, 128); }));
    EXPECT_TRUE(ThrowsInvalidArg([] { CTransactionWriteConfig(64, 0, 128); }));
    CTransactionWriteConfig write(5, 0, 128);
    GearImage g;
    EXPECT_FALSE(write.SetConfig(nullptr, 128));
    EXPECT_FALSE(write.SetConfig(g.image.data(), 129));
    // With 49 bytes the last index is 48, so byte 49 with groups 0 to 7 would be missing. The
    // refused calls leave the object usable, and the next SetConfig succeeds.
    EXPECT_FALSE(write.SetConfig(g.image.data(), 49));  // shorter than the table's bytes
    ASSERT_TRUE(write.SetConfig(g.image.data(), 128));

    Bus bus;
    // The 20 frames are the 16 level frames and the pairs for scenes 0 and 1. As with the
    // configuration read, Run returns 0 after an abort, so callers must look at the state.
    bus.fake.AbortAtFrame(20);
    EXPECT_EQ(bus.Run(write), 0);
    EXPECT_EQ(write.GetState(), CTransaction::kAborted);
    EXPECT_EQ(bus.fake.Rows().size(), 20u);
}

}  // namespace transaction_memory_test
