#pragma once
// A serial port over termios: opened exclusively by its port name (see SerialPortNames), set to
// 19200 baud, 8 data bits, no parity, one stop bit, raw, without flow control; modem lines by
// ioctl; a blocking read that another thread can cancel; writes with a deadline.
//
// Threads: one thread reads; any thread writes (writes are serialised inside) or cancels the
// read. Close runs after the reader has been cancelled and has left Read.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

enum class SerialOpenResult {
    Ok,
    UnknownName,  // the name is not a mapped port name
    CannotOpen,   // missing, not a character device, or in use by another program
    SetupFailed,  // not a terminal, or the line settings were refused
};

enum class ModemLineResult {
    Ok,
    Unsupported,  // the device has no modem lines (a pseudo-terminal)
    Failed,
};

// The modem's input lines.
struct ModemStatus {
    bool cts = false;      // clear to send
    bool dsr = false;      // data set ready
    bool ring = false;     // ring indicator
    bool carrier = false;  // data carrier detect (receive-line-signal-detect)
};

enum class SerialReadResult {
    Data,       // at least one byte was read
    Cancelled,  // CancelRead was called
    Failed,     // the port reported an error or hang-up
};

class SerialPort {
public:
    static constexpr unsigned kBaudRate = 19200;

    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    [[nodiscard]] SerialOpenResult Open(std::string_view portName);
    [[nodiscard]] bool IsOpen() const;
    [[nodiscard]] std::string DevicePath() const;

    // Discards what waits in both directions.
    bool Purge();

    ModemLineResult SetDtr(bool on);
    ModemLineResult SetRts(bool on);
    // Data carrier detect (receive-line-signal-detect); nothing when the device cannot tell.
    [[nodiscard]] std::optional<bool> CarrierDetect();
    // All input lines; nothing when the device cannot tell.
    [[nodiscard]] std::optional<ModemStatus> GetModemStatus();

    // Writes all bytes or fails when the deadline passes first.
    [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds deadline);

    // Waits until at least one byte arrives and returns what is there (at most the buffer).
    SerialReadResult Read(std::span<std::uint8_t> buffer, std::size_t& received);
    // Makes the current and every later Read return Cancelled until ResumeRead.
    void CancelRead();
    void ResumeRead();

    // Closes the port; a second call does nothing.
    void Close();

private:
    ModemLineResult ChangeModemLine(unsigned long request, int bit);

    std::atomic<int> fd_{-1};
    int cancelFd_ = -1;              // eventfd: readable while a cancel is pending
    mutable std::mutex writeMutex_;  // serialises writers; guards devicePath_ and the fd's closing
    std::string devicePath_;
};

}  // namespace platform
