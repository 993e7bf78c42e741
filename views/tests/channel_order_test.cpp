// The channel graph's row order and its "Channel Graph" stream: ascending
// insertion, reconciling a stored order with the channels there are, and
// damaged or hostile streams.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/storage/storage.h"
#include "views/windows/channel_order.h"

namespace views {
namespace channel_order_test {

using Rows = std::vector<uint16_t>;

// Tests the row order without a widget. Hold fills the order, Bytes builds the stream contents,
// Fresh puts them into a real storage stream, and a test then loads or saves and compares the
// rows. The storage lives in a temporary directory of its own, created and deleted for each test.
class ChannelOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("channel_order_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ASSERT_EQ(
            platform::StgCreateDocfile(
                dir / "graph.dal",
                platform::STGM_CREATE | platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE, root),
            platform::S_OK);
        // Channels 0 to 62 are valid, so 63 is the first one refused.
        order.Init(63);
    }
    // Closes the stream and then the storage, so that the file is no longer in use when its
    // directory goes.
    void TearDown() override {
        stream.reset();
        root.reset();
        std::filesystem::remove_all(dir);
    }
    // Creates the stream anew under the same name and rewinds it, so each call starts from exactly
    // the given bytes. The fixture keeps ownership, and the pointer is good only until the next
    // call or TearDown.
    platform::Stream* Fresh(const std::vector<uint8_t>& bytes) {
        stream = root->CreateStream("Channel Graph", platform::STGM_CREATE | platform::STGM_READWRITE |
                                                         platform::STGM_SHARE_EXCLUSIVE);
        if (!bytes.empty()) stream->Write(bytes.data(), bytes.size());
        stream->Seek(0, platform::SeekOrigin::Set);
        return stream.get();
    }
    // Writes a 16-bit count and then the entries, low byte first. A count other than -1 replaces
    // the real one to make a damaged stream: Bytes({3, 1}, 4) gives 04 00 03 00 01 00.
    static std::vector<uint8_t> Bytes(const Rows& entries, int count = -1) {
        const auto n = static_cast<uint16_t>(count < 0 ? entries.size() : static_cast<std::size_t>(count));
        std::vector<uint8_t> b{static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)};
        for (uint16_t e : entries) {
            b.push_back(static_cast<uint8_t>(e & 0xFF));
            b.push_back(static_cast<uint8_t>(e >> 8));
        }
        return b;
    }
    // A failed ASSERT here leaves only this helper. The calling test goes on.
    void Hold(const Rows& channels) {
        for (uint16_t c : channels) ASSERT_TRUE(order.Add(c));
    }

    std::filesystem::path dir;
    std::shared_ptr<platform::Storage> root;
    std::shared_ptr<platform::Stream> stream;
    CChannelOrder order;
};

TEST_F(ChannelOrderTest, ChannelsTakeTheirAscendingPlace) {
    Hold({5, 2, 9, 0, 3});
    EXPECT_EQ(order.Rows(), (Rows{0, 2, 3, 5, 9}));
    // One more than the highest channel held: 10 with channel 9, then 5 + 1 = 6 once 9 is removed.
    EXPECT_EQ(order.GetChannelEnd(), 10);
    EXPECT_FALSE(order.Add(5)) << "held already";
    EXPECT_FALSE(order.Add(63)) << "beyond the capacity";
    EXPECT_TRUE(order.Remove(9));
    EXPECT_EQ(order.GetChannelEnd(), 6);
    // Four rows are left at positions 0 to 3, so position 4 reads as empty.
    EXPECT_EQ(order.ChannelAt(4), CChannelOrder::kEmpty);
    EXPECT_FALSE(order.Remove(9));
    EXPECT_EQ(order.FindPosition(9), -1);
    // Moves outside the rows do nothing.
    order.MoveRow(-1, 2);
    order.MoveRow(0, 63);
    EXPECT_EQ(order.Rows(), (Rows{0, 2, 3, 5}));
}

TEST_F(ChannelOrderTest, StoredOrdersAreReconciledWithTheChannelsThereAre) {
    struct Case {
        const char* what;
        Rows held;
        Rows stored;
        Rows expected;
    };
    // With 0 to 3 held, a stored 3, 2 comes first and the missing 0 and 1 follow in ascending
    // order. A stored channel that is not held, such as 7, is not just skipped: the whole stored
    // order gives way to the ascending one.
    const std::vector<Case> cases{
        {"a partial order: duplicates out, missing appended", {0, 1, 2, 3}, {3, 2}, {3, 2, 0, 1}},
        {"a channel that is gone: ascending", {0, 1, 2, 3}, {3, 7, 1, 0}, {0, 1, 2, 3}},
        {"saved with 5 rows, read with 6", {0, 1, 2, 3, 4, 5}, {4, 3, 2, 1, 0}, {4, 3, 2, 1, 0, 5}},
        {"a full order", {1, 4, 6}, {6, 1, 4}, {6, 1, 4}},
        {"duplicates in the stream", {0, 1, 2}, {2, 2, 2}, {2, 0, 1}},
        {"more entries than rows", {0, 1}, {1, 0, 1}, {1, 0}},
        {"an entry beyond any channel", {0, 1}, {0xFFFF, 1}, {0, 1}},
        {"nothing stored", {0, 1, 2}, {}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        // Clears the rows of the case before, otherwise Hold would fail on channels already held.
        order.Init(63);
        Hold(c.held);
        // Falling back to the ascending order still counts as done, as long as the stream itself
        // can be read.
        EXPECT_EQ(order.Load(Fresh(Bytes(c.stored))), CChannelOrder::kDone) << c.what;
        EXPECT_EQ(order.Rows(), c.expected) << c.what;
    }
}

TEST_F(ChannelOrderTest, SaveWritesTheRowCountAndTheRowsLittleEndian) {
    Hold({0, 1, 2, 40});
    // Takes channel 40 from the end to the front, so the saved order differs from the ascending
    // one.
    order.MoveRow(3, 0);
    platform::Stream* s = Fresh({});
    EXPECT_EQ(order.Save(s), CChannelOrder::kDone);
    // Larger than the 10 bytes expected, a count and four entries, so surplus output would show up
    // in the comparison.
    std::vector<uint8_t> written(32);
    s->Seek(0, platform::SeekOrigin::Set);
    written.resize(s->Read(written.data(), written.size()));
    EXPECT_EQ(written, Bytes({40, 0, 1, 2}));
    EXPECT_EQ(order.Save(nullptr), CChannelOrder::kFailed);
    EXPECT_EQ(order.Load(nullptr), CChannelOrder::kFailed);
}

TEST_F(ChannelOrderTest, ADamagedStreamGivesTheAscendingOrder) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // A stream without any bytes fails, unlike one that holds a count of zero. The last case is
    // complete but has one entry more than the 63 channels allowed.
    const std::vector<Case> cases{
        {"empty", {}},
        {"half a count", {0x02}},
        {"fewer entries than counted", Bytes({3, 1}, 4)},
        {"a count beyond the capacity", Bytes({3, 2, 1, 0}, 0xFFFF)},
        {"64 entries", Bytes(Rows(64, 1))},
    };
    for (const Case& c : cases) {
        order.Init(63);
        Hold({0, 1, 2, 3});
        // Puts the rows out of order first, so the ascending result must come from the failed
        // Load.
        order.MoveRow(3, 0);
        EXPECT_EQ(order.Load(Fresh(c.bytes)), CChannelOrder::kFailed) << c.what;
        EXPECT_EQ(order.Rows(), (Rows{0, 1, 2, 3})) << c.what;
    }
}

}  // namespace channel_order_test
}  // namespace views
