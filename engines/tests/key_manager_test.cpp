// Key records inside an engine's image: where each family's key k lives, the
// record's byte order, the setters' modified flag, refusal of records the
// device does not have, and the sensors' linked records.

#include "engines/key_manager.h"

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dali/device_type.h"
#include "network/testing/fake_engine.h"

namespace key_manager_test {

// The sensor cases put 0x00 in this image byte to select scene mode and 0x01 to leave it, and the
// key offsets change with it.
constexpr int kSceneModeByte = 38;

// An engine of a given type whose scene mode and device writes are visible.
class KeyOwner : public FakeDeviceEngine {
public:
    // The size sets where the image ends, which decides whether a record fits: the refusal cases
    // use 128 and 255 bytes, the offset cases 256.
    KeyOwner(int type, uint16_t size) : FakeDeviceEngine(type, 3, size) {}
    bool HasScenes() const override { return scenes; }
    // Notes the range and reports 0 without sending anything, so a test can compare exactly which
    // bytes were written and in what order.
    int WriteE2(int start, int count, bool, uint8_t, int) override {
        writes.emplace_back(start, count);
        return 0;
    }
    bool scenes = false;
    std::vector<std::pair<int, int>> writes;
};

enum class Kind { Button, Multisensor, Rotary, Slider };

// The infrared option reaches the multisensor manager alone; the other kinds ignore it. Callers
// declare the engine before the manager, so the manager is destroyed first.
std::unique_ptr<CKeyManager> Make(Kind kind, CpDaliDeviceEngine& engine, bool enhancedIR) {
    switch (kind) {
    case Kind::Button: return std::make_unique<CKeyManagerButton>(engine);
    case Kind::Multisensor: return std::make_unique<CKeyManagerMultisensor>(engine, enhancedIR);
    case Kind::Rotary: return std::make_unique<CKeyManagerRotary>(engine);
    case Kind::Slider: return std::make_unique<CKeyManagerSlider>(engine);
    }
    // Reached only by a value outside the enum, since each enumerator returns from the switch.
    return nullptr;
}

TEST(KeyManagerTest, KeyOffsetsOfEveryFamily) {
    struct Case {
        Kind kind;
        int type;
        int e2Byte38;  // -1: left as it is
        bool enhancedIR;
        int key;
        int offset;
    };
    // A record is 6 bytes long. The button rows fit 32 + 6 * record, so record 3 is at 50 and
    // record 8 at 80; the multisensor rows fit 48 + 6 * record, so record 6 is at 84 and record 16
    // at 144.
    const Case cases[] = {
        {Kind::Button, 259, -1, false, 1, 50},  // record 3
        {Kind::Button, 259, -1, false, 2, 80},  // record 8
        {Kind::Button, 263, -1, false, 7, 56},  // position 7 -> record 4
        {Kind::Button, 338, -1, false, 14, 116},
        {Kind::Multisensor, 268, 0x00, true, 5, 84},    // scene mode: record 6
        {Kind::Multisensor, 268, 0x00, true, 13, 144},  // record 16
        {Kind::Multisensor, 268, 0x00, true, 14, 150},  // record 17
        {Kind::Multisensor, 268, 0x00, true, 16, 132},  // record 14
        {Kind::Multisensor, 268, 0x01, true, 4, 84},    // record 6
        {Kind::Multisensor, 268, 0x01, false, 8, 144},  // 10 + 4 = 14, permuted to 16
        {Kind::Multisensor, 264, 0x01, false, 3, 84},   // record 6
        {Kind::Multisensor, 264, 0x00, false, 4, 84},   // scene mode: record 6
        {Kind::Rotary, 256, -1, false, 1, 38},
        {Kind::Rotary, 256, -1, false, 2, 68},  // record 6
        {Kind::Rotary, 266, -1, false, 2, 80},
        {Kind::Slider, 257, -1, false, 0, 48},
        {Kind::Slider, 257, -1, false, 1, 60},
        {Kind::Slider, 258, -1, false, 1, 54},
    };
    for (const Case& c : cases) {
        KeyOwner engine(c.type, 256);
        // The mode byte goes in before the manager is built, because the same sensor key has
        // another record in the other mode.
        if (c.e2Byte38 >= 0) engine.SetByte(kSceneModeByte, static_cast<uint8_t>(c.e2Byte38), false);
        const auto keys = Make(c.kind, engine, c.enhancedIR);
        EXPECT_EQ(keys->GetKeyOffset(c.key), c.offset) << c.type << " key " << c.key;
        EXPECT_TRUE(keys->HasRecord(c.key));
    }
}

// Keys the device does not have are refused rather than aliased onto record
// 0 or onto the product code.
TEST(KeyManagerTest, KeysWithoutRecordAreRefused) {
    KeyOwner panel(259, 128);
    CKeyManagerButton buttons(panel);
    KeyOwner rotary(259, 128);
    CKeyManagerRotary notARotary(rotary);
    KeyOwner unit(371, 255);
    // Starting at 250, record 0 would need bytes 250 to 255, while the last index of a 255-byte
    // image is 254.
    CKeyManagerInputUnit wrapped(unit, 250);  // record 0 would end past the image

    struct Case {
        CKeyManager* keys;
        int key;
    };
    const Case cases[] = {{&buttons, 9}, {&buttons, -1}, {&notARotary, 0}, {&wrapped, 0}};
    for (const Case& c : cases) {
        EXPECT_FALSE(c.keys->HasRecord(c.key)) << c.key;
        EXPECT_EQ(c.keys->GetDestination(c.key), CKeyManager::kNoValue);
        CpDaliDeviceEngine& engine = c.keys->GetEngine();
        // Two cases share one panel, so the flag is cleared for each case and can then be raised
        // only by the setters under test.
        engine.SetImageModified(false);
        // The whole image is compared, since a wrongly aliased write could land far from the place
        // where the key's record would be.
        const std::vector<uint8_t> before(engine.GetImage(), engine.GetImage() + engine.GetSize());
        EXPECT_FALSE(c.keys->SetDestination(c.key, 0x42));
        EXPECT_FALSE(c.keys->SetKey(c.key, CKeyData(1, 0, 0, 0x42, 0, 0, 0)));
        EXPECT_EQ(std::vector<uint8_t>(engine.GetImage(), engine.GetImage() + engine.GetSize()), before);
        EXPECT_FALSE(engine.IsImageModified());
    }
    EXPECT_EQ(wrapped.GetKeyOffset(1), 0) << "(250 + 6) mod 256";
}

TEST(KeyManagerTest, RecordByteOrderAndModifiedFlag) {
    KeyOwner panel(263, 128);
    CKeyManagerButton keys(panel);
    // Key 2 of this panel occupies bytes 44 to 49. The type, the first argument, is not stored,
    // and the two group bytes change places: groups 9 to 16 come before groups 1 to 8.
    ASSERT_TRUE(keys.SetKey(2, CKeyData(1, 0x85, 7, 0x83, 16, 0x01, 0x80)));
    uint8_t record[6] = {};
    ASSERT_TRUE(panel.GetBytes(44, 49, record));
    const uint8_t expected[6] = {0x85, 7, 0x83, 16, 0x80, 0x01};
    EXPECT_TRUE(std::equal(record, record + 6, expected));

    // The preset type 5 differs from the 1 passed to SetKey, so a type read from the record or
    // left over from the write would show.
    CKeyData data(5, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(keys.GetKey(2, data));
    EXPECT_EQ(data.type, 5) << "the type is not in the record";
    EXPECT_EQ(data.groups1To8, 0x01);
    EXPECT_EQ(data.groups9To16, 0x80);

    panel.SetImageModified(false);
    ASSERT_TRUE(keys.SetKey(2, data));
    ASSERT_TRUE(panel.GetBytes(44, 49, record));
    EXPECT_TRUE(std::equal(record, record + 6, expected));
    EXPECT_TRUE(panel.IsImageModified()) << "the same bytes, through the engine's SetByte";
}

TEST(KeyManagerTest, AnUnrecognisedImageThrowsFromTheDecodingConstructor) {
    FakeDeviceEngine unknown(DeviceTypeId::kUnrecognised, 1, 64);
    EXPECT_THROW(CKeyManagerButton keys(unknown), CpDeviceType::DeviceTypeErrors);
    // Passing the type explicitly avoids decoding it from the image, so the manager can be built
    // on the same unrecognised engine.
    CKeyManagerButton keys(unknown, 259);
    EXPECT_EQ(keys.GetKeyOffset(0), 32);
}

// Setting a level key of a multisensor gives its siblings the destination and
// groups, written straight to the device; key 0 has no siblings.
TEST(KeyManagerTest, SensorLinksCopyDestinationAndGroups) {
    KeyOwner sensor(268, 256);
    sensor.SetByte(kSceneModeByte, 0x01, false);
    CKeyManagerMultisensor keys(sensor, true);
    sensor.SetImageModified(false);
    ASSERT_TRUE(keys.SetKeyWithLinks(2, CKeyData(1, 0, 0, 0x83, 5, 0x04, 0x20)));
    for (int key : {1, 3}) {
        EXPECT_EQ(keys.GetDestination(key), 0x83) << key;
        EXPECT_EQ(keys.GetRespondsToGroups1To8(key), 0x04);
        EXPECT_EQ(keys.GetRespondsToGroups9To16(key), 0x20);
    }
    const int o1 = keys.GetKeyOffset(1);
    const int o3 = keys.GetKeyOffset(3);
    // The destination is byte 2 of a record and the groups are bytes 4 and 5. Byte 3 is not
    // linked, so each sibling needs two writes; key 2's own record is not among them.
    const std::vector<std::pair<int, int>> writes{{o1 + 2, 1}, {o1 + 4, 2}, {o3 + 2, 1}, {o3 + 4, 2}};
    EXPECT_EQ(sensor.writes, writes);

    sensor.writes.clear();
    const uint8_t before = keys.GetDestination(1);
    ASSERT_TRUE(keys.SetKeyWithLinks(0, CKeyData(1, 0, 0, 0x91, 5, 0, 0)));
    EXPECT_EQ(keys.GetDestination(1), before);
    EXPECT_TRUE(sensor.writes.empty());

    // Scene mode: the record after the scene key follows it.
    sensor.SetByte(kSceneModeByte, 0x00, false);
    // Scene mode takes both the image byte and the engine's answer to HasScenes, and both change
    // under a manager that is already built.
    sensor.scenes = true;
    const int o4 = keys.GetKeyOffset(4);
    ASSERT_TRUE(keys.SetKeyWithLinks(4, CKeyData(1, 0, 0, 0x8B, 20, 0x10, 0)));
    uint8_t following = 0;
    // The next record starts 6 bytes on and its destination is 2 bytes into it, hence o4 + 8.
    ASSERT_TRUE(sensor.GetByte(o4 + 6 + 2, following));
    EXPECT_EQ(following, 0x8B);
    EXPECT_EQ(sensor.writes, (std::vector<std::pair<int, int>>{{o4 + 8, 1}, {o4 + 10, 2}}));
}

}  // namespace key_manager_test
