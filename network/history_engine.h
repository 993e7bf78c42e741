#pragma once

// The bus-history engine as the history window and the send-command dialog
// reach it: its records, their export, and its transmit queue. The engine
// (engines/history_device_eng.h) says its threads and lock order; these
// operations are its own, as documented there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

class IHistoryUI;

// One record of the bus history.
struct CHistoryRecord {
    static constexpr std::size_t kTimeLength = 20;  // "hh:mm:ss dd/mm/yyyy "

    int32_t frame = 0;                         // A * 256 + D (an 8-bit frame: its byte)
    int16_t bits = 0;                          // 8, 16 or 17
    int16_t repeat = 0;                        // further transmissions after the first
    std::array<char, kTimeLength + 1> time{};  // local time of the last occurrence
    uint8_t flag = 0;
    int16_t answer = 0;    // 0..255, 256 none, 257 several (kind 7: a signal code)
    int16_t sentByPC = 0;  // 1: the program sent it; 0: seen on the line
    int32_t kind = 0;      // 1: a DALI frame

    // The collapse test: repeat, time and flag are not compared.
    bool SameFrameAs(const CHistoryRecord& other) const {
        return kind == other.kind && frame == other.frame && bits == other.bits &&
               sentByPC == other.sentByPC && answer == other.answer;
    }
};

// The system clipboard as the export sees it; the GUI implements it (on the
// GUI thread, where the export is called). The text is plain bytes.
class IClipboard {
public:
    virtual ~IClipboard() = default;
    // Replaces the clipboard's content; false when the clipboard refused.
    virtual bool SetText(const std::string& text) = 0;
};

// A history file that could not be written.
class HistoryFileError : public std::runtime_error {
public:
    HistoryFileError(const std::filesystem::path& path, int error);
    const std::filesystem::path& Path() const noexcept { return path_; }
    int Error() const noexcept { return error_; }  // errno, 0 when unknown

private:
    std::filesystem::path path_;
    int error_;
};

// The record list's counts read together under the engine's lock, so that a
// reader numbers its rows from one consistent state.
struct CHistoryState {
    int32_t held = 0;     // records held
    int32_t total = 0;    // records appended since the last clear
    uint64_t clears = 0;  // ClearRecords calls so far: a change means the rows are new
    friend bool operator==(const CHistoryState&, const CHistoryState&) = default;
};

class IHistoryEngine {
public:
    static constexpr int kClipboardMode = 1;

    virtual bool QueueFrame(int bits, int32_t frame) = 0;
    virtual int32_t GetRecordCount() const = 0;
    virtual bool GetRecord(int32_t number, CHistoryRecord& record, CHistoryState& state) const = 0;
    virtual CHistoryState GetState() const = 0;
    virtual void ClearRecords(int first = 0, int last = 0) = 0;
    virtual bool ExportRecords(const std::filesystem::path& path, int mode) = 0;
    virtual void SetClipboard(IClipboard* clipboard) = 0;
    virtual void SetHistoryWindow(IHistoryUI* window) = 0;
    virtual void ClearHistoryWindow() = 0;
    virtual int HasNewData() const = 0;
    virtual void SetNewData(int flag) = 0;

protected:
    ~IHistoryEngine() = default;
};
