// The network object's procedures: going online with discovery and
// addressing, refreshing a changed network, the reading of one address and
// the single procedures on the network's own engine.

#include <array>
#include <cstdio>
#include <algorithm>
#include <exception>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "dali/dali_helpers.h"
#include "platform/storage/address24.h"
#include "network/app_services.h"
#include "network/dali_system.h"
#include "network/iengine_factory.h"
#include "network/errors.h"
#include "network/transaction.h"
#include "network/transaction_addressing.h"
#include "network/ui_interfaces.h"
#include "platform/bridge/gui_bridge.h"

namespace {

constexpr int kShortAddressCount = 63;
constexpr int kLastShortAddress = 62;
constexpr int kLastSampleAddress = 63;
constexpr int kProgressBar = 1;
constexpr uint8_t kUnaddressedOnly = 0xFF;  // INITIALISE data: devices without short address
constexpr int kAllDevices = 0;
constexpr uint8_t kNoRandomise = 0;
constexpr int kRemoveAddress = CTransactionPhilipsAddress::kRemoveShortAddress;
constexpr uint16_t kNoShortAddressAnswer = CpAddresses::kNoShortAddress;
constexpr uint16_t kSeveralAnswered = kAnswerMultipleReply;
constexpr uint32_t kUnsetLongAddress = 0xFFFFFF;
constexpr uint32_t kFactoryLongAddress = 0xFFFFF0;
constexpr uint16_t kNoDaliType = CTransactionSampleNet::kNoDaliType;
constexpr uint16_t kLastStandardDaliType = 7;
constexpr int kProductCodeBytes = 7;  // bytes 0-6: read only for unrecognised devices

// Long address bytes (high first) of control gear and of control devices.
constexpr int kGearLongAddressByte = 34;
constexpr int kDeviceLongAddressByte = 7;

// Discovery's address rounds.
constexpr int kMaxRounds = 5;
// Searches of the whole line in GoOnline, and rounds of addressing the gear
// still without a short address in GoOnline and Refresh: a line that loses
// frames is searched until two searches agree.
constexpr int kCheckPasses = 4;
constexpr uint8_t kBroadcastQuery = 0xFF;
constexpr int kBits16 = 16;
// QUERY MISSING SHORT ADDRESS (or QUERY CONTROL GEAR) asked this often before
// no gear is taken to lack an address (or to be there).
constexpr int kUnaddressedQueries = 5;
// Samples of an address where a device is known to be before it is taken for empty.
constexpr int kSampleTries = 2;

// Progress of GoOnline: the range of each mode, and the steps of the
// duplicate check.
constexpr int kRangeAddressing = 18;
constexpr int kRangeAddressingAndReading = 80;
constexpr int kRangeReading = 63;
constexpr int kStepsAfterRounds = kMaxRounds;
// Progress of Refresh.
constexpr int kRangeRefresh = 242;
constexpr int kStepSmall = 2;
constexpr int kStepLarge = 15;

// A discovery failure carrying its GoOnline detail.
struct DiscoveryFailure {
    int detail;
};

// The decoded short address of a search entry: 0..62, or -1.
int EntryAddress(uint16_t answer) {
    if (answer == kNoShortAddressAnswer || answer > 0xFF || (answer & 1) == 0) return -1;
    const int address = answer >> 1;
    return address <= kLastShortAddress ? address : -1;
}

// A long address waiting for a short address, and the one it held (255 none).
constexpr uint8_t kNoAddress = 0xFF;
struct Waiting {
    uint32_t longAddress;
    uint8_t from;
};
constexpr uint32_t MoveDetail(uint8_t from, uint8_t to) { return (uint32_t{from} << 8) | to; }

// What Refresh knows of one short address, before and while it asks the line.
struct RefreshAddress {
    bool known = false;            // an engine is there
    bool missing = false;          // that engine is marked missing (a design device)
    bool notRead = false;          // present but not read: its long address is nobody's
    uint32_t knownLong = 0;        // that engine's long address (0 none)
    std::vector<uint32_t> claims;  // the long addresses the search found at the address
    uint16_t claimCount = 0;       // non-zero: taken (claimed, found by asking, or given)
    bool unconfirmed = false;      // a present engine whose gear the search did not find
    bool changeListed = false;     // its new long address is reported already
    bool given = false;            // given to another gear by this refresh
    bool Trusted() const { return known && !notRead; }
};
using RefreshAddresses = std::array<RefreshAddress, 63>;

// The refresh entries: appended from index 0, never beyond the array.
class EntryList {
public:
    explicit EntryList(std::span<int32_t> out) : out_(out) {}
    void Add(uint32_t detail, uint8_t code) {
        recorded_ = true;
        if (count_ < out_.size()) out_[count_++] = MakeLongAddressCode(detail, code);
    }
    bool Recorded() const { return recorded_; }

private:
    std::span<int32_t> out_;
    std::size_t count_ = 0;
    bool recorded_ = false;
};

// An interface lost between two transactions (another caller's transaction
// was aborted) ends the procedure as an abort: going on offline would take
// every device for gone.
void RequireOnline(const CDaliSystem& system) {
    if (!system.IsOnline()) throw TransactionAborted();
}

void Log(CDaliSystem& system, const char* format, int shortAddress) {
    char text[96];
    std::snprintf(text, sizeof text, format, shortAddress + 1);
    system.LogDiscovery(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Single procedures

int CDaliSystem::SearchAddresses(int initialiseData, CpAddressArray& results, uint8_t randomise,
                                 bool* losses) {
    if (losses) *losses = false;
    if (!IsOnline()) return 0;
    CTransactionPhilipsSearch search(initialiseData, &results, randomise);
    const int found = RunOwnTransaction(search);
    if (losses) *losses = search.HadLosses();
    return found;
}

bool CDaliSystem::AnyGearAnswersQuery(uint8_t command) {
    for (int ask = 0; ask < kUnaddressedQueries; ++ask) {
        uint16_t answer = kAnswerNoReply;
        SendCommand(kBroadcastQuery, command, kBits16, answer);
        // A collision too: several gear answered.
        if (answer != kAnswerNoReply) return true;
    }
    return false;
}

bool CDaliSystem::AnyGearAnswers() { return AnyGearAnswersQuery(DaliCmd::kQueryControlGear); }

bool CDaliSystem::AnyUnaddressedGear() { return AnyGearAnswersQuery(DaliCmd::kQueryMissingShortAddress); }

int CDaliSystem::AssignShortAddress(uint32_t longAddress, int shortAddress) {
    if (!IsOnline()) return 0;
    CTransactionPhilipsAddress address(static_cast<int>(longAddress & kUnsetLongAddress), shortAddress);
    return RunOwnTransaction(address) == 1 ? 1 : 0;
}

void CDaliSystem::Randomise(int initialiseData) {
    if (!IsOnline()) return;
    CTransactionRandomise randomise(initialiseData);
    RunOwnTransaction(randomise);
}

int CDaliSystem::SampleAddress(int shortAddress, uint16_t& daliType, int& firmwareVersion,
                               uint8_t& daliVersion, uint32_t* longAddress, bool expected,
                               std::vector<uint8_t>* deviceTypes, bool* typesIncomplete) {
    daliType = kNoDaliType;
    firmwareVersion = 0;
    daliVersion = 0;
    if (deviceTypes) deviceTypes->clear();
    if (typesIncomplete) *typesIncomplete = false;
    if (!IsOnline() || shortAddress < 0 || shortAddress > kLastSampleAddress) return DeviceTypeId::kNoType;
    CTransactionSampleNet sample(shortAddress, longAddress != nullptr);
    sample.SetExpected(expected);
    int result = RunOwnTransaction(sample);
    daliType = sample.GetDaliDeviceType();
    firmwareVersion = sample.GetFirmwareVersion();
    daliVersion = sample.GetVersionNumber();
    if (longAddress) *longAddress = sample.GetLongAddress();
    if (deviceTypes) *deviceTypes = sample.GetDeviceTypes();
    if (typesIncomplete) *typesIncomplete = sample.AreTypesIncomplete();
    // Gear of no device type (254), or of a list not read (255), is generic
    // control gear, never an engine of that type.
    if (result == CTransactionSampleNet::kNoMoreTypes || result == CTransactionSampleNet::kSeveralTypes)
        result = 0;
    if (result == DeviceTypeId::kUnrecognised) {
        // Gear known only by its standard device type; other device types
        // are generic control gear.
        if (daliType <= kLastStandardDaliType) {
            result = daliType;
        } else if (daliType != kNoDaliType) {
            result = 0;
        }
    }
    return result;
}

bool CDaliSystem::SendCommand(uint8_t addressByte, uint8_t command, int bits, uint16_t& answer) {
    answer = kAnswerNoReply;
    std::unique_ptr<CTransactionSendCommand> send;
    try {
        send = std::make_unique<CTransactionSendCommand>(addressByte, command, bits);
    } catch (const platform::ComError&) {
        return false;
    }
    answer = static_cast<uint16_t>(RunOwnTransaction(*send));
    return true;
}

void CDaliSystem::StoreScene(uint8_t addressByte, int scene, bool remove) {
    CTransactionSceneStore store(addressByte, scene, remove);
    RunOwnTransaction(store);
    if (!IsOnline()) return;
    // Each gear the frames were for is asked what it holds now.
    const bool broadcast = addressByte == 0xFF;
    const bool group = (addressByte & 0xE1) == 0x81;
    for (int a = 0; a < kShortAddressCount; ++a) {
        CpDaliDeviceEngine* engine = GetMainSet().GetAt(a);
        if (!engine) continue;
        const bool addressed = broadcast || (group ? (engine->GetGroups() >> ((addressByte >> 1) & 15)) & 1
                                                   : (addressByte & 1) && (addressByte >> 1) == a);
        if (addressed) engine->CheckSceneStored(scene, remove);
    }
}

void CDaliSystem::EmergencyIdentify(uint8_t addressByte) {
    CTransactionEmergencyIdentify identify(addressByte);
    RunOwnTransaction(identify);
}

int CDaliSystem::PhysicalSelection(int step, uint8_t level) {
    switch (step) {
    case SelectionStep::kStart: {
        CTransactionPhysicalSelection start(level);
        RunOwnTransaction(start);
        return 0;
    }
    case SelectionStep::kAsk: {
        CTransactionPhysicalSelection ask(CTransactionPhysicalSelection::kMinimumLevel);
        ask.SetPicked();
        return RunOwnTransaction(ask);
    }
    case SelectionStep::kEnd: {
        CTransactionPhysicalSelection end(CTransactionPhysicalSelection::kMinimumLevel);
        end.SetCancelled();
        RunOwnTransaction(end);
        return 0;
    }
    default: return 0;
    }
}

void CDaliSystem::FlashLamp(int shortAddress, int count, int mode) {
    if (mode != kFlashLampMode) return;
    StartFlashProcedure(count, shortAddress);
}

// ---------------------------------------------------------------------------
// Helpers

uint32_t CDaliSystem::GetLongAddress(const CpDaliDeviceEngine* engine) {
    if (!engine) return 0;
    const int first = IsLoadType(engine->GetDeviceType()) ? kGearLongAddressByte : kDeviceLongAddressByte;
    uint8_t high = 0, middle = 0, low = 0;
    engine->GetByte(first, high);
    engine->GetByte(first + 1, middle);
    engine->GetByte(first + 2, low);
    return platform::addr24::Join(high, middle, low);
}

int CDaliSystem::RemoveDevice(int shortAddress) {
    const ProcedureLock procedure = LockProcedure();
    CMainDeviceEngineSet& main = GetMainSet();
    const bool held = main.GetAt(shortAddress) != nullptr;
    const int result = main.RemoveAt(shortAddress + 1);
    if (result == CDeviceEngineSet::kDone && held) SetImageModified(true);
    return result;
}

bool CDaliSystem::FindVacantAddress(int16_t& shortAddress, bool verify) {
    const ProcedureLock procedure = LockProcedure();
    int start = 0;
    for (;;) {
        const int candidate = GetMainSet().FindFreeIndex(start);
        if (candidate < 0) {
            shortAddress = -1;
            return false;
        }
        if (verify && IsOnline()) {
            try {
                uint16_t daliType = 0;
                int firmware = 0;
                uint8_t version = 0;
                if (SampleAddress(candidate, daliType, firmware, version, nullptr) != DeviceTypeId::kNoType) {
                    start = candidate + 1;
                    continue;
                }
            } catch (const TransactionAborted&) {
                // The interface is gone: the engines alone decide.
                OnEvent(SystemEvent::Aborted, 1);
                verify = false;
                start = 0;
                continue;
            }
        }
        shortAddress = static_cast<int16_t>(candidate);
        return true;
    }
}

void CDaliSystem::SetHistoryDisplaySuspended(bool suspended) {
    if (auto* display = dynamic_cast<IHistoryDisplay*>(history_.get()))
        display->SetDisplaySuspended(suspended ? 1 : 0);
}

void CDaliSystem::CheckLoadStatus() {
    const ProcedureLock procedure = LockProcedure();
    SetHistoryDisplaySuspended(true);
    CMainDeviceEngineSet& main = GetMainSet();
    for (int a = 0; a < kShortAddressCount; ++a) {
        if (CpDaliDeviceEngine* engine = main.GetAt(a)) engine->QueryStatus();
    }
    SetHistoryDisplaySuspended(false);
}

void CDaliSystem::GetDeviceCounts(DeviceCounts& counts) const {
    DeviceCounts c;
    const CMainDeviceEngineSet& main = manager_->GetMainSet();
    const auto dispatch = main.LockForDispatch();
    for (int a = 0; a < kShortAddressCount; ++a) {
        const CpDaliDeviceEngine* engine = main.GetAt(a);
        if (!engine) continue;
        const bool present = !engine->IsMissing();
        ++c.all;
        ++(present ? c.present : c.missing);
        const int type = engine->GetDeviceType();
        if (IsLoadType(type)) {
            ++c.loads;
            if (present) ++c.loadsPresent;
        } else {
            ++c.controlDevices;
            if (present) ++c.controlDevicesPresent;
            if (IsMultisensorType(type)) ++c.multisensors;
        }
    }
    counts = c;
}

void CDaliSystem::ShowEngineError(const char* text) {
    GetApp().AskUser(text ? text : kEngineCreateFailedText, ProcedureText::kEngineErrorCaption,
                     PromptButtons::Ok, PromptIcon::Error);
}

EnginePtr CDaliSystem::MakeEngine(int shortAddress, int deviceType, int firmwareVersion,
                                  uint8_t daliVersion) {
    if (!factory_) throw kEngineCreateFailedText;
    EnginePtr engine;
    try {
        engine = factory_->CreateEngine(static_cast<uint8_t>(shortAddress), deviceType, firmwareVersion,
                                        daliVersion);
    } catch (const std::bad_alloc&) {
        throw kEngineCreateFailedText;
    }
    if (!engine) throw kEngineCreateFailedText;
    return engine;
}

int CDaliSystem::ReadInstalled(int shortAddress, CpDaliDeviceEngine& engine) {
    // Always the gear at the slot's address, whatever the engine's byte says.
    engine.SetShortAddress(shortAddress);
    const int start = engine.GetDeviceType() == DeviceTypeId::kUnrecognised ? 0 : kProductCodeBytes;
    const int count = static_cast<int>(engine.GetSize()) - start;
    if (count <= 0) return 0;
    try {
        return engine.ReadE2(start, count, true);
    } catch (const TransactionAborted&) {
        // Cut off: the engine holds the program's values, not the gear's.
        engine.SetNotRead(true);
        throw;
    }
}

int CDaliSystem::InstallAndRead(int shortAddress, EnginePtr engine, std::vector<EnginePtr>* displaced) {
    CpDaliDeviceEngine* installed = engine.get();
    installed->SetShortAddress(shortAddress);
    EnginePtr previous = GetMainSet().SetAt(shortAddress, std::move(engine));
    if (previous) {
        // A design device (missing, not removable) is kept for a free address;
        // any other engine that lost its slot is deleted, not orphaned.
        if (displaced && previous->IsMissing() && !previous->IsRemovable()) {
            displaced->push_back(std::move(previous));
        } else {
            previous.reset();
        }
    }
    installed->SetSystem(this);
    return ReadInstalled(shortAddress, *installed);
}

int CDaliSystem::MarkTypesNotRead(CpDaliDeviceEngine& engine) {
    // Its device types are not known whole: the engine's type may not be the gear's.
    engine.SetNotRead(true);
    return CpDaliDeviceEngine::kReadIncomplete;
}

void CDaliSystem::PutBackDesignDevices(std::vector<EnginePtr>& displaced) {
    CMainDeviceEngineSet& main = GetMainSet();
    int start = 0;
    for (EnginePtr& engine : displaced) {
        if (!engine) continue;
        const int free = main.FindFreeIndex(start);
        if (free < 0) {
            // No address is left for it: it goes rather than being held by nobody.
            engine.reset();
            continue;
        }
        main.ReplaceAt(free, std::move(engine));
        start = free;
    }
    displaced.clear();
}

// ---------------------------------------------------------------------------
// One address

int CDaliSystem::ReadDeviceAt(int shortAddress, bool sample, int typeIfAbsent, CpDaliDeviceEngine** engine,
                              bool foundBySearch) {
    if (engine) *engine = nullptr;
    // The main set holds short addresses 0..62 only.
    if (shortAddress < 0 || shortAddress > kLastShortAddress) return 0;
    const ProcedureLock procedure = LockProcedure();
    CMainDeviceEngineSet& main = GetMainSet();

    int result = 0;
    int type = DeviceTypeId::kNoType;
    uint16_t daliType = kNoDaliType;
    int firmware = 0;
    uint8_t daliVersion = 0;
    std::vector<uint8_t> daliTypes;
    CpDaliDeviceEngine* current = main.GetAt(shortAddress);
    // Where a device is known to be, a lost answer is asked for again.
    const bool expected = foundBySearch || (current && !current->IsMissing());
    bool typesIncomplete = false;
    // Where a device is known to be, silence is asked again as a whole before
    // the device is taken to be gone.
    for (int ask = 0; sample && ask < (expected ? kSampleTries : 1) && type == DeviceTypeId::kNoType; ++ask)
        type = SampleAddress(shortAddress, daliType, firmware, daliVersion, nullptr, expected, &daliTypes,
                             &typesIncomplete);

    if (type == DeviceTypeId::kNoType) {
        if (sample && current && !current->IsMissing()) {
            current->SetRemovable(1);
            current->SetMissing(1);
        }
    } else if (current && current->GetDeviceType() == type && !current->IsNotRead()) {
        if (sample) {
            current->SetMissing(0);
            current->SetRemovable(0);
        }
    } else {
        EnginePtr previous = main.ReleaseAt(shortAddress);
        previous.reset();
        EnginePtr created;
        try {
            created = MakeEngine(shortAddress, type, firmware, daliVersion);
        } catch (const char* text) {
            ShowEngineError(text);
        }
        if (created) {
            created->SetDaliDeviceTypes(std::move(daliTypes));
            CpDaliDeviceEngine* installed = created.get();
            result = InstallAndRead(shortAddress, std::move(created), nullptr);
            if (typesIncomplete) result = MarkTypesNotRead(*installed);
        }
    }

    if (typeIfAbsent != DeviceTypeId::kNoType && !main.GetAt(shortAddress)) {
        EnginePtr design;
        try {
            design = MakeEngine(shortAddress, typeIfAbsent, 0, 0);
        } catch (const char* text) {
            ShowEngineError(text);
        }
        if (design) {
            design->SetMissing(1);
            result = InstallAndRead(shortAddress, std::move(design), nullptr);
        }
    }

    if (engine) *engine = main.GetAt(shortAddress);
    if (sample && type == DeviceTypeId::kNoType && foundBySearch)
        Log(*this, ProcedureText::kDeviceGone, shortAddress);
    if (sample && type != DeviceTypeId::kNoType && !foundBySearch)
        Log(*this, ProcedureText::kDeviceNew, shortAddress);
    return result;
}

int CDaliSystem::RefreshDeviceAt(int shortAddress, CpDaliDeviceEngine** engine) {
    const ProcedureLock procedure = LockProcedure();
    std::vector<EnginePtr> displaced;
    const CpDaliDeviceEngine* current =
        shortAddress >= 0 && shortAddress <= kLastShortAddress ? GetMainSet().GetAt(shortAddress) : nullptr;
    const bool expected = current && !current->IsMissing();
    const int result = RefreshDeviceAt(shortAddress, engine, &displaced, expected, false, nullptr);
    PutBackDesignDevices(displaced);
    return result;
}

int CDaliSystem::RefreshDeviceAt(int shortAddress, CpDaliDeviceEngine** engine,
                                 std::vector<EnginePtr>* displaced, bool expected, bool newGear,
                                 bool* longAddressChanged) {
    if (engine) *engine = nullptr;
    if (shortAddress < 0 || shortAddress > kLastShortAddress) return 0;
    const ProcedureLock procedure = LockProcedure();
    CMainDeviceEngineSet& main = GetMainSet();

    uint16_t daliType = kNoDaliType;
    int firmware = 0;
    uint8_t daliVersion = 0;
    uint32_t longAddress = 0;
    std::vector<uint8_t> daliTypes;
    bool typesIncomplete = false;
    int type = DeviceTypeId::kNoType;
    for (int ask = 0; ask < (expected ? kSampleTries : 1) && type == DeviceTypeId::kNoType; ++ask)
        type = SampleAddress(shortAddress, daliType, firmware, daliVersion, &longAddress, expected,
                             &daliTypes, &typesIncomplete);
    CpDaliDeviceEngine* current = main.GetAt(shortAddress);

    if (type == DeviceTypeId::kNoType) {
        if (current && !current->IsMissing()) {
            current->SetRemovable(1);
            current->SetMissing(1);
            if (engine) *engine = current;
        }
        return 0;
    }

    if (current && !current->IsMissing()) {
        if (current->GetDeviceType() == type && !current->IsNotRead() &&
            GetLongAddress(current) == longAddress) {
            if (engine) *engine = current;
            return 0;
        }
        if (current->GetDeviceType() == type && !newGear) {
            // The gear answering at the engine's address is taken for the engine's own: a new
            // random address (another tool's RANDOMISE) is its new long address, read into the
            // engine with the rest, as is a reading that broke off before.
            if (longAddressChanged && !current->IsNotRead()) *longAddressChanged = true;
            current->SetDaliDeviceTypes(std::move(daliTypes));
            if (engine) *engine = current;
            const int read = ReadInstalled(shortAddress, *current);
            return typesIncomplete ? MarkTypesNotRead(*current) : read;
        }
        // Another device: its window forgets the old one, which goes.
        if (IUIDeviceManager* windows = GetApp().GetDeviceWindowManager()) {
            platform::GuiBridge::Instance().Call(
                [windows, shortAddress] { windows->RemoveDevice(shortAddress); });
        }
        current->SetRemovable(1);
        RemoveDevice(shortAddress);
    }

    EnginePtr created;
    try {
        created = MakeEngine(shortAddress, type, firmware, daliVersion);
    } catch (const char* text) {
        ShowEngineError(text);
        return 0;
    }
    CpDaliDeviceEngine* installed = created.get();
    created->SetDaliDeviceTypes(std::move(daliTypes));
    int result = InstallAndRead(shortAddress, std::move(created), displaced);
    if (typesIncomplete) result = MarkTypesNotRead(*installed);
    if (engine) *engine = main.GetAt(shortAddress) == installed ? installed : nullptr;
    return result;
}

// ---------------------------------------------------------------------------
// Going online

int CDaliSystem::GoOnline(uint8_t connect, const char* portName, int mode, int& detail) {
    detail = 0;
    int result = GoOnlineResult::kFailed;
    if (connect == 0) {
        result = OpenPort(nullptr);
    } else {
        SuspendEvents();
        result = OpenPort(portName ? portName : "");
        // Discovery only when no other procedure runs on the own engine; the
        // slot is taken at once, so no procedure can start in between.
        if (result == 0 && connect == 1) {
            const ProcedureLock procedure = TryLockProcedure();
            if (procedure) result = Discover(mode, detail);
        }
    }
    CompleteProgress(kProgressBar);
    EndProgress(kProgressBar);
    ResumeEvents();
    return result;
}

int CDaliSystem::Discover(int mode, int& detail) {
    const bool addressing = mode == GoOnlineMode::kAddressOnly || mode == GoOnlineMode::kAddressAndRead;
    const bool reading = mode == GoOnlineMode::kReadOnly || mode == GoOnlineMode::kAddressAndRead ||
                         mode == GoOnlineMode::kReadWithoutRange;
    BeginProgress(kProgressBar);
    {
        std::lock_guard lock(onlineMovesLock_);
        onlineMoves_.clear();
    }

    int result = GoOnlineResult::kDone;
    CpAddressArray found;
    std::array<uint16_t, kShortAddressCount> counts{};
    // Addresses where a search met gear; on a line that lost frames, every
    // address may hold gear that no search met.
    std::array<bool, kShortAddressCount> seen{};
    bool lossy = false;
    // The short address each gear held when a search first met it, and the
    // one this discovery gave it: the moves, told also when discovery fails.
    std::map<uint32_t, int> original;
    std::map<uint32_t, int> given;
    // A gear found that could not be programmed (it left the line, or refuses
    // the address): named once the others are addressed and read.
    int32_t deferred = 0;
    const auto aborted = [&] {
        detail = GoOnlineResult::kAbortedDetail;
        result = GoOnlineResult::kAborted;
        OnEvent(SystemEvent::Aborted, 1);
    };
    try {
        if (addressing) {
            const int range =
                mode == GoOnlineMode::kAddressOnly ? kRangeAddressing : kRangeAddressingAndReading;
            SetProgressRange(kProgressBar, 0, range, range, ProcedureText::kCheckingDuplicates);
            StepProgress(kProgressBar, 1);

            // Every device without a short address draws anew; gear at an
            // unset random address keep theirs and draw once the search met them.
            Randomise(kUnaddressedOnly);

            // The address each gear met holds now: an address a gear held when
            // an earlier search met it is not given away because a later one
            // missed that gear.
            std::map<uint32_t, int> now;
            std::array<bool, kShortAddressCount> occupied{};
            const auto markOccupied = [&] {
                occupied.fill(false);
                for (const auto& [longAddress, address] : now)
                    if (address >= 0) occupied[static_cast<std::size_t>(address)] = true;
            };
            // Gives the next free address to a long address; a candidate nobody
            // counts is asked first when the searches may have missed its holder.
            int cursor = 0;
            // On a line that lost frames a search may record a long address
            // nobody holds (a gear answered with a search address it had not
            // been sent whole): programming it fails, and the next search decides.
            uint32_t notProgrammed = 0;
            const auto give = [&](uint32_t longAddress, bool askFirst, bool tolerated) {
                for (;;) {
                    while (cursor < kShortAddressCount && (counts[static_cast<std::size_t>(cursor)] != 0 ||
                                                           occupied[static_cast<std::size_t>(cursor)]))
                        ++cursor;
                    if (cursor >= kShortAddressCount) throw DiscoveryFailure{GoOnlineResult::kNoFreeAddress};
                    if (!askFirst || !AddressAnswers(cursor)) break;
                    ++counts[static_cast<std::size_t>(cursor)];
                }
                if (AssignShortAddress(longAddress, cursor) != 1) {
                    if (tolerated) {
                        notProgrammed = longAddress;
                    } else if (deferred == 0) {
                        deferred = GoOnlineDetail::Make(longAddress, GoOnlineResult::kNotProgrammed);
                    }
                    return false;
                }
                given[longAddress] = cursor;
                now[longAddress] = cursor;
                occupied[static_cast<std::size_t>(cursor)] = true;
                seen[static_cast<std::size_t>(cursor)] = true;
                ++counts[static_cast<std::size_t>(cursor)];
                ++cursor;
                return true;
            };

            int rounds = 0;
            for (int pass = 0;; ++pass) {
                bool losses = false;
                for (int search = 1;; ++search) {
                    bool searchLosses = false;
                    if (SearchAddresses(kAllDevices, found, kNoRandomise, &searchLosses) < 0) {
                        throw DiscoveryFailure{GoOnlineResult::kSearchFailed};
                    }
                    losses = losses || searchLosses;
                    if (!RedrawSharedRandomAddresses(found)) break;
                    if (search == kMaxRounds) throw DiscoveryFailure{GoOnlineResult::kNotUnique};
                    Randomise(kUnaddressedOnly);
                    ClearAddresses(found);
                    if (pass == 0) {
                        ++rounds;
                        SetProgressText(kProgressBar, ProcedureText::kReaddressing);
                        StepProgress(kProgressBar, 1);
                    }
                }
                if (pass == 0) StepProgress(kProgressBar, kStepsAfterRounds - rounds);

                // Of gear sharing an address, the last one that held it before
                // this discovery keeps it (else the last one found).
                counts.fill(0);
                std::array<const CpAddresses*, kShortAddressCount> keeper{};
                for (const auto& entry : found) {
                    const int address = EntryAddress(entry->GetShortAddress());
                    const auto first = original.emplace(entry->GetLongAddress(), address).first;
                    now[entry->GetLongAddress()] = address;
                    if (address < 0) continue;
                    const auto a = static_cast<std::size_t>(address);
                    ++counts[a];
                    seen[a] = true;
                    const bool ownedBefore = first->second == address;
                    const bool keeperOwned = keeper[a] && original[keeper[a]->GetLongAddress()] == address;
                    if (!keeper[a] || ownedBefore || !keeperOwned) keeper[a] = entry.get();
                }
                // Every device without a usable address, and every holder of a
                // shared one but its keeper, gets the next free address.
                markOccupied();
                cursor = 0;
                int programmed = 0;
                for (const auto& entry : found) {
                    const int address = EntryAddress(entry->GetShortAddress());
                    if (address >= 0 && keeper[static_cast<std::size_t>(address)] == entry.get()) continue;
                    // Counted either way: a long address that could not be
                    // programmed wants another search.
                    give(entry->GetLongAddress(), false, losses);
                    ++programmed;
                    if (address >= 0) --counts[static_cast<std::size_t>(address)];
                }
                ClearAddresses(found);
                lossy = lossy || losses;
                // A search that met no gear where gear answer: they missed its
                // INITIALISE, which another search sends again.
                if (original.empty() && pass + 1 < kCheckPasses && AnyGearAnswers()) {
                    lossy = true;
                    continue;
                }
                // A search that heard every answer found every gear; on a line
                // that loses frames, another search has to agree.
                if (!losses || (pass > 0 && programmed == 0)) break;
                if (pass + 1 >= kCheckPasses) {
                    if (notProgrammed != 0 && deferred == 0)
                        deferred = GoOnlineDetail::Make(notProgrammed, GoOnlineResult::kNotProgrammed);
                    break;
                }
                notProgrammed = 0;
            }

            // Gear answer, yet no search met any: a failure, not an empty network.
            if (original.empty() && AnyGearAnswers()) throw DiscoveryFailure{GoOnlineResult::kSearchFailed};
            // Gear the searches did not meet (a missed INITIALISE, answers lost
            // throughout) and that have no short address.
            bool unaddressed = AnyUnaddressedGear();
            for (int check = 0; check < kCheckPasses && unaddressed; ++check) {
                SearchAddresses(kUnaddressedOnly, found, kNoRandomise);
                markOccupied();
                cursor = 0;
                for (const auto& entry : found) {
                    original.emplace(entry->GetLongAddress(), -1);
                    if (deferred == 0 ||
                        LongAddressOfCode(deferred) != (entry->GetLongAddress() & kUnsetLongAddress))
                        give(entry->GetLongAddress(), true, false);
                }
                ClearAddresses(found);
                unaddressed = AnyUnaddressedGear();
            }
            if (unaddressed && deferred == 0) {
                // Not shown as success: how many are left, as far as a search still finds them.
                const int left = std::max(SearchAddresses(kUnaddressedOnly, found, kNoRandomise), 1);
                throw DiscoveryFailure{
                    GoOnlineDetail::Make(static_cast<uint32_t>(left), GoOnlineResult::kNotAddressed)};
            }
            StepProgress(kProgressBar, kStepsAfterRounds);
        }

        if (mode == GoOnlineMode::kReadOnly || mode == GoOnlineMode::kReadWithoutRange) {
            SetProgressRange(kProgressBar, 0, kRangeReading, kRangeReading, ProcedureText::kReading);
        } else if (mode == GoOnlineMode::kAddressAndRead) {
            SetProgressText(kProgressBar, ProcedureText::kReading);
        }
        if (reading) {
            for (int a = 0; a < kShortAddressCount; ++a) {
                StepProgress(kProgressBar, 1);
                RequireOnline(*this);
                ReadDeviceAt(a, true, DeviceTypeId::kNoType, nullptr,
                             seen[static_cast<std::size_t>(a)] || lossy);
            }
        }
        CheckLoadStatus();
        // The status queries catch their own abort (and the interface is closed on it): a
        // discovery that ends offline was aborted, whichever step lost the interface.
        RequireOnline(*this);
        // Devices whose reading broke off are named: their engines hold no data of theirs.
        int notRead = 0;
        int first = -1;
        for (int a = 0; a < kShortAddressCount; ++a) {
            const CpDaliDeviceEngine* engine = GetMainSet().GetAt(a);
            if (!engine || engine->IsMissing() || !engine->IsNotRead()) continue;
            if (first < 0) first = a;
            ++notRead;
        }
        if (notRead > 0) detail = GoOnlineDetail::MakeNotRead(notRead, first);
        if (deferred != 0) throw DiscoveryFailure{deferred};
    } catch (const DiscoveryFailure& failure) {
        OpenPort(nullptr);
        detail = failure.detail;
        result = GoOnlineResult::kFailed;
    } catch (const TransactionAborted&) {
        aborted();
    } catch (const std::exception&) {
        if (!IsOnline()) {
            aborted();
        } else {
            // Any other failure: the interface stays open.
            detail = GoOnlineResult::kOtherFailure;
            result = GoOnlineResult::kFailed;
        }
    }
    ClearAddresses(found);
    std::vector<AddressMove> moves;
    for (const auto& [longAddress, to] : given) {
        const auto from = original.find(longAddress);
        if (from != original.end() && from->second >= 0 && from->second != to)
            moves.push_back({static_cast<uint8_t>(from->second), static_cast<uint8_t>(to)});
    }
    std::lock_guard lock(onlineMovesLock_);
    onlineMoves_ = std::move(moves);
    return result;
}

std::vector<AddressMove> CDaliSystem::GetOnlineMoves() const {
    std::lock_guard lock(onlineMovesLock_);
    return onlineMoves_;
}

bool CDaliSystem::AddressAnswers(int shortAddress) {
    uint16_t daliType = 0;
    int firmware = 0;
    uint8_t version = 0;
    return SampleAddress(shortAddress, daliType, firmware, version, nullptr, false) != DeviceTypeId::kNoType;
}

bool CDaliSystem::HoldsRandomAddress(int shortAddress, uint32_t longAddress) {
    const platform::addr24::Bytes bytes = platform::addr24::Split(longAddress);
    const std::array<std::pair<uint8_t, uint8_t>, 3> queries{{{DaliCmd::kQueryRandomAddressH, bytes.high},
                                                              {DaliCmd::kQueryRandomAddressM, bytes.middle},
                                                              {DaliCmd::kQueryRandomAddressL, bytes.low}}};
    for (const auto& [command, expected] : queries) {
        uint16_t answer = kAnswerNoReply;
        SendCommand(CTransaction::CommandAddress(shortAddress), command, kBits16, answer);
        // A collision may hide the byte: several gear at one short address draw anew too.
        if (answer != expected && answer != kSeveralAnswered) return false;
    }
    return true;
}

bool CDaliSystem::RedrawSharedRandomAddresses(const CpAddressArray& found) {
    // Addresses of gear found alone at a random address of their own.
    std::array<bool, kShortAddressCount> alone{};
    std::vector<uint32_t> shared;
    bool redrawn = false;
    for (const auto& entry : found) {
        const uint32_t longAddress = entry->GetLongAddress();
        const bool unset = longAddress == kUnsetLongAddress || longAddress == kFactoryLongAddress;
        const int address = EntryAddress(entry->GetShortAddress());
        if (entry->GetShortAddress() == kSeveralAnswered) {
            shared.push_back(longAddress);
            redrawn = true;
        } else if (unset) {
            // Gear with a short address draw at it and keep it; gear without
            // draw with the randomise of the unaddressed that follows.
            if (address >= 0) Randomise(CTransaction::CommandAddress(address));
            redrawn = true;
        } else if (address >= 0) {
            alone[static_cast<std::size_t>(address)] = true;
        }
    }
    // The holders of a shared random address are found by asking each short
    // address nobody holds alone; each draws anew at its own short address.
    for (const uint32_t longAddress : shared) {
        for (int a = 0; a < kShortAddressCount; ++a) {
            if (alone[static_cast<std::size_t>(a)] || !HoldsRandomAddress(a, longAddress)) continue;
            Randomise(CTransaction::CommandAddress(a));
            alone[static_cast<std::size_t>(a)] = true;
        }
    }
    return redrawn;
}

// ---------------------------------------------------------------------------
// Refresh

int CDaliSystem::Refresh(std::span<int32_t> entries) {
    if (!IsOnline()) return kRefreshNothing;
    const ProcedureLock procedure = LockProcedure();
    EntryList list(entries);
    bool outOfMemory = false;
    CMainDeviceEngineSet& main = GetMainSet();
    CpAddressArray found;
    std::vector<EnginePtr> displaced;
    RefreshAddresses at;
    std::vector<Waiting> needAddress;
    int cursor = 0;  // the next address to give

    SetHistoryDisplaySuspended(true);
    BeginProgress(kProgressBar);
    SetProgressRange(kProgressBar, 0, kRangeRefresh, kRangeRefresh, ProcedureText::kEvaluating);
    StepProgress(kProgressBar, 1);

    // What the tool knows of each address before the line is asked.
    const auto learnEngines = [&] {
        for (int a = 0; a < kShortAddressCount; ++a) {
            const CpDaliDeviceEngine* engine = main.GetAt(a);
            RefreshAddress& here = at[static_cast<std::size_t>(a)];
            here.known = engine != nullptr;
            here.missing = engine && engine->IsMissing();
            here.notRead = engine && !engine->IsMissing() && engine->IsNotRead();
        }
        StepProgress(kProgressBar, kStepSmall);
        for (int a = 0; a < kShortAddressCount; ++a)
            at[static_cast<std::size_t>(a)].knownLong = GetLongAddress(main.GetAt(a));
        StepProgress(kProgressBar, kStepSmall);
    };

    const auto prepareLine = [&] {
        StepProgress(kProgressBar, kStepSmall);
        Randomise(kUnaddressedOnly);
        StepProgress(kProgressBar, kStepSmall);
    };

    // The search; false (stopped, entry 1) when gear share a long address.
    const auto searchLine = [&] {
        bool losses = false;
        if (SearchAddresses(kAllDevices, found, kNoRandomise, &losses) < 0) ClearAddresses(found);
        // Gear at an unset random address or sharing one draw anew at their
        // own short addresses, and the line is searched again.
        for (int round = 1; round < kMaxRounds && RedrawSharedRandomAddresses(found); ++round) {
            Randomise(kUnaddressedOnly);
            ClearAddresses(found);
            if (SearchAddresses(kAllDevices, found, kNoRandomise, &losses) < 0) ClearAddresses(found);
        }
        // A search that met lost frames may have missed gear: searched again,
        // what either search found counts.
        for (int again = 1; losses && again < kCheckPasses; ++again) {
            CpAddressArray more;
            if (SearchAddresses(kAllDevices, more, kNoRandomise, &losses) < 0) break;
            bool added = false;
            for (auto& entry : more) {
                const bool known = std::any_of(found.begin(), found.end(), [&](const auto& f) {
                    return f->GetLongAddress() == entry->GetLongAddress() &&
                           f->GetShortAddress() == entry->GetShortAddress();
                });
                if (known) continue;
                found.push_back(std::move(entry));
                added = true;
            }
            if (!added) break;
        }
        for (const auto& entry : found) {
            if (entry->GetShortAddress() == kSeveralAnswered) {
                list.Add(entry->GetLongAddress(), RefreshCode::kDuplicateLongAddress);
                return false;
            }
        }
        return true;
    };

    // Who claims each address. Gear answering at an address nobody else
    // holds stays there: a changed random address is that gear's new long
    // address. Only gear sharing an address are moved, all but one.
    const auto sortClaims = [&] {
        for (const auto& entry : found) {
            const uint32_t longAddress = entry->GetLongAddress();
            if (entry->GetShortAddress() == kNoShortAddressAnswer) {
                needAddress.push_back({longAddress, kNoAddress});
                continue;
            }
            const int address = EntryAddress(entry->GetShortAddress());
            if (address >= 0) at[static_cast<std::size_t>(address)].claims.push_back(longAddress);
        }
    };

    // The keeper of each claimed address: the gear the engine there knows,
    // else the last claim; every other claim needs an address.
    const auto chooseKeepers = [&] {
        for (int address = 0; address < kShortAddressCount; ++address) {
            RefreshAddress& here = at[static_cast<std::size_t>(address)];
            const std::vector<uint32_t>& claim = here.claims;
            if (!claim.empty()) here.claimCount = 1;
            here.unconfirmed = claim.empty() && here.known && !here.missing;
            if (claim.empty()) {
                StepProgress(kProgressBar, 1);
                continue;
            }
            std::size_t keeper = claim.size() - 1;
            if (here.Trusted()) {
                for (std::size_t i = 0; i < claim.size(); ++i) {
                    if (claim[i] == here.knownLong) keeper = i;
                }
            }
            for (std::size_t i = 0; i < claim.size(); ++i) {
                if (i != keeper) needAddress.push_back({claim[i], static_cast<uint8_t>(address)});
            }
            if (here.Trusted() && claim[keeper] != here.knownLong) {
                list.Add(static_cast<uint32_t>(address), RefreshCode::kLongAddressChanged);
                here.changeListed = true;
            }
            StepProgress(kProgressBar, 1);
        }
    };

    // The search may have missed a gear (a lost answer): the address of a
    // present engine is asked before it is given to another.
    const auto taken = [&](int address) {
        RefreshAddress& here = at[static_cast<std::size_t>(address)];
        if (here.claimCount == 0 && here.unconfirmed) {
            here.unconfirmed = false;
            uint16_t daliType = 0;
            int firmware = 0;
            uint8_t version = 0;
            if (SampleAddress(address, daliType, firmware, version, nullptr, true) != DeviceTypeId::kNoType)
                here.claimCount = 1;
        }
        return here.claimCount != 0;
    };
    // Programs the long address with the cursor's address; false (stopped, entry 3) when it fails.
    const auto giveCursor = [&](uint32_t longAddress, uint8_t from) {
        if (AssignShortAddress(longAddress, cursor) != 1) {
            list.Add(longAddress, RefreshCode::kNotProgrammed);
            return false;
        }
        list.Add(MoveDetail(from, static_cast<uint8_t>(cursor)), RefreshCode::kAddressMoved);
        RefreshAddress& there = at[static_cast<std::size_t>(cursor)];
        there.given = true;
        ++there.claimCount;
        ++cursor;
        return true;
    };

    // Addresses for the long addresses that need one, in the order recorded;
    // those left when none is free lose their short address. False: stopped.
    const auto giveAddresses = [&] {
        for (std::size_t i = 0; i < needAddress.size(); ++i) {
            while (cursor < kShortAddressCount && taken(cursor)) ++cursor;
            if (cursor >= kShortAddressCount) {
                list.Add(static_cast<uint32_t>(needAddress.size() - i), RefreshCode::kNoAddressLeft);
                for (std::size_t j = i; j < needAddress.size(); ++j) {
                    if (AssignShortAddress(needAddress[j].longAddress, kRemoveAddress) != 1) {
                        list.Add(needAddress[j].longAddress, RefreshCode::kNotProgrammed);
                        return false;
                    }
                    if (needAddress[j].from != kNoAddress)
                        list.Add(MoveDetail(needAddress[j].from, kNoAddress), RefreshCode::kAddressMoved);
                }
                return true;
            }
            if (!giveCursor(needAddress[i].longAddress, needAddress[i].from)) return false;
        }
        return true;
    };

    // Gear still without a short address (the search missed them, or lost
    // frames kept them from it) get one too; what is left is reported. False: stopped.
    const auto addressTheUnaddressed = [&] {
        bool unaddressed = cursor < kShortAddressCount && AnyUnaddressedGear();
        for (int check = 0; check < kCheckPasses && unaddressed && cursor < kShortAddressCount; ++check) {
            CpAddressArray more;
            SearchAddresses(kUnaddressedOnly, more, kNoRandomise);
            for (const auto& entry : more) {
                while (cursor < kShortAddressCount && (taken(cursor) || AddressAnswers(cursor))) ++cursor;
                if (cursor >= kShortAddressCount) break;
                if (!giveCursor(entry->GetLongAddress(), kNoAddress)) return false;
            }
            unaddressed = AnyUnaddressedGear();
        }
        if (unaddressed) {
            CpAddressArray more;
            const int left = std::max(SearchAddresses(kUnaddressedOnly, more, kNoRandomise), 1);
            list.Add(static_cast<uint32_t>(left),
                     cursor < kShortAddressCount ? RefreshCode::kNotAddressed : RefreshCode::kNoAddressLeft);
        }
        return true;
    };

    // Every address read into its engine; after a stop, the engines still
    // come to hold what the gear at their addresses hold.
    const auto readAddresses = [&](bool afterStop) {
        SetProgressText(kProgressBar, ProcedureText::kReading);
        for (int a = 0; a < kShortAddressCount; ++a) {
            RequireOnline(*this);
            const RefreshAddress& here = at[static_cast<std::size_t>(a)];
            const CpDaliDeviceEngine* engine = main.GetAt(a);
            const bool expected = afterStop ? engine && !engine->IsMissing()
                                            : !here.claims.empty() || (here.known && !here.missing);
            bool changed = false;
            if (RefreshDeviceAt(a, nullptr, &displaced, expected, !afterStop && here.given, &changed) ==
                CpDaliDeviceEngine::kReadIncomplete)
                list.Add(static_cast<uint32_t>(a), RefreshCode::kNotRead);
            // A new long address the search did not show (it missed the gear) is reported too.
            if (changed && (afterStop || !here.changeListed))
                list.Add(static_cast<uint32_t>(a), RefreshCode::kLongAddressChanged);
            if (!afterStop) StepProgress(kProgressBar, 1);
        }
    };

    // The steps in turn; false when the addressing stopped.
    const auto run = [&] {
        learnEngines();
        prepareLine();
        if (!searchLine()) return false;
        StepProgress(kProgressBar, kStepLarge);
        sortClaims();
        StepProgress(kProgressBar, kStepLarge);
        chooseKeepers();
        if (!giveAddresses() || !addressTheUnaddressed()) return false;
        StepProgress(kProgressBar, kStepLarge);
        readAddresses(false);
        PutBackDesignDevices(displaced);
        for (int a = 0; a < kShortAddressCount; ++a) StepProgress(kProgressBar, 1);
        CheckLoadStatus();
        // The status queries catch their own abort: a refresh that ends offline was aborted.
        RequireOnline(*this);
        return true;
    };

    try {
        if (!run()) {
            readAddresses(true);
            RequireOnline(*this);
        }
    } catch (const TransactionAborted&) {
        list.Add(0, RefreshCode::kAborted);
        OnEvent(SystemEvent::Aborted, 0);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    // After a stop too: no design device is left without a slot.
    PutBackDesignDevices(displaced);
    ClearAddresses(found);
    CompleteProgress(kProgressBar);
    EndProgress(kProgressBar);
    SetHistoryDisplaySuspended(false);
    return list.Recorded() || outOfMemory ? kRefreshReported : kRefreshNothing;
}
