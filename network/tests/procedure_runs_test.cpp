// The rules of going online's and Refresh's steps on hand-made tables, with
// no line: who keeps a claimed address, the next free address, what is named
// as moved, which claims need an address.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "network/discovery_run.h"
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

}  // namespace procedure_runs_test
