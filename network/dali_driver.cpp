/*
 * Turns bus frames and queries into interface messages and runs each as one exchange on the
 * transport the driver owns. Open picks that transport from the name, hooks up the serial-number
 * callback, then opens it and asks for its version. SendFrame and SendQuery share one path: map
 * the priority, build the message, exchange it, and on failure keep a code that GetLastFailure
 * hands out later. The public operations lock the same mutex, so the private helpers that run
 * inside them must not lock it again.
 */
#include "network/dali_driver.h"

#include "dali/dali_helpers.h"
#include "network/hid_transport.h"
#include "network/serial_transport.h"
#include "platform/bridge/gui_bridge.h"

namespace {

using Type = InterfaceMessageType;

// Marshal priority -> interface priority.
constexpr struct {
    int marshal;
    int interface;
} kPriorities[] = {{2, 0}, {3, 1}, {4, 2}, {5, 3}};
// Marshal priorities outside the table, such as 1 or 6, are sent as if they were 4.
constexpr int kDefaultInterfacePriority = 2;

// Compared as a whole mask: a type with only some of these bits does not count as sent twice.
constexpr std::uint8_t kSentTwiceTypeBits = 0xD0;

}  // namespace

CpDaliDriver::CpDaliDriver(IDaliDriverHost* host) : host_(host) {}

CpDaliDriver::CpDaliDriver(std::unique_ptr<CComm> transport, IDaliDriverHost* host)
    : host_(host), transport_(std::move(transport)) {
    if (transport_) AttachSerialNumberSink(*transport_);
}

CpDaliDriver::~CpDaliDriver() { Close(); }

int CpDaliDriver::MapPriority(int marshalPriority) {
    for (const auto& p : kPriorities)
        if (p.marshal == marshalPriority) return p.interface;
    return kDefaultInterfacePriority;
}

// The same state can mean different things depending on the sequence flag: FrameSent gives no
// acknowledgement while a sequence is open but held pending otherwise, and TransmitFailed the
// reverse.
int CpDaliDriver::FailureFromExchange(bool sequenceOpen, CommWaitState state) {
    using S = CommWaitState;
    if (sequenceOpen) {
        if (state == S::Interrupted) return kSignalTransactionInterrupted;
        if (state == S::TransmitFailed) return kSignalMessageHeldPending;
        return kSignalNoAcknowledgement;
    }
    if (state == S::FrameSent || state == S::QuerySent || state == S::ControlSent || state == S::Interrupted)
        return kSignalMessageHeldPending;
    return kSignalNoAcknowledgement;
}

CommExchangeResult CpDaliDriver::ExchangeLocked(CommWaitState waitState, const InterfaceMessage& message,
                                                int priority) {
    // The optional flag is filled in both cases: an acknowledged message of priority 0 (marshal 2)
    // leaves the sequence open, and one of priority 1 to 3 marks it closed.
    const CommExchangeResult result = transport_->SendAndWait(
        waitState, message, {.sequenceOpenWhenAcknowledged = priority == 0, .idleWhenFailed = true});
    // Judged from the result's own copy of state and flag, since the transport's slot may have
    // changed by now. Success leaves the code alone, so callers clear it beforehand.
    if (!result.ok) lastFailure_ = FailureFromExchange(result.sequenceOpen, result.state);
    return result;
}

void CpDaliDriver::AttachSerialNumberSink(CComm& transport) {
    if (!host_) return;
    IDaliDriverHost* host = host_;
    // Captures the host pointer and not the driver, so a posted reply may run after the driver is
    // gone; the host must outlive such calls.
    transport.SetSerialNumberSink([host](std::string message) {
        platform::GuiBridge::Instance().Post([host, message = std::move(message)]() mutable {
            host->OnSerialNumberReply(std::move(message));
        });
    });
}

int CpDaliDriver::Open(std::string_view name) {
    std::lock_guard lock(mutex_);
    // The old transport goes before the new one is chosen, so an unusable name leaves the driver
    // with none.
    transport_.reset();
    std::unique_ptr<CComm> transport;
    if (CSerial::IsPortName(name)) {
        transport = std::make_unique<CSerial>();
    } else if (CHidDeviceList* list = host_ ? host_->GetHidDeviceList() : nullptr) {
        transport = list->OpenDevice(name);
    }
    if (!transport) return kNoTransport;
    // Attached before opening, so the sink is in place before the transport's Open runs.
    AttachSerialNumberSink(*transport);
    // A transport that fails to open or answer stays until the driver is opened again or deleted.
    transport_ = std::move(transport);
    if (int result = transport_->Open(name); result != 0) return result;
    std::uint8_t major = 0, minor = 0;
    // The numbers are dropped here; only the result counts, and GetInterfaceVersion fetches them
    // later.
    return transport_->QueryVersion(major, minor);
}

int CpDaliDriver::SendFrame(int marshalPriority, int bits, std::uint32_t frame, std::uint16_t& sentTwice) {
    std::lock_guard lock(mutex_);
    sentTwice = 0;
    if (!transport_) return kNoTransport;
    // Cleared only once a transport exists: a call without one leaves the earlier code readable,
    // and a bad bit count leaves none.
    lastFailure_ = kSignalNone;
    // A frame of 0xFF05 splits into a = 0xFF and d = 0x05; higher bits are discarded.
    const auto a = static_cast<std::uint8_t>(frame >> 8);
    const auto d = static_cast<std::uint8_t>(frame);
    const int priority = MapPriority(marshalPriority);
    InterfaceMessage message;
    if (bits == 8) {
        message = {static_cast<std::uint8_t>(ToByte(Type::Frame8) | priority), d};
    } else if (bits == 16 || bits == 17) {
        std::uint8_t type = bits == 16 ? ToByte(Type::Frame16) : ToByte(Type::Frame17);
        // The repeat is asked for in the message type, so one exchange covers both sendings and
        // sentTwice tells the caller.
        if (IsRepeatedFrame(a, d, bits)) type |= kFrameTwiceBit;
        message = {static_cast<std::uint8_t>(type | priority), a, d};
    } else {
        return kBadBitCount;
    }
    if (!ExchangeLocked(CommWaitState::FrameSent, message, priority).ok) return kFailed;
    sentTwice = (message.Type() & kSentTwiceTypeBits) == kSentTwiceTypeBits ? 1 : 0;
    return kOk;
}

// On failure the caller's answer is left untouched, so it must not be read unless the result is
// kOk.
int CpDaliDriver::SendQuery(int marshalPriority, int bits, std::uint32_t frame, std::uint16_t predicted,
                            std::uint16_t& answer) {
    std::lock_guard lock(mutex_);
    if (!transport_) return kFailed;
    lastFailure_ = kSignalNone;
    const auto a = static_cast<std::uint8_t>(frame >> 8);
    const auto d = static_cast<std::uint8_t>(frame);
    const int priority = MapPriority(marshalPriority);
    // Only 16- and 17-bit frames are queries (an 8-bit frame never expects an answer).
    const auto type =
        static_cast<std::uint8_t>((bits == 17 ? ToByte(Type::Query17) : ToByte(Type::Query16)) | priority);
    InterfaceMessage message;
    // The message length tells the kinds of prediction apart: 0x20 adds one byte, 256 (no reply)
    // adds none, and anything above adds two bytes of 0xFF.
    if (predicted < kAnswerNoReply) {
        message = {type, a, d, static_cast<std::uint8_t>(predicted)};
    } else if (predicted == kAnswerNoReply) {
        message = {type, a, d};
    } else {
        message = {type, a, d, 0xFF, 0xFF};
    }
    const CommExchangeResult result = ExchangeLocked(CommWaitState::QuerySent, message, priority);
    if (!result.ok) return kFailed;
    answer = result.answer;
    return kOk;
}

int CpDaliDriver::ReadMonitor(int& bits, std::uint32_t& frame, int& flag, int& remaining) {
    std::lock_guard lock(mutex_);
    if (!transport_) return kFailed;
    std::int32_t value = 0;
    if (!transport_->PopMonitorFrame(bits, value, flag)) return kFailed;
    frame = static_cast<std::uint32_t>(value);
    // Counted after the pop, so it excludes the frame returned; the reader thread may queue more
    // at any moment.
    remaining = static_cast<int>(transport_->GetFifoCount());
    return kOk;
}

int CpDaliDriver::GetInterfaceVersion(int& major, int& minor) {
    std::lock_guard lock(mutex_);
    if (!transport_) return kFailed;
    std::uint8_t ma = 0, mi = 0;
    const int check = transport_->GetVersion(ma, mi);
    major = ma;
    minor = mi;
    return check == 0 ? kOk : kFailed;
}

void CpDaliDriver::SetMonitorTarget(CDaliMarshaller* marshaller, platform::Event* driverWakeup) {
    std::lock_guard lock(mutex_);
    // The target is handed to the present transport and not remembered here, so it has to be set
    // again after Open replaces the transport.
    if (marshaller && driverWakeup && transport_) transport_->SetMonitorTarget(marshaller, driverWakeup);
}

// Reading does not clear the code; it stays until the next SendFrame or SendQuery on a transport.
int CpDaliDriver::GetLastFailure(std::uint16_t* code) {
    if (!code) return kNoPlaceForCode;
    std::lock_guard lock(mutex_);
    *code = static_cast<std::uint16_t>(lastFailure_);
    return kOk;
}

int CpDaliDriver::EndSequence() {
    std::lock_guard lock(mutex_);
    if (!transport_) return kNoTransport;
    // Goes straight to the transport instead of through ExchangeLocked, so a failure here does not
    // alter the code GetLastFailure returns.
    return transport_->SendAndWait(CommWaitState::ControlSent, {ToByte(Type::EndOfSequence)}).ok ? kOk
                                                                                                 : kFailed;
}

bool CpDaliDriver::SetUsbSerialNumber(std::string_view digits) {
    std::lock_guard lock(mutex_);
    return transport_ && transport_->SetUsbSerialNumber(digits);
}

void CpDaliDriver::Close() {
    std::unique_ptr<CComm> closing;
    {
        std::lock_guard lock(mutex_);
        // Leaves transport_ null, so a second Close, or the destructor after it, finds nothing to
        // delete.
        closing = std::move(transport_);
    }
    // Deleting the transport stops its reader, outside the driver's lock.
    closing.reset();
}

int CpDaliDriver::GetTransportType() const {
    std::lock_guard lock(mutex_);
    return transport_ ? transport_->GetTransportType() : -1;
}

bool CpDaliDriver::IsSequenceOpen() const {
    std::lock_guard lock(mutex_);
    return transport_ && transport_->IsSequenceOpen();
}

std::size_t CpDaliDriver::GetFullWaitCount() const {
    std::lock_guard lock(mutex_);
    return transport_ ? transport_->GetFullWaitCount() : 0;
}
