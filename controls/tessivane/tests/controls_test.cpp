/*
 * Tests two embedded controls through a host's eyes: a panel of sixteen group boxes and a panel of
 * dip switch boxes. Values go in through dispatch puts and method calls or through clicks on the
 * Qt boxes, and come out as box states, property reads and events collected in events_. The tests
 * here do not clear events_, so each count includes the clicks made earlier in the same test. A
 * put changes boxes without an event, which lets a test prepare a state and then count only its
 * clicks.
 */
#include <QCoreApplication>
#include <QPointer>
#include <array>

#include "host_fixture.h"

namespace tessivane_test {
namespace controls_test {

// Dispatch ids as the host's wrappers know them.
constexpr DISPID kGroups1To8 = 1;
constexpr DISPID kGroups9To16 = 2;
constexpr DISPID kControlEnable = 3;
// Events are numbered apart from properties, so this 1 does not clash with kGroups1To8: it is
// compared with the id of a received event, the other is passed to Get and Put.
constexpr DISPID kGroupsChange = 1;
constexpr DISPID kCurrentDipSwitchEquivalents = 1;
constexpr DISPID kEquivalentsBeingUsed = 2;
constexpr DISPID kDipSwitchUsed = 3;
constexpr DISPID kSetAllwaysVirtual = 4;
constexpr DISPID kSetOnline = 5;
constexpr DISPID kDipDwitchEquivsChange = 1;

constexpr int kConstantLight = 221;
constexpr int kRemoteControl = 222;
constexpr int kPresenceSensor = 223;
constexpr int kPresenceTestMode = 224;
constexpr int kInUse = 225;
// The order matters: position i here is position i in the checked and shown arrays of DipCase.
// kInUse is left out because it is an indicator, not a switch.
constexpr std::array kSwitchIds{kConstantLight, kRemoteControl, kPresenceSensor, kPresenceTestMode};

// The two rectangles do not overlap, the first ending at x 176 and the second starting at 200, so
// one form can hold both controls.
class ControlsTest : public ShownFormTest {
protected:
    controls::CControlSite& Groups() {
        return Embed("{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}", {8, 8, 168, 90}, kGroupsControlId);
    }
    controls::CControlSite& Dips() {
        return Embed("TESSIVANE.DipSwitchUICtrl.1", {200, 8, 160, 120}, kDipSwitchControlId);
    }
};

// Builds the mask from the boxes themselves, not from the properties, so that a put can be checked
// against what the user sees. Group n is the box with id 300 + n and gives bit n - 1: groups 1 and
// 3 checked give 0x0005. A box that is not found counts as unchecked.
std::uint16_t CheckedGroups(HostTest& /*fixture*/, controls::CControlSite& site) {
    std::uint16_t mask = 0;
    for (int n = 1; n <= 16; ++n) {
        QCheckBox* box = site.Window()->findChild<QCheckBox*>(QStringLiteral("id%1").arg(300 + n));
        if (box != nullptr && box->isChecked()) mask = static_cast<std::uint16_t>(mask | 1u << (n - 1));
    }
    return mask;
}

TEST_F(ControlsTest, GroupsShowAndReadTheTwoBytes) {
    auto& groups = Groups();
    ASSERT_TRUE(groups.IsCreated());
    // Fresh: sixteen boxes "1".."16", none checked.
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(Box(groups, 300 + n)->text(), QString::number(n));
    EXPECT_EQ(CheckedGroups(*this, groups), 0);
    EXPECT_EQ(Get(groups, kGroups1To8, VT_I2), Variant::FromI2(0));
    EXPECT_EQ(Get(groups, kGroups9To16, VT_I2), Variant::FromI2(0));

    struct Case {
        Variant low, high;
        std::uint16_t boxes;
        // The bytes read back as 0 to 255, without sign extension: -1 put into the low property
        // reads as 0xFF, which is 255.
        std::int16_t readLow, readHigh;
    };
    const std::array cases{
        Case{Variant::FromI2(0x05), Variant::FromI2(0), 0x0005, 0x05, 0},
        Case{Variant::FromI2(0x1FF), Variant::FromI2(0x80), 0x80FF, 0xFF, 0x80},  // the low byte only
        Case{Variant::FromI2(-1), Variant::FromI2(0x01), 0x01FF, 0xFF, 0x01},
        Case{Variant::FromI4(0x21), Variant::FromBool(true), 0xFF21, 0x21, 0xFF},  // coerced: true is -1
        Case{Variant::FromI2(0), Variant::FromI2(0), 0, 0, 0},
    };
    // One control takes the cases in turn, so each put must also uncheck what the case before it
    // left. The mask is the high byte shifted by eight plus the low byte: 0x1FF is cut to 0xFF and
    // with 0x80 gives 0x80FF.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Put(groups, kGroups1To8, VT_I2, cases[i].low);
        Put(groups, kGroups9To16, VT_I2, cases[i].high);
        EXPECT_EQ(CheckedGroups(*this, groups), cases[i].boxes) << "case " << i;
        EXPECT_EQ(Get(groups, kGroups1To8, VT_I2), Variant::FromI2(cases[i].readLow)) << "case " << i;
        EXPECT_EQ(Get(groups, kGroups9To16, VT_I2), Variant::FromI2(cases[i].readHigh)) << "case " << i;
    }
    EXPECT_TRUE(events_.empty());  // setters fire nothing

    // Calls the map does not allow.
    EXPECT_EQ(groups.Invoke(kGroups1To8, DISPATCH_PROPERTYPUT, {}, nullptr), DISP_E_BADPARAMCOUNT);
    // 70000 does not fit a short and is refused before any byte is taken from it, unlike 0x1FF
    // above, which fits and only loses its upper bits.
    EXPECT_EQ(groups.Invoke(kGroups1To8, DISPATCH_PROPERTYPUT, {Variant::FromI4(70000)}, nullptr),
              DISP_E_OVERFLOW);
    // Text is not parsed, even when it spells a number.
    EXPECT_EQ(groups.Invoke(kGroups1To8, DISPATCH_PROPERTYPUT, {Variant::FromText("5")}, nullptr),
              DISP_E_TYPEMISMATCH);
    // The id exists but only as a property, so calling it as a method fails just like the unknown
    // id 42.
    EXPECT_EQ(groups.Invoke(kGroups1To8, DISPATCH_METHOD, {}, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(groups.Invoke(42, DISPATCH_PROPERTYGET, {}, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST_F(ControlsTest, GroupClicksFireTheMaskAsAShort) {
    auto& groups = Groups();
    Put(groups, kGroups1To8, VT_I2, Variant::FromI2(0x05));
    // Box 309 is group 9, bit 8. Added to the 0x05 put before, it makes the event's mask 0x0105,
    // and the second property reads 0x01.
    Box(groups, 309)->click();
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].controlId, kGroupsControlId);
    EXPECT_EQ(events_[0].id, kGroupsChange);
    ASSERT_EQ(events_[0].args.size(), 1u);
    EXPECT_EQ(events_[0].args[0], Variant::FromI2(0x0105));
    EXPECT_EQ(Get(groups, kGroups9To16, VT_I2), Variant::FromI2(0x01));

    // Group 16 alone: the high bit of a short.
    Put(groups, kGroups1To8, VT_I2, Variant::FromI2(0));
    Put(groups, kGroups9To16, VT_I2, Variant::FromI2(0));
    Box(groups, 316)->click();
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1].args[0].Type(), VT_I2);
    EXPECT_EQ(events_[1].args[0].I2(), -32768);
    // Unchecking fires too.
    Box(groups, 316)->click();
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_EQ(events_[2].args[0], Variant::FromI2(0));

    // Disconnected, the clicks reach no one.
    groups.DisconnectEvents();
    Box(groups, 301)->click();
    EXPECT_EQ(events_.size(), 3u);
}

// The handler destroys the site while the box's click is still on the stack. The widgets must
// therefore outlive the site until that click has returned.
TEST_F(ControlsTest, AHostMayDropTheControlFromItsEvent) {
    // Created directly and not through Embed, so that the test owns the site and can destroy it
    // from the handler.
    auto site = std::make_unique<controls::CControlSite>();
    ASSERT_EQ(site->Create(kGroupsUI, &Form(), {0, 0, 168, 90}, kGroupsControlId), S_OK);
    // QPointer turns null when its object is deleted, so the checks below can tell a hidden window
    // from a deleted one.
    QPointer<QCheckBox> box = Box(*site, 301);
    QPointer<QWidget> window = site->Window();
    int calls = 0;
    ASSERT_EQ(site->ConnectEvents([&](int, DISPID, const std::vector<Variant>&) {
        // Counted before the reset, so the handler touches nothing after the site that called it
        // is gone.
        ++calls;
        site.reset();
    }),
              S_OK);
    box->click();
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isHidden());
    box->click();  // reaches nothing
    EXPECT_EQ(calls, 1);
    // Deferred deletes normally wait for the event loop. Delivering them here lets the test see
    // the window go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(ControlsTest, GroupsEnableAndTheConstantGetter) {
    auto& groups = Groups();
    EXPECT_EQ(Get(groups, kControlEnable, VT_BOOL), Variant::FromBool(true));
    Put(groups, kControlEnable, VT_BOOL, Variant::FromBool(false));
    // The getter cannot show whether the put took effect, so the boxes' own state has to prove it.
    for (int n = 1; n <= 16; ++n) EXPECT_FALSE(Box(groups, 300 + n)->isEnabled());
    EXPECT_EQ(Get(groups, kControlEnable, VT_BOOL), Variant::FromBool(true));  // reads TRUE whatever was set
    Put(groups, kControlEnable, VT_BOOL, Variant::FromI2(2));                  // any non-zero is true
    EXPECT_TRUE(Box(groups, 316)->isEnabled());
}

TEST_F(ControlsTest, GroupsFormKeepsItsMinimumSize) {
    auto& groups = Groups();
    QWidget* form = groups.Window()->findChild<QWidget*>("id208");
    ASSERT_NE(form, nullptr);
    struct Case {
        QSize control, form;
    };
    // Width and height are limited separately: a control of 300 x 60 gets a form of 300 x 90, and
    // one of 150 x 120 gets 168 x 120. The last case follows a larger one, so the form must also
    // shrink back.
    const std::array cases{Case{{100, 50}, {168, 90}}, Case{{300, 60}, {300, 90}},
                           Case{{150, 120}, {168, 120}}, Case{{400, 200}, {400, 200}},
                           Case{{168, 90}, {168, 90}}};
    for (const Case& c : cases) {
        groups.Window()->resize(c.control);
        EXPECT_EQ(form->geometry(), QRect(QPoint(0, 0), c.form))
            << c.control.width() << "x" << c.control.height();
    }
    // Template positions: four to a row, 30 x 15 dialog units apart, 22 x 10 each.
    EXPECT_EQ(Box(groups, 301)->geometry(), QRect(0, 0, 33, 16));
    // Box 316 is in the fourth column and fourth row, at 90 x 45 dialog units. At 1.5 pixels per
    // unit across and 1.625 down that is 135 and 73.125, taken as 73.
    EXPECT_EQ(Box(groups, 316)->geometry(), QRect(135, 73, 33, 16));
}

// One word and the boxes it produces. The low byte is inverted, a clear bit checking its box, and
// the same bit in the high byte hides the box. The switches use bits 0, 1, 2 and 5: 0x2601
// unchecks the first box and hides the other three.
struct DipCase {
    std::int16_t equivalents;
    std::array<bool, 4> checked;  // Constant Light, Remote Control, Presence Sensor, Presence Test Mode
    std::array<bool, 4> shown;
};

TEST_F(ControlsTest, DipSwitchEquivalentsShowAsBoxes) {
    auto& dips = Dips();
    ASSERT_TRUE(dips.IsCreated());
    EXPECT_EQ(Box(dips, kConstantLight)->text(), "Constant Light");
    EXPECT_EQ(Box(dips, kRemoteControl)->text(), "Remote Control");
    EXPECT_EQ(Box(dips, kPresenceSensor)->text(), "Presence Sensor");
    EXPECT_EQ(Box(dips, kPresenceTestMode)->text(), "Presence Test Mode");
    EXPECT_EQ(Box(dips, kInUse)->text(), "Dip Switches In Use ");
    EXPECT_EQ(Box(dips, kInUse)->geometry(), QRect(0, 92, 156, 25));
    EXPECT_TRUE(Box(dips, kInUse)->isHidden());
    EXPECT_FALSE(Box(dips, kInUse)->isEnabled());

    const std::array cases{
        DipCase{0x0127, {false, false, false, false}, {false, true, true, true}},
        DipCase{0x0000, {true, true, true, true}, {true, true, true, true}},
        DipCase{0x2601, {false, true, true, true}, {true, false, false, false}},
        DipCase{0x00DA, {true, false, true, true}, {true, true, true, true}},  // bits 3, 4, 6, 7 show nothing
    };
    for (const DipCase& c : cases) {
        Put(dips, kCurrentDipSwitchEquivalents, VT_I2, Variant::FromI2(c.equivalents));
        for (std::size_t i = 0; i < kSwitchIds.size(); ++i) {
            EXPECT_EQ(Box(dips, kSwitchIds[i])->isChecked(), c.checked[i])
                << std::hex << c.equivalents << " box " << i;
            // isHidden tells the box's own state, whereas isVisible would also depend on its
            // parents being shown.
            EXPECT_EQ(!Box(dips, kSwitchIds[i])->isHidden(), c.shown[i])
                << std::hex << c.equivalents << " box " << i;
        }
        // A put keeps the whole word, including the high byte and the bits without a box.
        EXPECT_EQ(Get(dips, kCurrentDipSwitchEquivalents, VT_I2), Variant::FromI2(c.equivalents));
    }
    Put(dips, kEquivalentsBeingUsed, VT_BOOL, Variant::FromBool(true));
    EXPECT_EQ(Get(dips, kEquivalentsBeingUsed, VT_BOOL), Variant::FromBool(false));
}

TEST_F(ControlsTest, DipSwitchClicksRecomputeTheWordAndFire) {
    auto& dips = Dips();
    Put(dips, kCurrentDipSwitchEquivalents, VT_I2, Variant::FromI2(0x0127));
    Box(dips, kRemoteControl)->click();  // checked now: bit 1 clears
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].controlId, kDipSwitchControlId);
    EXPECT_EQ(events_[0].id, kDipDwitchEquivsChange);
    // The word is rebuilt from the boxes: 0x27 without bit 1 is 0x25, and the 0x01 of the high
    // byte is dropped.
    EXPECT_EQ(events_[0].args, (std::vector<Variant>{Variant::FromI2(0x25)}));
    // Only the switch bits remain; the hidden box stays hidden until the next set.
    EXPECT_EQ(Get(dips, kCurrentDipSwitchEquivalents, VT_I2), Variant::FromI2(0x25));
    EXPECT_TRUE(Box(dips, kConstantLight)->isHidden());

    // Reading DipSwitchUsed recomputes the word too.
    Put(dips, kCurrentDipSwitchEquivalents, VT_I2, Variant::FromI2(0x2100));
    EXPECT_EQ(Get(dips, kCurrentDipSwitchEquivalents, VT_I2), Variant::FromI2(0x2100));
    // This read has a side effect, so the order of these three reads matters. All four boxes are
    // checked, which gives 0, and the hiding bits 0x21 are lost. No event tells the host.
    EXPECT_EQ(Get(dips, kDipSwitchUsed, VT_I2), Variant::FromI2(0));
    EXPECT_EQ(Get(dips, kCurrentDipSwitchEquivalents, VT_I2), Variant::FromI2(0));
    EXPECT_EQ(events_.size(), 1u);
}

// The comparison covers only the bits 0x27. 0xE1 reduces to 0x21 and matches 0x21, 0xE3 reduces to
// 0x23 and does not, and 0xD8 reduces to 0 and matches 0.
TEST_F(ControlsTest, DipSwitchIndicatorMatchesOnlyTheSwitchBits) {
    auto& dips = Dips();
    QCheckBox* inUse = Box(dips, kInUse);
    struct Case {
        std::int16_t equivalents, used;
        bool match;
    };
    const std::array cases{Case{0x21, 0xE1, true}, Case{0x21, 0xE3, false}, Case{0x0127, 0x27, true},
                           Case{0x00, 0x20, false}, Case{0x00, 0xD8, true}};
    for (const Case& c : cases) {
        Put(dips, kCurrentDipSwitchEquivalents, VT_I2, Variant::FromI2(c.equivalents));
        // Has to come after the equivalents, because this put is what refreshes the indicator.
        Put(dips, kDipSwitchUsed, VT_I2, Variant::FromI2(c.used));
        EXPECT_EQ(inUse->isChecked(), c.match) << std::hex << c.equivalents << " " << c.used;
    }
    // Setting the equivalents alone does not refresh it; a click does.
    Put(dips, kCurrentDipSwitchEquivalents, VT_I2, Variant::FromI2(0x00));
    Put(dips, kDipSwitchUsed, VT_I2, Variant::FromI2(0x00));
    EXPECT_TRUE(inUse->isChecked());
    Put(dips, kCurrentDipSwitchEquivalents, VT_I2, Variant::FromI2(0x27));
    EXPECT_TRUE(inUse->isChecked());
    Box(dips, kConstantLight)->click();  // now 0x26 against 0x00
    EXPECT_FALSE(inUse->isChecked());
}

TEST_F(ControlsTest, DipSwitchIndicatorShowsOnlineWhenNotAlwaysVirtual) {
    auto& dips = Dips();
    QCheckBox* inUse = Box(dips, kInUse);
    struct Step {
        DISPID method;
        Variant arg;
        bool shown;
    };
    // The steps build on each other, as both settings persist. The indicator shows only while
    // online is set and always-virtual is not: the second step shows it because the first had
    // already set online.
    const std::array steps{
        Step{kSetOnline, Variant::FromBool(true), false},  // AllwaysVirtual is 1 by default
        Step{kSetAllwaysVirtual, Variant::FromBool(false), true},
        Step{kSetOnline, Variant::FromI2(0), false},
        Step{kSetOnline, Variant::FromI2(5), true},  // any non-zero
        Step{kSetAllwaysVirtual, Variant::FromI4(1), false},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Variant result;
        ASSERT_EQ(dips.CallMethod(steps[i].method, VT_ERROR, {steps[i].arg}, &result), S_OK) << i;
        // The method's own result is an error variant holding S_OK, separate from the code
        // CallMethod returns for the call itself.
        EXPECT_EQ(result, Variant::FromError(S_OK)) << i;
        EXPECT_EQ(!inUse->isHidden(), steps[i].shown) << "step " << i;
    }
    EXPECT_EQ(dips.CallMethod(kSetOnline, VT_ERROR, {}, nullptr), DISP_E_BADPARAMCOUNT);
}

TEST_F(ControlsTest, PicturesOfBothControls) {
    // The dip switch control reaches to 360 x 128, so the form must be at least that large for its
    // picture to hold both.
    Form().resize(380, 140);
    auto& groups = Groups();
    auto& dips = Dips();
    Put(groups, kGroups1To8, VT_I2, Variant::FromI2(0x05));
    Put(groups, kGroups9To16, VT_I2, Variant::FromI2(0x81));
    Put(dips, kCurrentDipSwitchEquivalents, VT_I2, Variant::FromI2(0x0022));
    // The same word as the equivalents, so the indicator is checked. The two calls below make it
    // visible for the picture.
    Put(dips, kDipSwitchUsed, VT_I2, Variant::FromI2(0x0022));
    ASSERT_EQ(dips.CallMethod(kSetAllwaysVirtual, VT_ERROR, {Variant::FromBool(false)}, nullptr), S_OK);
    ASSERT_EQ(dips.CallMethod(kSetOnline, VT_ERROR, {Variant::FromBool(true)}, nullptr), S_OK);
    SavePicture(*groups.Window(), "tessivane_groups_ui.png");
    SavePicture(*dips.Window(), "tessivane_dip_switch_ui.png");
    SavePicture(Form(), "tessivane_host_form.png");
}

}  // namespace controls_test
}  // namespace tessivane_test
