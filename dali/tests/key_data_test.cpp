/*
 * Checks the comparison of two key records: equal values give no difference, and a change in just
 * one of the seven constructor values is enough to report one.
 */
#include "dali/key_data.h"

#include <gtest/gtest.h>

TEST(KeyDataTest, DiffersFromComparesAllSevenValuesTypeIncluded) {
    const CKeyData base(1, 0x81, 2, 0xFF, 16, 0x01, 0x80);
    EXPECT_FALSE(base.DiffersFrom(CKeyData(1, 0x81, 2, 0xFF, 16, 0x01, 0x80)));
    const CKeyData changed[] = {
        CKeyData(2, 0x81, 2, 0xFF, 16, 0x01, 0x80), CKeyData(1, 0x80, 2, 0xFF, 16, 0x01, 0x80),
        CKeyData(1, 0x81, 3, 0xFF, 16, 0x01, 0x80), CKeyData(1, 0x81, 2, 0xFE, 16, 0x01, 0x80),
        CKeyData(1, 0x81, 2, 0xFF, 17, 0x01, 0x80), CKeyData(1, 0x81, 2, 0xFF, 16, 0x02, 0x80),
        CKeyData(1, 0x81, 2, 0xFF, 16, 0x01, 0x40),
    };
    // Asking in both directions shows that the comparison is symmetric.
    for (const CKeyData& other : changed) {
        EXPECT_TRUE(base.DiffersFrom(other));
        EXPECT_TRUE(other.DiffersFrom(base));
    }
}
