/*
 * Runs a Refresh of the line over the 63 short addresses. What the engines hold is copied into the
 * table, a search adds which gear claims which address, and the table picks one keeper per address
 * and queues the others. Queued gear gets free addresses from a cursor that only moves up, and
 * then the addresses are read into the engines. LearnEngines must come before the keepers are
 * chosen, because that choice compares claims with the known long addresses. Findings go to the
 * entry list, and a step that cannot go on lists its entry before it throws Stopped.
 */
#include "network/refresh_run.h"

#include <algorithm>

#include "network/network_progress.h"

using procedure::EntryAddress;
using procedure::kProgressBar;
using procedure::kShortAddressCount;
using procedure::Stopped;

namespace {

constexpr int kRangeRefresh = 242;
constexpr int kStepSmall = 2;
constexpr int kStepLarge = 15;
constexpr uint16_t kSeveralAnswered = kAnswerMultipleReply;
constexpr int kRemoveAddress = CTransactionPhilipsAddress::kRemoveShortAddress;
constexpr uint8_t kNoAddress = RefreshTable::kNoAddress;

// Old address in the high byte, new one in the low byte: a move from 5 to 12 gives 5 * 256 + 12 =
// 1292. kNoAddress takes the place of a side that has no address.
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
        // An answer of 0x07 decodes to address 3; 0x06 has its lowest bit clear and gives -1. Such
        // an entry becomes neither a claim nor a waiting gear. Claims stay in search order, on
        // which the default keeper depends.
        const int address = EntryAddress(entry->GetShortAddress());
        if (address >= 0) At(address).claims.push_back(longAddress);
    }
}

std::vector<int> RefreshTable::ChooseKeepers() {
    std::vector<int> suspected;
    for (int address = 0; address < kShortAddressCount; ++address) {
        RefreshAddress& here = At(address);
        const std::vector<uint32_t>& claim = here.claims;
        // One, however many gear claim the address: the others are queued below to move away. The
        // count tells Taken that the address is in use.
        if (!claim.empty()) here.claimCount = 1;
        here.unconfirmed = claim.empty() && here.known && !here.missing;
        if (claim.empty()) continue;
        // The last claim keeps the address unless the address is trusted and one of the claims has
        // the known long address. With 0x100 known and claims 0x100 and 0x200, the keeper is
        // 0x100, and 0x200 is queued with this address as its origin.
        std::size_t keeper = claim.size() - 1;
        if (here.Trusted()) {
            for (std::size_t i = 0; i < claim.size(); ++i) {
                if (claim[i] == here.knownLong) keeper = i;
            }
        }
        for (std::size_t i = 0; i < claim.size(); ++i) {
            if (i != keeper) needAddress_.push_back({claim[i], static_cast<uint8_t>(address)});
        }
        // No claim matched the known long address, for example 0x100 known and 0x200 the single
        // claim. This is a suspicion from the search alone; RefreshRun::ChooseKeepers asks the
        // gear before it reports a change.
        if (here.Trusted() && claim[keeper] != here.knownLong) {
            here.changeSuspected = true;
            suspected.push_back(address);
        }
    }
    return suspected;
}

bool RefreshTable::Taken(int address, const std::function<bool(int)>& answers) {
    RefreshAddress& here = At(address);
    // The search can miss a gear, and giving its address away would put two gear on it. So an
    // unclaimed address is asked on the line first, and the flag keeps it to one question even
    // when the answer was silence.
    if (here.claimCount == 0 && !here.asked) {
        here.asked = true;
        here.unconfirmed = false;
        if (answers(address)) here.claimCount = 1;
    }
    return here.claimCount != 0;
}

int RefreshTable::NextFree(int from, const std::function<bool(int)>& answers) {
    // Returns the starting address itself if it is free, and kShortAddressCount when none is left.
    // The same address comes back on the next call until Given has marked it.
    int address = std::max(from, 0);
    while (address < kShortAddressCount && Taken(address, answers)) ++address;
    return address;
}

// Raising the count makes Taken report the address as used without asking the line. The flag later
// tells ReadAddress that the gear there is new.
void RefreshTable::Given(int address) {
    RefreshAddress& there = At(address);
    there.given = true;
    ++there.claimCount;
}

// ---------------------------------------------------------------------------
// RefreshRun

RefreshRun::RefreshRun(IProcedureLine& line, std::span<int32_t> entries) : line_(line), list_(entries) {}

void RefreshRun::Begin() {
    // End lifts this suspension and closes the bar, so a run that has begun needs End on its
    // failing paths too.
    line_.SetHistoryDisplaySuspended(true);
    line_.Progress().BeginProgress(kProgressBar);
    line_.Progress().SetProgressRange(kProgressBar, 0, kRangeRefresh, kRangeRefresh,
                                      ProcedureText::kEvaluating);
    line_.Progress().StepProgress(kProgressBar, 1);
}

void RefreshRun::LearnEngines() {
    for (int a = 0; a < kShortAddressCount; ++a) {
        // A snapshot from before the run changes anything. ReadAddress asks for the slot again
        // where it needs the present state.
        const SlotState slot = line_.Slot(a);
        RefreshAddress& here = table_.At(a);
        here.known = slot.known;
        here.missing = slot.known && slot.missing;
        here.notRead = slot.Present() && slot.notRead;
        here.knownLong = slot.longAddress;
    }
    line_.Progress().StepProgress(kProgressBar, kStepSmall);
    line_.Progress().StepProgress(kProgressBar, kStepSmall);
}

void RefreshRun::PrepareLine() {
    // Gear at an unset random address keep their short address: they draw
    // anew at it once the search met them.
    line_.Progress().StepProgress(kProgressBar, kStepSmall);
    // Done before the search, so that the search meets this gear at its newly drawn random
    // addresses.
    line_.Randomise(procedure::kUnaddressedOnly);
    line_.Progress().StepProgress(kProgressBar, kStepSmall);
}

void RefreshRun::SearchLine() {
    // One search: it asks again what a lost answer hid, and every address
    // is sampled after it. A failed search counts as no devices found.
    const auto search = [this] {
        if (line_.SearchAddresses(procedure::kAllDevices, found_, procedure::kNoRandomise, nullptr) < 0)
            found_.clear();
    };
    search();
    // Counts from 1 because the first search is already done: with kMaxRounds at 5 there are at
    // most four redraws and five searches. The last result is used without another check for
    // shared random addresses.
    for (int round = 1; round < procedure::kMaxRounds && line_.RedrawSharedRandomAddresses(found_); ++round) {
        line_.Randomise(procedure::kUnaddressedOnly);
        found_.clear();
        search();
    }
    for (const auto& entry : found_) {
        // Gear that share a long address cannot be given short addresses one by one. The run stops
        // here, before it has assigned any.
        if (entry->GetShortAddress() == kSeveralAnswered) {
            list_.Add(entry->GetLongAddress(), RefreshCode::kDuplicateLongAddress);
            throw Stopped{};
        }
    }
    line_.Progress().StepProgress(kProgressBar, kStepLarge);
}

void RefreshRun::SortClaims() {
    table_.SortClaims(found_);
    line_.Progress().StepProgress(kProgressBar, kStepLarge);
}

void RefreshRun::ChooseKeepers() {
    for (const int address : table_.ChooseKeepers()) {
        // Told only of a gear that holds another long address when asked at
        // its short address; one that does not answer whole is asked again
        // by its reading.
        uint32_t held = 0;
        // If 0x100 is known, the search showed 0x200 and the gear now answers 0x100, nothing is
        // listed.
        if (!line_.ConfirmedRandomAddress(address, held) || held == table_.At(address).knownLong) continue;
        list_.Add(static_cast<uint32_t>(address), RefreshCode::kLongAddressChanged);
        // Keeps ReadAddress from listing the same change a second time.
        table_.At(address).changeListed = true;
    }
    for (int a = 0; a < kShortAddressCount; ++a) line_.Progress().StepProgress(kProgressBar, 1);
}

bool RefreshRun::Answers(int address) { return line_.AddressAnswers(address); }

// Expects the cursor on an address already found free and below kShortAddressCount. The table and
// the cursor move on only after the gear's new address has been verified.
void RefreshRun::GiveCursor(uint32_t longAddress, uint8_t from) {
    if (line_.AssignShortAddress(longAddress, cursor_) != 1) {
        list_.Add(longAddress, RefreshCode::kNotProgrammed);
        throw Stopped{};
    }
    list_.Add(MoveDetail(from, static_cast<uint8_t>(cursor_)), RefreshCode::kAddressMoved);
    table_.Given(cursor_);
    ++cursor_;
}

void RefreshRun::GiveAddresses() {
    const auto answers = [this](int address) { return Answers(address); };
    // A reference into the table, held across the loop. Nothing called in the loop may add to the
    // queue.
    const std::vector<Waiting>& waiting = table_.NeedAddress();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        cursor_ = table_.NextFree(cursor_, answers);
        if (cursor_ >= kShortAddressCount) {
            // With five waiting and no free address from the fourth on, i is 3 and 2 is listed.
            // Those two then lose their short address, so that they do not go on sharing it with
            // its keeper.
            list_.Add(static_cast<uint32_t>(waiting.size() - i), RefreshCode::kNoAddressLeft);
            for (std::size_t j = i; j < waiting.size(); ++j) {
                if (line_.AssignShortAddress(waiting[j].longAddress, kRemoveAddress) != 1) {
                    list_.Add(waiting[j].longAddress, RefreshCode::kNotProgrammed);
                    throw Stopped{};
                }
                if (waiting[j].from != kNoAddress)
                    list_.Add(MoveDetail(waiting[j].from, kNoAddress), RefreshCode::kAddressMoved);
            }
            return;
        }
        GiveCursor(waiting[i].longAddress, waiting[i].from);
    }
}

void RefreshRun::AddressTheUnaddressed() {
    const auto answers = [this](int address) { return Answers(address); };
    // The cursor goes on from where GiveAddresses left it; addresses below it are not tried again.
    bool unaddressed = cursor_ < kShortAddressCount && line_.AnyUnaddressedGear();
    // A search can miss gear, so it is repeated while some still answers without an address, for
    // at most kCheckPasses passes.
    for (int check = 0; check < procedure::kCheckPasses && unaddressed && cursor_ < kShortAddressCount;
         ++check) {
        CpAddressArray more;
        line_.SearchAddresses(procedure::kUnaddressedOnly, more, procedure::kNoRandomise, nullptr);
        for (const auto& entry : more) {
            while (cursor_ < kShortAddressCount && table_.Taken(cursor_, answers)) ++cursor_;
            if (cursor_ >= kShortAddressCount) break;
            GiveCursor(entry->GetLongAddress(), kNoAddress);
        }
        unaddressed = line_.AnyUnaddressedGear();
    }
    if (unaddressed) {
        CpAddressArray more;
        // Gear is known to be answering, yet the search may return 0 or -1; at least 1 is listed
        // then.
        const int left = std::max(
            line_.SearchAddresses(procedure::kUnaddressedOnly, more, procedure::kNoRandomise, nullptr), 1);
        list_.Add(static_cast<uint32_t>(left),
                  cursor_ < kShortAddressCount ? RefreshCode::kNotAddressed : RefreshCode::kNoAddressLeft);
    }
    line_.Progress().StepProgress(kProgressBar, kStepLarge);
}

// Each step works on the result of the one before. A Stopped thrown on the way leaves the later
// steps undone, so the table may be incomplete; ReadAddresses takes afterStop for that case.
void RefreshRun::Address() {
    SearchLine();
    SortClaims();
    ChooseKeepers();
    GiveAddresses();
    AddressTheUnaddressed();
}

void RefreshRun::ReadAddresses(bool afterStop) {
    line_.Progress().SetProgressText(kProgressBar, ProcedureText::kReading);
    for (int a = 0; a < kShortAddressCount; ++a) {
        procedure::RequireOnline(line_);
        ReadAddress(a, afterStop);
        if (!afterStop) line_.Progress().StepProgress(kProgressBar, 1);
    }
}

void RefreshRun::ReadAddress(int address, bool afterStop) {
    const RefreshAddress& here = table_.At(address);
    // Taken before RefreshAddress, which can change the slot. The last check compares it with the
    // slot afterwards to find a device that has gone.
    const bool present = line_.Slot(address).Present();
    // After a stop the claims may not have been sorted, so the engine's own state decides.
    // Otherwise a claim is enough, or an engine that was present when the run began.
    const bool expected = afterStop ? present : !here.claims.empty() || (here.known && !here.missing);
    const bool given = !afterStop && here.given;
    bool changed = false;
    const bool whole = line_.RefreshAddress(address, expected, given, &changed);
    const auto detail = static_cast<uint32_t>(address);
    if (!whole)
        // Two gear answering alike (one random address too) pass for one, and
        // collide on the settings they hold apart.
        list_.Add(detail,
                  line_.AnswersCollide(address) ? RefreshCode::kNotReadShared : RefreshCode::kNotRead);
    // A new long address the search did not show (it missed the gear) is reported too.
    if (changed && (afterStop || !here.changeListed)) list_.Add(detail, RefreshCode::kLongAddressChanged);
    // A gear that answered before, or was just given the address, and answers no more.
    if ((present || given) && !line_.Slot(address).Present()) list_.Add(detail, RefreshCode::kDeviceGone);
}

void RefreshRun::PutBackDesignDevices() { line_.PutBackDesignDevices(); }

void RefreshRun::CheckStatus() {
    for (int a = 0; a < kShortAddressCount; ++a) line_.Progress().StepProgress(kProgressBar, 1);
    line_.CheckLoadStatus();
}

void RefreshRun::Aborted() { list_.Add(0, RefreshCode::kAborted); }

int RefreshRun::End() {
    // After a stop too: no design device is left without a slot.
    line_.PutBackDesignDevices();
    found_.clear();
    line_.Progress().CompleteProgress(kProgressBar);
    line_.Progress().EndProgress(kProgressBar);
    line_.SetHistoryDisplaySuspended(false);
    // Running out of memory counts as something to report even when the list holds no entry.
    return list_.Recorded() || outOfMemory_ ? kRefreshReported : kRefreshNothing;
}
