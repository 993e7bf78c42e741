/*
 * Asks the line again and again until a device answers with a usable address, then hands that
 * address to the GUI thread. Start sends the start step and arms one timer shot; each Shot asks
 * once and then re-arms, restarts the selection or finishes. State shared by the two threads sits
 * under mutex_, which is released around bus calls and Cancel. A Run object travels with each
 * posted result, so that Stop can invalidate work still queued.
 */
#include "shell/dialogs/physical_selection_poll.h"

#include "dali/bus_answer.h"
#include "network/dali_procedures.h"
#include "network/dali_system.h"
#include "network/engine_owner.h"
#include "network/errors.h"
#include "platform/timer/timer.h"

namespace shell {

int CNetworkMatchBus::PhysicalSelection(int step, uint8_t level) {
    return network_.PhysicalSelection(step, level);
}

void CNetworkMatchBus::FlashLamp(int shortAddress, int count, int mode) {
    network_.FlashLamp(shortAddress, count, mode);
}

bool CNetworkMatchBus::SendCommand(uint8_t addressByte, uint8_t command, int bits, uint16_t& answer) {
    return network_.SendCommand(addressByte, command, bits, answer);
}

void CNetworkMatchBus::PostEvent(int code, int32_t param) { network_.PostEvent(code, param); }

IOneShotTimerService::Handle CMultimediaTimerService::Arm(uint32_t ms, std::function<void()> callback) {
    return platform::StartTimer(ms, platform::TimerKind::OneShot,
                                [callback = std::move(callback)](platform::TimerId) { callback(); });
}

void CMultimediaTimerService::Cancel(Handle handle) {
    if (handle != kNone) platform::KillTimer(handle);
}

CPhysicalSelectionPoll::CPhysicalSelectionPoll(IMatchBus& bus, IOneShotTimerService& timers,
                                               Listener listener, platform::GuiBridge& bridge)
    : bus_(bus), timers_(timers), listener_(std::move(listener)), bridge_(bridge) {}

CPhysicalSelectionPoll::~CPhysicalSelectionPoll() {
    try {
        Stop();
    } catch (const TransactionAborted&) {
        // The interface is gone and the network closed it: nothing is left
        // selecting on the line.
        bus_.PostEvent(::SystemEvent::Aborted, 0);
    }
}

bool CPhysicalSelectionPoll::IsSelecting() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Selecting;
}

void CPhysicalSelectionPoll::Start(uint8_t level) {
    if (IsSelecting()) return;
    // Sent before any member changes, so a throw leaves the poll as it was.
    bus_.PhysicalSelection(SelectionStep::kStart, level);
    std::lock_guard lock(mutex_);
    level_ = level;
    if (run_) run_->current = false;
    run_ = std::make_shared<Run>();
    state_ = State::Selecting;
    // Must be cleared before ArmLocked, which returns without arming while it is set.
    stopped_ = false;
    ArmLocked();
}

// The handle is taken out under the lock but cancelled outside it: a running Shot needs mutex_ to
// finish, so waiting for it with the lock held would deadlock.
void CPhysicalSelectionPoll::Stop() {
    IOneShotTimerService::Handle handle = IOneShotTimerService::kNone;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        handle = handle_;
        handle_ = IOneShotTimerService::kNone;
    }
    // Waits for a running shot; it cannot arm another, stopped_ being set.
    timers_.Cancel(handle);
    bool selecting = false;
    {
        std::lock_guard lock(mutex_);
        selecting = state_ == State::Selecting;
        state_ = State::Idle;
        if (run_) run_->current = false;
        run_.reset();
    }
    // The state is already Idle here, so if this step throws, a second Stop, such as the
    // destructor's, does not send it again.
    if (selecting) bus_.PhysicalSelection(SelectionStep::kEnd, kDefaultLevel);
}

void CPhysicalSelectionPoll::ArmLocked() {
    if (stopped_) return;
    // Arming under the lock makes a shot that fires at once wait in Shot until handle_ is stored.
    handle_ = timers_.Arm(kPollIntervalMs, [this] { Shot(); });
}

void CPhysicalSelectionPoll::ReportAbort(const std::shared_ptr<Run>& run) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        state_ = State::Idle;  // the network closed the interface
    }
    bridge_.Post([run, aborted = listener_.aborted] {
        if (run->current && aborted) aborted();
    });
}

void CPhysicalSelectionPoll::Shot() {
    std::shared_ptr<Run> run;
    uint8_t level = kDefaultLevel;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        // Keeps this shot's run alive and identifiable after Stop resets run_.
        run = run_;
        level = level_;
    }
    try {
        const int answer = bus_.PhysicalSelection(SelectionStep::kAsk, kDefaultLevel);
        if (answer == kAnswerNoReply || answer == kAnswerMultipleReply) {
            std::lock_guard lock(mutex_);
            ArmLocked();
            return;
        }
        // Any other answer has ended the selection on the line.
        bus_.PhysicalSelection(SelectionStep::kEnd, kDefaultLevel);
        // The low 16 bits are read as signed and the lowest bit is dropped: 10 gives address 5,
        // 125 gives 62, and 127 gives 63, which is out of range. From 0x8000 up the result is
        // negative and fails too.
        const int address = static_cast<int16_t>(answer) >> 1;
        if (address < kFirstAddress || address > kLastAddress) {
            // A device without a short address answered: select again, or the
            // poll would ask a line that no longer selects.
            {
                std::lock_guard lock(mutex_);
                if (stopped_) return;
            }
            bus_.PhysicalSelection(SelectionStep::kStart, level);
            std::lock_guard lock(mutex_);
            ArmLocked();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            state_ = State::Idle;
        }
        // The lambda holds copies and no pointer to the poll, which may be gone when the GUI
        // thread runs it.
        bridge_.Post([run, picked = listener_.picked, address] {
            if (run->current && picked) picked(address);
        });
    } catch (const TransactionAborted&) {
        ReportAbort(run);
    }
}

}  // namespace shell
