#pragma once

// The device engine: the model of one DALI device inside the program, over its
// memory image. Every other part reaches a device through these operations:
// the network object asks it for frames and hands it every frame seen on the
// bus, views and forms read and change its image, names and keys, the network
// file stores it. Each device family derives its own engine.
//
// Threads: the bus callbacks (GetFrameToSend, OnBusFrame, PredictReply,
// ReceiveFrame, AbortTransaction, CompleteTransaction) run on the marshaller
// thread; the blocking operations (ReadE2, WriteE2, IssueCommand and the
// families' operations built on RunTransaction) run on the caller's thread and
// wait while the marshaller serves them. One blocking operation per engine at a
// time. The running transaction is handed between the two threads under a
// small lock, so a late request of the engine never meets a deleted one.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dali/device_catalogue.h"
#include "dali/e2map.h"
#include "network/engine_interfaces.h"
#include "network/ui_interfaces.h"

class CTransaction;
class IConfigurationContainer;
class IQuorellUI;
class CKeyData;
class IEngineOwner;
namespace platform {
class Stream;
}

class CpDaliDeviceEngine : public IDeviceEngine {
public:
    static constexpr int kDefaultReadCount = 127;  // ReadE2 with count -1
    // Writes of one WriteE2 (the first and those that mend what a check found).
    static constexpr int kWriteTries = 3;
    // WriteE2's result when the device was left holding other values.
    static constexpr int kWriteNotHeld = 3;
    static constexpr int kFirstWritableByte = 11;  // bytes 0-10 never go to a device
    static constexpr int kDefaultIRInputCount = 7;
    static constexpr int kDefaultFirstKeyRecord = 32;

    // Writes the type's defaults into a fresh image (product code, model byte,
    // long and short address bytes): working image only, so the image is
    // marked modified and the device copy stays erased (0xFF).
    CpDaliDeviceEngine(int deviceType, uint8_t shortAddress, uint16_t imageSize);
    // Closes a linked property window and withdraws the engine from its owner.
    // A family's destructor stops its timers and calls WithdrawRequests first,
    // so that nothing calls the derived engine while it goes.
    ~CpDaliDeviceEngine() override;

    // ---- virtual operations, in slot order after CpE2Map's ----
    void RefreshWindow() override {}
    virtual void SpareHook() {}
    virtual void DetachWindow(IQuorellUI* /*window*/) {}
    void SetMissing(uint8_t missing) override { missing_ = missing != 0; }
    // Event 0 (engine changed) to the owner.
    void NotifyChanged() override;
    virtual void ResetToDefaults() {}
    void SetDeviceType(int deviceType) override { deviceType_ = deviceType; }
    // The owner network, or null; an engine without owner never touches the bus.
    virtual void SetSystem(IEngineOwner* owner) { owner_ = owner; }
    void GoToScene(int /*scene*/) override {}
    void StoreLevelAsScene(int /*scene*/) override {}
    void RemoveFromScene(int /*scene*/) override {}
    // After a scene was stored from the actual level (or removed) at a group or
    // broadcast address: the device is asked what it holds, and a scene that
    // is not what the store left is stored again. Online control gear only.
    virtual void CheckSceneStored(int /*scene*/, bool /*removed*/) {}
    void SetDefaultScenes() override {}
    int GetSceneGroup() const override { return 0; }
    bool HasScenes() const override { return false; }
    virtual void OnLinkedAbsence(uint8_t /*link*/) {}
    virtual bool IsLinkedSensorIdle(uint8_t /*link*/) const { return true; }
    // Reads bytes start..start+count-1 of the device's memory into both image
    // arrays (count -1: 127 bytes). The range is cut to the image. Online and
    // present: the read is queued and waited for; an unanswered read sets the
    // reply-emulation flag and leaves the image as it was. In every case the
    // range then counts as what the device holds (copied over the device copy),
    // also offline, for a missing device and one that did not answer, so edits
    // in that range not yet written are taken as written. Throws
    // TransactionAborted when the transaction was aborted. Returns 0, or kReadIncomplete when the
    // device's answers broke off; a read to the image's end then marks the engine not read (and a
    // whole one clears the mark).
    int ReadE2(int start, int count = -1, bool readVersion = false, uint8_t spare = 0,
               int dtrBase = 0) override;
    // Writes the bytes of the range that differ from the device copy (every byte
    // with writeAll); bytes 0-10 are never written. Online and present, the
    // bytes written are read back with the memory read, and what the device
    // does not hold is written again, up to kWriteTries writes; the device copy
    // then holds what the device answered, and a byte it did not keep takes
    // the device's value in the working image too (so a form shows the
    // device), named to the user. Raises event 5 (and 8 first after an abort).
    // Returns 0, kWriteNotHeld when bytes were left different or unconfirmed,
    // or 2 after an abort; never throws for an abort.
    int WriteE2(int start, int count, bool writeAll = false, uint8_t spare = 0, int dtrBase = 0) override;
    int WriteKey(int /*key*/) override { return 1; }
    // E2 byte 15 (0 when the image has none).
    uint8_t GetShortAddress() const override;
    // 0..63: writes E2 15 in the working image and the device copy without
    // changing the modified flag. False for other values.
    bool SetShortAddress(int address) override;
    // The face of the engine's device window: the catalogue's UI kind of the
    // type it was made for (control gear without a row: the load face; no
    // type: none).
    UIType::Kind GetUIType() const override { return uiKind_; }
    // The stored name, or null; families build a default name on first use.
    const char* GetName() override;
    // A copy, or none: a key may be renamed on the engine's thread while the GUI reads its name.
    std::optional<std::string> GetSubDeviceName(int index) const override;
    // Event 7 when a new name is set on an attached engine; the image is marked
    // modified unless the same name was already stored.
    void SetName(const char* text) override;
    void SetSubDeviceName(int index, const char* text) override;
    // Inputs in use: the total, less the infrared ones while E2 14 bit 0 is clear.
    int GetInputCount() const override;
    int GetSubDeviceNameCount() const override { return static_cast<int>(subDeviceNames_.size()); }
    void DescribeInput(int /*input*/, int /*flags*/, std::string& /*text*/) override {}
    int GetInputType(int /*input*/) const override { return 0; }
    int GetKeyGroup(int /*key*/) const override { return 0; }
    void SetKeyGroup(int /*key*/, int /*group*/) override {}
    void GetKeyData(int /*key*/, CKeyData& /*data*/) override {}
    void SetKeyData(int /*key*/, const CKeyData& /*data*/) override {}
    int GetSceneCount() const override { return 0; }
    int GetSceneLevel(int /*scene*/) const override { return 255; }
    void SetSceneLevel(int /*scene*/, int /*level*/) override {}
    virtual void QueryStatus() {}
    // The device record in a network file: 0 done, 1 stream failure, 2 no stream.
    // The base behaviour, and the field operations a family's tail is built
    // from, are DeviceRecord's (device_record.h).
    virtual int ReadRecord(platform::Stream* stream);
    virtual int WriteRecord(platform::Stream* stream);
    void GetKeyRecord(int /*key*/, std::array<uint8_t, 6>& /*record*/) override {}
    void SetKeyRecord(int /*key*/, const std::array<uint8_t, 6>& /*record*/) override {}
    // An input's whole key record: 6 bytes, or more where an input owns the
    // records after its own. Copies at most the span's size; returns the count.
    int GetKeyRecordData(int key, std::span<uint8_t> out) override {
        std::array<uint8_t, 6> record{};
        GetKeyRecord(key, record);
        const std::size_t count = std::min(out.size(), record.size());
        std::copy_n(record.begin(), count, out.begin());
        return static_cast<int>(count);
    }
    // Stores at most the input's record bytes of those given; returns the count.
    int SetKeyRecordData(int key, std::span<const uint8_t> bytes) override {
        std::array<uint8_t, 6> record{};
        GetKeyRecord(key, record);
        const std::size_t count = std::min(bytes.size(), record.size());
        std::copy_n(bytes.begin(), count, record.begin());
        SetKeyRecord(key, record);
        return static_cast<int>(count);
    }
    uint16_t GetGroups() const override { return 0; }
    void SetGroups(uint16_t /*mask*/) override {}
    // The model's answer (ReceiveFrame without commit) while reply emulation is
    // set, else kAnswerNoReply. Returns 0; anything else is an engine error.
    virtual int PredictReply(int relation, uint8_t bits, uint32_t frame, uint16_t& answer);
    // Every dispatched frame; the requester (relation 1) passes it to its
    // running transaction. 0 when its sequence is finished, 2 when it has more
    // to send, 1 on error.
    virtual int OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                           bool sentByUs) = 0;
    // The next frame of the running transaction or of the firmware model; flag
    // 2 = nothing to send. 0, or an error code.
    virtual int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) = 0;
    // The device model's reaction to one frame; commit is set when the frame
    // was on the bus, clear when only the answer is predicted. A BusAnswer code.
    virtual uint16_t ReceiveFrame(int /*relation*/, uint8_t /*bits*/, uint32_t /*frame*/, bool /*commit*/,
                                  bool /*sentTwice*/) {
        return kAnswerNoReply;
    }
    virtual void Initialise() {}
    virtual bool Disconnect() { return true; }
    // While the sender of a frame answers true, the other engines see relation 2.
    virtual bool IsSensorSender() const { return false; }
    bool AttachWindow(IQuorellUI* /*window*/) override { return false; }
    // -1: no emulated firmware; else major << 16 | minor.
    int GetModelVersion() const override { return -1; }
    virtual const char* GetStatusSiteProgID() const { return nullptr; }
    void KeyUp(int /*key*/, bool /*wasHeld*/) override {}
    void KeyHold(int /*key*/) override {}
    void SimulateAbsence() override {}
    void SimulatePresence() override {}
    virtual void StopFirmwareTimer() {}
    virtual void StartFirmwareTimer() {}
    virtual int SpareQuery() { return 0; }
    int GetInputState(int /*input*/) const override { return 2; }
    virtual void ResetKeyStates() {}
    // True while E2 14 bit 0 is clear.
    virtual bool IsIRDisabled() const;
    virtual void UpdateStatus(int /*status*/, bool /*queryLevel*/) {}
    virtual int ReadRecordExtra(platform::Stream* stream);
    virtual int WriteRecordExtra(platform::Stream* stream);
    // DetachWindow in two steps, for a face whose Attach(nullptr) takes a lock
    // that the face holds while it detaches: BeginDetachWindow under that lock;
    // when it returns true the engine is telling the face to forget it at this
    // moment, and the face calls FinishDetachWindow, without its lock, before
    // it goes. DetachWindow(window) is both steps in one.
    bool BeginDetachWindow(IQuorellUI* window) override {
        DetachWindow(window);
        return false;
    }
    void FinishDetachWindow(IQuorellUI* /*window*/) override {}
    // The interfaces of the engine's kind for faces, forms and dialogs
    // (engine_interfaces.h); a family answers with those it implements.
    EngineInterfaces GetInterfaces() override { return {}; }

    // ---- non-virtual operations ----
    int GetDeviceType() const override { return deviceType_; }
    IEngineOwner* GetSystem() const override { return owner_; }
    uint8_t IsMissing() const override { return missing_ ? 1 : 0; }
    int IsRemovable() const override { return removable_ ? 1 : 0; }
    void SetRemovable(int removable) override { removable_ = removable != 0; }
    int GetFirmwareVersion() const override { return firmwareVersion_; }
    void SetFirmwareVersion(int version) { firmwareVersion_ = version; }
    // The version stored in the network file for a device marked missing.
    int GetMissingVersion() const { return missingVersion_; }
    void SetMissingVersion(int version) { missingVersion_ = version; }
    int GetTotalInputCount() const override { return totalInputCount_; }
    void SetTotalInputCount(int count) { totalInputCount_ = count; }
    int GetIRInputCount() const { return irInputCount_; }
    void SetIRInputCount(int count) { irInputCount_ = count; }
    // Set before ReadRecord for a network file of the first format (1.0), whose
    // records hold only the first kFirstFormatImageSize bytes of a load's
    // image; the rest keeps the engine's defaults. ReadRecord clears it.
    static constexpr int kFirstFormatImageSize = 53;
    bool IsFirstRecordFormat() const { return firstRecordFormat_; }
    void SetFirstRecordFormat(bool first) { firstRecordFormat_ = first; }
    int GetFirstKeyRecordOffset() const { return firstKeyRecord_; }
    void SetFirstKeyRecordOffset(int offset) { firstKeyRecord_ = offset; }
    // While set, PredictReply passes the model's answers on (the engine answers
    // in place of a device that gave no answer to a memory read online).
    bool IsReplyEmulated() const { return replyEmulation_.load(std::memory_order_relaxed); }
    void SetReplyEmulation(bool on) { replyEmulation_.store(on, std::memory_order_relaxed); }
    // Set while the last reading of a present device broke off: the image
    // holds the program's defaults, not the device's values, and its long
    // address is nobody's. A network file stores such a device as missing.
    bool IsNotRead() const override { return notRead_.load(std::memory_order_relaxed); }
    void SetNotRead(bool notRead) { notRead_.store(notRead, std::memory_order_relaxed); }
    // ReadE2's result when the reading broke off.
    static constexpr int kReadIncomplete = 1;
    // The DALI device types standard control gear reported, ascending (one
    // for edition-1 gear, the whole list for gear of several); shown with
    // the device's data.
    // A copy: a procedure may set them while a form shows them.
    std::vector<uint8_t> GetDaliDeviceTypes() const override {
        std::lock_guard lock(typesLock_);
        return daliDeviceTypes_;
    }
    void SetDaliDeviceTypes(std::vector<uint8_t> types) {
        std::lock_guard lock(typesLock_);
        daliDeviceTypes_ = std::move(types);
    }
    // An array of `count` empty names, once; later calls are ignored.
    void AllocateSubDeviceNames(int count);
    // 0 <= input < total input count; on a device with the input mask (the
    // catalogue's inputMask), inputs 0-7 also need their bit in E2 17.
    bool IsInputUsed(int input) const;
    // Product code and device type of the working image; 0 and 0xFFFE when the
    // code is not in the table.
    uint64_t DecodeProductCode() const;
    int DecodeDeviceType() const;
    // Sends one frame of 16 or 17 bits and returns its answer (a BusAnswer
    // code); kAnswerNoReply when not attached or the frame cannot be made. Throws
    // TransactionAborted.
    int IssueCommand(int addressByte, int dataByte, int bits);
    // Marshaller thread: abort / complete the running transaction; false when
    // there is none. Completion also leaves alone a transaction that was never
    // asked for a frame (GetTransactionFrame): it was made current after the
    // frame being finished was taken, and its own request serves it.
    bool AbortTransaction();
    bool CompleteTransaction();
    bool HasRunningTransaction() const;
    void SetConfigurationContainer(IConfigurationContainer* container) override;
    IConfigurationContainer* GetConfigurationContainer() const override { return container_; }
    // Texts of a stored command: nothing when enable is 0.
    void DescribeCommand(std::string& addressText, std::string& commandText, bool enable, uint8_t action,
                         uint8_t command, uint8_t addressByte, uint8_t parameter) const;
    // Appends the text of the key record at `recordOffset` of the working image.
    void DescribeKeyAction(int kind, int recordOffset, int flags, std::string& text) const;
    // Appends " issues ", the address text and the command text by flags.
    static void AppendActionText(int flags, uint8_t addressByte, std::string& text,
                                 const std::string& commandText, const std::string& addressText);
    // Withdraws the engine's queued requests from its owner and waits until the
    // owner no longer uses it.
    void WithdrawRequests();

protected:
    // Runs a transaction on this engine: makes it the running transaction,
    // queues the engine (priority 4) and waits for completion. A refused
    // request, a missing owner or a blocking operation already running aborts
    // the transaction instead, so the caller never waits for a request that
    // was not queued. Returns WaitForCompletion's result (-1 after an abort).
    int RunTransaction(CTransaction& transaction);

    // Tells the user what a write left on the device after its tries: the
    // settings it does not hold and those it did not confirm (a check whose
    // answers were all lost).
    void ReportNotHeld(const std::vector<std::string>& different,
                       const std::vector<std::string>& unconfirmed);

    // For GetFrameToSend / OnBusFrame overrides (marshaller thread). Both
    // return false when no transaction is running.
    bool GetTransactionFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag);
    bool HandleTransactionAnswer(int relation, uint8_t bits, uint32_t frame, uint16_t answer, int& state);

private:
    // Reads back the bytes a memory write sent and writes again what the
    // device does not hold (see WriteE2); `before` is the device copy before
    // the write. 0, kWriteNotHeld, or 2 after an abort.
    int CheckMemoryWrite(const std::vector<int>& written, const std::vector<uint8_t>& before, uint8_t spare,
                         int dtrBase);

    int irInputCount_ = kDefaultIRInputCount;
    std::atomic<bool> replyEmulation_{false};
    std::atomic<bool> notRead_{false};
    mutable std::mutex typesLock_;  // guards daliDeviceTypes_
    std::vector<uint8_t> daliDeviceTypes_;
    int firmwareVersion_ = 0;
    int missingVersion_ = 0;
    bool missing_ = false;
    bool removable_ = false;
    bool firstRecordFormat_ = false;
    int deviceType_;
    UIType::Kind uiKind_;
    IEngineOwner* owner_ = nullptr;
    mutable std::mutex transactionLock_;   // guards transaction_
    CTransaction* transaction_ = nullptr;  // owned by the waiting operation
    bool transactionAsked_ = false;        // guarded by transactionLock_
    int totalInputCount_ = 0;
    std::optional<std::string> name_;
    mutable std::mutex subDeviceNamesLock_;                   // guards the names (not the vector's size)
    std::vector<std::optional<std::string>> subDeviceNames_;  // sized once, at construction
    int firstKeyRecord_ = kDefaultFirstKeyRecord;
    IConfigurationContainer* container_ = nullptr;
};
