/*
 * Holds device engines in fixed slot arrays and moves them between a live, a backup and a merge
 * array during a merge or restore. An engine enters a slot through an atomic exchange under an
 * exclusive lock and leaves the same way; the owned pointer that comes out goes to another set or
 * to Dispose, which stops and withdraws the engine before deleting it. The public operations speak
 * in indexes, which equal slot numbers except in the main set, where short address a sits in slot
 * a + 1. The manager drives the hand-over: MoveMainToBackup empties the live set, and
 * RestoreFromBackup brings the engines back and writes each image to its device. The sets share
 * one owner, which receives their events.
 */
#include "network/engine_manager.h"

#include <cstdio>
#include <mutex>
#include <new>

#include "network/app_services.h"
#include "dali/dali_helpers.h"
#include "dali/device_catalogue.h"
#include "network/engine.h"
#include "network/engine_interfaces.h"
#include "network/engine_owner.h"
#include "network/errors.h"

// ---------------------------------------------------------------------------
// CDeviceEngineSet

CDeviceEngineSet::CDeviceEngineSet(int capacity) : CDeviceEngineSet(capacity, 0) {}

// The slots are sized once here and start out null. A vector of atomics cannot grow afterwards,
// because atomics can be neither copied nor moved, so the capacity is final.
CDeviceEngineSet::CDeviceEngineSet(int capacity, int ownedFrom)
    : capacity_(capacity), ownedFrom_(ownedFrom), slots_(static_cast<std::size_t>(capacity)) {}

// Goes through the non-virtual DeleteSlots with the stored ownedFrom_, since virtual calls no
// longer reach a derived class at this point. That is how the main set's borrowed slot 0 is spared
// without a destructor body of its own.
CDeviceEngineSet::~CDeviceEngineSet() { DeleteSlots(ownedFrom_); }

void CDeviceEngineSet::Dispose(EnginePtr engine) {
    if (!engine) return;
    // In this order, on the whole engine: no tick queues it again, and the
    // owner's queue and marshaller let go of it before it is destroyed.
    engine->StopFirmwareTimer();
    engine->WithdrawRequests();
    engine.reset();
}

// The exclusive lock waits until every holder of LockForDispatch has let go, so the pointer
// returned is no longer in use by the marshaller. Readers of a slot take no lock; the release half
// of the exchange is what lets them see a fully built engine. The slot is not checked here, so
// callers must pass a valid one.
CpDaliDeviceEngine* CDeviceEngineSet::ExchangeRaw(int slot, CpDaliDeviceEngine* engine) {
    std::unique_lock lock(slotLock_);
    return slots_[static_cast<std::size_t>(slot)].exchange(engine, std::memory_order_acq_rel);
}

EnginePtr CDeviceEngineSet::TakeSlot(int slot) {
    // Slots below ownedFrom_ hold borrowed engines: never taken as owned.
    if (!IsValidSlot(slot) || slot < ownedFrom_) return nullptr;
    return EnginePtr(ExchangeRaw(slot, nullptr));
}

EnginePtr CDeviceEngineSet::ExchangeSlot(int slot, EnginePtr engine) {
    // A refused engine travels back as the return value. A caller that passes the result straight
    // to Dispose therefore deletes either the displaced engine or its own refused one, and nothing
    // leaks.
    if (!IsValidSlot(slot) || slot < ownedFrom_) return engine;
    return EnginePtr(ExchangeRaw(slot, engine.release()));
}

int CDeviceEngineSet::GetCount() const {
    int count = 0;
    for (int slot = 0; slot < capacity_; ++slot) count += SlotOccupied(slot) ? 1 : 0;
    return count;
}

EnginePtr CDeviceEngineSet::SetAt(int index, EnginePtr engine) {
    return ExchangeSlot(index, std::move(engine));
}

void EngineDelete::operator()(CpDaliDeviceEngine* engine) const { delete engine; }

// Not virtual itself, but it follows the overrides of EngineAt: the main set's address shift and
// the backup set's flags apply here too. DeviceAtSlot bypasses both.
IDeviceEngine* CDeviceEngineSet::GetAt(int index) const { return EngineAt(index); }

CpDaliDeviceEngine* CDeviceEngineSet::EngineAt(int index) const { return GetAtSlot(index); }

IDeviceEngine* CDeviceEngineSet::DeviceAtSlot(int slot) const { return GetAtSlot(slot); }

int CDeviceEngineSet::ReplaceAt(int index, EnginePtr engine) {
    return ReplaceAtSlot(index, std::move(engine));
}

int CDeviceEngineSet::ReplaceAtSlot(int slot, EnginePtr engine) {
    if (!IsValidSlot(slot)) {
        Dispose(std::move(engine));
        return kBadIndex;
    }
    int result = kDone;
    if (SlotOccupied(slot)) {
        // The argument is a slot number, which is why the main set's RemoveAt takes slots and not
        // short addresses. The result is ignored because the codes for an empty or kept slot
        // differ between the sets; the slot itself is looked at again instead.
        RemoveAt(slot);  // virtual; the main set may keep its engine
        // A kept engine still has its slot: storing over it would leave it
        // held by nobody, so the replacement is refused.
        if (SlotOccupied(slot)) {
            Dispose(std::move(engine));
            return kOccupiedOrKept;
        }
        result = kOccupiedOrKept;
    }
    // Nothing can have come into the slot meanwhile but from another thread
    // changing the set at the same time, which the callers rule out; should it
    // happen, the displaced engine is still deleted properly.
    Dispose(ExchangeSlot(slot, std::move(engine)));
    return result;
}

int CDeviceEngineSet::RemoveAt(int index) { return RemoveAtSlot(index); }

int CDeviceEngineSet::RemoveAtSlot(int slot) {
    if (!IsValidSlot(slot)) return kBadIndex;
    EnginePtr engine = TakeSlot(slot);
    if (!engine) return kOccupiedOrKept;  // empty slot
    Dispose(std::move(engine));
    return kDone;
}

int CDeviceEngineSet::FindFreeIndex(int start) const { return FindFreeSlot(start); }

int CDeviceEngineSet::FindFreeSlot(int startSlot) const {
    if (startSlot < 0) return -1;
    for (int slot = startSlot; slot < capacity_; ++slot) {
        if (!SlotOccupied(slot)) return slot;
    }
    return -1;
}

EngineList CDeviceEngineSet::DetachAll() { return DetachSlots(0); }

EngineList CDeviceEngineSet::DetachSlots(int firstSlot) {
    EngineList engines;
    // Reserving before the lock keeps memory allocation out of the exclusive section, and means
    // that no exception can strike between emptying a slot and storing its engine in the list.
    engines.reserve(static_cast<std::size_t>(capacity_ - firstSlot));
    std::unique_lock lock(slotLock_);
    // Entry i of the list comes from slot firstSlot + i. With firstSlot 1, as the main set uses
    // it, slot 6 lands in entry 5, so the list is indexed by short address.
    for (int slot = firstSlot; slot < capacity_; ++slot) {
        engines.emplace_back(
            slots_[static_cast<std::size_t>(slot)].exchange(nullptr, std::memory_order_acq_rel));
    }
    return engines;
}

void CDeviceEngineSet::DeleteAll() { DeleteSlots(ownedFrom_); }

void CDeviceEngineSet::DeleteSlots(int firstSlot) {
    // Out of the slots first (one exclusive section), deleted after the lock
    // is released: withdrawing requests may wait for the marshaller.
    for (EnginePtr& engine : DetachSlots(firstSlot)) Dispose(std::move(engine));
}

CpDaliDeviceEngine* CDeviceEngineSet::CreateEngineAt(int /*index*/, int /*deviceType*/) { return nullptr; }

void CDeviceEngineSet::CheckAll() {
    // EngineAt is virtual, so each set checks its indexes by its own rules; in the main set index
    // 63 simply gives null.
    for (int index = 0; index < capacity_; ++index) (void)EngineAt(index);
}

void CDeviceEngineSet::SetSlotFlag(int index, uint8_t value) {
    if (index >= 0 && index < kFlagCount) flags_[index] = value;
}

uint8_t CDeviceEngineSet::GetSlotFlag(int index) const {
    return index >= 0 && index < kFlagCount ? flags_[index] : 0;
}

bool CDeviceEngineSet::DeleteIfFlagged(int index) {
    if (GetSlotFlag(index) == 0) return false;
    // Direct access is within bounds: GetSlotFlag gives 0 for an index outside the flag array, so
    // such an index has already returned.
    flags_[index] = 0;
    Dispose(TakeSlot(index));
    return true;
}

EnginePtr CDeviceEngineSet::ReleaseAt(int index) {
    if (!IsValidIndex(index)) return nullptr;
    // With the flag cleared, a later DeleteIfFlagged on this index returns false and leaves alone
    // whatever the slot holds by then.
    SetSlotFlag(index, 0);
    return TakeSlot(index);
}

// ---------------------------------------------------------------------------
// CMainDeviceEngineSet

namespace {
constexpr int kOwnEngineSlot = 0;
constexpr int kFirstDeviceSlot = 1;
// Addresses 0..62 map to slots 1..63, which together with the own engine in slot 0 fill the
// capacity of 64 exactly.
constexpr int kShortAddressCount = 63;

constexpr bool IsShortAddress(int address) { return address >= 0 && address < kShortAddressCount; }
}  // namespace

CMainDeviceEngineSet::CMainDeviceEngineSet() : CDeviceEngineSet(kCapacity, kFirstDeviceSlot) {}

int CMainDeviceEngineSet::SetSystemEngine(CpDaliDeviceEngine* engine) {
    // Slot 0 is borrowed: whatever was there is the network's, not ours.
    return ExchangeRaw(kOwnEngineSlot, engine) != nullptr ? kOccupiedOrKept : kDone;
}

int CMainDeviceEngineSet::GetCount() const {
    int count = 0;
    for (int slot = kFirstDeviceSlot; slot < kCapacity; ++slot) count += SlotOccupied(slot) ? 1 : 0;
    return count;
}

// Unlike ReplaceAt, this neither tells the engine its short address nor deletes anything. The
// caller must pass an engine that already belongs at this address and must deal with the one
// handed back.
EnginePtr CMainDeviceEngineSet::SetAt(int index, EnginePtr engine) {
    if (!IsShortAddress(index)) return engine;
    return ExchangeSlot(index + 1, std::move(engine));
}

CpDaliDeviceEngine* CMainDeviceEngineSet::EngineAt(int index) const {
    return IsShortAddress(index) ? GetAtSlot(index + 1) : nullptr;
}

EnginePtr CMainDeviceEngineSet::ReleaseAt(int index) {
    return IsShortAddress(index) ? TakeSlot(index + 1) : nullptr;
}

int CMainDeviceEngineSet::ReplaceAt(int index, EnginePtr engine) {
    if (!IsShortAddress(index)) {
        Dispose(std::move(engine));
        return kBadIndex;
    }
    // A null engine is allowed: the replacement then amounts to removing the present one.
    if (engine) engine->SetShortAddress(index);
    return ReplaceAtSlot(index + 1, std::move(engine));
}

int CMainDeviceEngineSet::RemoveAt(int slot) {
    if (slot < kFirstDeviceSlot || slot >= kCapacity) return kBadIndex;
    CpDaliDeviceEngine* engine = GetAtSlot(slot);
    // Returns kDone for an empty slot, where the base set returns kOccupiedOrKept.
    if (!engine) return kDone;
    if (!engine->IsMissing()) {
        IEngineOwner* owner = Owner();
        const int type = engine->GetDeviceType();
        // An EnOcean button module is deleted online even when present.
        const DeviceCatalogueRow* row = FindDeviceType(type);
        const bool alwaysDeletable = row != nullptr && row->Has(device_catalogue::kAlwaysDeletable);
        // All four conditions must hold for a present engine to stay. Without an owner, or with
        // one that is offline, it is deleted; a type not found in the catalogue counts as not
        // always deletable.
        if (owner && owner->IsOnline() && !alwaysDeletable && !engine->IsRemovable()) {
            return kOccupiedOrKept;
        }
    }
    Dispose(TakeSlot(slot));
    // Sent after the engine has left its slot and been deleted, so a receiver that walks the set
    // no longer meets it. During a replacement the event arrives while the slot is still empty,
    // before the new engine is stored.
    if (IEngineOwner* owner = Owner()) owner->OnEvent(SystemEvent::AllChanged, 0);
    return kDone;
}

int CMainDeviceEngineSet::FindFreeIndex(int start) const {
    // A start of 63 is accepted and becomes slot 64, past the end, so the search gives -1. For a
    // start of 4 with address 4 taken and 5 free, the search begins at slot 5, finds slot 6 and
    // returns 5.
    if (start < 0 || start > kShortAddressCount) return -1;
    const int slot = FindFreeSlot(start + 1);
    return slot < 0 ? -1 : slot - 1;
}

EngineList CMainDeviceEngineSet::DetachAll() { return DetachSlots(kFirstDeviceSlot); }

void CMainDeviceEngineSet::DeleteAll() { DeleteSlots(kFirstDeviceSlot); }

// ---------------------------------------------------------------------------
// CBackupDeviceEngineSet

CpDaliDeviceEngine* CBackupDeviceEngineSet::EngineAt(int index) const {
    return GetSlotFlag(index) != 0 ? nullptr : CDeviceEngineSet::EngineAt(index);
}

int CBackupDeviceEngineSet::FindFreeIndex(int start) const {
    if (start < 0) return -1;
    for (int index = start; index < kCapacity; ++index) {
        // A flagged index counts as free although its engine may still be in the slot. SetAt on
        // such an index hands that old engine back, and the caller has to take care of it.
        if (GetSlotFlag(index) != 0 || !SlotOccupied(index)) return index;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// CMergeDeviceEngineSet

CMergeDeviceEngineSet::CMergeDeviceEngineSet(EngineFactory factory)
    : CDeviceEngineSet(kCapacity), factory_(std::move(factory)) {
    for (int index = 0; index < kFlagCount; ++index) SetSlotFlag(index, 1);
}

CpDaliDeviceEngine* CMergeDeviceEngineSet::CreateEngineAt(int index, int deviceType) {
    if (!IsValidIndex(index)) return nullptr;
    if (deviceType == DeviceTypeId::kNoType) return EngineAt(index);

    // Whatever the slot holds is the merge set's own (engines handed to the
    // main set have left it), so it goes.
    Dispose(TakeSlot(index));
    const char* failure = nullptr;
    EnginePtr engine;
    try {
        // An empty factory is skipped, as calling it would throw std::bad_function_call; the null
        // engine then leads to the same warning as a failed creation.
        if (factory_) engine = factory_(static_cast<uint8_t>(index), deviceType, 0, 0);
        if (!engine) failure = kEngineCreateFailedText;
    } catch (const char* text) {
        failure = text ? text : kEngineCreateFailedText;
    } catch (const std::bad_alloc&) {
        failure = kEngineCreateFailedText;
    }
    if (failure) {
        // The old engine was deleted before the factory ran, so after a failure the slot is empty
        // and the previous engine cannot be recovered.
        PromptUser(failure, kEngineWarningCaption, PromptButtons::Ok, PromptIcon::Warning);
        return nullptr;
    }
    // Attached before it goes into the slot, so whoever finds the engine there finds it with its
    // network set.
    engine->SetSystem(Owner());
    CpDaliDeviceEngine* created = engine.get();
    Dispose(ExchangeSlot(index, std::move(engine)));
    SetSlotFlag(index, 1);
    return created;
}

// ---------------------------------------------------------------------------
// CDeviceEngineManager

namespace {
constexpr const char* kRestoreCaption = "Restoring Old Devices, please wait...";
constexpr const char* kWriteBackFailedText = "Failed to Write the data to the Device at Address %d\n";

// Write-back ranges (start, count) of the device memory.
constexpr int kLoadWriteStart = 0;
constexpr int kLoadWriteCount = 127;
constexpr int kLoadReadCount = 13;
constexpr int kDeviceReadCount = 10;
constexpr int kEnOceanConfigStart = 32;
constexpr int kConfigStart = 16;

// An EnOcean button module keeps its configuration from E2 32.
bool IsEnOceanModule(int type) {
    const DeviceCatalogueRow* row = FindDeviceType(type);
    return row != nullptr &&
           (row->enOcean == EnOceanRole::ModuleTopIsOff || row->enOcean == EnOceanRole::ModuleTopIsOn);
}
}  // namespace

CDeviceEngineManager::CDeviceEngineManager(EngineFactory factory)
    : main_(std::make_unique<CMainDeviceEngineSet>()),
      backup_(std::make_unique<CBackupDeviceEngineSet>()),
      merge_(std::make_unique<CMergeDeviceEngineSet>(std::move(factory))) {}

CDeviceEngineManager::~CDeviceEngineManager() {
    merge_.reset();
    backup_.reset();
    main_.reset();
}

CDeviceEngineSet* CDeviceEngineManager::GetEngineSet(int index) {
    switch (index) {
    case kMainSet: return main_.get();
    case kBackupSet: return backup_.get();
    case kMergeSet: return merge_.get();
    default: return nullptr;
    }
}

void CDeviceEngineManager::SetSystem(IEngineOwner* owner, INetworkProgress* progress) {
    owner_ = owner;
    progress_ = progress;
    main_->SetSystem(owner);
    backup_->SetSystem(owner);
    merge_->SetSystem(owner);
}

void CDeviceEngineManager::MoveMainToBackup() {
    // Stale flags must go first: a flagged index reads as empty through EngineAt, so an engine
    // moved in under an old flag would be invisible.
    for (int index = 0; index < CDeviceEngineSet::kFlagCount; ++index) backup_->SetSlotFlag(index, 0);
    // Engines left from an unfinished merge would be overwritten and lost.
    backup_->DeleteAll();
    EngineList engines = main_->DetachAll();
    for (std::size_t address = 0; address < engines.size(); ++address) {
        if (engines[address]) {
            // Only empty slots here, so nothing comes back.
            (void)backup_->SetAt(static_cast<int>(address), std::move(engines[address]));
        }
    }
}

void CDeviceEngineManager::RestoreFromBackup() {
    // Counted before the backup set is emptied. Flagged engines are included, as they are restored
    // as well, so the progress range matches the number of steps below.
    const int count = backup_->GetCount();
    merge_->DeleteAll();
    // What the main set holds now came from the merge set or was found
    // meanwhile; the backup engines take its place.
    main_->DeleteAll();
    EngineList engines = backup_->DetachAll();
    for (std::size_t address = 0; address < engines.size(); ++address) {
        if (engines[address]) (void)main_->SetAt(static_cast<int>(address), std::move(engines[address]));
    }

    if (progress_) {
        progress_->BeginProgress(kProgressBar);
        progress_->SetProgressRange(kProgressBar, 0, count, count, kRestoreCaption);
    }
    for (int address = 0; address < CMainDeviceEngineSet::kCapacity - 1; ++address) {
        CpDaliDeviceEngine* engine = main_->EngineAt(address);
        if (!engine) continue;
        WriteBackDevice(engine);
        if (progress_) progress_->StepProgress(kProgressBar, 1);
    }
    if (progress_) {
        progress_->CompleteProgress(kProgressBar);
        progress_->EndProgress(kProgressBar);
    }
}

// Chooses the memory ranges by device type, writes them in order and then reads from the start of
// the memory. Load types get one block, locations 0..126; the others get a list of ranges, and the
// first aborted write ends the attempt before the remaining ranges and the read.
bool CDeviceEngineManager::WriteBackOnce(IDeviceEngine& engine, int& readResult) {
    constexpr bool kWriteAll = true;
    constexpr bool kReadVersion = true;
    constexpr int kAborted = 2;
    const int type = engine.GetDeviceType();
    const int size = engine.GetSize();

    if (IsLoadType(type)) {
        if (engine.WriteE2(kLoadWriteStart, kLoadWriteCount, kWriteAll) == kAborted) return false;
        readResult = engine.ReadE2(0, kLoadReadCount, kReadVersion);
        return true;
    }

    struct Range {
        int start;
        int count;
    };
    // Common to all types but loads: locations 11..14. Location 15 is in none of the ranges added
    // below.
    std::vector<Range> ranges{{11, 4}};
    if (IsMultisensorType(type)) {
        const IMultisensorEngine* sensor = engine.GetInterfaces().multisensor;
        ranges.push_back({16, 16});
        // The two cases differ in location 32 only: {32, 3} writes 32..34, {33, 2} writes 33..34.
        // A sensor without the setting, or an engine without the multisensor interface, keeps what
        // its device has at 32.
        if (sensor && sensor->HasSensitivitySetting()) {
            ranges.push_back({32, 3});
        } else {
            ranges.push_back({33, 2});
        }
        ranges.push_back({36, size - 36});
        ranges.push_back({38, 1});
    } else if (IsEnOceanModule(type)) {
        ranges.push_back({kEnOceanConfigStart, size - kEnOceanConfigStart});
    } else {
        // The count runs to the end of the image: with a size of 64 this writes 48 locations,
        // 16..63.
        ranges.push_back({kConfigStart, size - kConfigStart});
    }
    for (const Range& range : ranges) {
        if (engine.WriteE2(range.start, range.count, kWriteAll) == kAborted) return false;
    }
    readResult = engine.ReadE2(0, kDeviceReadCount, kReadVersion);
    return true;
}

int CDeviceEngineManager::WriteBackDevice(IDeviceEngine* engine) {
    if (!engine) return 0;
    // Remembers across retries that an earlier attempt was completed. If the first read-back
    // fails, the user chooses Retry and the second attempt is aborted, the result is still 1.
    bool ranToEnd = false;
    for (;;) {
        int readResult = 0;
        try {
            // An aborted write has raised event 8 itself; going on would write
            // the rest into the simulated devices only, as if it had been sent.
            if (!WriteBackOnce(*engine, readResult)) return ranToEnd ? 1 : 0;
        } catch (const TransactionAborted&) {
            if (owner_) owner_->OnEvent(SystemEvent::Aborted, 0);
            return ranToEnd ? 1 : 0;
        }
        ranToEnd = true;
        // Only a read result of 1 leads to the question; any other value ends the loop. Declining
        // the retry also returns 1, so the return value does not tell whether the read-back
        // succeeded.
        if (readResult != 1) return 1;

        char text[96];
        std::snprintf(text, sizeof text, kWriteBackFailedText, engine->GetShortAddress());
        IAppServices& app = GetApp();
        if (PromptUser(app, text, app.GetAppName(), PromptButtons::RetryCancel, PromptIcon::None) !=
            PromptChoice::Retry) {
            return 1;
        }
    }
}
