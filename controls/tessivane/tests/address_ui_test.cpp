/*
 * Drives the AddressUI control through a container site and a typed wrapper, and compares its
 * child widgets with the bytes read back. SetUp embeds a new control for each test and attaches
 * address_ to it. The tests then either set properties, which must leave events_ empty, or act on
 * the widgets as a user would, which must add one event each time. The last test embeds GroupsUI
 * and DipSwitchUI next to it and covers their wrappers.
 */
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <array>

#include "controls/common/control_wrappers.h"
#include "host_fixture.h"

namespace tessivane_test {
namespace address_ui_test {

constexpr int kAddressControlId = 1211;
// A literal and not the constant from dispid, so a changed id in the type library shows up as a
// failure here.
constexpr DISPID kAddressUIChange = 1;
constexpr int kNone = 0;  // no radio checked

class AddressUITest : public ShownFormTest {
protected:
    void SetUp() override {
        ShownFormTest::SetUp();
        site_ = &Embed("TESSIVANE.AddressUICtrl.1", {8, 8, 224, 70}, kAddressControlId);
        // A failed ASSERT leaves SetUp, and googletest then skips the test body, so no test works
        // on a site that was not created or attached.
        ASSERT_TRUE(site_->IsCreated());
        ASSERT_EQ(address_.Attach(*site_), S_OK);
    }
    QRadioButton* Radio(int id) {
        return site_->Window()->findChild<QRadioButton*>(QStringLiteral("id%1").arg(id));
    }
    // List 207 follows SetMaxChannels and belongs to radio 201; list 208 follows SetMaxGroups and
    // belongs to radio 202.
    QComboBox* List(int id) { return site_->Window()->findChild<QComboBox*>(QStringLiteral("id%1").arg(id)); }
    // Goes through all six radios instead of stopping at the first hit, so each call also checks
    // that no two are checked together.
    int Checked() {
        int checked = kNone;
        for (int id : {201, 202, 203, 204, 205, 206}) {
            if (Radio(id)->isChecked()) {
                EXPECT_EQ(checked, kNone) << "two radios checked";
                checked = id;
            }
        }
        return checked;
    }

    controls::CControlSite* site_ = nullptr;
    controls::CAddressUI address_;
};

TEST_F(AddressUITest, FreshControlReadsBroadcastEvenWhereItIsHidden) {
    EXPECT_EQ(address_.GetAddress(), 0xFE);
    EXPECT_EQ(Checked(), 203);
    EXPECT_TRUE(Radio(203)->isHidden());  // mode 0
    // The list lengths before any SetMaxChannels or SetMaxGroups call.
    EXPECT_EQ(List(207)->count(), 63);
    EXPECT_EQ(List(208)->count(), 16);
    EXPECT_FALSE(List(207)->isEnabled());
    EXPECT_TRUE(Radio(205)->isHidden());
    EXPECT_EQ(address_.IsAddressSet(), 1);
}

struct ByteCase {
    std::int16_t mode;
    // Gives the control a known target beforehand (0x10 checks radio 201), so that a byte which
    // wrongly left the display alone would be noticed.
    std::int16_t previous;  // set first
    std::int16_t byte;
    int radio;
    int entry;  // of the checked list; -1 none
    std::int16_t readBack;
};

// The entry is the byte without bit 0: 0x0B >> 1 = 5 in list 207, and for groups (0x9F - 0x80) >>
// 1 = 15 in list 208. 0x7F >> 1 = 63 lies one past the last index, 62, so nothing is selected and
// the byte still reads back as 0x7E.
TEST_F(AddressUITest, BytesShowAndReadBackByMode) {
    const std::array cases{
        ByteCase{0, 0x10, 0x0B, 201, 5, 0x0A},  // bit 0 dropped
        ByteCase{0, 0x10, 0x81, 202, 0, 0x80},
        ByteCase{1, 0x10, 0x9F, 202, 15, 0x9E},  // group 16
        ByteCase{0, 0x10, 0x7F, 201, -1, 0x7E},  // short address 63: no entry in 63, read as set
        ByteCase{0, 0x10, 0x7E, 201, -1, 0x7E},
        ByteCase{0, 0x10, 0xA0, kNone, -1, 0xA0},  // not shown in mode 0: no target, not the previous
        ByteCase{0, 0x81, 0xFF, kNone, -1, 0xFE},
        ByteCase{1, 0x10, 0xA0, 203, -1, 0xFE},
        ByteCase{2, 0x10, 0xA0, 203, -1, 0xFE},
        ByteCase{1, 0x10, 0xFC, kNone, -1, 0xFC},  // RAM cannot be shown in mode 1
        ByteCase{1, 0x10, 0xF9, kNone, -1, 0xF8},
        ByteCase{2, 0x10, 0xFC, 204, -1, 0xFC},
        ByteCase{2, 0x10, 0xF8, 206, -1, 0xF8},
        ByteCase{2, 0x10, 0xFA, 205, -1, 0xFA},  // the hidden RA<=SA
        ByteCase{1, 0x10, 0xFE, 203, -1, 0xFE},
        ByteCase{2, 0x10, -2, 203, -1, 0xFE},  // h = 0xFFFF: broadcast
        ByteCase{0, 0x10, -2, kNone, -1, -2},
        ByteCase{2, 0x10, 0, 201, 0, 0},
    };
    for (const ByteCase& c : cases) {
        // One control serves all rows, so limits and mode are set again for each. The mode comes
        // before the bytes because it decides how they are taken: 0xA0 reads back as 0xA0 in mode
        // 0 but as 0xFE in mode 1.
        address_.SetMaxChannels(63);
        address_.SetMaxGroups(16);
        address_.SetAddressMode(c.mode);
        address_.SetAddress(c.previous);
        address_.SetAddress(c.byte);
        const std::string label = "mode " + std::to_string(c.mode) + " byte " + std::to_string(c.byte);
        EXPECT_EQ(Checked(), c.radio) << label;
        // entry is compared only in the list of the checked radio; for the other radios its -1 is
        // not looked at.
        if (c.radio == 201) {
            EXPECT_EQ(List(207)->currentIndex(), c.entry) << label;
        }
        if (c.radio == 202) {
            EXPECT_EQ(List(208)->currentIndex(), c.entry) << label;
        }
        EXPECT_EQ(List(207)->isEnabled(), c.radio == 201) << label;
        EXPECT_EQ(address_.GetAddress(), c.readBack) << label;
        EXPECT_EQ(address_.GetAddressMode(), c.mode);
    }
    EXPECT_TRUE(events_.empty());  // setters fire nothing
}

TEST_F(AddressUITest, ShortListsReadUnlistedBytesAsSet) {
    address_.SetMaxChannels(60);
    address_.SetMaxGroups(13);
    EXPECT_EQ(List(207)->count(), 60);
    // Entries are numbered from 1, so index 59 shows "60".
    EXPECT_EQ(List(207)->itemText(59), "60");
    EXPECT_EQ(site_->Window()->findChild<QLabel*>("id237")->text(), "(1-60)");
    EXPECT_EQ(site_->Window()->findChild<QLabel*>("id238")->text(), "(1-13)");
    EXPECT_EQ(Checked(), 203);  // the target stays
    // The first unlisted bytes and those after them: 60 channels end at 59 * 2 = 0x76, so 0x78 is
    // out, and 13 groups end at 0x80 + 12 * 2 = 0x98, so 0x9A is out. Setting them with bit 0 on
    // shows again that it is dropped.
    for (std::int16_t byte : {0x78, 0x7A, 0x7C, 0x9A, 0x9C, 0x9E}) {
        address_.SetAddress(static_cast<std::int16_t>(byte | 1));
        EXPECT_EQ(address_.GetAddress(), byte);
    }
    // A list entry replaces it.
    address_.SetAddress(0x7C);
    // activated is Qt's signal for a user's choice; emitting it by hand does not move the current
    // index, which setCurrentIndex does. Entry 2 then encodes as 2 * 2 = 4.
    List(207)->activated(2);
    List(207)->setCurrentIndex(2);
    List(207)->activated(2);
    EXPECT_EQ(address_.GetAddress(), 4);
}

TEST_F(AddressUITest, EachUserActionFiresOneEvent) {
    address_.SetAddressMode(2);
    Radio(201)->click();
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].controlId, kAddressControlId);
    EXPECT_EQ(events_[0].id, kAddressUIChange);
    EXPECT_EQ(Checked(), 201);
    Radio(201)->click();  // clicking the checked radio keeps it
    EXPECT_EQ(Checked(), 201);
    EXPECT_EQ(events_.size(), 2u);
    List(207)->setCurrentIndex(9);
    EXPECT_EQ(events_.size(), 2u);  // code changing the list fires nothing
    List(207)->activated(9);
    EXPECT_EQ(events_.size(), 3u);
    // Entry 9 encodes as 9 * 2 = 18.
    EXPECT_EQ(address_.GetAddress(), 18);
    Radio(204)->click();
    EXPECT_EQ(events_.size(), 4u);
    EXPECT_EQ(address_.GetAddress(), 0xFC);
    // From no target a user's choice encodes as usual.
    address_.SetAddressMode(0);
    address_.SetAddress(0xFF);
    EXPECT_EQ(Checked(), kNone);
    Radio(202)->click();
    // 0x80 is entry 0 of the group list, the first group.
    EXPECT_EQ(address_.GetAddress(), 0x80);
    EXPECT_EQ(events_.size(), 5u);
}

TEST_F(AddressUITest, EnableFollowsTheCheckedTarget) {
    // A group byte, entry (0x84 - 0x80) >> 1 = 2, so radio 202 is checked and list 208 is the one
    // that enabling has to bring back.
    address_.SetAddress(0x84);
    address_.SetControlEnable(0);
    EXPECT_EQ(address_.GetControlEnable(), 0);
    EXPECT_FALSE(Radio(201)->isEnabled());
    EXPECT_FALSE(List(208)->isEnabled());
    address_.SetControlEnable(5);  // any non-zero is true
    EXPECT_EQ(address_.GetControlEnable(), 1);
    EXPECT_TRUE(List(208)->isEnabled());
    EXPECT_FALSE(List(207)->isEnabled());
    EXPECT_FALSE(Radio(205)->isEnabled());
    address_.AboutBox();
}

TEST_F(AddressUITest, PictureInTheFullestMode) {
    address_.SetAddressMode(2);
    address_.SetAddress(0x0A);
    EXPECT_FALSE(Radio(204)->isHidden());
    EXPECT_FALSE(Radio(206)->isHidden());
    // Fixes the position in pixels, so a change in the layout or in the conversion from dialog
    // units fails here.
    EXPECT_EQ(Radio(204)->geometry(), QRect(151, 4, 48, 16));
    SavePicture(*site_->Window(), "tessivane_address_ui_mode2.png");
}

TEST_F(AddressUITest, WrappersDriveGroupsAndDipSwitches) {
    auto& groupsSite = Embed("TESSIVANE.GroupsUICtrl.1", {240, 8, 168, 90}, kGroupsControlId);
    auto& dipsSite = Embed("TESSIVANE.DipSwitchUICtrl.1", {240, 100, 160, 120}, kDipSwitchControlId);
    const std::array<const controls::CControlSite*, 3> sites{site_, &groupsSite, &dipsSite};
    controls::CGroupsUI groups;
    controls::CDipSwitchUI dips;
    ASSERT_EQ(groups.Attach(sites, kGroupsControlId), S_OK);
    ASSERT_EQ(dips.Attach(sites, kDipSwitchControlId), S_OK);
    // Attach on several sites picks one by control id, and 4711 belongs to none of them.
    EXPECT_EQ(groups.Attach(sites, 4711), E_INVALIDARG);
    // The calls on groups below also show that a failed Attach leaves the earlier connection in
    // place.
    EXPECT_EQ(groups.Attach(dipsSite), E_NOINTERFACE);  // a control of another class
    groups.SetGroups1To8(0x05);
    groups.SetGroups9To16(0x80);
    // 0x05 is groups 1 and 3, 0x80 is group 16. Reading the low byte after both writes shows that
    // setting groups 9-16 left groups 1-8 alone.
    EXPECT_EQ(groups.GetGroups1To8(), 0x05);
    EXPECT_EQ(groups.GetGroups9To16(), 0x80);
    EXPECT_EQ(groups.GetControlEnable(), 1);
    // Bit 8 is set in 0x0127, so a value cut down to one byte would read back as 0x27.
    dips.SetCurrentDipSwitchEquivalents(0x0127);
    EXPECT_EQ(dips.GetCurrentDipSwitchEquivalents(), 0x0127);
    EXPECT_EQ(dips.SetOnline(1), S_OK);
    EXPECT_EQ(dips.SetAllwaysVirtual(0), S_OK);
    dips.SetDipSwitchUsed(1);
    (void)dips.GetDipSwitchUsed();
    (void)dips.GetEquivalentsBeingUsed();
}

}  // namespace address_ui_test
}  // namespace tessivane_test
