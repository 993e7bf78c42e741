#include "engines/load_device_eng.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "dali/e2_layout.h"
#include "engines/load_types.h"
#include "network/app_services.h"
#include "dali/checked_settings.h"
#include "dali/dali_helpers.h"
#include "dali/device_type.h"
#include "network/engine_owner.h"
#include "network/errors.h"
#include "network/transaction.h"
#include "network/transaction_memory.h"
#include "network/ui_interfaces.h"
#include "platform/log/log.h"

namespace {

static_assert(LoadImage::kShortAddress == IDeviceEngine::kShortAddressByte);

constexpr uint8_t kMaskLevel = 255;
constexpr int kHighestLevel = 254;
constexpr int kFrameBits = 16;
// A status or level query whose answer is lost is asked again, up to this
// many times in all (as the configuration read does).
constexpr int kQueryTries = 3;

// Commands and queries sent by the engine.
using DaliCmd::kGoToScene;
using DaliCmd::kQueryActualLevel;
using DaliCmd::kQueryControlGear;
using DaliCmd::kQueryGroupsHigh;
using DaliCmd::kQueryGroupsLow;
using DaliCmd::kQueryOutputConfig;
using DaliCmd::kQuerySceneLevel;
using DaliCmd::kQueryStatus;
using DaliCmd::kRemoveFromScene;
using DaliCmd::kStoreDtrAsScene;
using DaliCmd::kStoreOutputConfig;  // the converters' output choice, from the DTR

// Status bits read by the engine.
constexpr int kStatusLampFailure = 0x02;
constexpr int kStatusLampOn = 0x04;

// Memory read of the maker's own gear types.
constexpr int kMakerReadCount = 57;
constexpr int kMakerCurveReadCount = 121;

// Firmware versions (major << 16 | minor).
constexpr int kOutputMajor = 1;
constexpr int kOutputMinorFirst = 89;
constexpr int kOutputMinorLast = 205;

// The image bytes a configuration write programs; they decide whether one is
// needed.
constexpr std::array<int, 9> kConfigLevelBytes{
    LoadImage::kPhysicalMinimum, LoadImage::kMaxLevel,           LoadImage::kMinLevel,
    LoadImage::kPowerOnLevel,    LoadImage::kSystemFailureLevel, LoadImage::kFadeTime,
    LoadImage::kFadeRate,        LoadImage::kGroupsLow,          LoadImage::kGroupsHigh,
};

// Where the answers of a configuration read go: answer index (the query's
// place after QUERY STATUS) to image byte.
constexpr int AnswerOf(uint8_t query) { return query - kQueryStatus; }
struct ConfigAnswerByte {
    int answer;
    int offset;
};
constexpr auto kConfigAnswerBytes = std::to_array<ConfigAnswerByte>({
    {AnswerOf(DaliCmd::kQueryPhysicalMinimumLevel), LoadImage::kPhysicalMinimum},
    {AnswerOf(DaliCmd::kQueryMaxLevel), LoadImage::kMaxLevel},
    {AnswerOf(DaliCmd::kQueryMinLevel), LoadImage::kMinLevel},
    {AnswerOf(DaliCmd::kQueryPowerOnLevel), LoadImage::kPowerOnLevel},
    {AnswerOf(DaliCmd::kQuerySystemFailureLevel), LoadImage::kSystemFailureLevel},
    {AnswerOf(kQueryGroupsLow), LoadImage::kGroupsLow},
    {AnswerOf(kQueryGroupsHigh), LoadImage::kGroupsHigh},
    {AnswerOf(DaliCmd::kQueryRandomAddressH), LoadImage::kRandomHigh},
    {AnswerOf(DaliCmd::kQueryRandomAddressM), LoadImage::kRandomMiddle},
    {AnswerOf(DaliCmd::kQueryRandomAddressL), LoadImage::kRandomLow},
});
constexpr int kAnswerStatus = AnswerOf(kQueryStatus);
constexpr int kAnswerVersion = AnswerOf(DaliCmd::kQueryVersionNumber);
constexpr int kAnswerDtr = AnswerOf(DaliCmd::kQueryContentDtr);
constexpr int kAnswerPowerFailure = AnswerOf(DaliCmd::kQueryPowerFailure);
constexpr int kAnswerActualLevel = AnswerOf(kQueryActualLevel);
constexpr int kAnswerFadeTimeRate = AnswerOf(DaliCmd::kQueryFadeTimeRate);
constexpr int kAnswerScene0 = AnswerOf(kQuerySceneLevel);

// Default scenes 0-3, in percent of the level curve.
constexpr std::array<double, 4> kDefaultScenePercent{100.0, 75.0, 50.0, 25.0};

constexpr bool IsScene(int scene) { return scene >= 0 && scene < LoadImage::kSceneCount; }

}  // namespace

CpLoadDeviceEng::CpLoadDeviceEng(int deviceType, uint8_t shortAddress, uint8_t daliVersion)
    : CpDaliDeviceEngine(deviceType, shortAddress, LoadImage::kSize),
      daliVersion_(daliVersion),
      typeName_(LoadTypeName(deviceType)),
      model_(*this, *this) {
    ResetToDefaults();
}

CpLoadDeviceEng::~CpLoadDeviceEng() {
    // Nothing may serve this engine while its derived part goes.
    WithdrawRequests();
    // The views keep the engine to drag levels and open properties: they
    // forget it now, so nothing reaches it once it is gone.
    TellObserversGone();
}

void CpLoadDeviceEng::TellObserversGone() {
    std::unique_lock lock(observerLock_);
    std::vector<CLoadInterfaceUI*> told;
    for (CLoadInterfaceUI* observer : observers_) {
        if (observer) told.push_back(observer);
    }
    observers_.clear();
    CountObservers();
    levelSource_ = nullptr;
    levelRequested_ = false;
    telling_ = told;
    // Without the lock: a view forgetting the engine waits for its call into
    // the engine in progress, which may want the lock.
    lock.unlock();
    for (CLoadInterfaceUI* observer : told) observer->OnEngineGone(this);
    lock.lock();
    telling_.clear();
    observersTold_.notify_all();
    // A view that began leaving while it was told is still inside this engine.
    observersTold_.wait(lock, [this] { return observersLeaving_ == 0; });
}

// ---------------------------------------------------------------------------
// Image helpers

uint8_t CpLoadDeviceEng::Byte(int offset) const {
    uint8_t value = 0xFF;
    GetByte(offset, value);
    return value;
}

void CpLoadDeviceEng::Store(int offset, uint8_t value) { SetByte(offset, value, false); }

void CpLoadDeviceEng::CopyToDevice(int start, int count) {
    uint8_t* image = GetImage();
    uint8_t* device = GetDeviceImage();
    const int size = GetSize();
    if (!image || !device || start < 0 || start >= size || count <= 0) return;
    const int n = std::min(count, size - start);
    std::memcpy(device + start, image + start, static_cast<std::size_t>(n));
}

void CpLoadDeviceEng::RaiseEvent(int code) {
    if (IEngineOwner* owner = GetSystem()) owner->OnEvent(code, 0);
}

bool CpLoadDeviceEng::IsOnlineAndPresent() const {
    IEngineOwner* owner = GetSystem();
    return owner && owner->IsOnline() && !IsMissing();
}

// ---------------------------------------------------------------------------
// Defaults, type and name

void CpLoadDeviceEng::ResetToDefaults() {
    auto modelLock = model_.Lock();
    const LoadDefaultsRow& row = LoadDefaults(GetDeviceType());
    if (row.minimumLevel != LoadDefaultsRow::kKeepMinimum) {
        Store(LoadImage::kMinLevel, static_cast<uint8_t>(row.minimumLevel));
        Store(LoadImage::kPhysicalMinimum, static_cast<uint8_t>(row.minimumLevel));
    }
    for (int scene = 0; scene < LoadImage::kSceneCount; ++scene) {
        Store(LoadImage::kScene0 + scene, kMaskLevel);
    }
    for (const LoadByteDefault& common : CommonLoadDefaults()) Store(common.offset, common.value);
    Store(LoadImage::kSystemFailureLevel, row.systemFailureLevel);
    Store(LoadImage::kPowerOnLevel, row.powerOnLevel);
    for (int i = 0; i < row.byteCount; ++i) Store(row.bytes[i].offset, row.bytes[i].value);
    sceneCount_ = row.sceneCount;
    model_.ResetState();
    model_.SetActualLevel(kHighestLevel);
}

void CpLoadDeviceEng::SetDeviceType(int deviceType) {
    const char* oldTypeName = typeName_;
    CpDaliDeviceEngine::SetDeviceType(deviceType);
    const char* userName = CpDaliDeviceEngine::GetName();
    if (userName && std::strcmp(userName, oldTypeName) == 0) CpDaliDeviceEngine::SetName(nullptr);
    typeName_ = LoadTypeName(deviceType);
}

const char* CpLoadDeviceEng::GetName() {
    const char* userName = CpDaliDeviceEngine::GetName();
    return userName ? userName : typeName_;
}

void CpLoadDeviceEng::SetName(const char* text) {
    CpDaliDeviceEngine::SetName(text);
    NotifyName();
}

void CpLoadDeviceEng::SetMissing(uint8_t missing) {
    CpDaliDeviceEngine::SetMissing(missing);
    NotifyName();
}

// ---------------------------------------------------------------------------
// Observers

template <typename F>
void CpLoadDeviceEng::ForEachObserver(F&& call) {
    // No view open (the usual case offline): no lock to take for each frame.
    if (!HasObservers()) return;
    std::lock_guard lock(observerLock_);
    // A copy: an observer may add or remove observers from its callback. The
    // usual few are copied onto the stack, so a level change allocates nothing.
    const std::size_t count = observers_.size();
    std::array<CLoadInterfaceUI*, kInlineObservers> inlineCopy{};
    std::vector<CLoadInterfaceUI*> heapCopy;
    CLoadInterfaceUI* const* observers = inlineCopy.data();
    if (count <= inlineCopy.size()) {
        std::copy(observers_.begin(), observers_.end(), inlineCopy.begin());
    } else {
        heapCopy = observers_;
        observers = heapCopy.data();
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (observers[i]) call(observers[i]);
    }
}

bool CpLoadDeviceEng::HasObservers() const {
    // Paired with the release in CountObservers: a view added before this
    // load is seen, so it is told; one added after would have been missed
    // under the lock as well.
    return liveObservers_.load(std::memory_order_acquire) != 0;
}

void CpLoadDeviceEng::CountObservers() {
    const auto live = std::count_if(observers_.begin(), observers_.end(),
                                    [](const CLoadInterfaceUI* o) { return o != nullptr; });
    liveObservers_.store(static_cast<int>(live), std::memory_order_release);
}

void CpLoadDeviceEng::NotifyName() {
    const uint16_t channel = GetShortAddress();
    const char* name = GetName();
    const bool isVirtual = IsMissing() != 0;
    ForEachObserver([&](CLoadInterfaceUI* o) { o->OnNameChanged(channel, name, isVirtual); });
}

void CpLoadDeviceEng::OnModelLevel(uint8_t level) {
    // Every load hears of every level change on the bus: nothing to do, and
    // no address to look up, while no view shows it.
    if (!HasObservers()) return;
    const uint16_t channel = GetShortAddress();
    ForEachObserver([&](CLoadInterfaceUI* o) { o->OnLevelChanged(channel, level); });
}

bool CpLoadDeviceEng::AddObserver(CLoadInterfaceUI* observer) {
    if (!observer) return false;
    const uint16_t channel = GetShortAddress();
    const char* name = GetName();
    const bool isVirtual = IsMissing() != 0;
    // The level cannot change between telling the observer and appending it.
    auto modelLock = model_.Lock();
    std::lock_guard lock(observerLock_);
    observer->OnStatusChanged(channel, status_.load());
    observer->OnLevelChanged(channel, model_.GetActualLevel());
    observer->OnNameChanged(channel, name, isVirtual);
    observers_.push_back(observer);
    CountObservers();
    return true;
}

void CpLoadDeviceEng::RemoveObserver(CLoadInterfaceUI* observer) {
    if (BeginRemoveObserver(observer)) FinishRemoveObserver(observer);
}

bool CpLoadDeviceEng::BeginRemoveObserver(CLoadInterfaceUI* observer) {
    std::lock_guard lock(observerLock_);
    const auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it != observers_.end()) observers_.erase(it);
    CountObservers();
    if (observer && levelSource_ == observer) levelSource_ = nullptr;
    if (!observer || std::find(telling_.begin(), telling_.end(), observer) == telling_.end()) return false;
    ++observersLeaving_;
    return true;
}

void CpLoadDeviceEng::FinishRemoveObserver(CLoadInterfaceUI* observer) {
    std::unique_lock lock(observerLock_);
    observersTold_.wait(lock, [this, observer] {
        return std::find(telling_.begin(), telling_.end(), observer) == telling_.end();
    });
    --observersLeaving_;
    observersTold_.notify_all();
}

void CpLoadDeviceEng::DetachWindow(IQuorellUI* /*window*/) {
    std::lock_guard lock(observerLock_);
    std::fill(observers_.begin(), observers_.end(), nullptr);
    CountObservers();
    levelSource_ = nullptr;
}

int CpLoadDeviceEng::GetObserverCount() const {
    std::lock_guard lock(observerLock_);
    return static_cast<int>(observers_.size());
}

bool CpLoadDeviceEng::Disconnect() {
    if (disconnected_.exchange(true)) return false;
    WithdrawRequests();
    SetSystem(nullptr);
    // A disconnected engine is about to go: its views forget it already.
    TellObserversGone();
    return true;
}

// ---------------------------------------------------------------------------
// Level drag

bool CpLoadDeviceEng::SetFadeTime(int fadeTime) {
    keptFadeTime_ = Byte(LoadImage::kFadeTime);
    IEngineOwner* owner = GetSystem();
    if (!owner || fadeTime == keptFadeTime_) return true;
    if (!owner->IsOnline()) {
        Store(LoadImage::kFadeTime, static_cast<uint8_t>(fadeTime));
        return true;
    }
    std::unique_ptr<CTransactionFade> fade;
    try {
        fade = std::make_unique<CTransactionFade>(GetShortAddress(), fadeTime);
    } catch (const InvalidParameter&) {
        return false;
    }
    RunTransaction(*fade);
    if (fade->GetState() == CTransaction::kAborted) {
        RaiseEvent(SystemEvent::Aborted);
        return false;
    }
    // The gear holds the new fade time now; so does the image, or a later
    // change back to the kept value would look like no change at all.
    SetByte(LoadImage::kFadeTime, static_cast<uint8_t>(fadeTime), true);
    return true;
}

bool CpLoadDeviceEng::BeginLevelDrag(CLoadInterfaceUI* observer) {
    keptFadeTime_ = Byte(LoadImage::kFadeTime);
    const bool result = SetFadeTime(0);
    // The view waits for a first level fetch before it asks to send.
    if (observer) observer->GetDragLevel(0);
    return result;
}

bool CpLoadDeviceEng::EndLevelDrag(CLoadInterfaceUI* observer) {
    if (keptFadeTime_ == 0) return true;
    const bool result = SetFadeTime(keptFadeTime_);
    if (observer) observer->GetDragLevel(0);
    return result;
}

bool CpLoadDeviceEng::SendLevelFrom(CLoadInterfaceUI* observer) {
    if (!observer) return false;
    {
        std::lock_guard lock(observerLock_);
        levelSource_ = observer;
        // The level is read when the frame goes out: one request serves every
        // move made meanwhile.
        if (levelRequested_) return true;
        levelRequested_ = true;
    }
    IEngineOwner* owner = GetSystem();
    if (owner && owner->QueueRequest(this, MarshalPriority::NewRequest)) return true;
    std::lock_guard lock(observerLock_);
    levelRequested_ = false;
    return false;
}

void CpLoadDeviceEng::SetPhysicallySelected(int flag) { model_.SetSelected(flag != 0); }

void CpLoadDeviceEng::ClampActualLevel() {
    auto modelLock = model_.Lock();
    const int level = model_.GetActualLevel();
    const int min = Byte(LoadImage::kMinLevel);
    const int max = Byte(LoadImage::kMaxLevel);
    if (level == 0) return;
    if (level < min) {
        model_.SetActualLevel(min);
    } else if (level > max) {
        model_.SetActualLevel(max);
    }
}

// ---------------------------------------------------------------------------
// Bus callbacks (marshaller thread)

int CpLoadDeviceEng::GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    {
        std::lock_guard lock(observerLock_);
        if (levelRequested_) {
            // Ahead of a running transaction: the level request was made
            // first, and its frame does not disturb the transaction's steps.
            levelRequested_ = false;
            const int address = GetShortAddress();
            if (levelSource_ && address <= 63) {
                const int level =
                    std::clamp(levelSource_->GetDragLevel(static_cast<uint16_t>(address)), 0, kHighestLevel);
                bits = kFrameBits;
                frame = MakeFrame(static_cast<uint8_t>(2 * address), static_cast<uint8_t>(level));
                flag = kFrameFlagMore;
                levelInFlight_ = true;
                levelFrame_ = frame;
                return 0;
            }
        }
    }
    if (GetTransactionFrame(bits, frame, flag)) return 0;
    // A request without a transaction and without a level to send.
    bits = 0;
    frame = 0;
    flag = kFrameFlagNone;
    return 0;
}

int CpLoadDeviceEng::OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                                bool /*sentByUs*/) {
    if (relation == BusRelation::Own) {
        bool levelFrame = false;
        {
            std::lock_guard lock(observerLock_);
            if (levelInFlight_ && bits == kFrameBits && frame == levelFrame_) {
                levelInFlight_ = false;
                levelFrame = true;
            }
        }
        if (levelFrame) {
            model_.ApplyFrame(bits, frame, sentTwice);
            // A transaction waiting meanwhile still has its steps to send.
            return HasRunningTransaction() ? 2 : 0;
        }
        int state = CTransaction::kFinished;
        if (HandleTransactionAnswer(relation, bits, frame, answer, state)) {
            return state == CTransaction::kFinished ? 0 : 2;
        }
    }
    // Frames of other senders reach the model also while this engine's
    // transaction waits for its turn.
    model_.ApplyFrame(bits, frame, sentTwice);
    return 0;
}

int CpLoadDeviceEng::PredictReply(int relation, uint8_t bits, uint32_t frame, uint16_t& answer) {
    // Without reply emulation the prediction is "no answer" whatever the model
    // would say, and a prediction changes nothing in the model: skip it.
    if (!IsReplyEmulated()) {
        answer = kAnswerNoReply;
        return 0;
    }
    return CpDaliDeviceEngine::PredictReply(relation, bits, frame, answer);
}

uint16_t CpLoadDeviceEng::ReceiveFrame(int /*relation*/, uint8_t bits, uint32_t frame, bool commit,
                                       bool sentTwice) {
    return model_.ReceiveFrame(bits, frame, commit, sentTwice);
}

void CpLoadDeviceEng::OnProgramShortAddress(uint8_t address) {
    // Online, the engine stands for the gear at its slot's address: when that
    // gear is given another address it leaves the slot, and the engine stays.
    if (const IEngineOwner* owner = GetSystem(); owner && owner->IsOnline()) return;
    if (address <= 63) {
        SetShortAddress(address);
        return;
    }
    // Deleting the address: both copies, as SetShortAddress stores one, and
    // the modified flag as it was.
    const bool wasModified = IsImageModified();
    SetByte(LoadImage::kShortAddress, address, true);
    SetImageModified(wasModified);
}

// ---------------------------------------------------------------------------
// Scenes and groups

bool CpLoadDeviceEng::SendSceneCommand(uint8_t firstCommand, int scene) {
    if (!IsScene(scene)) return false;
    try {
        IssueCommand(CommandAddress(), firstCommand + scene, kFrameBits);
    } catch (const TransactionAborted&) {
        RaiseEvent(SystemEvent::Aborted);
        return false;
    }
    return true;
}

void CpLoadDeviceEng::GoToScene(int scene) {
    if (!SendSceneCommand(kGoToScene, scene)) return;
    const uint8_t level = Byte(LoadImage::kScene0 + scene);
    if (level != kMaskLevel) model_.SetActualLevel(level);
}

void CpLoadDeviceEng::StoreLevelAsScene(int scene) {
    if (IsScene(scene)) SetSceneLevel(scene, model_.GetActualLevel());
}

void CpLoadDeviceEng::RemoveFromScene(int scene) {
    if (!IsScene(scene)) return;
    const int offset = LoadImage::kScene0 + scene;
    const uint8_t before = GetDeviceImage()[offset];
    std::optional<uint8_t> held;
    bool checked = false;
    for (int attempt = 1; attempt <= kWriteTries; ++attempt) {
        if (!SendSceneCommand(kRemoveFromScene, scene)) return;
        if (!IsOnlineAndPresent()) break;
        try {
            held = AskGear({offset}).front();
        } catch (const TransactionAborted&) {
            RaiseEvent(SystemEvent::Aborted);
            return;
        }
        checked = true;
        if (held == kMaskLevel) break;
    }
    Store(offset, kMaskLevel);
    if (checked) {
        std::vector<uint8_t> copy(GetDeviceImage(), GetDeviceImage() + GetSize());
        copy[static_cast<std::size_t>(offset)] = before;
        SettleChecked({{offset, held}}, std::vector<uint8_t>(GetImage(), GetImage() + GetSize()), copy);
    }
}

void CpLoadDeviceEng::CheckSceneStored(int scene, bool removed) {
    if (!IsScene(scene) || !IsOnlineAndPresent()) return;
    const int offset = LoadImage::kScene0 + scene;
    std::unique_ptr<CTransactionQueryValues> query;
    try {
        query = std::make_unique<CTransactionQueryValues>(
            GetShortAddress(),
            std::vector<uint8_t>{kQueryActualLevel, static_cast<uint8_t>(kQuerySceneLevel + scene)});
    } catch (const platform::ComError&) {
        return;
    }
    RunTransaction(*query);
    if (query->GetState() == CTransaction::kAborted) {
        RaiseEvent(SystemEvent::Aborted);
        return;
    }
    const std::optional<uint8_t> level = query->GetValue(0);
    const std::optional<uint8_t> held = query->GetValue(1);
    // A level of 255 is no level a scene can be stored from.
    const std::optional<uint8_t> wanted = removed               ? std::optional<uint8_t>(kMaskLevel)
                                          : level == kMaskLevel ? std::nullopt
                                                                : level;
    if (held && wanted && *held == *wanted) {
        SetByte(offset, *held, true);
        return;
    }
    if (removed) {
        RemoveFromScene(scene);
    } else if (wanted) {
        SetSceneLevel(scene, *wanted);
    } else {
        ReportNotHeld({}, {SettingName(offset)});
    }
}

void CpLoadDeviceEng::SetDefaultScenes() {
    for (std::size_t scene = 0; scene < kDefaultScenePercent.size(); ++scene) {
        SetSceneLevel(static_cast<int>(scene), PercentToArcLevel(kDefaultScenePercent[scene]));
    }
}

int CpLoadDeviceEng::GetSceneLevel(int scene) const {
    if (sceneCount_ == 0 || !IsScene(scene)) return kMaskLevel;
    return Byte(LoadImage::kScene0 + scene);
}

void CpLoadDeviceEng::SetSceneLevel(int scene, int level) {
    if (!IsScene(scene)) return;
    const auto value = static_cast<uint8_t>(std::clamp(level, 0, 255));
    const int offset = LoadImage::kScene0 + scene;
    const std::vector<uint8_t> before(GetDeviceImage(), GetDeviceImage() + GetSize());
    Store(offset, value);
    if (!GetSystem()) return;
    bool aborted = false;
    std::vector<Checked> checked;
    try {
        for (int attempt = 1; attempt <= kWriteTries; ++attempt) {
            CTransactionDaliStore store(GetShortAddress(), kStoreDtrAsScene + scene, value);
            RunTransaction(store);
            if (store.GetState() == CTransaction::kAborted) throw TransactionAborted();
            // Offline the engine is its own gear.
            if (!IsOnlineAndPresent()) break;
            const std::optional<uint8_t> held = AskGear({offset}).front();
            checked = {{offset, held}};
            if (held == value) break;
        }
    } catch (const platform::ComError& error) {
        // No short address to store it at: the image holds the level, the device copy the old one,
        // so the next write sends it.
        platform::Log(platform::LogLevel::Warning, "load-engine",
                      "scene " + std::to_string(scene + 1) + " not stored at short address " +
                          std::to_string(GetShortAddress()) + ": " + error.what());
    } catch (const TransactionAborted&) {
        aborted = true;
    }
    if (!aborted) {
        std::vector<uint8_t> wanted(GetImage(), GetImage() + GetSize());
        wanted[static_cast<std::size_t>(offset)] = value;
        SettleChecked(checked, wanted, before);
    }
    RaiseEvent(SystemEvent::ScenesChanged);
    if (aborted) RaiseEvent(SystemEvent::Aborted);
}

uint16_t CpLoadDeviceEng::GetGroups() const {
    return static_cast<uint16_t>((Byte(LoadImage::kGroupsHigh) << 8) | Byte(LoadImage::kGroupsLow));
}

void CpLoadDeviceEng::SetGroups(uint16_t mask) {
    if (!GetSystem()) return;
    const std::vector<uint8_t> before(GetDeviceImage(), GetDeviceImage() + GetSize());
    uint16_t from = GetGroups();
    std::vector<Checked> checked;
    bool aborted = false;
    for (int attempt = 1; attempt <= kWriteTries; ++attempt) {
        std::unique_ptr<CTransactionSetGroups> groups;
        try {
            groups = std::make_unique<CTransactionSetGroups>(GetShortAddress(), mask, from);
        } catch (const platform::ComError&) {
            return;
        }
        RunTransaction(*groups);
        if (groups->GetState() == CTransaction::kAborted) {
            aborted = true;
            break;
        }
        if (attempt == 1) {
            const uint16_t achieved = groups->GetAchievedGroups();
            Store(LoadImage::kGroupsLow, static_cast<uint8_t>(achieved & 0xFF));
            Store(LoadImage::kGroupsHigh, static_cast<uint8_t>(achieved >> 8));
        }
        if (!IsOnlineAndPresent()) break;
        // The group bytes whose membership was changed; the gear's answer.
        const uint16_t changed = static_cast<uint16_t>(mask ^ from);
        std::vector<int> offsets;
        if (changed & 0x00FF) offsets.push_back(LoadImage::kGroupsLow);
        if (changed & 0xFF00) offsets.push_back(LoadImage::kGroupsHigh);
        if (offsets.empty()) break;
        std::vector<std::optional<uint8_t>> held;
        try {
            held = AskGear(offsets);
        } catch (const TransactionAborted&) {
            aborted = true;
            break;
        }
        bool holds = true;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            std::erase_if(checked, [&](const Checked& c) { return c.offset == offsets[i]; });
            checked.push_back({offsets[i], held[i]});
            const int shift = offsets[i] == LoadImage::kGroupsLow ? 0 : 8;
            const auto wanted = static_cast<uint8_t>(mask >> shift);
            // Unknown: every group of the byte is sent again.
            const uint8_t gear = held[i] ? *held[i] : static_cast<uint8_t>(~wanted);
            holds = holds && gear == wanted;
            from = static_cast<uint16_t>((from & ~(0xFF << shift)) | (gear << shift));
        }
        if (holds) break;
    }
    if (aborted) {
        RaiseEvent(SystemEvent::Aborted);
    } else {
        std::vector<uint8_t> wanted(GetImage(), GetImage() + GetSize());
        wanted[LoadImage::kGroupsLow] = static_cast<uint8_t>(mask & 0xFF);
        wanted[LoadImage::kGroupsHigh] = static_cast<uint8_t>(mask >> 8);
        SettleChecked(checked, wanted, before);
    }
    RaiseEvent(SystemEvent::GroupsChanged);
}

// ---------------------------------------------------------------------------
// Firmware rules

int CpLoadDeviceEng::GetPhysicalMinimumLevel() const {
    const int fixed = FixedPhysicalMinimumLevel(GetDeviceType());
    return fixed >= 0 ? fixed : Byte(LoadImage::kPhysicalMinimum);
}

bool CpLoadDeviceEng::HasLegacyFirmware() const {
    IEngineOwner* owner = GetSystem();
    if (!owner || !owner->IsOnline()) return false;
    const int version = GetFirmwareVersion();
    if (version == 0) return false;
    const int type = GetDeviceType();
    const DeviceCatalogueRow* row = FindDeviceType(type);
    return row != nullptr && row->legacyFirmwareLast != 0 && version <= row->legacyFirmwareLast;
}

bool CpLoadDeviceEng::HasConfigurableOutput() const {
    if (GetDeviceType() != DeviceTypeId::kDaliConverter) return false;
    // A missing device keeps its version where the network file stored it.
    const int version = IsMissing() ? GetMissingVersion() : GetFirmwareVersion();
    const int minor = version & 0xFFFF;
    return (version >> 16) == kOutputMajor && minor >= kOutputMinorFirst && minor <= kOutputMinorLast;
}

bool CpLoadDeviceEng::HasOutputSinkSource() const {
    return HasConfigurableOutput() || HasLoadFlag(GetDeviceType(), device_catalogue::kConverterOutput);
}

// ---------------------------------------------------------------------------
// Configuration read and write

void CpLoadDeviceEng::ApplyConfigAnswers(const uint8_t* answers) {
    if (!answers) return;
    auto modelLock = model_.Lock();
    status_ = answers[kAnswerStatus];
    daliVersion_ = answers[kAnswerVersion];
    model_.SetDtr(answers[kAnswerDtr]);
    model_.SetPowerFailure(answers[kAnswerPowerFailure] == CBallastModel::kYes);
    if (answers[kAnswerActualLevel] != kMaskLevel) model_.StoreActualLevel(answers[kAnswerActualLevel]);
    for (const ConfigAnswerByte& entry : kConfigAnswerBytes) Store(entry.offset, answers[entry.answer]);
    Store(LoadImage::kFadeTime, static_cast<uint8_t>(answers[kAnswerFadeTimeRate] >> 4));
    Store(LoadImage::kFadeRate, static_cast<uint8_t>(answers[kAnswerFadeTimeRate] & 15));
    for (int scene = 0; scene < LoadImage::kSceneCount; ++scene) {
        Store(LoadImage::kScene0 + scene, answers[kAnswerScene0 + scene]);
    }
}

int CpLoadDeviceEng::ReadE2(int start, int count, bool readVersion, uint8_t spare, int dtrBase) {
    const int type = GetDeviceType();
    int result = 0;
    const bool standard = IsStandardLoadType(type);
    if (!standard) {
        // The maker's gear: its memory, a fixed length from start (the base
        // cuts it to the image).
        result =
            CpDaliDeviceEngine::ReadE2(start, ReadCurveRequested() ? kMakerCurveReadCount : kMakerReadCount,
                                       readVersion, spare, dtrBase);
        SetNotRead(result == kReadIncomplete);
        if (IsOnlineAndPresent()) status_ = static_cast<uint16_t>(AskStatus());
    } else if (GetSystem() && IsOnlineAndPresent()) {
        SetReplyEmulation(false);
        std::unique_ptr<CTransactionReadConfig> read;
        try {
            read = std::make_unique<CTransactionReadConfig>(GetShortAddress());
        } catch (const platform::ComError& error) {
            // Unaddressed gear cannot be read: as if nothing had to be read, and said so.
            platform::Log(platform::LogLevel::Warning, "load-engine",
                          "configuration not read at short address " + std::to_string(GetShortAddress()) +
                              ": " + error.what());
        }
        if (read) {
            RunTransaction(*read);
            if (read->GetState() == CTransaction::kAborted) throw TransactionAborted();
            if (read->HasAnswer() && read->IsComplete()) {
                std::array<uint8_t, CTransactionReadConfig::kAnswerCount> answers{};
                read->GetConfig(answers.data(), static_cast<int>(answers.size()));
                ApplyConfigAnswers(answers.data());
                SetNotRead(false);
            } else {
                // Part of a reading is not the gear's configuration: none of it is taken.
                if (!read->HasAnswer()) SetReplyEmulation(true);
                SetNotRead(true);
                result = kReadIncomplete;
            }
        }
    }

    if (HasConfigurableOutput() && IsOnlineAndPresent()) {
        std::unique_ptr<CTransactionDaliSingleQuery> query;
        try {
            query = std::make_unique<CTransactionDaliSingleQuery>(GetShortAddress(), kQueryOutputConfig);
        } catch (const InvalidParameter&) {
            // Not a gear's short address: the output choice stays as the image holds it.
            platform::Log(
                platform::LogLevel::Warning, "load-engine",
                "output choice not read: no gear at short address " + std::to_string(GetShortAddress()));
        }
        if (query) {
            RunTransaction(*query);
            if (query->GetState() == CTransaction::kAborted) throw TransactionAborted();
            uint8_t output = 0;
            query->GetAnswer(output);
            Store(LoadImage::kOutputConfig, output);
        }
    }

    if (type == DeviceTypeId::kBlindChannel) {
        const int base = Byte(LoadImage::kRandomLow) & 0x0F;
        CpDaliDeviceEngine::ReadE2(LoadImage::kBlindByteA, 1, false, 0, base);
        CpDaliDeviceEngine::ReadE2(LoadImage::kBlindByteB, 1, false, 0, base);
    }

    if (standard) CopyToDevice(start, count == -1 ? kDefaultReadCount : count);
    UpdateStatus(status_.load(), true);
    return result;
}

bool CpLoadDeviceEng::ConfigDiffers() const {
    const uint8_t* image = GetImage();
    const uint8_t* device = GetDeviceImage();
    if (!image || !device) return false;
    for (int offset : kConfigLevelBytes) {
        if (image[offset] != device[offset]) return true;
    }
    return std::memcmp(image + LoadImage::kScene0, device + LoadImage::kScene0, LoadImage::kSceneCount) != 0;
}

std::string CpLoadDeviceEng::SettingName(int offset) {
    if (const CheckedSetting* setting = FindCheckedSetting(offset)) return setting->name;
    if (offset >= LoadImage::kScene0 && offset < LoadImage::kScene0 + LoadImage::kSceneCount)
        return "Scene " + std::to_string(offset - LoadImage::kScene0 + 1);
    if (offset == LoadImage::kGroupsLow) return "Groups 1-8";
    if (offset == LoadImage::kGroupsHigh) return "Groups 9-16";
    return "byte " + std::to_string(offset);
}

std::vector<std::optional<uint8_t>> CpLoadDeviceEng::AskGear(const std::vector<int>& offsets) {
    struct Asked {
        std::size_t query;
        uint8_t shift;
        uint8_t mask;
    };
    std::vector<uint8_t> queries;
    std::vector<Asked> asked;
    const auto ask = [&](uint8_t query, uint8_t shift, uint8_t mask) {
        auto it = std::find(queries.begin(), queries.end(), query);
        if (it == queries.end()) it = queries.insert(queries.end(), query);
        asked.push_back({static_cast<std::size_t>(it - queries.begin()), shift, mask});
    };
    for (int offset : offsets) {
        if (const CheckedSetting* setting = FindCheckedSetting(offset)) {
            ask(setting->query, setting->shift, setting->mask);
        } else if (offset == LoadImage::kGroupsLow || offset == LoadImage::kGroupsHigh) {
            ask(offset == LoadImage::kGroupsLow ? kQueryGroupsLow : kQueryGroupsHigh, 0, 0xFF);
        } else {
            ask(static_cast<uint8_t>(kQuerySceneLevel + offset - LoadImage::kScene0), 0, 0xFF);
        }
    }
    std::vector<std::optional<uint8_t>> values(offsets.size());
    std::unique_ptr<CTransactionQueryValues> query;
    try {
        query = std::make_unique<CTransactionQueryValues>(GetShortAddress(), queries);
    } catch (const platform::ComError&) {
        return values;  // no address to ask at: nothing confirmed
    }
    RunTransaction(*query);
    if (query->GetState() == CTransaction::kAborted) throw TransactionAborted();
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (const std::optional<uint8_t> answer = query->GetValue(asked[i].query)) {
            values[i] = static_cast<uint8_t>((*answer >> asked[i].shift) & asked[i].mask);
        }
    }
    return values;
}

uint64_t CpLoadDeviceEng::RunConfigWrite(uint64_t items, const std::vector<uint8_t>& wanted) {
    std::unique_ptr<CTransactionWriteConfig> write;
    try {
        write = std::make_unique<CTransactionWriteConfig>(GetShortAddress(), 0, LoadImage::kSize);
    } catch (const platform::ComError&) {
        return 0;
    }
    write->SetConfig(wanted.data(), LoadImage::kSize);
    write->SetPowerOnOption(HasLegacyFirmware() ? 1 : 0);
    write->SetStandardPowerOnStore(GetDeviceType() == DeviceTypeId::kDaliRelay || daliVersion_ != 0 ? 1 : 0);
    write->SetSceneCount(GetApp().GetUserSceneCount());
    write->SetItems(items);
    RunTransaction(*write);
    if (write->GetState() == CTransaction::kAborted) throw TransactionAborted();
    return write->GetWrittenItems();
}

std::vector<CpLoadDeviceEng::Checked> CpLoadDeviceEng::CheckConfigWrite(uint64_t written,
                                                                        const std::vector<uint8_t>& wanted) {
    using W = CTransactionWriteConfig;
    std::vector<int> open;
    for (std::size_t i = 0; i < kCheckedSettings.size(); ++i) {
        if (written & W::LevelItem(static_cast<int>(i))) open.push_back(kCheckedSettings[i].offset);
    }
    for (int n = 0; n < LoadImage::kSceneCount; ++n) {
        if (written & W::SceneItem(n)) open.push_back(LoadImage::kScene0 + n);
    }
    for (int half = 0; half < 2; ++half) {
        uint64_t groups = 0;
        for (int g = 0; g < 8; ++g) groups |= W::GroupItem(8 * half + g);
        if (written & groups) open.push_back(half == 0 ? LoadImage::kGroupsLow : LoadImage::kGroupsHigh);
    }

    std::vector<Checked> outcome;
    const uint8_t* image = wanted.data();
    for (int attempt = 1; !open.empty(); ++attempt) {
        const std::vector<std::optional<uint8_t>> values = AskGear(open);
        std::vector<int> again;
        uint64_t items = 0;
        for (std::size_t i = 0; i < open.size(); ++i) {
            const int offset = open[i];
            const std::optional<uint8_t> held = values[i];
            std::erase_if(outcome, [offset](const Checked& c) { return c.offset == offset; });
            outcome.push_back({offset, held});
            if (held && *held == image[offset]) continue;
            again.push_back(offset);
            if (offset == LoadImage::kGroupsLow || offset == LoadImage::kGroupsHigh) {
                // Only the groups whose membership differs (all eight when unknown).
                const int base = offset == LoadImage::kGroupsLow ? 0 : 8;
                const uint8_t differs = held ? static_cast<uint8_t>(*held ^ image[offset]) : 0xFF;
                for (int g = 0; g < 8; ++g) {
                    if (differs & (1 << g)) items |= W::GroupItem(base + g);
                }
            } else if (offset >= LoadImage::kScene0 && offset < LoadImage::kScene0 + LoadImage::kSceneCount) {
                items |= W::SceneItem(offset - LoadImage::kScene0);
            } else if (const CheckedSetting* setting = FindCheckedSetting(offset)) {
                items |= W::LevelItem(static_cast<int>(setting - kCheckedSettings.data()));
            }
        }
        if (again.empty() || attempt == kWriteTries) break;
        RunConfigWrite(items, wanted);
        open = again;
    }
    return outcome;
}

int CpLoadDeviceEng::SettleChecked(const std::vector<Checked>& outcome, const std::vector<uint8_t>& wanted,
                                   const std::vector<uint8_t>& before) {
    std::vector<std::string> different;
    std::vector<std::string> unconfirmed;
    for (const Checked& c : outcome) {
        if (!c.held) {
            // Not known: the device copy keeps what it had, so a later write sends it again.
            GetDeviceImage()[c.offset] = before[static_cast<std::size_t>(c.offset)];
            unconfirmed.push_back(SettingName(c.offset));
        } else {
            // The image too: the engine's own model may have moved it while
            // following the frames.
            SetByte(c.offset, *c.held, true);
            if (*c.held != wanted[static_cast<std::size_t>(c.offset)])
                different.push_back(SettingName(c.offset));
        }
    }
    if (different.empty() && unconfirmed.empty()) return kWriteDone;
    ReportNotHeld(different, unconfirmed);
    return kWriteNotHeld;
}

int CpLoadDeviceEng::WriteE2(int start, int count, bool force, uint8_t spare, int dtrBase) {
    const int type = GetDeviceType();
    if (!IsStandardLoadType(type)) return CpDaliDeviceEngine::WriteE2(start, count, force, spare, dtrBase);
    if (!GetSystem()) return kWriteDone;
    if (start < 0 || count < 1 || start + count > LoadImage::kSize) return kWriteRefused;
    // No short address to write to.
    if (GetShortAddress() > 63) return kWriteRefused;

    const std::vector<uint8_t> before(GetDeviceImage(), GetDeviceImage() + GetSize());
    const std::vector<uint8_t> wanted(GetImage(), GetImage() + GetSize());
    std::vector<Checked> checked;
    bool aborted = false;
    try {
        if (ConfigDiffers() || force) {
            const uint64_t written = RunConfigWrite(CTransactionWriteConfig::kAllItems, wanted);
            // Offline the engine is its own gear; a missing one has nobody to answer.
            if (IsOnlineAndPresent()) checked = CheckConfigWrite(written, wanted);
        }
    } catch (const TransactionAborted&) {
        aborted = true;
    }

    if (!aborted && HasConfigurableOutput() &&
        Byte(LoadImage::kOutputConfig) != GetDeviceImage()[LoadImage::kOutputConfig]) {
        try {
            CTransactionDaliStore store(GetShortAddress(), kStoreOutputConfig,
                                        Byte(LoadImage::kOutputConfig) & 0x1F);
            RunTransaction(store);
            aborted = store.GetState() == CTransaction::kAborted;
        } catch (const platform::ComError& error) {
            // Not a gear's short address: the device copy keeps the old choice, so the next
            // write tries again.
            platform::Log(platform::LogLevel::Warning, "load-engine",
                          "output choice not written to short address " + std::to_string(GetShortAddress()) +
                              ": " + error.what());
        }
    }

    if (!aborted && type == DeviceTypeId::kBlindChannel) {
        const int base = Byte(LoadImage::kRandomLow) & 0x0F;
        aborted = CpDaliDeviceEngine::WriteE2(LoadImage::kBlindByteA, 1, force, 0, base) == kWriteAborted;
        if (!aborted) {
            aborted = CpDaliDeviceEngine::WriteE2(LoadImage::kBlindByteB, 1, force, 0, base) == kWriteAborted;
        }
    }

    if (aborted) {
        // What the gear holds is unknown: the device copy keeps the old
        // values, so the next write sends them again.
        std::memcpy(GetDeviceImage(), before.data(), before.size());
        RaiseEvent(SystemEvent::Aborted);
        return kWriteAborted;
    }
    CopyToDevice(start, count);
    const int result = SettleChecked(checked, wanted, before);
    RaiseEvent(SystemEvent::MemoryWritten);
    return result;
}

// ---------------------------------------------------------------------------
// Status

int CpLoadDeviceEng::AskQuery(uint8_t query) {
    int answer = kAnswerNoReply;
    for (int attempt = 0; attempt < kQueryTries; ++attempt) {
        answer = IssueCommand(CommandAddress(), query, kFrameBits);
        if (answer < kAnswerNoReply) break;
    }
    return answer;
}

int CpLoadDeviceEng::AskStatus() {
    const int status = AskQuery(kQueryStatus);
    if (status < kAnswerNoReply) return status;
    // Gear whose status is 0 keeps silent, yet answers QUERY CONTROL GEAR. On
    // a noisy line the status answers may only have been lost: the level
    // tells them apart, since a lamp at a level above 0 never has status 0.
    if (AskQuery(kQueryControlGear) >= kAnswerNoReply) return kAnswerNoReply;
    const int level = AskQuery(kQueryActualLevel);
    if (level == 0) return 0;
    // No level either (or MASK): the status is not known.
    if (level >= kAnswerNoReply || level == kMaskLevel) return kAnswerNoReply;
    // Lit: the status last known, with its lamp on.
    const int known = status_.load();
    return (known < kAnswerNoReply ? known : 0) | kStatusLampOn;
}

void CpLoadDeviceEng::QueryStatus() {
    if (!IsOnlineAndPresent()) return;
    try {
        if (GetDeviceType() == DeviceTypeId::kConverter862 && !(Byte(LoadImage::kOutputConfig) & 1)) {
            status_ = static_cast<uint16_t>(status_.load() & 0xFF & ~kStatusLampFailure);
        } else {
            status_ = static_cast<uint16_t>(AskStatus());
        }
    } catch (const TransactionAborted&) {
        RaiseEvent(SystemEvent::Aborted);
        return;
    }
    UpdateStatus(status_.load(), true);
}

void CpLoadDeviceEng::UpdateStatus(int status, bool queryLevel) {
    // Gear that did not answer keeps the level last known of it: silence says
    // nothing about its lamp.
    const bool answered = status != kAnswerNoReply;
    if (IsOnlineAndPresent() && queryLevel && answered) {
        if ((status & kStatusLampOn) || !(Byte(LoadImage::kOutputConfig) & 1)) {
            try {
                const int answer = AskQuery(kQueryActualLevel);
                // A level still unanswered (or in a collision) is not known
                // better than before; MASK is no level either.
                if (answer < kAnswerNoReply && answer != kMaskLevel) {
                    model_.StoreActualLevel(static_cast<uint8_t>(answer));
                } else if ((status & kStatusLampOn) && model_.GetActualLevel() == 0) {
                    // Lit at a level not read: the level last known would show
                    // the lamp off, so the gear is shown as not answering.
                    status = kAnswerNoReply;
                }
            } catch (const TransactionAborted&) {
                RaiseEvent(SystemEvent::Aborted);
            }
        } else {
            model_.StoreActualLevel(0);
        }
    }
    status_ = static_cast<uint16_t>(status);

    auto modelLock = model_.Lock();
    const uint16_t channel = GetShortAddress();
    const uint8_t level = model_.GetActualLevel();
    ForEachObserver([&](CLoadInterfaceUI* o) {
        o->OnStatusChanged(channel, static_cast<uint16_t>(status));
        if (queryLevel) o->OnLevelChanged(channel, level);
    });
}

// ---------------------------------------------------------------------------
// Records

int CpLoadDeviceEng::ReadRecord(platform::Stream* stream) {
    const int result = CpDaliDeviceEngine::ReadRecord(stream);
    // The record brings its own Max and Min: a lamp that is on stands within
    // them, as the gear itself would after storing them.
    KeepLevelWithinLimits();
    return result == 1 ? 2 : result;
}

void CpLoadDeviceEng::KeepLevelWithinLimits() {
    auto modelLock = model_.Lock();
    const int level = model_.GetActualLevel();
    if (level == 0) return;
    const int min = Byte(LoadImage::kMinLevel);
    const int max = Byte(LoadImage::kMaxLevel);
    const int kept = std::clamp(level, std::min(min, max), max);
    if (kept != level) model_.NotifyLevel(static_cast<uint8_t>(kept));
}

int CpLoadDeviceEng::ReadRecordExtra(platform::Stream* stream) {
    if (GetDeviceType() < DeviceTypeId::kFirstProduct) return 2;
    return CpDaliDeviceEngine::ReadRecordExtra(stream);
}

int CpLoadDeviceEng::WriteRecordExtra(platform::Stream* stream) {
    if (GetDeviceType() < DeviceTypeId::kFirstProduct) return 2;
    return CpDaliDeviceEngine::WriteRecordExtra(stream);
}
