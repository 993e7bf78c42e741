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
#include "network/discovery_run.h"
#include "network/refresh_run.h"
#include "network/iengine_factory.h"
#include "network/errors.h"
#include "network/transaction.h"
#include "network/transaction_addressing.h"
#include "network/ui_interfaces.h"
#include "platform/bridge/gui_bridge.h"

namespace {

using procedure::EntryAddress;
using procedure::kLastShortAddress;
using procedure::kProgressBar;
using procedure::kShortAddressCount;

constexpr int kLastSampleAddress = 63;
constexpr uint16_t kSeveralAnswered = kAnswerMultipleReply;
constexpr uint32_t kUnsetLongAddress = 0xFFFFFF;
constexpr uint32_t kFactoryLongAddress = 0xFFFFF0;
constexpr uint16_t kNoDaliType = CTransactionSampleNet::kNoDaliType;
constexpr uint16_t kLastStandardDaliType = 7;
constexpr int kProductCodeBytes = 7;  // bytes 0-6: read only for unrecognised devices

// Long address bytes (high first) of control gear and of control devices.
constexpr int kGearLongAddressByte = 34;
constexpr int kDeviceLongAddressByte = 7;

constexpr uint8_t kBroadcastQuery = 0xFF;
constexpr int kBits16 = 16;
// QUERY MISSING SHORT ADDRESS (or QUERY CONTROL GEAR) asked this often before
// no gear is taken to lack an address (or to be there).
constexpr int kUnaddressedQueries = 5;
// Collisions in answer to one random-address query before a gear other than
// the one known there is taken to answer with it.
constexpr int kOtherGearCollisions = 4;
// Samples of an address where a device is known to be before it is taken for empty.
constexpr int kSampleTries = 2;
// COMPARE at the top address asked this often before no gear is taken to be
// initialised still; TERMINATE sent this often at most until none is.
constexpr int kCompareQueries = 3;
constexpr int kTerminateRounds = 3;
// Answers of one random-address byte that must agree before it is believed,
// and the queries of it asked at most.
constexpr int kAgreeingAnswers = 2;
constexpr int kRandomByteQueries = 6;

// QUERY RANDOM ADDRESS H, M and L, each with the byte of longAddress it should answer.
std::array<std::pair<uint8_t, uint8_t>, 3> RandomAddressQueries(uint32_t longAddress) {
    const platform::addr24::Bytes bytes = platform::addr24::Split(longAddress);
    return {{{DaliCmd::kQueryRandomAddressH, bytes.high},
             {DaliCmd::kQueryRandomAddressM, bytes.middle},
             {DaliCmd::kQueryRandomAddressL, bytes.low}}};
}

void Log(CDaliSystem& system, const char* format, int shortAddress) {
    char text[96];
    std::snprintf(text, sizeof text, format, shortAddress + 1);
    system.LogDiscovery(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// The line as the runs see it

INetworkProgress& CDaliSystem::Progress() { return *this; }

bool CDaliSystem::Online() const { return IsOnline(); }

SlotState CDaliSystem::Slot(int shortAddress) {
    const CpDaliDeviceEngine* engine = GetMainSet().EngineAt(shortAddress);
    if (!engine) return {};
    return {true, engine->IsMissing() != 0, engine->IsNotRead(), GetLongAddress(engine)};
}

void CDaliSystem::ReadAddress(int shortAddress, bool foundBySearch) {
    ReadDeviceAt(shortAddress, true, DeviceTypeId::kNoType, nullptr, foundBySearch);
}

bool CDaliSystem::RefreshAddress(int shortAddress, bool expected, bool newGear, bool* longAddressChanged) {
    return RefreshDeviceAt(shortAddress, nullptr, &refreshDisplaced_, expected, newGear,
                           longAddressChanged) != CpDaliDeviceEngine::kReadIncomplete;
}

void CDaliSystem::PutBackDesignDevices() { PutBackDesignDevices(refreshDisplaced_); }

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
    // A gear still initialised by an earlier procedure (it missed that
    // TERMINATE) would draw with this RANDOMISE whatever its short address.
    Terminate();
    CTransactionRandomise randomise(initialiseData);
    RunOwnTransaction(randomise);
}

bool CDaliSystem::AnswersCollide(int shortAddress) {
    // The settings gear of one product hold apart most often.
    static constexpr std::array kSettings{
        DaliCmd::kQueryActualLevel,  DaliCmd::kQueryMaxLevel,           DaliCmd::kQueryMinLevel,
        DaliCmd::kQueryPowerOnLevel, DaliCmd::kQuerySystemFailureLevel, DaliCmd::kQueryFadeTimeRate,
        DaliCmd::kQueryGroupsLow,    DaliCmd::kQueryGroupsHigh,         DaliCmd::kQuerySceneLevel,
    };
    for (const uint8_t command : kSettings) {
        uint16_t answer = kAnswerNoReply;
        SendCommand(CTransaction::CommandAddress(shortAddress), command, kBits16, answer);
        if (answer == kSeveralAnswered) return true;
    }
    return false;
}

void CDaliSystem::Terminate() {
    uint16_t answer = kAnswerNoReply;
    SendCommand(DaliSpecial::kTerminate, 0, kBits16, answer);
}

bool CDaliSystem::AnyGearInitialised() {
    // Every gear initialised and not withdrawn answers COMPARE at the top address.
    uint16_t answer = kAnswerNoReply;
    for (const uint8_t byte :
         {DaliSpecial::kSearchAddrH, DaliSpecial::kSearchAddrM, DaliSpecial::kSearchAddrL})
        SendCommand(byte, 0xFF, kBits16, answer);
    for (int ask = 0; ask < kCompareQueries; ++ask) {
        SendCommand(DaliSpecial::kCompare, 0, kBits16, answer);
        if (answer != kAnswerNoReply) return true;
    }
    return false;
}

void CDaliSystem::EndInitialisation() {
    if (!IsOnline()) return;
    // A gear that missed the closing TERMINATE would stay initialised, and the
    // next RANDOMISE on the line (another tool's too) would draw it anew.
    for (int round = 0; round < kTerminateRounds; ++round) {
        Terminate();
        if (!AnyGearInitialised()) return;
    }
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
        CpDaliDeviceEngine* engine = GetMainSet().EngineAt(a);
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
        if (CpDaliDeviceEngine* engine = main.EngineAt(a)) engine->QueryStatus();
    }
    SetHistoryDisplaySuspended(false);
}

void CDaliSystem::GetDeviceCounts(DeviceCounts& counts) const {
    DeviceCounts c;
    const CMainDeviceEngineSet& main = manager_->GetMainSet();
    const auto dispatch = main.LockForDispatch();
    for (int a = 0; a < kShortAddressCount; ++a) {
        const CpDaliDeviceEngine* engine = main.EngineAt(a);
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

int CDaliSystem::MarkNotRead(CpDaliDeviceEngine& engine) {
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

int CDaliSystem::ReadDeviceAt(int shortAddress, bool sample, int typeIfAbsent, IDeviceEngine** engine,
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
    CpDaliDeviceEngine* current = main.EngineAt(shortAddress);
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
            if (typesIncomplete) result = MarkNotRead(*installed);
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

    if (engine) *engine = main.EngineAt(shortAddress);
    if (sample && type == DeviceTypeId::kNoType && foundBySearch)
        Log(*this, ProcedureText::kDeviceGone, shortAddress);
    if (sample && type != DeviceTypeId::kNoType && !foundBySearch)
        Log(*this, ProcedureText::kDeviceNew, shortAddress);
    return result;
}

int CDaliSystem::RefreshDeviceAt(int shortAddress, CpDaliDeviceEngine** engine) {
    const ProcedureLock procedure = LockProcedure();
    std::vector<EnginePtr> displaced;
    const CpDaliDeviceEngine* current = shortAddress >= 0 && shortAddress <= kLastShortAddress
                                            ? GetMainSet().EngineAt(shortAddress)
                                            : nullptr;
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
    CpDaliDeviceEngine* current = main.EngineAt(shortAddress);

    if (type == DeviceTypeId::kNoType) {
        if (current && !current->IsMissing()) {
            current->SetRemovable(1);
            current->SetMissing(1);
            if (engine) *engine = current;
        }
        return 0;
    }

    if (current && !current->IsMissing()) {
        const bool sameType = current->GetDeviceType() == type;
        if (sameType && (!newGear || (!current->IsNotRead() && GetLongAddress(current) == longAddress))) {
            if (engine) *engine = current;
            return RefreshPresent(shortAddress, *current, longAddress, std::move(daliTypes), typesIncomplete,
                                  longAddressChanged);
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
    if (typesIncomplete) result = MarkNotRead(*installed);
    if (engine) *engine = main.GetAt(shortAddress) == installed ? installed : nullptr;
    return result;
}

int CDaliSystem::RefreshPresent(int shortAddress, CpDaliDeviceEngine& current, uint32_t sampled,
                                std::vector<uint8_t> daliTypes, bool typesIncomplete,
                                bool* longAddressChanged) {
    if (!current.IsNotRead()) {
        const uint32_t known = GetLongAddress(&current);
        if (sampled == known) return 0;
        // The gear answering at the engine's address is taken for the engine's own: a new
        // random address (another tool's RANDOMISE) is its new long address, read into the
        // engine with the rest. The sample may have misheard it: the gear is asked again,
        // and one that does not answer whole is not read, rather than told as changed.
        uint32_t held = 0;
        if (!ConfirmedRandomAddress(shortAddress, held)) return MarkNotRead(current);
        if (held == known) return 0;
        if (longAddressChanged) *longAddressChanged = true;
    }
    // A reading that broke off before is read again.
    current.SetDaliDeviceTypes(std::move(daliTypes));
    const int read = ReadInstalled(shortAddress, current);
    return typesIncomplete ? MarkNotRead(current) : read;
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
    BeginProgress(kProgressBar);
    {
        std::lock_guard lock(onlineMovesLock_);
        onlineMoves_.clear();
        onlineGone_.clear();
    }
    DiscoveryRun run(*this, mode);
    int result = GoOnlineResult::kDone;
    const auto aborted = [&] {
        detail = GoOnlineResult::kAbortedDetail;
        result = GoOnlineResult::kAborted;
        OnEvent(SystemEvent::Aborted, 1);
    };
    try {
        if (run.Addressing()) {
            run.BeginAddressing();
            run.PrepareLine();
            for (int pass = 0;; ++pass) {
                run.SearchUntilUnique(pass);
                run.AddressFound(pass);
                if (run.Settled(pass)) break;
            }
            run.RequireGearMet();
            run.AddressTheUnaddressed();
            run.EndAddressing();
        }
        run.BeginReading();
        if (run.Reading()) run.ReadAddresses();
        CheckLoadStatus();
        // The status queries catch their own abort (and the interface is closed on it): a
        // discovery that ends offline was aborted, whichever step lost the interface.
        procedure::RequireOnline(*this);
        // Devices whose reading broke off are named: their engines hold no data of theirs.
        detail = run.NotReadDetail();
        run.RequireProgrammed();
    } catch (const procedure::Stopped& failure) {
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
    // Told whether discovery finished or not.
    std::lock_guard lock(onlineMovesLock_);
    onlineMoves_ = run.Moves();
    onlineGone_ = run.Gone();
    return result;
}

std::vector<AddressMove> CDaliSystem::GetOnlineMoves() const {
    std::lock_guard lock(onlineMovesLock_);
    return onlineMoves_;
}

std::vector<int> CDaliSystem::GetOnlineGone() const {
    std::lock_guard lock(onlineMovesLock_);
    return onlineGone_;
}

bool CDaliSystem::AddressAnswers(int shortAddress) {
    uint16_t daliType = 0;
    int firmware = 0;
    uint8_t version = 0;
    // Asked again when silent: an address is given only where nobody answers.
    return SampleAddress(shortAddress, daliType, firmware, version, nullptr, true) != DeviceTypeId::kNoType;
}

bool CDaliSystem::ConfirmedRandomAddress(int shortAddress, uint32_t& longAddress) {
    std::array<uint8_t, 3> bytes{};
    std::size_t at = 0;
    for (const auto& [command, unused] : RandomAddressQueries(0)) {
        // A byte is believed when two answers in a row agree; silence and a
        // collision prove nothing.
        uint16_t last = kAnswerNoReply;
        int agreeing = 0;
        for (int ask = 0; ask < kRandomByteQueries && agreeing < kAgreeingAnswers; ++ask) {
            uint16_t answer = kAnswerNoReply;
            SendCommand(CTransaction::CommandAddress(shortAddress), command, kBits16, answer);
            if (answer > 0xFF) {
                agreeing = 0;
            } else {
                agreeing = answer == last ? agreeing + 1 : 1;
            }
            last = answer;
        }
        if (agreeing < kAgreeingAnswers) return false;
        bytes[at++] = static_cast<uint8_t>(last);
    }
    longAddress = platform::addr24::Join(bytes[0], bytes[1], bytes[2]);
    return true;
}

bool CDaliSystem::HoldsRandomAddress(int shortAddress, uint32_t longAddress) {
    bool collided = false;
    for (const auto& [command, expected] : RandomAddressQueries(longAddress)) {
        uint16_t answer = kAnswerNoReply;
        SendCommand(CTransaction::CommandAddress(shortAddress), command, kBits16, answer);
        if (answer != expected && answer != kSeveralAnswered) return false;
        collided = collided || answer == kSeveralAnswered;
    }
    // A collision cannot tell a twin among the gear at the address from gear
    // that merely share it.
    return !collided || AnswersAtSearchAddress(shortAddress, longAddress);
}

bool CDaliSystem::AnswersAtSearchAddress(int shortAddress, uint32_t longAddress) {
    // Only the gear at the short address initialised: of them, only those
    // whose random address is the search address answer QUERY SHORT ADDRESS.
    const uint8_t initialise = CTransaction::CommandAddress(shortAddress);
    const platform::addr24::Bytes bytes = platform::addr24::Split(longAddress);
    uint16_t answer = kAnswerNoReply;
    Terminate();
    SendCommand(DaliSpecial::kInitialise, initialise, kBits16, answer);
    SendCommand(DaliSpecial::kSearchAddrH, bytes.high, kBits16, answer);
    SendCommand(DaliSpecial::kSearchAddrM, bytes.middle, kBits16, answer);
    SendCommand(DaliSpecial::kSearchAddrL, bytes.low, kBits16, answer);
    SendCommand(DaliSpecial::kQueryShortAddress, 0, kBits16, answer);
    Terminate();
    return answer == initialise || answer == kSeveralAnswered;
}

bool CDaliSystem::OtherGearAt(int shortAddress, uint32_t longAddress) {
    for (const auto& [command, expected] : RandomAddressQueries(longAddress)) {
        // Two gear collide at every ask, a gear that garbled its answer once
        // answers its byte the next time.
        int collisions = 0;
        for (int ask = 0; ask < kUnaddressedQueries + kOtherGearCollisions; ++ask) {
            uint16_t answer = kAnswerNoReply;
            SendCommand(CTransaction::CommandAddress(shortAddress), command, kBits16, answer);
            if (answer == expected) break;
            if (answer == kSeveralAnswered && ++collisions < kOtherGearCollisions) continue;
            if (answer != kAnswerNoReply) return true;
        }
    }
    return false;
}

bool CDaliSystem::RedrawSharedRandomAddresses(const CpAddressArray& found) {
    std::array<bool, kShortAddressCount> drawn{};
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
            if (address >= 0 && !drawn[static_cast<std::size_t>(address)]) {
                Randomise(CTransaction::CommandAddress(address));
                drawn[static_cast<std::size_t>(address)] = true;
            }
            redrawn = true;
        }
    }
    // The holders of a shared random address are found by asking every short
    // address, those where a search met another gear too (a twin may share
    // its short address with it); each draws anew at its own short address.
    for (const uint32_t longAddress : shared) {
        for (int a = 0; a < kShortAddressCount; ++a) {
            if (drawn[static_cast<std::size_t>(a)] || !HoldsRandomAddress(a, longAddress)) continue;
            Randomise(CTransaction::CommandAddress(a));
            drawn[static_cast<std::size_t>(a)] = true;
        }
    }
    return redrawn;
}

// ---------------------------------------------------------------------------
// Refresh

int CDaliSystem::Refresh(std::span<int32_t> entries) {
    if (!IsOnline()) return kRefreshNothing;
    const ProcedureLock procedure = LockProcedure();
    RefreshRun run(*this, entries);
    run.Begin();
    try {
        run.LearnEngines();
        run.PrepareLine();
        bool stopped = false;
        try {
            run.Address();
        } catch (const procedure::Stopped&) {
            // The step listed why; the engines still come to hold what the
            // gear at their addresses hold.
            stopped = true;
        }
        EndInitialisation();
        run.ReadAddresses(stopped);
        if (!stopped) {
            run.PutBackDesignDevices();
            run.CheckStatus();
        }
        // The status queries catch their own abort: a refresh that ends offline was aborted.
        procedure::RequireOnline(*this);
    } catch (const TransactionAborted&) {
        run.Aborted();
        OnEvent(SystemEvent::Aborted, 0);
    } catch (const std::bad_alloc&) {
        run.OutOfMemory();
    }
    return run.End();
}
