#include "network/engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "dali/dali_helpers.h"
#include "dali/dali_texts.h"
#include "dali/device_type.h"
#include "network/app_services.h"
#include "network/dali_procedures.h"
#include "network/engine_owner.h"
#include "network/errors.h"
#include "network/transaction.h"
#include "network/transaction_memory.h"
#include "network/ui_interfaces.h"
#include "platform/log/log.h"

namespace {

constexpr int kLongAddressHigh = 7;       // control devices: 7, 8, 9
constexpr int kGearLongAddressHigh = 34;  // control gear: 34, 35, 36
constexpr int kInfraredByte = 14;         // bit 0: infrared inputs present
constexpr int kInputMaskByte = 17;        // inputMask types: bit i = input i present
constexpr int kFirmware221 = (2 << 16) | 21;
constexpr uint8_t kKeyNotUsed = 7;

constexpr platform::Logger kLog("device-engine");

std::string RangeText(int shortAddress, int start, int count, const platform::ComError& error) {
    return "short address " + std::to_string(shortAddress) + ", bytes " + std::to_string(start) + ".." +
           std::to_string(start + count - 1) + ": " + error.what();
}

UIType::Kind UiKindOfType(int deviceType) {
    if (const DeviceCatalogueRow* row = FindDeviceType(deviceType)) return row->uiKind;
    return deviceType >= 0 && deviceType < DeviceTypeId::kUnrecognised ? UIType::Load : UIType::None;
}

}  // namespace

CpDaliDeviceEngine::CpDaliDeviceEngine(int deviceType, uint8_t shortAddress, uint16_t imageSize)
    : IDeviceEngine(imageSize), deviceType_(deviceType), uiKind_(UiKindOfType(deviceType)) {
    // Base-class writes only: a family's SetBytes / SetByte override must not
    // see the defaults of a half-built engine.
    const uint64_t code = CpDeviceType::DefaultCode(deviceType);
    if (code != 0) {
        const auto bytes = CpDeviceType::EncodeProductCode(code);
        CpE2Map::SetBytes(0, static_cast<int>(bytes.size()), bytes.data());
        const DeviceCatalogueRow* row = FindDeviceType(deviceType);
        if (row != nullptr && row->modelByte != 0) CpE2Map::SetByte(kModelByte, row->modelByte, false);
    }
    if (deviceType != DeviceTypeId::kNoType && imageSize > kShortAddressByte) {
        CpE2Map::SetByte(kLongAddressHigh, 0xFF, false);
        CpE2Map::SetByte(kLongAddressHigh + 1, 0xFF, false);
        CpE2Map::SetByte(kLongAddressHigh + 2, shortAddress, false);
        CpE2Map::SetByte(kShortAddressByte, shortAddress, false);
        if (IsLoadType(deviceType)) {
            // Beyond a small image these are refused, silently.
            CpE2Map::SetByte(kGearLongAddressHigh, 0xFF, false);
            CpE2Map::SetByte(kGearLongAddressHigh + 1, 0xFF, false);
            CpE2Map::SetByte(kGearLongAddressHigh + 2, shortAddress, false);
        }
    }
}

CpDaliDeviceEngine::~CpDaliDeviceEngine() {
    if (IConfigurationContainer* container = container_) {
        container_ = nullptr;
        container->Close();
    }
    WithdrawRequests();
}

void CpDaliDeviceEngine::WithdrawRequests() {
    if (owner_) owner_->WithdrawRequests(this);
}

void CpDaliDeviceEngine::NotifyChanged() {
    if (owner_) owner_->OnEvent(SystemEvent::EngineChanged, 0);
}

// ---------------------------------------------------------------------------
// Memory read and write

int CpDaliDeviceEngine::ReadE2(int start, int count, bool readVersion, uint8_t spare, int dtrBase) {
    if (count == -1) count = kDefaultReadCount;
    if (!owner_) return 0;

    // The range is cut to the image: a default count of 127 on a 32- or
    // 64-byte image reads what the image holds and nothing beyond it.
    const int size = GetSize();
    int first = start;
    int n = 0;
    if (first >= 0 && first < size && count > 0) n = std::min(count, size - first);

    int state = CTransaction::kFinished;
    int result = 0;
    if (n > 0) {
        std::unique_ptr<CTransactionReadE2> read;
        try {
            read = std::make_unique<CTransactionReadE2>(GetShortAddress(), size, first, n, false, readVersion,
                                                        spare, dtrBase);
        } catch (const platform::ComError& error) {
            // No address or memory range a read can reach: as if nothing had to be read, and said
            // so where a read would have gone out.
            if (owner_->IsOnline() && !IsMissing())
                kLog.Warning("memory not read, " + RangeText(GetShortAddress(), first, n, error));
        }
        if (read) {
            if (DecodeProductCode() == 0) read->EnableSizeProbe();
            if (owner_->IsOnline() && !IsMissing()) {
                SetReplyEmulation(false);
                RunTransaction(*read);
                state = read->GetState();
                if (read->HasAnswer()) {
                    const auto length = static_cast<std::size_t>(size);
                    read->CopyData(std::span<uint8_t>(GetImage(), length),
                                   GetDeviceImage() ? std::span<uint8_t>(GetDeviceImage(), length)
                                                    : std::span<uint8_t>());
                    if (readVersion) firmwareVersion_ = read->GetVersion();
                } else {
                    SetReplyEmulation(true);
                    result = kReadIncomplete;
                }
                // A read to the image's end is the device's reading: when it broke off, the image
                // holds the program's values, not the device's.
                if (first + n == size) SetNotRead(result == kReadIncomplete);
            }
            // No resize after a probe: the size a probe finds is the first
            // unanswered address of the range read, and that range was cut to
            // the image above, so the read position never passes the image's
            // end. Only a read running past the image could have asked for a
            // larger image, and such a read is not made.
        }
    }
    if (state == CTransaction::kAborted) throw TransactionAborted();

    uint8_t* image = GetImage();
    uint8_t* device = GetDeviceImage();
    if (n > 0 && image && device) std::memcpy(device + first, image + first, static_cast<std::size_t>(n));
    return result;
}

int CpDaliDeviceEngine::WriteE2(int start, int count, bool writeAll, uint8_t spare, int dtrBase) {
    if (start < kFirstWritableByte) {
        count -= kFirstWritableByte - start;
        start = kFirstWritableByte;
    }
    if (!owner_) return 0;

    int result = 0;
    if (count >= 1 && start + count <= GetSize() && GetImage() && GetDeviceImage()) {
        uint8_t* image = GetImage();
        uint8_t* device = GetDeviceImage();
        const std::vector<uint8_t> before(device, device + GetSize());
        std::vector<int> written;
        for (int p = start; p < start + count; ++p) {
            if (writeAll || image[p] != device[p]) written.push_back(p);
        }
        std::unique_ptr<CTransactionWriteE2> write;
        try {
            write = std::make_unique<CTransactionWriteE2>(start, count, GetSize(), writeAll, spare, dtrBase);
        } catch (const platform::ComError& error) {
            // No memory range a write can reach: as if nothing had to be written, and said so
            // where a write would have gone out.
            if (owner_->IsOnline() && !IsMissing())
                kLog.Warning("memory not written, " + RangeText(GetShortAddress(), start, count, error));
        }
        if (write && write->SetImages(image, device)) {
            if (RunTransaction(*write) == -1) result = 2;
            if (write->GetState() == CTransaction::kAborted) {
                owner_->OnEvent(SystemEvent::Aborted, 0);
            } else if (!written.empty() && owner_->IsOnline() && !IsMissing()) {
                result = CheckMemoryWrite(written, before, spare, dtrBase);
                if (result == 2) owner_->OnEvent(SystemEvent::Aborted, 0);
            }
        }
    }
    owner_->OnEvent(SystemEvent::MemoryWritten, 0);
    return result;
}

int CpDaliDeviceEngine::CheckMemoryWrite(const std::vector<int>& written, const std::vector<uint8_t>& before,
                                         uint8_t spare, int dtrBase) {
    uint8_t* image = GetImage();
    const int size = GetSize();
    uint8_t* device = GetDeviceImage();
    // Every byte from the first written to the last is read back: the device
    // moves its pointer itself, so a byte in between costs one frame, and a
    // write that landed at another address shows there.
    int first = written.front();
    int last = written.back();
    std::vector<int> different;
    std::vector<int> unknown;
    for (int attempt = 1;; ++attempt) {
        const int n = last - first + 1;
        std::vector<uint8_t> held(static_cast<std::size_t>(size), 0);
        int answered = 0;
        try {
            CTransactionReadE2 read(device[kShortAddressByte], size, first, n, false, false, spare, dtrBase);
            RunTransaction(read);
            if (read.GetState() == CTransaction::kAborted) return 2;
            answered = read.CopyData(std::span<uint8_t>(held.data(), held.size()));
        } catch (const platform::ComError& error) {
            // No address a read can reach: every byte stays unconfirmed and is named so.
            kLog.Warning("memory write not checked, " +
                         RangeText(device[kShortAddressByte], first, n, error));
        }
        std::erase_if(different, [&](int p) { return p >= first && p <= last; });
        std::erase_if(unknown, [&](int p) { return p >= first && p <= last; });
        for (int p = first; p <= last; ++p) {
            if (p - first >= answered) {
                unknown.push_back(p);
            } else if (held[static_cast<std::size_t>(p)] != image[p]) {
                different.push_back(p);
                device[p] = held[static_cast<std::size_t>(p)];
            } else {
                device[p] = image[p];
            }
        }
        if ((different.empty() && unknown.empty()) || attempt == kWriteTries) break;
        std::vector<int> open = different;
        open.insert(open.end(), unknown.begin(), unknown.end());
        first = *std::min_element(open.begin(), open.end());
        last = *std::max_element(open.begin(), open.end());
        // Written again: only the bytes in question, whatever the device copy
        // says of the unconfirmed ones.
        std::vector<uint8_t> scratch(device, device + size);
        for (int p : unknown) scratch[static_cast<std::size_t>(p)] = static_cast<uint8_t>(~image[p]);
        try {
            CTransactionWriteE2 again(first, last - first + 1, size, false, spare, dtrBase);
            if (again.SetImages(image, scratch.data())) {
                RunTransaction(again);
                if (again.GetState() == CTransaction::kAborted) return 2;
            }
        } catch (const platform::ComError&) {
            break;
        }
    }
    if (different.empty() && unknown.empty()) return 0;
    std::sort(different.begin(), different.end());
    std::sort(unknown.begin(), unknown.end());
    std::vector<std::string> differentNames;
    std::vector<std::string> unknownNames;
    for (int p : different) {
        // The working image shows what the device holds.
        image[p] = device[p];
        differentNames.push_back("memory byte " + std::to_string(p));
    }
    for (int p : unknown) {
        device[p] = before[static_cast<std::size_t>(p)];
        unknownNames.push_back("memory byte " + std::to_string(p));
    }
    ReportNotHeld(differentNames, unknownNames);
    return kWriteNotHeld;
}

void CpDaliDeviceEngine::ReportNotHeld(const std::vector<std::string>& different,
                                       const std::vector<std::string>& unconfirmed) {
    if (different.empty() && unconfirmed.empty()) return;
    const auto list = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
        return out;
    };
    const char* name = GetName();
    std::string text = "Device " + std::to_string(GetShortAddress() + 1) + " (" + (name ? name : "") + ")";
    if (!different.empty()) text += " did not keep what was written: " + list(different) + ".";
    if (!unconfirmed.empty()) {
        text += different.empty() ? " did not confirm " : " It did not confirm ";
        text += list(unconfirmed) + ".";
    }
    text += "\nThe settings are shown as the device holds them; write them again to retry.";
    // A message to the user, captioned as the program's other boxes.
    IAppServices& app = GetApp();
    PromptUser(app, text, app.GetAppName(), PromptButtons::Ok, PromptIcon::Error);
}

int CpDaliDeviceEngine::IssueCommand(int addressByte, int dataByte, int bits) {
    if (!owner_) return kAnswerNoReply;
    std::unique_ptr<CTransactionSendCommand> send;
    try {
        send = std::make_unique<CTransactionSendCommand>(addressByte, dataByte, bits);
    } catch (const platform::ComError&) {
        return kAnswerNoReply;
    }
    const int answer = RunTransaction(*send);
    if (send->GetState() == CTransaction::kAborted) throw TransactionAborted();
    return answer;
}

// ---------------------------------------------------------------------------
// The running transaction

int CpDaliDeviceEngine::RunTransaction(CTransaction& transaction) {
    bool installed = false;
    {
        std::lock_guard lock(transactionLock_);
        if (!transaction_) {
            transaction_ = &transaction;
            transactionAsked_ = false;
            installed = true;
        }
    }
    if (!installed) {
        // Another blocking operation waits on this engine: refuse this one.
        transaction.Abort();
        return transaction.WaitForCompletion();
    }
    if (!owner_ || !owner_->QueueRequest(this, MarshalPriority::NewRequest)) {
        // Not queued: take the transaction back before anything can serve it
        // through an older request of this engine, then end it as aborted.
        {
            std::lock_guard lock(transactionLock_);
            transaction_ = nullptr;
        }
        transaction.Abort();
    }
    const int result = transaction.WaitForCompletion();
    // The marshaller signals under transactionLock_; taking it here means it is
    // done with the transaction before the caller deletes it.
    std::lock_guard lock(transactionLock_);
    if (transaction_ == &transaction) transaction_ = nullptr;
    return result;
}

bool CpDaliDeviceEngine::AbortTransaction() {
    std::lock_guard lock(transactionLock_);
    if (!transaction_) return false;
    transaction_->Abort();
    return true;
}

bool CpDaliDeviceEngine::CompleteTransaction() {
    std::lock_guard lock(transactionLock_);
    // One installed while an earlier request of this engine was being served
    // has sent nothing yet: the request queued with it serves it.
    if (!transaction_ || !transactionAsked_) return false;
    transaction_->SignalCompletion();
    return true;
}

bool CpDaliDeviceEngine::HasRunningTransaction() const {
    std::lock_guard lock(transactionLock_);
    return transaction_ != nullptr;
}

bool CpDaliDeviceEngine::GetTransactionFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    std::lock_guard lock(transactionLock_);
    if (!transaction_) return false;
    transactionAsked_ = true;
    transaction_->GetNextFrame(bits, frame, flag);
    return true;
}

bool CpDaliDeviceEngine::HandleTransactionAnswer(int relation, uint8_t bits, uint32_t frame, uint16_t answer,
                                                 int& state) {
    std::lock_guard lock(transactionLock_);
    if (!transaction_) return false;
    state = transaction_->HandleAnswer(relation, bits, frame, answer);
    return true;
}

int CpDaliDeviceEngine::PredictReply(int relation, uint8_t bits, uint32_t frame, uint16_t& answer) {
    const uint16_t model = ReceiveFrame(relation, bits, frame, false, false);
    answer = IsReplyEmulated() ? model : static_cast<uint16_t>(kAnswerNoReply);
    return 0;
}

// ---------------------------------------------------------------------------
// Addresses, names and inputs

uint8_t CpDaliDeviceEngine::GetShortAddress() const {
    uint8_t value = 0;
    return GetByte(kShortAddressByte, value) ? value : 0;
}

bool CpDaliDeviceEngine::SetShortAddress(int address) {
    if (address < 0 || address > 63) return false;
    const bool wasModified = IsImageModified();
    // Both copies: the address is what the device holds.
    SetByte(kShortAddressByte, static_cast<uint8_t>(address), true);
    SetImageModified(wasModified);
    return true;
}

const char* CpDaliDeviceEngine::GetName() { return name_ ? name_->c_str() : nullptr; }

std::optional<std::string> CpDaliDeviceEngine::GetSubDeviceName(int index) const {
    if (index < 0 || index >= static_cast<int>(subDeviceNames_.size())) return std::nullopt;
    std::lock_guard lock(subDeviceNamesLock_);
    return subDeviceNames_[static_cast<std::size_t>(index)];
}

void CpDaliDeviceEngine::SetName(const char* text) {
    if (name_ && text && *name_ == text) return;
    name_.reset();
    if (text) {
        name_ = text;
        if (owner_) owner_->OnEvent(SystemEvent::NameChanged, 0);
    }
    SetImageModified(true);
}

void CpDaliDeviceEngine::SetSubDeviceName(int index, const char* text) {
    if (!text || index < 0 || index >= static_cast<int>(subDeviceNames_.size())) return;
    std::string name(text);
    std::lock_guard lock(subDeviceNamesLock_);
    subDeviceNames_[static_cast<std::size_t>(index)] = std::move(name);
}

void CpDaliDeviceEngine::AllocateSubDeviceNames(int count) {
    std::lock_guard lock(subDeviceNamesLock_);
    if (!subDeviceNames_.empty() || count <= 0) return;
    subDeviceNames_.resize(static_cast<std::size_t>(count));
}

int CpDaliDeviceEngine::GetInputCount() const {
    uint8_t flags = 0;
    const bool infrared = GetByte(kInfraredByte, flags) && (flags & 1);
    const int count = infrared ? totalInputCount_ : totalInputCount_ - irInputCount_;
    return std::max(count, 0);  // a device without inputs has none, not fewer
}

bool CpDaliDeviceEngine::IsIRDisabled() const {
    uint8_t flags = 0;
    return !(GetByte(kInfraredByte, flags) && (flags & 1));
}

bool CpDaliDeviceEngine::IsInputUsed(int input) const {
    if (input < 0 || input >= totalInputCount_) return false;
    const DeviceCatalogueRow* row = input <= 7 ? FindDeviceType(DecodeDeviceType()) : nullptr;
    if (row != nullptr && row->inputMask) {
        uint8_t mask = 0;
        return GetByte(kInputMaskByte, mask) && ((mask >> input) & 1);
    }
    return true;
}

uint64_t CpDaliDeviceEngine::DecodeProductCode() const {
    try {
        return CpDeviceType(GetImage(), GetSize()).GetProductCode();
    } catch (CpDeviceType::DeviceTypeErrors) {
        return 0;
    }
}

int CpDaliDeviceEngine::DecodeDeviceType() const {
    try {
        return CpDeviceType(GetImage(), GetSize()).GetDeviceType();
    } catch (CpDeviceType::DeviceTypeErrors) {
        return DeviceTypeId::kUnrecognised;
    }
}

void CpDaliDeviceEngine::SetConfigurationContainer(IConfigurationContainer* container) {
    container_ = container;
}

// ---------------------------------------------------------------------------
// Texts of stored commands

void CpDaliDeviceEngine::DescribeCommand(std::string& addressText, std::string& commandText, bool enable,
                                         uint8_t action, uint8_t command, uint8_t addressByte,
                                         uint8_t parameter) const {
    if (!enable) return;
    if (IsExtendedGroupAddress(addressByte)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "Command %d", command);
        commandText = buffer;
        std::snprintf(buffer, sizeof buffer, "Extended Groups %d, ", ((addressByte >> 1) & 15) + 1);
        addressText = buffer;
        return;
    }
    addressText = AddressByteText(addressByte);
    if (IsPseudoCommandAction(action)) {
        // From firmware 2.21 on, class 5 carries its parameter in the low 7 bits
        // and marks it with bit 7.
        if (firmwareVersion_ >= kFirmware221 && (action & kActionClassMask) == 5) {
            action = 5;
            parameter = (parameter & 0x80) ? static_cast<uint8_t>(parameter & 0x7F) : 0;
        }
        commandText = PseudoCommandText(action, command, parameter);
    } else {
        commandText = DaliCommandText(command, addressByte, false);
    }
}

void CpDaliDeviceEngine::DescribeKeyAction(int kind, int recordOffset, int flags, std::string& text) const {
    uint8_t action = 0xFF;
    uint8_t parameter = 0xFF;
    uint8_t addressByte = 0xFF;
    uint8_t command = 0xFF;
    GetByte(recordOffset, action);
    GetByte(recordOffset + 1, parameter);
    GetByte(recordOffset + 2, addressByte);
    GetByte(recordOffset + 3, command);
    if (flags == 0) return;
    if ((action & kActionClassMask) == kKeyNotUsed) {
        text += " Not Used";
        return;
    }
    const std::string addressText = AddressByteText(addressByte);
    std::string commandText;
    if (kind == 2) {
        commandText = "Direct Arc Power Level";
    } else if (IsPseudoCommandAction(action)) {
        commandText = PseudoCommandText(action, command, parameter);
    } else {
        commandText = DaliCommandText(command, addressByte, false);
    }
    AppendActionText(flags, addressByte, text, commandText, addressText);
}

void CpDaliDeviceEngine::AppendActionText(int flags, uint8_t addressByte, std::string& text,
                                          const std::string& commandText, const std::string& addressText) {
    const bool withAddress = flags & 1;
    const bool withCommand = flags & 2;
    if (withAddress || withCommand) text += " issues ";
    if (withAddress) text += addressText;
    // Without bit 0 a group destination is not named.
    const bool isGroup = (addressByte & 0xE0) == 0x80;
    if (withCommand && !withAddress && !isGroup) text += addressText;
    if (withCommand) text += commandText;
}
