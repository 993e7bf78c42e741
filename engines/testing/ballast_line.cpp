/*
 * Simulates a DALI line full of ballasts and the interface that a master drives it through.
 * BallastLineDriver passes a frame to BallastLine::Send, which hands it to the gear and other
 * devices, applies the faults that were set up, merges the answers into one and logs the result.
 * The driver then plays the reply back on a clock of its own, so late replies and timeouts need no
 * real waiting. One mutex guards the line's state, and methods ending in Locked expect it to be
 * held. The builders at the end fill a line, and CheckDiscovered compares it with what a network
 * found.
 */
#include "engines/testing/ballast_line.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include "dali/dali_helpers.h"
#include "dali/e2_layout.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "network/comm.h"
#include "network/dali_system.h"
#include "network/engine_owner.h"
#include "network/interface_message.h"
#include "platform/storage/address24.h"
#include "platform/sync/locked_value.h"

namespace {
// Random address bytes H, M, L of a gear's image, the device copy too.
void WriteRandomAddress(CpLoadDeviceEng& engine, uint32_t randomAddress) {
    const platform::addr24::Bytes bytes = platform::addr24::Split(randomAddress);
    engine.SetByte(LoadImage::kRandomHigh, bytes.high, true);
    engine.SetByte(LoadImage::kRandomMiddle, bytes.middle, true);
    engine.SetByte(LoadImage::kRandomLow, bytes.low, true);
}

constexpr uint32_t kAddressMask = 0xFFFFFF;
constexpr uint8_t kRandomise = DaliSpecial::kRandomise;
constexpr uint8_t kProgramShortAddress = DaliSpecial::kProgramShortAddress;
constexpr uint8_t kQueryShortAddress = DaliSpecial::kQueryShortAddress;
// Send and TypeAnswer take a value below kNone as a real answer, so the codes for silence and
// collision must stay above the 8-bit answers.
constexpr uint16_t kNone = kAnswerNoReply;
constexpr uint16_t kSeveral = kAnswerMultipleReply;
constexpr uint16_t kAbortCode = kSignalTransactionInterrupted;
constexpr uint8_t kQueryNextDeviceType = 167;
constexpr uint8_t kSeveralTypes = 255;
constexpr uint8_t kNoMoreTypes = 254;
constexpr uint8_t kBroadcastQuery = 0xFF;
constexpr int kFailed = 2;

}  // namespace

// The seed fixes the sequence of random addresses, so a run can be repeated.
BallastLine::BallastLine(uint32_t seed) : random_(seed) {}
BallastLine::~BallastLine() = default;

// The engine is built with short address 0 and gets its real addresses through the image
// afterwards. The returned index holds until a gear before it is removed or leaves.
std::size_t BallastLine::Add(uint32_t randomAddress, uint8_t shortAddress, int type) {
    std::lock_guard lock(mutex_);
    Unit gear;
    gear.engine = std::make_unique<CpLoadDeviceEng>(type, uint8_t{0});
    gear_.push_back(std::move(gear));
    const std::size_t index = gear_.size() - 1;
    CpLoadDeviceEng& engine = *gear_[index].engine;
    WriteRandomAddress(engine, randomAddress);
    engine.SetByte(LoadImage::kShortAddress, shortAddress, true);
    return index;
}

// Size, RandomAddress and Add lock the mutex themselves, so it is held here for the draw alone.
void BallastLine::AddUnaddressed(std::size_t n, int type) {
    std::set<uint32_t> taken;
    for (std::size_t i = 0; i < Size(); ++i) taken.insert(RandomAddress(i));
    for (std::size_t added = 0; added < n;) {
        uint32_t address = 0;
        {
            std::lock_guard lock(mutex_);
            address = DrawLocked();
        }
        // An address some gear already has is drawn again and not counted, so n gear with
        // different random addresses are added.
        if (!taken.insert(address).second) continue;
        Add(address, kNoShortAddress, type);
        ++added;
    }
}

// Gear behind the removed one move down: after Remove(1) the former gear 2 is gear 1. The index
// must be below Size(), as erase does not check it the way at() does.
void BallastLine::Remove(std::size_t index) {
    std::lock_guard lock(mutex_);
    gear_.erase(gear_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::size_t BallastLine::AddDevice(std::unique_ptr<CpDaliDeviceEngine> device) {
    std::lock_guard lock(mutex_);
    devices_.push_back(Device{std::move(device)});
    return devices_.size() - 1;
}

// fn runs with the line locked, so no frame reaches the engine while it works.
void BallastLine::WithDevice(std::size_t index, const std::function<void(CpDaliDeviceEngine&)>& fn) {
    std::lock_guard lock(mutex_);
    fn(*devices_.at(index).engine);
}

// Counts from the line's present total: with 100 copies sent so far, nth 3 means copy 103. It
// shares its one slot with MissNthFrame, so the later call replaces the earlier.
void BallastLine::MissNthFrameAtDevice(std::size_t index, int64_t nth) {
    std::lock_guard lock(mutex_);
    frameMiss_ = Countdown{nth};
    frameMissGear_ = devices_.at(index).engine.get();
    frameMissBase_ = frames_.load();
}

// Tells whether this copy is the one to miss. With base 100 and nth 3, a frame sent twice whose
// first copy is number 102 loses its second: 102 + 1 - 100 = 3. `fired` limits it to one miss.
bool BallastLine::CountdownMissLocked(const void* unit, int64_t first, int copy, uint32_t frame) {
    if (frameMiss_.nth <= 0 || frameMiss_.fired || unit != frameMissGear_ ||
        first + copy - frameMissBase_ != frameMiss_.nth) {
        return false;
    }
    frameMiss_.fired = true;
    frameMiss_.frame = frame;
    return true;
}

std::size_t BallastLine::Size() const {
    std::lock_guard lock(mutex_);
    return gear_.size();
}

// The lock is released on return, so the reference is for use while no other thread sends;
// WithGear covers the other case. It stays valid when gear are added, since the engine is held by
// pointer, but not after this gear is removed.
CpLoadDeviceEng& BallastLine::Gear(std::size_t index) {
    std::lock_guard lock(mutex_);
    return *gear_.at(index).engine;
}

void BallastLine::WithGear(std::size_t index, const std::function<void(CpLoadDeviceEng&)>& fn) {
    std::lock_guard lock(mutex_);
    fn(*gear_.at(index).engine);
}

uint32_t BallastLine::RandomAddress(std::size_t index) const {
    std::lock_guard lock(mutex_);
    const CpLoadDeviceEng& engine = *gear_.at(index).engine;
    uint8_t h = 0, m = 0, l = 0;
    engine.GetByte(LoadImage::kRandomHigh, h);
    engine.GetByte(LoadImage::kRandomMiddle, m);
    engine.GetByte(LoadImage::kRandomLow, l);
    return platform::addr24::Join(h, m, l);
}

// Writes the image directly; no frame is sent, so the frame count and the log do not change.
void BallastLine::SetRandomAddress(std::size_t index, uint32_t randomAddress) {
    std::lock_guard lock(mutex_);
    CpLoadDeviceEng& engine = *gear_.at(index).engine;
    WriteRandomAddress(engine, randomAddress);
}

uint8_t BallastLine::ShortAddress(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return ShortAddressLocked(gear_.at(index));
}

// The local starts as kNoShortAddress, the value the sharing checks leave out.
uint8_t BallastLine::ShortAddressLocked(const Unit& gear) const {
    uint8_t address = kNoShortAddress;
    gear.engine->GetByte(LoadImage::kShortAddress, address);
    return address;
}

// Starts a new watch and notes each gear that shares a short address at this moment, as a pair of
// engine and address. WatchSharingLocked can then leave those alone and report sharing that arises
// later.
void BallastLine::WatchSharing() {
    std::lock_guard lock(mutex_);
    watchingSharing_ = true;
    sharing_ = {};
    sharedAtWatch_.clear();
    std::map<uint8_t, int> holders;
    for (const Unit& gear : gear_) ++holders[ShortAddressLocked(gear)];
    for (const Unit& gear : gear_) {
        const uint8_t address = ShortAddressLocked(gear);
        if (address != kNoShortAddress && holders[address] > 1)
            sharedAtWatch_.emplace_back(gear.engine.get(), address);
    }
}

BallastLine::SharingSeen BallastLine::Sharing() const { return platform::GetLocked(mutex_, sharing_); }

// Runs after a frame and looks for an address with two or more holders of which at least one was
// not noted for it. If gear A and B shared 5 at the start, they are ignored until a third gear
// takes 5 too.
void BallastLine::WatchSharingLocked(uint32_t frame) {
    std::map<uint8_t, std::vector<const void*>> holders;
    for (const Unit& gear : gear_) {
        const uint8_t address = ShortAddressLocked(gear);
        if (address != kNoShortAddress) holders[address].push_back(gear.engine.get());
    }
    for (const auto& [address, gear] : holders) {
        if (gear.size() < 2) continue;
        const bool before = std::all_of(gear.begin(), gear.end(), [&, at = address](const void* g) {
            return std::find(sharedAtWatch_.begin(), sharedAtWatch_.end(), std::pair{g, at}) !=
                   sharedAtWatch_.end();
        });
        if (before) continue;
        // Counts frames, not addresses: the return below stops at the first new sharing. The text
        // is written once, for the first such frame.
        if (sharing_.frames++ == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "%zu gear held short address %d after frame %lld (%04X)",
                          gear.size(), address, static_cast<long long>(frames_.load()),
                          static_cast<unsigned>(frame));
            sharing_.first = text;
        }
        return;
    }
}

// Each call inside locks separately, so the list shows one moment only if nothing changes the line
// meanwhile.
std::vector<uint8_t> BallastLine::ShortAddresses() const {
    std::vector<uint8_t> out;
    for (std::size_t g = 0; g < Size(); ++g) out.push_back(ShortAddress(g));
    return out;
}

void BallastLine::SetShortAddress(std::size_t index, uint8_t shortAddress) {
    std::lock_guard lock(mutex_);
    gear_.at(index).engine->SetByte(LoadImage::kShortAddress, shortAddress, true);
}

void BallastLine::SetRandomiseDraws(bool draws) { platform::SetLocked(mutex_, randomiseDraws_, draws); }

void BallastLine::SetIgnoresProgram(std::size_t index, bool ignores) {
    std::lock_guard lock(mutex_);
    gear_.at(index).ignoresProgram = ignores;
}

void BallastLine::SetSilentOnQueryShortAddress(std::size_t index, bool silent) {
    std::lock_guard lock(mutex_);
    gear_.at(index).silentOnQueryShortAddress = silent;
}

// Makes the gear answer type queries through TypeAnswer. The types are sorted because they are
// handed out from the front, lowest first. An empty list is allowed and is answered with 254.
void BallastLine::SetDeviceTypes(std::size_t index, std::vector<uint8_t> types) {
    std::lock_guard lock(mutex_);
    Unit& gear = gear_.at(index);
    gear.edition2 = true;
    std::sort(types.begin(), types.end());
    gear.types = std::move(types);
}

void BallastLine::LoseAnswer(uint8_t shortAddress, uint8_t command, int nth) {
    std::lock_guard lock(mutex_);
    // Builds the address byte of a command to a short address: 5 gives 11, so command 0x90 is
    // matched as frame 0x0B90.
    const auto addressByte = static_cast<uint32_t>(shortAddress * 2 + 1);
    losses_.push_back({(addressByte << 8) | command, nth});
}

void BallastLine::SetLossRate(double rate, uint32_t seed) {
    std::lock_guard lock(mutex_);
    lossRate_ = rate;
    lossRandom_.seed(seed);
}

// Applies to each copy at each gear or device separately, so one frame may reach some and miss
// others; SetLossRate acts on the merged answer.
void BallastLine::SetForwardLossRate(double rate, uint32_t seed) {
    std::lock_guard lock(mutex_);
    forwardLossRate_ = rate;
    forwardRandom_.seed(seed);
}

void BallastLine::SetGarbleRate(std::size_t index, double rate, uint32_t seed) {
    std::lock_guard lock(mutex_);
    gear_.at(index).garbleRate = rate;
    garbleRandom_.seed(seed);
}

void BallastLine::MissFrame(std::size_t index, int64_t nth) {
    std::lock_guard lock(mutex_);
    Unit& gear = gear_.at(index);
    // Stored as an absolute number in this gear's own count of copies: after 10 copies, nth 2
    // becomes 12.
    gear.missAt.push_back(gear.copies + nth);
}

int64_t BallastLine::MissedCount(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return gear_.at(index).missed;
}

// Up to n queries are delayed. A value up to 0xFF is compared as a command byte, a larger one as
// the whole frame.
void BallastLine::SetLateAnswer(uint32_t command, int ms, int n) {
    std::lock_guard lock(mutex_);
    lates_.push_back({command, ms, n});
}

// Gives the delay for the reply to one query. The single countdown goes first and, when it fires,
// leaves the entries in lates_ unused. The driver calls this once per query, and each call moves
// the countdown on.
int BallastLine::TakeLateness(uint32_t frame) {
    std::lock_guard lock(mutex_);
    if (lateReply_.nth > 0 && ++lateReply_.seen == lateReply_.nth) {
        lateReply_.fired = true;
        lateReply_.frame = frame;
        ++late_;
        return lateReplyMs_;
    }
    const auto a = static_cast<uint8_t>(frame >> 8);
    const auto d = static_cast<uint8_t>(frame);
    // A command byte names the query to any address; a whole frame names itself.
    const bool addressedQuery = (a & 1) != 0 && !IsSpecialCommandAddress(a);
    for (Late& late : lates_) {
        // With command 0x90, frame 0x0B90 matches and so does the same query to another address;
        // with 0x0B90 just that one frame does.
        const bool match = late.command <= 0xFF ? addressedQuery && d == late.command : frame == late.command;
        if (!match || late.left <= 0) continue;
        --late.left;
        ++late_;
        return late.ms;
    }
    return 0;
}

void BallastLine::RandomiseAll() {
    std::lock_guard lock(mutex_);
    RandomiseAllLocked();
}

// The draws are independent and not compared, so two gear may end up with the same random address.
void BallastLine::RandomiseAllLocked() {
    for (Unit& gear : gear_) WriteRandomAddress(*gear.engine, DrawLocked());
}

// The number is a total on the line's own count of copies, not a distance from now as in
// MissNthFrame.
void BallastLine::RandomiseAtFrame(int64_t frames) { platform::SetLocked(mutex_, randomiseAt_, frames); }

void BallastLine::SetEqualAnswersMerge(bool merge) { platform::SetLocked(mutex_, mergeEqual_, merge); }

// A fresh Countdown sets `seen` and `fired` back, so counting starts with the next answer on the
// line.
void BallastLine::LoseNthAnswer(int64_t nth) { platform::SetLocked(mutex_, answerLoss_, Countdown{nth}); }

BallastLine::Countdown BallastLine::AnswerLoss() const { return platform::GetLocked(mutex_, answerLoss_); }

void BallastLine::MissNthFrame(std::size_t index, int64_t nth) {
    std::lock_guard lock(mutex_);
    frameMiss_ = Countdown{nth};
    frameMissGear_ = gear_.at(index).engine.get();
    frameMissBase_ = frames_.load();
}

// CountdownMissLocked works from the line's total and keeps no count, so `seen` is worked out here
// for the caller.
BallastLine::Countdown BallastLine::FrameMiss() const {
    std::lock_guard lock(mutex_);
    Countdown out = frameMiss_;
    if (out.nth > 0) out.seen = frames_.load() - frameMissBase_;
    return out;
}

void BallastLine::LateNthReply(int64_t nth, int ms) {
    std::lock_guard lock(mutex_);
    lateReply_ = Countdown{nth};
    lateReplyMs_ = ms;
}

BallastLine::Countdown BallastLine::LateReply() const { return platform::GetLocked(mutex_, lateReply_); }

// The index is looked up when the gear leaves, in the list as it stands then; if an earlier gear
// has gone by that time, the same number means the next one.
void BallastLine::LeaveAtFrame(std::size_t index, int64_t frames) {
    std::lock_guard lock(mutex_);
    leaving_.emplace_back(index, frames);
}

// `nth` counts copies of this frame, so a frame sent twice moves the count by two. The chosen copy
// is missed by the whole list of gear.
void BallastLine::MissCopy(uint32_t frame, int nth) {
    std::lock_guard lock(mutex_);
    missedCopies_.push_back({frame, nth});
}

// Answers the two type queries for a gear given a type list; kNone means it adds nothing to the
// model's reply. With types 1 and 6, QUERY DEVICE TYPE gives 255, and the following QUERY NEXT
// DEVICE TYPE frames give 1, 6 and 254, then nothing.
uint16_t BallastLine::TypeAnswer(Unit& gear, uint8_t a, uint8_t d, uint16_t modelReply) {
    const bool typeQuery = d == DaliCmd::kQueryDeviceType || d == kQueryNextDeviceType;
    const int position = gear.nextType;
    // Cleared before the checks below, so another 16-bit frame heard in between ends the walk
    // through the types.
    gear.nextType = -1;
    // Only what the gear answers at all (its address, a query) is its to answer.
    if (!gear.edition2 || !typeQuery || (a & 1) == 0 || IsSpecialCommandAddress(a)) return kNone;
    if (modelReply >= kNone && d == DaliCmd::kQueryDeviceType) return kNone;
    uint8_t shortAddress = kNoShortAddress;
    gear.engine->GetByte(LoadImage::kShortAddress, shortAddress);
    // Takes the broadcast byte or the gear's own short address; a group address shifts to 64 or
    // more and finds no match.
    if (a != kBroadcastQuery && (a >> 1) != shortAddress) return kNone;
    if (d == DaliCmd::kQueryDeviceType) {
        if (gear.types.size() == 1) return gear.types.front();
        if (gear.types.empty()) return kNoMoreTypes;
        gear.nextType = 0;
        return kSeveralTypes;
    }
    // QUERY NEXT DEVICE TYPE: only right after QUERY DEVICE TYPE or itself.
    if (position < 0 || gear.types.size() < 2) return kNone;
    if (static_cast<std::size_t>(position) >= gear.types.size()) return kNoMoreTypes;
    gear.nextType = position + 1;
    return gear.types[static_cast<std::size_t>(position)];
}

void BallastLine::SetForeignRate(double rate, uint32_t seed) {
    std::lock_guard lock(mutex_);
    foreignRate_ = rate;
    foreignRandom_.seed(seed);
}

// Now and then plays a second master polling a random short address from 0 to 63. The frame goes
// through Send like the others, so it is counted, logged and open to the same faults.
std::optional<BallastLine::ForeignFrame> BallastLine::TakeForeignFrame() {
    ForeignFrame foreign;
    {
        std::lock_guard lock(mutex_);
        if (foreignRate_ <= 0.0 ||
            std::uniform_real_distribution<double>(0.0, 1.0)(foreignRandom_) >= foreignRate_)
            return std::nullopt;
        constexpr uint8_t kPolled[] = {DaliCmd::kQueryStatus, DaliCmd::kQueryActualLevel};
        const auto target = static_cast<uint32_t>(foreignRandom_() % 64);
        const uint8_t query = kPolled[foreignRandom_() % 2];
        foreign.frame = ((target * 2 + 1) << 8) | query;
    }
    ++foreign_;
    // Called after the block above has released the mutex, since Send locks it again.
    foreign.answer = Send(16, foreign.frame, false);
    return foreign;
}

// Decides whether the answer to this frame is lost. There is no early return: the counters and the
// random draw move on even when the loss is already certain, and lost_ still rises by one.
bool BallastLine::LoseLocked(uint32_t frame) {
    bool lose = false;
    for (Loss& loss : losses_) {
        if (loss.frame == frame && ++loss.seen == loss.nth) lose = true;
    }
    if (lossRate_ > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(lossRandom_) < lossRate_)
        lose = true;
    if (answerLoss_.nth > 0 && ++answerLoss_.seen == answerLoss_.nth) {
        answerLoss_.fired = true;
        answerLoss_.frame = frame;
        lose = true;
    }
    if (lose) ++lost_;
    return lose;
}

// With a rate of 0 no number is drawn, so the sequence of forwardRandom_ does not move.
bool BallastLine::MissLocked() {
    if (forwardLossRate_ <= 0.0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(forwardRandom_) < forwardLossRate_;
}

// Cuts the number to 24 bits and draws again on 0xFFFFFF, the value a DALI random address has
// after a reset.
uint32_t BallastLine::DrawLocked() {
    for (;;) {
        const uint32_t address = static_cast<uint32_t>(random_()) & kAddressMask;
        if (address != kAddressMask) return address;
    }
}

// Carries one frame over the line: due events first, then the gear, then the other devices, then
// the merged answer. A frame sent twice counts as two: from 10 the total goes to 12 and `first` is
// 11.
uint16_t BallastLine::Send(int bits, uint32_t frame, bool sentTwice) {
    // The line's count of the first copy of this frame.
    const int64_t first = (frames_ += sentTwice ? 2 : 1) - (sentTwice ? 1 : 0);
    const auto a = static_cast<uint8_t>(frame >> 8);
    const auto d = static_cast<uint8_t>(frame);
    std::lock_guard lock(mutex_);
    // Happens before the gear hear this frame, and once, as the trigger is set back to kNever.
    if (randomiseAt_ != kNever && frames_.load() >= randomiseAt_) {
        randomiseAt_ = kNever;
        RandomiseAllLocked();
    }
    // Gear that are due go before this frame is delivered. An entry whose index is past the end
    // stays in the list for later.
    for (auto it = leaving_.begin(); it != leaving_.end();) {
        if (frames_.load() < it->second || it->first >= gear_.size()) {
            ++it;
            continue;
        }
        gear_.erase(gear_.begin() + static_cast<std::ptrdiff_t>(it->first));
        it = leaving_.erase(it);
    }
    // A configuration command counts once it is repeated: sent twice, or the
    // second of two equal frames in a row.
    const bool repeated = sentTwice || (lastFrame_ == frame && lastBits_ == bits && !lastRepeated_);
    // Keeps a third equal frame from pairing with the second: of four equal single frames, the
    // second and the fourth count as repeats.
    lastRepeated_ = repeated;
    lastFrame_ = frame;
    lastBits_ = bits;
    // The copies of this frame every gear misses, by their number from 0.
    std::array<bool, 2> copyMissed{};
    for (Loss& miss : missedCopies_) {
        if (miss.frame != frame) continue;
        for (int copy = 0; copy < (sentTwice ? 2 : 1); ++copy)
            if (++miss.seen == miss.nth) copyMissed[static_cast<std::size_t>(copy)] = true;
    }
    int answered = 0;
    bool equal = true;
    bool garbled = false;  // a gear's answer came undecodable
    uint16_t answer = kNone;
    for (Unit& gear : gear_) {
        // Each copy of the frame may be missed; a gear that heard one copy of
        // two takes it as a frame sent once.
        const int copies = sentTwice ? 2 : 1;
        int heard = 0;
        for (int copy = 0; copy < copies; ++copy) {
            // The counter goes up inside the search, once per copy, heard or not; MissFrame
            // depends on that numbering.
            const bool chosen =
                std::find(gear.missAt.begin(), gear.missAt.end(), ++gear.copies) != gear.missAt.end();
            const bool miss = MissLocked() || copyMissed[static_cast<std::size_t>(copy)] || chosen;
            // The countdown is asked only about copies not missed already, so it does not fire on
            // one that was lost for another reason.
            heard += miss || CountdownMissLocked(gear.engine.get(), first, copy, frame) ? 0 : 1;
        }
        // Kept for gearRepeated below: a gear that missed a copy of the previous frame cannot take
        // this one as its repeat.
        const bool missedBefore = gear.missedLast;
        gear.missedLast = heard < copies;
        if (heard < copies) {
            gear.missed += copies - heard;
            missed_ += copies - heard;
        }
        if (heard == 0) continue;
        const bool twice = heard == 2;
        // The frame is not delivered at all, so the gear keeps the short address it has.
        if (a == kProgramShortAddress && gear.ignoresProgram) continue;
        uint16_t reply =
            gear.engine->ReceiveFrame(BusRelation::Other, static_cast<uint8_t>(bits), frame, true, twice);
        if (bits == 16) {
            const uint16_t typeAnswer = TypeAnswer(gear, a, d, reply);
            // The list's answer replaces the model's. For QUERY NEXT DEVICE TYPE silence counts as
            // well, so the model cannot answer where the list has nothing to say.
            if (typeAnswer != kNone || (gear.edition2 && d == kQueryNextDeviceType && (a & 1) != 0)) {
                reply = typeAnswer;
            }
        }
        // For a frame sent twice the gear must have heard both copies; for two single frames it
        // must not have missed a copy of the one before.
        const bool gearRepeated = sentTwice ? twice : repeated && !missedBefore;
        // Done after the model has handled the frame, so the address from the line's seeded
        // generator is the one that remains. A gear that is not initialised draws nothing.
        if (a == kRandomise && d == 0 && gearRepeated && randomiseDraws_ &&
            gear.engine->GetModelState().initialised) {
            const uint32_t drawn = DrawLocked();
            WriteRandomAddress(*gear.engine, drawn);
        }
        // The model has received the query; its reply alone is dropped, before it can count as an
        // answer.
        if (a == kQueryShortAddress && gear.silentOnQueryShortAddress) continue;
        if (reply < kNone && gear.garbleRate > 0.0 &&
            std::uniform_real_distribution<double>(0.0, 1.0)(garbleRandom_) < gear.garbleRate) {
            ++garbled_;
            garbled = true;
        }
        if (reply < kNone) {
            // Comparing with the latest answer is enough: once two differ, `equal` stays false.
            if (answered > 0 && reply != answer) equal = false;
            ++answered;
            answer = reply;
        }
    }
    // Other devices miss copies by the forward loss rate or the countdown, not through MissCopy or
    // MissFrame. Their answers join the same merge as those of the gear.
    for (Device& device : devices_) {
        const int copies = sentTwice ? 2 : 1;
        int heard = 0;
        for (int copy = 0; copy < copies; ++copy) {
            const bool miss = MissLocked();
            heard += miss || CountdownMissLocked(device.engine.get(), first, copy, frame) ? 0 : 1;
        }
        if (heard < copies) {
            device.missed += copies - heard;
            missed_ += copies - heard;
        }
        if (heard == 0) continue;
        const uint16_t reply = device.engine->ReceiveFrame(BusRelation::Other, static_cast<uint8_t>(bits),
                                                           frame, true, heard == 2);
        if (reply < kNone) {
            if (answered > 0 && reply != answer) equal = false;
            ++answered;
            answer = reply;
        }
    }
    // Nobody gives silence and one gives its answer. Two answers of 0xFF give 0xFF if equal
    // answers merge, otherwise a collision, as do 0xFF and 0x05.
    uint16_t merged = answered == 0 ? kNone : answered == 1 || (mergeEqual_ && equal) ? answer : kSeveral;
    // One undecodable answer spoils the whole reply, even when it was the only one.
    if (garbled) merged = kSeveral;
    // Loss comes last, so LoseLocked counts only frames that had something to lose, a collision
    // included.
    if (merged != kNone && LoseLocked(frame)) merged = kNone;
    // Logs what the master gets after faults, not what the gear sent.
    log_.push_back({static_cast<uint8_t>(bits), frame, sentTwice, merged});
    if (watchingSharing_) WatchSharingLocked(frame);
    return merged;
}

std::vector<BallastLine::Logged> BallastLine::Log() const { return platform::GetLocked(mutex_, log_); }

void BallastLine::ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Compares the whole frame value. A frame sent twice is one log entry and counts once.
std::size_t BallastLine::Count(uint8_t addressByte, uint8_t dataByte) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Logged& entry : log_) n += entry.frame == (uint32_t{addressByte} << 8 | dataByte) ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------

BallastLineDriver::BallastLineDriver(BallastLine& line)
    : line_([&line](int bits, uint32_t frame, bool sentTwice) { return line.Send(bits, frame, sentTwice); }),
      lateness_([&line](uint32_t frame) { return line.TakeLateness(frame); }) {}

// Leaves lateness_ empty, which SendQuery reads as no delay.
BallastLineDriver::BallastLineDriver(Line line) : line_(std::move(line)) {}

int BallastLineDriver::Open(std::string_view) { return openResult_; }

// Counts the exchange and tells whether it fails: with failFrom_ at 5, the first five go through
// and the sixth fails. SendFrame and SendQuery ask before touching the line, so the gear do not
// hear a failing frame.
bool BallastLineDriver::Failing() {
    ++exchanges_;
    if (failFrom_ == kNever || exchanges_ <= failFrom_) return false;
    lastFailure_ = kAbortCode;
    return true;
}

// Queues the reply to this exchange, then takes the first suitable one that lands before the
// deadline. That may be an older reply: if a query timed out and its answer comes 10 ms later, the
// next query takes that answer as its own.
std::optional<BallastLineDriver::Reply> BallastLineDriver::Exchange(ReplyKind kind, uint16_t answer,
                                                                    int late) {
    const auto wait = static_cast<int64_t>(CComm::kAckTimeout.count());
    // What landed before this exchange began found nobody waiting.
    while (!replies_.empty() && replies_.front().at <= now_) replies_.pop_front();
    // A reply cannot overtake the one before it. That keeps the queue in order of time, which the
    // loops rely on as they look at the front alone.
    const int64_t replyAt = std::max(now_, interfaceFree_) + late;
    interfaceFree_ = replyAt;
    replies_.push_back({kind, answer, replyAt});
    const int64_t deadline = now_ + wait;
    while (!replies_.empty() && replies_.front().at <= deadline) {
        const Reply reply = replies_.front();
        replies_.pop_front();
        // A wait for an answer also ends on an acknowledgement; the other waits need exactly their
        // own kind. A reply that does not fit is already off the queue and is gone.
        const bool taken =
            kind == ReplyKind::Answer ? reply.kind != ReplyKind::EndOfSequence : reply.kind == kind;
        if (!taken) continue;
        now_ = std::max(now_, reply.at);
        // An acknowledgement carries no answer, so the query ends as unanswered and not as a
        // failure.
        if (kind == ReplyKind::Answer && reply.kind == ReplyKind::Acknowledge) {
            return Reply{reply.kind, kAnswerNoReply, reply.at};
        }
        return reply;
    }
    // The clock moves to the deadline as if the time had been waited out. The late reply stays
    // queued and can meet the next exchange.
    now_ = deadline;
    ++timedOut_;
    lastFailure_ = kSignalNoAcknowledgement;
    return std::nullopt;
}

// The command itself decides whether it goes out twice. The line hears the frame before the
// acknowledgement is awaited, so a failure here does not mean that the gear missed it; sentTwice
// stays 0 in that case.
int BallastLineDriver::SendFrame(int, int bits, uint32_t frame, uint16_t& sentTwice) {
    if (Failing()) return kFailed;
    const bool twice = IsRepeatedFrame(static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame),
                                       static_cast<uint8_t>(bits));
    sentTwice = 0;
    line_(bits, frame, twice);
    if (!Exchange(ReplyKind::Acknowledge, kAnswerNoReply, 0)) return kFailed;
    sentTwice = twice ? 1 : 0;
    return 0;
}

// Queries go out once. On failure `answer` is left untouched.
int BallastLineDriver::SendQuery(int, int bits, uint32_t frame, uint16_t, uint16_t& answer) {
    if (Failing()) return kFailed;
    const uint16_t heard = line_(bits, frame, false);
    const std::optional<Reply> reply = Exchange(ReplyKind::Answer, heard, lateness_ ? lateness_(frame) : 0);
    if (!reply) return kFailed;
    answer = reply->answer;
    return 0;
}

// Does not go through Failing, so it neither counts as an exchange nor fails from failFrom_ on.
int BallastLineDriver::EndSequence() { return Exchange(ReplyKind::EndOfSequence, 0, 0) ? 0 : kFailed; }

int BallastLineDriver::GetInterfaceVersion(int& major, int& minor) {
    major = 2;
    minor = 0;
    return 0;
}

// With a null pointer nothing is written and 3 is returned.
int BallastLineDriver::GetLastFailure(uint16_t* code) {
    if (!code) return 3;
    *code = lastFailure_;
    return 0;
}

// ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kRandomBase = 0x001000;
constexpr uint32_t kRandomStride = 0x03A7F1;  // 63 strides stay below 0xFFFFFF
constexpr int kLastShortAddress = 62;
constexpr uint8_t kTwinAddress = 60;

// Gives 0x001000 for 0 and 0x03B7F1 for 1. The values rise with i up to 63, so of two neighbours
// the later gear has the higher random address.
uint32_t DistinctRandom(int i) {
    return (kRandomBase + static_cast<uint32_t>(i) * kRandomStride) & kAddressMask;
}

}  // namespace

// Gives gear values that depend on i, so bytes read from the wrong gear tend to show. Scene levels
// stay within 0 to 254: gear 3 gets 25 in scene 2 (3 + 11 * 2).
void ConfigureGear(CpLoadDeviceEng& gear, int i) {
    // Through the model, as STORE DTR AS MAX LEVEL does: a lamp above the new
    // maximum comes down to it.
    gear.SetMaxLevel(200 + i % 50);
    gear.SetByte(LoadImage::kFadeTime, static_cast<uint8_t>(i % 16), true);
    gear.SetByte(LoadImage::kGroupsLow, static_cast<uint8_t>(i), true);
    for (int scene = 0; scene < LoadImage::kSceneCount; ++scene) {
        gear.SetByte(LoadImage::kScene0 + scene, static_cast<uint8_t>((i + 11 * scene) % 255), true);
    }
}

// Fills a line with four sorts of gear. For n = 24: eight with short addresses 0 to 7, three pairs
// sharing 13, 14 and 15, two twins with one random address, and eight left with Add's default. A
// small n drops sorts: pairs need 8, twins 4.
MixedLine BuildMixedLine(BallastLine& line, int n) {
    MixedLine mixed;
    const int unique = n >= 3 ? n / 3 : 0;
    const int pairs = n >= 8 ? n / 8 : 0;
    const int twins = n >= 4 ? 2 : 0;
    int i = 0;
    for (int k = 0; k < unique && i < n; ++k, ++i) {
        mixed.unique.push_back(line.Add(DistinctRandom(i), static_cast<uint8_t>(k)));
    }
    for (int k = 0; k < pairs && i + 1 < n; ++k, i += 2) {
        // Starts five above the count of unique gear, clear of their addresses; CheckDiscovered
        // repeats this sum and must change with it.
        const auto address = static_cast<uint8_t>(unique + 5 + k);
        const std::size_t low = line.Add(DistinctRandom(i), address);
        const std::size_t high = line.Add(DistinctRandom(i + 1), address);
        mixed.pairs.emplace_back(low, high);
    }
    if (twins && i + 1 < n) {
        const uint32_t shared = DistinctRandom(i);
        // Each with a short address of its own: together they answer QUERY
        // SHORT ADDRESS with a collision until they draw new random addresses.
        mixed.twins.push_back(line.Add(shared, kTwinAddress));
        mixed.twins.push_back(line.Add(shared, kTwinAddress + 1));
        i += 2;
    }
    for (; i < n; ++i) line.Add(DistinctRandom(i));
    // Runs over the whole line by index, so gear that were there before the call are configured
    // too.
    for (std::size_t g = 0; g < line.Size(); ++g) {
        line.WithGear(g, [g](CpLoadDeviceEng& gear) { ConfigureGear(gear, static_cast<int>(g)); });
    }
    return mixed;
}

void BuildUnaddressedLine(BallastLine& line, int n) {
    for (int i = 0; i < n; ++i) {
        line.WithGear(line.Add(DistinctRandom(i)), [i](CpLoadDeviceEng& gear) { ConfigureGear(gear, i); });
    }
}

// Compares the network's engines with the gear on the line and returns one text line per
// difference, or an empty string if there is none. `mixed` adds the checks on which gear kept
// their short addresses.
std::string CheckDiscovered(BallastLine& line, CDaliSystem& network, const MixedLine* mixed) {
    std::string out;
    const auto fail = [&out](const std::string& text) { out += text + "\n"; };
    std::set<int> used;
    for (std::size_t g = 0; g < line.Size(); ++g) {
        const int address = line.ShortAddress(g);
        const std::string name = "gear " + std::to_string(g) + " at " + std::to_string(address);
        if (address > kLastShortAddress) {
            fail(name + ": no short address");
            continue;
        }
        if (!used.insert(address).second) fail(name + ": address shared");
        CpDaliDeviceEngine* engine = network.GetMainSet().EngineAt(address);
        if (!engine) {
            fail(name + ": no engine");
            continue;
        }
        if (engine->IsMissing()) fail(name + ": engine missing");
        if (CDaliSystem::GetLongAddress(engine) != line.RandomAddress(g)) fail(name + ": long address");
        // Runs with the line locked, so the callback must stay with the gear, the engine and the
        // local text.
        line.WithGear(g, [&](CpLoadDeviceEng& gear) {
            if (engine->GetDeviceType() != gear.GetDeviceType()) {
                fail(name + ": type " + std::to_string(engine->GetDeviceType()));
            }
            // A sample of the bytes that ConfigureGear sets, with the first and the last scene.
            for (int offset : {LoadImage::kMaxLevel, LoadImage::kFadeTime, LoadImage::kGroupsLow,
                               LoadImage::kScene0, LoadImage::kScene0 + 15}) {
                uint8_t read = 0, held = 0;
                engine->GetByte(offset, read);
                gear.GetByte(offset, held);
                if (read != held) fail(name + ": byte " + std::to_string(offset));
            }
        });
    }
    // Finds engines that no gear stands behind, which the loop over the gear cannot see.
    if (network.GetMainSet().GetCount() != static_cast<int>(line.Size())) {
        fail("engines: " + std::to_string(network.GetMainSet().GetCount()));
    }
    if (mixed) {
        for (std::size_t k = 0; k < mixed->unique.size(); ++k) {
            if (line.ShortAddress(mixed->unique[k]) != k) fail("unique gear " + std::to_string(k) + " moved");
        }
        for (std::size_t k = 0; k < mixed->pairs.size(); ++k) {
            // Of each pair, the gear with the higher random address must still hold the shared
            // address and the lower one must have moved. Twins have no check of their own; the
            // loop above already wants different short addresses.
            const auto [low, high] = mixed->pairs[k];
            const int shared = static_cast<int>(mixed->unique.size() + 5 + k);
            if (line.ShortAddress(high) != shared) fail("pair " + std::to_string(k) + ": last holder moved");
            if (line.ShortAddress(low) == shared)
                fail("pair " + std::to_string(k) + ": first holder kept it");
        }
    }
    return out;
}
