/*
 * Drives a serial port as the byte transport beneath CComm's message exchange. Open sets the port
 * up, probes how the carrier follows DTR, and only then starts the receive thread, which hands
 * each received byte to PutRxByte. Write runs on the caller's side and paces messages by waiting
 * for the previous acknowledgement unless a sequence is open. WakeRxThread and CloseDevice cancel
 * the blocked read and release the port; both threads work on the same port_.
 */
#include "network/serial_transport.h"
#include "platform/serial/port_names.h"

#include <array>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMinNameLength = 4;
constexpr std::size_t kMaxNameLength = 20;
constexpr auto kModemProbeStep = 100ms;
constexpr auto kSettlePause = 200ms;
constexpr auto kWriteDeadline = 500ms;
// A failing port is retried at this pace instead of at once.
constexpr auto kReadErrorPause = 50ms;

}  // namespace

CSerial::CSerial() = default;

// Closed here, while port_ still exists: the receive thread reads from it.
CSerial::~CSerial() { Close(); }

bool CSerial::IsPortName(std::string_view name) {
    return platform::SerialPortNames::Instance().Resolve(name).has_value();
}

int CSerial::Open(std::string_view name) {
    if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return kBadName;
    switch (port_.Open(name)) {
    case platform::SerialOpenResult::Ok: break;
    case platform::SerialOpenResult::UnknownName:
    case platform::SerialOpenResult::CannotOpen: return kCannotOpen;
    case platform::SerialOpenResult::SetupFailed: return kSetupFailed;
    }
    // From here on the port is open, so each failure closes it before returning.
    auto fail = [this] {
        Close();
        return kSetupFailed;
    };
    if (!port_.Purge()) return fail();

    // Pseudo-terminals and some adapters have no modem lines: that is "carrier unknown".
    using platform::ModemLineResult;
    if (port_.SetDtr(true) == ModemLineResult::Failed || port_.SetRts(true) == ModemLineResult::Failed)
        return fail();
    std::this_thread::sleep_for(kModemProbeStep);
    // Sampled with DTR set, then clear; equal results, also two unknown ones, mean the carrier
    // does not follow DTR.
    const auto carrierWithDtr = port_.CarrierDetect();
    if (port_.SetDtr(false) == ModemLineResult::Failed) return fail();
    std::this_thread::sleep_for(kModemProbeStep);
    const auto carrierWithoutDtr = port_.CarrierDetect();
    // An interface that follows DTR with its carrier keeps DTR clear; any other gets DTR back.
    if (carrierWithDtr == carrierWithoutDtr && port_.SetDtr(true) == ModemLineResult::Failed) return fail();

    std::this_thread::sleep_for(kSettlePause);
    // Purged again before the reader starts, so bytes that arrived during the probe never reach
    // PutRxByte.
    if (!port_.Purge() || !StartRxThread()) return fail();
    return kOpened;
}

int CSerial::GetVersion(std::uint8_t& major, std::uint8_t& minor) {
    CComm::GetVersion(major, minor);
    // Major weighs 256, so 2.10 (522) ranks above 2.9 (521).
    if (major * 256 + minor < kRequiredVersion) {
        Close();
        return kVersionTooOld;
    }
    return 0;
}

// True when at least one line in the mask is set; a failed status read also gives false.
bool CSerial::TestModemStatus(unsigned mask) {
    const auto lines = port_.GetModemStatus();
    if (!lines) return false;
    const unsigned status = (lines->cts ? kModemCts : 0) | (lines->dsr ? kModemDsr : 0) |
                            (lines->ring ? kModemRing : 0) | (lines->carrier ? kModemRlsd : 0);
    return (status & mask) != 0;
}

bool CSerial::Write(const InterfaceMessage& message) {
    if (!port_.IsOpen()) return false;
    // Unless the sequence is open, the previous message's acknowledgement is awaited first
    // (one that never came delays this message by the full time).
    if (!IsSequenceOpen()) WaitForAckEvent(kAckTimeout);
    BeginExchange();
    return Transmit(message);
}

bool CSerial::Transmit(const InterfaceMessage& message) {
    return port_.Write(message.Wire(), kWriteDeadline);
}

int CSerial::RxThread() {
    std::array<std::uint8_t, 64> buffer;
    while (!StopRequested()) {
        std::size_t received = 0;
        switch (port_.Read(buffer, received)) {
        case platform::SerialReadResult::Data:
            for (std::size_t i = 0; i < received; ++i) PutRxByte(buffer[i]);
            break;
        case platform::SerialReadResult::Cancelled: return 0;
        case platform::SerialReadResult::Failed:
            // The pause ends early when a stop is requested, so a failing port does not delay
            // closing.
            if (WaitForStop(kReadErrorPause)) return 0;
            break;
        }
    }
    return 0;
}

// Makes a pending Read return Cancelled, which ends RxThread.
void CSerial::WakeRxThread() { port_.CancelRead(); }

void CSerial::CloseDevice() {
    port_.Close();
    port_.ResumeRead();
}
