/*
 * Sits between the bus and the engines: it works out what a request should be answered with, then
 * hands each finished frame and its answer round. GetRequestFrame and DispatchFrame both walk the
 * main set's slots under the shared dispatch lock, so the engine pointers they use stay valid for
 * the whole walk. The own engine takes part in that walk, feeding a waiting transaction before the
 * lamp flash. Callers start transactions and flashes through a procedure slot guarded by a mutex
 * and an event, and a second event tells them when the flash has gone. Saving and loading use
 * length-prefixed texts for the names and one stream per device.
 */
#include "network/dali_system.h"
#include "network/iengine_factory.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "network/app_services.h"
#include "dali/dali_helpers.h"
#include "network/device_record.h"
#include "network/errors.h"
#include "network/network_file_codec.h"
#include "network/transaction.h"
#include "platform/bridge/gui_bridge.h"
#include "platform/com/hresult.h"
#include "platform/storage/little_endian.h"
#include "platform/storage/storage.h"

namespace {

constexpr std::uint32_t kCreateMode = platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE;
// Slot 0 is the network's own engine, so loops over devices start here, and slot n stands for
// short address n - 1: slot 5 is address 4.
constexpr int kFirstDeviceSlot = 1;
constexpr int kSlotCount = CMainDeviceEngineSet::kCapacity;
// An engine's OnBusFrame returns this on failure, which DispatchFrame turns into a QuorellResult;
// GetRequestFrame returns it to end a request.
constexpr int kEngineError = 1;
// GetFrameToSend of the own engine with nothing to send.
constexpr int kNothingToSend = 2;
// How often a wait for the end of a lamp flash looks again when nothing tells
// it (a flash that stopped because its next request was refused).
constexpr std::uint32_t kFlashPollMs = 50;

// Groups count from 0 inside and from 1 on screen: group 0 gives "Group #1", group 15 "Group #16".
std::string DefaultGroupName(int group) {
    char text[16];
    std::snprintf(text, sizeof text, "Group #%d", group + 1);
    return text;
}

// Group and broadcast address bytes.
bool AddressesSeveral(uint8_t a) { return (a >= 0x80 && a <= 0x9F) || a == 0xFE || a == 0xFF; }

// Direct arc power, UP, DOWN, STEP UP, STEP DOWN, STEP DOWN AND OFF, ON AND STEP UP.
bool ChangesLevel(uint8_t a, uint8_t d) {
    // Without the selector the data byte is itself an arc power level, so it must not be compared
    // with command numbers.
    if (!HasCommandSelector(a)) return true;
    // OFF (0), the RECALL commands (5 and 6) and GO TO SCENE (16 to 31) fall to the default and
    // raise no LevelOfSeveral event.
    switch (d) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8: return true;
    default: return false;
    }
}

// Expects an address byte that has passed AddressesSeveral; a short address would be misread as a
// group. For 0x85 the shift and mask give 2, so bit 2 of the engine's group mask decides.
bool Reaches(uint8_t a, const CpDaliDeviceEngine& load) {
    if (a == 0xFE || a == 0xFF) return true;
    const int group = (a >> 1) & 15;
    return (load.GetGroups() >> group) & 1;
}

// Counterpart of RecordReader::ReadText: four bytes, low byte first, so a text of 16 bytes is
// preceded by 10 00 00 00.
void AppendLength(std::string& out, std::size_t length) {
    platform::le::Append32(out, static_cast<uint32_t>(length));
}

// Reads the network record's fields, every length checked against what the
// stream still holds.
class RecordReader {
public:
    // Seeking by 0 only asks for the position, so a record may start in the middle of a stream. A
    // position beyond the end counts as nothing left instead of wrapping round to a huge unsigned
    // number. If the seek fails, remaining_ stays 0.
    explicit RecordReader(platform::Stream& stream) : stream_(stream) {
        std::uint64_t position = 0;
        ok_ = platform::SUCCEEDED(stream_.TrySeek(0, platform::SeekOrigin::Current, &position));
        if (ok_) {
            const std::uint64_t size = stream_.Stat().size;
            remaining_ = size > position ? size - position : 0;
        }
    }

    bool Ok() const { return ok_; }

    // One length-prefixed text; false for a short or failed read, a negative
    // length or one beyond the end of the stream.
    bool ReadText(std::string& text) {
        uint8_t raw[4];
        if (!ReadBytes(raw, sizeof raw)) return false;
        const int32_t length = platform::le::GetInt32(raw);
        // Checked before the buffer is made, so a damaged length cannot demand gigabytes.
        // remaining_ no longer includes the prefix: with 20 bytes left before it, a length of up
        // to 16 is accepted.
        if (length < 0 || static_cast<std::uint64_t>(length) > remaining_) return false;
        std::string bytes(static_cast<std::size_t>(length), '\0');
        if (!ReadBytes(bytes.data(), bytes.size())) return false;
        // The names live in C strings: a zero byte ends them.
        text.assign(bytes.c_str());
        return true;
    }

private:
    // Reads all of count or fails. remaining_ drops only on success, and a failed read may have
    // moved the stream, so callers give up at the first false.
    bool ReadBytes(void* buffer, std::size_t count) {
        if (count > remaining_) return false;
        std::size_t read = 0;
        if (platform::FAILED(stream_.TryRead(buffer, count, &read)) || read != count) return false;
        remaining_ -= count;
        return true;
    }

    platform::Stream& stream_;
    std::uint64_t remaining_ = 0;
    bool ok_ = false;
};

}  // namespace

QuorellResult::QuorellResult(int code)
    : std::runtime_error("engine error " + std::to_string(code)), code_(code) {}

// ---------------------------------------------------------------------------
// Construction and destruction

namespace {

// The function keeps the bare pointer, so the factory must live as long as whoever holds the
// function. A null factory gives an empty function, which must be tested before it is called.
EngineFactory BindFactory(IEngineFactory* factory) {
    if (!factory) return {};
    return [factory](uint8_t shortAddress, int deviceType, int firmwareVersion, uint8_t daliVersion) {
        return factory->CreateEngine(shortAddress, deviceType, firmwareVersion, daliVersion);
    };
}

}  // namespace

CDaliSystem::CDaliSystem(IEngineFactory* factory)
    : CDaliMarshaller(),
      CpDaliDeviceEngine(DeviceTypeId::kNoType, 0, 0),
      factory_(factory),
      history_(factory ? factory->CreateHistoryEngine() : nullptr) {
    SetSystemEngine(this);
    manager_ = std::make_unique<CDeviceEngineManager>(BindFactory(factory));
    manager_->GetMainSet().SetSystemEngine(this);
    manager_->SetSystem(this, this);
    for (int g = 0; g < kGroupCount; ++g) groupNames_[static_cast<std::size_t>(g)] = DefaultGroupName(g);
    SetName(kDefaultNetworkName);
    SetSystem(this);
    // Comes after the main set, the group names and the own engine are set up, because the new
    // thread works on them. The history engine is attached later, so a failed start has only the
    // own engine to detach.
    if (!StartMarshallerThread()) {
        // Unwinding destroys the own engine after this: it must not call back.
        SetSystem(nullptr);
        throw platform::ComError(platform::E_FAIL, kThreadStartError);
    }
    if (history_) history_->SetSystem(this);
    // A new network counts as unmodified, whatever the setup above has marked.
    SetImageModified(false);
}

CDaliSystem::~CDaliSystem() {
    // Usually the second call, since CDaliSubnet's destructor has made the first; stopping the
    // thread must therefore bear repetition.
    ShutDown();
    manager_.reset();
    std::unique_ptr<CFlashLamp> flash;
    {
        // Only the pointer is taken under the lock. The flash is deleted after its release,
        // because deleting it may wait for a timer callback.
        std::lock_guard lock(flashLock_);
        flash = std::move(flash_);
    }
    flash.reset();
    // The own engine's base destructor would otherwise withdraw from a
    // marshaller that is already being taken apart.
    SetSystem(nullptr);
}

// Events raised while the thread winds down still get through, as closing_ is set only after the
// stop. From then on OnEvent returns before NotifyApplication, which has no implementation left
// once the derived part is destroyed.
void CDaliSystem::ShutDown() {
    StopMarshallerThread();
    closing_.store(true);
}

// ---------------------------------------------------------------------------
// Events

void CDaliSystem::OnEvent(int code, int32_t param) {
    // Set before any early return and cleared only after an ordinary delivery, so an event held
    // back by suspension leaves the mark that ResumeEvents looks for.
    eventsPending_.store(true);
    if (IsShuttingDown()) return;
    // Tested before the suspension check so that losing the interface is always acted on while the
    // network is open. This path leaves the pending flag set, so a later ResumeEvents also sends
    // AllChanged.
    if (code == SystemEvent::Aborted) {
        OpenPort(nullptr);
        NotifyApplication(code, param);
        return;
    }
    if (eventsSuspended_.load()) return;
    NotifyApplication(code, param);
    eventsPending_.store(false);
}

void CDaliSystem::PostEvent(int code, int32_t param) {
    eventsPending_.store(true);
    OnEvent(code, param);
}

// A flag and not a counter: one ResumeEvents ends the suspension however often this was called.
void CDaliSystem::SuspendEvents() { eventsSuspended_.store(true); }

// The flag must fall first, or OnEvent would stop at its suspension check. However many events
// were held back, and whatever their codes, the application gets a single AllChanged.
void CDaliSystem::ResumeEvents() {
    eventsSuspended_.store(false);
    if (eventsPending_.load()) OnEvent(SystemEvent::AllChanged, 0);
}

// ---------------------------------------------------------------------------
// Prediction and dispatch

bool CDaliSystem::ExpectsAnswer(uint32_t frame) { return ::ExpectsAnswer(frame); }

// answerExpected is written only when there is a frame to send, and predictedAnswer only when an
// answer is expected. Callers must therefore look at the result and flag before reading either.
int CDaliSystem::GetRequestFrame(CpDaliDeviceEngine* requester, uint16_t& answerExpected, uint8_t& bits,
                                 uint32_t& frame, uint16_t& predictedAnswer, uint8_t& flag) {
    if (!requester) return kEngineError;
    CMainDeviceEngineSet& main = manager_->GetMainSet();
    const auto dispatch = main.LockForDispatch();

    // Any nonzero result ends the request, not just an error: the own engine's kNothingToSend (2)
    // also leaves here as 1.
    if (requester->GetFrameToSend(bits, frame, flag) != 0) {
        // Nothing is sent: the sequence ends here.
        flag = kFrameFlagNone;
        return kEngineError;
    }
    if (flag == kFrameFlagNone) return 0;
    answerExpected = ExpectsAnswer(frame) ? 1 : 0;
    if (!answerExpected) return 0;

    // Once two have answered nothing can change the merged answer.
    BusAnswer merged;
    for (int slot = 0; slot < kSlotCount && !merged.IsCollision(); ++slot) {
        CpDaliDeviceEngine* engine = main.GetAtSlot(slot);
        if (!engine) continue;
        // An engine that fails halfway makes the partly merged answer worthless, so the prediction
        // falls back to no reply.
        if (!AddPredictedAnswer(*engine, requester, bits, frame, merged)) {
            predictedAnswer = kAnswerNoReply;
            return kEngineError;
        }
    }
    predictedAnswer = merged.ToCode();
    return 0;
}

// Events come first, then the history, then the engines by slot. When an engine fails, the
// exception leaves the later slots without this frame, although the history already has it.
int CDaliSystem::DispatchFrame(CpDaliDeviceEngine* requester, uint8_t bits, uint32_t frame, uint16_t answer,
                               uint16_t sentTwice, uint16_t sentByThisTool) {
    CMainDeviceEngineSet& main = manager_->GetMainSet();
    const auto dispatch = main.LockForDispatch();
    // The low 16 bits are split into address and data: 0xFF08 gives a = 0xFF and d = 8. The extra
    // bit of a 17-bit frame is dropped here, while the engines get the frame whole.
    const auto a = static_cast<uint8_t>(frame >> 8);
    const auto d = static_cast<uint8_t>(frame);

    int membership = 0;
    if (ClassifyMembershipFrame(a, d, membership)) OnEvent(membership, 0);

    if (AddressesSeveral(a) && ChangesLevel(a, d)) {
        // With loads in slots 3 and 7, a broadcast step gives loads = 2 and lastLoad = 6, the
        // short address of the last one, and the event carries 6. A single load raises nothing.
        int loads = 0;
        int lastLoad = 0;
        for (int slot = kFirstDeviceSlot; slot < kSlotCount; ++slot) {
            const CpDaliDeviceEngine* engine = main.GetAtSlot(slot);
            if (!engine || !IsLoadType(engine->GetDeviceType()) || !Reaches(a, *engine)) continue;
            ++loads;
            lastLoad = slot - 1;
        }
        if (loads > 1) OnEvent(SystemEvent::LevelOfSeveral, lastLoad);
    }

    const bool twice = sentTwice != 0;
    const bool ours = sentByThisTool != 0;
    // The history engine is not found by the slot walk below, so it is served here, and its result
    // is not used.
    if (history_) {
        history_->OnBusFrame(requester == history_.get() ? BusRelation::Own : BusRelation::Other, bits, frame,
                             answer, twice, ours);
    }

    const bool fromSensor = requester && requester->IsSensorSender();
    int result = 0;
    bool requesterSeen = false;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        CpDaliDeviceEngine* engine = main.GetAtSlot(slot);
        if (!engine) continue;
        const bool own = engine == requester;
        // Own wins over Sensor: a sending sensor sees its frame as its own, while the other
        // engines see it as a sensor's.
        const int relation = own ? BusRelation::Own : fromSensor ? BusRelation::Sensor : BusRelation::Other;
        const int more = engine->OnBusFrame(relation, bits, frame, answer, twice, ours);
        if (more == kEngineError) throw QuorellResult(more);
        if (own) {
            result = more;
            requesterSeen = true;
        }
    }

    if (!requester) return 2;
    // Must precede the fallback below, or the history engine would be handed its own frame a
    // second time.
    if (requester && requester == history_.get()) return 0;
    if (!requesterSeen) {
        // A requester outside the main set (an engine on its way between sets)
        // still gets the answer to its own frame.
        result = requester->OnBusFrame(BusRelation::Own, bits, frame, answer, twice, ours);
        if (result == kEngineError) throw QuorellResult(result);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Linked sensors

void CDaliSystem::BroadcastLinkedAbsence(uint8_t link) {
    CMainDeviceEngineSet& main = manager_->GetMainSet();
    // The marshaller thread already holds the dispatch lock.
    std::shared_lock<std::shared_mutex> dispatch;
    // A std::shared_mutex must not be locked again by a thread that already holds it, even shared.
    // On the marshaller thread the shared_lock therefore stays empty and releases nothing.
    if (!IsMarshallerThread()) dispatch = main.LockForDispatch();
    for (int slot = kFirstDeviceSlot; slot < kSlotCount; ++slot) {
        if (CpDaliDeviceEngine* engine = main.GetAtSlot(slot)) engine->OnLinkedAbsence(link);
    }
}

// One busy engine is enough for false; with no devices at all the result is true.
bool CDaliSystem::AreLinkedSensorsIdle(uint8_t link) {
    CMainDeviceEngineSet& main = manager_->GetMainSet();
    std::shared_lock<std::shared_mutex> dispatch;
    if (!IsMarshallerThread()) dispatch = main.LockForDispatch();
    for (int slot = kFirstDeviceSlot; slot < kSlotCount; ++slot) {
        const CpDaliDeviceEngine* engine = main.GetAtSlot(slot);
        if (engine && !engine->IsLinkedSensorIdle(link)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The own engine as requester

int CDaliSystem::GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    // A transaction goes before the flash, which gets its turn only when no transaction frame is
    // waiting.
    if (GetTransactionFrame(bits, frame, flag)) return 0;
    std::lock_guard lock(flashLock_);
    if (flash_) {
        flash_->GetNextFrame(bits, frame, flag);
        // The flash can stop while it is being asked. It is then deleted here, and the flag set
        // below overrides whatever it put into the outputs.
        if (!DropStoppedFlashLocked()) return 0;
    }
    flag = kFrameFlagNone;
    return kNothingToSend;
}

int CDaliSystem::OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool, bool) {
    if (relation == BusRelation::Own) {
        int state = CTransaction::kFinished;
        // Only the own engine's frames are offered to the transaction. If it does not take the
        // answer, the flash gets it, as it also gets other senders' frames.
        if (HandleTransactionAnswer(relation, bits, frame, answer, state)) {
            return state == CTransaction::kFinished ? 0 : 2;
        }
    }
    std::lock_guard lock(flashLock_);
    if (flash_) {
        flash_->HandleAnswer(relation, bits, frame, answer);
        // A running flash asks for the bus again by its timer.
        if (!DropStoppedFlashLocked()) return 0;
    }
    return 2;
}

// False means either that there is no flash or that it still runs, so callers test flash_ first.
// Setting the event wakes procedures waiting in WaitForFlashEnd.
bool CDaliSystem::DropStoppedFlashLocked() {
    if (!flash_ || flash_->IsRunning()) return false;
    flash_.reset();
    flashIdle_.Set();
    return true;
}

// ---------------------------------------------------------------------------
// Procedures

CDaliSystem::ProcedureLock::ProcedureLock(ProcedureLock&& other) noexcept
    : system_(std::exchange(other.system_, nullptr)) {}

CDaliSystem::ProcedureLock& CDaliSystem::ProcedureLock::operator=(ProcedureLock&& other) noexcept {
    // Without this test a self-assignment would release the slot that the lock is meant to keep.
    if (this != &other) {
        Unlock();
        system_ = std::exchange(other.system_, nullptr);
    }
    return *this;
}

CDaliSystem::ProcedureLock::~ProcedureLock() { Unlock(); }

// The pointer is cleared as it is read, so an Unlock followed by the destructor releases once; a
// second release would take away an outer holder's depth.
void CDaliSystem::ProcedureLock::Unlock() {
    if (CDaliSystem* system = std::exchange(system_, nullptr)) system->ReleaseProcedure();
}

// The owner matters only while the depth is above 0. A procedure that holds the slot and calls
// RunOwnTransaction goes from depth 1 to 2 and back, and other threads are refused until it
// reaches 0.
CDaliSystem::ProcedureLock CDaliSystem::TryLockProcedure() {
    std::lock_guard lock(procedureMutex_);
    const auto self = std::this_thread::get_id();
    if (procedureDepth_ > 0 && procedureOwner_ != self) return ProcedureLock();
    procedureOwner_ = self;
    ++procedureDepth_;
    procedureFree_.Reset();
    return ProcedureLock(this);
}

// Retries in a loop because the event only says that the slot was free; another waiter may take it
// first. The slot is already held while waiting for the flash, so no other thread can start a new
// one meanwhile.
CDaliSystem::ProcedureLock CDaliSystem::LockProcedure() {
    for (;;) {
        ProcedureLock lock = TryLockProcedure();
        if (lock) {
            WaitForFlashEnd();
            return lock;
        }
        // A question from the marshaller may need the GUI thread meanwhile.
        platform::ServingWait(procedureFree_);
    }
}

// The event is set and reset under the mutex together with the depth, so the two cannot disagree.
void CDaliSystem::ReleaseProcedure() {
    std::lock_guard lock(procedureMutex_);
    if (procedureDepth_ > 0 && --procedureDepth_ == 0) {
        procedureOwner_ = std::thread::id();
        procedureFree_.Set();
    }
}

void CDaliSystem::WaitForFlashEnd() {
    for (;;) {
        {
            std::lock_guard lock(flashLock_);
            if (!flash_ || DropStoppedFlashLocked()) return;
        }
        // Waits without flashLock_, which the marshaller thread needs to move the flash on and to
        // finish it.
        platform::ServingWait(flashIdle_, kFlashPollMs);
    }
}

int CDaliSystem::RunOwnTransaction(CTransaction& transaction) {
    const ProcedureLock procedure = LockProcedure();
    const int result = RunTransaction(transaction);
    // An abort becomes an exception so that a procedure of several transactions unwinds and does
    // not go on with a meaningless result. The slot is released on the way out.
    if (transaction.GetState() == CTransaction::kAborted) throw TransactionAborted();
    return result;
}

bool CDaliSystem::StartFlashProcedure(int pairs, int shortAddress, uint32_t stepIntervalMs) {
    if (shortAddress < 0 || shortAddress > 63) return false;
    // Held only while the flash is being started. The flash then runs without the slot, which is
    // why LockProcedure has to wait for its end separately.
    const ProcedureLock procedure = TryLockProcedure();
    if (!procedure) return false;
    std::unique_ptr<CFlashLamp> previous;
    std::unique_ptr<CFlashLamp> refused;
    bool started = false;
    {
        std::lock_guard lock(flashLock_);
        previous = std::move(flash_);
        flash_ = std::make_unique<CFlashLamp>(this, this);
        flash_->SetStepInterval(stepIntervalMs);
        flashIdle_.Reset();
        // Started under the flash lock, so the marshaller thread cannot ask for a frame before the
        // start is complete.
        started = flash_->Start(pairs, shortAddress);
        // A refusal does not bring the previous flash back: both are deleted below, and the event
        // is set so that waiting procedures can go on.
        if (!started) {
            refused = std::move(flash_);
            flashIdle_.Set();
        }
    }
    // Out of reach of the marshaller now; deleting it kills its pending timer
    // (and may wait for a running callback), so not under the flash lock.
    previous.reset();
    refused.reset();
    return started;
}

bool CDaliSystem::IsFlashRunning() const {
    std::lock_guard lock(flashLock_);
    return flash_ && flash_->IsRunning();
}

// ---------------------------------------------------------------------------
// Names

std::string CDaliSystem::GetGroupName(int group) {
    if (group < 0 || group >= kGroupCount) return {};
    std::lock_guard lock(groupLock_);
    std::string& name = groupNames_[static_cast<std::size_t>(group)];
    // Names become empty through SetGroupName with "" or through a record. Filling in the default
    // does not mark the network modified.
    if (name.empty()) name = DefaultGroupName(group);
    return name;
}

bool CDaliSystem::SetGroupName(int group, const char* text) {
    if (group < 0 || group >= kGroupCount || !text) return false;
    {
        std::lock_guard lock(groupLock_);
        // strnlen looks at no more than 259 bytes, so a longer text is cut without being read to
        // its end.
        groupNames_[static_cast<std::size_t>(group)] = std::string(text, strnlen(text, kMaxGroupNameLength));
    }
    // Raised after groupLock_ is released: a listener that calls GetGroupName at once would
    // otherwise block on a mutex its own thread holds.
    OnEvent(SystemEvent::NameChanged, group);
    SetImageModified(true);
    return true;
}

bool CDaliSystem::IsModified() const {
    const CMainDeviceEngineSet& main = manager_->GetMainSet();
    // Locked unconditionally, unlike in AreLinkedSensorsIdle, so this must not be called on the
    // marshaller thread while it holds the dispatch lock.
    const auto dispatch = main.LockForDispatch();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const CpDaliDeviceEngine* engine = main.GetAtSlot(slot);
        if (engine && engine->IsImageModified()) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Records

int CDaliSystem::WriteRecord(platform::Storage* storage) {
    if (!storage) return DeviceRecord::kNoStream;
    // The record is put together in memory and written in one go: the network name, then the 16
    // group names. With default names that is 20 + 9 * 12 + 7 * 13 = 219 bytes.
    std::string record;
    const char* name = GetName();
    const std::string networkName = name ? name : "";
    AppendLength(record, networkName.size());
    record += networkName;
    for (int g = 0; g < kGroupCount; ++g) {
        const std::string groupName = GetGroupName(g);
        AppendLength(record, groupName.size());
        record += groupName;
    }
    const auto system = storage->CreateStorage(NetworkFile::kNetworkRecordStorage, kCreateMode);
    const auto stream = system->CreateStream(NetworkFile::kNetworkRecordStream, kCreateMode);
    stream->Write(record.data(), record.size());

    // Returning here keeps the own modified flag, so a network whose devices were not all saved
    // still counts as changed.
    if (!SaveDevices(storage)) return DeviceRecord::kStreamFailure;
    SetImageModified(false);
    return DeviceRecord::kDone;
}

bool CDaliSystem::SaveDevices(platform::Storage* storage) {
    if (!storage) return false;
    std::shared_ptr<platform::Storage> devices;
    if (platform::FAILED(storage->TryCreateStorage(NetworkFile::kDevicesStorage, kCreateMode, devices)) ||
        !devices) {
        return false;
    }
    IAppServices& app = GetApp();
    CMainDeviceEngineSet& main = manager_->GetMainSet();
    bool allSaved = true;
    bool boxShown = false;
    try {
        for (int slot = kFirstDeviceSlot; slot < kSlotCount; ++slot) {
            bool saved = true;
            {
                // Taken anew for each slot and released before the prompt below, so slot changes
                // need not wait until the user answers.
                const auto dispatch = main.LockForDispatch();
                CpDaliDeviceEngine* engine = main.GetAtSlot(slot);
                if (!engine || engine->GetDeviceType() == DeviceTypeId::kUnrecognised) continue;
                saved = DeviceRecord::WriteRecordStream(
                            *engine, devices.get(), NetworkFile::DeviceStreamName(slot - kFirstDeviceSlot)) ==
                        DeviceRecord::kDone;
            }
            if (saved) continue;
            allSaved = false;
            // After the first box, further failures only count towards the result, and the loop
            // goes on trying the remaining devices.
            if (boxShown) continue;
            boxShown = true;
            const PromptChoice choice = PromptUser(app, kSaveFailureText, kSaveFailureCaption,
                                                   PromptButtons::OkCancel, PromptIcon::Error);
            if (choice == PromptChoice::Cancel) break;
        }
    } catch (const platform::ComError& e) {
        // The try block surrounds the whole loop, so a thrown storage error ends the saving and
        // later slots are not attempted.
        allSaved = false;
        PromptUser(app, e.ErrorMessage(), app.GetAppName(), PromptButtons::Ok, PromptIcon::None);
    }
    return allSaved;
}

int CDaliSystem::ReadRecord(platform::Stream* stream) {
    if (!stream) return DeviceRecord::kNoStream;
    try {
        RecordReader reader(*stream);
        if (!reader.Ok()) return DeviceRecord::kStreamFailure;
        std::string text;
        if (!reader.ReadText(text)) return DeviceRecord::kStreamFailure;
        SetName(text.c_str());
        for (int g = 0; g < kGroupCount; ++g) {
            if (!reader.ReadText(text)) return DeviceRecord::kStreamFailure;
            // Locked for each name and not during the read, so GetGroupName does not wait for the
            // stream.
            std::lock_guard lock(groupLock_);
            // Applies the limit of SetGroupName, but raises no NameChanged event.
            groupNames_[static_cast<std::size_t>(g)] = text.substr(0, kMaxGroupNameLength);
        }
    } catch (const platform::ComError&) {
        return DeviceRecord::kStreamFailure;
    }
    return DeviceRecord::kDone;
}
