#include "network/refresh_run.h"

#include <algorithm>

#include "network/dali_system.h"
#include "network/iengine_factory.h"

using procedure::EntryAddress;
using procedure::kProgressBar;
using procedure::kShortAddressCount;

namespace {

constexpr int kRangeRefresh = 242;
constexpr int kStepSmall = 2;
constexpr int kStepLarge = 15;
constexpr uint16_t kSeveralAnswered = kAnswerMultipleReply;
constexpr int kRemoveAddress = CTransactionPhilipsAddress::kRemoveShortAddress;
constexpr uint8_t kNoAddress = RefreshTable::kNoAddress;

constexpr uint32_t MoveDetail(uint8_t from, uint8_t to) { return (uint32_t{from} << 8) | to; }

}  // namespace

// ---------------------------------------------------------------------------
// RefreshTable

void RefreshTable::SortClaims(const CpAddressArray& found) {
    for (const auto& entry : found) {
        const uint32_t longAddress = entry->GetLongAddress();
        if (entry->GetShortAddress() == CpAddresses::kNoShortAddress) {
            needAddress_.push_back({longAddress, kNoAddress});
            continue;
        }
        const int address = EntryAddress(entry->GetShortAddress());
        if (address >= 0) At(address).claims.push_back(longAddress);
    }
}

void RefreshTable::ChooseKeepers(EntryList& list) {
    for (int address = 0; address < kShortAddressCount; ++address) {
        RefreshAddress& here = At(address);
        const std::vector<uint32_t>& claim = here.claims;
        if (!claim.empty()) here.claimCount = 1;
        here.unconfirmed = claim.empty() && here.known && !here.missing;
        if (claim.empty()) continue;
        std::size_t keeper = claim.size() - 1;
        if (here.Trusted()) {
            for (std::size_t i = 0; i < claim.size(); ++i) {
                if (claim[i] == here.knownLong) keeper = i;
            }
        }
        for (std::size_t i = 0; i < claim.size(); ++i) {
            if (i != keeper) needAddress_.push_back({claim[i], static_cast<uint8_t>(address)});
        }
        if (here.Trusted() && claim[keeper] != here.knownLong) {
            list.Add(static_cast<uint32_t>(address), RefreshCode::kLongAddressChanged);
            here.changeListed = true;
        }
    }
}

bool RefreshTable::Taken(int address, const std::function<bool(int)>& answers) {
    RefreshAddress& here = At(address);
    if (here.claimCount == 0 && here.unconfirmed) {
        here.unconfirmed = false;
        if (answers(address)) here.claimCount = 1;
    }
    return here.claimCount != 0;
}

int RefreshTable::NextFree(int from, const std::function<bool(int)>& answers) {
    int address = std::max(from, 0);
    while (address < kShortAddressCount && Taken(address, answers)) ++address;
    return address;
}

void RefreshTable::Given(int address) {
    RefreshAddress& there = At(address);
    there.given = true;
    ++there.claimCount;
}

// ---------------------------------------------------------------------------
// RefreshRun

RefreshRun::RefreshRun(CDaliSystem& system, std::span<int32_t> entries) : system_(system), list_(entries) {}

void RefreshRun::Begin() {
    system_.SetHistoryDisplaySuspended(true);
    system_.BeginProgress(kProgressBar);
    system_.SetProgressRange(kProgressBar, 0, kRangeRefresh, kRangeRefresh, ProcedureText::kEvaluating);
    system_.StepProgress(kProgressBar, 1);
}

void RefreshRun::LearnEngines() {
    CMainDeviceEngineSet& main = system_.GetMainSet();
    for (int a = 0; a < kShortAddressCount; ++a) {
        const CpDaliDeviceEngine* engine = main.EngineAt(a);
        RefreshAddress& here = table_.At(a);
        here.known = engine != nullptr;
        here.missing = engine && engine->IsMissing();
        here.notRead = engine && !engine->IsMissing() && engine->IsNotRead();
    }
    system_.StepProgress(kProgressBar, kStepSmall);
    for (int a = 0; a < kShortAddressCount; ++a)
        table_.At(a).knownLong = CDaliSystem::GetLongAddress(main.EngineAt(a));
    system_.StepProgress(kProgressBar, kStepSmall);
}

void RefreshRun::PrepareLine() {
    // Gear at an unset random address keep their short address: they draw
    // anew at it once the search met them.
    system_.StepProgress(kProgressBar, kStepSmall);
    system_.Randomise(procedure::kUnaddressedOnly);
    system_.StepProgress(kProgressBar, kStepSmall);
}

bool RefreshRun::SearchLine() {
    // One search: it asks again what a lost answer hid, and every address
    // is sampled after it. A failed search counts as no devices found.
    const auto search = [this] {
        if (system_.SearchAddresses(procedure::kAllDevices, found_, procedure::kNoRandomise) < 0)
            CDaliSystem::ClearAddresses(found_);
    };
    search();
    for (int round = 1; round < procedure::kMaxRounds && system_.RedrawSharedRandomAddresses(found_);
         ++round) {
        system_.Randomise(procedure::kUnaddressedOnly);
        CDaliSystem::ClearAddresses(found_);
        search();
    }
    for (const auto& entry : found_) {
        if (entry->GetShortAddress() == kSeveralAnswered) {
            list_.Add(entry->GetLongAddress(), RefreshCode::kDuplicateLongAddress);
            return false;
        }
    }
    system_.StepProgress(kProgressBar, kStepLarge);
    return true;
}

void RefreshRun::SortClaims() {
    table_.SortClaims(found_);
    system_.StepProgress(kProgressBar, kStepLarge);
}

void RefreshRun::ChooseKeepers() {
    table_.ChooseKeepers(list_);
    for (int a = 0; a < kShortAddressCount; ++a) system_.StepProgress(kProgressBar, 1);
}

bool RefreshRun::Answers(int address) {
    uint16_t daliType = 0;
    int firmware = 0;
    uint8_t version = 0;
    return system_.SampleAddress(address, daliType, firmware, version, nullptr, true) !=
           DeviceTypeId::kNoType;
}

bool RefreshRun::GiveCursor(uint32_t longAddress, uint8_t from) {
    if (system_.AssignShortAddress(longAddress, cursor_) != 1) {
        list_.Add(longAddress, RefreshCode::kNotProgrammed);
        return false;
    }
    list_.Add(MoveDetail(from, static_cast<uint8_t>(cursor_)), RefreshCode::kAddressMoved);
    table_.Given(cursor_);
    ++cursor_;
    return true;
}

bool RefreshRun::GiveAddresses() {
    const auto answers = [this](int address) { return Answers(address); };
    const std::vector<Waiting>& waiting = table_.NeedAddress();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        cursor_ = table_.NextFree(cursor_, answers);
        if (cursor_ >= kShortAddressCount) {
            list_.Add(static_cast<uint32_t>(waiting.size() - i), RefreshCode::kNoAddressLeft);
            for (std::size_t j = i; j < waiting.size(); ++j) {
                if (system_.AssignShortAddress(waiting[j].longAddress, kRemoveAddress) != 1) {
                    list_.Add(waiting[j].longAddress, RefreshCode::kNotProgrammed);
                    return false;
                }
                if (waiting[j].from != kNoAddress)
                    list_.Add(MoveDetail(waiting[j].from, kNoAddress), RefreshCode::kAddressMoved);
            }
            return true;
        }
        if (!GiveCursor(waiting[i].longAddress, waiting[i].from)) return false;
    }
    return true;
}

bool RefreshRun::AddressTheUnaddressed() {
    const auto answers = [this](int address) { return Answers(address); };
    bool unaddressed = cursor_ < kShortAddressCount && system_.AnyUnaddressedGear();
    for (int check = 0; check < procedure::kCheckPasses && unaddressed && cursor_ < kShortAddressCount;
         ++check) {
        CpAddressArray more;
        system_.SearchAddresses(procedure::kUnaddressedOnly, more, procedure::kNoRandomise);
        for (const auto& entry : more) {
            while (cursor_ < kShortAddressCount &&
                   (table_.Taken(cursor_, answers) || system_.AddressAnswers(cursor_)))
                ++cursor_;
            if (cursor_ >= kShortAddressCount) break;
            if (!GiveCursor(entry->GetLongAddress(), kNoAddress)) return false;
        }
        unaddressed = system_.AnyUnaddressedGear();
    }
    if (unaddressed) {
        CpAddressArray more;
        const int left =
            std::max(system_.SearchAddresses(procedure::kUnaddressedOnly, more, procedure::kNoRandomise), 1);
        list_.Add(static_cast<uint32_t>(left),
                  cursor_ < kShortAddressCount ? RefreshCode::kNotAddressed : RefreshCode::kNoAddressLeft);
    }
    system_.StepProgress(kProgressBar, kStepLarge);
    return true;
}

void RefreshRun::ReadAddresses(bool afterStop) {
    system_.SetProgressText(kProgressBar, ProcedureText::kReading);
    CMainDeviceEngineSet& main = system_.GetMainSet();
    for (int a = 0; a < kShortAddressCount; ++a) {
        procedure::RequireOnline(system_);
        const RefreshAddress& here = table_.At(a);
        const CpDaliDeviceEngine* engine = main.EngineAt(a);
        const bool expected = afterStop ? engine && !engine->IsMissing()
                                        : !here.claims.empty() || (here.known && !here.missing);
        bool changed = false;
        if (system_.RefreshDeviceAt(a, nullptr, &displaced_, expected, !afterStop && here.given, &changed) ==
            CpDaliDeviceEngine::kReadIncomplete)
            list_.Add(static_cast<uint32_t>(a), RefreshCode::kNotRead);
        // A new long address the search did not show (it missed the gear) is reported too.
        if (changed && (afterStop || !here.changeListed))
            list_.Add(static_cast<uint32_t>(a), RefreshCode::kLongAddressChanged);
        if (!afterStop) system_.StepProgress(kProgressBar, 1);
    }
}

void RefreshRun::PutBackDesignDevices() { system_.PutBackDesignDevices(displaced_); }

void RefreshRun::CheckStatus() {
    for (int a = 0; a < kShortAddressCount; ++a) system_.StepProgress(kProgressBar, 1);
    system_.CheckLoadStatus();
}

void RefreshRun::Aborted() {
    list_.Add(0, RefreshCode::kAborted);
    system_.OnEvent(SystemEvent::Aborted, 0);
}

int RefreshRun::End() {
    // After a stop too: no design device is left without a slot.
    system_.PutBackDesignDevices(displaced_);
    CDaliSystem::ClearAddresses(found_);
    system_.CompleteProgress(kProgressBar);
    system_.EndProgress(kProgressBar);
    system_.SetHistoryDisplaySuspended(false);
    return list_.Recorded() || outOfMemory_ ? kRefreshReported : kRefreshNothing;
}
