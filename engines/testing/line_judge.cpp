/*
 * Compares the network's engines with the simulated gear after a procedure and counts where they
 * disagree. The two functions at the end run a procedure and record what it reported. The judge
 * takes that record through three passes: engines slot by slot, then gear whose short address
 * changed, then, if the procedure claimed to be done, whatever it left open. The caller must note
 * the gear's short addresses before the run, since the judge can read only the present ones, and
 * must add any box texts to the record before judging.
 */
#include "engines/testing/line_judge.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <regex>

#include "dali/e2_layout.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "engines/testing/ballast_line.h"
#include "network/dali_procedures.h"
#include "network/dali_system.h"

namespace {

constexpr uint8_t kNone = BallastLine::kNoShortAddress;
constexpr int kLastShortAddress = 62;

// The configuration bytes a reading must bring over from the gear.
constexpr std::array<int, 11> kConfigBytes{
    LoadImage::kMaxLevel, LoadImage::kMinLevel,   LoadImage::kSystemFailureLevel, LoadImage::kPowerOnLevel,
    LoadImage::kFadeTime, LoadImage::kFadeRate,   LoadImage::kGroupsLow,          LoadImage::kGroupsHigh,
    LoadImage::kScene0,   LoadImage::kScene0 + 7, LoadImage::kScene0 + 15,
};

}  // namespace

LineVerdict& LineVerdict::operator+=(const LineVerdict& other) {
    wrong += other.wrong;
    silent += other.silent;
    falseSuccess += other.falseSuccess;
    stale += other.stale;
    notes.insert(notes.end(), other.notes.begin(), other.notes.end());
    return *this;
}

// A multiset, because two gear that shared an address can make the same move, and the judge uses
// up one telling for each change.
std::multiset<std::pair<int, int>> ToldMoves(const Told& told) {
    std::multiset<std::pair<int, int>> moves(told.moves.begin(), told.moves.end());
    for (int32_t e : told.entries) {
        // An entry holds its code in bits 0..7, the new address in bits 8..15 and the old one in
        // bits 16..23: 0x0509 above the code byte means 5 to 9. The unsigned copy keeps the shifts
        // free of sign bits.
        const auto bits = static_cast<uint32_t>(e);
        if ((bits & 0xFF) == RefreshCode::kAddressMoved)
            moves.insert({(bits >> 16) & 0xFF, (bits >> 8) & 0xFF});
    }
    // [^.]* keeps a match within one sentence. Texts count from 1, so "short address 6 was moved
    // to short address 10" gives the pair 5, 9.
    static const std::regex kMoved(R"(short address (\d+)[^.]*moved to short address (\d+))");
    for (const std::string& text : told.texts) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), kMoved); it != std::sregex_iterator();
             ++it) {
            moves.insert({std::stoi((*it)[1]) - 1, std::stoi((*it)[2]) - 1});
        }
    }
    return moves;
}

// Whether the procedure said it finished the line: GoOnline done (with
// nothing but unread devices named), Refresh without an entry of a failure.
bool SaidDone(const Told& told) {
    if (!told.refresh) {
        const auto code = static_cast<uint32_t>(told.detail) & 0xFF;
        return told.result == GoOnlineResult::kDone && (told.detail == 0 || code == GoOnlineResult::kNotRead);
    }
    // Refresh is judged by its entries alone, not by its result. One failure code is enough to
    // deny the claim, while an empty list counts as done.
    for (int32_t e : told.entries) {
        switch (static_cast<uint32_t>(e) & 0xFF) {
        case RefreshCode::kDuplicateLongAddress:
        case RefreshCode::kNotProgrammed:
        case RefreshCode::kNoAddressLeft:
        case RefreshCode::kAborted:
        case RefreshCode::kNotAddressed: return false;
        default: break;
        }
    }
    return true;
}

// The devices a procedure named as not read.
int ToldNotRead(const Told& told) {
    if (!told.refresh) {
        // The number of unread devices sits in bits 16..23 of the detail, above the code in the
        // low byte: 0x0300 above that byte means 3.
        const auto bits = static_cast<uint32_t>(told.detail);
        return told.result == GoOnlineResult::kDone && (bits & 0xFF) == GoOnlineResult::kNotRead
                   ? static_cast<int>((bits >> 16) & 0xFF)
                   : 0;
    }
    return static_cast<int>(std::count_if(told.entries.begin(), told.entries.end(), [](int32_t e) {
        const uint32_t code = static_cast<uint32_t>(e) & 0xFF;
        return code == RefreshCode::kNotRead || code == RefreshCode::kNotReadShared;
    }));
}

// The line against the network after one procedure. `before` holds every
// gear's short address before it.
LineVerdict JudgeLine(BallastLine& line, CDaliSystem& net, const std::vector<uint8_t>& before,
                      const Told& told) {
    LineVerdict v;
    const auto note = [&v](std::string text) { v.notes.push_back(std::move(text)); };
    // Short address to the indices of the gear that have it now. Gear without an address gather
    // under kNone, so that key must be left out when looking for shared addresses.
    std::map<int, std::vector<std::size_t>> holders;
    std::vector<uint8_t> after;
    for (std::size_t g = 0; g < line.Size(); ++g) {
        after.push_back(line.ShortAddress(g));
        holders[after.back()].push_back(g);
    }

    // Engines: at slot N the gear whose short address is N, or marked not read.
    int unread = 0, unfound = 0;
    std::string unfoundAt;
    for (int a = 0; a <= kLastShortAddress; ++a) {
        const CpDaliDeviceEngine* engine = net.GetMainSet().EngineAt(a);
        const auto at = holders.find(a);
        const std::string name = "address " + std::to_string(a) + ": ";
        const bool present = engine && !engine->IsMissing();
        // No gear has this address, so a present engine is wrong unless it is marked not read.
        // Such an unread engine is not added to the unread count either.
        if (at == holders.end()) {
            if (present && !engine->IsNotRead()) {
                ++v.wrong;
                note(name + "engine without gear");
            }
            continue;
        }
        // Not an error by itself: a gear without an engine, like an unread one, matters only if
        // the procedure claims to be done.
        if (!present) {
            ++unfound;
            unfoundAt += " " + std::to_string(a) + (engine ? " (missing)" : "");
            continue;
        }
        if (engine->IsNotRead()) {
            ++unread;
            continue;
        }
        if (at->second.size() != 1) continue;  // shared: judged below
        const std::size_t g = at->second.front();
        std::vector<std::string> wrong;
        // Remembered apart from the list, because the stale test below must know that the single
        // difference is this one.
        const bool longAddressWrong = CDaliSystem::GetLongAddress(engine) != line.RandomAddress(g);
        if (const uint32_t held = CDaliSystem::GetLongAddress(engine); held != line.RandomAddress(g)) {
            // Stays -1 if no gear on the line has the held address; a short address instead shows
            // that the engine holds another gear's identity.
            int owner = -1;  // the short address of the gear whose long address the engine holds
            for (std::size_t other = 0; other < line.Size(); ++other) {
                if (line.RandomAddress(other) == held) owner = line.ShortAddress(other);
            }
            char text[96];
            std::snprintf(text, sizeof text, "long address %06X (the gear's %06X; held by the gear at %d)",
                          held, line.RandomAddress(g), owner);
            wrong.emplace_back(text);
        }
        uint8_t held = 0;
        engine->GetByte(LoadImage::kShortAddress, held);
        if (held != a) wrong.push_back("short address byte " + std::to_string(held));
        line.WithGear(g, [&](CpLoadDeviceEng& gear) {
            if (engine->GetDeviceType() != gear.GetDeviceType())
                wrong.push_back("type " + std::to_string(engine->GetDeviceType()));
            for (int offset : kConfigBytes) {
                uint8_t read = 0, real = 0;
                engine->GetByte(offset, read);
                gear.GetByte(offset, real);
                if (read != real) wrong.push_back("byte " + std::to_string(offset));
            }
        });
        // Stale needs a single difference, the long address, and a procedure that did not say
        // done. If a configuration byte differs as well, the engine is wrong whatever was said.
        if (wrong.size() == 1 && longAddressWrong && !SaidDone(told)) {
            ++v.stale;
        } else if (!wrong.empty()) {
            // An engine counts once however many things differ; its note lists them together.
            ++v.wrong;
            std::string text = name;
            for (const std::string& w : wrong) text += w + " ";
            note(text);
        }
    }

    // Moves: Refresh names every change; going online every change of a gear
    // that had an address (giving one to gear without is its work).
    std::multiset<std::pair<int, int>> moves = ToldMoves(told);
    // Gear are paired by index, so their order must not change during the procedure. Gear beyond
    // the end of before have no earlier address to compare and are passed over.
    for (std::size_t g = 0; g < before.size() && g < after.size(); ++g) {
        if (before[g] == after[g] || (!told.refresh && before[g] == kNone)) continue;
        const auto it = moves.find({before[g], after[g]});
        if (it != moves.end()) {
            // Erasing by iterator removes one element, where erasing by value would remove all
            // equal ones. If two gear go from 5 to 9 and one move is told, the second is silent.
            moves.erase(it);
            continue;
        }
        ++v.silent;
        note("gear " + std::to_string(g) + " moved " + std::to_string(before[g]) + " -> " +
             std::to_string(after[g]));
    }

    // "Done": no gear left without an address or sharing one, every gear
    // found, every unread device named.
    if (SaidDone(told)) {
        std::vector<std::string> open;
        const auto unaddressed = holders.find(kNone);
        if (unaddressed != holders.end())
            open.push_back(std::to_string(unaddressed->second.size()) + " unaddressed");
        for (const auto& [a, gear] : holders) {
            if (a != kNone && gear.size() > 1) open.push_back("address " + std::to_string(a) + " shared");
        }
        if (unfound > 0) open.push_back(std::to_string(unfound) + " gear without engine at" + unfoundAt);
        // Unread devices are excused up to the number told: 3 unread with 2 named leaves this item
        // open.
        if (unread > ToldNotRead(told)) open.push_back(std::to_string(unread) + " not read");
        if (!open.empty()) {
            ++v.falseSuccess;
            std::string text = told.refresh ? "refresh said done: " : "going online said done: ";
            for (const std::string& o : open) text += o + "; ";
            note(text);
        }
    }
    return v;
}

Told GoOnlineTold(CDaliSystem& net, uint8_t connect, const char* portName) {
    Told told;
    told.result = net.GoOnline(connect, portName, GoOnlineMode::kAddressAndRead, told.detail);
    for (const AddressMove& m : net.GetOnlineMoves()) told.moves.emplace_back(m.from, m.to);
    return told;
}

Told RefreshTold(CDaliSystem& net) {
    Told told;
    // Makes the functions above judge this record by its entries instead of by result and detail.
    told.refresh = true;
    std::array<int32_t, kRefreshEntryCount> entries{};
    told.result = net.Refresh(entries);
    for (int32_t e : entries) {
        // The array starts zeroed, so the first zero ends the entries; a full array has none and
        // is copied whole.
        if (e == 0) break;
        told.entries.push_back(e);
    }
    return told;
}
