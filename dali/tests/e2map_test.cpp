/*
 * Fixes the contract of the EEPROM image class, which keeps a working image and, when it owns its
 * memory, a second device copy. Writes go to the working image, SetByte can also write the device
 * copy, and CommitImage copies the whole working image over it. The parameterised tests run a
 * table of ranges through the setters and getters to show that a range is checked as a whole
 * before a byte moves. The rest cover resizing, views of a caller's buffer and the modified flag,
 * which SetImageModified clears and CommitImage leaves alone.
 */
#include "dali/e2map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <vector>

namespace e2map_test {

// Both ends are inclusive, hence the + 1 for the end iterator.
bool AllBytes(const uint8_t* bytes, int first, int last, uint8_t value) {
    return std::all_of(bytes + first, bytes + last + 1, [value](uint8_t b) { return b == value; });
}

TEST(CpE2Map, FreshImageIsErasedAndUnmodified) {
    for (uint16_t size : {uint16_t{32}, uint16_t{255}, uint16_t{256}}) {
        CpE2Map map(size);
        ASSERT_EQ(map.GetSize(), size);
        ASSERT_NE(map.GetImage(), nullptr);
        ASSERT_NE(map.GetDeviceImage(), nullptr);
        EXPECT_TRUE(AllBytes(map.GetImage(), 0, size - 1, 0xFF));
        EXPECT_TRUE(AllBytes(map.GetDeviceImage(), 0, size - 1, 0xFF));
        EXPECT_FALSE(map.IsImageModified());
    }
}

TEST(CpE2Map, EmptyImageRefusesEverything) {
    CpE2Map map(0);
    uint8_t b = 0x11;
    const uint8_t src[1] = {0};
    EXPECT_EQ(map.GetImage(), nullptr);
    EXPECT_EQ(map.GetDeviceImage(), nullptr);
    EXPECT_FALSE(map.GetByte(0, b));
    // The range 0 to 0 is inclusive and so asks for one byte, which an empty image does not have.
    EXPECT_FALSE(map.GetBytes(0, 0, &b));
    EXPECT_FALSE(map.SetByte(0, 1, true));
    EXPECT_FALSE(map.SetBytes(0, 1, src));
    EXPECT_FALSE(map.CommitImage());
    // A refused read leaves the caller's variable as it was. Callers can preset a default and
    // ignore the result.
    EXPECT_EQ(b, 0x11);
    EXPECT_FALSE(map.IsImageModified());
}

// Ranges that a 16-bit sum or a 16-bit "size - 1" would let through.
struct RangeCase {
    // The size is 16 bits wide as in the class, while start and count are int so that a row can
    // hold values that would change if cut to 16 bits.
    uint16_t size;
    int start;
    int count;
    bool accepted;
};

class CpE2MapRange : public testing::TestWithParam<RangeCase> {};

TEST_P(CpE2MapRange, SetBytesChecksWholeRangeFirst) {
    const RangeCase c = GetParam();
    CpE2Map map(c.size);
    // A count of zero or less still gets one byte, so that data() points at real storage.
    std::vector<uint8_t> src(c.count > 0 ? static_cast<std::size_t>(c.count) : 1, 0x5A);
    EXPECT_EQ(map.SetBytes(c.start, c.count, src.data()), c.accepted);
    if (c.size == 0) return;
    int written = 0;
    for (int i = 0; i < c.size; ++i) {
        // A refused range must leave no byte written, not even the part of it that lies inside the
        // image.
        const bool inRange = c.accepted && i >= c.start && i < c.start + c.count;
        EXPECT_EQ(map.GetImage()[i], inRange ? 0x5A : 0xFF) << "offset " << i;
        // SetBytes writes the working image only, so the device copy stays erased even for an
        // accepted range.
        EXPECT_EQ(map.GetDeviceImage()[i], 0xFF) << "offset " << i;
        written += inRange;
    }
    EXPECT_EQ(map.IsImageModified(), written > 0);
}

TEST_P(CpE2MapRange, GetBytesAndSingleBytesAgreeWithRange) {
    const RangeCase c = GetParam();
    CpE2Map map(c.size);
    std::vector<uint8_t> dest(c.count > 0 ? static_cast<std::size_t>(c.count) : 1, 0x33);
    // GetBytes takes an inclusive last offset, so a count of 0 becomes last = start - 1, which is
    // refused although SetBytes may accept that count.
    const bool getAccepted = c.accepted && c.count > 0;
    EXPECT_EQ(map.GetBytes(c.start, c.start + c.count - 1, dest.data()), getAccepted);
    if (!getAccepted) {
        EXPECT_TRUE(AllBytes(dest.data(), 0, static_cast<int>(dest.size()) - 1, 0x33));
    }
    if (c.count <= 0) return;
    // The last byte of the range, on its own.
    const int last = c.start + c.count - 1;
    // One flag serves for the range and for its last byte because every refused row with a
    // positive count ends outside the image. A new row such as {32, -1, 2} would break this: the
    // range is refused, but its last byte is 0, a valid offset.
    uint8_t b = 0;
    EXPECT_EQ(map.GetByte(last, b), getAccepted);
    EXPECT_EQ(map.SetByte(last, 7, true), getAccepted);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CpE2MapRange,
                         testing::Values(
                             // Ranges ending at the last byte are accepted, one further is not.
                             RangeCase{32, 26, 6, true}, RangeCase{32, 27, 6, false},
                             RangeCase{255, 249, 6, true}, RangeCase{255, 250, 6, false},
                             RangeCase{256, 250, 6, true}, RangeCase{256, 251, 6, false},
                             RangeCase{255, 0, 255, true}, RangeCase{255, 0, 256, false},
                             // Sums that wrap to a small number in 16 bits.
                             RangeCase{255, 65535, 2, false}, RangeCase{255, 2, 65535, false},
                             RangeCase{255, 65280, 256, false}, RangeCase{32, 65535, 1, false},
                             // Outside the 16-bit range, and negative.
                             RangeCase{255, 65536 + 3, 1, false}, RangeCase{255, -1, 1, false},
                             RangeCase{255, 3, -1, false},
                             // Size 0: "size - 1" must not become 65535.
                             RangeCase{0, 0, 1, false}, RangeCase{0, 65535, 1, false}));

TEST(CpE2Map, EmptyCountIsAcceptedUpToTheEnd) {
    CpE2Map map(32);
    const uint8_t b = 0;
    // Start 32 is one past the last byte, the highest start an empty range may have. Nothing is
    // written, so the modified flag stays clear.
    EXPECT_TRUE(map.SetBytes(32, 0, &b));
    EXPECT_FALSE(map.SetBytes(33, 0, &b));
    EXPECT_FALSE(map.IsImageModified());
}

TEST(CpE2Map, GetBytesIsInclusive) {
    CpE2Map map(64);
    const std::array<uint8_t, 3> src{1, 2, 3};
    // SetBytes takes a start and a count, GetBytes a first and a last offset: the same three bytes
    // are (4, 3) here and (4, 6) below.
    ASSERT_TRUE(map.SetBytes(4, 3, src.data()));
    uint8_t one[1] = {0};
    EXPECT_TRUE(map.GetBytes(5, 5, one));
    EXPECT_EQ(one[0], 2);
    std::array<uint8_t, 3> three{};
    EXPECT_TRUE(map.GetBytes(4, 6, three.data()));
    EXPECT_EQ(three, src);
    EXPECT_FALSE(map.GetBytes(6, 5, one));
    // One byte more than the image, so that the buffer could hold the range 0 to 64 and only the
    // image size can be the reason to refuse it.
    std::vector<uint8_t> all(65);
    EXPECT_FALSE(map.GetBytes(0, 64, all.data()));
    EXPECT_TRUE(map.GetBytes(0, 63, all.data()));
    // Lengths that overflow int when taken as last - first + 1.
    EXPECT_FALSE(map.GetBytes(0, std::numeric_limits<int>::max(), all.data()));
    EXPECT_FALSE(map.GetBytes(-2, std::numeric_limits<int>::max(), all.data()));
    EXPECT_FALSE(map.GetBytes(std::numeric_limits<int>::min(), 3, all.data()));
}

TEST(CpE2Map, SetByteWritesDeviceCopyOnlyWhenAsked) {
    CpE2Map map(32);
    EXPECT_TRUE(map.SetByte(3, 0x12, false));
    EXPECT_TRUE(map.SetByte(4, 0x34, true));
    uint8_t b = 0;
    EXPECT_TRUE(map.GetByte(3, b));
    EXPECT_EQ(b, 0x12);
    EXPECT_EQ(map.GetDeviceImage()[3], 0xFF);
    EXPECT_EQ(map.GetImage()[4], 0x34);
    EXPECT_EQ(map.GetDeviceImage()[4], 0x34);
    EXPECT_TRUE(map.IsImageModified());
    map.SetImageModified(false);
    EXPECT_FALSE(map.IsImageModified());
}

// A family override sees every byte that SetBytes writes.
class CountingMap : public CpE2Map {
public:
    using CpE2Map::CpE2Map;
    bool SetByte(int offset, uint8_t value, bool alsoDeviceCopy) override {
        // The call is recorded before it is passed on, so a refused offset would show up here too.
        seen.push_back({offset, value, alsoDeviceCopy});
        return CpE2Map::SetByte(offset, value, alsoDeviceCopy);
    }
    struct Call {
        int offset;
        uint8_t value;
        bool alsoDeviceCopy;
    };
    std::vector<Call> seen;
};

TEST(CpE2Map, SetBytesGoesThroughVirtualSetByte) {
    CountingMap map(128);
    std::array<uint8_t, 10> src{};
    std::iota(src.begin(), src.end(), uint8_t{40});
    // 118 + 10 = 128 ends exactly at the last byte. Start 119 below is one too far, and the empty
    // list then proves that the range was refused before the first SetByte.
    ASSERT_TRUE(map.SetBytes(118, 10, src.data()));
    ASSERT_EQ(map.seen.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(map.seen[i].offset, 118 + i);
        EXPECT_EQ(map.seen[i].value, 40 + i);
        EXPECT_FALSE(map.seen[i].alsoDeviceCopy);
    }
    map.seen.clear();
    EXPECT_FALSE(map.SetBytes(119, 10, src.data()));
    EXPECT_TRUE(map.seen.empty());
}

TEST(CpE2Map, CallerBufferIsViewedNotOwned) {
    std::array<uint8_t, 40> buffer{};
    buffer.fill(0x22);
    {
        // The view covers 32 of the 40 bytes, so buffer[32] is a guard that a write past the view
        // would change.
        CpE2Map view{std::span<uint8_t>(buffer.data(), 32)};
        EXPECT_EQ(view.GetSize(), 32);
        EXPECT_EQ(view.GetImage(), buffer.data());
        EXPECT_EQ(view.GetDeviceImage(), nullptr);
        EXPECT_FALSE(view.IsImageModified());
        // Asking for the device copy is no error when there is none: the working byte is written
        // and the call succeeds. CommitImage, which needs both arrays, returns false.
        EXPECT_TRUE(view.SetByte(1, 0x99, true));
        EXPECT_TRUE(view.IsImageModified());
        EXPECT_FALSE(view.SetByte(32, 0x99, false));
        EXPECT_FALSE(view.CommitImage());
        // The buffer cannot be reallocated under its owner.
        EXPECT_FALSE(view.Resize(64));
        EXPECT_FALSE(view.Resize(0));
        EXPECT_EQ(view.GetImage(), buffer.data());
        // Destroyed without ReleaseBuffers: the stack buffer must survive.
    }
    EXPECT_EQ(buffer[1], 0x99);
    EXPECT_EQ(buffer[32], 0x22);

    {
        // Size-and-pointer form: the same view, never freed.
        CpE2Map view(16, buffer.data());
        EXPECT_EQ(view.GetSize(), 16);
        EXPECT_EQ(view.GetImage(), buffer.data());
        EXPECT_EQ(view.GetDeviceImage(), nullptr);
        EXPECT_TRUE(view.SetByte(15, 0x77, false));
        EXPECT_FALSE(view.SetByte(16, 0x77, false));
        // A null pointer gives an empty image, whatever size is passed with it.
        CpE2Map none(16, nullptr);
        EXPECT_EQ(none.GetSize(), 0);
        EXPECT_EQ(none.GetImage(), nullptr);
    }
    EXPECT_EQ(buffer[15], 0x77);
    EXPECT_EQ(buffer[16], 0x22);

    CpE2Map released{std::span<uint8_t>(buffer)};
    released.ReleaseBuffers();
    EXPECT_EQ(released.GetSize(), 0);
    EXPECT_EQ(released.GetImage(), nullptr);
    uint8_t b = 0;
    EXPECT_FALSE(released.GetByte(0, b));
    EXPECT_EQ(buffer[0], 0x22);
}

TEST(CpE2Map, ReleaseBuffersOnOwnedImageLeavesEmptyImage) {
    CpE2Map map(64);
    map.ReleaseBuffers();
    EXPECT_EQ(map.GetSize(), 0);
    EXPECT_EQ(map.GetImage(), nullptr);
    EXPECT_EQ(map.GetDeviceImage(), nullptr);
    EXPECT_FALSE(map.SetByte(0, 1, false));
    // After the release the map holds nothing, so Resize can allocate a new erased image. Before
    // it, a view refuses to resize.
    EXPECT_TRUE(map.Resize(32));
    EXPECT_TRUE(AllBytes(map.GetImage(), 0, 31, 0xFF));
}

TEST(CpE2Map, ResizeCarriesWorkingImageIntoBothArrays) {
    CpE2Map map(128);
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(map.SetByte(i, static_cast<uint8_t>(i), false));
    map.GetDeviceImage()[5] = 0xAB;  // dropped: the device copy is rebuilt
    // Cleared so that the check after Resize shows that growing the image does not count as a
    // modification.
    map.SetImageModified(false);

    ASSERT_TRUE(map.Resize(255));
    ASSERT_EQ(map.GetSize(), 255);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(map.GetImage()[i], i);
        EXPECT_EQ(map.GetDeviceImage()[i], i);
    }
    EXPECT_TRUE(AllBytes(map.GetImage(), 128, 254, 0xFF));
    EXPECT_TRUE(AllBytes(map.GetDeviceImage(), 128, 254, 0xFF));
    EXPECT_FALSE(map.IsImageModified());

    // Shrinking keeps the low bytes and moves the limit: offset 31 survives and 32 is now out of
    // range.
    ASSERT_TRUE(map.Resize(32));
    EXPECT_EQ(map.GetSize(), 32);
    EXPECT_EQ(map.GetImage()[31], 31);
    EXPECT_FALSE(map.SetByte(32, 0, false));
}

TEST(CpE2Map, ResizeRefusals) {
    CpE2Map map(128);
    map.SetByte(0, 0x42, false);
    // The same pointer afterwards shows that a refused resize did not reallocate.
    const uint8_t* before = map.GetImage();
    EXPECT_FALSE(map.Resize(128));
    EXPECT_FALSE(map.Resize(65536));  // would be 0 in 16 bits
    EXPECT_EQ(map.GetImage(), before);
    EXPECT_EQ(map.GetSize(), 128);
    EXPECT_EQ(map.GetImage()[0], 0x42);
    EXPECT_TRUE(map.IsImageModified());
}

TEST(CpE2Map, ResizeToZeroAndBack) {
    CpE2Map map(64);
    map.SetByte(0, 0x42, false);
    ASSERT_TRUE(map.Resize(0));
    EXPECT_EQ(map.GetSize(), 0);
    EXPECT_EQ(map.GetImage(), nullptr);
    EXPECT_EQ(map.GetDeviceImage(), nullptr);
    EXPECT_FALSE(map.CommitImage());
    // The flag set by SetByte outlives the image itself; dropping to size 0 does not clear it.
    EXPECT_TRUE(map.IsImageModified());
    EXPECT_FALSE(map.Resize(0));
    ASSERT_TRUE(map.Resize(32));
    // The 0x42 went with the old image, so growing from 0 starts fully erased.
    EXPECT_TRUE(AllBytes(map.GetImage(), 0, 31, 0xFF));
    EXPECT_TRUE(AllBytes(map.GetDeviceImage(), 0, 31, 0xFF));
}

TEST(CpE2Map, CommitImageCopiesWorkingOverDevice) {
    CpE2Map map(255);
    // Every third byte is written and the rest stay erased, so the comparison covers both kinds of
    // byte.
    for (int i = 0; i < 255; i += 3) map.SetByte(i, static_cast<uint8_t>(i ^ 0x5C), false);
    map.SetImageModified(false);
    ASSERT_TRUE(map.CommitImage());
    EXPECT_TRUE(std::equal(map.GetImage(), map.GetImage() + 255, map.GetDeviceImage()));
    EXPECT_FALSE(map.IsImageModified());

    map.SetByte(1, 0, false);
    ASSERT_TRUE(map.CommitImage());
    EXPECT_EQ(map.GetDeviceImage()[1], 0);
    // A commit neither sets nor clears the flag: it was clear before the first commit and stays
    // clear, and set before the second and stays set.
    EXPECT_TRUE(map.IsImageModified());
}

TEST(CpAddresses, ConstructionAndAccessors) {
    CpAddresses none;
    EXPECT_EQ(none.GetShortAddress(), 0);
    EXPECT_EQ(none.GetLongAddress(), 0u);

    CpAddresses found(0xABCDEF, 2 * 5 + 1);
    EXPECT_EQ(found.GetLongAddress(), 0xABCDEFu);
    EXPECT_EQ(found.GetShortAddress(), 11);
    // The value is 257, so a short address must be held in more than eight bits.
    found.SetShortAddress(kAnswerMultipleReply);
    found.SetLongAddress(0xFFFFFF);
    EXPECT_EQ(found.GetShortAddress(), 257);
    EXPECT_EQ(found.GetLongAddress(), 0xFFFFFFu);
}

}  // namespace e2map_test
