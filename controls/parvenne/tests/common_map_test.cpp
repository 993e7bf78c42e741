// CommonMapUI created by class id, with Tessivane and Parvenne registered into a temporary
// machine hive; driven through the program's wrapper.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <array>

#include "controls/common/control_wrappers.h"
#include "controls/common/safe_array.h"
#include "controls/common/tests/host_test.h"
#include "platform/com/registration.h"

namespace parvenne_test {
namespace common_map_test {

using namespace platform;

constexpr int kCommonMapControlId = 1208;

class CommonMapTest : public controls::testing::ModuleHostTest {
protected:
    void SetUp() override {
        // The base goes up first and, in TearDown, comes down last, so the widget and the control
        // live entirely within its set-up.
        ModuleHostTest::SetUp();
        form_ = std::make_unique<QWidget>();
        form_->resize(240, 240);
        form_->show();
    }
    void TearDown() override {
        // The control goes before the widget that it was created in, the reverse of the order in
        // which they were made.
        map_.reset();
        form_.reset();
        ModuleHostTest::TearDown();
    }
    void Create() {
        map_ = std::make_unique<controls::CCommonMapUI>();
        ASSERT_EQ(map_->Create(form_.get(), {4, 4, 205, 220}, kCommonMapControlId), S_OK);
    }
    template <class W>
    W* Child(int id) {
        // Widgets are found by the name made from their template id, "id203" for 203. findChild
        // also searches nested children and gives null when nothing matches.
        return map_->Window()->findChild<W*>(QStringLiteral("id%1").arg(id));
    }
    std::unique_ptr<QWidget> form_;
    std::unique_ptr<controls::CCommonMapUI> map_;
};

TEST_F(CommonMapTest, NeedsTessivaneForItsAddressUI) {
    // Only Parvenne is registered, so the form fails on the AddressUI it hosts, while creating the
    // control itself still succeeds.
    ASSERT_EQ(RegisterModule(PARVENNE_MODULE_PATH), S_OK);
    Create();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Failure to create CommomnMap form");
    // This is the fallback for a missing form, not a value read from a list.
    EXPECT_EQ(map_->GetSceneStoreDelayAndLock(), 10);
}

TEST_F(CommonMapTest, ValuesShowAndReadBack) {
    ASSERT_EQ(RegisterModule(TESSIVANE_MODULE_PATH), S_OK);
    ASSERT_EQ(RegisterModule(PARVENNE_MODULE_PATH), S_OK);
    Create();
    ASSERT_TRUE(boxes_.empty());
    // The hosted AddressUI: mode 0, lists 60 and 13.
    QWidget* address = Child<QWidget>(215);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->findChild<QComboBox*>("id207")->count(), 60);
    EXPECT_EQ(address->findChild<QComboBox*>("id208")->count(), 13);
    EXPECT_EQ(Child<QCheckBox>(201)->text(), "Lock   ");

    struct SerialCase {
        std::array<std::uint8_t, 3> bytes;
        const char* text;
    };
    // The bytes count from the high one down and are shown with nine digits: 1 * 65536 + 2 * 256 +
    // 3 = 66051.
    for (const SerialCase& c :
         {SerialCase{{1, 2, 3}, "000066051"}, SerialCase{{0xFF, 0xFF, 0xFF}, "016777215"}}) {
        Variant v;
        ASSERT_EQ(controls::CSafeArray::BytesToVariant(c.bytes, &v), S_OK);
        map_->SetSerialNo(v);
        EXPECT_EQ(Child<QLineEdit>(203)->text(), c.text);
        EXPECT_EQ(map_->GetSerialNo(), Variant::FromBytes(c.bytes));
    }
    // Anything but three bytes leaves the serial number.
    for (const Variant& v :
         {Variant::FromI4(5), Variant::FromBytes(std::array<std::uint8_t, 5>{9, 9, 9, 9, 9}),
          Variant::FromBytes(std::array<std::uint8_t, 2>{9, 9}), Variant()}) {
        // FF FF FF, the last value accepted above, has to survive all four attempts.
        map_->SetSerialNo(v);
        EXPECT_EQ(Child<QLineEdit>(203)->text(), "016777215");
    }

    // The id is the property's dispatch id: 4 for IRAddressGroup, 5 for IRFirstModifierDest, 6 for
    // SceneStoreDelayAndLock. readBack differs from value where the form cannot show the value or
    // normalises it.
    struct ShortCase {
        DISPID id;
        std::int16_t value;
        std::int16_t readBack;
    };
    // Groups 0 and 15 read back as 255, while 1, 10 and 14 stay. For id 6, 0x8A is the lock bit
    // 0x80 plus a delay of 10; 0x19 (25) is still accepted, but 0x1A (26) and 0x81 (lock with a
    // delay of 1) read back as a plain 10. For id 5, 0x04 returns as 0x05, with its low bit set.
    const std::array cases{
        ShortCase{4, 0, 255},     ShortCase{4, 15, 255},    ShortCase{4, 10, 10},
        ShortCase{4, 14, 14},     ShortCase{4, 1, 1},       ShortCase{6, 0x8A, 0x8A},
        ShortCase{6, 0x81, 10},   ShortCase{6, 0x19, 0x19}, ShortCase{6, 0x1A, 10},
        ShortCase{5, 0x85, 0x85}, ShortCase{5, 0x04, 0x05}, ShortCase{5, 0x79, 0x79},
        ShortCase{5, 0x7B, 0x7B}, ShortCase{5, 0x7D, 0x7D}, ShortCase{5, 0x9B, 0x9B},
        ShortCase{5, 0x9D, 0x9D}, ShortCase{5, 0x9F, 0x9F}, ShortCase{5, 0xFF, 0xFF},
    };
    for (const ShortCase& c : cases) {
        if (c.id == 4) map_->SetIRAddressGroup(c.value);
        if (c.id == 6) map_->SetSceneStoreDelayAndLock(c.value);
        if (c.id == 5) {
            map_->SetIRFirstModifierDest(0x01);  // another device's destination first
            map_->SetIRFirstModifierDest(c.value);
        }
        const std::int16_t got = c.id == 4   ? map_->GetIRAddressGroup()
                                 : c.id == 6 ? map_->GetSceneStoreDelayAndLock()
                                             : map_->GetIRFirstModifierDest();
        EXPECT_EQ(got, c.readBack) << c.id << " " << c.value;
    }
    map_->SetIRAddressGroup(10);
    // Group 10 is listed as a hexadecimal digit.
    EXPECT_EQ(Child<QComboBox>(206)->currentText(), "A");
    map_->SetSceneStoreDelayAndLock(0x8A);
    EXPECT_TRUE(Child<QCheckBox>(201)->isChecked());
    EXPECT_EQ(Child<QComboBox>(205)->currentText(), "10");
    map_->SetSceneStoreDelayAndLock(0x81);
    // A delay that the list does not have clears the selection instead of leaving the previous
    // "10" on show.
    EXPECT_EQ(Child<QComboBox>(205)->currentIndex(), -1);
    map_->SetIRFirstModifierDest(0x04);
    // 0x04 >> 1 is address 2, and the list counts from 1.
    EXPECT_EQ(address->findChild<QComboBox*>("id207")->currentText(), "3");

    // The 3 comes back as 1 because the value passes through a boolean.
    map_->SetDisableIR(3);
    EXPECT_EQ(map_->GetDisableIR(), 1);
    EXPECT_EQ(map_->GetShortAddress(), -1);
    EXPECT_TRUE(map_->GetBarcode().IsEmpty());
    // Valid values go back in, so that the saved picture shows a filled form.
    map_->SetIRFirstModifierDest(0x85);
    map_->SetSceneStoreDelayAndLock(0x8A);
    map_->SetIRAddressGroup(3);
    map_->SetDisableIR(0);
    SavePicture(*map_->Window(), "parvenne_common_map_ui.png");

    EXPECT_EQ(map_->EnableUIControlls(0), S_OK);
    // isHidden reports the widget's own state. The infrared part disappears as a whole, while
    // serial number, delay and lock stay.
    for (int id : {209, 210, 206, 211, 215}) EXPECT_TRUE(Child<QWidget>(id)->isHidden()) << id;
    for (int id : {203, 205, 201}) EXPECT_FALSE(Child<QWidget>(id)->isHidden()) << id;
    EXPECT_EQ(map_->EnableUIControlls(1), S_OK);
    EXPECT_FALSE(Child<QWidget>(215)->isHidden());
}

TEST_F(CommonMapTest, FormKeepsItsMinimumSize) {
    ASSERT_EQ(RegisterModule(TESSIVANE_MODULE_PATH), S_OK);
    ASSERT_EQ(RegisterModule(PARVENNE_MODULE_PATH), S_OK);
    Create();
    QWidget* form = Child<QWidget>(101);
    ASSERT_NE(form, nullptr);
    // The three sizes fall below both minimums, below the height alone and below the width alone.
    map_->Window()->resize(100, 100);
    EXPECT_EQ(form->size(), QSize(205, 220));
    map_->Window()->resize(300, 100);
    EXPECT_EQ(form->size(), QSize(300, 220));
    map_->Window()->resize(150, 300);
    EXPECT_EQ(form->size(), QSize(205, 300));
}

}  // namespace common_map_test
}  // namespace parvenne_test
