/*
 * Pins down how a product code becomes a device type id. The table from ProductCodes is checked
 * for unique ids and codes, valid check digits and known prefixes; then codes go into image bytes
 * through EncodeProductCode or WriteProductCode and come back out through the decoder. A code is
 * 13 decimal digits held as BCD, one digit per nibble, so it reads the same in hex. The last tests
 * fix the failure rules: a null image is accepted by the constructor, while a short or
 * unrecognised one throws.
 */
#include "dali/device_type.h"

#include "dali/device_catalogue_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace device_type_test {

using Bytes = std::array<uint8_t, 7>;

// Digit 0 sits in the highest of the 13 nibbles, so it is shifted down by 48 bits and digit 12 by
// none.
int Digit(uint64_t code, int index)  // index 0 is the first of the 13 digits
{
    return static_cast<int>((code >> (4 * (12 - index))) & 0xF);
}

// The weights run 1, 3, 1, 3 over the first 12 digits. For 2947163001544 the sum is 15 + 3 * 27 =
// 96, so the check digit is 10 - 6 = 4. The outer % 10 turns a result of 10 into 0 when the sum
// ends in 0.
bool HasValidEan13CheckDigit(uint64_t code) {
    int sum = 0;
    for (int i = 0; i < 12; ++i) {
        const int d = Digit(code, i);
        // A nibble from A to F is no decimal digit, so the code is not BCD.
        if (d > 9) return false;
        sum += d * (i % 2 == 0 ? 1 : 3);
    }
    return Digit(code, 12) == (10 - sum % 10) % 10;
}

// Decodes seven bytes the way the engine base does: failure gives (0, 0xFFFE).
std::pair<uint64_t, int> DecodeOrDefaults(const Bytes& bytes) {
    // The constructor decodes at once, so an unrecognised image throws before the getters are
    // reached.
    try {
        CpDeviceType decoder(bytes.data(), bytes.size());
        return {decoder.GetProductCode(), decoder.GetDeviceType()};
    } catch (CpDeviceType::DeviceTypeErrors e) {
        EXPECT_EQ(e, 0);
        return {0, 0xFFFE};
    }
}

TEST(CpDeviceTypeTable, IdsCodesAndCheckDigits) {
    const auto rows = CpDeviceType::ProductCodes();
    ASSERT_FALSE(rows.empty());
    std::set<int> ids;
    std::set<uint64_t> codes;
    std::size_t codeCount = 0;
    int maker = 0, series = 0, otherBrand = 0;
    for (const auto& row : rows) {
        ids.insert(row.id);
        // The first code slot of a row must be filled; a zero in a later slot means unused and is
        // skipped below.
        ASSERT_NE(row.codes[0], 0u) << row.id;
        for (uint64_t code : row.codes) {
            if (code == 0) continue;
            ++codeCount;
            codes.insert(code);
            EXPECT_TRUE(HasValidEan13CheckDigit(code)) << std::hex << code;
            // Dropping the last six digits leaves the first seven. The three prefixes differ, so a
            // code adds to at most one counter, and the counters sum to codeCount only if no code
            // has another prefix.
            const uint64_t prefix = code >> 24;
            maker += prefix == 0x2947163;
            series += prefix == 0x2795316;
            otherBrand += prefix == 0x2460389;
        }
    }
    // A set keeps one copy of a duplicate, so its size falls short of the count when a code or an
    // id occurs twice.
    EXPECT_EQ(codes.size(), codeCount) << "a code of two rows";
    EXPECT_EQ(ids.size(), rows.size()) << "an id of two rows";
    // Every product id has its codes but 361-363, which the maker never used.
    for (int id = DeviceTypeId::kFirstProduct; id < device_catalogue::kFirstUnknownId; ++id)
        EXPECT_EQ(ids.count(id), (id >= 361 && id <= 363) ? 0u : 1u) << id;
    EXPECT_EQ(maker + series + otherBrand, static_cast<int>(codeCount)) << "a code of another prefix";
    EXPECT_GT(maker, 0);
    EXPECT_GT(series, 0);
    EXPECT_GT(otherBrand, 0);
}

TEST(CpDeviceType, EveryCodeDecodesToItsId) {
    for (const auto& row : CpDeviceType::ProductCodes()) {
        for (uint64_t code : row.codes) {
            if (code == 0) continue;
            const Bytes bytes = CpDeviceType::EncodeProductCode(code);
            EXPECT_EQ(CpDeviceType::ReadProductCode(bytes.data()), code);
            CpDeviceType decoder(bytes.data(), bytes.size());
            EXPECT_EQ(decoder.GetDeviceType(), row.id) << std::hex << code;
            EXPECT_EQ(decoder.GetProductCode(), code);
        }
    }
}

TEST(CpDeviceType, DefaultCodeRoundTripsIgnoringLowNibble) {
    // Every product of the catalogue; the generic LED drivers (361-363) have no code.
    for (int id = DeviceTypeId::kFirstProduct; id < device_catalogue::kFirstUnknownId; ++id) {
        const DeviceCatalogueRow* row = device_catalogue::Find(id);
        ASSERT_NE(row, nullptr) << id;
        const uint64_t code = CpDeviceType::DefaultCode(id);
        if (row->genericGear) {
            EXPECT_EQ(code, 0u) << id;
            continue;
        }
        // A fresh engine's image: erased memory with the code in bytes 0-6.
        std::array<uint8_t, 128> image;
        // The 0xFF fill makes the reach of the write visible. Thirteen digits take six and a half
        // bytes: the spare low nibble of byte 6 must come out 0, and byte 7 must stay erased.
        image.fill(0xFF);
        ASSERT_TRUE(CpDeviceType::WriteProductCode(image.data(), image.size(), code));
        EXPECT_EQ(image[6] & 0x0F, 0);
        EXPECT_EQ(image[7], 0xFF);
        CpDeviceType decoder(image.data(), image.size());
        EXPECT_EQ(decoder.GetDeviceType(), id);
        EXPECT_EQ(decoder.GetProductCode(), code);

        // Noise in the spare nibble must change neither the id nor the code that is read back.
        image[6] |= 0x05;
        decoder.SetImage(image.data(), image.size());
        EXPECT_EQ(decoder.GetDeviceType(), id);
        EXPECT_EQ(decoder.GetProductCode(), code);
    }
    EXPECT_EQ(CpDeviceType::DefaultCode(255), 0u);
    EXPECT_EQ(CpDeviceType::DefaultCode(device_catalogue::kFirstUnknownId), 0u);
    EXPECT_EQ(CpDeviceType::DefaultCode(-1), 0u);
}

TEST(CpDeviceType, KnownCodes) {
    EXPECT_EQ(CpDeviceType::EncodeProductCode(0x2947163001544),
              (Bytes{0x29, 0x47, 0x16, 0x30, 0x01, 0x54, 0x40}));
    // The first three codes share id 256: a product may have several codes, but a code has one id.
    const std::pair<uint64_t, int> cases[] = {
        {0x2947163001544, 256}, {0x2460389747923, 256}, {0x2947163011543, 256}, {0x2947163002312, 259},
        {0x2947163007461, 264}, {0x2947163008161, 270}, {0x2460389928889, 271}, {0x2460389928896, 278},
        {0x2947163009526, 300}, {0x2947163492106, 365}, {0x2947163492113, 366}, {0x2947163009243, 396},
        {0x2947163007386, 414},
    };
    for (const auto& [code, id] : cases) {
        EXPECT_EQ(CpDeviceType::LookUpProductCode(code), id) << std::hex << code;
        EXPECT_EQ(DecodeOrDefaults(CpDeviceType::EncodeProductCode(code)).second, id);
    }
}

TEST(CpDeviceType, UnrecognisedImages) {
    const Bytes erased{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes nonBcd = CpDeviceType::EncodeProductCode(0x2947163001544);
    // Byte 3 holds the seventh and eighth digits, so the eighth becomes A.
    nonBcd[3] = 0x3A;
    const Bytes cases[] = {
        erased,
        Bytes{},
        CpDeviceType::EncodeProductCode(0x2947163001545),  // check digit wrong
        CpDeviceType::EncodeProductCode(0x2947163001540),
        nonBcd,
        // Digit 13 moved into the low nibble: not part of the code.
        Bytes{0x29, 0x47, 0x16, 0x30, 0x01, 0x54, 0x04},
    };
    for (const Bytes& bytes : cases) {
        EXPECT_THROW(CpDeviceType(bytes.data(), bytes.size()), CpDeviceType::DeviceTypeErrors);
        EXPECT_EQ(DecodeOrDefaults(bytes), (std::pair<uint64_t, int>{0, 0xFFFE}));
    }
}

TEST(CpDeviceType, ShortImageIsNotRecognised) {
    const Bytes good = CpDeviceType::EncodeProductCode(0x2947163001544);
    for (std::size_t size = 0; size < 7; ++size)
        EXPECT_THROW(CpDeviceType(good.data(), size), CpDeviceType::DeviceTypeErrors) << size;

    CpDeviceType decoder(good.data(), good.size());
    ASSERT_EQ(decoder.GetDeviceType(), 256);
    // A short image given to SetImage throws and also wipes the earlier result, unlike the null
    // image in NullImage, which keeps it.
    EXPECT_THROW(decoder.SetImage(good.data(), 6), CpDeviceType::DeviceTypeErrors);
    EXPECT_EQ(decoder.GetDeviceType(), 0xFFFE);
    EXPECT_EQ(decoder.GetProductCode(), 0u);

    std::array<uint8_t, 6> small{};
    // A refused write must leave this pattern in place.
    small.fill(0xEE);
    EXPECT_FALSE(CpDeviceType::WriteProductCode(small.data(), small.size(), 0x2947163001544));
    EXPECT_FALSE(CpDeviceType::WriteProductCode(nullptr, 7, 0x2947163001544));
    EXPECT_EQ(small[0], 0xEE);
}

TEST(CpDeviceType, NullImage) {
    CpDeviceType empty(nullptr, 0);  // throws nothing
    EXPECT_EQ(empty.GetDeviceType(), 0xFFFE);
    EXPECT_EQ(empty.GetProductCode(), 0u);
    try {
        empty.Decode();
        ADD_FAILURE() << "Decode of a null image returned";
    } catch (CpDeviceType::DeviceTypeErrors e) {
        EXPECT_EQ(e, 0);
    }

    // Clearing the image keeps the last result; decoding it then throws.
    const Bytes good = CpDeviceType::EncodeProductCode(0x2947163002312);
    CpDeviceType decoder(good.data(), good.size());
    decoder.SetImage(nullptr, 0);
    EXPECT_EQ(decoder.GetDeviceType(), 259);
    EXPECT_THROW(decoder.Decode(), CpDeviceType::DeviceTypeErrors);
}

}  // namespace device_type_test
