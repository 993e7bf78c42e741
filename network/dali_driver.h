#pragma once
// The marshaller's handle on the DALI interface: chooses and owns the transport, turns bus
// frames into interface messages, reports query answers and observed frames, ends a requester's
// sequence, and keeps the code of the last failure (256 retry?, 257 abort, 258 repeat).
//
// Threads: every operation holds the driver's lock for its whole run, so Close (and the
// destructor) from another thread waits for the exchange in progress and the transport is never
// deleted under a caller. After Close the driver answers as one without a transport.

#include "network/comm.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class CDaliMarshaller;
class CHidDeviceList;

// What the driver needs of the application.
class IDaliDriverHost {
public:
    virtual ~IDaliDriverHost() = default;
    // The main window's list of USB interfaces; none before the window exists.
    virtual CHidDeviceList* GetHidDeviceList() = 0;
    // The USB interface confirmed a serial number: the message's bytes (length byte 13, type
    // 0x88, the twelve digits). Posted by the transport's reader thread through
    // platform::GuiBridge, so it runs on the GUI thread (on the reader thread when no GUI thread
    // is registered) and the reader never waits for it.
    virtual void OnSerialNumberReply(std::string message) = 0;
};

// The driver as the marshaller sees it; a fake stands in offline and in tests.
class IDaliDriver {
public:
    // The results of the operations below.
    static constexpr int kOk = 0;
    static constexpr int kNoTransport = 1;
    static constexpr int kFailed = 2;
    static constexpr int kBadBitCount = 3;
    static constexpr int kNoPlaceForCode = 3;

    // Whether a SendFrame or SendQuery result means the frame did not go out: any code but success
    // and an unusable bit count (a frame the interface cannot send is dispatched as sent).
    static constexpr bool IsSendFailure(int result) { return result != kOk && result != kBadBitCount; }

    virtual ~IDaliDriver() = default;
    // 0 open; 1 no transport, unusable name or no answer; 2 port cannot be opened; 4 serial
    // interface older than 2.00; 5 port set-up failed.
    virtual int Open(std::string_view name) = 0;
    // 0 sent and acknowledged; 1 no transport; 2 failed (GetLastFailure); 3 bit count not 8/16/17.
    virtual int SendFrame(int marshalPriority, int bits, std::uint32_t frame, std::uint16_t& sentTwice) = 0;
    // 0 answered (0..255, 256 none, 257 several); 2 failed (GetLastFailure) or no transport.
    virtual int SendQuery(int marshalPriority, int bits, std::uint32_t frame, std::uint16_t predicted,
                          std::uint16_t& answer) = 0;
    // 0 an observed frame was taken (remaining: frames still queued); 2 none, or no transport.
    virtual int ReadMonitor(int& bits, std::uint32_t& frame, int& flag, int& remaining) = 0;
    // The version the interface reported: 0; 2 without transport or when the serial transport's
    // version check fails (the numbers are filled all the same).
    virtual int GetInterfaceVersion(int& major, int& minor) = 0;
    // Observed frames set the event (both must be given).
    virtual void SetMonitorTarget(CDaliMarshaller* marshaller, platform::Event* driverWakeup) = 0;
    // 0 and the code (0, 256, 257, 258); 3 without a place for it.
    virtual int GetLastFailure(std::uint16_t* code) = 0;
    // 0 confirmed; 1 no transport; 2 not confirmed.
    virtual int EndSequence() = 0;
    // Sets the USB interface's serial number (1..12 digits); false without transport.
    virtual bool SetUsbSerialNumber(std::string_view digits) = 0;
    // Closes and deletes the transport, after the exchange in progress.
    virtual void Close() = 0;
    // 0 serial, 1 USB; -1 without transport.
    [[nodiscard]] virtual int GetTransportType() const { return -1; }
};

class CpDaliDriver : public IDaliDriver {
public:
    explicit CpDaliDriver(IDaliDriverHost* host = nullptr);
    // A driver on a transport that is already open (tests, tools).
    CpDaliDriver(std::unique_ptr<CComm> transport, IDaliDriverHost* host = nullptr);
    ~CpDaliDriver() override;
    CpDaliDriver(const CpDaliDriver&) = delete;
    CpDaliDriver& operator=(const CpDaliDriver&) = delete;

    int Open(std::string_view name) override;
    int SendFrame(int marshalPriority, int bits, std::uint32_t frame, std::uint16_t& sentTwice) override;
    int SendQuery(int marshalPriority, int bits, std::uint32_t frame, std::uint16_t predicted,
                  std::uint16_t& answer) override;
    int ReadMonitor(int& bits, std::uint32_t& frame, int& flag, int& remaining) override;
    int GetInterfaceVersion(int& major, int& minor) override;
    void SetMonitorTarget(CDaliMarshaller* marshaller, platform::Event* driverWakeup) override;
    int GetLastFailure(std::uint16_t* code) override;
    int EndSequence() override;
    bool SetUsbSerialNumber(std::string_view digits) override;
    void Close() override;

    // Interface priority 0..3 of a marshal priority.
    static int MapPriority(int marshalPriority);
    // The last failure after a failed exchange, from the state and flag it ended with.
    static int FailureFromExchange(bool sequenceOpen, CommWaitState state);

    [[nodiscard]] int GetTransportType() const override;
    // Whether the interface's sequence is open (false without transport).
    [[nodiscard]] bool IsSequenceOpen() const;
    // The transport's waits for an acknowledgement that ran their full time (0 without one).
    [[nodiscard]] std::size_t GetFullWaitCount() const;

private:
    void AttachSerialNumberSink(CComm& transport);
    // A frame or query message of interface priority 0..3, sent and awaited; a failure is kept
    // for GetLastFailure. Caller holds mutex_ and has a transport.
    CommExchangeResult ExchangeLocked(CommWaitState waitState, const InterfaceMessage& message, int priority);

    IDaliDriverHost* const host_;
    mutable std::mutex mutex_;  // held for every operation; guards transport_ and lastFailure_
    std::unique_ptr<CComm> transport_;
    int lastFailure_ = kSignalNone;
};
