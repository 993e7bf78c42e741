// CommandUI whose host changes UserMode on a control already laid out, as the key form does
// when the user mode was changed in the preferences between two keys.

#include <QCheckBox>
#include <QLabel>

#include "command_ui_ids.h"

namespace tessivane_test {
namespace command_ui_mode_change_test {

using namespace command_ui;

constexpr int kShowNormal = 5;
// Where the control creates the value label, (157, 26, 227, 50), and where UserMode 0 and 1
// put it, below the list.
const QRect kValueLabelBeside{157, 26, 70, 24};
const QRect kValueLabelBelow{1, 25, 80, 50};

class CommandUIModeChangeTest : public ShownFormTest {
protected:
    void Layout(controls::CControlSite& c, std::int16_t userMode) {
        Put(c, kUserMode, VT_I2, Variant::FromI2(userMode));
        Put(c, kControlShow, VT_I4, Variant::FromI4(kShowNormal));
    }
    static QWidget* Child(controls::CControlSite& c, int id) {
        return c.Window()->findChild<QWidget*>(QStringLiteral("id%1").arg(id));
    }
};

TEST_F(CommandUIModeChangeTest, TheValueLabelGoesBackBesideTheFieldInUserModeTwo) {
    auto& c = Embed("TESSIVANE.CommandUICtrl.1", {8, 8, 260, 190}, kCommandControlId);
    ASSERT_TRUE(c.IsCreated());
    Put(c, kMode17Bit, VT_BOOL, Variant::FromBool(true));
    for (std::int16_t before : {0, 1}) {
        Layout(c, before);
        ASSERT_EQ(Child(c, kValueLabel)->geometry(), kValueLabelBelow) << "UserMode " << before;
        Layout(c, 2);
        EXPECT_EQ(Child(c, kValueLabel)->geometry(), kValueLabelBeside) << "after UserMode " << before;
        // Nothing lies over the two checkboxes, which the user must be able to read and click.
        for (int box : {kSpecialBox, kBit17Box}) {
            EXPECT_TRUE(Child(c, box)->isVisible());
            EXPECT_FALSE(Child(c, kValueLabel)->geometry().intersects(Child(c, box)->geometry())) << box;
        }
    }
    SavePicture(*c.Window(), QStringLiteral("command_ui_mode1_then_mode2.png"));
}

// UserMode 0 and 1 end special mode; the "Special Cmd" box that mirrors it must not come back
// checked with the full list shown.
TEST_F(CommandUIModeChangeTest, SpecialModeEndedByUserModeZeroStaysEndedInUserModeTwo) {
    auto& c = Embed("TESSIVANE.CommandUICtrl.1", {8, 8, 260, 190}, kCommandControlId);
    ASSERT_TRUE(c.IsCreated());
    Layout(c, 2);
    auto* special = c.Window()->findChild<QCheckBox*>(QStringLiteral("id%1").arg(kSpecialBox));
    special->click();
    ASSERT_TRUE(Child(c, kSpecialList)->isVisible());
    Layout(c, 0);
    Layout(c, 2);
    Variant inSpecialMode;
    ASSERT_EQ(c.Invoke(kIsSpecialCommand, DISPATCH_METHOD, {}, &inSpecialMode), S_OK);
    EXPECT_FALSE(inSpecialMode.Bool());
    EXPECT_FALSE(special->isChecked());
    EXPECT_TRUE(Child(c, kFullList)->isVisible());
    EXPECT_FALSE(Child(c, kSpecialList)->isVisible());
    // One click puts it into special mode again.
    special->click();
    EXPECT_TRUE(Child(c, kSpecialList)->isVisible());
}

}  // namespace command_ui_mode_change_test
}  // namespace tessivane_test
