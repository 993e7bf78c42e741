#include "network/discovery_run.h"

#include <algorithm>

#include "network/network_progress.h"

using procedure::EntryAddress;
using procedure::kProgressBar;
using procedure::kShortAddressCount;
using procedure::Stopped;

namespace {

// Progress of going online: the range of each mode, and the steps of the
// duplicate check.
constexpr int kRangeAddressing = 18;
constexpr int kRangeAddressingAndReading = 80;
constexpr int kRangeReading = 63;
constexpr int kStepsAfterRounds = procedure::kMaxRounds;

std::size_t At(int address) { return static_cast<std::size_t>(address); }

}  // namespace

// ---------------------------------------------------------------------------
// DiscoveryTable

const DiscoveredGear* DiscoveryTable::Find(uint32_t longAddress) const {
    const auto it = std::lower_bound(gear_.begin(), gear_.end(), longAddress,
                                     [](const DiscoveredGear& g, uint32_t l) { return g.longAddress < l; });
    return it != gear_.end() && it->longAddress == longAddress ? &*it : nullptr;
}

DiscoveredGear& DiscoveryTable::Row(uint32_t longAddress, int address) {
    const auto it = std::lower_bound(gear_.begin(), gear_.end(), longAddress,
                                     [](const DiscoveredGear& g, uint32_t l) { return g.longAddress < l; });
    if (it != gear_.end() && it->longAddress == longAddress) return *it;
    return *gear_.insert(it, DiscoveredGear{longAddress, address, address, -1});
}

void DiscoveryTable::MarkOccupied() {
    for (DiscoveredAddress& a : at_) a.occupied = false;
    for (const DiscoveredGear& g : gear_)
        if (g.now >= 0) at_[At(g.now)].occupied = true;
}

std::vector<NeedsAddress> DiscoveryTable::Meet(const CpAddressArray& found, bool forgetUnmet) {
    for (DiscoveredAddress& a : at_) a.count = 0;
    if (forgetUnmet) {
        for (DiscoveredGear& g : gear_) g.now = -1;
    }
    // The keeper's long address at each address; -1 none yet.
    std::array<int64_t, kShortAddressCount> keeper;
    keeper.fill(-1);
    for (const auto& entry : found) {
        const int address = EntryAddress(entry->GetShortAddress());
        DiscoveredGear& gear = Row(entry->GetLongAddress(), address);
        gear.now = address;
        if (address < 0) continue;
        DiscoveredAddress& here = at_[At(address)];
        ++here.count;
        here.seen = true;
        int64_t& kept = keeper[At(address)];
        const bool ownedBefore = gear.original == address;
        const bool keeperOwned = kept >= 0 && Find(static_cast<uint32_t>(kept))->original == address;
        if (kept < 0 || ownedBefore || !keeperOwned) kept = gear.longAddress;
    }
    MarkOccupied();
    std::vector<NeedsAddress> needs;
    for (const auto& entry : found) {
        const int address = EntryAddress(entry->GetShortAddress());
        if (address >= 0 && keeper[At(address)] == static_cast<int64_t>(entry->GetLongAddress())) continue;
        needs.push_back({entry->GetLongAddress(), address});
    }
    return needs;
}

void DiscoveryTable::MeetUnaddressed(uint32_t longAddress) {
    Row(longAddress, -1);
    MarkOccupied();
}

int DiscoveryTable::NextFree(int from) const {
    int address = std::max(from, 0);
    while (address < kShortAddressCount && (at_[At(address)].count != 0 || at_[At(address)].occupied))
        ++address;
    return address;
}

bool DiscoveryTable::Held(int address) const { return at_[At(address)].occupied; }

bool DiscoveryTable::Holds(uint32_t longAddress) const {
    const DiscoveredGear* gear = Find(longAddress);
    return gear && gear->now >= 0;
}

std::vector<std::pair<int, uint32_t>> DiscoveryTable::HeldAlone() const {
    std::vector<std::pair<int, uint32_t>> alone;
    for (const DiscoveredGear& g : gear_)
        if (g.now >= 0 && at_[At(g.now)].count == 1) alone.emplace_back(g.now, g.longAddress);
    return alone;
}

void DiscoveryTable::Count(int address) { ++at_[At(address)].count; }

void DiscoveryTable::Uncount(int address) {
    if (at_[At(address)].count > 0) --at_[At(address)].count;
}

void DiscoveryTable::Given(uint32_t longAddress, int address) {
    DiscoveredGear& gear = Row(longAddress, -1);
    gear.given = address;
    gear.now = address;
    DiscoveredAddress& here = at_[At(address)];
    here.occupied = true;
    here.seen = true;
    ++here.count;
}

std::vector<AddressMove> DiscoveryTable::Moves() const {
    std::vector<AddressMove> moves;
    for (const DiscoveredGear& g : gear_) {
        if (g.given >= 0 && g.original >= 0 && g.original != g.given)
            moves.push_back({static_cast<uint8_t>(g.original), static_cast<uint8_t>(g.given)});
    }
    return moves;
}

// ---------------------------------------------------------------------------
// DiscoveryRun

DiscoveryRun::DiscoveryRun(IProcedureLine& line, int mode)
    : line_(line),
      mode_(mode),
      addressing_(mode == GoOnlineMode::kAddressOnly || mode == GoOnlineMode::kAddressAndRead),
      reading_(mode == GoOnlineMode::kReadOnly || mode == GoOnlineMode::kAddressAndRead ||
               mode == GoOnlineMode::kReadWithoutRange) {}

void DiscoveryRun::BeginAddressing() {
    const int range = mode_ == GoOnlineMode::kAddressOnly ? kRangeAddressing : kRangeAddressingAndReading;
    line_.Progress().SetProgressRange(kProgressBar, 0, range, range, ProcedureText::kCheckingDuplicates);
    line_.Progress().StepProgress(kProgressBar, 1);
}

void DiscoveryRun::PrepareLine() {
    // Gear at an unset random address keep their short address: they draw
    // anew at it once a search met them.
    line_.Randomise(procedure::kUnaddressedOnly);
}

void DiscoveryRun::SearchUntilUnique(int pass) {
    losses_ = false;
    for (int search = 1;; ++search) {
        bool searchLosses = false;
        if (line_.SearchAddresses(procedure::kAllDevices, found_, procedure::kNoRandomise, &searchLosses) < 0)
            throw Stopped{GoOnlineResult::kSearchFailed};
        losses_ = losses_ || searchLosses;
        if (!line_.RedrawSharedRandomAddresses(found_)) break;
        if (search == procedure::kMaxRounds) {
            // Twins that stay twins are named once the others are addressed
            // and read; they themselves get no address.
            if (deferred_ == 0) deferred_ = GoOnlineResult::kNotUnique;
            DropSharedLongAddresses();
            break;
        }
        line_.Randomise(procedure::kUnaddressedOnly);
        found_.clear();
        if (pass == 0) {
            ++rounds_;
            line_.Progress().SetProgressText(kProgressBar, ProcedureText::kReaddressing);
            line_.Progress().StepProgress(kProgressBar, 1);
        }
    }
    if (pass == 0) line_.Progress().StepProgress(kProgressBar, kStepsAfterRounds - rounds_);
}

void DiscoveryRun::DropSharedLongAddresses() {
    std::erase_if(found_, [this](const auto& entry) {
        if (entry->GetShortAddress() != kAnswerMultipleReply) return false;
        twins_.push_back(entry->GetLongAddress());
        return true;
    });
}

bool DiscoveryRun::Twin(uint32_t longAddress) const {
    return std::find(twins_.begin(), twins_.end(), longAddress) != twins_.end();
}

bool DiscoveryRun::Taken(int address) {
    // Free only when no engine knows a gear there and no gear answers (the
    // searches may have missed its holder): no two gear hold one address.
    return line_.Slot(address).Present() || line_.AddressAnswers(address);
}

bool DiscoveryRun::Give(uint32_t longAddress, bool tolerated) {
    for (;;) {
        cursor_ = table_.NextFree(cursor_);
        if (cursor_ >= kShortAddressCount) {
            // On a line that lost frames the table may hold addresses nobody
            // holds any more: another search decides.
            if (!tolerated) throw Stopped{GoOnlineResult::kNoFreeAddress};
            exhausted_ = true;
            return false;
        }
        if (!Taken(cursor_)) break;
        table_.Count(cursor_);
    }
    if (line_.AssignShortAddress(longAddress, cursor_) != 1) {
        // On a line that lost frames a search may record a long address
        // nobody holds (a gear answered with a search address it had not been
        // sent whole): the next search decides.
        if (tolerated) {
            notProgrammed_ = longAddress;
        } else if (deferred_ == 0) {
            deferred_ = GoOnlineDetail::Make(longAddress, GoOnlineResult::kNotProgrammed);
        }
        return false;
    }
    table_.Given(longAddress, cursor_);
    ++cursor_;
    return true;
}

void DiscoveryRun::AddressFound(int pass) {
    // A search after the first on a line that lost frames: what it did not
    // meet may have moved.
    const std::vector<NeedsAddress> needs = table_.Meet(found_, pass > 0);
    cursor_ = 0;
    for (const NeedsAddress& need : needs) {
        // A long address that could not be programmed wants another search.
        Give(need.longAddress, losses_ || lossy_);
        if (need.from >= 0) table_.Uncount(need.from);
    }
    found_.clear();
}

bool DiscoveryRun::Settled(int pass) {
    lossy_ = lossy_ || losses_;
    // A search that met no gear where gear answer: they missed its
    // INITIALISE, which another search sends again.
    if (table_.Empty() && twins_.empty() && pass + 1 < procedure::kCheckPasses && line_.AnyGearAnswers()) {
        lossy_ = true;
        return false;
    }
    // One search is enough: the search asks again what a lost answer hid,
    // the reading samples every address and the gear still without an
    // address are searched for. Only a long address that could not be
    // programmed (nobody may hold it: a gear answered with a search address
    // it had not been sent whole, or left) wants another search to decide.
    if (notProgrammed_ == 0 && !exhausted_) {
        if (!HiddenGear()) return true;
        // A gear that missed the search's INITIALISE shares an address: the
        // next search meets it, and it is moved like any holder of a shared one.
        if (pass + 1 >= procedure::kCheckPasses) throw Stopped{GoOnlineResult::kNotUnique};
        lossy_ = true;
        return false;
    }
    if (pass + 1 >= procedure::kCheckPasses) {
        if (exhausted_) throw Stopped{GoOnlineResult::kNoFreeAddress};
        if (deferred_ == 0) deferred_ = GoOnlineDetail::Make(notProgrammed_, GoOnlineResult::kNotProgrammed);
        return true;
    }
    notProgrammed_ = 0;
    exhausted_ = false;
    return false;
}

bool DiscoveryRun::HiddenGear() {
    // Silence cannot tell a gear that missed INITIALISE: it answers no
    // search query while the others do. At its short address it answers with
    // the gear credited there, and their random addresses collide or differ.
    for (const auto& [address, longAddress] : table_.HeldAlone())
        if (line_.OtherGearAt(address, longAddress)) return true;
    return false;
}

void DiscoveryRun::RequireGearMet() {
    if (table_.Empty() && twins_.empty() && line_.AnyGearAnswers())
        throw Stopped{GoOnlineResult::kSearchFailed};
}

void DiscoveryRun::AddressTheUnaddressed() {
    // Gear the searches did not meet (a missed INITIALISE, answers lost
    // throughout) and that have no short address.
    bool unaddressed = line_.AnyUnaddressedGear();
    const uint32_t refused = deferred_ != 0 ? LongAddressOfCode(deferred_) : 0;
    for (int check = 0; check < procedure::kCheckPasses && unaddressed; ++check) {
        line_.SearchAddresses(procedure::kUnaddressedOnly, found_, procedure::kNoRandomise, nullptr);
        cursor_ = 0;
        // Twins left unseparated answer this search as one gear too: they are named, not addressed.
        std::erase_if(found_, [this](const auto& entry) { return Twin(entry->GetLongAddress()); });
        if (found_.empty() && !twins_.empty()) break;
        for (const auto& entry : found_) {
            // A gear given or met at an address is not unaddressed: it took
            // part because it missed a TERMINATE and is still initialised.
            if (table_.Holds(entry->GetLongAddress())) continue;
            table_.MeetUnaddressed(entry->GetLongAddress());
            if (deferred_ == 0 || refused != (entry->GetLongAddress() & 0xFFFFFFu))
                // On a line that lost frames this search may record a long
                // address nobody holds (it does not ask QUERY SHORT ADDRESS):
                // the gear still unaddressed are searched for again.
                Give(entry->GetLongAddress(), lossy_);
        }
        found_.clear();
        unaddressed = line_.AnyUnaddressedGear();
    }
    if (unaddressed && deferred_ == 0) {
        // Not shown as success: how many are left, as far as a search still finds them.
        const int left = std::max(
            line_.SearchAddresses(procedure::kUnaddressedOnly, found_, procedure::kNoRandomise, nullptr), 1);
        found_.clear();
        throw Stopped{GoOnlineDetail::Make(static_cast<uint32_t>(left), GoOnlineResult::kNotAddressed)};
    }
}

void DiscoveryRun::EndAddressing() {
    line_.EndInitialisation();
    line_.Progress().StepProgress(kProgressBar, kStepsAfterRounds);
}

void DiscoveryRun::BeginReading() {
    if (mode_ == GoOnlineMode::kReadOnly || mode_ == GoOnlineMode::kReadWithoutRange) {
        line_.Progress().SetProgressRange(kProgressBar, 0, kRangeReading, kRangeReading,
                                          ProcedureText::kReading);
    } else if (mode_ == GoOnlineMode::kAddressAndRead) {
        line_.Progress().SetProgressText(kProgressBar, ProcedureText::kReading);
    }
}

void DiscoveryRun::ReadAddresses() {
    // On a line that lost frames, every address may hold gear that no search met.
    for (int a = 0; a < kShortAddressCount; ++a) {
        line_.Progress().StepProgress(kProgressBar, 1);
        procedure::RequireOnline(line_);
        line_.ReadAddress(a, table_.Seen(a) || lossy_);
        // A gear met or addressed here that no longer answers is named.
        if (table_.Held(a) && !line_.Slot(a).Present()) gone_.push_back(a);
    }
}

int32_t DiscoveryRun::NotReadDetail() {
    int notRead = 0;
    int first = -1;
    for (int a = 0; a < kShortAddressCount; ++a) {
        const SlotState slot = line_.Slot(a);
        if (!slot.Present() || !slot.notRead) continue;
        if (first < 0) first = a;
        ++notRead;
    }
    return notRead > 0 ? GoOnlineDetail::MakeNotRead(notRead, first) : 0;
}

void DiscoveryRun::RequireProgrammed() const {
    if (deferred_ != 0) throw Stopped{deferred_};
}
