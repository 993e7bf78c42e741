#pragma once

// The network's device engines, kept in fixed arrays indexed by short address,
// and the manager that holds the three arrays of a network: the main set (the
// live network), the backup set (the previous engines while a file is merged
// or restored) and the merge set (the engines read from that file).
//
// Ownership: a set owns every engine in its slots (the main set's slot 0, the
// network's own engine, excepted), and an engine is in at most one slot of one
// set. Engines enter and leave a set only as std::unique_ptr, so moving one
// between sets is a hand-over, never a copy. A set deletes an engine only
// after taking it out of its slot, stopping its firmware timer and withdrawing
// its queued requests from its owner: nothing queued still refers to it.
//
// Threads: the marshaller thread walks the main set for every frame it
// predicts or dispatches, while GUI and worker threads add, replace and delete
// engines. Slots are read without a lock (GetAt, GetAtSlot); the marshaller
// holds LockForDispatch() while it uses the engines it finds, and every change
// of a slot takes the same lock exclusively, for the slot change alone. So an
// engine taken out of a slot is no longer reachable through the set once the
// change returns, and it is deleted outside the lock. Lock order: the slot lock
// is never held while calling an engine from the changing side, while waiting
// for a transaction or while asking the user; the marshaller must not raise a
// question or wait on another thread while it holds the lock shared.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "dali/device_catalogue.h"
#include "network/network_progress.h"

class CpDaliDeviceEngine;
class IDeviceEngine;
class IEngineOwner;

// Deletes an engine where its class is known, so that the shell and the views
// hand engines between sets without the engine's header. Converts to and from
// std::default_delete, so an engine made with std::make_unique moves in and out.
struct EngineDelete {
    EngineDelete() = default;
    template <class Engine>
    EngineDelete(std::default_delete<Engine>) {}  // NOLINT: converting, as default_delete is
    operator std::default_delete<CpDaliDeviceEngine>() const { return {}; }
    void operator()(CpDaliDeviceEngine* engine) const;
};
using EnginePtr = std::unique_ptr<CpDaliDeviceEngine, EngineDelete>;
// One entry per index of a set (empty where the slot was empty).
using EngineList = std::vector<EnginePtr>;

// The engine factory: a new engine of the class for a device type, not
// attached to any network. Failure throws the C string kEngineCreateFailedText
// (or returns null).
using EngineFactory =
    std::function<EnginePtr(uint8_t shortAddress, int deviceType, int firmwareVersion, uint8_t daliVersion)>;
inline constexpr const char* kEngineCreateFailedText = "Could not create Device Engine object";
// The caption of the warning that shows it.
inline constexpr const char* kEngineWarningCaption = "Dali System";

class CDeviceEngineSet {
public:
    // Results of ReplaceAt / RemoveAt.
    static constexpr int kDone = 0;
    static constexpr int kOccupiedOrKept = 2;  // see each operation
    static constexpr int kBadIndex = 3;
    // Slot flags exist for indexes 0..62.
    static constexpr int kFlagCount = 63;

    explicit CDeviceEngineSet(int capacity);
    // Deletes every engine the set owns.
    virtual ~CDeviceEngineSet();
    CDeviceEngineSet(const CDeviceEngineSet&) = delete;
    CDeviceEngineSet& operator=(const CDeviceEngineSet&) = delete;

    // Occupied slots.
    virtual int GetCount() const;
    virtual int GetCapacity() const { return capacity_; }
    // Puts the engine into the slot and hands back what was there (nothing is
    // deleted). A bad index stores nothing and hands the engine back.
    virtual EnginePtr SetAt(int index, EnginePtr engine);
    // The slot's engine, borrowed; null for an index outside 0..capacity - 1.
    // GetAt gives it as the views and the shell see it, EngineAt as the
    // network core drives it.
    IDeviceEngine* GetAt(int index) const;
    virtual CpDaliDeviceEngine* EngineAt(int index) const;
    // Stores the engine, deleting the one in the slot through RemoveAt. 3: bad
    // index; 0: the slot was empty; 2: it was occupied. When RemoveAt keeps the
    // previous engine (main set, online) the replacement is refused: the slot
    // is unchanged, the result is 2, and the new engine is deleted rather than
    // the kept one left held by nobody (GetAt tells which engine holds the
    // slot). The set takes the engine in every case.
    virtual int ReplaceAt(int index, EnginePtr engine);
    // 3: bad index; 2: the slot was empty; 0: the engine was deleted.
    virtual int RemoveAt(int index);
    // The first empty slot at or after start, -1 when none (or start < 0).
    virtual int FindFreeIndex(int start) const;
    // Empties every slot and hands the engines to the caller, one entry per
    // index.
    [[nodiscard]] virtual EngineList DetachAll();
    // Deletes every engine held.
    virtual void DeleteAll();
    // Only the merge set creates engines; here: null.
    virtual CpDaliDeviceEngine* CreateEngineAt(int index, int deviceType);
    // Looks at every slot; no effect.
    virtual void CheckAll();

    // The raw slot (the network object walks the main set's slots 0..63 this
    // way); null for a bad slot.
    // Inline: the network walks the slots twice for every frame.
    CpDaliDeviceEngine* GetAtSlot(int slot) const {
        if (!IsValidSlot(slot)) return nullptr;
        return slots_[static_cast<std::size_t>(slot)].load(std::memory_order_acquire);
    }
    // The raw slot as the views and the shell see its engine.
    IDeviceEngine* DeviceAtSlot(int slot) const;
    // The slots themselves, one per slot number, read-only: a view for walks
    // over the raw slots; changes go through the operations above.
    std::span<const std::atomic<CpDaliDeviceEngine*>> GetEngineArray() const { return slots_; }
    bool IsValidIndex(int index) const { return index >= 0 && index < capacity_; }
    // The network given to engines the set creates, and the receiver of its events.
    void SetSystem(IEngineOwner* owner) { owner_ = owner; }
    IEngineOwner* GetSystem() const { return owner_; }
    // Flags of indexes 0..62; a bad index is ignored (Get: 0).
    void SetSlotFlag(int index, uint8_t value);
    uint8_t GetSlotFlag(int index) const;
    // When the slot's flag is set: clears it, deletes the slot's engine (if
    // any) and returns true; false otherwise.
    bool DeleteIfFlagged(int index);
    // Takes the engine out of the slot and hands it to the caller (null for an
    // empty slot or a bad index); clears the slot's flag, as the engine is no
    // longer the set's. The merge set hands its engines to the main set so.
    [[nodiscard]] virtual EnginePtr ReleaseAt(int index);

    // Held shared by the marshaller thread while it uses engines found in the
    // slots; changes of slots wait for it.
    [[nodiscard]] std::shared_lock<std::shared_mutex> LockForDispatch() const {
        return std::shared_lock(slotLock_);
    }

protected:
    // Slots [ownedFrom, capacity) hold owned engines; the main set's slot 0
    // holds a borrowed one.
    CDeviceEngineSet(int capacity, int ownedFrom);

    bool IsValidSlot(int slot) const { return slot >= 0 && slot < capacity_; }
    // Slot changes, under the slot lock. Take and Exchange refuse the borrowed
    // slots (below ownedFrom): nothing taken, the engine handed back.
    CpDaliDeviceEngine* ExchangeRaw(int slot, CpDaliDeviceEngine* engine);
    EnginePtr TakeSlot(int slot);
    EnginePtr ExchangeSlot(int slot, EnginePtr engine);
    bool SlotOccupied(int slot) const { return GetAtSlot(slot) != nullptr; }
    // Base rules on raw slots; the main set maps short addresses onto them.
    int ReplaceAtSlot(int slot, EnginePtr engine);
    int RemoveAtSlot(int slot);
    int FindFreeSlot(int startSlot) const;
    EngineList DetachSlots(int firstSlot);
    void DeleteSlots(int firstSlot);

    // Stops the engine's timer, withdraws its requests, then deletes it.
    static void Dispose(EnginePtr engine);

    IEngineOwner* Owner() const { return owner_; }
    int OwnedFrom() const { return ownedFrom_; }

private:
    const int capacity_;
    const int ownedFrom_;
    IEngineOwner* owner_ = nullptr;
    std::vector<std::atomic<CpDaliDeviceEngine*>> slots_;
    uint8_t flags_[kFlagCount] = {};
    mutable std::shared_mutex slotLock_;
};

// The live network: slot 0 the network's own engine (not owned), slot a + 1
// the engine of short address a. Its public index is the short address, except
// for RemoveAt, which takes the slot number.
class CMainDeviceEngineSet : public CDeviceEngineSet {
public:
    static constexpr int kCapacity = 64;
    CMainDeviceEngineSet();
    // Deletes the engines of short addresses 0..62, never the own engine.
    ~CMainDeviceEngineSet() override = default;

    // Stores the network's own engine (borrowed) in slot 0: 2 when one was
    // there, else 0.
    int SetSystemEngine(CpDaliDeviceEngine* engine);

    // Occupied short addresses (the own engine not counted).
    int GetCount() const override;
    // Short address index; slot 0 is not reachable this way.
    EnginePtr SetAt(int index, EnginePtr engine) override;
    CpDaliDeviceEngine* EngineAt(int index) const override;
    [[nodiscard]] EnginePtr ReleaseAt(int index) override;
    // Gives the engine the short address first.
    int ReplaceAt(int index, EnginePtr engine) override;
    // Slot number 1..63 (3 otherwise). An empty slot: 0 and no event. A
    // present engine that is not removable is kept while online (2), unless it
    // is an EnOcean button module; missing and removable engines, and every
    // engine offline, are deleted, then event 1 goes to the owner (0).
    int RemoveAt(int slot) override;
    // The first free short address at or after start (0..63); -1 when none.
    int FindFreeIndex(int start) const override;
    // Short addresses 0..62: one entry per short address.
    [[nodiscard]] EngineList DetachAll() override;
    void DeleteAll() override;
    void CheckAll() override { CDeviceEngineSet::CheckAll(); }
};

// The previous engines during a merge or restore, by short address. Flag 1
// marks an engine taken over by a project device or discarded by the user:
// such a slot reads as empty, though the set still holds (and counts) it.
class CBackupDeviceEngineSet : public CDeviceEngineSet {
public:
    static constexpr int kCapacity = 63;
    CBackupDeviceEngineSet() : CDeviceEngineSet(kCapacity) {}

    CpDaliDeviceEngine* EngineAt(int index) const override;
    int FindFreeIndex(int start) const override;
};

// The engines read from a network file, by short address. Flag 1 marks an
// engine the merge set still owns; all flags are 1 at construction.
class CMergeDeviceEngineSet : public CDeviceEngineSet {
public:
    static constexpr int kCapacity = 63;

    explicit CMergeDeviceEngineSet(EngineFactory factory = {});

    void SetEngineFactory(EngineFactory factory) { factory_ = std::move(factory); }
    // Bad index: null. Type 0xFFFF: the slot's engine, nothing created.
    // Otherwise an engine of the type at short address `index` from the
    // factory replaces the slot's engine (which is deleted), is attached to the
    // set's network and flagged as owned. A factory failure shows its text
    // ("Dali System" warning box) and gives null, the slot left empty.
    CpDaliDeviceEngine* CreateEngineAt(int index, int deviceType) override;

private:
    EngineFactory factory_;
};

class CDeviceEngineManager {
public:
    static constexpr int kMainSet = 0;
    static constexpr int kBackupSet = 1;
    static constexpr int kMergeSet = 2;
    static constexpr int kProgressBar = 1;

    explicit CDeviceEngineManager(EngineFactory factory = {});
    // Deletes the three sets and the engines they own. The owner must still be
    // whole: deleting engines withdraws their requests from it.
    virtual ~CDeviceEngineManager();
    CDeviceEngineManager(const CDeviceEngineManager&) = delete;
    CDeviceEngineManager& operator=(const CDeviceEngineManager&) = delete;

    static bool IsValidSetIndex(int index) { return index >= 0 && index < 3; }
    // 0 main, 1 backup, 2 merge; null otherwise.
    CDeviceEngineSet* GetEngineSet(int index);
    CMainDeviceEngineSet& GetMainSet() { return *main_; }
    CBackupDeviceEngineSet& GetBackupSet() { return *backup_; }
    CMergeDeviceEngineSet& GetMergeSet() { return *merge_; }

    // The network: owner of the three sets and the receiver of events; the
    // progress bars of a restore (none when null).
    void SetSystem(IEngineOwner* owner, INetworkProgress* progress = nullptr);

    // Start of a merge or restore: the engines of the main set move to the
    // backup set at their short addresses, all backup flags cleared; any engine
    // the backup set still held is deleted first. The main set keeps only the
    // network's own engine.
    void MoveMainToBackup();

    // Cancel of a merge or restore: the merge set's engines and those handed
    // from it to the main set are deleted, the backup engines return to the
    // main set at their short addresses (flagged ones too) and each is written
    // back to its device, with progress "Restoring Old Devices, please wait..."
    // on bar 1. The backup set is empty afterwards.
    void RestoreFromBackup();

    // Writes the engine's image to its device and reads back the version,
    // repeated while the user answers Retry to a failed read-back. An aborted
    // transaction ends it at once (the write itself raises event 8; an aborted
    // read raises it here), and so does an aborted write: the rest of the image
    // is not written offline as if it had reached the device. 1 when an
    // attempt ran to its end, 0 when the first was ended by an abort (or the
    // engine is null).
    int WriteBackDevice(IDeviceEngine* engine);

private:
    // One attempt; false when a write was aborted. `readResult` is the final
    // read's result.
    bool WriteBackOnce(IDeviceEngine& engine, int& readResult);

    std::unique_ptr<CMainDeviceEngineSet> main_;
    std::unique_ptr<CBackupDeviceEngineSet> backup_;
    std::unique_ptr<CMergeDeviceEngineSet> merge_;
    IEngineOwner* owner_ = nullptr;
    INetworkProgress* progress_ = nullptr;
};
