#include "network/search_loss_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace search_loss_rules_test {

using Kind = SearchMove::Kind;
using To = SearchAnswer::To;

constexpr uint16_t kNo = kAnswerNoReply;
constexpr uint16_t kYes = 0xFF;
constexpr uint16_t kSeveral = kAnswerMultipleReply;
constexpr int32_t kTop = SearchPosition::kTopAddress;

// ---------------------------------------------------------------------------
// Answer sequences: the moves the rules make for the answers given

struct Step {
    uint16_t answer;  // to the question of the move before
    SearchMove expected;
};

SearchMove Compare(int32_t address, int32_t step, bool resendAll = false) {
    return {Kind::kCompare, {address, step}, resendAll, 0};
}
SearchMove Query(int32_t address, bool resendAll = false) {
    return {Kind::kQuery, {address, 0}, resendAll, 0};
}
SearchMove Record(int32_t address, uint16_t shortAddress) {
    return {Kind::kRecord, {address, 0}, false, shortAddress};
}
SearchMove End(Kind kind) { return {kind, {kTop, SearchPosition::kFirstStep}, false, 0}; }

struct SequenceCase {
    const char* name;
    // Moves to the question the table starts from: a device's search, or the
    // first move a case lists when it starts at its lowest address.
    std::vector<Step> steps;
};

void PlaySequence(const SequenceCase& c) {
    SCOPED_TRACE(c.name);
    SearchLossRules rules;
    SearchMove move = rules.BeginDevice();
    ASSERT_EQ(move, Compare(kTop, SearchPosition::kFirstStep));
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("answer " + std::to_string(i + 1));
        const To to = move.kind == Kind::kQuery ? To::kQueryShortAddress : To::kCompare;
        move = rules.Next({to, c.steps[i].answer}, move.at);
        EXPECT_EQ(move.kind, c.steps[i].expected.kind);
        EXPECT_EQ(move.at.address, c.steps[i].expected.at.address);
        if (move.kind == Kind::kCompare) {
            EXPECT_EQ(move.at.step, c.steps[i].expected.at.step);
        }
        EXPECT_EQ(move.resendAll, c.steps[i].expected.resendAll);
        if (move.kind == Kind::kRecord) {
            EXPECT_EQ(move.shortAddress, c.steps[i].expected.shortAddress);
        }
    }
}

// The binary search of a gear at the top address: a yes there, then noes
// all the way up again (each step half the one before), the lowest address
// one above the last no.
std::vector<Step> ToTheTop() {
    std::vector<Step> steps{{kYes, Compare(0x7FFFFF, 0x800000)}};
    int32_t address = 0x7FFFFF;
    for (int32_t half = 0x400000; half >= 1; half >>= 1) {
        steps.push_back({kNo, Compare(address + half, half)});
        address += half;
    }
    steps.push_back({kNo, Query(kTop, true)});
    return steps;
}

std::vector<Step> Then(std::vector<Step> steps, std::initializer_list<Step> more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

TEST(SearchLossRules, AnswerSequences) {
    const int32_t f = kTop;
    const SequenceCase cases[] = {
        // Nobody left is asked three times, every byte sent again.
        {"an empty line",
         {{kNo, Compare(kTop, SearchPosition::kFirstStep, true)},
          {kNo, Compare(kTop, SearchPosition::kFirstStep, true)},
          {kNo, End(Kind::kNobodyLeft)}}},
        // A lost yes at the top: the second COMPARE there answers, and the
        // search is on from there.
        {"the top's yes lost once",
         {{kNo, Compare(kTop, SearchPosition::kFirstStep, true)}, {kYes, Compare(0x7FFFFF, 0x800000)}}},
        // The address found is asked with every byte sent again: a gear that
        // missed one would answer for another address.
        {"a gear found", Then(ToTheTop(), {{0x0B, Record(f, 0x0B)}})},
        // Nobody answers at the address found: the last no is asked again
        // (a lost yes there?), still a no, then QUERY SHORT ADDRESS once more.
        {"its answer lost",
         Then(ToTheTop(), {{kNo, Compare(f - 1, 0)}, {kNo, Query(f)}, {0x0B, Record(f, 0x0B)}})},
        // The last no was a lost yes: the search goes on below it.
        {"the last no a lost yes", Then(ToTheTop(), {{kNo, Compare(f - 1, 0)}, {kYes, Query(f - 1, true)}})},
        // Silent after both: the device's search again from the top, every byte sent.
        {"a silent gear", Then(ToTheTop(), {{kNo, Compare(f - 1, 0)},
                                            {kNo, Query(f)},
                                            {kNo, Compare(kTop, SearchPosition::kFirstStep, true)}})},
        // A collision is asked again where the gear stand.
        {"a collision", Then(ToTheTop(), {{kSeveral, Query(f)}})},
    };
    for (const SequenceCase& c : cases) PlaySequence(c);
}

// QUERY SHORT ADDRESS answered by a collision: asked again until collisions
// (twins) or one byte (a garbled answer) come often enough; after the last
// ask the more frequent decides, a collision on a tie. Silence decides nothing.
TEST(SearchLossRules, CollisionsAskedAgainUntilTheyDecide) {
    struct Case {
        const char* name;
        std::vector<uint16_t> answers;  // to QUERY SHORT ADDRESS, the first a collision
        uint16_t recorded;
        int twins, garbled;
    };
    const auto answers = [](std::initializer_list<std::pair<int, uint16_t>> runs) {
        std::vector<uint16_t> a;
        for (const auto& [n, answer] : runs) a.insert(a.end(), static_cast<std::size_t>(n), answer);
        return a;
    };
    constexpr int kTwins = SearchLossRules::kCollisionsForTwins;
    constexpr int kOne = SearchLossRules::kSameAnswersForOne;
    constexpr int kSilent = SearchLossRules::kMaxCollisionQueries - 2;
    const Case cases[] = {
        {"collisions every time", answers({{kTwins, kSeveral}}), kSeveral, 1, 0},
        {"one byte after the collision", answers({{1, kSeveral}, {kOne, 0x07}}), 0x07, 0, 1},
        {"a byte among collisions", answers({{1, kSeveral}, {kOne - 1, 0x07}, {kTwins - 1, kSeveral}}),
         kSeveral, 1, 0},
        {"each twin alone now and then",
         answers({{1, kSeveral},
                  {1, 0x07},
                  {1, 0x09},
                  {1, kSeveral},
                  {1, 0x07},
                  {1, 0x09},
                  {kTwins - 2, kSeveral}}),
         kSeveral, 1, 0},
        {"silence, then a byte more often", answers({{1, kSeveral}, {kSilent, kNo}, {2, 0x07}}), 0x07, 0, 1},
        {"silence, then a tie", answers({{1, kSeveral}, {kSilent, kNo}, {1, 0x07}, {1, kNo}}), kSeveral, 1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchLossRules rules;
        rules.BeginDevice();
        const SearchPosition at{0x123456, 0};
        SearchMove move;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            move = rules.Next(SearchAnswer::Query(c.answers[i]), at);
            if (i + 1 < c.answers.size()) {
                ASSERT_EQ(move.kind, Kind::kQuery) << "decided early, at answer " << i + 1;
                EXPECT_FALSE(move.resendAll) << "the gear holds the address";
            }
        }
        EXPECT_EQ(move, Record(0x123456, c.recorded));
        EXPECT_EQ(rules.TwinsSeen(), c.twins);
        EXPECT_EQ(rules.GarbledSeen(), c.garbled);
        EXPECT_FALSE(rules.LossSeen()) << "noise is no loss";
    }
}

// ---------------------------------------------------------------------------
// Whole searches: the rules against gear that answer for the address asked,
// with chosen answers changed on the way

struct Gear {
    int32_t random;
    uint16_t shortAddress;  // the QUERY SHORT ADDRESS answer
    bool withdrawn = false;
};

// An answer changed on the way: the nth (from 1) yes to COMPARE lost, the
// nth no to COMPARE a yes nobody stood for, the nth answer to QUERY SHORT
// ADDRESS replaced.
struct Fault {
    enum class What { kLoseYes, kFalseYes, kQueryAnswer } what;
    int nth;
    uint16_t answer = kNo;
};

struct Played {
    std::vector<std::pair<int32_t, uint16_t>> records;
    int compares = 0, queries = 0, repeats = 0;
    bool failed = false;
    bool everyQueryResent = true;  // each first QUERY SHORT ADDRESS at an address
    bool loss = false;
};

Played PlaySearch(std::vector<Gear> gear, const std::vector<Fault>& faults) {
    Played out;
    SearchLossRules rules;
    std::vector<int> seen(3, 0);  // of each What
    const auto changed = [&](Fault::What what, uint16_t answer) {
        const int n = ++seen[static_cast<std::size_t>(what)];
        for (const Fault& f : faults) {
            if (f.what != what || f.nth != n) continue;
            if (what == Fault::What::kQueryAnswer) return f.answer;
            return what == Fault::What::kLoseYes ? kNo : kYes;
        }
        return answer;
    };
    SearchMove move = rules.BeginDevice();
    int32_t lastQueried = -1;
    Kind before = Kind::kCompare;  // the kind of the move before
    for (int guard = 0; guard < 5000; ++guard) {
        out.loss = rules.LossSeen();
        if (move.kind == Kind::kNobodyLeft) return out;
        if (move.kind == Kind::kFail) {
            out.failed = true;
            return out;
        }
        if (move.kind == Kind::kRecord) {
            out.records.emplace_back(move.at.address, move.shortAddress);
            for (Gear& g : gear) g.withdrawn = g.withdrawn || g.random == move.at.address;
            before = Kind::kRecord;
            move = rules.BeginDevice();
            continue;
        }
        const Kind kind = std::exchange(before, move.kind);
        if (move.kind == Kind::kCompare) {
            ++out.compares;
            if (kind == Kind::kQuery && move.at.address == kTop) ++out.repeats;
            const bool yes = std::any_of(gear.begin(), gear.end(), [&](const Gear& g) {
                return !g.withdrawn && g.random <= move.at.address;
            });
            const uint16_t answer =
                yes ? changed(Fault::What::kLoseYes, kYes) : changed(Fault::What::kFalseYes, kNo);
            move = rules.Next(SearchAnswer::Compare(answer), move.at);
            continue;
        }
        ++out.queries;
        if (move.at.address != lastQueried && !move.resendAll) out.everyQueryResent = false;
        lastQueried = move.at.address;
        uint16_t answer = kNo;
        int answered = 0;
        for (const Gear& g : gear) {
            if (g.random != move.at.address) continue;
            answer = ++answered == 1 ? g.shortAddress : kSeveral;
        }
        move = rules.Next(SearchAnswer::Query(changed(Fault::What::kQueryAnswer, answer)), move.at);
    }
    ADD_FAILURE() << "the search ran on";
    return out;
}

TEST(SearchLossRules, WholeSearches) {
    using What = Fault::What;
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        int maxCompares;  // 25 a gear, 3 at the top at the end
        int queries;
        int repeats;  // of a device's search from the top
        bool loss;
    };
    const Case cases[] = {
        {"clean", {}, 2 * 25 + 3, 2, 0, false},
        // Costs the COMPAREs below the no it became, not a repeat.
        {"the twentieth yes lost", {{What::kLoseYes, 20}}, 2 * 25 + 3 + 8, 3, 0, true},
        {"the first answer to QUERY SHORT ADDRESS lost",
         {{What::kQueryAnswer, 1}},
         2 * 25 + 3 + 1,
         3,
         0,
         true},
        // A yes nobody stood for (a gear that missed a search-address byte):
        // nobody at its end, asked again, then the device's search repeated.
        {"a false yes high in the second search", {{What::kFalseYes, 3}}, 3 * 25 + 3 + 2, 4, 1, true},
        // Garbled: asked again until the byte comes often enough.
        {"a garbled answer",
         {{What::kQueryAnswer, 1, kSeveral}},
         2 * 25 + 3,
         2 + SearchLossRules::kSameAnswersForOne,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Played p = PlaySearch({{0x100000, 0x03}, {0x2345F7, 0x05}}, c.faults);
        EXPECT_FALSE(p.failed);
        EXPECT_EQ(p.records, (std::vector<std::pair<int32_t, uint16_t>>{{0x100000, 0x03}, {0x2345F7, 0x05}}));
        EXPECT_LE(p.compares, c.maxCompares);
        EXPECT_EQ(p.queries, c.queries);
        EXPECT_EQ(p.repeats, c.repeats);
        EXPECT_EQ(p.loss, c.loss);
        EXPECT_TRUE(p.everyQueryResent) << "an address found is asked with every byte sent again";
    }
}

// A gear that never answers QUERY SHORT ADDRESS: its search repeated five
// times from the top, then the search fails.
TEST(SearchLossRules, AGearThatNeverAnswersFailsTheSearchAfterFiveRepeats) {
    std::vector<Fault> silent;
    for (int n = 1; n <= 40; ++n) silent.push_back({Fault::What::kQueryAnswer, n});
    const Played p = PlaySearch({{0x000010, 0x03}}, silent);
    EXPECT_TRUE(p.failed);
    EXPECT_TRUE(p.records.empty());
    EXPECT_EQ(p.repeats, SearchLossRules::kMaxQueryRepeats);
    EXPECT_EQ(p.queries, 2 * (SearchLossRules::kMaxQueryRepeats + 1));
}

}  // namespace search_loss_rules_test
