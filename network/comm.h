#pragma once
// The transport-independent base of the link to the DALI interface: one exchange at a time with
// its acknowledgement, the dispatcher of the interface's messages, the serial byte framing, the
// reader thread's lifetime, and the queue of frames the interface observed on the line.
//
// Threads and locks. The send lock admits one exchange at a time (marshaller, the thread going
// online, the GUI). The exchange slot (state, sequence-open flag, last answer, last sent type,
// version, acknowledge flag) has its own mutex, which the reader thread takes to dispatch; the
// reader never takes the send lock. Lock order: send lock, then slot; the FIFO's lock is never
// held with the slot's.

#include "dali/bus_answer.h"
#include "network/interface_message.h"
#include "platform/sync/event.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

class CDaliMarshaller;

// A DALI forward frame that the interface observed on the line.
struct ReceivedFrame {
    std::int16_t flag = 0;   // 1: the frame was a query
    std::int16_t bits = 0;   // 16 or 17
    std::int32_t frame = 0;  // A * 256 + D
};

// Observed frames on their way from the reader thread to the marshaller. The signal event
// (the marshaller's driver-wakeup event) is set while frames wait.
class CFrameFifo {
public:
    static constexpr std::size_t kCapacity = 500;

    // False when full: the frame is dropped.
    bool Push(int bits, std::int32_t frame, int flag);
    // The oldest frame; false when none waits.
    bool Pop(int& bits, std::int32_t& frame, int& flag);
    [[nodiscard]] std::size_t GetCount() const;
    // The event is borrowed; set at once when frames already wait.
    void SetSignalEvent(platform::Event* event);

private:
    mutable std::mutex mutex_;
    platform::Event* signal_ = nullptr;
    std::size_t count_ = 0;
    std::size_t head_ = 0;
    std::array<ReceivedFrame, kCapacity> entries_{};
};

// What an exchange ended with, taken before the send lock is released.
struct CommExchangeResult {
    bool ok = false;
    CommWaitState state = CommWaitState::Idle;
    bool sequenceOpen = false;
    std::uint16_t answer = kAnswerNoReply;
};

// Changes made to the exchange slot at the end of an exchange, still under the send lock.
struct CommExchangeFollowUp {
    std::optional<bool> sequenceOpenWhenAcknowledged;
    bool idleWhenFailed = false;
};

class CComm {
public:
    static constexpr std::chrono::milliseconds kAckTimeout{500};
    // How long after another master's query a backward frame is taken as that query's answer
    // (a DALI backward frame ends well within it).
    static constexpr std::chrono::milliseconds kForeignAnswerWindow{50};

    using ExchangeResult = CommExchangeResult;
    using ExchangeFollowUp = CommExchangeFollowUp;
    // Receives the interface's confirmation of a USB serial number: the message bytes
    // (length byte 13, type 0x88, the digits). Called on the reader thread.
    using SerialNumberSink = std::function<void(std::string message)>;

    CComm();
    virtual ~CComm();
    CComm(const CComm&) = delete;
    CComm& operator=(const CComm&) = delete;

    // One exchange: the message is written with the wait state and the sequence-open flag
    // installed, then the reply is awaited (at most kAckTimeout).
    virtual ExchangeResult SendAndWait(CommWaitState waitState, const InterfaceMessage& message,
                                       const ExchangeFollowUp& followUp = {});
    // Writes one message (preparing the exchange first, see BeginExchange).
    virtual bool Write(const InterfaceMessage& message) = 0;
    // 0 success; the transports' own codes otherwise.
    virtual int Open(std::string_view name) = 0;
    virtual int GetVersion(std::uint8_t& major, std::uint8_t& minor);
    // Unused slot kept for the transports' layout; does nothing.
    virtual void Reserved(int) {}
    // 0 serial, 1 USB, 2 this base.
    [[nodiscard]] virtual int GetTransportType() const;
    // Stops the reader (waiting for it without limit) and closes the port or device. Waits for
    // an exchange in progress first. A second call does nothing.
    virtual void Close();

    // Serial framing of one received byte.
    void PutRxByte(std::uint8_t b);
    // Interprets one message from the interface (its bytes as received; a longer span, such as
    // a padded report, is read only as far as its length byte says). True when an observed
    // frame was queued.
    bool ProcessMessage(std::span<const std::uint8_t> message);

    bool PopMonitorFrame(int& bits, std::int32_t& frame, int& flag);
    [[nodiscard]] std::size_t GetFifoCount() const;
    [[nodiscard]] std::uint16_t GetAnswer() const;
    // 1 when the exchange fails; otherwise GetVersion's result.
    int QueryVersion(std::uint8_t& major, std::uint8_t& minor);
    void SetVersion(std::uint8_t major, std::uint8_t minor);
    // 1 to 12 decimal digits; false (and nothing sent) for any other text.
    bool SetUsbSerialNumber(std::string_view text);
    void SetMonitorTarget(CDaliMarshaller* marshaller, platform::Event* event);
    void SetSerialNumberSink(SerialNumberSink sink);

    [[nodiscard]] CommWaitState GetWaitState() const;
    [[nodiscard]] bool IsSequenceOpen() const;
    [[nodiscard]] std::uint8_t GetLastSentType() const;
    // Messages dropped because their length did not fit their content.
    [[nodiscard]] std::size_t GetDroppedMessageCount() const { return dropped_.load(); }
    // Waits for an acknowledgement that ran their full time (kAckTimeout).
    [[nodiscard]] std::size_t GetFullWaitCount() const { return fullWaits_.load(); }

protected:
    // The reader loop; runs on the reader thread until StopRequested.
    virtual int RxThread();
    // Raw bytes of one message to the interface, bypassing the exchange (thread-safe).
    virtual bool Transmit(const InterfaceMessage& message) = 0;
    // Makes a blocking read of the reader thread return.
    virtual void WakeRxThread() = 0;
    // Closes the port or device; the reader has stopped. Called again after that: do nothing.
    virtual void CloseDevice() = 0;
    // Ignored message types.
    virtual void OnUnexpectedMessage(std::uint8_t type);

    bool StartRxThread();
    [[nodiscard]] bool IsRxThreadRunning() const { return rxThread_.joinable(); }
    [[nodiscard]] bool StopRequested() const { return stop_.load(); }
    // A pause of the reader that ends early on Close; true when the reader is to stop.
    bool WaitForStop(std::chrono::milliseconds pause);

    // For Write: resets the acknowledge flag and installs the state and flag of the exchange
    // being started, before any byte leaves.
    void BeginExchange();
    // For the serial Write: waits for the previous acknowledgement.
    bool WaitForAckEvent(std::chrono::milliseconds timeout);
    // Waits for the reply of an exchange started with waitState.
    bool WaitForAck(CommWaitState waitState);

private:
    struct Handler;
    bool OnObservedFrame(std::span<const std::uint8_t> m);
    bool OnAcknowledge(std::span<const std::uint8_t> m);
    bool OnBackwardFrame(std::span<const std::uint8_t> m);
    bool OnNoReply(std::span<const std::uint8_t> m);
    bool OnMultipleReplies(std::span<const std::uint8_t> m);
    bool OnSingleReply(std::span<const std::uint8_t> m);
    bool OnTransmitFailed(std::span<const std::uint8_t> m);
    bool OnVersion(std::span<const std::uint8_t> m);
    bool OnInterfaceRequest(std::span<const std::uint8_t> m);
    bool OnSerialNumber(std::span<const std::uint8_t> m);
    bool OnKeepAlive(std::span<const std::uint8_t> m);
    bool OnEndOfSequence(std::span<const std::uint8_t> m);
    // A copy of a slot member, taken under slotMutex_.
    template <class T>
    T ReadSlot(const T& member) const {
        std::lock_guard slot(slotMutex_);
        return member;
    }
    // Caller holds slotMutex_.
    void AcknowledgeLocked();
    bool WaitingLocked() const;
    // A frame seen on the line breaks off the exchange awaiting its reply.
    void InterruptLocked();
    // The reply to a query sent: its answer, and the acknowledgement.
    void AnswerLocked(std::uint16_t answer);
    bool QueueMonitorFrame(std::span<const std::uint8_t> m);

    // Receive framing: the reader thread only.
    std::array<std::uint8_t, InterfaceMessage::kMaxSize> rx_{};
    std::size_t rxCount_ = 0;
    std::size_t rxExpected_ = 0;

    std::mutex sendMutex_;  // one exchange at a time; before slotMutex_

    mutable std::mutex slotMutex_;
    std::condition_variable ackCv_;
    bool ackSet_ = true;  // no message awaits its acknowledgement yet
    CommWaitState state_ = CommWaitState::Idle;
    bool sequenceOpen_ = false;
    std::uint16_t lastAnswer_ = kAnswerNoReply;
    std::uint8_t lastSentType_ = 0;
    std::uint8_t versionMajor_ = 0;
    std::uint8_t versionMinor_ = 0;
    bool exchangePending_ = false;
    CommWaitState pendingState_ = CommWaitState::Idle;
    SerialNumberSink serialNumberSink_;
    using Clock = std::chrono::steady_clock;
    Clock::time_point foreignQueryUntil_{};  // a backward frame before it answers another master

    CFrameFifo fifo_;
    std::atomic<std::size_t> dropped_{0};
    std::atomic<std::size_t> fullWaits_{0};

    std::mutex closeMutex_;
    std::thread rxThread_;
    std::atomic<bool> stop_{false};
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
};
