/*
 * Models control gear as plain records that react to frames, and drives a transaction against them
 * on the calling thread. Send passes a 16-bit frame to each gear in turn; Respond sorts it into
 * line-wide commands (Special) or addressed ones (Addressed), and the merged answer is logged and
 * returned. The search, selection and DTR state lives in the gear between frames, so INITIALISE
 * must come before the search and programming commands have an effect. ServeOnBus closes the loop
 * by feeding each answer back into the transaction, which then chooses the next frame.
 */
#include "network/testing/sim_line.h"

#include <algorithm>
#include <set>

#include "dali/dali_helpers.h"
#include "network/engine_owner.h"
#include "network/transaction.h"
#include "platform/com/hresult.h"

namespace {

constexpr uint8_t kYes = 0xFF;
constexpr uint32_t kAddressMask = 0xFFFFFF;
constexpr int kSceneCount = 16;

// The special commands the simulated gear answer, by their names.
using namespace DaliSpecial;

using DaliCmd::kGoToScene;
using DaliCmd::kQueryActualLevel;
using DaliCmd::kQueryControlGear;
using DaliCmd::kQueryDeviceType;
using DaliCmd::kQueryRandomAddressH;
using DaliCmd::kQueryRandomAddressL;
using DaliCmd::kQueryRandomAddressM;
using DaliCmd::kQueryVersionNumber;
using DaliCmd::kStoreActualLevelInDtr;
using DaliCmd::kStoreDtrAsScene;

// The short-address byte as the gear answers it: 2a + 1, or MASK.
uint8_t ShortAddressByte(const SimGear& g) {
    return g.shortAddress == SimGear::kNoShortAddress ? SimGear::kMask
                                                      : static_cast<uint8_t>(2 * g.shortAddress + 1);
}

// A gear that is being addressed individually during initialisation: by its
// random address, or while physical selection runs, by having been picked.
bool IsSelected(const SimGear& g) {
    if (!g.initialised) return false;
    return g.selectionMode ? g.physicallySelected : g.randomAddress == g.searchAddress;
}

// Replaces one byte of the 24-bit search address: with 0xFFFFFF, shift 8 and data 0x12 it becomes
// 0xFF12FF. Setting a byte also ends physical selection, so the gear is matched by random address
// again.
void SetSearchByte(SimGear& g, int shift, uint8_t d) {
    g.searchAddress = (g.searchAddress & ~(0xFFu << shift)) | (uint32_t{d} << shift);
    g.selectionMode = false;
}

}  // namespace

SimLine::SimLine(uint32_t seed) : random_(seed) {}

std::size_t SimLine::Add(uint32_t randomAddress, uint8_t shortAddress) {
    SimGear g;
    g.randomAddress = randomAddress & kAddressMask;
    g.shortAddress = shortAddress;
    // Growing the vector may move the gear, so a reference taken from Gear before this call must
    // not be used afterwards; the index stays good.
    gear_.push_back(g);
    return gear_.size() - 1;
}

void SimLine::AddRandom(std::size_t n) {
    std::set<uint32_t> used;
    for (const auto& g : gear_) used.insert(g.randomAddress);
    for (std::size_t i = 0; i < n;) {
        const uint32_t r = Draw();
        // Only an unused address counts towards n, so duplicates are drawn again; the 24-bit range
        // must still have n free addresses or the loop does not end.
        if (used.insert(r).second) {
            Add(r);
            ++i;
        }
    }
}

uint32_t SimLine::Draw() { return static_cast<uint32_t>(random_()) & kAddressMask; }

std::size_t SimLine::Count(uint8_t addressByte) const {
    return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const Exchange& e) {
        // The width is checked because a 17-bit frame could carry the same address byte.
        return e.bits == 16 && (e.frame >> 8) == addressByte;
    }));
}

std::size_t SimLine::Count(uint8_t addressByte, uint8_t dataByte) const {
    const uint32_t frame = (uint32_t{addressByte} << 8) | dataByte;
    return static_cast<std::size_t>(std::count_if(
        log_.begin(), log_.end(), [&](const Exchange& e) { return e.bits == 16 && e.frame == frame; }));
}

uint16_t SimLine::Send(uint8_t bits, uint32_t frame) {
    BusAnswer merged;
    if (bits == 16) {
        const auto a = static_cast<uint8_t>(frame >> 8);
        const auto d = static_cast<uint8_t>(frame);
        // Every gear follows the frame, so none is skipped once answers collide.
        for (auto& g : gear_) merged = MergeAnswers(merged, BusAnswer::FromCode(Respond(g, a, d)));
    }
    // Frames of other widths reach no gear but are logged too, so the log keeps the full sequence.
    log_.push_back({bits, frame, merged.ToCode()});
    return merged.ToCode();
}

uint16_t SimLine::Respond(SimGear& g, uint8_t a, uint8_t d) {
    // Within this range only odd address bytes are commands; even ones are ignored here so that
    // they don't reach Addressed.
    if (a >= 0xA0 && a <= 0xFD) return (a & 1) ? Special(g, a, d) : kAnswerNoReply;
    return Addressed(g, a, d);
}

uint16_t SimLine::Special(SimGear& g, uint8_t a, uint8_t d) {
    switch (a) {
    case kTerminate:
        g.initialised = false;
        g.withdrawn = false;
        g.selectionMode = false;
        break;
    case kDtr: g.dtr = d; break;
    case kInitialise: {
        // Data 0x00 chooses every gear, 0xFF those without a short address, and 0x0B only short
        // address 5 (0x0B >> 1). A gear that isn't chosen keeps its earlier state.
        const bool chosen = d == 0x00 || (d == 0xFF && g.shortAddress == SimGear::kNoShortAddress) ||
                            ((d & 0x81) == 0x01 && g.shortAddress == (d >> 1));
        if (chosen) {
            g.initialised = true;
            g.withdrawn = false;
            g.selectionMode = false;
        }
        break;
    }
    case kRandomise:
        // Checked first so that a gear outside initialisation neither uses up a scripted address
        // nor advances the generator.
        if (!g.initialised) break;
        if (!g.nextRandom.empty()) {
            g.randomAddress = g.nextRandom.front() & kAddressMask;
            g.nextRandom.pop_front();
        } else {
            g.randomAddress = Draw();
        }
        break;
    case kCompare:
        // A gear at 0x001234 answers while the search address is 0x00FFFF but not at 0x001000,
        // which lets a binary search close in on the lowest address not yet withdrawn.
        if (g.initialised && !g.withdrawn && !g.selectionMode && g.randomAddress <= g.searchAddress)
            return kYes;
        break;
    case kWithdraw:
        // Needs an exact match, unlike COMPARE. A withdrawn gear stops answering COMPARE but can
        // still be programmed, since IsSelected doesn't look at the withdrawn state.
        if (g.initialised && !g.selectionMode && g.randomAddress == g.searchAddress && !g.ignoresWithdraw)
            g.withdrawn = true;
        break;
    case kSearchAddrH:
        if (g.initialised) SetSearchByte(g, 16, d);
        break;
    case kSearchAddrM:
        if (g.initialised) SetSearchByte(g, 8, d);
        break;
    case kSearchAddrL:
        if (g.initialised) SetSearchByte(g, 0, d);
        break;
    case kProgramShortAddress:
        if (!IsSelected(g)) break;
        if (d == SimGear::kMask)
            g.shortAddress = SimGear::kNoShortAddress;
        else if ((d & 0x81) == 0x01)
            g.shortAddress = d >> 1;
        break;
    case kVerifyShortAddress:
        // Depends on initialisation alone, not on selection, so two gear sharing an address both
        // answer and collide. MASK matches gear without a short address.
        if (g.initialised && ShortAddressByte(g) == d) return kYes;
        break;
    case kQueryShortAddress:
        if (IsSelected(g)) return ShortAddressByte(g);
        break;
    case kPhysicalSelection:
        if (g.initialised) g.selectionMode = true;
        break;
    default: break;  // ENABLE DEVICE TYPE, DTR1, DTR2 and the rest: nothing to model
    }
    return kAnswerNoReply;
}

uint16_t SimLine::Addressed(SimGear& g, uint8_t a, uint8_t d) {
    bool mine = false;
    // The test for kNoShortAddress keeps unaddressed gear silent; a group address byte, 0x80 to
    // 0x9F, matches neither branch.
    if (a <= 0x7F)
        mine = g.shortAddress != SimGear::kNoShortAddress && (a >> 1) == g.shortAddress;
    else if (a >= 0xFE)
        mine = true;  // broadcast; group membership is not modelled
    if (!mine) return kAnswerNoReply;

    if ((a & 1) == 0) {  // direct arc power
        if (d != SimGear::kMask) g.level = d;
        return kAnswerNoReply;
    }
    if (d >= kGoToScene && d < kGoToScene + kSceneCount) {
        const uint8_t scene = g.scenes[d - kGoToScene];
        // A scene holding MASK leaves the level as it was.
        if (scene != SimGear::kMask) g.level = scene;
        return kAnswerNoReply;
    }
    if (d >= kStoreDtrAsScene && d < kStoreDtrAsScene + kSceneCount) {
        g.scenes[d - kStoreDtrAsScene] = g.dtr;
        return kAnswerNoReply;
    }
    switch (d) {
    case kStoreActualLevelInDtr: g.dtr = g.level; return kAnswerNoReply;
    case kQueryControlGear: return kYes;
    case kQueryVersionNumber: return g.versionNumber;
    case kQueryDeviceType: return g.deviceType;
    case kQueryActualLevel: return g.level;
    case kQueryRandomAddressH: return static_cast<uint8_t>(g.randomAddress >> 16);
    case kQueryRandomAddressM: return static_cast<uint8_t>(g.randomAddress >> 8);
    case kQueryRandomAddressL: return static_cast<uint8_t>(g.randomAddress);
    default: return kAnswerNoReply;
    }
}

int ServeOnBus(CTransaction& transaction, const SimBus& bus, std::size_t abortBefore, std::size_t maxFrames) {
    for (std::size_t n = 0;; ++n) {
        // Tested before the next frame is fetched, so abortBefore 0 aborts without sending
        // anything and abortBefore 3 lets frames 0 to 2 through.
        if (n == abortBefore || n == maxFrames) {
            transaction.Abort();
            break;
        }
        uint8_t bits = 0;
        uint32_t frame = 0;
        uint8_t flag = kFrameFlagNone;
        try {
            transaction.GetNextFrame(bits, frame, flag);
            // A flag still at none means the transaction had no frame to give; the reset in each
            // round keeps an old value from hiding that.
            if (flag == kFrameFlagNone) {
                transaction.SignalCompletion();
                break;
            }
            const uint16_t answer = bus(bits, frame);
            // The transaction may also finish on an answer, in which case it is not asked for
            // another frame.
            if (transaction.HandleAnswer(BusRelation::Own, bits, frame, answer) == CTransaction::kFinished) {
                transaction.SignalCompletion();
                break;
            }
        } catch (const platform::ComError&) {
            transaction.Abort();
            break;
        }
    }
    // Each way out of the loop has signalled completion or aborted, which must happen first
    // because this same thread does the waiting.
    return transaction.WaitForCompletion();
}

int ServeOnLine(CTransaction& transaction, SimLine& line, std::size_t abortBefore, std::size_t maxFrames) {
    return ServeOnBus(
        transaction, [&line](uint8_t bits, uint32_t frame) { return line.Send(bits, frame); }, abortBefore,
        maxFrames);
}
