#pragma once

// The open DALI network. CDaliSystem is three things in one object:
//  - the marshaller (CDaliMarshaller): it supplies the requester's next frame
//    with the answer the engines predict (GetRequestFrame) and hands every
//    frame to the bus history and to all engines (DispatchFrame), raising the
//    network events on the way;
//  - the network's own engine (type 0xFFFF, slot 0 of the main set): it runs
//    the network's procedures as transactions and the lamp-flash procedure,
//    carries the network's name and writes and reads the network's records;
//  - the owner of the engines (CDeviceEngineManager), the bus-history engine,
//    the 16 group names and the marshaller thread.
// It is abstract: CDaliSubnet supplies the progress and notification callbacks.
// Only one can exist in a process at a time (the marshaller's named events).
//
// Threads and locks:
//  - GetRequestFrame, DispatchFrame and the own engine's bus callbacks run on
//    the marshaller thread, which holds the main set's dispatch lock (shared)
//    while it calls engines; slot changes wait for it.
//  - Events are raised from any thread; the pending and suspended flags are
//    atomics, OnEvent takes no lock.
//  - One procedure at a time on the own engine: LockProcedure gives a
//    re-entrant slot (its waits serve the GUI bridge), which also waits for a
//    running lamp flash to end. RunOwnTransaction takes it for one transaction;
//    a procedure of several transactions holds it throughout.
//  - The flash procedure is created and replaced by callers and used and
//    deleted on the marshaller thread, always under the flash lock. Lock
//    order: dispatch lock, flash lock, the flash's own lock, queue lock.
//
// Destruction: the most-derived destructor stops the marshaller thread first
// (ShutDown), since the thread calls the derived callbacks. Then the engines
// are deleted (the manager), the flash procedure, the history engine and the
// own engine, and last the marshaller base, which closes the interface.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "network/dali_procedures.h"
#include "network/engine.h"
#include "network/engine_manager.h"
#include "network/marshaller.h"
#include "network/procedure_line.h"
#include "network/transaction_addressing.h"
#include "platform/sync/event.h"

class CFlashLamp;
class CpHistoryDeviceEng;
class IEngineFactory;
class CTransaction;
namespace platform {
class Storage;
class Stream;
}  // namespace platform

// An engine error while a frame is served: an engine's bus callback returned
// 1. The marshaller aborts the request it was serving.
class QuorellResult : public std::runtime_error {
public:
    explicit QuorellResult(int code);
    int Code() const noexcept { return code_; }

private:
    int code_;
};

class CDaliSystem : public CDaliMarshaller,
                    public CpDaliDeviceEngine,
                    public INetworkProgress,
                    private IProcedureLine {
public:
    static constexpr int kGroupCount = 16;
    static constexpr int kAddressCount = 63;  // short addresses 0..62
    static constexpr int kSceneCount = 16;
    static constexpr std::size_t kMaxGroupNameLength = 259;  // buffers of 260
    static constexpr const char* kDefaultNetworkName = "Untitled Network";
    static constexpr const char* kThreadStartError = "Failed to create Marshaller thread";
    static constexpr const char* kSaveFailureText = "Save Failure";
    static constexpr const char* kSaveFailureCaption = "Error";
    // Builds the network as its parts need it and starts the marshaller
    // thread. The factory (not owned; it outlives the network) makes the
    // bus-history engine and the engines of the merge set and of discovery;
    // without one the network records no history and creates no engines.
    // Throws platform::ComError(E_FAIL) when the marshaller's events or its
    // thread cannot be made.
    explicit CDaliSystem(IEngineFactory* factory = nullptr);
    ~CDaliSystem() override;
    CDaliSystem(const CDaliSystem&) = delete;
    CDaliSystem& operator=(const CDaliSystem&) = delete;

    // ---- the marshaller's network operations ----
    // Marks events pending; code 8 closes the interface and is delivered also
    // while suspended; other codes reach the application only while events
    // are not suspended.
    void OnEvent(int code, int32_t param) override;
    void BroadcastLinkedAbsence(uint8_t link) override;
    bool AreLinkedSensorsIdle(uint8_t link) override;
    // Delivers one event 1 when anything was raised meanwhile.
    void ResumeEvents() override;
    void SuspendEvents() override;
    // The requester's frame; the predicted answer from the main set's engines
    // (merged by the bus rule, MergeAnswers). 1 after an engine error.
    int GetRequestFrame(CpDaliDeviceEngine* requester, uint16_t& answerExpected, uint8_t& bits,
                        uint32_t& frame, uint16_t& predictedAnswer, uint8_t& flag) override;
    // Membership events, event 4, the history, then every engine in slot
    // order. The requester's result: 0 for the history engine, 2 without a
    // requester. Throws QuorellResult when an engine returns 1.
    int DispatchFrame(CpDaliDeviceEngine* requester, uint8_t bits, uint32_t frame, uint16_t answer,
                      uint16_t sentTwice, uint16_t sentByThisTool) override;

    // ---- the callbacks (CDaliSubnet: to the application) ----
    // INetworkProgress: BeginProgress, SetProgressRange, StepProgress,
    // SetProgressText, CompleteProgress, EndProgress (any thread; they wait
    // while the GUI thread shows the change).
    // An event for the application: any thread, never waits.
    virtual void NotifyApplication(int code, int32_t param) = 0;

    // ---- the network's own engine ----
    // The network record from the stream "Dali System": 0 done, 1 a short or
    // failed read or a length the stream cannot hold (names read so far stay),
    // 2 no stream.
    int ReadRecord(platform::Stream* stream) override;
    // Writes "Dali System/Dali System" and the "Devices" storage into the
    // given ("System") storage: 0 done (the own modified flag is cleared), 1
    // when the devices could not all be saved, 2 no storage. A storage or
    // stream of the network record that cannot be made throws ComError.
    int WriteRecord(platform::Storage* storage);
    using CpDaliDeviceEngine::WriteRecord;
    int OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                   bool sentByUs) override;
    // The current transaction's frame, else the flash procedure's; 2 (flag 2)
    // when there is nothing to send.
    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    // The network's own engine never answers a frame.
    uint16_t ReceiveFrame(int, uint8_t, uint32_t, bool, bool) override { return kAnswerNoReply; }
    void Initialise() override {}
    bool Disconnect() override { return true; }

    // ---- network operations ----
    // The network's constant limits: short addresses, scenes and groups.
    void GetLimits(int& addresses, int& scenes, int& groups) const {
        addresses = kAddressCount;
        scenes = kSceneCount;
        groups = kGroupCount;
    }
    // Raises a network event (engines, procedures and the application).
    void PostEvent(int code, int32_t param);
    // Group 0..15; an empty name reads (and is stored) as "Group #g+1". Empty
    // for any other group.
    std::string GetGroupName(int group);
    // Stores the name cut to 259 characters, raises (7, group) and marks the
    // network modified. False for a group outside 0..15 or a null text.
    bool SetGroupName(int group, const char* text);
    // Whether any engine of the main set, the own engine included, is modified.
    bool IsModified() const;
    // The bus-history engine (null without a factory). A template so that the
    // core needs only a declaration: the caller includes the engine's header.
    template <class History = CpHistoryDeviceEng>
    History* GetHistoryEngine() {
        return static_cast<History*>(history_.get());
    }
    // The same engine as the history window and the dialogs reach it (null
    // without a factory).
    IHistoryEngine* GetHistory() { return history_ ? history_->GetInterfaces().history : nullptr; }
    IEngineFactory* GetEngineFactory() const { return factory_; }
    // The device records "Devices/<slot>" (unrecognised devices are not
    // saved). A device that fails shows "Save Failure" once (OK goes on,
    // Cancel stops). False when "Devices" could not be made or any device
    // was not saved.
    bool SaveDevices(platform::Storage* storage);
    // Discovery messages are not kept.
    void LogDiscovery(const char* /*text*/) {}
    static void ClearAddresses(CpAddressArray& addresses) { addresses.clear(); }
    static bool ExpectsAnswer(uint32_t frame);

    CDeviceEngineManager& GetEngineManager() { return *manager_; }
    CMainDeviceEngineSet& GetMainSet() { return manager_->GetMainSet(); }
    CBackupDeviceEngineSet& GetBackupSet() { return manager_->GetBackupSet(); }
    bool AreEventsSuspended() const { return eventsSuspended_.load(); }
    bool AreEventsPending() const { return eventsPending_.load(); }

    // ---- procedures on the own engine ----
    // The procedure slot, held by one thread at a time (re-entrant).
    class ProcedureLock {
    public:
        ProcedureLock() = default;
        ProcedureLock(ProcedureLock&& other) noexcept;
        ProcedureLock& operator=(ProcedureLock&& other) noexcept;
        ~ProcedureLock();
        explicit operator bool() const { return system_ != nullptr; }
        void Unlock();

    private:
        friend class CDaliSystem;
        explicit ProcedureLock(CDaliSystem* system) : system_(system) {}
        CDaliSystem* system_ = nullptr;
    };
    // Waits (serving the GUI bridge) until no other thread runs a procedure
    // and no lamp flash runs.
    [[nodiscard]] ProcedureLock LockProcedure();
    // Empty when another thread holds the slot.
    [[nodiscard]] ProcedureLock TryLockProcedure();
    // Runs one transaction on the own engine under the procedure slot and
    // returns its WaitForCompletion result. Throws TransactionAborted when it
    // was aborted.
    int RunOwnTransaction(CTransaction& transaction);
    // Starts a lamp flash (pairs of maximum and minimum) on a short address,
    // replacing a running one; returns at once. False when another thread
    // runs a procedure, the address is outside 0..63 or the request was
    // refused.
    bool StartFlashProcedure(int pairs, int shortAddress, uint32_t stepIntervalMs = kFlashStepIntervalMs);
    bool IsFlashRunning() const;

    // ---- network procedures (dali_procedures.cpp) ----
    // Each blocks while the marshaller serves its transactions and throws
    // TransactionAborted when one is aborted (interface lost, network shutting
    // down), unless it says otherwise. Short addresses are 0..62 except where
    // noted; a procedure given another one does nothing.
    //
    // Online only (0 / nothing offline): the search (devices found, -1 failed),
    // programming a long address with a short address or 255 (1 verified),
    // randomising the devices that answer INITIALISE(initialiseData).
    // AssignShortAddress throws ComError(E_INVALIDARG) for a short address
    // outside 0..63 other than 255; StoreScene for a scene outside 0..15 or an
    // address byte that is not a command address.
    // losses, when given, tells whether the search met signs of lost frames or answers.
    int SearchAddresses(int initialiseData, CpAddressArray& results, uint8_t randomise,
                        bool* losses = nullptr) override;
    // QUERY MISSING SHORT ADDRESS to all, asked a few times: true when any gear answered.
    bool AnyUnaddressedGear() override;
    // QUERY CONTROL GEAR to all, asked a few times: true when any gear answered.
    bool AnyGearAnswers() override;
    int AssignShortAddress(uint32_t longAddress, int shortAddress) override;
    void Randomise(int initialiseData) override;
    // What short address 0..63 holds: 0xFFFF nobody (always offline), 0xFFFE
    // unrecognised, below 256 the DALI device type of standard gear, else the
    // type id of the product code. daliType 256 when none was answered. The
    // long address is read only when asked for. Gear of no device type (254)
    // gives 0 (generic control gear). With expected (the
    // search found a device there) lost answers are asked for again;
    // deviceTypes, when given, receives every device type the gear reported,
    // and typesIncomplete whether that list could not be read whole.
    int SampleAddress(int shortAddress, uint16_t& daliType, int& firmwareVersion, uint8_t& daliVersion,
                      uint32_t* longAddress, bool expected = false,
                      std::vector<uint8_t>* deviceTypes = nullptr, bool* typesIncomplete = nullptr);
    // One frame of 16 or 17 bits (also offline); the answer 0..255, 256 none,
    // 257 several. False when the frame cannot be made.
    bool SendCommand(uint8_t addressByte, uint8_t command, int bits, uint16_t& answer);
    void StoreScene(uint8_t addressByte, int scene, bool remove);
    void EmergencyIdentify(uint8_t addressByte);
    // Step 0 starts (0), 1 asks for the picked device (the QUERY SHORT ADDRESS
    // answer: 2A + 1, 255, 256 none, 257 several), 2 ends (0). Other steps: 0.
    int PhysicalSelection(int step, uint8_t level);
    // Mode 3 starts flashing short address 0..63 and returns at once.
    void FlashLamp(int shortAddress, int count, int mode);
    // The first short address without an engine (with verify online: where
    // no device answers either); false and -1 when all 63 hold engines.
    bool FindVacantAddress(int16_t& shortAddress, bool verify);
    // Discovery of one address: keeps, replaces or creates its engine (or,
    // with typeIfAbsent other than 0xFFFF and nothing there, a missing design
    // device of that type). 0 or the engine's ReadE2 result. Never throws an
    // engine-creation failure: it is shown ("DaliSystem Object").
    int ReadDeviceAt(int shortAddress, bool sample, int typeIfAbsent, IDeviceEngine** engine,
                     bool foundBySearch);
    // The same for a known network: a device of another type replaces its
    // engine; gear of the engine's type with a new long address, or not read
    // before, is read into the engine it has. 0, or
    // CpDaliDeviceEngine::kReadIncomplete when its reading broke off.
    int RefreshDeviceAt(int shortAddress, CpDaliDeviceEngine** engine);
    // The main set's RemoveAt of the address's slot (0 removed or empty, 2
    // kept, 3 bad); a removal marks the network modified.
    int RemoveDevice(int shortAddress);
    // Bytes 34-36 for control gear, else 7-9; 0 for null.
    static uint32_t GetLongAddress(const CpDaliDeviceEngine* engine);
    // QueryStatus of every engine, the history display suspended meanwhile.
    void CheckLoadStatus() override;
    void GetDeviceCounts(DeviceCounts& counts) const;
    // Opens the interface (connect 1 also discovers by mode; connect 0 closes
    // it) and reports GoOnlineResult with its detail.
    int GoOnline(uint8_t connect, const char* portName, int mode, int& detail);
    // The short addresses the last GoOnline's addressing changed on gear that
    // had one, in ascending long address.
    std::vector<AddressMove> GetOnlineMoves() const;
    // The short addresses whose gear the last GoOnline met or addressed and
    // its reading found gone, ascending.
    std::vector<int> GetOnlineGone() const;
    // Online only: refreshes the picture of a changed network. Appends entries
    // ((detail << 8) | code) to the array from index 0, never beyond its end;
    // 2 when any was recorded, else 0.
    int Refresh(std::span<int32_t> entries);

    using CDaliMarshaller::WithdrawRequests;
    using CpDaliDeviceEngine::WithdrawRequests;

protected:
    // Stops the marshaller thread; the most-derived destructor calls it first.
    // Afterwards no event reaches the callbacks.
    void ShutDown();

private:
    // IProcedureLine: the line and the engines as going online's and
    // Refresh's runs ask them.
    INetworkProgress& Progress() override;
    bool Online() const override;
    SlotState Slot(int shortAddress) override;
    void ReadAddress(int shortAddress, bool foundBySearch) override;
    bool RefreshAddress(int shortAddress, bool expected, bool newGear, bool* longAddressChanged) override;
    void PutBackDesignDevices() override;

    static constexpr uint32_t kFlashStepIntervalMs = 1000;

    // Procedures' helpers (dali_procedures.cpp).
    EnginePtr MakeEngine(int shortAddress, int deviceType, int firmwareVersion, uint8_t daliVersion);
    // Stores the engine at the address, attaches it and reads its image from
    // byte 0 (0xFFFE) or 7. A design device displaced from the slot goes to
    // `displaced`, any other is deleted.
    int InstallAndRead(int shortAddress, EnginePtr engine, std::vector<EnginePtr>* displaced);
    // ReadE2 of the engine installed at the address from byte 0 (0xFFFE) or 7
    // to its end, asking the gear at that address.
    static int ReadInstalled(int shortAddress, CpDaliDeviceEngine& engine);
    // expected: a device is known to be there; newGear: the address was just
    // given to another gear, which replaces the engine whatever its type.
    // longAddressChanged, when given, is set when the present engine's gear
    // answered with a new long address.
    int RefreshDeviceAt(int shortAddress, CpDaliDeviceEngine** engine, std::vector<EnginePtr>* displaced,
                        bool expected, bool newGear, bool* longAddressChanged);
    // Marks an engine not read (its gear's device-type list or long address
    // was not read whole); kReadIncomplete.
    static int MarkNotRead(CpDaliDeviceEngine& engine);
    // RefreshDeviceAt of a present engine of the gear's type: kept when the
    // gear holds its long address, else read again.
    int RefreshPresent(int shortAddress, CpDaliDeviceEngine& current, uint32_t sampled,
                       std::vector<uint8_t> daliTypes, bool typesIncomplete, bool* longAddressChanged);
    // Puts displaced design devices at free addresses; deletes those that find none.
    void PutBackDesignDevices(std::vector<EnginePtr>& displaced);
    void SetHistoryDisplaySuspended(bool suspended) override;
    void ShowEngineError(const char* text);
    // Discovery of an open interface: GoOnline's result and detail.
    int Discover(int mode, int& detail);
    // Whether any device answers QUERY CONTROL GEAR at the address, silence
    // asked again.
    bool AddressAnswers(int shortAddress) override;
    // The long address the gear at the short address holds: each of QUERY
    // RANDOM ADDRESS H, M and L asked until two answers agree. False when a
    // byte stayed unanswered or collided.
    bool ConfirmedRandomAddress(int shortAddress, uint32_t& longAddress) override;
    // Whether the gear at the short address answer a few setting queries
    // with a collision: several gear hold that address.
    bool AnswersCollide(int shortAddress) override;
    void Terminate();
    // Whether any gear still answers in the initialise state (COMPARE at the top address).
    bool AnyGearInitialised();
    // TERMINATE until no gear answers in the initialise state (a few rounds at most).
    void EndInitialisation() override;
    // A query to all, asked a few times: true when any gear answered.
    bool AnyGearAnswersQuery(uint8_t command);
    // Whether a gear at the short address holds the long address: it answers
    // QUERY RANDOM ADDRESS with it, or, where several answer, QUERY SHORT
    // ADDRESS at it as a search address.
    bool HoldsRandomAddress(int shortAddress, uint32_t longAddress);
    bool AnswersAtSearchAddress(int shortAddress, uint32_t longAddress);
    // Whether another gear than the one of the long address answers at the
    // short address: QUERY RANDOM ADDRESS H/M/L collides or differs. An
    // unanswered query is asked again (a lost answer proves nothing).
    bool OtherGearAt(int shortAddress, uint32_t longAddress) override;
    // Gear a search found at an unset random address (0xFFFFFF, 0xFFFFF0) or
    // sharing one with other gear draw new random addresses, each at its own
    // short address, which it keeps. True when any entry asked for it (gear
    // without a short address draw with the next randomise of the
    // unaddressed): a new search is due.
    bool RedrawSharedRandomAddresses(const CpAddressArray& found) override;

    void ReleaseProcedure();
    // Waits until no flash procedure runs; deletes one that has stopped.
    void WaitForFlashEnd();
    // Deletes the flash procedure when it no longer runs; caller holds flashLock_.
    bool DropStoppedFlashLocked();
    bool IsShuttingDown() const { return closing_.load(); }

    // Declared before the manager: destroyed after the engines.
    IEngineFactory* factory_;
    EnginePtr history_;
    std::unique_ptr<CDeviceEngineManager> manager_;

    mutable std::mutex groupLock_;
    std::array<std::string, kGroupCount> groupNames_;

    std::atomic<bool> eventsPending_{false};
    std::atomic<bool> eventsSuspended_{false};
    std::atomic<bool> closing_{false};

    // The procedure slot.
    std::mutex procedureMutex_;
    std::thread::id procedureOwner_;  // guarded by procedureMutex_
    int procedureDepth_ = 0;          // guarded by procedureMutex_
    platform::Event procedureFree_{platform::ResetMode::Manual, true};

    mutable std::mutex onlineMovesLock_;
    std::vector<AddressMove> onlineMoves_;
    std::vector<int> onlineGone_;
    // Design devices a Refresh displaced, until it puts them back.
    std::vector<EnginePtr> refreshDisplaced_;

    // The running lamp flash (owned), set between its start and its end.
    mutable std::mutex flashLock_;
    std::unique_ptr<CFlashLamp> flash_;
    platform::Event flashIdle_{platform::ResetMode::Manual, true};
};
