#include "dali/bus_answer.h"
#include "network/transaction_addressing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dali/device_type.h"
#include "network/testing/fake_engine.h"
#include "network/testing/fake_marshaller.h"
#include "network/testing/sim_line.h"
#include "platform/com/hresult.h"

namespace transaction_addressing_test {

using Entry = std::pair<uint32_t, uint16_t>;  // long address, short-address answer

std::vector<Entry> Entries(const CpAddressArray& results) {
    std::vector<Entry> out;
    for (const auto& r : results) out.emplace_back(r->GetLongAddress(), r->GetShortAddress());
    return out;
}

// What the search should record for the line: every gear, ascending random
// address, with the byte it answers QUERY SHORT ADDRESS with.
std::vector<Entry> Expected(const SimLine& line) {
    std::vector<Entry> out;
    for (std::size_t i = 0; i < line.Size(); ++i) {
        const SimGear& g = line.Gear(i);
        const uint16_t sa = g.shortAddress == SimGear::kNoShortAddress ? 0xFF : 2 * g.shortAddress + 1;
        out.emplace_back(g.randomAddress, sa);
    }
    std::sort(out.begin(), out.end());
    return out;
}

FrameRow RowOf(uint8_t bits, uint32_t frame, uint16_t answer) {
    return FrameRow{bits, static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame), answer};
}

std::vector<FrameRow> Rows(const SimLine& line) {
    std::vector<FrameRow> rows;
    for (const auto& e : line.Log()) rows.push_back(RowOf(e.bits, e.frame, e.answer));
    return rows;
}

// Three gear, only the first with a short address: each random address with
// the one the gear draws at its next RANDOMISE.
void AddRedrawingGear(SimLine& line, uint8_t firstShortAddress,
                      const std::array<std::pair<uint32_t, uint32_t>, 3>& addressAndDraw) {
    for (std::size_t g = 0; g < addressAndDraw.size(); ++g) {
        line.Add(addressAndDraw[g].first, g == 0 ? firstShortAddress : SimGear::kNoShortAddress);
        line.Gear(g).nextRandom = {addressAndDraw[g].second};
    }
}

// A search over `bus` of the two gear at `first` and `second`, short
// addresses 1 and 2: both found; whether it met a loss.
bool SearchFindsBoth(const SimBus& bus, uint32_t first, uint32_t second) {
    CpAddressArray results;
    CTransactionPhilipsSearch search(0, &results, 0);
    EXPECT_EQ(ServeOnBus(search, bus), 2);
    EXPECT_EQ(Entries(results), (std::vector<Entry>{{first, 2 * 1 + 1}, {second, 2 * 2 + 1}}));
    return search.HadLosses();
}

// A bus that records the answers the transaction got, which a wrapper may
// have changed from what the line said.
struct RecordingBus {
    explicit RecordingBus(SimBus b) : bus(std::move(b)) {}
    SimBus bus;
    std::vector<FrameRow> rows;

    SimBus Bus() {
        return [this](uint8_t bits, uint32_t frame) {
            const uint16_t answer = bus(bits, frame);
            rows.push_back(RowOf(bits, frame, answer));
            return answer;
        };
    }
};

// ===========================================================================
// Result codes that carry a long address

TEST(LongAddressCode, CarriesTheWholeLongAddressWithoutOverflow) {
    struct Case {
        uint32_t longAddress;
        uint8_t code;
        int32_t packed;
    } cases[] = {
        {0x000000, 1, 0x00000001},
        {0x123456, 2, 0x12345602},
        {0x7FFFFF, 3, 0x7FFFFF03},
        {0x800000, 2, static_cast<int32_t>(0x80000002u)},
        {0xFFFFFF, 2, static_cast<int32_t>(0xFFFFFF02u)},
        {0x1ABCDEF, 3, static_cast<int32_t>(0xABCDEF03u)},  // only 24 bits are a long address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.longAddress);
        const int32_t packed = MakeLongAddressCode(c.longAddress, c.code);
        EXPECT_EQ(packed, c.packed);
        EXPECT_NE(packed, 0) << "a reader stops at the first 0 entry";
        EXPECT_EQ(LongAddressOfCode(packed), c.longAddress & 0xFFFFFF);
        EXPECT_EQ(CodeOfLongAddressCode(packed), c.code);
    }
    static_assert(LongAddressOfCode(MakeLongAddressCode(0xFFFFFF, 2)) == 0xFFFFFF);
}

// ===========================================================================
// CTransactionPhilipsSearch

struct LineCase {
    const char* name;
    std::vector<uint32_t> fixed;  // random addresses placed on purpose
    std::size_t randomCount;
};

TEST(PhilipsSearch, RecordsExactlyTheGearPresentWith25ComparesEach) {
    const LineCase cases[] = {
        {"empty", {}, 0},
        {"one at 0x000000", {0x000000}, 0},
        {"one at 0xFFFFFF", {0xFFFFFF}, 0},
        {"two", {}, 2},
        {"two at the extremes", {0xFFFFFF, 0x000000}, 0},
        {"neighbours", {0x7FFFFF, 0x800000, 0x800001, 0x00FFFF, 0x010000}, 0},
        {"17 with the extremes", {0x000000, 0xFFFFFF}, 15},
        {"63 with the extremes", {0x000000, 0xFFFFFF}, 61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimLine line(17);
        for (uint32_t r : c.fixed) line.Add(r);
        line.AddRandom(c.randomCount);
        // Every other gear holds a short address, the rest none.
        for (std::size_t i = 0; i < line.Size(); i += 2) line.Gear(i).shortAddress = static_cast<uint8_t>(i);
        const std::size_t n = line.Size();

        CpAddressArray results;
        CTransactionPhilipsSearch search(0, &results, 0);
        EXPECT_EQ(ServeOnLine(search, line), static_cast<int>(n));
        EXPECT_EQ(search.GetState(), CTransaction::kFinished);
        EXPECT_EQ(Entries(results), Expected(line));

        // 25 per device, and three at the top address that nobody answers
        // (the last two after the search address sent again).
        EXPECT_EQ(line.Count(0xA9, 0), 25 * n + 3);
        EXPECT_EQ(line.Count(0xBB, 0), n);
        EXPECT_EQ(line.Count(0xAB, 0), n);
        EXPECT_EQ(line.Count(0xA7), 0u);
        ASSERT_FALSE(line.Log().empty());
        EXPECT_EQ(line.Log().front().frame, 0xA500u);
        EXPECT_EQ(line.Log().back().frame, 0xA100u);
        EXPECT_EQ(line.Count(0xA1), 1u);

        // A search-address byte goes out only when it changes what the gear
        // hold (the first three after INITIALISE set them in any case), but
        // for the three sent again to confirm the address found: about one
        // frame per step of the binary search.
        const auto& log = line.Log();
        std::vector<bool> confirming(log.size(), false);
        for (std::size_t j = 3; j < log.size(); ++j) {
            if (log[j].frame == 0xBB00 && (log[j - 3].frame >> 8) == 0xB1 &&
                (log[j - 2].frame >> 8) == 0xB3 && (log[j - 1].frame >> 8) == 0xB5)
                confirming[j - 3] = confirming[j - 2] = confirming[j - 1] = true;
        }
        std::map<uint8_t, int> held;
        std::size_t searchFrames = 0;
        bool closing = false;  // after the first unanswered COMPARE at the top address
        for (std::size_t i = 0; i < log.size(); ++i) {
            const auto& e = log[i];
            if (e.frame == 0xA900 && e.answer == kAnswerNoReply && held[0xB1] == 0xFF && held[0xB3] == 0xFF &&
                held[0xB5] == 0xFF)
                closing = true;
            const uint8_t a = static_cast<uint8_t>(e.frame >> 8);
            if (a != 0xB1 && a != 0xB3 && a != 0xB5) continue;
            ++searchFrames;
            const int d = e.frame & 0xFF;
            if (held.count(a) && !closing && !confirming[i]) {
                EXPECT_NE(held[a], d) << "resent byte " << std::hex << e.frame;
            }
            held[a] = d;
        }
        EXPECT_EQ(std::count(confirming.begin(), confirming.end(), true), static_cast<std::ptrdiff_t>(3 * n));
        EXPECT_LE(searchFrames, 32 * n + 9);
    }
}

// "Nobody left" is asked three times, the search address sent again before
// each repeat: neither a lost answer nor a gear that missed a search-address
// frame may end the search early.
TEST(PhilipsSearch, EmptyLineSendsTheSearchAddressThreeComparesAndTerminate) {
    SimLine line;
    CpAddressArray results;
    CTransactionPhilipsSearch search(0, &results, 0);
    EXPECT_EQ(ServeOnLine(search, line), 0);
    const std::vector<FrameRow> top = {Row16(0xB1, 0xFF), Row16(0xB3, 0xFF), Row16(0xB5, 0xFF),
                                       Row16(0xA9, 0x00)};
    std::vector<FrameRow> expected = {Row16(0xA5, 0x00)};
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), top.begin(), top.end());
    expected.push_back(Row16(0xA1, 0x00));
    EXPECT_EQ(Rows(line), expected);
}

// By the algorithm, gear at 0xFFFFFF answers only the first COMPARE: every later
// one is at a lower search address. The search still ends on 0xFFFFFF.
TEST(PhilipsSearch, GearAtTheTopAnswersOnlyTheFirstCompare) {
    struct Case {
        uint32_t random;
        int yesAnswers;
    } cases[] = {{0xFFFFFF, 1}, {0x000000, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.random);
        SimLine line;
        line.Add(c.random, 3);
        CpAddressArray results;
        CTransactionPhilipsSearch search(0, &results, 0);
        ASSERT_EQ(ServeOnLine(search, line), 1);
        EXPECT_EQ(Entries(results), (std::vector<Entry>{{c.random, 2 * 3 + 1}}));
        std::vector<uint16_t> compares;
        for (const auto& e : line.Log())
            if (e.frame == 0xA900) compares.push_back(e.answer);
        ASSERT_EQ(compares.size(), 28u);
        EXPECT_EQ(compares[0], 0xFF);
        EXPECT_EQ(std::count(compares.begin(), compares.begin() + 25, 0xFF), c.yesAnswers);
        EXPECT_EQ(std::count(compares.begin() + 25, compares.end(), kAnswerNoReply), 3)
            << "the closing COMPAREs find nobody left";
    }
}

TEST(PhilipsSearch, GearSharingARandomAddressGiveOneEntryWithSeveralAnswered) {
    SimLine line;
    line.Add(0x123456, 3);
    line.Add(0x123456, 7);
    line.Add(0x200000);
    CpAddressArray results;
    CTransactionPhilipsSearch search(0, &results, 0);
    EXPECT_EQ(ServeOnLine(search, line), 2);
    EXPECT_EQ(Entries(results), (std::vector<Entry>{{0x123456, kAnswerMultipleReply}, {0x200000, 0xFF}}));
    EXPECT_EQ(line.Count(0xA9, 0), 2 * 25 + 3u);
}

// QUERY SHORT ADDRESS confirms each address found, and the data byte is recorded.
TEST(PhilipsSearch, NonzeroInitialiseDataRecordsTheDataByte) {
    struct Case {
        int data;
        std::vector<Entry> expected;
    } cases[] = {
        {0xFF, {{0x000040, 0xFF}, {0x000050, 0xFF}}},
        {2 * 2 + 1, {{0x300000, 2 * 2 + 1}}},
        {2 * 9 + 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        SimLine line;
        line.Add(0x300000, 2);
        line.Add(0x000050);
        line.Add(0x000040);
        line.Add(0x100000, 4);
        CpAddressArray results;
        CTransactionPhilipsSearch search(c.data, &results, 0);
        EXPECT_EQ(ServeOnLine(search, line), static_cast<int>(c.expected.size()));
        EXPECT_EQ(Entries(results), c.expected);
        EXPECT_EQ(line.Log().front().frame, 0xA500u | static_cast<uint32_t>(c.data));
        EXPECT_EQ(line.Count(0xBB), c.expected.size());
        EXPECT_EQ(line.Count(0xAB, 0), c.expected.size());
    }
}

TEST(PhilipsSearch, RandomiseFlagSendsRandomiseAndFindsTheNewAddresses) {
    SimLine line;
    // Two gear drawing the same random address: their answers to QUERY SHORT
    // ADDRESS overlap (this line makes any two answers a collision).
    AddRedrawingGear(line, 1, {{{0x000001, 0x500000}, {0x000002, 0x0A0B0C}, {0x000003, 0x0A0B0C}}});
    CpAddressArray results;
    CTransactionPhilipsSearch search(0, &results, 1);
    EXPECT_EQ(ServeOnLine(search, line), 2);
    EXPECT_EQ(line.Log().at(1).frame, 0xA700u);
    EXPECT_EQ(Entries(results),
              (std::vector<Entry>{{0x0A0B0C, kAnswerMultipleReply}, {0x500000, 2 * 1 + 1}}));
}

// The yes at the top address is lost, once or twice in a row, before the
// second gear's search: the search still finds it.
TEST(PhilipsSearch, ALostYesAtTheTopAddressDoesNotEndTheSearch) {
    for (int losses : {1, 2}) {
        SCOPED_TRACE(losses);
        SimLine line;
        line.Add(0x000010, 1);
        line.Add(0x000020, 2);
        int lost = 0;
        const SimBus bus = [&](uint8_t bits, uint32_t frame) -> uint16_t {
            const bool secondSearch = line.Gear(0).withdrawn;
            const bool atTop = line.Gear(1).searchAddress == 0xFFFFFF;
            const uint16_t answer = line.Send(bits, frame);
            if (frame == 0xA900 && secondSearch && atTop && lost < losses) {
                ++lost;
                return kAnswerNoReply;
            }
            return answer;
        };
        SearchFindsBoth(bus, 0x000010, 0x000020);
    }
}

// A lost answer anywhere, or a frame that the gear missed, costs a repeat, not
// the gear: a yes lost deep in a binary search, a WITHDRAW missed (the gear is
// found again: one gear, sent WITHDRAW again), the search address missed after
// a WITHDRAW (sent again before the top COMPARE is asked again).
TEST(PhilipsSearch, LostAnswersAndMissedFramesCostARepeatNotTheGear) {
    struct Case {
        const char* name;
        // The frame's number (from 1) among frames of this value (among its
        // answers when the answer is lost; else the frame does not reach the gear).
        uint32_t frame;
        int nth;
        bool answerLost;
        bool lossSeen;
    };
    const Case cases[] = {
        {"the first yes to a COMPARE lost", 0xA900, 1, true, true},
        {"the tenth yes to a COMPARE lost", 0xA900, 10, true, true},
        {"QUERY SHORT ADDRESS's answer lost", 0xBB00, 1, true, true},
        {"the first WITHDRAW missed", 0xAB00, 1, false, true},
        {"SEARCHADDRH missed after the first WITHDRAW", 0xB1FF, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimLine line;
        line.Add(0x100000, 1);
        line.Add(0x200000, 2);
        int seen = 0;
        int yesSeen = 0;
        const SimBus bus = [&](uint8_t bits, uint32_t frame) -> uint16_t {
            if (frame == c.frame && !c.answerLost && ++seen == c.nth) return kAnswerNoReply;
            const uint16_t answer = line.Send(bits, frame);
            if (frame == c.frame && c.answerLost && answer != kAnswerNoReply && ++yesSeen == c.nth)
                return kAnswerNoReply;
            return answer;
        };
        EXPECT_EQ(SearchFindsBoth(bus, 0x100000, 0x200000), c.lossSeen);
    }
}

// A lost answer costs what it hid, not the device's whole search again: a
// lost yes deep in a binary search costs the COMPAREs below the no it
// became (that no asked again, then the search goes on under it), a lost
// answer to QUERY SHORT ADDRESS one COMPARE and one query more.
TEST(PhilipsSearch, ALostAnswerIsAskedAgainWhereItWasLost) {
    struct Case {
        const char* name;
        uint32_t frame;
        int nth;                       // among the answers of the frame
        std::size_t maxExtraCompares;  // a whole device search again would cost 25
    };
    const Case cases[] = {
        {"the twentieth yes to a COMPARE lost", 0xA900, 20, 8},
        {"the fifth yes to a COMPARE lost", 0xA900, 5, 24},
        {"QUERY SHORT ADDRESS's answer lost", 0xBB00, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimLine line;
        line.Add(0x100000, 1);
        line.Add(0x2345F7, 2);
        int seen = 0;
        const SimBus bus = [&](uint8_t bits, uint32_t frame) -> uint16_t {
            const uint16_t answer = line.Send(bits, frame);
            return frame == c.frame && answer != kAnswerNoReply && ++seen == c.nth ? kAnswerNoReply : answer;
        };
        SearchFindsBoth(bus, 0x100000, 0x2345F7);
        const std::size_t lossless = 2 * 25 + 3;
        EXPECT_GT(line.Count(0xA9, 0), lossless);
        EXPECT_LE(line.Count(0xA9, 0), lossless + c.maxExtraCompares);
        // One unanswered QUERY SHORT ADDRESS more: at the address a lost yes
        // led to, or the one whose answer was lost.
        EXPECT_EQ(line.Count(0xBB, 0), 3u);
    }
}

// Once the line has shown a loss of the kind, a misleading answer high in a
// device's search is asked again a few levels on instead of at the bottom: a
// yes lost after an earlier lost yes, and a yes nobody stood for (a gear that
// missed a frame lowering the search address) after a device's search that
// ended without a gear. Neither costs a QUERY SHORT ADDRESS or a repeat of
// the device's search.
TEST(PhilipsSearch, AMisleadingAnswerOnALossyLineIsAskedAgainMidSearch) {
    struct Case {
        const char* name;
        bool phantom;  // else a second yes lost
        // Over a lossless search; the misleading answer asked again only at
        // the bottom would cost about 20 more.
        std::size_t maxExtraCompares;
        std::size_t queries;  // QUERY SHORT ADDRESS: the earlier loss's, none for this one
    };
    const Case cases[] = {
        {"a second yes lost high in the second gear's search", false, 14, 2 + 1},
        {"a yes nobody stood for high in the second gear's search", true, 36, 2 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimLine line;
        line.Add(0x100000, 1);
        line.Add(0x2345F7, 2);
        int firstYeses = 0;
        int firstQueries = 0;
        int secondCompares = 0;
        const SimBus bus = [&](uint8_t bits, uint32_t frame) -> uint16_t {
            const bool second = line.Gear(0).withdrawn;
            const uint16_t answer = line.Send(bits, frame);
            const bool yes = answer != kAnswerNoReply;
            if (!second && frame == 0xBB00) ++firstQueries;
            if (!second && frame == 0xA900 && yes) ++firstYeses;
            if (second && frame == 0xA900) ++secondCompares;
            if (c.phantom) {
                // The first gear's QUERY SHORT ADDRESS lost twice; 0x1FFFFF answered yes.
                if (!second && frame == 0xBB00 && firstQueries <= 2) return kAnswerNoReply;
                if (second && frame == 0xA900 && secondCompares == 4) return 0xFF;
            } else {
                // The first gear's twentieth yes lost, then the second gear's yes at 0x3FFFFF.
                if (!second && frame == 0xA900 && yes && firstYeses == 20) return kAnswerNoReply;
                if (second && frame == 0xA900 && secondCompares == 3) return kAnswerNoReply;
            }
            return answer;
        };
        CpAddressArray results;
        CTransactionPhilipsSearch search(0, &results, 0);
        EXPECT_EQ(ServeOnBus(search, bus), 2);
        EXPECT_EQ(Entries(results), (std::vector<Entry>{{0x100000, 2 * 1 + 1}, {0x2345F7, 2 * 2 + 1}}));
        EXPECT_LE(line.Count(0xA9, 0), 2 * 25 + 3 + c.maxExtraCompares);
        EXPECT_EQ(line.Count(0xBB, 0), c.queries);
    }
}

// On a line losing one answer in ten, the same 17 gear are found every time.
TEST(PhilipsSearch, ALineLosingTenPercentOfAnswersIsSearchedWhole) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        SimLine line(seed);
        line.AddRandom(17);
        std::mt19937 random(seed);
        const SimBus bus = [&](uint8_t bits, uint32_t frame) -> uint16_t {
            const uint16_t answer = line.Send(bits, frame);
            return std::uniform_int_distribution<int>(0, 9)(random) == 0 ? kAnswerNoReply : answer;
        };
        CpAddressArray results;
        CTransactionPhilipsSearch search(0, &results, 0);
        EXPECT_EQ(ServeOnBus(search, bus), 17);
        EXPECT_EQ(Entries(results), Expected(line));
    }
}

TEST(PhilipsSearch, UnansweredQueryShortAddressRepeatsTheSearchFiveTimesThenFails) {
    SimLine line;
    line.Add(0x000010, 1);
    line.Add(0x000020, 2);
    // The second gear's answer to QUERY SHORT ADDRESS is lost every time.
    const SimBus bus = [&line](uint8_t bits, uint32_t frame) -> uint16_t {
        const bool atSecond = line.Gear(1).searchAddress == 0x000020;
        const uint16_t answer = line.Send(bits, frame);
        return frame == 0xBB00 && atSecond ? kAnswerNoReply : answer;
    };
    CpAddressArray results;
    CTransactionPhilipsSearch search(0, &results, 0);
    EXPECT_EQ(ServeOnBus(search, bus), -1);
    EXPECT_EQ(search.GetState(), CTransaction::kFinished);
    EXPECT_EQ(Entries(results), (std::vector<Entry>{{0x000010, 2 * 1 + 1}})) << "kept";
    // Each silent visit asks the last no again (one COMPARE) and QUERY SHORT
    // ADDRESS twice before the device's search is repeated.
    EXPECT_EQ(line.Count(0xBB, 0), 1 + 6 * 2u);
    EXPECT_EQ(line.Count(0xA9, 0), 25 * 7 + 6u);
    EXPECT_EQ(line.Log().back().frame, 0xA100u);
}

// A gear that ignores WITHDRAW keeps answering COMPARE: found again with the
// same long and short address it is one gear, recorded once and sent WITHDRAW
// again; the search gives up after more finds than a line can hold instead
// of running on.
TEST(PhilipsSearch, LineThatKeepsAnsweringEndsWithAFailure) {
    struct Case {
        const char* name;
        int data;
        bool withResults;
    } cases[] = {
        {"query short address", 0, true},
        {"initialise data 255", 255, true},
        {"no results array", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimLine line;
        line.Add(0x000042);
        line.Gear(0).ignoresWithdraw = true;
        CpAddressArray results;
        CTransactionPhilipsSearch search(c.data, c.withResults ? &results : nullptr, 0);
        EXPECT_EQ(ServeOnLine(search, line), -1);
        EXPECT_EQ(search.GetState(), CTransaction::kFinished) << "ended by itself, not by the guard";
        constexpr auto kBound = static_cast<std::size_t>(CTransactionPhilipsSearch::kMaxDevicesFound);
        EXPECT_EQ(results.size(), c.withResults ? 1u : 0u);
        EXPECT_GE(line.Count(0xAB, 0), kBound);
        EXPECT_EQ(line.Count(0xA9, 0), 25 * (kBound + 1));
        EXPECT_EQ(line.Log().back().frame, 0xA100u);
    }
}

TEST(PhilipsSearch, WithoutResultsArrayReturnsZeroAfterAFullSearch) {
    SimLine line;
    line.AddRandom(3);
    CTransactionPhilipsSearch search(0, nullptr, 0);
    EXPECT_EQ(ServeOnLine(search, line), 0);
    EXPECT_EQ(line.Count(0xA9, 0), 25 * 3 + 3u);
}

TEST(PhilipsSearch, AbortEmptiesTheResults) {
    SimLine probe(3);
    probe.AddRandom(3);
    CpAddressArray probeResults;
    CTransactionPhilipsSearch full(0, &probeResults, 0);
    ASSERT_EQ(ServeOnLine(full, probe), 3);
    const std::size_t total = probe.Log().size();
    std::size_t afterSecondWithdraw = 0;
    for (std::size_t i = 0, w = 0; i < total; ++i)
        if (probe.Log()[i].frame == 0xAB00 && ++w == 2) afterSecondWithdraw = i + 1;

    for (std::size_t abortAt :
         {std::size_t{0}, std::size_t{1}, std::size_t{30}, afterSecondWithdraw, total - 1}) {
        SCOPED_TRACE(abortAt);
        SimLine line(3);
        line.AddRandom(3);
        CpAddressArray results;
        results.push_back(std::make_unique<CpAddresses>(0x111111, 3));  // the array is emptied
        CTransactionPhilipsSearch search(0, &results, 0);
        EXPECT_EQ(ServeOnLine(search, line, abortAt), -1);
        EXPECT_EQ(search.GetState(), CTransaction::kAborted);
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(line.Log().size(), abortAt);
    }
}

// ===========================================================================
// CTransactionPhilipsAddress

TEST(PhilipsAddress, ProgramsAndVerifiesAsTheFrameTablesSay) {
    struct Case {
        const char* name;
        int longAddress;
        int shortAddress;
        uint8_t startShortAddress;
        int lostVerifications;  // answers to QUERY SHORT ADDRESS lost on the way
        int result;
        uint8_t finalShortAddress;
        std::vector<FrameRow> rows;
        uint16_t lostAs = kAnswerNoReply;  // what the confirmations lost on the way are heard as
    };
    const std::vector<FrameRow> select = {Row16(0xB1, 0xAB), Row16(0xB3, 0xCD), Row16(0xB5, 0xEF)};
    auto seq = [&](std::initializer_list<std::vector<FrameRow>> parts) {
        std::vector<FrameRow> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<FrameRow> init = {Row16(0xA5, 0x00)};
    const std::vector<FrameRow> end = {Row16(0xA1, 0x00)};
    const std::vector<FrameRow> other = {Row16(0xB1, 0x2B), Row16(0xB3, 0xCD), Row16(0xB5, 0xEF)};
    const std::vector<FrameRow> silent(3, Row16(0xBB, 0x00, kAnswerNoReply));
    const Case cases[] = {
        {"program 5", 0xABCDEF, 5, 255, 0, 1, 5,
         seq({init, select, {Row16(0xB7, 0x0B), Row16(0xBB, 0x00, 0x0B)}, end})},
        {"program 63", 0xABCDEF, 63, 255, 0, 1, 63,
         seq({init, select, {Row16(0xB7, 0x7F), Row16(0xBB, 0x00, 0x7F)}, end})},
        {"remove with 255", 0xABCDEF, 255, 9, 0, 1, 255,
         seq({init, select, {Row16(0xB7, 0xFF), Row16(0xBB, 0x00, 0xFF)}, end})},
        {"a lost confirmation is asked again", 0xABCDEF, 5, 255, 1, 1, 5,
         seq({init,
              select,
              {Row16(0xB7, 0x0B), Row16(0xBB, 0x00, kAnswerNoReply), Row16(0xBB, 0x00, 0x0B)},
              end})},
        {"a garbled confirmation is asked again", 0xABCDEF, 5, 255, 1, 1, 5,
         seq({init,
              select,
              {Row16(0xB7, 0x0B), Row16(0xBB, 0x00, kAnswerMultipleReply), Row16(0xBB, 0x00, 0x0B)},
              end}),
         kAnswerMultipleReply},
        {"two lost confirmations", 0xABCDEF, 5, 255, 2, 1, 5,
         seq({init,
              select,
              {Row16(0xB7, 0x0B), Row16(0xBB, 0x00, kAnswerNoReply), Row16(0xBB, 0x00, kAnswerNoReply),
               Row16(0xBB, 0x00, 0x0B)},
              end})},
        // Silent throughout: the gear may have missed INITIALISE, which goes again.
        {"three lost confirmations program again", 0xABCDEF, 5, 255, 3, 1, 5,
         seq({init,
              select,
              {Row16(0xB7, 0x0B), silent[0], silent[1], silent[2]},
              init,
              select,
              {Row16(0xB7, 0x0B), Row16(0xBB, 0x00, 0x0B)},
              end})},
        {"nobody at that long address", 0x2BCDEF, 5, 255, 0, 0, 255,
         seq({init,
              other,
              {Row16(0xB7, 0x0B)},
              silent,
              init,
              other,
              {Row16(0xB7, 0x0B)},
              silent,
              init,
              other,
              {Row16(0xB7, 0x0B)},
              silent,
              end})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimLine line;
        line.Add(0xABCDEF, c.startShortAddress);
        line.Add(0x111111, 1);
        int lost = c.lostVerifications;
        RecordingBus rec([&](uint8_t bits, uint32_t frame) -> uint16_t {
            const uint16_t answer = line.Send(bits, frame);
            if (frame == 0xBB00 && lost > 0) {
                --lost;
                return c.lostAs;
            }
            return answer;
        });
        CTransactionPhilipsAddress address(c.longAddress, c.shortAddress);
        EXPECT_EQ(ServeOnBus(address, rec.Bus()), c.result);
        EXPECT_EQ(rec.rows, c.rows);
        EXPECT_EQ(line.Gear(0).shortAddress, c.finalShortAddress);
        EXPECT_EQ(line.Gear(1).shortAddress, 1) << "the other gear is left alone";
        EXPECT_FALSE(line.Gear(0).initialised) << "terminated";
    }
}

TEST(PhilipsAddress, RefusesShortAddressesThatAreNoShortAddressByte) {
    for (int sa : {-1, 64, 100, 127, 254, 256}) {
        SCOPED_TRACE(sa);
        EXPECT_THROW(CTransactionPhilipsAddress(0x123456, sa), platform::ComError);
    }
    const std::pair<int, uint8_t> accepted[] = {{0, 0x01}, {62, 0x7D}, {63, 0x7F}, {255, 0xFF}};
    for (const auto& [sa, byte] : accepted) {
        CTransactionPhilipsAddress address(0x123456, sa);
        EXPECT_EQ(address.GetProgrammedByte(), byte) << sa;
    }
}

// ===========================================================================
// CTransactionRandomise

TEST(Randomise, ChosenGearDrawNewAddressesAndTheSearchSeesThem) {
    SimLine line;
    AddRedrawingGear(line, 2, {{{0x000010, 0x999999}, {0x000020, 0x777777}, {0x000030, 0x777777}}});

    CTransactionRandomise randomise(0xFF);
    EXPECT_EQ(ServeOnLine(randomise, line), 0);
    EXPECT_EQ(Rows(line), (std::vector<FrameRow>{Row16(0xA5, 0xFF), Row16(0xA7, 0x00), Row16(0xA1, 0x00)}));
    EXPECT_EQ(line.Gear(0).randomAddress, 0x000010u) << "has a short address";
    EXPECT_EQ(line.Gear(1).randomAddress, 0x777777u);
    EXPECT_EQ(line.Gear(2).randomAddress, 0x777777u);

    CpAddressArray results;
    CTransactionPhilipsSearch search(0, &results, 0);
    EXPECT_EQ(ServeOnLine(search, line), 2);
    EXPECT_EQ(Entries(results),
              (std::vector<Entry>{{0x000010, 2 * 2 + 1}, {0x777777, kAnswerMultipleReply}}));

    CTransactionRandomise one(0x105);  // low byte: the gear with short address 2
    line.ClearLog();
    EXPECT_EQ(ServeOnLine(one, line), 0);
    EXPECT_EQ(line.Log().front().frame, 0xA505u);
    EXPECT_EQ(line.Gear(0).randomAddress, 0x999999u);
}

// ===========================================================================
// CTransactionPhysicalSelection

TEST(PhysicalSelection, StartFramesUseTheSelectionLevelOfAtLeast146) {
    const std::pair<int, uint8_t> cases[] = {{120, 146}, {0, 146}, {146, 146}, {200, 200}, {0x164, 146}};
    for (const auto& [level, sent] : cases) {
        SCOPED_TRACE(level);
        SimLine line;
        CTransactionPhysicalSelection start(level);
        EXPECT_EQ(start.GetLevel(), sent);
        EXPECT_EQ(ServeOnLine(start, line), -1) << "the picking step did not run";
        EXPECT_EQ(Rows(line), (std::vector<FrameRow>{Row16(0xFF, 0x21), Row16(0xFF, 0x4F), Row16(0xFE, sent),
                                                     Row16(0xA5, 0x00), Row16(0xBD, 0x00)}));
    }
}

TEST(PhysicalSelection, StartPickAndCancelOnALine) {
    SimLine line;
    const uint8_t levels[] = {10, 100, 254};
    for (uint8_t i = 0; i < 3; ++i) {
        line.Add(0x10 * (i + 1), i);
        line.Gear(i).level = levels[i];
    }
    CTransactionPhysicalSelection start(120);
    ASSERT_EQ(ServeOnLine(start, line), -1);
    for (uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(line.Gear(i).level, 146);
        EXPECT_EQ(line.Gear(i).scenes[15], levels[i]) << "scene 15 keeps the level";
    }

    // Nobody picked yet, then the user picks the second lamp.
    for (const auto& [pick, answer] :
         {std::pair<int, int>{-1, kAnswerNoReply}, std::pair<int, int>{1, 2 * 1 + 1}}) {
        if (pick >= 0) line.Gear(static_cast<std::size_t>(pick)).physicallySelected = true;
        line.ClearLog();
        CTransactionPhysicalSelection ask(146);
        ask.SetPicked();
        EXPECT_EQ(ServeOnLine(ask, line), answer);
        EXPECT_EQ(ask.GetPicked(), answer);
        EXPECT_EQ(Rows(line), (std::vector<FrameRow>{Row16(0xBB, 0x00, static_cast<uint16_t>(answer))}));
    }

    line.ClearLog();
    CTransactionPhysicalSelection cancel(146);
    cancel.SetCancelled();
    EXPECT_EQ(ServeOnLine(cancel, line), -1);
    EXPECT_EQ(Rows(line), (std::vector<FrameRow>{Row16(0xA1, 0x00), Row16(0xFF, 0x1F)}));
    for (uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(line.Gear(i).level, levels[i]);
        EXPECT_FALSE(line.Gear(i).initialised);
    }
}

// ===========================================================================
// CTransactionSampleNet

// Answers from a table of (bits, frame) -> answers in turn (the last repeats);
// everything else goes unanswered.
class ScriptedDevice {
public:
    void Answer(uint8_t bits, uint8_t a, uint8_t d, std::vector<uint16_t> answers) {
        script_[{bits, (uint32_t{a} << 8) | d}] = std::move(answers);
    }
    SimBus Bus() {
        return [this](uint8_t bits, uint32_t frame) -> uint16_t {
            uint16_t answer = kAnswerNoReply;
            auto it = script_.find({bits, frame});
            if (it != script_.end() && !it->second.empty()) {
                answer = it->second.front();
                if (it->second.size() > 1) it->second.erase(it->second.begin());
            }
            rows.push_back(RowOf(bits, frame, answer));
            return answer;
        };
    }
    std::vector<FrameRow> rows;

private:
    std::map<std::pair<uint8_t, uint32_t>, std::vector<uint16_t>> script_;
};

// The profiles of the table below: gear of one device type, and the maker's
// control device with a product code the decoder knows and its long address
// in memory after it; each with the frames it gives.
struct SampleNetProfiles {
    using Profile = std::function<void(ScriptedDevice&)>;
    struct Case {
        const char* name;
        Profile profile;
        bool wantLong;
        std::vector<FrameRow> rows;
        int result;
        uint16_t daliType;
        int firmware;
        uint8_t versionNumber;
        uint32_t longAddress;
    };
    static constexpr uint8_t A = 2 * 5 + 1;  // short address 5

    SampleNetProfiles() {
        codeAnswers.assign(code.begin(), code.end());
        for (uint8_t b : code) codeRows.push_back(Row17(A, 154, b));
    }
    static std::vector<FrameRow> Cat(std::vector<FrameRow> a, const std::vector<FrameRow>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    static Profile Gear(uint16_t type) {
        return [=](ScriptedDevice& d) {
            d.Answer(16, A, 145, {0xFF});
            d.Answer(16, A, 153, {type});
            d.Answer(16, A, 151, {8});
            d.Answer(16, A, 194, {0xAB});
            d.Answer(16, A, 195, {0xCD});
            d.Answer(16, A, 196, {0xEF});
        };
    }
    Profile ControlDevice(bool minor) const {
        return [=, this](ScriptedDevice& d) {
            d.Answer(16, A, 145, {0xFF});
            d.Answer(17, A, 229, {3});
            if (minor) d.Answer(17, A, 230, {0x107});
            std::vector<uint16_t> memory = codeAnswers;
            memory.insert(memory.end(), {0x12, 0x34, 0x56});
            d.Answer(17, A, 154, memory);
        };
    }
    std::vector<Case> GearCases() const;
    std::vector<Case> ControlDeviceCases() const;

    const CpDeviceType::ProductCodeRow& row = CpDeviceType::ProductCodes()[0];
    const std::array<uint8_t, CpDeviceType::kCodeBytes> code = CpDeviceType::EncodeProductCode(row.codes[0]);
    std::vector<uint16_t> codeAnswers;
    std::vector<FrameRow> codeRows;
    const std::vector<FrameRow> longRows = {Row17(A, 154, 0x12), Row17(A, 154, 0x34), Row17(A, 154, 0x56)};
    const std::vector<FrameRow> randomRows = {Row16(A, 194, 0xAB), Row16(A, 195, 0xCD), Row16(A, 196, 0xEF)};
    const std::vector<FrameRow> gearHead6 = {Row16(A, 145, 0xFF), Row16(A, 153, 6), Row16(A, 151, 8),
                                             Row17(A, 229, kAnswerNoReply)};
    const std::vector<FrameRow> deviceHead = {Row16(A, 145, 0xFF), Row16(A, 153, kAnswerNoReply),
                                              Row17(A, 229, 3),    Row17(A, 230, 0x107),
                                              Row16(0xA3, 0),      Row17(0xC5, 0)};
};

std::vector<SampleNetProfiles::Case> SampleNetProfiles::GearCases() const {
    return {
        {"nobody",
         [](ScriptedDevice&) {},
         true,
         {Row16(A, 145, kAnswerNoReply)},
         0xFFFF,
         256,
         0xFFFF,
         0,
         0xFFFFFF},
        {"collision at QUERY CONTROL GEAR",
         [&](ScriptedDevice& d) { d.Answer(16, A, 145, {kAnswerMultipleReply}); },
         true,
         {Row16(A, 145, kAnswerMultipleReply)},
         0xFFFF,
         256,
         0xFFFF,
         0,
         0xFFFFFF},
        {"answers QUERY CONTROL GEAR only",
         [&](ScriptedDevice& d) { d.Answer(16, A, 145, {0xFF}); },
         false,
         {Row16(A, 145, 0xFF), Row16(A, 153, kAnswerNoReply), Row17(A, 229, kAnswerNoReply)},
         0xFFFE,
         256,
         0xFFFF,
         0,
         0xFFFFFF},
        {"answers QUERY CONTROL GEAR only, long address wanted",
         [&](ScriptedDevice& d) { d.Answer(16, A, 145, {0xFF}); },
         true,
         {Row16(A, 145, 0xFF), Row16(A, 153, kAnswerNoReply), Row17(A, 229, kAnswerNoReply),
          Row17(A, 154, kAnswerNoReply), Row17(A, 154, kAnswerNoReply), Row17(A, 154, kAnswerNoReply)},
         0xFFFE,
         256,
         0xFFFF,
         0,
         0x000000},
        {"DALI type 6 ignoring the 17-bit queries", Gear(6), false, gearHead6, 6, 6, 0xFFFF, 8, 0xFFFFFF},
        {"DALI type 6, long address wanted", Gear(6), true, Cat(gearHead6, randomRows), 6, 6, 0xFFFF, 8,
         0xABCDEF},
        {"DALI type 0: 16-bit version queries",
         [&](ScriptedDevice& d) {
             Gear(0)(d);
             d.Answer(16, A, 229, {2});
             d.Answer(16, A, 230, {0x105});
         },
         true,
         Cat({Row16(A, 145, 0xFF), Row16(A, 153, 0), Row16(A, 151, 8), Row17(A, 229, kAnswerNoReply),
              Row16(A, 229, 2), Row16(A, 230, 0x105)},
             randomRows),
         0, 0, 0x20005, 8, 0xABCDEF},
        {"DALI type 5 without version",
         Gear(5),
         false,
         {Row16(A, 145, 0xFF), Row16(A, 153, 5), Row16(A, 151, 8), Row17(A, 229, kAnswerNoReply),
          Row16(A, 229, kAnswerNoReply)},
         5,
         5,
         0xFFFF,
         8,
         0xFFFFFF},
        {"collision at QUERY DEVICE TYPE",
         [&](ScriptedDevice& d) {
             d.Answer(16, A, 145, {0xFF});
             d.Answer(16, A, 153, {kAnswerMultipleReply});
             d.Answer(16, A, 151, {kAnswerMultipleReply});
         },
         false,
         {Row16(A, 145, 0xFF), Row16(A, 153, kAnswerMultipleReply), Row16(A, 151, kAnswerMultipleReply),
          Row17(A, 229, kAnswerNoReply), Row16(A, 229, kAnswerNoReply)},
         0,
         0,
         0xFFFF,
         0,
         0xFFFFFF},
    };
}

std::vector<SampleNetProfiles::Case> SampleNetProfiles::ControlDeviceCases() const {
    return {
        {"maker's control device", ControlDevice(true), false, Cat(deviceHead, codeRows), row.id, 256,
         0x30007, 0, 0xFFFFFF},
        {"maker's control device, long address wanted", ControlDevice(true), true,
         Cat(Cat(deviceHead, codeRows), longRows), row.id, 256, 0x30007, 0, 0x123456},
        {"major answered, minor not",
         ControlDevice(false),
         true,
         {Row16(A, 145, 0xFF), Row16(A, 153, kAnswerNoReply), Row17(A, 229, 3),
          Row17(A, 230, kAnswerNoReply)},
         0xFFFE,
         256,
         0xFFFF,
         0,
         0xFFFFFF},
        {"product code read breaks off",
         [&](ScriptedDevice& d) {
             ControlDevice(true)(d);
             d.Answer(17, A, 154, {code[0], code[1], kAnswerNoReply});
         },
         true,
         Cat(deviceHead, {Row17(A, 154, code[0]), Row17(A, 154, code[1]), Row17(A, 154, kAnswerNoReply)}),
         0xFFFE, 256, 0x30007, 0, 0xFFFFFF},
        {"unknown product code",
         [&](ScriptedDevice& d) {
             ControlDevice(true)(d);
             d.Answer(17, A, 154, {0xFF});
         },
         false, Cat(deviceHead, std::vector<FrameRow>(7, Row17(A, 154, 0xFF))), 0xFFFE, 256, 0x30007, 0,
         0xFFFFFF},
    };
}

TEST(SampleNet, ProfilesGiveTheirFrameSequencesAndResults) {
    const SampleNetProfiles profiles;
    for (const auto& cases : {profiles.GearCases(), profiles.ControlDeviceCases()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ScriptedDevice device;
            c.profile(device);
            CTransactionSampleNet sample(5, c.wantLong);
            EXPECT_EQ(ServeOnBus(sample, device.Bus()), c.result);
            EXPECT_EQ(device.rows, c.rows);
            EXPECT_EQ(sample.GetResult(), c.result);
            EXPECT_EQ(sample.GetDaliDeviceType(), c.daliType);
            EXPECT_EQ(sample.GetFirmwareVersion(), c.firmware);
            EXPECT_EQ(sample.GetVersionNumber(), c.versionNumber);
            EXPECT_EQ(sample.GetLongAddress(), c.longAddress);
        }
    }
}

// Gear of several device types answers 255 and lists them with QUERY NEXT
// DEVICE TYPE (167) up to 254; a lost answer in the list starts it again.
// Where a device is expected, lost answers to QUERY CONTROL GEAR and QUERY
// DEVICE TYPE are asked for again, and a collision with QUERY CONTROL GEAR
// (a garbled answer, or gear sharing the address); the random-address
// queries always.
TEST(SampleNet, DeviceTypeListsAndLostAnswers) {
    constexpr uint8_t A = 0x0B;  // short address 5
    struct Case {
        const char* name;
        bool expected;
        std::vector<uint16_t> controlGear, deviceType, nextType, randomHigh;
        int result;
        uint16_t daliType;
        std::vector<uint8_t> types;
        uint32_t longAddress;
    };
    const std::vector<Case> cases{
        {"types 6 and 8", false, {255}, {255}, {6, 8, 254}, {0x12}, 6, 6, {6, 8}, 0x121212},
        {"no known type first", false, {255}, {255}, {8, 20, 254}, {0x12}, 8, 8, {8, 20}, 0x121212},
        {"list answer lost",
         false,
         {255},
         {255, 255},
         {6, kAnswerNoReply, 6, 8, 254},
         {0x12},
         6,
         6,
         {6, 8},
         0x121212},
        {"no device type", false, {255}, {254}, {}, {0x12}, 254, 254, {}, 0x121212},
        {"edition 1", false, {255}, {4}, {}, {0x12}, 4, 4, {4}, 0x121212},
        {"random address lost twice",
         false,
         {255},
         {6},
         {},
         {kAnswerNoReply, kAnswerNoReply, 0x12},
         6,
         6,
         {6},
         0x121212},
        {"control gear lost, expected", true, {kAnswerNoReply, 255}, {6}, {}, {0x12}, 6, 6, {6}, 0x121212},
        {"control gear lost, not expected",
         false,
         {kAnswerNoReply, 255},
         {6},
         {},
         {0x12},
         0xFFFF,
         256,
         {},
         0xFFFFFF},
        {"device type lost, expected", true, {255}, {kAnswerNoReply, 6}, {}, {0x12}, 6, 6, {6}, 0x121212},
        {"control gear garbled, expected",
         true,
         {kAnswerMultipleReply, 255},
         {6},
         {},
         {0x12},
         6,
         6,
         {6},
         0x121212},
        {"device type garbled, expected",
         true,
         {255},
         {kAnswerMultipleReply, 6},
         {},
         {0x12},
         6,
         6,
         {6},
         0x121212},
        // Two gear at the address collide every time.
        {"control gear collides, expected",
         true,
         {kAnswerMultipleReply, kAnswerMultipleReply, kAnswerMultipleReply},
         {6},
         {},
         {0x12},
         0xFFFF,
         256,
         {},
         0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDevice device;
        device.Answer(16, A, 145, c.controlGear);
        device.Answer(16, A, 153, c.deviceType);
        if (!c.nextType.empty()) device.Answer(16, A, 167, c.nextType);
        device.Answer(16, A, 194, c.randomHigh);
        device.Answer(16, A, 195, {0x12});
        device.Answer(16, A, 196, {0x12});
        CTransactionSampleNet sample(5, true);
        sample.SetExpected(c.expected);
        EXPECT_EQ(ServeOnBus(sample, device.Bus()), c.result);
        EXPECT_EQ(sample.GetDaliDeviceType(), c.daliType);
        EXPECT_EQ(sample.GetDeviceTypes(), c.types);
        EXPECT_EQ(sample.GetLongAddress(), c.longAddress);
    }
}

// A list is whole only when it ended with 254. Tries that each broke off
// after the same types may each have lost the next one: the types that arrived
// are kept, marked incomplete, as is a list that never ends.
TEST(SampleNet, ATypeListIsWholeOnlyWithItsEndMark) {
    constexpr uint8_t A = 0x0B;  // short address 5
    constexpr uint16_t lost = kAnswerNoReply;
    struct Case {
        const char* name;
        std::vector<uint16_t> nextType;
        std::vector<uint8_t> types;
        bool incomplete;
    };
    const std::vector<Case> cases{
        {"end mark lost once", {6, 8, lost, 6, 8, 254}, {6, 8}, false},
        {"end mark lost on every try", {6, 8, lost, 6, 8, lost, 6, 8, lost}, {6, 8}, true},
        {"a type lost on every try", {1, lost, 1, lost, 1, lost}, {1}, true},
        {"the longest try kept", {6, lost, 6, 8, lost, lost}, {6, 8}, true},
        {"never ends", {3}, std::vector<uint8_t>(32, 3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDevice device;
        device.Answer(16, A, 145, {255});
        device.Answer(16, A, 153, {255});
        device.Answer(16, A, 167, c.nextType);
        CTransactionSampleNet sample(5, false);
        ServeOnBus(sample, device.Bus());
        EXPECT_EQ(sample.GetDeviceTypes(), c.types);
        EXPECT_EQ(sample.AreTypesIncomplete(), c.incomplete);
    }
}

TEST(SampleNet, RefusesAddressesOutsideTheShortAddressRange) {
    EXPECT_THROW(CTransactionSampleNet(-1, false), platform::ComError);
    EXPECT_THROW(CTransactionSampleNet(64, false), platform::ComError);
    CTransactionSampleNet top(63, false);
    uint8_t bits = 0, flag = 0;
    uint32_t frame = 0;
    top.GetNextFrame(bits, frame, flag);
    EXPECT_EQ(frame, 0x7F91u);
}

// ===========================================================================
// Every transaction

struct Maker {
    const char* name;
    std::function<std::unique_ptr<CTransaction>()> make;
    std::vector<std::size_t> abortAt;  // frame indices within the sequence
};

std::vector<Maker> AllTransactions(CpAddressArray& results) {
    return {
        {"search", [&] { return std::make_unique<CTransactionPhilipsSearch>(0, &results, 1); }, {0, 1, 30}},
        {"address", [] { return std::make_unique<CTransactionPhilipsAddress>(0x000010, 4); }, {0, 1, 5}},
        {"randomise", [] { return std::make_unique<CTransactionRandomise>(0); }, {0, 1, 2}},
        {"physical selection",
         [] { return std::make_unique<CTransactionPhysicalSelection>(120); },
         {0, 2, 4}},
        {"physical selection, picked",
         [] {
             auto t = std::make_unique<CTransactionPhysicalSelection>(146);
             t->SetPicked();
             return t;
         },
         {0}},
        {"physical selection, cancelled",
         [] {
             auto t = std::make_unique<CTransactionPhysicalSelection>(146);
             t->SetCancelled();
             return t;
         },
         {0, 1}},
        {"sample", [] { return std::make_unique<CTransactionSampleNet>(0, true); }, {0, 1, 3, 6}},
    };
}

TEST(AddressingTransactions, AbortEndsEveryTransactionCleanly) {
    CpAddressArray results;
    for (const auto& m : AllTransactions(results)) {
        for (std::size_t abortAt : m.abortAt) {
            SCOPED_TRACE(std::string(m.name) + " at frame " + std::to_string(abortAt));
            SimLine line;
            line.Add(0x000010, 0);
            line.Add(0x000020);
            auto t = m.make();
            EXPECT_EQ(ServeOnLine(*t, line, abortAt), -1);
            EXPECT_EQ(t->GetState(), CTransaction::kAborted);
            uint8_t bits = 9, flag = 0;
            uint32_t frame = 9;
            EXPECT_EQ(t->GetNextFrame(bits, frame, flag), CTransaction::kAborted);
            EXPECT_EQ(flag, kFrameFlagNone);
            EXPECT_EQ(bits, 0);
            EXPECT_EQ(frame, 0u);
            EXPECT_LE(line.Log().size(), abortAt);
            EXPECT_TRUE(results.empty());
        }
    }
}

TEST(AddressingTransactions, AnswerInAStateWithoutAFrameIsAnError) {
    CpAddressArray results;
    for (const auto& m : AllTransactions(results)) {
        SCOPED_TRACE(m.name);
        for (int state : {CTransaction::kFinished, 42}) {
            auto t = m.make();
            t->SetState(state);
            uint8_t bits = 0, flag = 0;
            uint32_t frame = 0;
            t->GetNextFrame(bits, frame, flag);
            EXPECT_EQ(flag, kFrameFlagNone);
            EXPECT_THROW(t->ProcessMyCommand(1, 16, 0, kAnswerNoReply), platform::ComError);
        }
    }
}

// The whole addressing procedure through the marshaller's protocol, served on
// another thread: find the gear, give each a short address, sample each.
TEST(AddressingTransactions, FindAddressAndSampleThroughTheMarshaller) {
    SimLine line(99);
    line.Add(0x000000);
    line.Add(0xFFFFFF);
    line.AddRandom(8);
    ScriptedBusDevice bus([&line](uint8_t bits, uint32_t frame) { return line.Send(bits, frame); });
    FakeMarshaller marshaller(FakeMarshaller::Mode::Threaded);
    FakeDeviceEngine engine;
    marshaller.Attach(&engine);
    marshaller.AddBusDevice(&bus);
    marshaller.SetOnline(true);
    marshaller.Start();

    CpAddressArray results;
    CTransactionPhilipsSearch search(0, &results, 0);
    ASSERT_EQ(engine.RunTransaction(search), static_cast<int>(line.Size()));
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i]->GetShortAddress(), 0xFF);
        CTransactionPhilipsAddress address(static_cast<int>(results[i]->GetLongAddress()),
                                           static_cast<int>(i));
        EXPECT_EQ(engine.RunTransaction(address), 1) << i;
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        CTransactionSampleNet sample(static_cast<int>(i), true);
        EXPECT_EQ(engine.RunTransaction(sample), 6) << i;
        EXPECT_EQ(sample.GetLongAddress(), results[i]->GetLongAddress()) << i;
    }
    CTransactionPhilipsSearch again(0, &results, 0);
    results.clear();
    ASSERT_EQ(engine.RunTransaction(again), static_cast<int>(line.Size()));
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i]->GetShortAddress(), 2 * i + 1);
    marshaller.Stop();
    marshaller.Detach(&engine);
}

// A search whose answers were lost midway fails; it never reports the gear
// found so far, nor an empty line, as its result.
TEST(AddressingTransactions, ASearchWhoseAnswersWereLostFailsThroughTheMarshaller) {
    constexpr int kMidway = 80;  // into the second gear's binary search
    struct Case {
        const char* name;
        bool loseInterface;  // else: an exchange fails (the request is aborted)
    };
    const Case cases[] = {
        {"the interface is lost", true},
        {"an exchange fails", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimLine line(5);
        line.AddRandom(5);
        FakeMarshaller marshaller(FakeMarshaller::Mode::Threaded);
        int frames = 0;
        ScriptedBusDevice bus([&](uint8_t bits, uint32_t frame) {
            if (c.loseInterface && ++frames == kMidway) marshaller.SetOnline(false);
            return line.Send(bits, frame);
        });
        FakeDeviceEngine engine;  // predicts no answer offline
        marshaller.Attach(&engine);
        marshaller.AddBusDevice(&bus);
        marshaller.SetOnline(true);
        if (!c.loseInterface) marshaller.AbortAtFrame(kMidway);
        marshaller.Start();

        CpAddressArray results;
        CTransactionPhilipsSearch search(0, &results, 0);
        EXPECT_EQ(engine.RunTransaction(search), -1);
        // The serving thread counts the abort after it has woken the waiter.
        marshaller.Stop();
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(marshaller.Aborts(), 1);
        EXPECT_EQ(marshaller.Rows().size(), static_cast<std::size_t>(kMidway));
        marshaller.Detach(&engine);
    }
}

}  // namespace transaction_addressing_test
