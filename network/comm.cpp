#include "network/comm.h"

#include "dali/dali_helpers.h"
#include "platform/sync/thread.h"

#include <algorithm>
#include <system_error>

namespace {

using Type = InterfaceMessageType;

constexpr std::size_t kSerialDigits = 12;
constexpr std::uint8_t kIdleByte = 0xFF;
constexpr std::uint8_t kFirstBareType = 32;  // a first byte from here on is the type of a bare 3-byte message

bool IsWaiting(CommWaitState s) {
    return s == CommWaitState::FrameSent || s == CommWaitState::QuerySent || s == CommWaitState::ControlSent;
}

}  // namespace

// ---------------------------------------------------------------------------
// CFrameFifo

bool CFrameFifo::Push(int bits, std::int32_t frame, int flag) {
    std::lock_guard lock(mutex_);
    if (count_ == kCapacity) return false;
    entries_[(head_ + count_) % kCapacity] = {static_cast<std::int16_t>(flag),
                                              static_cast<std::int16_t>(bits), frame};
    ++count_;
    if (signal_) signal_->Set();
    return true;
}

bool CFrameFifo::Pop(int& bits, std::int32_t& frame, int& flag) {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return false;
    const ReceivedFrame& e = entries_[head_];
    bits = e.bits;
    frame = e.frame;
    flag = e.flag;
    head_ = (head_ + 1) % kCapacity;
    if (--count_ == 0 && signal_) signal_->Reset();
    return true;
}

std::size_t CFrameFifo::GetCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void CFrameFifo::SetSignalEvent(platform::Event* event) {
    std::lock_guard lock(mutex_);
    signal_ = event;
    // Frames that arrived before the marshaller was attached must still wake it.
    if (signal_ && count_ > 0) signal_->Set();
}

// ---------------------------------------------------------------------------
// CComm: lifetime

CComm::CComm() = default;

// The transports' destructors close first, while their overrides still exist.
CComm::~CComm() = default;

int CComm::GetVersion(std::uint8_t& major, std::uint8_t& minor) {
    std::lock_guard lock(slotMutex_);
    major = versionMajor_;
    minor = versionMinor_;
    return 0;
}

int CComm::GetTransportType() const { return 2; }

int CComm::RxThread() { return 0; }

void CComm::OnUnexpectedMessage(std::uint8_t) {}

bool CComm::StartRxThread() {
    if (rxThread_.joinable()) return true;
    stop_.store(false);
    try {
        rxThread_ =
            platform::StartThread("dali-rx", platform::ThreadPriority::AboveNormal, [this] { RxThread(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CComm::WaitForStop(std::chrono::milliseconds pause) {
    std::unique_lock lock(stopMutex_);
    return stopCv_.wait_for(lock, pause, [this] { return stop_.load(); });
}

void CComm::Close() {
    std::lock_guard closing(closeMutex_);
    // Whoever closes waits for the exchange in progress; the reader never holds this lock.
    std::lock_guard send(sendMutex_);
    if (rxThread_.joinable()) {
        {
            std::lock_guard lock(stopMutex_);
            stop_.store(true);
        }
        stopCv_.notify_all();
        WakeRxThread();
        rxThread_.join();
        stop_.store(false);
    }
    CloseDevice();
}

// ---------------------------------------------------------------------------
// CComm: exchanges

CComm::ExchangeResult CComm::SendAndWait(CommWaitState waitState, const InterfaceMessage& message,
                                         const ExchangeFollowUp& followUp) {
    std::lock_guard send(sendMutex_);
    CommWaitState savedState;
    bool savedFlag;
    {
        std::lock_guard slot(slotMutex_);
        lastSentType_ = message.Type();
        savedState = state_;
        savedFlag = sequenceOpen_;
        pendingState_ = waitState;
        exchangePending_ = true;
    }
    bool ok = Write(message);
    {
        std::lock_guard slot(slotMutex_);
        exchangePending_ = false;
        if (!ok) {
            state_ = savedState;
            sequenceOpen_ = savedFlag;
        }
    }
    if (ok) ok = WaitForAck(waitState);

    std::lock_guard slot(slotMutex_);
    ExchangeResult result{ok, state_, sequenceOpen_, lastAnswer_};
    if (ok && followUp.sequenceOpenWhenAcknowledged) sequenceOpen_ = *followUp.sequenceOpenWhenAcknowledged;
    if (!ok && followUp.idleWhenFailed) state_ = CommWaitState::Idle;
    return result;
}

void CComm::BeginExchange() {
    std::lock_guard slot(slotMutex_);
    ackSet_ = false;
    if (!exchangePending_) return;
    state_ = pendingState_;
    sequenceOpen_ = true;
    // A query's answer starts as "no reply", so an acknowledgement without a value can never
    // report the answer of an earlier query as this one's.
    if (pendingState_ == CommWaitState::QuerySent) lastAnswer_ = kAnswerNoReply;
}

bool CComm::WaitForAckEvent(std::chrono::milliseconds timeout) {
    std::unique_lock slot(slotMutex_);
    if (ackCv_.wait_for(slot, timeout, [this] { return ackSet_; })) return true;
    if (timeout >= kAckTimeout) fullWaits_.fetch_add(1);
    return false;
}

bool CComm::WaitForAck(CommWaitState waitState) {
    // Decided by what the exchange waits for, not by the state now: a reply may have been
    // dispatched before the wait began (a transmit failure or an interruption is still one).
    if (!IsWaiting(waitState)) return true;
    std::unique_lock slot(slotMutex_);
    if (ackCv_.wait_for(slot, kAckTimeout, [this] { return ackSet_; })) {
        // A transmit failure or another master's frame ends the exchange at once, unanswered.
        if (state_ == CommWaitState::TransmitFailed || state_ == CommWaitState::Interrupted) return false;
        state_ = CommWaitState::Idle;
        return true;
    }
    fullWaits_.fetch_add(1);
    // An interrupted exchange keeps state 5.
    if (sequenceOpen_ && state_ != CommWaitState::Interrupted) state_ = CommWaitState::NoAcknowledge;
    return false;
}

int CComm::QueryVersion(std::uint8_t& major, std::uint8_t& minor) {
    if (!SendAndWait(CommWaitState::ControlSent, {ToByte(Type::Version), kVersionRequest}).ok) return 1;
    return GetVersion(major, minor);
}

void CComm::SetVersion(std::uint8_t major, std::uint8_t minor) {
    std::lock_guard slot(slotMutex_);
    versionMajor_ = major;
    versionMinor_ = minor;
}

bool CComm::SetUsbSerialNumber(std::string_view text) {
    if (text.empty() || text.size() > kSerialDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::array<std::uint8_t, 1 + kSerialDigits> body;
    body[0] = ToByte(Type::SerialNumber);
    std::fill(body.begin() + 1, body.end(), static_cast<std::uint8_t>('0'));
    std::copy(text.begin(), text.end(), body.end() - static_cast<std::ptrdiff_t>(text.size()));
    return SendAndWait(CommWaitState::ControlSent, InterfaceMessage(std::span<const std::uint8_t>(body))).ok;
}

// ---------------------------------------------------------------------------
// CComm: what the others read

bool CComm::PopMonitorFrame(int& bits, std::int32_t& frame, int& flag) {
    return fifo_.Pop(bits, frame, flag);
}

std::size_t CComm::GetFifoCount() const { return fifo_.GetCount(); }

std::uint16_t CComm::GetAnswer() const { return ReadSlot(lastAnswer_); }

void CComm::SetMonitorTarget(CDaliMarshaller*, platform::Event* event) { fifo_.SetSignalEvent(event); }

void CComm::SetSerialNumberSink(SerialNumberSink sink) {
    std::lock_guard slot(slotMutex_);
    serialNumberSink_ = std::move(sink);
}

CommWaitState CComm::GetWaitState() const { return ReadSlot(state_); }

bool CComm::IsSequenceOpen() const { return ReadSlot(sequenceOpen_); }

std::uint8_t CComm::GetLastSentType() const { return ReadSlot(lastSentType_); }

// ---------------------------------------------------------------------------
// CComm: receiving

void CComm::PutRxByte(std::uint8_t b) {
    if (rxCount_ == 0) {
        if (b == kIdleByte) return;
        if (b < kFirstBareType) {
            rxExpected_ = std::size_t{b} + 1;
        } else {
            rx_[0] = 3;
            rxCount_ = 1;
            rxExpected_ = 4;
        }
    }
    if (rxCount_ < rx_.size()) rx_[rxCount_] = b;
    ++rxCount_;
    if (rxCount_ >= rxExpected_) {
        rxCount_ = 0;
        ProcessMessage({rx_.data(), rxExpected_});
    }
}

struct CComm::Handler {
    Type type;
    std::uint8_t minLength;  // the least n (bytes after the length byte) the handler reads
    bool (CComm::*handle)(std::span<const std::uint8_t>);
};

bool CComm::ProcessMessage(std::span<const std::uint8_t> message) {
    static constexpr Handler kHandlers[] = {
        {Type::Frame16, 3, &CComm::OnObservedFrame},
        {Type::Query16, 3, &CComm::OnObservedFrame},
        {Type::Frame17, 3, &CComm::OnObservedFrame},
        {Type::Query17, 3, &CComm::OnObservedFrame},
        {Type::Acknowledge, 1, &CComm::OnAcknowledge},
        {Type::BackwardFrame, 2, &CComm::OnBackwardFrame},
        {Type::NoReply, 1, &CComm::OnNoReply},
        {Type::MultipleReplies, 1, &CComm::OnMultipleReplies},
        {Type::SingleReply, 2, &CComm::OnSingleReply},
        {Type::TransmitFailed, 1, &CComm::OnTransmitFailed},
        {Type::Version, 1, &CComm::OnVersion},
        {Type::InterfaceRequest, 1, &CComm::OnInterfaceRequest},
        {Type::SerialNumber, 1, &CComm::OnSerialNumber},
        {Type::KeepAlive, 1, &CComm::OnKeepAlive},
        {Type::EndOfSequence, 1, &CComm::OnEndOfSequence},
    };

    if (message.empty() || message[0] == 0) return false;
    const std::size_t n = message[0];
    if (n > InterfaceMessage::kMaxLength || message.size() < n + 1) {
        dropped_.fetch_add(1);
        return false;
    }
    message = message.first(n + 1);
    const std::uint8_t type = message[1];
    const auto* row = std::find_if(std::begin(kHandlers), std::end(kHandlers),
                                   [type](const Handler& h) { return ToByte(h.type) == type; });
    if (row == std::end(kHandlers)) {
        OnUnexpectedMessage(type);
        return false;
    }
    if (n < row->minLength) {
        dropped_.fetch_add(1);
        return false;
    }
    return (this->*row->handle)(message);
}

void CComm::AcknowledgeLocked() {
    ackSet_ = true;
    ackCv_.notify_all();
}

bool CComm::WaitingLocked() const { return IsWaiting(state_); }

void CComm::InterruptLocked() {
    if (!WaitingLocked()) return;
    sequenceOpen_ = false;
    // Answered already: the exchange is over, whatever the line carries after.
    if (ackSet_) return;
    state_ = CommWaitState::Interrupted;
    // The interface does not answer a message another master's frame displaced: waiting the full
    // time would only delay the repeat, which the interface sends once the line is free. Nor does
    // the next message wait for this one's acknowledgement.
    AcknowledgeLocked();
}

void CComm::AnswerLocked(std::uint16_t answer) {
    if (state_ == CommWaitState::QuerySent) {
        lastAnswer_ = answer;
        AcknowledgeLocked();
    }
}

bool CComm::OnObservedFrame(std::span<const std::uint8_t> m) {
    // Queued before the exchange ends: the sender it wakes may look for the frame at once.
    const bool queued = QueueMonitorFrame(m);
    std::lock_guard slot(slotMutex_);
    InterruptLocked();
    // Another master's query: the backward frame that may follow answers it.
    foreignQueryUntil_ = (m[1] & kFrameQueryBit) ? Clock::now() + kForeignAnswerWindow : Clock::time_point{};
    return queued;
}

bool CComm::QueueMonitorFrame(std::span<const std::uint8_t> m) {
    const std::uint8_t type = m[1];
    const int bits = (type & kFrame17BitBit) ? 17 : 16;
    const int flag = (type & kFrameQueryBit) ? 1 : 0;
    return fifo_.Push(bits, (std::int32_t{m[2]} << 8) | m[3], flag);
}

bool CComm::OnAcknowledge(std::span<const std::uint8_t> m) {
    std::lock_guard slot(slotMutex_);
    if (state_ == CommWaitState::FrameSent) {
        AcknowledgeLocked();
    } else if (state_ == CommWaitState::QuerySent) {
        if (m[0] < 3) {
            AcknowledgeLocked();
            return false;
        }
        switch (static_cast<Type>(m[2])) {
        case Type::NoReply: AnswerLocked(kAnswerNoReply); break;
        case Type::MultipleReplies: AnswerLocked(kAnswerMultipleReply); break;
        case Type::SingleReply: AnswerLocked(m[3]); break;
        default: break;  // an unknown reply acknowledges nothing
        }
    }
    return false;
}

bool CComm::OnBackwardFrame(std::span<const std::uint8_t>) {
    std::lock_guard slot(slotMutex_);
    // The answer to another master's query seen just before is part of that master's exchange,
    // which has already broken off (or preceded) this one: the interface holds the program's
    // message until the line is free. Any other backward frame is another exchange's.
    const bool foreignAnswer = Clock::now() < foreignQueryUntil_;
    foreignQueryUntil_ = {};
    if (!foreignAnswer) InterruptLocked();
    return false;
}

bool CComm::OnNoReply(std::span<const std::uint8_t>) {
    std::lock_guard slot(slotMutex_);
    AnswerLocked(kAnswerNoReply);
    return false;
}

bool CComm::OnMultipleReplies(std::span<const std::uint8_t>) {
    std::lock_guard slot(slotMutex_);
    AnswerLocked(kAnswerMultipleReply);
    return false;
}

bool CComm::OnSingleReply(std::span<const std::uint8_t> m) {
    std::lock_guard slot(slotMutex_);
    AnswerLocked(m[2]);
    return false;
}

bool CComm::OnTransmitFailed(std::span<const std::uint8_t>) {
    std::lock_guard slot(slotMutex_);
    if (state_ == CommWaitState::FrameSent || state_ == CommWaitState::QuerySent) {
        state_ = CommWaitState::TransmitFailed;
        AcknowledgeLocked();
    }
    return false;
}

bool CComm::OnVersion(std::span<const std::uint8_t> m) {
    std::lock_guard slot(slotMutex_);
    if (state_ == CommWaitState::ControlSent && lastSentType_ == ToByte(Type::Version)) {
        versionMajor_ = m[0] >= 3 ? m[2] : 0;
        versionMinor_ = m[0] >= 3 ? m[3] : 0;
        AcknowledgeLocked();
    }
    return false;
}

bool CComm::OnInterfaceRequest(std::span<const std::uint8_t>) {
    // Answered at once and outside the exchange: the reader cannot wait for a reply that only it
    // could dispatch.
    Transmit({ToByte(Type::Version), kInterfaceRequestReply});
    return false;
}

bool CComm::OnSerialNumber(std::span<const std::uint8_t> m) {
    SerialNumberSink sink;
    {
        std::lock_guard slot(slotMutex_);
        if (state_ != CommWaitState::ControlSent || lastSentType_ != ToByte(Type::SerialNumber)) return false;
        AcknowledgeLocked();
        sink = serialNumberSink_;
    }
    if (sink) sink(std::string(m.begin(), m.end()));
    return false;
}

bool CComm::OnKeepAlive(std::span<const std::uint8_t>) {
    // A keep-alive answers nothing: an interface may send it ahead of a frame's own 0x64, and
    // taking it for the acknowledgement would leave that 0x64 to complete the next exchange.
    return false;
}

bool CComm::OnEndOfSequence(std::span<const std::uint8_t>) {
    std::lock_guard slot(slotMutex_);
    // Only the end-of-sequence message is confirmed by it; a late confirmation does not answer
    // a version or serial-number request.
    if (state_ == CommWaitState::ControlSent && lastSentType_ == ToByte(Type::EndOfSequence)) {
        sequenceOpen_ = false;
        AcknowledgeLocked();
    }
    return false;
}
