#pragma once

// The bus-history engine: every frame the network dispatches is recorded here
// as a CHistoryRecord, equal consecutive frames collapsing into one record with
// a repeat count. The history window shows, clears and exports the records; the
// send-command dialog and the input units hand frames to its transmit queue,
// which it sends through the marshaller like any requester, one request per
// frame. It is a member of the network object and in no engine set.
//
// Threads: the marshaller thread records frames and takes queued ones; the GUI
// thread reads, clears and exports; any thread may queue a frame. The engine's
// lock guards the records, the total and the transmit queue. Lock order: this
// lock, then the marshaller's queue lock (QueueFrame queues under it); the
// marshaller never calls in here while holding its queue lock. The new-data and
// display-suspended flags are atomics read and written without the lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "network/dali_procedures.h"
#include "network/engine.h"
#include "network/history_engine.h"

class IEngineOwner;

class CpHistoryDeviceEng : public CpDaliDeviceEngine, public IHistoryDisplay, public IHistoryEngine {
public:
    static constexpr std::size_t kReservedRecords = 20000;
    // A repeat count stops here instead of wrapping negative.
    static constexpr int16_t kMaxRepeat = INT16_MAX;
    static constexpr const char* kClipboardHeader =
        "No\tSource\tDestination\tCommand\tQuery Reply\tTime & Date\tHEX\r\n";
    static constexpr const char* kFileHeader =
        "No, Source,Destination, Command, Query Reply, Time & Date, HEX";

    // The local time to stamp records with; tests inject a fixed one.
    using Clock = std::function<std::tm()>;

    CpHistoryDeviceEng();
    // Withdraws from the marshaller, tells an attached window to forget the
    // engine and clears the records.
    ~CpHistoryDeviceEng() override;

    // ---- engine overrides ----
    UIType::Kind GetUIType() const override { return UIType::History; }
    EngineInterfaces GetInterfaces() override { return {.history = this}; }
    // Never answers on the simulated bus.
    int PredictReply(int relation, uint8_t bits, uint32_t frame, uint16_t& answer) override;
    // Records the frame (RecordFrame); 0.
    int OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                   bool sentByUs) override;
    // The oldest queued frame: flag 1 while more remain, 0 for the last; flag 2
    // (nothing sent) when the queue is empty. 0.
    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;

    // ---- own operations ----
    // The owner network (ignored when null).
    void AttachSystem(IEngineOwner* owner);
    // Records one dispatched frame; 0 (so each queued frame is a sequence of
    // its own).
    int RecordFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                    bool sentByPC);
    // Queues a hand-made frame and asks the owner for bus time (priority 4).
    // False, with nothing queued, without an owner, for a bit count other than
    // 8, 16 and 17, a frame outside 0..0xFFFF (0..0xFF for 8 bits), or when the
    // marshaller refused the request.
    bool QueueFrame(int bits, int32_t frame) override;
    // Frames waiting in the transmit queue.
    std::size_t GetQueuedFrameCount() const;

    int32_t GetRecordCount() const override;
    // Records appended since the last clear (collapsed repeats do not count).
    void GetTotalCount(int32_t& count) const { count = GetTotalCount(); }
    int32_t GetTotalCount() const;
    // Record number 1..GetRecordCount(); false (outputs unchanged) for any
    // other number.
    bool GetRecord(int32_t number, CHistoryRecord& record) const;
    bool GetRecord(int32_t number, int32_t& kind, int16_t& bits, int32_t& frame, int16_t& repeat,
                   std::string& time, uint8_t& flag, int16_t& answer, int16_t& sentByPC) const;
    // Record number 1..held with the state it was read in (under one lock);
    // false, with the record unchanged, for any other number. The state is
    // filled in either case.
    bool GetRecord(int32_t number, CHistoryRecord& record, CHistoryState& state) const override;
    CHistoryState GetState() const override;
    // All records, oldest first.
    std::vector<CHistoryRecord> GetRecords() const;
    // Removes every record (the arguments are not used); total := 0; new data
    // when a window is attached.
    void ClearRecords(int first = 0, int last = 0) override;

    // Mode 1: the whole history as tab-separated text on the clipboard; true
    // when the clipboard took it (false without a clipboard). Any other mode:
    // a comma-separated file at the path, replaced if it exists, written as
    // the rows are formatted; throws HistoryFileError when it cannot be
    // written. Lines end in CR LF. The rows are those held when the export
    // starts (a record collapsed meanwhile shows its latest repeat count); a
    // clear during the export ends it after the rows written so far.
    bool ExportRecords(const std::filesystem::path& path, int mode) override;
    // The texts ExportRecords writes, for the given mode.
    std::string FormatExport(int mode) const;
    // A field of the comma-separated file: quoted (quotes doubled) only when
    // it holds a comma or a quote, so ordinary rows keep their plain form.
    static std::string QuoteCsvField(const std::string& text);
    static void AppendCsvField(std::string& out, std::string_view text);
    // The clipboard the export uses (not owned; null: none).
    void SetClipboard(IClipboard* clipboard) override;

    void SetHistoryWindow(IHistoryUI* window) override;
    void ClearHistoryWindow() override;
    // Recording while suspended does not raise the new-data flag; the flag is
    // set when the display is resumed (any flag but 1) and cleared on suspend.
    void SetDisplaySuspended(int flag) override;
    bool IsDisplaySuspended() const { return displaySuspended_.load(); }
    int HasNewData() const override { return newData_.load(); }
    void SetNewData(int flag) override { newData_.store(flag); }

    // "hh:mm:ss dd/mm/yyyy " of the clock's time.
    std::string FormatTimestamp() const;
    static std::string FormatTimestamp(const std::tm& time);
    void SetClock(Clock clock);

private:
    struct QueuedFrame {
        int32_t frame;
        int16_t bits;
    };

    // The header and every row of the export, in order, each handed to
    // sink(std::string_view).
    template <typename Sink>
    void WriteExport(int mode, Sink&& sink) const;

    // The record's time text from the clock, reusing the last text while the
    // second has not changed; lock held.
    void StampLocked(std::array<char, CHistoryRecord::kTimeLength + 1>& time);
    void SetStamp(const std::string& text);
    static bool SameSecond(const std::tm& a, const std::tm& b);

    std::atomic<bool> displaySuspended_{false};
    mutable std::mutex lock_;  // before the marshaller's queue lock
    int32_t total_ = 0;
    uint64_t clears_ = 0;  // ClearRecords calls, so an export sees a clear
    std::vector<CHistoryRecord> records_;
    std::deque<QueuedFrame> transmit_;
    IHistoryUI* window_ = nullptr;
    IClipboard* clipboard_ = nullptr;
    Clock clock_;
    // The last time text and the second it was made for (guarded by lock_).
    bool stampValid_ = false;
    std::time_t stampSecond_ = 0;
    std::tm stampTime_{};
    std::array<char, CHistoryRecord::kTimeLength + 1> stamp_{};
    std::atomic<int> newData_{0};
};
