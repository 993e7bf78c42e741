/*
 * Compares simulated gear with the network's engines around a procedure. The constructor fixes
 * which gear must keep their random addresses, Before takes a snapshot of the engines' long
 * addresses, and Judge holds the line, the told entries and the engines against both. Before has
 * to run ahead of each procedure, because Judge reads its snapshot; Judge also carries the sharing
 * count from one call to the next.
 */
#include "engines/testing/second_visit.h"

#include <algorithm>
#include <map>

#include "engines/load_device_eng.h"
#include "engines/testing/ballast_line.h"
#include "engines/testing/line_judge.h"
#include "network/dali_procedures.h"
#include "network/dali_system.h"

namespace {

constexpr uint8_t kNone = BallastLine::kNoShortAddress;
constexpr uint32_t kUnset = 0xFFFFFF;
constexpr uint32_t kFactory = 0xFFFFF0;

// What a load's face shows as "Lamp Failure": status bit 0 or 1, or no answer.
bool ShownFailed(uint16_t status) { return status > 0xFF || (status & 0x03) != 0; }

}  // namespace

SecondVisit::SecondVisit(BallastLine& line) : line_(line) {
    std::map<uint32_t, int> holders;  // of each random address
    for (std::size_t g = 0; g < line.Size(); ++g) ++holders[line.RandomAddress(g)];
    // Short addresses a twin holds: every gear there draws with it.
    std::vector<uint8_t> twinned;
    // A full pass of its own, since a gear may share its short address with a twin of higher
    // index.
    for (std::size_t g = 0; g < line.Size(); ++g)
        if (holders[line.RandomAddress(g)] > 1) twinned.push_back(line.ShortAddress(g));
    for (std::size_t g = 0; g < line.Size(); ++g) {
        const uint32_t random = line.RandomAddress(g);
        const uint8_t address = line.ShortAddress(g);
        if (address == kNone || random == kUnset || random == kFactory || holders[random] > 1) continue;
        // With gear 0 at 5 on 0x111111, gear 1 at 5 and gear 2 at 7 both on 0x222222, addresses 5
        // and 7 are twinned, so gear 0 is not kept either.
        if (std::find(twinned.begin(), twinned.end(), address) != twinned.end()) continue;
        kept_.emplace_back(g, random);
    }
    line.WatchSharing();
}

void SecondVisit::Before(CDaliSystem& net) {
    for (std::size_t a = 0; a < known_.size(); ++a)
        known_[a] = CDaliSystem::GetLongAddress(net.GetMainSet().EngineAt(static_cast<int>(a)));
}

std::vector<std::string> SecondVisit::Judge(CDaliSystem& net, const Told& told) {
    std::vector<std::string> notes;
    for (const auto& [g, random] : kept_) {
        if (g < line_.Size() && line_.RandomAddress(g) != random)
            notes.push_back("gear " + std::to_string(g) + " at " + std::to_string(line_.ShortAddress(g)) +
                            " drew a new random address");
    }
    const BallastLine::SharingSeen sharing = line_.Sharing();
    // Noted only when the count has grown since the last call, so an old sharing is not reported
    // again.
    if (sharing.frames > sharingTold_) notes.push_back(sharing.first);
    sharingTold_ = sharing.frames;
    for (const int32_t entry : told.entries) {
        const auto bits = static_cast<uint32_t>(entry);
        // The low byte is the code and the next one the address: bits 8 to 15 holding 0x05 mean
        // address 5.
        if ((bits & 0xFF) != RefreshCode::kLongAddressChanged) continue;
        const auto address = static_cast<uint8_t>(bits >> 8);
        for (std::size_t g = 0; g < line_.Size(); ++g) {
            if (line_.ShortAddress(g) == address && line_.RandomAddress(g) == known_[address])
                notes.push_back("told the long address at " + std::to_string(address) +
                                " changed; its gear holds the one its engine knew");
        }
    }
    for (std::string& n : LampNotes(net)) notes.push_back(std::move(n));
    return notes;
}

std::vector<std::string> SecondVisit::LampNotes(CDaliSystem& net) {
    std::vector<std::string> notes;
    const std::vector<uint8_t> addresses = line_.ShortAddresses();
    for (std::size_t g = 0; g < addresses.size(); ++g) {
        const uint8_t address = addresses[g];
        // Only a gear alone at its address can be compared with the engine there.
        if (address == kNone || std::count(addresses.begin(), addresses.end(), address) != 1) continue;
        auto* engine = dynamic_cast<CpLoadDeviceEng*>(net.GetMainSet().EngineAt(address));
        if (!engine || engine->IsMissing() || engine->IsNotRead()) continue;
        line_.WithGear(g, [&](CpLoadDeviceEng& gear) {
            const std::string name = "gear " + std::to_string(g) + " at " + std::to_string(address) + ": ";
            if (ShownFailed(engine->GetStatus()))
                notes.push_back(name + "shown failed (status " + std::to_string(engine->GetStatus()) + ")");
            // One direction only: a lamp at 120 with its engine at 0 is noted, while two differing
            // levels above 0 are not.
            if (gear.GetActualLevel() != 0 && engine->GetActualLevel() == 0)
                notes.push_back(name + "shown off (the lamp is at " + std::to_string(gear.GetActualLevel()) +
                                ")");
        });
    }
    return notes;
}
