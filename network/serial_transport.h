#pragma once
// The DALI interface on a serial port: 19200 8N1 without flow control, DTR and RTS raised,
// messages framed byte by byte (CComm::PutRxByte). Only mapped port names open
// (platform::SerialPortNames: "COM1", "COM2", the serial devices present and what the settings
// add; the program hands platform/serial its settings key at start-up, before any name is looked
// up).

#include "network/comm.h"
#include "platform/serial/serial_port.h"

#include <chrono>

class CSerial : public CComm {
public:
    // Open results.
    static constexpr int kOpened = 0;
    static constexpr int kBadName = 1;
    static constexpr int kCannotOpen = 2;
    static constexpr int kVersionTooOld = 4;
    static constexpr int kSetupFailed = 5;

    // Interfaces older than 2.00 are refused.
    static constexpr int kRequiredVersion = 2 * 256 + 0;
    // TestModemStatus mask bits, as the Windows modem status numbers them.
    static constexpr unsigned kModemCts = 0x10;
    static constexpr unsigned kModemDsr = 0x20;
    static constexpr unsigned kModemRing = 0x40;
    static constexpr unsigned kModemRlsd = 0x80;  // receive-line-signal-detect (data carrier detect)

    CSerial();
    ~CSerial() override;

    // Whether a name is one of the mapped serial port names. Only these open as serial ports:
    // a USB interface's display name may hold "COM" as well.
    [[nodiscard]] static bool IsPortName(std::string_view name);

    bool Write(const InterfaceMessage& message) override;
    // 0; 1 no name, or shorter than 4 or longer than 20 characters; 2 not a port that can be
    // opened; 5 the port could not be set up (closed again).
    int Open(std::string_view name) override;
    // 4 (and the port closed) when the interface reported a version below 2.00.
    int GetVersion(std::uint8_t& major, std::uint8_t& minor) override;
    [[nodiscard]] int GetTransportType() const override { return 0; }
    // Whether the modem status holds a bit of the mask; false when the port cannot tell.
    bool TestModemStatus(unsigned mask);

protected:
    int RxThread() override;
    bool Transmit(const InterfaceMessage& message) override;
    void WakeRxThread() override;
    void CloseDevice() override;

private:
    platform::SerialPort port_;
};
