#pragma once

// The engine of every piece of DALI control gear (a "load"): ballasts, LED
// drivers, dimmers, relay channels, converters, blind-controller channels,
// emergency units, and gear known only by its DALI device type.
//
// It keeps the gear's settings in a 128-byte image laid out by the tool (see
// LoadImage), reads and writes them with the configuration transactions (the
// maker's own gear through the memory transactions of the base), keeps the
// gear's actual level and status, drives the level views through the
// CLoadInterfaceUI observers, and holds a ballast model (CBallastModel) that
// follows every frame and answers in the gear's place where answers are
// predicted.
//
// Threads: the blocking operations run on the caller's thread; the bus
// callbacks, and so OnLevelChanged and GetDragLevel of the observers, on the
// marshaller thread. The observer list and the level source are guarded by
// one lock, and an observer is called with that lock held: once
// RemoveObserver, DetachWindow or Disconnect has returned, the engine never
// calls that observer again. Observers only store what they are told (they do
// not call back into the engine). Lock order: model lock, then observer lock.
// The engine going (its destruction or Disconnect) tells its observers
// without that lock, as a view may be inside one of its calls into the engine
// and waits for it to end: an observer being removed at that moment waits
// until it has been told (RemoveObserver, or FinishRemoveObserver after
// BeginRemoveObserver), and the engine goes only once it has left.
// While no observer entry is set (no view open, the usual case offline) the
// frame path takes no observer lock: an atomic count of set entries, written
// under the observer lock, tells it so.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engines/ballast_model.h"
#include "network/engine.h"

class CLoadInterfaceUI;

class CpLoadDeviceEng : public CpDaliDeviceEngine, public ILoadEngine, private CBallastModel::Host {
public:
    // Results of WriteE2.
    static constexpr int kWriteDone = 0;
    static constexpr int kWriteRefused = 1;  // a range outside the image: nothing written
    static constexpr int kWriteAborted = 2;
    // kWriteNotHeld (3): the gear were left holding other values (named to the user).

    // The base engine with a 128-byte image, then the type's defaults. The
    // DALI version number is the gear's answer to QUERY VERSION NUMBER (0
    // when unknown).
    CpLoadDeviceEng(int deviceType, uint8_t shortAddress, uint8_t daliVersion = 0);
    // Withdraws the engine from its owner and drops the observers first.
    ~CpLoadDeviceEng() override;

    // ---- overrides of the engine ----
    // Blanks every observer entry (the list keeps its length) and the level
    // source, whatever window is given.
    void DetachWindow(IQuorellUI* window) override;
    // Stores the flag and tells every observer the name again.
    void SetMissing(uint8_t missing) override;
    // The type's factory defaults, the level 254 and a reset addressing state.
    void ResetToDefaults() override;
    // A user name equal to the old type name is dropped, so the name follows
    // the type.
    void SetDeviceType(int deviceType) override;
    // Scenes 0..15; any other number does nothing.
    void GoToScene(int scene) override;
    void StoreLevelAsScene(int scene) override;
    void RemoveFromScene(int scene) override;
    // Asks the gear its actual level and the scene; a scene that is not that
    // level (removed: not 255) is stored again with SetSceneLevel
    // (RemoveFromScene), which checks it in turn.
    void CheckSceneStored(int scene, bool removed) override;
    // Scenes 0-3 := 100, 75, 50 and 25 %.
    void SetDefaultScenes() override;
    // Configuration read: standard types by the standard queries, the maker's
    // own gear types by a memory read of 57 bytes from start (121 with the
    // "/readcurve" switch; count is not used). Throws TransactionAborted.
    int ReadE2(int start, int count = -1, bool readVersion = false, uint8_t spare = 0,
               int dtrBase = 0) override;
    // Configuration write. Standard types: the whole standard configuration
    // when the image differs from the device copy (or with force); online and
    // present, what it stored is then read back and what the gear do not
    // hold is written again, up to kWriteTries writes in all. kWriteDone,
    // kWriteRefused for a range beyond 128 bytes (nothing sent, no event),
    // kWriteNotHeld when settings were left different or unconfirmed (named
    // to the user; a setting the gear hold otherwise takes the gear's value in
    // both copies, one not confirmed keeps the device copy it had), or
    // kWriteAborted (event 8, device copy unchanged). Event 5 after a write
    // that was not aborted.
    int WriteE2(int start, int count, bool force = false, uint8_t spare = 0, int dtrBase = 0) override;
    EngineInterfaces GetInterfaces() override { return {.load = this}; }
    // The user name, or the type name.
    const char* GetName() override;
    // The base operation, then every observer hears of the name.
    void SetName(const char* text) override;
    int GetSceneCount() const override { return sceneCount_; }
    int GetSceneLevel(int scene) const override;
    // Image byte and the gear (DTR, STORE DTR AS SCENE, also offline); event 2,
    // and 8 after an abort. Scenes 0..15 only. Online, the scene is read back
    // and stored again while the gear hold another level (up to kWriteTries
    // stores); what the gear are left holding is in both copies, named to the
    // user when it is not the level asked for. RemoveFromScene and SetGroups
    // check the same way.
    void SetSceneLevel(int scene, int level) override;
    // QUERY STATUS (and QUERY CONTROL GEAR after its silence), then the
    // level; a lost answer is asked again. Gear still silent is kept as not
    // answering (256) at its last known level.
    void QueryStatus() override;
    // As the base, but a stream failure gives 2.
    int ReadRecord(platform::Stream* stream) override;
    // Byte 48 * 256 + byte 49 (bit g = group g).
    uint16_t GetGroups() const override;
    void SetGroups(uint16_t mask) override;
    // The model's answer while reply emulation is set (the base rule), else
    // 256 without asking the model.
    int PredictReply(int relation, uint8_t bits, uint32_t frame, uint16_t& answer) override;
    int OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                   bool sentByUs) override;
    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    uint16_t ReceiveFrame(int relation, uint8_t bits, uint32_t frame, bool commit, bool sentTwice) override;
    // Once: withdraws from and forgets the owner, empties the observer list.
    // True the first time, false after.
    bool Disconnect() override;
    const char* GetStatusSiteProgID() const override { return ""; }
    // With the level query, status 256 (no answer) keeps the level as it is.
    void UpdateStatus(int status, bool queryLevel) override;
    // Nothing (2) for type ids below 256; the base otherwise.
    int ReadRecordExtra(platform::Stream* stream) override;
    int WriteRecordExtra(platform::Stream* stream) override;

    // ---- ILoadEngine, for the level views, the form and the trees ----
    IDeviceEngine& Device() override { return *this; }
    virtual void RemoveObserver(CLoadInterfaceUI* observer);
    // RemoveObserver in two steps, for a view that is inside its link to the
    // engine while it is removed: true when the engine is telling it at this
    // moment that it goes; the view then calls FinishRemoveObserver, outside
    // that link, which returns once it has been told.
    bool BeginRemoveObserver(CLoadInterfaceUI* observer) override;
    void FinishRemoveObserver(CLoadInterfaceUI* observer) override;
    // Null: false. Otherwise the observer hears status, level and name, and is
    // appended.
    bool AddObserver(CLoadInterfaceUI* observer) override;
    // Fade time 0 for the drag, the previous one kept.
    bool BeginLevelDrag(CLoadInterfaceUI* observer) override;
    // The kept fade time back; true when there was nothing to restore.
    bool EndLevelDrag(CLoadInterfaceUI* observer) override;
    // The observer becomes the level source, and the engine asks for the bus
    // unless a level request is still outstanding; the level sent is the
    // observer's drag level when the frame goes out. False when the request
    // was refused.
    bool SendLevelFrom(CLoadInterfaceUI* observer) override;
    virtual void SetPhysicallySelected(int flag);
    // A level other than 0 outside min..max is brought to the nearer bound.
    void ClampActualLevel() override;
    const char* GetTypeName() const override { return typeName_; }

    // ---- non-virtual operations ----
    // A level other than 0 outside min..max is brought to the nearer bound,
    // without a limit error (the limits changed, not the level asked for).
    void KeepLevelWithinLimits();
    // Online: DTR and STORE DTR AS FADE TIME, and the image (both copies)
    // takes the value; offline: the image's byte 46. Nothing when the value
    // is already there. False after an abort (event 8).
    bool SetFadeTime(int fadeTime);
    int GetPhysicalMinimumLevel() const override;
    bool SupportsPowerOnLastLevel() const override { return daliVersion_ != 0; }
    // Online, with a known firmware version up to the catalogue's
    // legacyFirmwareLast: the write skips a power-on level of 0 or 255.
    bool HasLegacyFirmware() const override;
    // Type 5 with firmware 1.89 .. 1.205: output byte 51 by query 227 and
    // command 224.
    bool HasConfigurableOutput() const;
    bool HasOutputSinkSource() const override;
    // Whether levels, fade, groups and scenes differ from the device copy.
    bool ConfigDiffers() const;
    // The 128 answers of a configuration read, indexed by query - 144.
    void ApplyConfigAnswers(const uint8_t* answers);

    // The ballast model's level operations.
    void SetActualLevel(int level) { model_.SetActualLevel(level); }
    void NotifyLevel(uint8_t level) { model_.NotifyLevel(level); }
    void SetMaxLevel(int value) { model_.SetMaxLevel(value); }
    void SetMinLevel(int value) { model_.SetMinLevel(value); }
    bool IsInResetState() const { return model_.IsInResetState(); }

    uint16_t GetStatus() const { return status_.load(); }
    uint8_t GetActualLevel() const override { return model_.GetActualLevel(); }
    bool GetPowerFailure() const { return model_.GetPowerFailure(); }
    uint8_t GetDaliVersion() const { return daliVersion_; }
    uint8_t GetKeptFadeTime() const { return keptFadeTime_; }
    CBallastModel::State GetModelState() const { return model_.GetState(); }
    bool IsDisconnected() const { return disconnected_.load(); }
    int GetObserverCount() const;

private:
    // CBallastModel::Host
    void OnModelReset() override { ResetToDefaults(); }
    void OnProgramShortAddress(uint8_t address) override;
    void OnModelLevel(uint8_t level) override;
    int GetModelDeviceType() const override { return GetDeviceType(); }

    uint8_t Byte(int offset) const;
    void Store(int offset, uint8_t value);
    // Every observer that is present, with the observer lock held.
    template <typename F>
    void ForEachObserver(F&& call);
    // Whether any observer entry is set; read without the observer lock.
    bool HasObservers() const;
    // Recounts the set entries; observer lock held.
    void CountObservers();
    void NotifyName();
    // The observers hear that the engine goes and are dropped (see above).
    void TellObserversGone();
    void RaiseEvent(int code);
    bool IsOnlineAndPresent() const;
    int CommandAddress() const { return 2 * GetShortAddress() + 1; }
    // The scene's command of a family (firstCommand + scene) to the load; false
    // for no scene, or when the transaction was aborted (the event raised).
    bool SendSceneCommand(uint8_t firstCommand, int scene);
    void CopyToDevice(int start, int count);
    // A query to the load, asked again while its answer is lost; the answer,
    // or 256/257 after the last try. Throws TransactionAborted.
    int AskQuery(uint8_t query);
    // The gear's status byte, or 256 when it does not answer at all.
    int AskStatus();

    // A setting checked after a write: its image byte and what the gear answered.
    struct Checked {
        int offset;
        std::optional<uint8_t> held;
    };
    static std::string SettingName(int offset);
    // What the gear hold at these image bytes (levels, fade, scenes, group
    // bytes), each query asked again while its answer is lost; none where no
    // answer came. Throws TransactionAborted.
    std::vector<std::optional<uint8_t>> AskGear(const std::vector<int>& offsets);
    // The configuration write of these items of the wanted image
    // (CTransactionWriteConfig's); the items it stored. Throws
    // TransactionAborted.
    uint64_t RunConfigWrite(uint64_t items, const std::vector<uint8_t>& wanted);
    // Reads back what the written items store and writes again what differs,
    // until the gear hold it or kWriteTries writes were made in all.
    std::vector<Checked> CheckConfigWrite(uint64_t written, const std::vector<uint8_t>& wanted);
    // Both copies take what the gear hold; a setting not confirmed keeps
    // the device copy of `before`. What differs from `wanted` (the image as
    // the write was asked for) is named to the user: kWriteNotHeld, else
    // kWriteDone.
    int SettleChecked(const std::vector<Checked>& outcome, const std::vector<uint8_t>& wanted,
                      const std::vector<uint8_t>& before);

    uint8_t daliVersion_;
    const char* typeName_;
    std::atomic<uint16_t> status_{0};
    uint8_t keptFadeTime_ = 0;
    int sceneCount_ = 16;
    std::atomic<bool> disconnected_{false};

    CBallastModel model_;

    mutable std::recursive_mutex observerLock_;  // after the model lock
    std::vector<CLoadInterfaceUI*> observers_;
    std::atomic<int> liveObservers_{0};  // set entries of observers_
    static constexpr std::size_t kInlineObservers = 8;
    CLoadInterfaceUI* levelSource_ = nullptr;
    bool levelRequested_ = false;  // a level request is queued and not yet served
    std::condition_variable_any observersTold_;
    std::vector<CLoadInterfaceUI*> telling_;  // guarded by observerLock_: told that the engine goes
    int observersLeaving_ = 0;    // guarded by observerLock_: between Begin- and FinishRemoveObserver
    bool levelInFlight_ = false;  // the level frame is on the bus
    uint32_t levelFrame_ = 0;
};
