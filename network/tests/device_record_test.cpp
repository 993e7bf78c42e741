/*
 * Checks how an engine's state is written to a binary stream and read back: type, missing flag,
 * length-prefixed name, image, then a tail with a version and one string per input. Each test gets
 * its own compound file on disk; a record is written from one engine, taken out as bytes,
 * sometimes cut or altered, and read into a second engine that is compared with the first. Streams
 * keep one position for reading and writing, so the helpers rewind before data is read. Results
 * seen here are 0 for success, 1 for a stream that failed or ended early, and 2 for no stream or
 * nothing stored.
 */
#include "network/device_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/engine.h"
#include "network/testing/fake_engine.h"
#include "platform/storage/storage.h"

namespace device_record_test {

using platform::Storage;
using platform::Stream;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kReadWrite = platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kReadOnly = platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE;

// An engine with the base record operations.
class RecordEngine : public SilentEngine {
public:
    RecordEngine(int type, uint16_t size) : SilentEngine(type, 0, size) {}

    // Standard control gear: no tail at all.
    int WriteRecordExtra(Stream* stream) override {
        // A result of 2 from the tail is no failure: WriteRecord and ReadRecord still return 0 for
        // an engine that has none.
        return noTail ? 2 : CpDaliDeviceEngine::WriteRecordExtra(stream);
    }
    int ReadRecordExtra(Stream* stream) override {
        // The hook runs before any tail byte is read, so a test can see what the engine has
        // already taken over from the head of the record.
        if (onReadTail) onReadTail();
        return noTail ? 2 : CpDaliDeviceEngine::ReadRecordExtra(stream);
    }
    const char* GetName() override {
        // Gives a test a point inside WriteRecord at which it can break the stream.
        if (onGetName) onGetName();
        return CpDaliDeviceEngine::GetName();
    }

    Bytes Image() const { return Bytes(GetImage(), GetImage() + GetSize()); }
    // The second copy of the image stands for what the device holds; when it equals Image(), no
    // byte is waiting to be written.
    Bytes DeviceCopy() const { return Bytes(GetDeviceImage(), GetDeviceImage() + GetSize()); }
    void FillImage(uint8_t seed) {
        // The step of 7 gives neighbouring bytes different values, so an image shifted by one byte
        // fails the comparison. Seed 1 gives 1, 8, 15 and so on; at i = 37 the sum 260 wraps to 4.
        for (int i = 0; i < GetSize(); ++i) GetImage()[i] = static_cast<uint8_t>(seed + 7 * i);
    }
    // The tail stores one string per input but not how many there are, so a reader must be given
    // its inputs before ReadRecord, in the same number as the writer had.
    void GiveInputs(int count) {
        SetTotalInputCount(count);
        AllocateSubDeviceNames(count);
    }

    std::function<void()> onGetName;
    std::function<void()> onReadTail;
    bool noTail = false;
};

// Standard control gear of 128 bytes, whose record ends after the image.
class TaillessGear : public RecordEngine {
public:
    // noTail belongs to the base class, so it has to be set in the body and not in the initializer
    // list.
    TaillessGear() : RecordEngine(6, 128) { noTail = true; }
};

// Building a std::string from a null pointer is undefined, and the placeholder also keeps "no
// name" apart from an empty name in a comparison.
std::string Text(const char* text) { return text ? text : "<null>"; }
std::string Text(const std::optional<std::string>& text) { return text.value_or("<null>"); }

// The root storage is opened for exclusive use, so a test that wants to open the file again must
// release root_ first.
class DeviceRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The static counter outlives the fixture object, which is new for each test, and the
        // process id separates test programs running at the same time. Together they give each
        // test a file name of its own.
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("device_record_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".dal");
        root_ = platform::CreateDocfile(path_, kReadWrite | platform::STGM_CREATE);
    }
    void TearDown() override {
        // The storage has to let go of the file before it is removed. Tests that have already
        // released it leave a null pointer here, for which reset does nothing.
        root_.reset();
        std::filesystem::remove(path_);
    }

    std::shared_ptr<Stream> NewStream() {
        // Numbered names (s0, s1, ...) keep the streams of one test apart, since creating a stream
        // under an existing name fails.
        return root_->CreateStream("s" + std::to_string(streams_++), kReadWrite);
    }
    // A stream holding exactly these bytes, positioned at its start.
    std::shared_ptr<Stream> StreamOf(const Bytes& bytes) {
        auto stream = NewStream();
        Rewrite(*stream, bytes);
        return stream;
    }
    static void Rewrite(Stream& stream, const Bytes& bytes) {
        // Emptying the stream first matters when it is reused: 4 bytes written over 10 would
        // otherwise leave 6 old ones behind.
        stream.SetSize(0);
        stream.Seek(0, platform::STREAM_SEEK_SET);
        stream.Write(bytes.data(), bytes.size());
        stream.Seek(0, platform::STREAM_SEEK_SET);
    }
    static Bytes Contents(Stream& stream) {
        // The size is asked from the stream and not taken from its position, so the whole content
        // comes back wherever the last write ended. The position is at the end afterwards.
        Bytes bytes(static_cast<std::size_t>(stream.Stat().size));
        stream.Seek(0, platform::STREAM_SEEK_SET);
        EXPECT_EQ(stream.Read(bytes.data(), bytes.size()), bytes.size());
        return bytes;
    }
    // A successful write also clears the engine's modified mark, so this helper changes the engine
    // it is given. EXPECT is used because gtest's ASSERT macros cannot stand in a function that
    // returns a value.
    Bytes RecordOf(RecordEngine& engine) {
        auto stream = NewStream();
        EXPECT_EQ(engine.WriteRecord(stream.get()), 0);
        return Contents(*stream);
    }

    std::filesystem::path path_;
    std::shared_ptr<Storage> root_;
    int streams_ = 0;
};

// ---------------------------------------------------------------------------
// Layout

TEST_F(DeviceRecordTest, WritesTheLayoutByteForByte) {
    RecordEngine engine(300, 255);
    engine.FillImage(1);
    engine.SetFirmwareVersion((2 << 16) | 21);
    ASSERT_TRUE(engine.IsImageModified());

    Bytes bare = RecordOf(engine);
    ASSERT_EQ(bare.size(), 265u);  // 4 + 1 + 1 + 255 + 4
    // 300 is 0x012C, stored as four bytes with the low one first: 2C 01 00 00. The two zeros after
    // it are the missing flag and the name length.
    EXPECT_THAT(Bytes(bare.begin(), bare.begin() + 6), ::testing::ElementsAre(0x2C, 0x01, 0, 0, 0, 0));
    EXPECT_EQ(Bytes(bare.begin() + 6, bare.begin() + 261), engine.Image());
    // (2 << 16) | 21 is 0x00020015, which gives 15 00 02 00 in hexadecimal, low byte first.
    EXPECT_THAT(Bytes(bare.begin() + 261, bare.end()), ::testing::ElementsAre(21, 0, 2, 0));
    EXPECT_FALSE(engine.IsImageModified());

    // SetName marks the engine as modified again, so the last check of this test depends on the
    // second write and not on the first.
    engine.SetName("Desk");
    engine.GiveInputs(9);
    Bytes named = RecordOf(engine);
    ASSERT_EQ(named.size(), 278u);  // 4 + 1 + 1 + 4 + 255 + 4 + 9
    // The length counts the letters alone, with no terminator, and the image moves from offset 6
    // to 10.
    EXPECT_EQ(named[5], 4);
    EXPECT_EQ(std::string(named.begin() + 6, named.begin() + 10), "Desk");
    EXPECT_EQ(Bytes(named.begin() + 10, named.begin() + 265), engine.Image());
    // The version takes offsets 265 to 268, so the input names start at 269. An unnamed input
    // still takes one zero byte, its length.
    EXPECT_EQ(Bytes(named.begin() + 269, named.end()), Bytes(9, 0));  // nine unnamed inputs
    EXPECT_FALSE(engine.IsImageModified());
}

TEST_F(DeviceRecordTest, AnEngineWithoutTailEndsItsRecordAfterTheImage) {
    TaillessGear gear;
    gear.FillImage(2);
    Bytes record = RecordOf(gear);
    ASSERT_EQ(record.size(), 6u + 128);
    EXPECT_FALSE(gear.IsImageModified());

    TaillessGear reader;
    // The reader has to be tailless as well: an engine that expects a tail would look for a
    // version after the last image byte.
    EXPECT_EQ(reader.ReadRecord(StreamOf(record).get()), 0);
    EXPECT_EQ(reader.Image(), gear.Image());
    EXPECT_FALSE(reader.IsImageModified());
}

TEST_F(DeviceRecordTest, FirstFormatRecordHoldsOnlyTheHeadOfTheImage) {
    TaillessGear gear;
    gear.FillImage(3);
    Bytes record = RecordOf(gear);
    record.resize(6 + CpDaliDeviceEngine::kFirstFormatImageSize);  // the first format's layout

    TaillessGear reader;
    const Bytes defaults = reader.Image();
    // The mark must be set before the read, as nothing in the record itself tells the two formats
    // apart.
    reader.SetFirstRecordFormat(true);
    EXPECT_EQ(reader.ReadRecord(StreamOf(record).get()), 0);
    EXPECT_FALSE(reader.IsFirstRecordFormat()) << "good for one read";
    const Bytes image = reader.Image();
    const Bytes stored = gear.Image();
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 53), Bytes(stored.begin(), stored.begin() + 53));
    // Bytes 53 to 127 are not in the record and keep the values the engine was made with.
    EXPECT_EQ(Bytes(image.begin() + 53, image.end()), Bytes(defaults.begin() + 53, defaults.end()));
    // The device copy takes the defaults of the rest too, so no part of the image counts as
    // waiting to be written.
    EXPECT_EQ(reader.DeviceCopy(), image);

    // Without the mark the same record is cut short.
    TaillessGear second;
    // The engine asks for 128 image bytes and the record ends before that.
    EXPECT_EQ(second.ReadRecord(StreamOf(record).get()), 1);
    // A failed read clears the mark as well.
    TaillessGear third;
    third.SetFirstRecordFormat(true);
    // Three bytes do not even complete the four-byte type, so this read breaks off at the first
    // field.
    EXPECT_EQ(third.ReadRecord(StreamOf(Bytes{6, 0, 0}).get()), 1);
    EXPECT_FALSE(third.IsFirstRecordFormat());
}

TEST_F(DeviceRecordTest, CutsNamesLongerThan255SoTheRecordStaysAligned) {
    RecordEngine engine(259, 128);
    // The length is one byte. 300 would wrap to 44 in it, and a reader would then take the
    // remaining letters for image bytes.
    const std::string longName(300, 'n');
    engine.SetName(longName.c_str());
    Bytes record = RecordOf(engine);
    ASSERT_EQ(record.size(), 6u + 255 + 128 + 4);
    EXPECT_EQ(record[5], 255);

    RecordEngine reader(259, 128);
    EXPECT_EQ(reader.ReadRecord(StreamOf(record).get()), 0);
    EXPECT_EQ(Text(reader.GetName()), longName.substr(0, 255));
    EXPECT_EQ(reader.Image(), engine.Image());
}

TEST_F(DeviceRecordTest, MissingEngineKeepsItsStoredVersionApartFromTheFirmwareVersion) {
    RecordEngine engine(259, 128);
    engine.SetMissing(1);
    // The two versions differ so that the stored bytes show which one was written.
    engine.SetFirmwareVersion(0x10001);
    engine.SetMissingVersion(0x20003);
    Bytes record = RecordOf(engine);
    ASSERT_EQ(record.size(), 6u + 128 + 4);
    EXPECT_EQ(record[4], 1);
    // 0x20003 gives 03 00 02 00: a missing engine stores its missing version in the four bytes
    // that otherwise hold the firmware version.
    EXPECT_THAT(Bytes(record.end() - 4, record.end()), ::testing::ElementsAre(3, 0, 2, 0));

    RecordEngine reader(259, 128);
    // A value found nowhere in the record shows that the read leaves the firmware version alone.
    reader.SetFirmwareVersion(0x777);
    EXPECT_EQ(reader.ReadRecord(StreamOf(record).get()), 0);
    EXPECT_EQ(reader.IsMissing(), 1);
    EXPECT_EQ(reader.GetMissingVersion(), 0x20003);
    EXPECT_EQ(reader.GetFirmwareVersion(), 0x777);

    // Any nonzero flag byte is read as missing.
    record[4] = 7;
    RecordEngine odd(259, 128);
    EXPECT_EQ(odd.ReadRecord(StreamOf(record).get()), 0);
    EXPECT_EQ(odd.IsMissing(), 1);
    EXPECT_EQ(odd.GetMissingVersion(), 0x20003);
}

// An engine whose reading broke off holds the program's defaults: the file
// stores it as a design device, never as what a device holds.
TEST_F(DeviceRecordTest, AnEngineNotReadIsStoredAsMissing) {
    RecordEngine engine(259, 128);
    engine.SetNotRead(true);
    Bytes record = RecordOf(engine);
    EXPECT_EQ(record[4], 1);
    // The flag byte follows the mark at the time of writing and goes back to 0, since the engine
    // was not set missing itself.
    engine.SetNotRead(false);
    EXPECT_EQ(RecordOf(engine)[4], 0);
}

// ---------------------------------------------------------------------------
// Through a real network file

TEST_F(DeviceRecordTest, RoundTripsEveryFieldThroughACompoundFile) {
    RecordEngine engine(259, 128);
    engine.FillImage(3);
    engine.SetName("Kitchen");
    engine.SetFirmwareVersion((3 << 16) | 4);
    engine.GiveInputs(3);
    engine.SetSubDeviceName(0, "Door");
    engine.SetSubDeviceName(2, "Window");
    RecordEngine unnamed(260, 128);
    unnamed.FillImage(9);
    {
        auto devices = root_->CreateStorage("System", kReadWrite)->CreateStorage("Devices", kReadWrite);
        EXPECT_EQ(DeviceRecord::WriteRecordStream(engine, devices.get(), "1"), 0);
        EXPECT_EQ(DeviceRecord::WriteRecordStream(unnamed, devices.get(), "2"), 0);
        root_->Commit();
    }
    // The exclusive handle must be gone before the file can be opened again, and the commit above
    // has to come before that.
    root_.reset();

    auto file = platform::OpenDocfile(path_, kReadOnly);
    auto devices = file->OpenStorage("System", kReadOnly)->OpenStorage("Devices", kReadOnly);

    RecordEngine reader(259, 128);
    reader.GiveInputs(3);
    // The writer left input 1 unnamed, so this name shows what an empty stored string does to an
    // existing one.
    reader.SetSubDeviceName(1, "old");
    EXPECT_EQ(reader.ReadRecord(devices->OpenStream("1", kReadOnly).get()), 0);
    EXPECT_EQ(Text(reader.GetName()), "Kitchen");
    EXPECT_EQ(reader.IsMissing(), 0);
    EXPECT_EQ(reader.Image(), engine.Image());
    EXPECT_EQ(reader.DeviceCopy(), reader.Image());  // nothing left to write
    EXPECT_FALSE(reader.IsImageModified());          // though SetName marked it on the way
    EXPECT_EQ(reader.GetFirmwareVersion(), (3 << 16) | 4);
    EXPECT_EQ(Text(reader.GetSubDeviceName(0)), "Door");
    EXPECT_EQ(Text(reader.GetSubDeviceName(1)), "old");  // an empty input name keeps the old one
    EXPECT_EQ(Text(reader.GetSubDeviceName(2)), "Window");

    // No name stored: the engine keeps the name it has.
    RecordEngine second(260, 128);
    second.SetName("Panel 2");
    EXPECT_EQ(second.ReadRecord(devices->OpenStream("2", kReadOnly).get()), 0);
    EXPECT_EQ(Text(second.GetName()), "Panel 2");
    EXPECT_EQ(second.Image(), unnamed.Image());
}

TEST_F(DeviceRecordTest, AnotherCompoundFileReaderSeesTheSameBytes) {
    // scripts/install-deps.sh installs the independent reader: its absence is a failure.
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1"), 0)
        << "python3-olefile is missing; scripts/install-deps.sh installs it";
    RecordEngine engine(300, 255);
    engine.FillImage(5);
    engine.SetName("Desk");
    engine.GiveInputs(9);
    engine.SetSubDeviceName(4, "Blind");
    // Kept outside the block, because the bytes are compared after the storage has been closed.
    Bytes expected;
    {
        auto stream = root_->CreateStorage("System", kReadWrite)
                          ->CreateStorage("Devices", kReadWrite)
                          ->CreateStream("1", kReadWrite);
        ASSERT_EQ(engine.WriteRecord(stream.get()), 0);
        expected = Contents(*stream);
        root_->Commit();
    }
    root_.reset();

    const std::string command =
        "/usr/bin/python3 -c 'import sys, olefile; "
        "sys.stdout.write(olefile.OleFileIO(sys.argv[1]).openstream(\"System/Devices/1\").read().hex())' " +
        path_.string();
    std::string hex;
    // If the pipe cannot be opened, hex stays empty and the comparison below fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // The output is 566 digits without a line break, more than the 511 characters one fgets
        // call can take, so the pieces have to be joined.
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) hex += buffer;
        // A Python error, such as a stream that is not found, ends the process with a nonzero
        // status and shows up here.
        EXPECT_EQ(pclose(pipe), 0);
    }
    std::string ours;
    for (uint8_t byte : expected) {
        // Two digits and the terminator.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        ours += digits;
    }
    EXPECT_EQ(hex, ours);
    // "Blind" adds its five letters and no more: its length byte was already among the nine zero
    // bytes of the unnamed inputs.
    EXPECT_EQ(expected.size(), 278u + 5);
}

// ---------------------------------------------------------------------------
// Damaged records, and records of another id of the engine's class

// The class is chosen by the record's type; the engine may have been made with
// another id of that class (the factory makes control gear of ids such as 361
// with type 0). The stored id is the device's, and the tail is read after it.
TEST_F(DeviceRecordTest, TakesOverTheStoredTypeBeforeTheTail) {
    struct Case {
        int stored;
        int made;
    } cases[] = {{260, 259}, {361, 0}, {0xFFFE, 0xFFFE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        RecordEngine writer(c.stored, 128);
        writer.FillImage(4);
        writer.SetName("Hall");
        writer.SetFirmwareVersion(0x50006);
        writer.GiveInputs(1);
        writer.SetSubDeviceName(0, "Door");
        const Bytes record = RecordOf(writer);

        RecordEngine reader(c.made, 128);
        reader.GiveInputs(1);
        std::vector<int> typeWhenTailRead;
        // Notes the type at the moment the tail is read. The list is expected to hold one entry,
        // so a tail read twice would be noticed too.
        reader.onReadTail = [&] { typeWhenTailRead.push_back(reader.GetDeviceType()); };
        EXPECT_EQ(reader.ReadRecord(StreamOf(record).get()), 0);
        EXPECT_EQ(reader.GetDeviceType(), c.stored);
        EXPECT_THAT(typeWhenTailRead, ::testing::ElementsAre(c.stored));
        EXPECT_EQ(reader.Image(), writer.Image());
        EXPECT_EQ(Text(reader.GetName()), "Hall");
        EXPECT_EQ(reader.GetFirmwareVersion(), 0x50006);
        EXPECT_EQ(Text(reader.GetSubDeviceName(0)), "Door");
        // Writing the reader out again must give the same bytes, which also covers fields not
        // compared one by one.
        EXPECT_EQ(RecordOf(reader), record);
    }
}

// A family's tail is built from the record's field operations.
TEST_F(DeviceRecordTest, FamiliesWriteTheirTailFieldsWithTheRecordsFieldOperations) {
    RecordEngine engine(259, 128);
    // With the missing flag set, the version operations work on the missing version, in the writer
    // here and in the reader below.
    engine.SetMissing(1);
    engine.SetMissingVersion(0x10002);
    auto stream = NewStream();
    // The version and string writers return true on failure, while ReadStreamString returns a
    // number with 0 for success.
    EXPECT_FALSE(DeviceRecord::WriteFirmwareVersion(engine, stream.get()));
    EXPECT_FALSE(DeviceRecord::WriteStreamString(stream.get(), "Extra"));
    // Both fields are read in sequence from one shared position, so a single rewind is enough.
    stream->Seek(0, platform::STREAM_SEEK_SET);
    RecordEngine reader(259, 128);
    reader.SetMissing(1);
    EXPECT_FALSE(DeviceRecord::ReadFirmwareVersion(reader, stream.get()));
    EXPECT_EQ(reader.GetMissingVersion(), 0x10002);
    std::string text;
    EXPECT_EQ(DeviceRecord::ReadStreamString(stream.get(), text), 0);
    EXPECT_EQ(text, "Extra");
    EXPECT_EQ(DeviceRecord::ReadStreamString(stream.get(), text), 1) << "the stream has ended";
    EXPECT_TRUE(DeviceRecord::ReadFirmwareVersion(reader, stream.get()));
}

TEST_F(DeviceRecordTest, RejectsDamagedTruncatedAndOversizedRecordsWithoutTouchingTheEngine) {
    RecordEngine writer(259, 128);
    writer.FillImage(11);
    writer.SetName("Hall");
    writer.GiveInputs(2);
    writer.SetSubDeviceName(1, "Switch");
    const Bytes record = RecordOf(writer);
    // 6 head bytes, 4 letters of "Hall" and 128 image bytes make 138. The whole record has 150: a
    // version of 4, then 1 byte for the unnamed input and 7 for "Switch".
    const std::size_t tailStart = 6 + 4 + 128;

    // A fresh reader each time; a failure before the tail leaves it as it was.
    auto check = [&](const Bytes& bytes, int type, uint16_t size, bool untouched, const std::string& what) {
        SCOPED_TRACE(what);
        RecordEngine reader(type, size);
        reader.GiveInputs(2);
        // A name of its own lets the check tell an untouched engine from one that took over "Hall"
        // before the read failed.
        reader.SetName("Mine");
        const Bytes before = reader.Image();
        EXPECT_EQ(reader.ReadRecord(StreamOf(bytes).get()), 1);
        if (untouched) {
            EXPECT_EQ(Text(reader.GetName()), "Mine");
            EXPECT_EQ(reader.Image(), before);
        }
        EXPECT_TRUE(reader.IsImageModified());  // never reported as read
    };

    Bytes highHalf = record;
    // If the high half were dropped, the value would pass for the valid id 259.
    highHalf[2] = 0x01;  // 0x0001_0103: not an id in use
    check(highHalf, 259, 128, true, "type with its high half set");
    // The engine's image is larger than the record holds.
    check(record, 259, 255, true, "image larger than the stream");

    Bytes longName = record;
    // The name would need 256 bytes counted from the start of the record; the stream is cut to
    // 100.
    longName[5] = 250;  // the name would run past the end of the stream
    longName.resize(100);
    check(longName, 259, 128, true, "name longer than the stream");

    auto stream = NewStream();
    // Tries each length from 0 to 149. The full length is left out because that read succeeds.
    for (std::size_t length = 0; length < record.size(); ++length) {
        SCOPED_TRACE("cut to " + std::to_string(length));
        Rewrite(*stream, Bytes(record.begin(), record.begin() + static_cast<long>(length)));
        RecordEngine reader(259, 128);
        reader.GiveInputs(2);
        const Bytes before = reader.Image();
        EXPECT_EQ(reader.ReadRecord(stream.get()), 1);
        // From 138 bytes on the head and image are complete and may have been taken over, so for
        // those lengths the result and the modified mark are what counts.
        if (length < tailStart) {
            EXPECT_EQ(reader.Image(), before);
            EXPECT_EQ(reader.GetName(), nullptr);
        }
        EXPECT_TRUE(reader.IsImageModified());
    }
}

// ---------------------------------------------------------------------------
// Stream failures

TEST_F(DeviceRecordTest, ReportsMissingAndFailingStreams) {
    RecordEngine engine(259, 128);
    EXPECT_EQ(engine.WriteRecord(nullptr), 2);
    EXPECT_EQ(engine.ReadRecord(nullptr), 2);
    EXPECT_TRUE(engine.IsImageModified());

    // A stream that refuses writes: the save fails and the engine stays modified.
    {
        auto writable = root_->CreateStream("ro", kReadWrite);
        // Releases the exclusive handle so that the element, now present but empty, can be opened
        // read-only.
        writable.reset();
        auto readOnly = root_->OpenStream("ro", kReadOnly);
        EXPECT_EQ(engine.WriteRecord(readOnly.get()), 1);
        EXPECT_TRUE(engine.IsImageModified());
    }

    // A stream that fails half-way through the record (its element is destroyed
    // after the head was written).
    auto stream = root_->CreateStream("gone", kReadWrite);
    engine.SetName("Hall");
    engine.onGetName = [&] { root_->DestroyElement("gone"); };
    EXPECT_EQ(engine.WriteRecord(stream.get()), 1);
    EXPECT_TRUE(engine.IsImageModified());
    // Without this, later writes would run the hook again.
    engine.onGetName = nullptr;

    // A device stream that cannot be created is a failed save too.
    EXPECT_EQ(DeviceRecord::WriteRecordStream(engine, nullptr, "1"), 2);
    EXPECT_EQ(DeviceRecord::WriteRecordStream(engine, root_.get(), "ro"), 1);  // exists already
    root_->Commit();
    // The commit makes "ro" and the storage durable; then both the stream and the root are
    // released so the file can be opened read-only.
    stream.reset();
    root_.reset();
    auto readOnlyFile = platform::OpenDocfile(path_, kReadOnly);
    EXPECT_EQ(DeviceRecord::WriteRecordStream(engine, readOnlyFile.get(), "new"), 1);
    EXPECT_TRUE(engine.IsImageModified());
}

TEST_F(DeviceRecordTest, StreamStringsAndTheTypePeek) {
    struct Case {
        Bytes bytes;
        int result;
        std::string text;
    };
    // An empty string gives 2 and a short one 1, and both leave the output as it was, so a caller
    // can keep its old text. In the last row the length 2 stops the read before 'x'.
    const Case cases[] = {
        {{0}, 2, "untouched"},
        {{3, 'a', 'b'}, 1, "untouched"},
        {{}, 1, "untouched"},
        {{2, 'h', 'i', 'x'}, 0, "hi"},
    };
    for (const Case& c : cases) {
        std::string text = "untouched";
        EXPECT_EQ(DeviceRecord::ReadStreamString(StreamOf(c.bytes).get(), text), c.result);
        EXPECT_EQ(text, c.text);
    }

    auto stream = NewStream();
    // A null text is stored like an empty one, as a single zero byte, so the fields after it keep
    // their places.
    EXPECT_FALSE(DeviceRecord::WriteStreamString(stream.get(), nullptr));
    EXPECT_FALSE(DeviceRecord::WriteStreamString(stream.get(), "ab"));
    EXPECT_THAT(Contents(*stream), ::testing::ElementsAre(0, 2, 'a', 'b'));
    EXPECT_TRUE(DeviceRecord::WriteStreamString(nullptr, "ab"));

    RecordEngine engine(300, 255);
    auto record = StreamOf(RecordOf(engine));
    EXPECT_EQ(DeviceRecord::PeekDeviceType(record.get()), 300);
    // Seeking by 0 from the current position moves nothing and returns where the stream stands.
    // Peeking must restore it, or the ReadRecord below would start in the middle of the record.
    EXPECT_EQ(record->Seek(0, platform::STREAM_SEEK_CUR), 0u);  // back at the start
    RecordEngine reader(300, 255);
    EXPECT_EQ(reader.ReadRecord(record.get()), 0);
    EXPECT_EQ(DeviceRecord::PeekDeviceType(StreamOf({0x2C}).get()), std::nullopt);
    EXPECT_EQ(DeviceRecord::PeekDeviceType(StreamOf({0x2C, 0x01, 0}).get()), std::nullopt)
        << "the whole field";
    EXPECT_EQ(DeviceRecord::PeekDeviceType(StreamOf({0x2C, 0x01, 1, 0, 0}).get()), std::nullopt)
        << "an id above 0xFFFF is damage, not device 300";
    EXPECT_EQ(DeviceRecord::PeekDeviceType(nullptr), std::nullopt);
}

}  // namespace device_record_test
