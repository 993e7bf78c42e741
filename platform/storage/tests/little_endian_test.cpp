/*
 * Checks that the fixed-width helpers store the low byte first and read back what they wrote,
 * including negative values, and that Append32 adds four bytes to a string.
 */
#include "platform/storage/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace little_endian_test {

using namespace platform::le;

TEST(LittleEndian, FieldsReadAndWriteLowByteFirst) {
    std::array<std::uint8_t, 8> bytes{};
    Put16(bytes.data(), 0xFEFF);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(Get16(bytes.data()), 0xFEFF);

    // A device record of type 300 starts 2C 01 00 00.
    PutInt32(bytes.data(), 300);
    EXPECT_EQ(bytes[0], 0x2C);
    EXPECT_EQ(bytes[1], 0x01);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x00);
    EXPECT_EQ(GetInt32(bytes.data()), 300);

    // -2 is stored in two's complement, so the unsigned read of the same bytes gives 0xFFFFFFFE.
    PutInt32(bytes.data(), -2);
    EXPECT_EQ(Get32(bytes.data()), 0xFFFFFFFEu);
    EXPECT_EQ(GetInt32(bytes.data()), -2);

    Put64(bytes.data(), 0x0123456789ABCDEFull);
    EXPECT_EQ(bytes[0], 0xEF);
    EXPECT_EQ(bytes[7], 0x01);
    EXPECT_EQ(Get64(bytes.data()), 0x0123456789ABCDEFull);

    std::string record = "x";
    Append32(record, 6);
    // The length 5 is needed because the literal contains zero bytes, at which a plain conversion
    // would stop.
    EXPECT_EQ(record, std::string("x\x06\x00\x00\x00", 5));
}

}  // namespace little_endian_test
