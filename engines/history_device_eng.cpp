/*
 * Records the frames of the bus, sends frames queued through QueueFrame and exports the records as
 * text. A frame comes in through OnBusFrame and RecordFrame, which folds a repeat into the last
 * record. A queued frame needs a request from the owner and leaves through GetFrameToSend. lock_
 * guards the records, counters, transmit queue, window and clipboard pointers and the cached time
 * stamp. WriteExport makes the rows for both export targets and holds the lock only while it
 * copies, using clears_ to notice a clear in between.
 */
#include "engines/history_device_eng.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>

#include "dali/dali_helpers.h"
#include "network/engine_owner.h"
#include "dali/history_line.h"
#include "network/transaction.h"
#include "network/ui_interfaces.h"

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kEmptyClipboardReply = "\" \"";
// Records copied at a time by the export, and the bytes written to the file
// at a time.
constexpr std::size_t kExportChunk = 4096;
constexpr std::size_t kExportBufferBytes = 64 * 1024;
// Rows the clipboard text is sized from, and the room left beyond the estimate.
constexpr std::size_t kSizingRows = 1000;
constexpr double kSizingMargin = 1.1;

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Only the three listed lengths pass. An 8-bit frame of 0x1FF is refused, while 16 bits and the
// extended length share the limit 0xFFFF.
bool ValidFrame(int bits, int32_t frame) {
    if (bits != 8 && bits != 16 && bits != kExtendedFrameBits) return false;
    const int32_t maximum = bits == 8 ? 0xFF : 0xFFFF;
    return frame >= 0 && frame <= maximum;
}

// An error of 0 means no system reason is known, so the text then ends with the path.
std::string FileErrorText(const std::filesystem::path& path, int error) {
    std::string text = "Cannot write the history file " + path.string();
    if (error != 0) text += std::string(": ") + std::strerror(error);
    return text;
}

}  // namespace

HistoryFileError::HistoryFileError(const std::filesystem::path& path, int error)
    : std::runtime_error(FileErrorText(path, error)), path_(path), error_(error) {}

CpHistoryDeviceEng::CpHistoryDeviceEng() : CpDaliDeviceEngine(DeviceTypeId::kNoType, 0, 0) {
    // Room made up front keeps the vector from growing, and copying its records under lock_, until
    // this many are held.
    records_.reserve(kReservedRecords);
}

CpHistoryDeviceEng::~CpHistoryDeviceEng() {
    // Nothing may serve the engine while it goes.
    WithdrawRequests();
    IHistoryUI* window = nullptr;
    {
        std::lock_guard lock(lock_);
        window = std::exchange(window_, nullptr);
        records_.clear();
        transmit_.clear();
        total_ = 0;
    }
    // Told after the lock is released, so a window that answers with a call such as
    // ClearHistoryWindow finds lock_ free.
    if (window) window->SetEngine(nullptr);
}

// ---------------------------------------------------------------------------
// Bus

int CpHistoryDeviceEng::PredictReply(int, uint8_t, uint32_t, uint16_t& answer) {
    answer = kAnswerNoReply;
    return 0;
}

int CpHistoryDeviceEng::OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer,
                                   bool sentTwice, bool sentByUs) {
    return RecordFrame(relation, bits, frame, answer, sentTwice, sentByUs);
}

int CpHistoryDeviceEng::RecordFrame(int /*relation*/, uint8_t bits, uint32_t frame, uint16_t answer,
                                    bool sentTwice, bool sentByPC) {
    CHistoryRecord record;
    record.kind = HistoryKind::Command;
    record.bits = bits;
    record.frame = static_cast<int32_t>(frame);
    record.repeat = sentTwice ? 1 : 0;
    record.flag = 0;
    record.answer = static_cast<int16_t>(answer);
    record.sentByPC = sentByPC ? 1 : 0;
    {
        std::lock_guard lock(lock_);
        StampLocked(record.time);
        if (!records_.empty() && records_.back().SameFrameAs(record)) {
            // repeat counts the sendings after the first. A frame sent twice starts at 1; the same
            // frame sent once more gives 1 + 1 + 0 = 2, and sent twice again 2 + 1 + 1 = 4. The
            // sum is made as int and capped before it is narrowed to 16 bits.
            const int repeat = records_.back().repeat + 1 + (sentTwice ? 1 : 0);
            record.repeat = static_cast<int16_t>(std::min<int>(repeat, kMaxRepeat));
            // The whole record is replaced, so a folded row shows the time of the latest sending.
            // total_ stays, because no row was added.
            records_.back() = record;
        } else {
            records_.push_back(record);
            ++total_;
        }
        if (window_ && !displaySuspended_.load()) newData_.store(1);
    }
    return 0;
}

// The caller holds lock_, which guards clock_ and the cached stamp. A set clock gives broken-down
// time, compared field by field; without one the raw second is compared, so localtime_r runs only
// when it has changed.
void CpHistoryDeviceEng::StampLocked(std::array<char, CHistoryRecord::kTimeLength + 1>& time) {
    // The text changes once a second: it is formatted again only then, not for
    // every frame of a busy line.
    if (clock_) {
        const std::tm now = clock_();
        if (!stampValid_ || !SameSecond(now, stampTime_)) {
            stampTime_ = now;
            SetStamp(FormatTimestamp(now));
        }
    } else {
        const std::time_t now = std::time(nullptr);
        if (!stampValid_ || now != stampSecond_) {
            std::tm local{};
            localtime_r(&now, &local);
            stampSecond_ = now;
            SetStamp(FormatTimestamp(local));
        }
    }
    time = stamp_;
}

void CpHistoryDeviceEng::SetStamp(const std::string& text) {
    // Filling first clears what a longer earlier text left behind. The array is one longer than
    // the copy limit, so the last byte stays zero and the stamp can be read as a C string.
    stamp_.fill('\0');
    // At most the record's 20 characters, as a record holds them.
    std::strncpy(stamp_.data(), text.c_str(), CHistoryRecord::kTimeLength);
    stampValid_ = true;
}

// Compares just the fields that FormatTimestamp prints; a difference in the others could not
// change the text.
bool CpHistoryDeviceEng::SameSecond(const std::tm& a, const std::tm& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour && a.tm_mday == b.tm_mday &&
           a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

// With two frames queued the calls give kFrameFlagMore, then kFrameFlagLast, then kFrameFlagNone.
// In the last case bits and frame are not written, so the caller must look at flag first.
int CpHistoryDeviceEng::GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    std::lock_guard lock(lock_);
    if (transmit_.empty()) {
        flag = kFrameFlagNone;
        return 0;
    }
    const QueuedFrame next = transmit_.front();
    transmit_.pop_front();
    bits = static_cast<uint8_t>(next.bits);
    frame = static_cast<uint32_t>(next.frame);
    flag = transmit_.empty() ? kFrameFlagLast : kFrameFlagMore;
    return 0;
}

void CpHistoryDeviceEng::AttachSystem(IEngineOwner* owner) {
    // A null owner is ignored and does not detach the present one.
    if (owner) SetSystem(owner);
}

bool CpHistoryDeviceEng::QueueFrame(int bits, int32_t frame) {
    if (!ValidFrame(bits, frame)) return false;
    std::lock_guard lock(lock_);
    IEngineOwner* owner = GetSystem();
    if (!owner) return false;
    // Queued before the request is made, so that whoever serves the request finds the frame. lock_
    // is held through both steps: GetFrameToSend cannot take the frame in between, and the
    // pop_back below removes exactly this one. QueueRequest therefore runs with lock_ held.
    transmit_.push_back(QueuedFrame{frame, static_cast<int16_t>(bits)});
    if (owner->QueueRequest(this, MarshalPriority::NewRequest)) return true;
    // Without its request the frame would wait for somebody else's.
    transmit_.pop_back();
    return false;
}

std::size_t CpHistoryDeviceEng::GetQueuedFrameCount() const {
    std::lock_guard lock(lock_);
    return transmit_.size();
}

// ---------------------------------------------------------------------------
// Records

int32_t CpHistoryDeviceEng::GetRecordCount() const {
    std::lock_guard lock(lock_);
    return static_cast<int32_t>(records_.size());
}

int32_t CpHistoryDeviceEng::GetTotalCount() const {
    std::lock_guard lock(lock_);
    return total_;
}

// Numbers start at 1: number 1 reads index 0. For 0, a negative number or one past the end, record
// is left as it was.
bool CpHistoryDeviceEng::GetRecord(int32_t number, CHistoryRecord& record) const {
    std::lock_guard lock(lock_);
    if (number < 1 || static_cast<std::size_t>(number) > records_.size()) return false;
    record = records_[static_cast<std::size_t>(number - 1)];
    return true;
}

bool CpHistoryDeviceEng::GetRecord(int32_t number, int32_t& kind, int16_t& bits, int32_t& frame,
                                   int16_t& repeat, std::string& time, uint8_t& flag, int16_t& answer,
                                   int16_t& sentByPC) const {
    CHistoryRecord record;
    // The outputs are filled from a private copy after the lock is released; on false none of them
    // is touched.
    if (!GetRecord(number, record)) return false;
    kind = record.kind;
    bits = record.bits;
    frame = record.frame;
    repeat = record.repeat;
    time = record.time.data();
    flag = record.flag;
    answer = record.answer;
    sentByPC = record.sentByPC;
    return true;
}

// State and record are taken under one lock, so they belong to the same moment. The state is
// filled in even when the number is out of range and the result is false.
bool CpHistoryDeviceEng::GetRecord(int32_t number, CHistoryRecord& record, CHistoryState& state) const {
    std::lock_guard lock(lock_);
    state = CHistoryState{static_cast<int32_t>(records_.size()), total_, clears_};
    if (number < 1 || static_cast<std::size_t>(number) > records_.size()) return false;
    record = records_[static_cast<std::size_t>(number - 1)];
    return true;
}

CHistoryState CpHistoryDeviceEng::GetState() const {
    std::lock_guard lock(lock_);
    return CHistoryState{static_cast<int32_t>(records_.size()), total_, clears_};
}

std::vector<CHistoryRecord> CpHistoryDeviceEng::GetRecords() const {
    std::lock_guard lock(lock_);
    return records_;
}

// Both arguments are ignored and frames waiting to be sent stay queued. clears_ is never reset
// here, so a reader can tell a list that was cleared and refilled from one that only grew. Unlike
// RecordFrame, this marks new data even while the display is suspended.
void CpHistoryDeviceEng::ClearRecords(int, int) {
    std::lock_guard lock(lock_);
    records_.clear();
    total_ = 0;
    ++clears_;
    if (window_) newData_.store(1);
}

// ---------------------------------------------------------------------------
// Export

template <typename Sink>
void CpHistoryDeviceEng::WriteExport(int mode, Sink&& sink) const {
    // Any mode other than kClipboardMode gives the file format.
    const bool clipboard = mode == kClipboardMode;
    int32_t held = 0;
    int32_t total = 0;
    uint64_t clears = 0;
    {
        // The three values are taken together and fix the extent of the export. Records that
        // arrive later are left out, so a busy line cannot keep the loop running.
        std::lock_guard lock(lock_);
        held = static_cast<int32_t>(records_.size());
        total = total_;
        clears = clears_;
    }
    sink(std::string_view(clipboard ? kClipboardHeader : kFileHeader));

    const CHistoryLineProcessing formatter;
    HistoryLineTexts line;
    std::string row;
    std::vector<CHistoryRecord> chunk;
    chunk.reserve(std::min<std::size_t>(static_cast<std::size_t>(held), kExportChunk));
    // No increment here: the row loop below advances first, which after a chunk is the index of
    // the next one. With 10000 records the chunks hold 4096, 4096 and 1808.
    for (int32_t first = 0; first < held;) {
        {
            // The records are copied a chunk at a time: formatting a long
            // history neither holds up the marshaller's recording nor copies
            // the whole list. Records are only appended (or the last one
            // collapsed) until a clear, which takes the rows not yet written.
            std::lock_guard lock(lock_);
            // Must be checked before the iterators are made, since after a clear first may lie
            // past the end. A size check would miss a list that has filled up again. Rows already
            // given to the sink stay there.
            if (clears_ != clears) break;
            const auto begin = records_.begin() + first;
            const auto count = std::min<std::size_t>(static_cast<std::size_t>(held - first), kExportChunk);
            chunk.assign(begin, begin + static_cast<std::ptrdiff_t>(count));
        }
        for (const CHistoryRecord& r : chunk) {
            ++first;
            // first has just been incremented, so it counts from 1. With held and total both 3 the
            // rows are numbered 1, 2 and 3. Both are the values taken at the start, so frames
            // recorded meanwhile do not shift the numbers.
            formatter.FormatLine(r.kind, r.bits, first + total - held, static_cast<uint32_t>(r.frame),
                                 r.repeat, r.answer, r.sentByPC != 0, r.time.data(), r.flag, line);
            const std::string_view source = r.sentByPC ? "PC" : "Bus";
            row.clear();
            if (clipboard) {
                row.append(line.number).append(1, '\t').append(source).append(1, '\t');
                row.append(line.destination).append(1, '\t').append(line.command).append(1, '\t');
                row.append(line.reply.empty() ? std::string_view(kEmptyClipboardReply)
                                              : std::string_view(line.reply));
                row.append(1, '\t').append(line.time).append(1, '\t').append(line.hex);
                row.append(kLineEnd);
            } else {
                // The fields' irregular blanks are the file's format:
                // "%s, %s, %s, %s, %s, %s ,%s", each line after the header
                // starting with the line end of the one before.
                row.append(kLineEnd);
                AppendCsvField(row, line.number);
                row.append(", ").append(source).append(", ");
                AppendCsvField(row, line.destination);
                row.append(", ");
                AppendCsvField(row, line.command);
                row.append(", ");
                AppendCsvField(row, line.reply);
                row.append(", ");
                AppendCsvField(row, line.time);
                row.append(" ,");
                AppendCsvField(row, line.hex);
            }
            // Called without lock_, so a slow or throwing sink does not hold up recording.
            sink(std::string_view(row));
        }
    }
}

std::string CpHistoryDeviceEng::FormatExport(int mode) const {
    // Sized once from the length of the first rows: growing a long history's
    // text by doubling would hold up to three times the text at a step.
    const auto held = static_cast<std::size_t>(GetRecordCount());
    std::string text;
    std::size_t pieces = 0;
    WriteExport(mode, [&](std::string_view piece) {
        text.append(piece);
        // The header is a piece too, so this is true once, after 1000 rows. If the pieces average
        // 80 bytes and 10000 records are held, it reserves 80 * 10001 * 1.1 = 880088 bytes. held
        // may differ slightly from the count WriteExport takes itself, which affects only the
        // estimate.
        if (++pieces == kSizingRows + 1 && held > kSizingRows) {
            const double perPiece = static_cast<double>(text.size()) / static_cast<double>(pieces);
            text.reserve(static_cast<std::size_t>(perPiece * static_cast<double>(held + 1) * kSizingMargin));
        }
    });
    return text;
}

bool CpHistoryDeviceEng::ExportRecords(const std::filesystem::path& path, int mode) {
    if (mode == kClipboardMode) {
        IClipboard* clipboard = nullptr;
        {
            // Only the pointer is read under the lock. FormatExport takes lock_ itself, and
            // SetText runs without it.
            std::lock_guard lock(lock_);
            clipboard = clipboard_;
        }
        // The clipboard takes one text: it is built once, and not at all
        // without a clipboard.
        return clipboard && clipboard->SetText(FormatExport(mode));
    }
    // Cleared so that a failure that sets no errno is not reported with the reason of an older,
    // unrelated error.
    errno = 0;
    // Binary keeps each "\r\n" as written, with no translation of line ends; trunc drops the
    // content of an existing file.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw HistoryFileError(path, errno);
    // Written as it is formatted, through a buffer of a few rows' worth.
    std::string buffer;
    buffer.reserve(kExportBufferBytes);
    // A failed write throws from here through WriteExport and ends the export at once. The part
    // already written stays in the file.
    auto flush = [&] {
        file.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
        if (!file) throw HistoryFileError(path, errno);
    };
    WriteExport(mode, [&](std::string_view piece) {
        buffer.append(piece);
        // Checked after the append, so the buffer can pass the limit by part of one row; rows are
        // never split between two writes.
        if (buffer.size() >= kExportBufferBytes) flush();
    });
    // Writes the rest, which for a short history is the whole file.
    flush();
    // Closing writes out what the stream still buffers, so an error such as a full disk may appear
    // only now. That is why the file is checked once more before true is returned.
    file.close();
    if (!file) throw HistoryFileError(path, errno);
    return true;
}

void CpHistoryDeviceEng::SetClipboard(IClipboard* clipboard) {
    std::lock_guard lock(lock_);
    // The bare pointer is kept and ExportRecords uses it outside the lock, so the clipboard must
    // outlive an export that has picked it up.
    clipboard_ = clipboard;
}

// Text without a comma or quote goes out unchanged. Otherwise it is wrapped in quotes and each
// inner quote doubled: a,"b" becomes "a,""b""".
void CpHistoryDeviceEng::AppendCsvField(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string CpHistoryDeviceEng::QuoteCsvField(const std::string& text) {
    std::string quoted;
    AppendCsvField(quoted, text);
    return quoted;
}

// ---------------------------------------------------------------------------
// Display

void CpHistoryDeviceEng::SetHistoryWindow(IHistoryUI* window) {
    std::lock_guard lock(lock_);
    window_ = window;
}

void CpHistoryDeviceEng::ClearHistoryWindow() {
    std::lock_guard lock(lock_);
    window_ = nullptr;
}

// There are three cases. 0 resumes the display and marks new data, so rows recorded meanwhile get
// shown; 1 suspends it and drops the mark; another value, such as 2, suspends it but leaves new
// data marked.
void CpHistoryDeviceEng::SetDisplaySuspended(int flag) {
    displaySuspended_.store(flag != 0);
    newData_.store(flag != 1 ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Time

std::string CpHistoryDeviceEng::FormatTimestamp(const std::tm& time) {
    // tm_mon counts from 0 and tm_year from 1900, hence the additions. With a four-digit year the
    // text is 8 + 1 + 10 + 1 = 20 characters including the blank at the end, the length the
    // record's comment allows.
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %02d/%02d/%d ", time.tm_hour, time.tm_min, time.tm_sec,
                  time.tm_mday, time.tm_mon + 1, time.tm_year + 1900);
    return text;
}

// Formats afresh at each call and leaves the cached stamp alone. The lock is needed for clock_,
// which is called while it is held.
std::string CpHistoryDeviceEng::FormatTimestamp() const {
    std::lock_guard lock(lock_);
    return FormatTimestamp(clock_ ? clock_() : LocalTimeNow());
}

void CpHistoryDeviceEng::SetClock(Clock clock) {
    std::lock_guard lock(lock_);
    clock_ = std::move(clock);
    // The cached stamp came from the former time source, so the next record must format its own,
    // even within the same second.
    stampValid_ = false;
}
