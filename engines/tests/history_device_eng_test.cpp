// The bus-history engine: collapsing, the checked record access, the display
// flags, the transmit queue through a fake marshaller, and the export texts
// byte for byte on a small fixture.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engines/history_device_eng.h"
#include "dali/dali_helpers.h"
#include "network/testing/fake_marshaller.h"
#include "network/transaction.h"
#include "network/ui_interfaces.h"

namespace history_device_eng_test {

// Feeds frames to CpHistoryDeviceEng, directly through RecordFrame or through its transmit queue,
// and checks the records, flags and export texts that come out. HistoryEngineTest sets the clock
// to 09:05:03 on 7 January 2024, so that texts with times can be compared byte for byte, and the
// export fixtures build on it. HistoryTransmit puts the engine on a marshaller in manual mode,
// where requests wait until RunUntilIdle serves them. The golden test compares the export of a
// long generated history with pinned sizes and hashes.
std::tm FixedTime(int hour, int minute, int second) {
    std::tm t{};
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_mday = 7;
    t.tm_mon = 0;
    t.tm_year = 2024 - 1900;
    return t;
}

class RecordingWindow : public IHistoryUI {
public:
    void SetEngine(IHistoryEngine* engine) override {
        engine_ = engine;
        ++calls;
    }
    // Starts as a marker that is neither null nor ever followed, so a null found later proves that
    // SetEngine(nullptr) was called.
    IHistoryEngine* engine_ = reinterpret_cast<IHistoryEngine*>(1);
    int calls = 0;
};

class FakeClipboard : public IClipboard {
public:
    // The text is kept even when the answer is false, so a refusal can be played without losing
    // what was offered.
    bool SetText(const std::string& value) override {
        text = value;
        return accept;
    }
    std::string text;
    bool accept = true;
};

// Binary mode brings the CR LF pairs back as they were written. A file that cannot be opened reads
// as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class HistoryEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        history.SetClock([] { return FixedTime(9, 5, 3); });
    }

    // One DALI frame of 16 bits.
    void Record(uint32_t frame, uint16_t answer, bool sentTwice, bool sentByPC) {
        history.RecordFrame(0, 16, frame, answer, sentTwice, sentByPC);
    }
    // A record's repeat counts the transmissions after the first, so a frame seen once gives 0.
    std::vector<int> Repeats() const {
        std::vector<int> repeats;
        for (const CHistoryRecord& r : history.GetRecords()) repeats.push_back(r.repeat);
        return repeats;
    }

    CpHistoryDeviceEng history;
};

TEST_F(HistoryEngineTest, ConsecutiveEqualFramesCollapse) {
    struct Step {
        uint32_t frame;
        uint16_t answer;
        bool twice;
        bool pc;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<int> repeats;  // one per record
    };
    // Frames collapse only when the frame, the answer and the sender all match those of the record
    // just before. Three single frames give repeat 2. Two frames each sent twice are four
    // transmissions, which gives 3. The answer 256 means that nothing answered.
    const std::vector<Case> cases = {
        {"same query three times",
         {{0x0190, 4, false, true}, {0x0190, 4, false, true}, {0x0190, 4, false, true}},
         {2}},
        {"a different answer starts a record", {{0x0190, 4, false, true}, {0x0190, 5, false, true}}, {0, 0}},
        {"sent twice, then twice again", {{0x0160, 256, true, true}, {0x0160, 256, true, true}}, {3}},
        {"seen on the line vs sent", {{0xFF05, 256, false, false}, {0xFF05, 256, false, true}}, {0, 0}},
        {"only consecutive frames",
         {{0xFF05, 256, false, true}, {0xFF00, 256, false, true}, {0xFF05, 256, false, true}},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        history.ClearRecords();
        for (const Step& s : c.steps) Record(s.frame, s.answer, s.twice, s.pc);
        EXPECT_EQ(Repeats(), c.repeats) << c.what;
        // The total counts records and not frames, so a collapsed frame does not raise it.
        EXPECT_EQ(history.GetTotalCount(), static_cast<int32_t>(c.repeats.size())) << c.what;
    }
}

TEST_F(HistoryEngineTest, CollapseKeepsTheTotalAndTakesTheNewTime) {
    int second = 0;
    // Each reading moves the clock on by one second. The first frame gets 23:59:00 and the second
    // 23:59:01, so the text expected below shows that the collapsed record took the later time and
    // that the clock is read once per frame.
    history.SetClock([&] { return FixedTime(23, 59, second++); });
    Record(0xFF05, 256, false, true);
    Record(0xFF05, 256, false, true);
    ASSERT_EQ(history.GetRecordCount(), 1);
    EXPECT_EQ(history.GetTotalCount(), 1);
    CHistoryRecord record;
    ASSERT_TRUE(history.GetRecord(1, record));
    EXPECT_STREQ(record.time.data(), "23:59:01 07/01/2024 ");
    EXPECT_EQ(record.kind, 1);
    EXPECT_EQ(record.sentByPC, 1);
    EXPECT_EQ(record.answer, 256);
}

TEST_F(HistoryEngineTest, RecordNumbersAreChecked) {
    CHistoryRecord record;
    // A marker value: a refused read must leave the caller's record as it was.
    record.frame = 77;
    EXPECT_FALSE(history.GetRecord(1, record));  // empty
    Record(0x0190, 4, false, true);
    Record(0x0191, 4, false, true);
    // Record numbers start at 1, so with two records held 0 is refused as well as 3.
    for (int32_t number : {0, -1, 3, 1 << 30}) {
        EXPECT_FALSE(history.GetRecord(number, record)) << number;
        EXPECT_EQ(record.frame, 77) << "outputs unchanged";
    }
    int32_t kind = 0, frame = 0;
    int16_t bits = 0, repeat = 0, answer = 0, sentByPC = 0;
    // Starts at 9 so that the 0 expected below proves it was written.
    uint8_t flag = 9;
    std::string time;
    ASSERT_TRUE(history.GetRecord(2, kind, bits, frame, repeat, time, flag, answer, sentByPC));
    EXPECT_EQ(frame, 0x0191);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(time, "09:05:03 07/01/2024 ");
}

TEST_F(HistoryEngineTest, ARepeatCountStopsAtItsLargestValueInsteadOfWrapping) {
    // The first frame makes the record with repeat 0, so kMaxRepeat frames reach kMaxRepeat - 1,
    // one short of the top.
    for (int i = 0; i < CpHistoryDeviceEng::kMaxRepeat; ++i) Record(0xFF05, 256, false, true);
    EXPECT_EQ(Repeats(), std::vector<int>{CpHistoryDeviceEng::kMaxRepeat - 1});
    // Adding two from one below the top would overshoot, so the count stops at kMaxRepeat. The
    // next frame still collapses into the same record and does not start a new one.
    Record(0xFF05, 256, true, true);  // sent twice: two more
    Record(0xFF05, 256, false, true);
    EXPECT_EQ(Repeats(), std::vector<int>{CpHistoryDeviceEng::kMaxRepeat});
    EXPECT_EQ(history.GetRecordCount(), 1);
}

TEST_F(HistoryEngineTest, ARecordIsReadWithTheCountsOfTheSameMoment) {
    CHistoryRecord record;
    CHistoryState state;
    // The read fails, yet the state is filled in, so a caller also learns the counts when the
    // record is not there.
    EXPECT_FALSE(history.GetRecord(1, record, state));
    EXPECT_EQ(state, (CHistoryState{0, 0, 0}));
    Record(0x0190, 4, false, true);
    Record(0x0191, 4, false, true);
    ASSERT_TRUE(history.GetRecord(2, record, state));
    EXPECT_EQ(record.frame, 0x0191);
    // The first two numbers follow the records held and the total; the third goes up by one with a
    // clear.
    EXPECT_EQ(state, (CHistoryState{2, 2, 0}));
    history.ClearRecords();
    Record(0x0192, 4, false, true);
    // Number 2 was valid before the clear. The state from the same call lets a caller tell this
    // from a number that never existed, as the clear count has moved from 0 to 1.
    EXPECT_FALSE(history.GetRecord(2, record, state));
    EXPECT_EQ(record.frame, 0x0191) << "unchanged";
    EXPECT_EQ(state, (CHistoryState{1, 1, 1})) << "a clear shows in the state";
    EXPECT_EQ(history.GetState(), state);
}

TEST_F(HistoryEngineTest, ClearStartsAgainAtRowOne) {
    Record(0x0190, 4, false, true);
    Record(0x0191, 4, false, true);
    history.ClearRecords(0, 1);
    EXPECT_EQ(history.GetRecordCount(), 0);
    // The total has to fall to 0 along with the records, because the export derives its row
    // numbers from it; otherwise the next record would not be row 1.
    EXPECT_EQ(history.GetTotalCount(), 0);
    Record(0x0192, 4, false, true);
    const std::string text = history.FormatExport(1);
    EXPECT_NE(text.find("\r\n1\tPC\t"), std::string::npos) << text;
}

TEST_F(HistoryEngineTest, NewDataFlagFollowsWindowAndSuspension) {
    Record(0x0190, 4, false, true);
    EXPECT_EQ(history.HasNewData(), 0) << "no window";
    // Neither a new record nor a clear raises the flag while no window is set.
    history.ClearRecords();
    EXPECT_EQ(history.HasNewData(), 0) << "clear without a window";

    RecordingWindow window;
    history.SetHistoryWindow(&window);
    Record(0x0190, 4, false, true);
    EXPECT_EQ(history.HasNewData(), 1);
    // The flag is put back by hand before each step, so that each check sees only what that step
    // did.
    history.SetNewData(0);

    history.SetDisplaySuspended(1);
    EXPECT_TRUE(history.IsDisplaySuspended());
    Record(0x0191, 4, false, true);
    EXPECT_EQ(history.HasNewData(), 0) << "suspended";
    // Resuming raises the flag, so that the window catches up with the record that came in while
    // the display was suspended.
    history.SetDisplaySuspended(0);
    EXPECT_EQ(history.HasNewData(), 1) << "resumed";
    history.SetNewData(0);
    history.ClearRecords();
    EXPECT_EQ(history.HasNewData(), 1) << "clear with a window";

    history.ClearHistoryWindow();
    history.SetNewData(0);
    Record(0x0192, 4, false, true);
    EXPECT_EQ(history.HasNewData(), 0);
}

TEST(HistoryEngine, DestructorTellsTheWindow) {
    RecordingWindow window;
    {
        CpHistoryDeviceEng history;
        history.SetHistoryWindow(&window);
        history.RecordFrame(0, 16, 0xFF05, 256, false, true);
    }
    // Exactly one call: SetHistoryWindow only stores the window and does not call it back, so the
    // one counted is the destructor's.
    EXPECT_EQ(window.calls, 1);
    EXPECT_EQ(window.engine_, nullptr);
}

TEST(HistoryEngine, NeverAnswersAndIsUiType8) {
    CpHistoryDeviceEng history;
    // Starts at 5, so the 256 below shows that PredictReply writes "no answer" itself even though
    // it returns 0.
    uint16_t answer = 5;
    EXPECT_EQ(history.PredictReply(0, 16, 0x0190, answer), 0);
    EXPECT_EQ(answer, 256);
    EXPECT_EQ(history.GetUIType(), 8);
    EXPECT_EQ(history.GetDeviceType(), 0xFFFF);
    EXPECT_EQ(history.GetSize(), 0);
}

TEST(HistoryEngine, TimestampHasTwoDigitFieldsAndATrailingBlank) {
    EXPECT_EQ(CpHistoryDeviceEng::FormatTimestamp(FixedTime(9, 5, 3)), "09:05:03 07/01/2024 ");
    std::tm t = FixedTime(23, 59, 59);
    t.tm_mday = 31;
    // tm_mon counts from 0, so 11 is printed as month 12.
    t.tm_mon = 11;
    EXPECT_EQ(CpHistoryDeviceEng::FormatTimestamp(t), "23:59:59 31/12/2024 ");
    // The text always fills its field: 8 characters of time, a blank, 10 of date and the trailing
    // blank make 20.
    EXPECT_EQ(CpHistoryDeviceEng().FormatTimestamp().size(), CHistoryRecord::kTimeLength);
}

// ---------------------------------------------------------------------------
// Transmit queue

// A history engine and a marshaller that serves requests when told; the
// engine has an owner once the test attaches it.
class HistoryTransmit : public ::testing::Test {
protected:
    // Left to the tests, because one of them first needs an engine without an owner.
    void Attach() {
        bus.Attach(&history);
        attached = true;
    }
    void TearDown() override {
        // Detaches only what a test attached, and does so while both the marshaller and the engine
        // still exist.
        if (attached) bus.Detach(&history);
    }

    FakeMarshaller bus{FakeMarshaller::Mode::Manual};
    CpHistoryDeviceEng history;
    bool attached = false;
};

TEST_F(HistoryTransmit, EachQueuedFrameIsItsOwnRequest) {
    Attach();
    ASSERT_TRUE(history.QueueFrame(16, 0xFF05));
    ASSERT_TRUE(history.QueueFrame(17, 0x019A));
    EXPECT_EQ(bus.QueuedCount(), 2);
    EXPECT_EQ(history.GetQueuedFrameCount(), 2u);
    // One request per queued frame, so two are served, and the rows come out in the order of
    // queueing.
    EXPECT_EQ(bus.RunUntilIdle(), 2);
    EXPECT_EQ(bus.Rows(), (std::vector<FrameRow>{Row16(0xFF, 0x05), Row17(0x01, 0x9A)}));
    // Both were recorded as the program's frames.
    ASSERT_EQ(history.GetRecordCount(), 2);
    CHistoryRecord second;
    ASSERT_TRUE(history.GetRecord(2, second));
    EXPECT_EQ(second.bits, 17);
    EXPECT_EQ(second.sentByPC, 1);
}

TEST_F(HistoryTransmit, FrameFlagsAndAnEmptyQueue) {
    Attach();
    ASSERT_TRUE(history.QueueFrame(16, 0x0105));
    ASSERT_TRUE(history.QueueFrame(8, 0x2A));
    uint8_t bits = 0, flag = 9;
    uint32_t frame = 0;
    // Calling this directly takes the frames out from behind the two waiting requests. The flag
    // says More while another frame follows, Last for the final one and None when the queue is
    // empty; the return value is 0 in all three cases.
    EXPECT_EQ(history.GetFrameToSend(bits, frame, flag), 0);
    EXPECT_EQ(flag, kFrameFlagMore);
    EXPECT_EQ(frame, 0x0105u);
    EXPECT_EQ(history.GetFrameToSend(bits, frame, flag), 0);
    EXPECT_EQ(flag, kFrameFlagLast);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(history.GetFrameToSend(bits, frame, flag), 0);
    EXPECT_EQ(flag, kFrameFlagNone);
    // The two requests now find nothing: nothing is sent.
    bus.RunUntilIdle();
    EXPECT_TRUE(bus.Rows().empty());
}

TEST_F(HistoryTransmit, RefusedFramesAreReportedAndNotKept) {
    // Without an owner there is nobody to ask for a transmission, so the frame must not stay in
    // the queue either.
    EXPECT_FALSE(history.QueueFrame(16, 0x0105)) << "no owner";
    EXPECT_EQ(history.GetQueuedFrameCount(), 0u);

    Attach();
    struct Bad {
        int bits;
        int32_t frame;
    };
    // Lengths of 8, 16 and 17 bits are used elsewhere in these tests; 0, 15 and 18 are refused.
    // The value must not be negative or too large for its length: 0x100 is one too many for 8 bits
    // and 0x10000 for 16. 0x1C005 is refused too, although 17 bits could hold it.
    for (const Bad& bad : {Bad{0, 1}, Bad{15, 1}, Bad{18, 1}, Bad{16, -1}, Bad{16, 0x10000}, Bad{17, 0x1C005},
                           Bad{8, 0x100}}) {
        EXPECT_FALSE(history.QueueFrame(bad.bits, bad.frame)) << bad.bits << " " << bad.frame;
    }
    EXPECT_EQ(bus.QueuedCount(), 0);

    // With room for one request the second is turned down, and its frame has to be taken back out
    // of the engine's queue. Otherwise the first request would find two frames waiting, and the
    // row check below would show it.
    bus.SetQueueLimit(1);
    EXPECT_TRUE(history.QueueFrame(16, 0x0105));
    EXPECT_FALSE(history.QueueFrame(16, 0x0106)) << "the marshaller refused";
    EXPECT_EQ(history.GetQueuedFrameCount(), 1u) << "the refused frame is not left behind";
    bus.RunUntilIdle();
    EXPECT_EQ(bus.Rows(), (std::vector<FrameRow>{Row16(0x01, 0x05)}));
}

// ---------------------------------------------------------------------------
// Export

class HistoryExportTest : public HistoryEngineTest {
protected:
    void Fixture() {
        // Five calls leave four records, since the two status queries collapse into one. The last
        // frame equals the first, but it is neither next to it nor sent by the program, so it
        // stays apart.
        Record(0xFF05, 256, false, true);  // RECALL MAX LEVEL, broadcast
        Record(0x0190, 4, false, true);    // QUERY STATUS, answered twice
        Record(0x0190, 4, false, true);
        Record(0x0160, 256, true, true);    // ADD TO GROUP 1, sent twice
        Record(0xFF05, 256, false, false);  // seen on the line
    }
    std::filesystem::path TempFile(const char* name) {
        return std::filesystem::temp_directory_path() /
               (std::string(name) + "-" + std::to_string(::getpid()) + ".csv");
    }
};

TEST_F(HistoryExportTest, ClipboardTextIsTabSeparatedWithCrLf) {
    Fixture();
    FakeClipboard clipboard;
    history.SetClipboard(&clipboard);
    // Format 1 goes to the clipboard and needs no path; format 2 goes to the file named.
    ASSERT_TRUE(history.ExportRecords({}, 1));
    // Addresses and groups are shown counting from 1: address byte 0x01 is short address 0 and
    // appears as Address 1, and command 0x60 is group 0 and appears as Group 1. The answer 4 is
    // written in binary as 00000100, and a missing one as a quoted blank. A repeat of 1 shows as
    // (x 2). The time loses its trailing blank here, while the file format keeps it.
    EXPECT_EQ(clipboard.text,
              "No\tSource\tDestination\tCommand\tQuery Reply\tTime & Date\tHEX\r\n"
              "1\tPC\tBroadcast \tRecall Max Level\t\" \"\t09:05:03 07/01/2024\tFF 05\r\n"
              "2\tPC\tAddress 1 (x 2)\tQuery Status\t00000100\t09:05:03 07/01/2024\t01 90\r\n"
              "3\tPC\tAddress 1 (x 2)\tAdd to Group 1\t\" \"\t09:05:03 07/01/2024\t01 60\r\n"
              "4\tBus\tBroadcast \tRecall Max Level\t\" \"\t09:05:03 07/01/2024\tFF 05\r\n");
}

TEST_F(HistoryExportTest, FileIsCommaSeparatedWithoutAFinalLineEnd) {
    Fixture();
    const auto path = TempFile("history");
    ASSERT_TRUE(history.ExportRecords(path, 2));
    EXPECT_EQ(ReadFile(path),
              "No, Source,Destination, Command, Query Reply, Time & Date, HEX\r\n"
              "1, PC, Broadcast , Recall Max Level, , 09:05:03 07/01/2024 ,FF 05\r\n"
              "2, PC, Address 1 (x 2), Query Status, 00000100, 09:05:03 07/01/2024 ,01 90\r\n"
              "3, PC, Address 1 (x 2), Add to Group 1, , 09:05:03 07/01/2024 ,01 60\r\n"
              "4, Bus, Broadcast , Recall Max Level, , 09:05:03 07/01/2024 ,FF 05");
    // An existing file is replaced.
    history.ClearRecords();
    ASSERT_TRUE(history.ExportRecords(path, 2));
    // The file held four rows before, so finding the header alone shows that the old content was
    // cut off and not merely overwritten at the front.
    EXPECT_EQ(ReadFile(path), CpHistoryDeviceEng::kFileHeader);
    std::filesystem::remove(path);
}

TEST_F(HistoryExportTest, EmptyHistoryGivesTheHeaderAlone) {
    FakeClipboard clipboard;
    history.SetClipboard(&clipboard);
    ASSERT_TRUE(history.ExportRecords({}, 1));
    EXPECT_EQ(clipboard.text, "No\tSource\tDestination\tCommand\tQuery Reply\tTime & Date\tHEX\r\n");
    EXPECT_EQ(history.FormatExport(2), "No, Source,Destination, Command, Query Reply, Time & Date, HEX");
}

TEST_F(HistoryExportTest, ClipboardAndFileFailuresAreReported) {
    Fixture();
    EXPECT_FALSE(history.ExportRecords({}, 1)) << "no clipboard";
    FakeClipboard clipboard;
    // A clipboard that is there but refuses the text has to be reported just like one that is
    // missing.
    clipboard.accept = false;
    history.SetClipboard(&clipboard);
    EXPECT_FALSE(history.ExportRecords({}, 1));

    // The directory does not exist, so the file cannot be opened. The failure comes as an
    // exception that carries the path and the system's error number.
    const auto path = std::filesystem::temp_directory_path() / "no-such-dir-quorell" / "h.csv";
    try {
        history.ExportRecords(path, 2);
        FAIL() << "no exception";
    } catch (const HistoryFileError& e) {
        EXPECT_EQ(e.Path(), path);
        EXPECT_NE(e.Error(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(HistoryExport, OnlyFieldsWithCommasOrQuotesAreQuoted) {
    // A field with a comma or a quote is wrapped in quotes, and each quote inside it is doubled,
    // so say "hi" grows by four characters. Blanks alone do not call for quoting.
    const std::pair<const char*, const char*> cases[] = {
        {"Address 1 ", "Address 1 "},         {"", ""},       {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""}, {",", "\",\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CpHistoryDeviceEng::QuoteCsvField(in), out) << in;
}

TEST_F(HistoryExportTest, RowNumbersCountFromTheTotal) {
    // Rows are numbered i + total - held; with nothing trimmed that is i.
    for (int i = 0; i < 3; ++i) Record(0x0100 + i, 256, false, true);
    const std::string text = history.FormatExport(2);
    EXPECT_NE(text.find("\r\n3, PC, Address 1 , Down"), std::string::npos) << text;
}

// A long, varied history (every address range, 8-, 16- and 17-bit frames, no
// answer, answers and collisions, repeats, frames sent twice and seen on the
// line, a clock that moves) exported as file and clipboard text: the bytes are
// those the export has always written, pinned by length and FNV-1a hash.
class HistoryExportGoldenTest : public HistoryEngineTest {
protected:
    static uint64_t Fnv1a(const std::string& bytes) {
        uint64_t hash = 14695981039346656037ull;
        // The bytes must be unsigned here: a negative char would be widened with its sign and
        // would disturb the upper bits of the hash.
        for (unsigned char c : bytes) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
        return hash;
    }
    void RecordVaried(int count) {
        // A fixed seed gives the same frames on every run. Changing a constant, or the order of
        // the steps in this method, changes the export and with it the pinned sizes and hashes.
        uint32_t seed = 12345;
        auto next = [&seed] {
            // The arithmetic is meant to wrap at 32 bits, which is well defined for unsigned
            // values.
            seed = seed * 1103515245u + 12345u;
            // Leaves out the lowest 8 bits, which repeat after short cycles in a generator of this
            // kind.
            return (seed >> 8) & 0xFFFF;
        };
        int second = 0;
        for (int i = 0; i < count; ++i) {
            // The clock moves on every seventh frame, so runs of records share a time. For 10000
            // frames that makes 1429 steps, ending at 23:23:49, so the hour never has to change.
            if (i % 7 == 0) {
                ++second;
                history.SetClock([second] { return FixedTime(23, (second / 60) % 60, second % 60); });
            }
            const uint32_t r = next();
            const int kind = i % 10;
            // In every ten frames one has 8 bits and one has 17; the other eight have 16.
            const uint8_t bits = kind == 8 ? 8 : kind == 9 ? 17 : 16;
            const uint32_t frame = bits == 8 ? (r & 0xFF) : r;
            // A third of the values give no answer (256), a third an answer byte taken from the
            // upper half of r, and the rest a collision (257).
            const uint16_t answer = r % 3 == 0 ? 256 : r % 3 == 1 ? static_cast<uint16_t>(r >> 8) : 257;
            const bool twice = (r & 0x100) != 0;
            const bool ours = (r & 0x200) != 0;
            history.RecordFrame(0, bits, frame, answer, twice, ours);
            // The same frame at once again, so that it collapses and the export also contains
            // repeat counts.
            if (r % 5 == 0) history.RecordFrame(0, bits, frame, answer, twice, ours);
        }
    }
};

TEST_F(HistoryEngineTest, RecordsTakeTheClocksTimeAsItMoves) {
    // The time text is reused while the second stays: any field that moves
    // (here the second, then the minute alone, then the day alone) shows.
    std::tm now = FixedTime(10, 20, 30);
    // The clock holds a reference to now, so the changes to its fields below take effect without
    // setting the clock again.
    history.SetClock([&now] { return now; });
    Record(0x0100, 256, false, true);
    now.tm_sec = 31;
    Record(0x0101, 256, false, true);
    now.tm_min = 21;
    Record(0x0102, 256, false, true);
    now.tm_mday = 8;
    Record(0x0103, 256, false, true);
    Record(0x0103, 256, false, true);  // collapses, same time
    const std::vector<CHistoryRecord> records = history.GetRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_STREQ(records[0].time.data(), "10:20:30 07/01/2024 ");
    EXPECT_STREQ(records[1].time.data(), "10:20:31 07/01/2024 ");
    EXPECT_STREQ(records[2].time.data(), "10:21:31 07/01/2024 ");
    EXPECT_STREQ(records[3].time.data(), "10:21:31 08/01/2024 ");
    // The second 0x0103 was merged into the fourth record, which is why five frames leave four
    // records.
    EXPECT_EQ(records[3].repeat, 1);
}

TEST(HistoryEngine, TheSystemClockStampsTodaysTime) {
    CpHistoryDeviceEng history;
    // No clock is set here, so the engine uses the system's. The times taken before and after
    // enclose both records, and as the second may change in between, either text is accepted.
    const std::time_t before = std::time(nullptr);
    history.RecordFrame(0, 16, 0x0100, 256, false, true);
    history.RecordFrame(0, 16, 0x0101, 256, false, true);
    const std::time_t after = std::time(nullptr);
    const std::vector<CHistoryRecord> records = history.GetRecords();
    ASSERT_EQ(records.size(), 2u);
    std::tm local{};
    localtime_r(&before, &local);
    const std::string early = CpHistoryDeviceEng::FormatTimestamp(local);
    localtime_r(&after, &local);
    const std::string late = CpHistoryDeviceEng::FormatTimestamp(local);
    for (const CHistoryRecord& r : records) {
        const std::string time = r.time.data();
        EXPECT_TRUE(time == early || time == late) << time;
    }
}

TEST_F(HistoryExportGoldenTest, ExportBytesAreUnchanged) {
    RecordVaried(10000);
    const auto path =
        std::filesystem::temp_directory_path() / ("history-golden-" + std::to_string(::getpid()) + ".csv");
    ASSERT_TRUE(history.ExportRecords(path, 2));
    const std::string file = ReadFile(path);
    std::filesystem::remove(path);
    FakeClipboard clipboard;
    history.SetClipboard(&clipboard);
    ASSERT_TRUE(history.ExportRecords({}, 1));

    // Ties the file to FormatExport, so the size and hash below pin both ways of getting the text.
    EXPECT_EQ(file, history.FormatExport(2));
    EXPECT_EQ(clipboard.text, history.FormatExport(1));
    EXPECT_EQ(file.size(), 845121u);
    EXPECT_EQ(Fnv1a(file), 12126806663424455303ull);
    EXPECT_EQ(clipboard.text.size(), 812391u);
    EXPECT_EQ(Fnv1a(clipboard.text), 17577557890010361702ull);
}

TEST_F(HistoryExportTest, AFileThatFillsUpIsAnError) {
    // /dev/full is a Linux device that opens normally and fails writes with ENOSPC, so the error
    // arises after the open has succeeded.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Neighbouring frames differ, also where the low byte goes from 255 back to 0, so all 2000
    // stay separate records and give a long text to write.
    for (int i = 0; i < 2000; ++i) Record(0x0100 + (i & 0xFF), 256, false, true);
    try {
        history.ExportRecords("/dev/full", 2);
        FAIL() << "no exception";
    } catch (const HistoryFileError& e) {
        EXPECT_EQ(e.Error(), ENOSPC);
    }
}

}  // namespace history_device_eng_test
