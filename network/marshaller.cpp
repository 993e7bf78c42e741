#include "network/marshaller.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <span>
#include <system_error>

#include "network/app_services.h"
#include "dali/dali_helpers.h"
#include "network/engine.h"
#include "network/serial_transport.h"
#include "network/transaction.h"
#include "platform/bridge/gui_bridge.h"
#include "platform/com/hresult.h"
#include "platform/log/log.h"
#include "platform/sync/thread.h"

namespace {

// The driver's services from the application: the USB interfaces of the main
// window and the send-command dialog's serial-number reply.
class AppDriverHost final : public IDaliDriverHost {
public:
    CHidDeviceList* GetHidDeviceList() override {
        IMainFrame* frame = GetApp().GetMainFrame();
        return frame ? frame->GetHidDeviceList() : nullptr;
    }
    void OnSerialNumberReply(std::string message) override {
        IMainFrame* frame = GetApp().GetMainFrame();
        ISendCommandDlg* dialog = frame ? frame->GetSendCommandDlg() : nullptr;
        if (!dialog) return;
        dialog->OnSerialNumberReply(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
    }
};

AppDriverHost g_driverHost;

constexpr platform::Logger kLog("marshaller");

void LogServeError(const char* what, const char* detail) {
    std::string line = what;
    if (detail) {
        line += ": ";
        line += detail;
    }
    kLog.Error(line);
}

// Logs the exception in flight; call from a catch block.
void LogCurrentException(const char* what) {
    try {
        throw;
    } catch (const std::exception& e) {
        LogServeError(what, e.what());
    } catch (...) {
        LogServeError(what, "unknown exception");
    }
}

std::shared_ptr<platform::Event> CreateMarshalEvent(std::string_view role, const char* error) {
    const std::string name = CDaliMarshaller::MakeEventName(static_cast<int>(::getpid()), role);
    platform::NamedEventResult made =
        platform::NamedEvent::CreateExclusive(name, platform::ResetMode::Manual, false);
    if (made.status != platform::NameStatus::Created || !made.event) {
        throw platform::ComError(platform::E_FAIL, error);
    }
    return std::move(made.event);
}

std::string NotRespondingText(const std::string& appName) {
    std::string text = CDaliMarshaller::kNotRespondingText;
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, appName);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// BusLock

void CDaliMarshaller::BusLock::lock() {
    mutex_.lock();
    if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void CDaliMarshaller::BusLock::unlock() {
    if (--depth_ == 0) owner_.store(std::thread::id{}, std::memory_order_relaxed);
    mutex_.unlock();
}

bool CDaliMarshaller::BusLock::try_lock() {
    if (!mutex_.try_lock()) return false;
    if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

// Only the holder itself can see its own id here, so a relaxed read suffices.
bool CDaliMarshaller::BusLock::HeldByCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

// ---------------------------------------------------------------------------
// Construction

std::string CDaliMarshaller::MakeEventName(int processId, std::string_view role) {
    std::string name = std::to_string(processId) + ".0 ";
    name.append(role);
    return name;
}

CDaliMarshaller::CDaliMarshaller() {
    exit_ = CreateMarshalEvent("Exit", kExitEventError);
    wakeup_ = CreateMarshalEvent("Wakeup", kWakeupEventError);
    driverWakeup_ = CreateMarshalEvent("Driver Wakeup", kDriverWakeupEventError);
}

CDaliMarshaller::~CDaliMarshaller() {
    StopMarshallerThread();
    std::unique_ptr<IDaliDriver> driver;
    {
        auto bus = LockBus();
        driver = std::move(driver_);
        online_.store(false, std::memory_order_release);
    }
    driver.reset();
}

void CDaliMarshaller::SetDriverFactory(DriverFactory factory) {
    std::lock_guard lock(factoryMutex_);
    factory_ = std::move(factory);
}

std::unique_ptr<IDaliDriver> CDaliMarshaller::MakeDriver() {
    DriverFactory factory;
    {
        std::lock_guard lock(factoryMutex_);
        factory = factory_;
    }
    try {
        if (factory) return factory();
        return std::make_unique<CpDaliDriver>(&g_driverHost);
    } catch (...) {
        LogCurrentException("no driver");
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// The queue

bool CDaliMarshaller::QueueRequest(CpDaliDeviceEngine* engine, int priority) {
    return Insert(MarshalRequest{engine, priority});
}

bool CDaliMarshaller::Insert(const MarshalRequest& request) {
    CpDaliDeviceEngine* const engine = request.requester;
    const int priority = request.priority;
    if (!engine || priority < MarshalPriority::WakeUp || priority > MarshalPriority::Lowest) {
        return false;
    }
    std::lock_guard lock(queueLock_);
    if (closed_) return false;
    if (requestCount_ >= MaxMarshalRequests) {
        wakeup_->Set();
        return false;
    }
    // Before the first entry of a larger priority: first in, first out among equals.
    int at = 0;
    while (at < requestCount_ && requests_[at].priority <= priority) ++at;
    for (int i = requestCount_; i > at; --i) requests_[i] = requests_[i - 1];
    requests_[at] = request;
    ++requestCount_;
    wakeup_->Set();
    return true;
}

bool CDaliMarshaller::QueueSelf() { return QueueRequest(systemEngine_, MarshalPriority::WakeUp); }

MarshalRequest CDaliMarshaller::TakeRequest() {
    std::lock_guard lock(queueLock_);
    if (requestCount_ == 0) {
        wakeup_->Reset();
        return {};
    }
    const MarshalRequest front = requests_[0];
    for (int i = 1; i < requestCount_; ++i) requests_[i - 1] = requests_[i];
    requests_[--requestCount_] = MarshalRequest{};
    serving_ = front.requester;
    servingWithdrawn_ = false;
    itemDone_.Reset();
    return front;
}

void CDaliMarshaller::FinishItem() {
    std::lock_guard lock(queueLock_);
    serving_ = nullptr;
    servingWithdrawn_ = false;
    itemDone_.Set();
}

bool CDaliMarshaller::RequesterGone() const {
    std::lock_guard lock(queueLock_);
    return servingWithdrawn_;
}

void CDaliMarshaller::WithdrawRequests(CpDaliDeviceEngine* engine) {
    if (!engine) return;
    // The marshaller thread cannot be in another item; a holder of the bus lock
    // would wait for a marshaller that waits for the lock.
    const bool mayWait = !IsMarshallerThread() && !busLock_.HeldByCurrentThread();
    for (;;) {
        {
            std::lock_guard lock(queueLock_);
            int kept = 0;
            for (int i = 0; i < requestCount_; ++i) {
                if (requests_[i].requester != engine) requests_[kept++] = requests_[i];
            }
            for (int i = kept; i < requestCount_; ++i) requests_[i] = MarshalRequest{};
            requestCount_ = static_cast<uint16_t>(kept);
            if (serving_ != engine) return;
            if (!mayWait) {
                servingWithdrawn_ = true;
                return;
            }
        }
        // The item may re-queue the engine before it ends: look again after it.
        platform::ServingWait(itemDone_);
    }
}

int CDaliMarshaller::GetRequestCount() const {
    std::lock_guard lock(queueLock_);
    return requestCount_;
}

std::vector<MarshalRequest> CDaliMarshaller::GetQueuedRequests() const {
    std::lock_guard lock(queueLock_);
    return std::vector<MarshalRequest>(requests_, requests_ + requestCount_);
}

// ---------------------------------------------------------------------------
// The thread

int CDaliMarshaller::Run() {
    runThread_.store(std::this_thread::get_id(), std::memory_order_release);
    platform::Event* const events[] = {exit_.get(), wakeup_.get(), driverWakeup_.get()};
    for (;;) {
        const platform::WaitAnyResult woke = platform::WaitAny(events);
        if (!woke.Signalled() || woke.index == 0) break;
        try {
            ServeOneItem();
        } catch (...) {
            LogCurrentException("item failed");
        }
    }
    AbortQueuedAtExit();
    runThread_.store(std::thread::id{}, std::memory_order_release);
    return 1;
}

void CDaliMarshaller::SignalExit() { exit_->Set(); }

bool CDaliMarshaller::IsMarshallerThread() const {
    return runThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool CDaliMarshaller::StartMarshallerThread() {
    if (thread_.joinable()) return false;
    threadEnded_.Reset();
    try {
        thread_ = platform::StartThread("DaliMarshaller", platform::ThreadPriority::AboveNormal, [this] {
            try {
                Run();
            } catch (...) {
                LogCurrentException("thread ended");
            }
            threadEnded_.Set();
        });
    } catch (const std::system_error& e) {
        LogServeError("thread not started", e.what());
        return false;
    }
    return true;
}

void CDaliMarshaller::StopMarshallerThread() {
    SignalExit();
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    // A question of the marshaller's may be waiting for the GUI thread.
    platform::ServingWait(threadEnded_);
    thread_.join();
}

void CDaliMarshaller::AbortQueuedAtExit() {
    {
        std::lock_guard lock(queueLock_);
        closed_ = true;
    }
    // One at a time as items, so that a withdrawal meanwhile still waits.
    for (;;) {
        const MarshalRequest request = TakeRequest();
        if (!request.requester) break;
        if (!RequesterGone()) request.requester->AbortTransaction();
        FinishItem();
    }
}

void CDaliMarshaller::ServeOneItem() {
    auto bus = LockBus();

    // A frame another master put on the line comes first.
    if (driver_) {
        int bits = 0;
        uint32_t frame = 0;
        int flag = 0;
        int remaining = 0;
        if (driver_->ReadMonitor(bits, frame, flag, remaining) == 0) {
            try {
                DispatchFrame(nullptr, static_cast<uint8_t>(bits), frame, kAnswerNoReply, 0, 0);
            } catch (...) {
                LogCurrentException("observed frame");
            }
            return;
        }
    } else {
        // Only a driver sets it; a stale signal must not keep the thread awake.
        driverWakeup_->Reset();
    }

    const MarshalRequest request = TakeRequest();
    if (!request.requester) return;
    struct ItemEnd {
        CDaliMarshaller* self;
        ~ItemEnd() { self->FinishItem(); }
    } itemEnd{this};

    if (request.priority == MarshalPriority::WakeUp) return;
    try {
        ServeRequest(request, bus);
    } catch (...) {
        LogCurrentException("request aborted");
        if (!bus.owns_lock()) bus.lock();
        if (!RequesterGone()) {
            try {
                AbortAndClose(request.requester);
            } catch (...) {
                LogCurrentException("closing after an error");
            }
        }
    }
}

void CDaliMarshaller::ServeRequest(const MarshalRequest& request, std::unique_lock<BusLock>& bus) {
    CpDaliDeviceEngine* const requester = request.requester;
    // Begun on an interface that has gone since: the simulated devices (or a
    // new interface) cannot give the rest of its answers.
    if (request.connection != MarshalRequest::kNewSequence && request.connection != connection_ &&
        requester->AbortTransaction()) {
        return;
    }

    // Taken now: dispatching may close the interface the frame went to.
    const uint32_t sentOn = driver_ ? connection_ : MarshalRequest::kNewSequence;
    // Once the interface was told the sequence is over, a frame at the
    // continuation's priority would continue a sequence it has closed.
    const int sendPriority = request.sequenceEnded && request.priority == MarshalPriority::Continuation
                                 ? MarshalPriority::NewRequest
                                 : request.priority;
    StepFrame sent;
    switch (ServeRequestStep(*this, driver_.get(), requester, sendPriority, &sent)) {
    case ServeOutcome::Completed:
    case ServeOutcome::Withdrawn: return;
    case ServeOutcome::More:
        Requeue(MarshalRequest{requester, MarshalPriority::Continuation, sentOn});
        return;
    case ServeOutcome::SendFailed: break;
    }

    uint16_t code = 0;
    driver_->GetLastFailure(&code);
    // A reply that did not come in time may be late; a message held pending too often is not.
    const bool mayBeLate = code == kSignalNoAcknowledgement;
    if (code == kSignalMessageHeldPending && request.heldRepeats >= kMaxHeldRepeats) {
        code = kSignalNoAcknowledgement;
    }
    // Sent again, such a query would be answered for the gear's next step.
    const bool once = sent.query && AnswerMovesGearOn(static_cast<uint8_t>(sent.frame >> 8),
                                                      static_cast<uint8_t>(sent.frame), sent.bits);
    // A retry is a new try of the same frame, on the line its sequence began on.
    MarshalRequest again = request;
    again.heldRepeats = 0;
    switch (code) {
    case kSignalNoAcknowledgement: {
        // What follows opens a new sequence: the interface's may be over.
        again.sequenceEnded = true;
        RetryUnacknowledged(again, sent, sentOn, once && mayBeLate, mayBeLate, bus);
        break;
    }
    case kSignalMessageHeldPending:
        again.heldRepeats = request.heldRepeats + 1;
        Requeue(again);
        break;
    default:
        // Transaction interrupted, or a failure the driver could not name:
        // repeating would not help and nobody else would end the request.
        AbortAndClose(requester);
        break;
    }
}

void CDaliMarshaller::RetryUnacknowledged(MarshalRequest again, const StepFrame& sent, uint32_t sentOn,
                                          bool finishOnce, bool mayBeLate, std::unique_lock<BusLock>& bus) {
    CpDaliDeviceEngine* const requester = again.requester;
    if (mayBeLate && again.lateRepeats < kMaxLateRepeats && AwaitLateReply()) {
        // The interface answers: the reply was only late.
        if (finishOnce) {
            FinishUnanswered(again, sent, sentOn);
        } else {
            ++again.lateRepeats;
            Requeue(again);
        }
        return;
    }
    const bool retry = AskRetry(bus);
    if (RequesterGone()) return;
    // At the user's word the frame has its silent repeats again.
    again.lateRepeats = 0;
    if (retry) {
        if (finishOnce) {
            FinishUnanswered(again, sent, sentOn);
        } else {
            Requeue(again);
        }
    } else if (!requester->AbortTransaction()) {
        // Nobody waits to see the abort and close the interface: go
        // offline now and let the simulated devices answer.
        OpenPort(nullptr);
        Requeue(again);
    }
}

void CDaliMarshaller::FinishUnanswered(const MarshalRequest& request, const StepFrame& sent,
                                       uint32_t sentOn) {
    if (ServeOutcome outcome = FinishUnansweredStep(*this, request.requester, sent);
        outcome == ServeOutcome::More) {
        MarshalRequest next{request.requester, MarshalPriority::Continuation, sentOn};
        next.sequenceEnded = true;
        Requeue(next);
    }
}

void CDaliMarshaller::NextConnection() {
    if (++connection_ == MarshalRequest::kNewSequence) ++connection_;
}

void CDaliMarshaller::Requeue(const MarshalRequest& request) {
    if (!Insert(request)) request.requester->AbortTransaction();
}

void CDaliMarshaller::AbortAndClose(CpDaliDeviceEngine* requester) {
    requester->AbortTransaction();
    // The own engine's procedures close the interface themselves.
    if (requester != systemEngine_) OpenPort(nullptr);
}

bool CDaliMarshaller::AwaitLateReply() {
    // The interface replies in order: once it confirms an end of sequence,
    // the late reply has come and gone (no exchange takes it for its own),
    // and the frame can go again.
    for (int wait = 0; wait < kLateReplyWaits; ++wait) {
        if (!driver_) return false;
        if (driver_->EndSequence() == 0) return true;
    }
    return false;
}

bool CDaliMarshaller::AskRetry(std::unique_lock<BusLock>& bus) {
    PromptChoice choice = PromptChoice::Cancel;
    bus.unlock();
    try {
        IAppServices& app = GetApp();
        const std::string caption = app.GetAppName();
        const std::string text = NotRespondingText(caption);
        // Cancel when the GUI is gone: nobody can say Retry.
        choice = PromptUser(app, text, caption, PromptButtons::RetryCancel, PromptIcon::Error);
    } catch (...) {
        LogCurrentException("question not shown");
    }
    bus.lock();
    return choice == PromptChoice::Retry;
}

// ---------------------------------------------------------------------------
// The interface

int CDaliMarshaller::OpenPort(const char* portName) {
    auto bus = LockBus();
    if (!portName) {
        if (!driver_) return 1;
        std::unique_ptr<IDaliDriver> old = std::move(driver_);
        NextConnection();
        online_.store(false, std::memory_order_release);
        portName_.clear();
        // Deleting the driver stops its reader and drops the frames still queued.
        old.reset();
        driverWakeup_->Reset();
        bus.unlock();
        OnInterfaceClosed();
        return 1;
    }
    if (driver_) return 0;

    std::unique_ptr<IDaliDriver> driver = MakeDriver();
    if (!driver) return 1;
    const int result = driver->Open(portName);
    if (result != 0) {
        driver.reset();
        bus.unlock();
        OnInterfaceClosed();
        return result;
    }
    driver->SetMonitorTarget(this, driverWakeup_.get());
    driver_ = std::move(driver);
    NextConnection();
    portName_ = portName;
    online_.store(true, std::memory_order_release);
    return 0;
}

int CDaliMarshaller::ProbePort(std::string_view portName) {
    if (!CSerial::IsPortName(portName)) return 1;
    // Probing the port the marshaller has open must not interleave with its traffic.
    auto bus = LockBus();
    if (!(driver_ && portName_ == portName)) bus.unlock();

    std::unique_ptr<IDaliDriver> driver = MakeDriver();
    if (!driver) return 1;
    const int result = driver->Open(portName);
    driver.reset();
    return result;
}

void CDaliMarshaller::GetInterfaceVersion(int& major, int& minor) {
    auto bus = LockBus();
    if (!driver_) return;
    int readMajor = major;
    int readMinor = minor;
    if (driver_->GetInterfaceVersion(readMajor, readMinor) != 0) return;
    major = readMajor;
    minor = readMinor;
}

bool CDaliMarshaller::SetUsbSerialNumber(std::string_view digits) {
    auto bus = LockBus();
    return driver_ && driver_->SetUsbSerialNumber(digits);
}

int CDaliMarshaller::GetTransportType() {
    auto bus = LockBus();
    return driver_ ? driver_->GetTransportType() : -1;
}
