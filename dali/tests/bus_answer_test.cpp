/*
 * Checks that BusAnswer and its integer codes convert into each other without loss, and that
 * merging answers yields none, one or a collision. The merge test folds each list twice, as
 * objects and as codes, so both merge functions are held to the same table.
 */
#include "dali/bus_answer.h"

#include <gtest/gtest.h>

#include <vector>

namespace bus_answer_test {

using Kind = BusAnswer::Kind;

TEST(BusAnswer, CodesConvertOnceEachWay) {
    for (int code = 0; code <= 0xFF; ++code) {
        const BusAnswer answer = BusAnswer::FromCode(code);
        EXPECT_TRUE(answer.IsValue()) << code;
        EXPECT_EQ(answer.GetValue(), code);
        EXPECT_EQ(answer.ToCode(), code);
    }
    EXPECT_EQ(BusAnswer::FromCode(kAnswerNoReply), BusAnswer::NoReply());
    EXPECT_EQ(BusAnswer::FromCode(kAnswerMultipleReply), BusAnswer::Collision());
    EXPECT_EQ(BusAnswer::NoReply().ToCode(), 256);
    EXPECT_EQ(BusAnswer::Collision().ToCode(), 257);
    EXPECT_EQ(BusAnswer().GetKind(), Kind::NoReply);

    // A code that is no answer byte (a model's device-type id of 300) is no
    // reply, never a byte cut to its low half.
    for (int code : {258, 300, 0xFFFF, -1}) {
        // 300 is 0x12C: cut to its low byte it would pass for an answer of 44.
        EXPECT_TRUE(BusAnswer::FromCode(code).IsNoReply()) << code;
    }

    EXPECT_TRUE(BusAnswer::Collision().IsAnswered());
    EXPECT_FALSE(BusAnswer::Collision().IsValue());
    // The same number as a real answer of 0, so callers must ask IsValue before trusting GetValue.
    EXPECT_EQ(BusAnswer::Collision().GetValue(), 0);
    EXPECT_FALSE(BusAnswer::NoReply().IsAnswered());
    EXPECT_TRUE(BusAnswer::Value(0).IsAnswered());
}

TEST(BusAnswer, MergeIsNoneOneOrSeveral) {
    const BusAnswer none = BusAnswer::NoReply();
    const BusAnswer collision = BusAnswer::Collision();
    struct Case {
        const char* what;
        std::vector<BusAnswer> answers;
        BusAnswer merged;
    };
    // Merging counts answers and does not compare them, so two equal bytes still collide. For 5,
    // none, 7 the result goes from 5, through 5 again, to a collision, which later answers leave
    // in place.
    const Case cases[] = {
        {"nobody on the line", {}, none},
        {"nobody answers", {none, none, none}, none},
        {"one answers", {none, BusAnswer::Value(0x42), none}, BusAnswer::Value(0x42)},
        {"one answers 0", {BusAnswer::Value(0)}, BusAnswer::Value(0)},
        {"two answer", {BusAnswer::Value(5), none, BusAnswer::Value(7)}, collision},
        {"two send the same byte", {BusAnswer::Value(0xFF), BusAnswer::Value(0xFF)}, collision},
        {"one device's own collision", {none, collision}, collision},
        {"a collision stays", {collision, none, BusAnswer::Value(1)}, collision},
    };
    for (const Case& c : cases) {
        // Both folds start from no reply, which is also the result for an empty list.
        BusAnswer merged;
        uint16_t code = kAnswerNoReply;
        for (const BusAnswer& answer : c.answers) {
            merged = MergeAnswers(merged, answer);
            code = MergeAnswerCodes(code, answer.ToCode());
        }
        EXPECT_EQ(merged, c.merged) << c.what;
        EXPECT_EQ(code, c.merged.ToCode()) << c.what;
    }
    // Evaluated while compiling, so this also requires MergeAnswers to stay constexpr.
    static_assert(MergeAnswers(BusAnswer::Value(3), BusAnswer::NoReply()) == BusAnswer::Value(3));
}

}  // namespace bus_answer_test
