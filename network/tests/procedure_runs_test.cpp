// The rules of going online's and Refresh's steps on hand-made tables, with
// no line: who keeps a claimed address, the next free address, what is named
// as moved, which claims need an address. Then the runs' steps on a scripted
// line of a few answers.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "network/discovery_run.h"
#include "network/network_progress.h"
#include "network/procedure_line.h"
#include "network/refresh_run.h"

namespace procedure_runs_test {

constexpr uint16_t kNone = CpAddresses::kNoShortAddress;

// Search entries {long address, short address A (255 none)}.
CpAddressArray Found(std::vector<std::pair<uint32_t, int>> entries) {
    CpAddressArray found;
    for (const auto& [longAddress, address] : entries)
        found.push_back(std::make_unique<CpAddresses>(
            longAddress, address == 255 ? kNone : static_cast<uint16_t>(2 * address + 1)));
    return found;
}

// Of gear sharing an address, the one that held it when a search first met
// it keeps it, in whichever order the search meets them; without such a
// holder the last one found keeps it. Gear without an address need one.
TEST(DiscoveryTable, TheHolderBeforeKeepsASharedAddress) {
    for (const bool holderFirst : {true, false}) {
        SCOPED_TRACE(holderFirst);
        DiscoveryTable table;
        EXPECT_EQ(table.Meet(Found({{0x900000, 9}})), std::vector<NeedsAddress>{});
        // 0x900000 now answers at 4, where 0x400000 was first met.
        const std::vector<std::pair<uint32_t, int>> entries =
            holderFirst
                ? std::vector<std::pair<uint32_t, int>>{{0x400000, 4}, {0x900000, 4}, {0x100000, 255}}
                : std::vector<std::pair<uint32_t, int>>{{0x900000, 4}, {0x400000, 4}, {0x100000, 255}};
        EXPECT_EQ(table.Meet(Found(entries)), (std::vector<NeedsAddress>{{0x900000, 4}, {0x100000, -1}}));
    }
    DiscoveryTable table;
    EXPECT_EQ(table.Meet(Found({{0x200000, 3}, {0x300000, 3}, {0x500000, 5}})),
              (std::vector<NeedsAddress>{{0x200000, 3}}))
        << "the last one found";
}

// The next free address skips what a search counted and what a gear met
// holds; a holder that moved frees its old address only when it is uncounted.
TEST(DiscoveryTable, TheNextFreeAddressAndTheMoves) {
    DiscoveryTable table;
    const std::vector<NeedsAddress> needs = table.Meet(Found({{0x200000, 0}, {0x300000, 0}, {0x400000, 2}}));
    ASSERT_EQ(needs, (std::vector<NeedsAddress>{{0x200000, 0}}));
    EXPECT_EQ(table.NextFree(0), 1);
    table.Given(0x200000, 1);
    table.Uncount(0);
    EXPECT_EQ(table.NextFree(0), 3) << "0 is held by its keeper, 1 given, 2 counted";
    table.Count(3);  // a gear the searches missed answers there
    EXPECT_EQ(table.NextFree(3), 4);
    table.MeetUnaddressed(0x700000);
    table.Given(0x700000, 4);
    EXPECT_EQ(table.NextFree(0), 5);
    // Only gear that had an address and got another are named.
    EXPECT_EQ(table.Moves(), (std::vector<AddressMove>{{0, 1}}));
    EXPECT_TRUE(table.Seen(1));
    EXPECT_FALSE(table.Seen(6));
    for (int a = 5; a < procedure::kShortAddressCount; ++a) table.Count(a);
    EXPECT_EQ(table.NextFree(0), procedure::kShortAddressCount);
}

// The gear the engine at an address knows keeps it against other claims;
// without it the last claim keeps it and a trusted engine's address is
// listed as changed. Gear without a short address wait in search order.
TEST(RefreshTable, KeepersAndWaitingClaims) {
    RefreshTable table;
    const auto know = [&](int a, uint32_t longAddress, bool missing = false, bool notRead = false) {
        RefreshAddress& here = table.At(a);
        here.known = true;
        here.missing = missing;
        here.notRead = notRead;
        here.knownLong = longAddress;
    };
    know(1, 0x111111);
    know(2, 0x222222);
    know(3, 0x333333, false, true);  // not read: its long address is nobody's
    know(4, 0x444444);               // its gear not found
    table.SortClaims(Found({{0x050000, 255},
                            {0x111111, 1},
                            {0x0A0000, 1},
                            {0x0B0000, 2},
                            {0x0C0000, 2},
                            {0x0D0000, 3},
                            {0x0E0000, 255}}));
    EXPECT_EQ(table.ChooseKeepers(), std::vector<int>{2})
        << "the changed long address is suspected, to be asked; the unread engine's is not";
    EXPECT_EQ(table.NeedAddress(),
              (std::vector<Waiting>{{0x050000, 0xFF}, {0x0E0000, 0xFF}, {0x0A0000, 1}, {0x0B0000, 2}}));
    EXPECT_TRUE(table.At(2).changeSuspected);
    EXPECT_TRUE(table.At(4).unconfirmed);
    EXPECT_FALSE(table.At(5).unconfirmed);

    // An address nobody claims is asked once before it is given away: the
    // search may have missed its gear.
    for (const bool answers : {true, false}) {
        RefreshTable copy = table;
        std::vector<int> asked;
        const auto ask = [&](int a) {
            asked.push_back(a);
            return answers;
        };
        const int next = copy.NextFree(4, ask);
        EXPECT_EQ(next, answers ? 63 : 4);
        EXPECT_EQ(asked.size(), answers ? 59u : 1u);
        asked.clear();
        EXPECT_EQ(copy.NextFree(0, ask), answers ? 63 : 0) << "every address asked once";
        EXPECT_EQ(asked, std::vector<int>{0});
        if (answers) continue;
        copy.Given(next);
        EXPECT_TRUE(copy.At(next).given);
        EXPECT_EQ(copy.NextFree(next, [](int) { return false; }), next + 1);
    }
}

// ---------------------------------------------------------------------------
// The runs on a scripted line

class NoProgress : public INetworkProgress {
public:
    bool BeginProgress(int) override { return true; }
    void SetProgressRange(int, int, int, int, const std::string&) override {}
    void StepProgress(int, int) override {}
    void SetProgressText(int, const std::string&) override {}
    void CompleteProgress(int) override {}
    void EndProgress(int) override {}
};

// A line that answers as scripted: the searches' entries in turn (none once
// they are used up), the addresses where a gear answers, and what the
// engines hold before and after their reading. Every address programmed is
// recorded.
class ScriptedLine : public IProcedureLine {
public:
    std::deque<std::vector<std::pair<uint32_t, int>>> searches;  // {long, A (255 none, 257 several)}
    std::set<int> answering;                                     // AddressAnswers
    std::set<int> otherGear;                                     // OtherGearAt
    std::map<int, uint32_t> held;                                // ConfirmedRandomAddress
    std::array<SlotState, procedure::kShortAddressCount> slots{};
    std::map<int, SlotState> afterReading;  // the slot once read
    bool redraw = false;                    // RedrawSharedRandomAddresses
    bool programs = true;                   // AssignShortAddress verifies
    std::vector<std::pair<uint32_t, int>> programmed;
    std::vector<int> read;

    INetworkProgress& Progress() override { return progress_; }
    bool Online() const override { return true; }
    int SearchAddresses(int, Found& found, uint8_t, bool* losses) override {
        if (losses) *losses = false;
        if (searches.empty()) return 0;
        for (const auto& [longAddress, a] : searches.front()) {
            const uint16_t answer = a == 255   ? kNone
                                    : a == 257 ? uint16_t{257}
                                               : static_cast<uint16_t>(2 * a + 1);
            found.push_back(std::make_unique<CpAddresses>(longAddress, answer));
        }
        searches.pop_front();
        return static_cast<int>(found.size());
    }
    int AssignShortAddress(uint32_t longAddress, int shortAddress) override {
        programmed.emplace_back(longAddress, shortAddress);
        return programs ? 1 : 0;
    }
    void Randomise(int) override {}
    bool RedrawSharedRandomAddresses(const Found&) override { return redraw; }
    bool AnyGearAnswers() override { return true; }
    bool AnyUnaddressedGear() override { return false; }
    bool AddressAnswers(int a) override { return answering.count(a) != 0; }
    bool OtherGearAt(int a, uint32_t) override { return otherGear.count(a) != 0; }
    bool ConfirmedRandomAddress(int a, uint32_t& longAddress) override {
        const auto it = held.find(a);
        if (it == held.end()) return false;
        longAddress = it->second;
        return true;
    }
    bool AnswersCollide(int) override { return false; }
    void EndInitialisation() override {}
    SlotState Slot(int a) override { return slots[static_cast<std::size_t>(a)]; }
    void ReadAddress(int a, bool) override { Read(a); }
    bool RefreshAddress(int a, bool, bool, bool*) override {
        Read(a);
        return true;
    }
    void PutBackDesignDevices() override {}
    void CheckLoadStatus() override {}
    void SetHistoryDisplaySuspended(bool) override {}

private:
    void Read(int a) {
        read.push_back(a);
        if (const auto it = afterReading.find(a); it != afterReading.end())
            slots[static_cast<std::size_t>(a)] = it->second;
    }
    NoProgress progress_;
};

constexpr SlotState Engine(uint32_t longAddress) { return {true, false, false, longAddress}; }

// A new gear gets the first address that no engine knows and where no gear
// answers: the search may have missed the gear at 0, the engine at 1 knows one.
TEST(DiscoveryRunSteps, AnAddressIsGivenOnlyWhereNobodyIs) {
    ScriptedLine line;
    line.searches.push_back({{0x333333, 255}, {0x444444, 3}});
    line.answering = {0};
    line.slots[1] = Engine(0x111111);
    DiscoveryRun run(line, GoOnlineMode::kAddressAndRead);
    run.SearchUntilUnique(0);
    run.AddressFound(0);
    EXPECT_EQ(line.programmed, (std::vector<std::pair<uint32_t, int>>{{0x333333, 2}}));
    EXPECT_TRUE(run.Settled(0));
}

// A gear that missed the search's INITIALISE answers at an address the table
// credits to another gear alone: another search is due, and at the last
// pass it is a failure.
TEST(DiscoveryRunSteps, HiddenGearWantAnotherSearchUntilTheLastPass) {
    ScriptedLine line;
    line.otherGear = {3};
    for (int pass = 0; pass < procedure::kCheckPasses; ++pass) line.searches.push_back({{0x444444, 3}});
    DiscoveryRun run(line, GoOnlineMode::kAddressAndRead);
    for (int pass = 0; pass + 1 < procedure::kCheckPasses; ++pass) {
        run.SearchUntilUnique(pass);
        run.AddressFound(pass);
        EXPECT_FALSE(run.Settled(pass)) << pass;
    }
    const int last = procedure::kCheckPasses - 1;
    run.SearchUntilUnique(last);
    run.AddressFound(last);
    try {
        run.Settled(last);
        ADD_FAILURE() << "not stopped";
    } catch (const procedure::Stopped& stopped) {
        EXPECT_EQ(stopped.detail, GoOnlineResult::kNotUnique);
    }
    EXPECT_TRUE(line.programmed.empty());
}

// Twins that stay twins through every round are left out of the addressing
// and named at the end; the others are addressed, and a gear met that no
// longer answers at its reading is named as gone.
TEST(DiscoveryRunSteps, TwinsAreNamedAfterTheOthersAndAGearGoneIsNamed) {
    ScriptedLine line;
    for (int round = 0; round < procedure::kMaxRounds; ++round)
        line.searches.push_back({{0x5A5A5A, 257}, {0x666666, 255}, {0x777777, 7}});
    line.redraw = true;
    line.afterReading[0] = Engine(0x666666);
    line.afterReading[7] = SlotState{};  // left
    DiscoveryRun run(line, GoOnlineMode::kAddressAndRead);
    run.SearchUntilUnique(0);
    run.AddressFound(0);
    EXPECT_EQ(line.programmed, (std::vector<std::pair<uint32_t, int>>{{0x666666, 0}}));
    EXPECT_TRUE(run.Settled(0));
    run.ReadAddresses();
    EXPECT_EQ(run.Gone(), std::vector<int>{7});
    try {
        run.RequireProgrammed();
        ADD_FAILURE() << "not stopped";
    } catch (const procedure::Stopped& stopped) {
        EXPECT_EQ(stopped.detail, GoOnlineResult::kNotUnique);
    }
}

struct RefreshOutcome {
    std::vector<int32_t> entries;
    bool stopped = false;
};

// Refresh's addressing steps and reading on the scripted line.
RefreshOutcome RunRefresh(ScriptedLine& line) {
    std::array<int32_t, kRefreshEntryCount> out{};
    RefreshOutcome outcome;
    RefreshRun run(line, out);
    run.Begin();
    run.LearnEngines();
    try {
        run.Address();
    } catch (const procedure::Stopped&) {
        outcome.stopped = true;
    }
    run.ReadAddresses(outcome.stopped);
    run.End();
    for (const int32_t e : out)
        if (e != 0) outcome.entries.push_back(e);
    return outcome;
}

// A search that heard another long address at an engine's address tells a
// change only when the gear there, asked at its short address, holds it.
TEST(RefreshRunSteps, AChangedLongAddressIsToldOnlyWhenTheGearHoldsIt) {
    for (const uint32_t held : {0x222222u, 0x999999u}) {
        ScriptedLine line;
        line.slots[2] = Engine(0x222222);
        line.searches.push_back({{0x2A2A2A, 2}});
        line.held[2] = held;
        const RefreshOutcome outcome = RunRefresh(line);
        EXPECT_FALSE(outcome.stopped);
        EXPECT_EQ(outcome.entries, held == 0x222222u ? std::vector<int32_t>{}
                                                     : std::vector<int32_t>{MakeLongAddressCode(
                                                           2, RefreshCode::kLongAddressChanged)});
        EXPECT_TRUE(line.programmed.empty());
    }
}

// A gear that no longer answers is named; a gear that refuses its new
// address stops the addressing, and the engines are still read.
TEST(RefreshRunSteps, AGearGoneIsNamedAndARefusedAddressStops) {
    ScriptedLine line;
    line.slots[4] = Engine(0x444444);
    line.afterReading[4] = SlotState{true, true, false, 0x444444};
    line.searches.push_back({{0x808080, 255}});
    line.answering = {0};
    line.programs = false;
    const RefreshOutcome outcome = RunRefresh(line);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(line.programmed, (std::vector<std::pair<uint32_t, int>>{{0x808080, 1}}))
        << "0 answers: not given";
    EXPECT_EQ(outcome.entries,
              (std::vector<int32_t>{MakeLongAddressCode(0x808080, RefreshCode::kNotProgrammed),
                                    MakeLongAddressCode(4, RefreshCode::kDeviceGone)}));
    EXPECT_EQ(line.read.size(), std::size_t{procedure::kShortAddressCount});
}

}  // namespace procedure_runs_test
