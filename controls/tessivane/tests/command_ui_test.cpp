#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <string>

#include "host_fixture.h"

namespace tessivane_test {
namespace {

// Dispatch ids of _DCommandUI as the host's wrapper knows them.
constexpr DISPID kCommand = 1;
constexpr DISPID kDirectLevel = 2;
constexpr DISPID kUserMode = 5;
constexpr DISPID kSpecialCommandOnOff = 6;
constexpr DISPID kModeFlags = 8;
constexpr DISPID kFadeRate = 10;
constexpr DISPID kControlShow = 11;
constexpr DISPID kMode17Bit = 4;
constexpr DISPID kIsDirectLevel = 13;
constexpr DISPID kIsCommand17Bit = 14;
constexpr DISPID kIsCommandSet = 16;
constexpr DISPID kSetDisplayText = 17;
constexpr DISPID kCommandChange = 1;
constexpr DISPID kModeFlagsChange = 2;

constexpr int kCommandControlId = 1211;
constexpr int kFullList = 103;
constexpr int kKeyList = 101;
constexpr int kSpecialList = 102;
constexpr int kValueField = 105;
constexpr int kDisplayText = 226;
constexpr int kCodeDirectLevel = 256;
constexpr int kCodeUnrecognised = 666;
constexpr int kCodeExtendedGroups = 667;
constexpr int kUnrecognisedFlag = 0x8000;

class CommandUITest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Register();
    Form().show();
  }
  controls::CControlSite& Command(int userMode) {
    auto& site = Embed("TESSIVANE.CommandUICtrl.1", {8, 8, 260, 190}, kCommandControlId);
    if (site.IsCreated()) Put(site, kUserMode, VT_I2, Variant::FromI2(static_cast<std::int16_t>(userMode)));
    return site;
  }
  template <typename W>
  static W* ChildOf(controls::CControlSite& site, int id) {
    W* w = site.Window()->findChild<W*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  static QComboBox* ActiveList(controls::CControlSite& site, int userMode) {
    return ChildOf<QComboBox>(site, userMode == 0 ? kKeyList : kFullList);
  }
  static void Pick(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    emit list->activated(index);
  }
  static int I2(controls::CControlSite& site, DISPID id) {
    return static_cast<std::uint16_t>(Get(site, id, VT_I2).I2());
  }
  // A keystroke as the field reports it: the new text with the caret after it.
  static void Type(QLineEdit* field, const QString& text) {
    field->setText(text);
    field->setCursorPosition(static_cast<int>(text.size()));
    emit field->textEdited(text);
  }
  static bool Call(controls::CControlSite& site, DISPID id) {
    Variant result;
    EXPECT_EQ(site.Invoke(id, DISPATCH_METHOD, {}, &result), S_OK) << id;
    return result.Bool();
  }
};

// Every entry of the key and full lists, picked as a user and handed back by a host in its
// order (ModeFlags, FadeRate, then Command) to a fresh control, comes back as itself.
TEST_F(CommandUITest, EveryEntryRoundTripsThroughAFreshControl) {
  for (int mode : {0, 1, 2}) {
    auto& picked = Command(mode);
    ASSERT_TRUE(picked.IsCreated());
    QComboBox* list = ActiveList(picked, mode);
    const int count = list->count();
    for (int i = 0; i < count; ++i) {
      const int code = list->itemData(i).toInt();
      if (code == kCodeDirectLevel || code == kCodeExtendedGroups || code == kCodeUnrecognised ||
          (mode != 0 && i == count - 1)) {
        continue;
      }
      SCOPED_TRACE(std::to_string(mode) + " " + list->itemText(i).toStdString());
      Pick(list, i);
      const int command = I2(picked, kCommand);
      const int flags = I2(picked, kModeFlags);
      const int fadeRate = I2(picked, kFadeRate);
      EXPECT_EQ(flags & kUnrecognisedFlag, 0);

      auto& fresh = Command(mode);
      Put(fresh, kModeFlags, VT_I2, Variant::FromI2(static_cast<std::int16_t>(flags)));
      Put(fresh, kFadeRate, VT_I2, Variant::FromI2(static_cast<std::int16_t>(fadeRate)));
      Put(fresh, kCommand, VT_I2, Variant::FromI2(static_cast<std::int16_t>(command)));
      EXPECT_EQ(ActiveList(fresh, mode)->currentData().toInt(), code);
      EXPECT_EQ(I2(fresh, kCommand), command);
      EXPECT_EQ(I2(fresh, kModeFlags), flags);
      EXPECT_EQ(I2(fresh, kFadeRate), fadeRate);
      sites_.pop_back();
    }
    sites_.clear();
  }
}

TEST_F(CommandUITest, PickingFiresModeFlagsThenCommand) {
  auto& c = Command(2);
  ASSERT_TRUE(c.IsCreated());
  events_.clear();
  Pick(ChildOf<QComboBox>(c, kFullList), 2);  // Scene Recall/Store 3
  EXPECT_EQ(I2(c, kCommand), 18);
  EXPECT_EQ(I2(c, kModeFlags), 0x81);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].id, kModeFlagsChange);
  EXPECT_EQ(events_[1].id, kCommandChange);
  EXPECT_EQ(events_[0].controlId, kCommandControlId);

  Pick(ChildOf<QComboBox>(c, kFullList), 85);  // Disable Panel
  EXPECT_EQ(I2(c, kCommand), 142);
  EXPECT_EQ(I2(c, kModeFlags), 0x08);
  EXPECT_TRUE(Call(c, kIsCommand17Bit));
}

TEST_F(CommandUITest, UnrepresentableCommandsAreFlagged) {
  // Key mode 6 with a second command no entry has.
  auto& c = Command(2);
  Pick(ChildOf<QComboBox>(c, kFullList), 2);
  Put(c, kModeFlags, VT_I2, Variant::FromI2(6));
  Put(c, kFadeRate, VT_I2, Variant::FromI2(3));
  Put(c, kCommand, VT_I2, Variant::FromI2(5));
  EXPECT_EQ(ChildOf<QComboBox>(c, kFullList)->currentData().toInt(), kCodeUnrecognised);
  EXPECT_EQ(I2(c, kModeFlags), kUnrecognisedFlag);

  // UserMode 1 has no "Unrecognised Command": the empty entry stands in, still flagged.
  auto& one = Command(1);
  Put(one, kModeFlags, VT_I2, Variant::FromI2(0));
  Put(one, kCommand, VT_I2, Variant::FromI2(144));
  EXPECT_EQ(ChildOf<QComboBox>(one, kFullList)->currentIndex(), ChildOf<QComboBox>(one, kFullList)->count() - 1);
  EXPECT_EQ(I2(one, kCommand), 144);
  EXPECT_EQ(I2(one, kModeFlags), kUnrecognisedFlag);

  // UserMode 0 has no direct level.
  auto& zero = Command(0);
  Put(zero, kDirectLevel, VT_I2, Variant::FromI2(100));
  EXPECT_FALSE(Call(zero, kIsDirectLevel));
  EXPECT_EQ(I2(zero, kDirectLevel), 255);
  EXPECT_TRUE(I2(zero, kModeFlags) & kUnrecognisedFlag);
}

TEST_F(CommandUITest, SpecialModeShowsTheNumberAndRefusesOthers) {
  auto& c = Command(2);
  Put(c, kControlShow, VT_I4, Variant::FromI4(5));
  Put(c, kSpecialCommandOnOff, VT_BOOL, Variant::FromBool(true));
  QComboBox* special = ChildOf<QComboBox>(c, kSpecialList);
  Pick(special, 9);  // Program Short Address
  QLineEdit* value = ChildOf<QLineEdit>(c, kValueField);
  EXPECT_EQ(value->text(), QStringLiteral("267"));
  EXPECT_EQ(I2(c, kCommand), 0xB7);
  EXPECT_TRUE(special->isVisible());
  SavePicture(*c.Window(), QStringLiteral("command_ui_special.png"));

  Type(value, QStringLiteral("28"));
  Type(value, QStringLiteral("289"));  // refused, the caret one back
  EXPECT_EQ(value->text(), QStringLiteral("28"));
  EXPECT_EQ(value->cursorPosition(), 2);
  Type(value, QStringLiteral("288"));
  EXPECT_EQ(value->text(), QStringLiteral("288"));
  EXPECT_EQ(I2(c, kCommand), 0xE1);
  EXPECT_TRUE(Call(c, kIsCommandSet));
  // Below 256 no special command is set.
  Type(value, QStringLiteral("200"));
  EXPECT_FALSE(Call(c, kIsCommandSet));
  Type(value, QString());  // deleting all is accepted
  EXPECT_FALSE(Call(c, kIsCommandSet));
  EXPECT_EQ(I2(c, kCommand), 0);
}

TEST_F(CommandUITest, LayoutFollowsUserModeAndControlShow) {
  auto& c = Command(2);
  QComboBox* full = ChildOf<QComboBox>(c, kFullList);
  EXPECT_EQ(full->count(), 202);
  // Fresh: only the value field and label are shown.
  EXPECT_FALSE(full->isVisible());
  EXPECT_TRUE(ChildOf<QLineEdit>(c, kValueField)->isVisible());
  Put(c, kMode17Bit, VT_BOOL, Variant::FromBool(true));
  EXPECT_TRUE(full->isVisible());
  SavePicture(*c.Window(), QStringLiteral("command_ui_mode2.png"));
  Put(c, kControlShow, VT_I4, Variant::FromI4(0));
  EXPECT_FALSE(full->isVisible());
  EXPECT_FALSE(ChildOf<QLineEdit>(c, kValueField)->isVisible());
  Put(c, kMode17Bit, VT_BOOL, Variant::FromBool(false));
  EXPECT_FALSE(full->isVisible());  // no layout until ControlShow is 5 again
  Put(c, kControlShow, VT_I4, Variant::FromI4(5));
  EXPECT_TRUE(full->isVisible());

  auto& keys = Command(0);
  Put(keys, kControlShow, VT_I4, Variant::FromI4(5));
  EXPECT_TRUE(ChildOf<QComboBox>(keys, kKeyList)->isVisible());
  EXPECT_EQ(ChildOf<QComboBox>(keys, kKeyList)->count(), 56);
  EXPECT_EQ(ChildOf<QLabel>(keys, 229)->geometry(), QRect(1, 25, 80, 50));
  SavePicture(*keys.Window(), QStringLiteral("command_ui_mode0.png"));

  Variant result;
  std::vector<Variant> args{Variant::FromText("Sent")};
  EXPECT_EQ(keys.Invoke(kSetDisplayText, DISPATCH_METHOD, args, &result), S_OK);
  EXPECT_TRUE(ChildOf<QLabel>(keys, kDisplayText)->isVisible());
  EXPECT_EQ(ChildOf<QLabel>(keys, kDisplayText)->text(), QStringLiteral("Sent"));
}

}  // namespace
}  // namespace tessivane_test
