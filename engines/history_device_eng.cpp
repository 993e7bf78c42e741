#include "engines/history_device_eng.h"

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

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

bool ValidFrame(int bits, int32_t frame) {
    if (bits != 8 && bits != 16 && bits != kExtendedFrameBits) return false;
    const int32_t maximum = bits == 8 ? 0xFF : 0xFFFF;
    return frame >= 0 && frame <= maximum;
}

std::string FileErrorText(const std::filesystem::path& path, int error) {
    std::string text = "Cannot write the history file " + path.string();
    if (error != 0) text += std::string(": ") + std::strerror(error);
    return text;
}

}  // namespace

HistoryFileError::HistoryFileError(const std::filesystem::path& path, int error)
    : std::runtime_error(FileErrorText(path, error)), path_(path), error_(error) {}

CpHistoryDeviceEng::CpHistoryDeviceEng() : CpDaliDeviceEngine(kNoDeviceType, 0, 0) {
    records_.reserve(kReservedRecords);
}

CpHistoryDeviceEng::~CpHistoryDeviceEng() {
    // Nothing may serve the engine while it goes.
    WithdrawRequests();
    CHistoryUI* window = nullptr;
    {
        std::lock_guard lock(lock_);
        window = std::exchange(window_, nullptr);
        records_.clear();
        transmit_.clear();
        total_ = 0;
    }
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

int CpHistoryDeviceEng::RecordFrame(int /*relation*/, uint8_t bits, uint32_t frame,
                                    uint16_t answer, bool sentTwice, bool sentByPC) {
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
            record.repeat = static_cast<int16_t>(records_.back().repeat + 1 + (sentTwice ? 1 : 0));
            records_.back() = record;
        } else {
            records_.push_back(record);
            ++total_;
        }
        if (window_ && !displaySuspended_.load()) newData_.store(1);
    }
    return 0;
}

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
    stamp_.fill('\0');
    // At most the record's 20 characters, as a record holds them.
    std::strncpy(stamp_.data(), text.c_str(), CHistoryRecord::kTimeLength);
    stampValid_ = true;
}

bool CpHistoryDeviceEng::SameSecond(const std::tm& a, const std::tm& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
           a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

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
    if (owner) SetSystem(owner);
}

bool CpHistoryDeviceEng::QueueFrame(int bits, int32_t frame) {
    if (!ValidFrame(bits, frame)) return false;
    std::lock_guard lock(lock_);
    IEngineOwner* owner = GetSystem();
    if (!owner) return false;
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

bool CpHistoryDeviceEng::GetRecord(int32_t number, CHistoryRecord& record) const {
    std::lock_guard lock(lock_);
    if (number < 1 || static_cast<std::size_t>(number) > records_.size()) return false;
    record = records_[static_cast<std::size_t>(number - 1)];
    return true;
}

bool CpHistoryDeviceEng::GetRecord(int32_t number, int32_t& kind, int16_t& bits, int32_t& frame,
                                   int16_t& repeat, std::string& time, uint8_t& flag,
                                   int16_t& answer, int16_t& sentByPC) const {
    CHistoryRecord record;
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

std::vector<CHistoryRecord> CpHistoryDeviceEng::GetRecords() const {
    std::lock_guard lock(lock_);
    return records_;
}

void CpHistoryDeviceEng::ClearRecords(int, int) {
    std::lock_guard lock(lock_);
    records_.clear();
    total_ = 0;
    if (window_) newData_.store(1);
}

// ---------------------------------------------------------------------------
// Export

std::string CpHistoryDeviceEng::FormatExport(int mode) const {
    std::vector<CHistoryRecord> records;
    int32_t total = 0;
    {
        // Formatting a long history must not hold up the marshaller's recording.
        std::lock_guard lock(lock_);
        records = records_;
        total = total_;
    }
    const bool clipboard = mode == kClipboardMode;
    const int32_t held = static_cast<int32_t>(records.size());
    std::string text = clipboard ? kClipboardHeader : kFileHeader;
    const CHistoryLineProcessing formatter;
    HistoryLineTexts line;
    for (int32_t i = 1; i <= held; ++i) {
        const CHistoryRecord& r = records[static_cast<std::size_t>(i - 1)];
        formatter.FormatLine(r.kind, r.bits, i + total - held, static_cast<uint32_t>(r.frame),
                             r.repeat, r.answer, r.sentByPC != 0, r.time.data(), r.flag, line);
        const char* source = r.sentByPC ? "PC" : "Bus";
        if (clipboard) {
            const std::string reply = line.reply.empty() ? kEmptyClipboardReply : line.reply;
            text += line.number + '\t' + source + '\t' + line.destination + '\t' + line.command +
                    '\t' + reply + '\t' + line.time + '\t' + line.hex;
            text += kLineEnd;
        } else {
            // The fields' irregular blanks are the file's format: "%s, %s, %s, %s, %s, %s ,%s".
            text += kLineEnd;
            text += QuoteCsvField(line.number) + ", " + source + ", " + QuoteCsvField(line.destination) +
                    ", " + QuoteCsvField(line.command) + ", " + QuoteCsvField(line.reply) + ", " +
                    QuoteCsvField(line.time) + " ," + QuoteCsvField(line.hex);
        }
    }
    return text;
}

bool CpHistoryDeviceEng::ExportRecords(const std::filesystem::path& path, int mode) {
    const std::string text = FormatExport(mode);
    if (mode == kClipboardMode) {
        IClipboard* clipboard = nullptr;
        {
            std::lock_guard lock(lock_);
            clipboard = clipboard_;
        }
        return clipboard && clipboard->SetText(text);
    }
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw HistoryFileError(path, errno);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) throw HistoryFileError(path, errno);
    return true;
}

void CpHistoryDeviceEng::SetClipboard(IClipboard* clipboard) {
    std::lock_guard lock(lock_);
    clipboard_ = clipboard;
}

std::string CpHistoryDeviceEng::QuoteCsvField(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// ---------------------------------------------------------------------------
// Display

void CpHistoryDeviceEng::SetHistoryWindow(CHistoryUI* window) {
    std::lock_guard lock(lock_);
    window_ = window;
}

void CpHistoryDeviceEng::ClearHistoryWindow() {
    std::lock_guard lock(lock_);
    window_ = nullptr;
}

void CpHistoryDeviceEng::SetDisplaySuspended(int flag) {
    displaySuspended_.store(flag != 0);
    newData_.store(flag != 1 ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Time

std::string CpHistoryDeviceEng::FormatTimestamp(const std::tm& time) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %02d/%02d/%d ", time.tm_hour, time.tm_min,
                  time.tm_sec, time.tm_mday, time.tm_mon + 1, time.tm_year + 1900);
    return text;
}

std::string CpHistoryDeviceEng::FormatTimestamp() const {
    std::lock_guard lock(lock_);
    return FormatTimestamp(clock_ ? clock_() : LocalTimeNow());
}

void CpHistoryDeviceEng::SetClock(Clock clock) {
    std::lock_guard lock(lock_);
    clock_ = std::move(clock);
    stampValid_ = false;
}
