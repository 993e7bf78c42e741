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

std::vector<int> RefreshTable::ChooseKeepers() {
    std::vector<int> suspected;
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
            here.changeSuspected = true;
            suspected.push_back(address);
        }
    }
    return suspected;
}

bool RefreshTable::Taken(int address, const std::function<bool(int)>& answers) {
    RefreshAddress& here = At(address);
    if (here.claimCount == 0 && !here.asked) {
        here.asked = true;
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
        const CpDaliDeviceEngine* engine = main.GetAt(a);
        RefreshAddress& here = table_.At(a);
        here.known = engine != nullptr;
        here.missing = engine && engine->IsMissing();
        here.notRead = engine && !engine->IsMissing() && engine->IsNotRead();
    }
    system_.StepProgress(kProgressBar, kStepSmall);
    for (int a = 0; a < kShortAddressCount; ++a)
        table_.At(a).knownLong = CDaliSystem::GetLongAddress(main.GetAt(a));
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
    for (const int address : table_.ChooseKeepers()) {
        // Told only of a gear that holds another long address when asked at
        // its short address; one that does not answer whole is asked again
        // by its reading.
        uint32_t held = 0;
        if (!system_.ConfirmedRandomAddress(address, held) || held == table_.At(address).knownLong) continue;
        list_.Add(static_cast<uint32_t>(address), RefreshCode::kLongAddressChanged);
        table_.At(address).changeListed = true;
    }
    for (int a = 0; a < kShortAddressCount; ++a) system_.StepProgress(kProgressBar, 1);
}

bool RefreshRun::Answers(int address) { return system_.AddressAnswers(address); }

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
            while (cursor_ < kShortAddressCount && table_.Taken(cursor_, answers)) ++cursor_;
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
    for (int a = 0; a < kShortAddressCount; ++a) {
        procedure::RequireOnline(system_);
        ReadAddress(a, afterStop);
        if (!afterStop) system_.StepProgress(kProgressBar, 1);
    }
}

void RefreshRun::ReadAddress(int address, bool afterStop) {
    const RefreshAddress& here = table_.At(address);
    const CpDaliDeviceEngine* engine = system_.GetMainSet().GetAt(address);
    const bool present = engine && !engine->IsMissing();
    const bool expected = afterStop ? present : !here.claims.empty() || (here.known && !here.missing);
    const bool given = !afterStop && here.given;
    bool changed = false;
    const int read = system_.RefreshDeviceAt(address, nullptr, &displaced_, expected, given, &changed);
    const auto detail = static_cast<uint32_t>(address);
    if (read == CpDaliDeviceEngine::kReadIncomplete)
        // Two gear answering alike (one random address too) pass for one, and
        // collide on the settings they hold apart.
        list_.Add(detail,
                  system_.AnswersCollide(address) ? RefreshCode::kNotReadShared : RefreshCode::kNotRead);
    // A new long address the search did not show (it missed the gear) is reported too.
    if (changed && (afterStop || !here.changeListed)) list_.Add(detail, RefreshCode::kLongAddressChanged);
    // A gear that answered before, or was just given the address, and answers no more.
    engine = system_.GetMainSet().GetAt(address);
    const bool answers = engine && !engine->IsMissing();
    if ((present || given) && !answers) list_.Add(detail, RefreshCode::kDeviceGone);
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
