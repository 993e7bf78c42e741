#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <array>
#include <map>
#include <ostream>
#include <string>

#include "command_ui_ids.h"

namespace tessivane_test {
namespace command_ui_test {

using namespace command_ui;

class CommandUITest : public ShownFormTest {
protected:
    controls::CControlSite& Command(int userMode) {
        auto& site = Embed("TESSIVANE.CommandUICtrl.1", {8, 8, 260, 190}, kCommandControlId);
        if (site.IsCreated())
            Put(site, kUserMode, VT_I2, Variant::FromI2(static_cast<std::int16_t>(userMode)));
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

    // A host's SetCommand decodes as well: ModeFlagsChange for a key mode other than 0, no
    // CommandChange.
    events_.clear();
    Put(c, kModeFlags, VT_I2, Variant::FromI2(0x81));
    Put(c, kCommand, VT_I2, Variant::FromI2(20));
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].id, kModeFlagsChange);
    EXPECT_EQ(ChildOf<QComboBox>(c, kFullList)->currentText(), QStringLiteral("Scene Recall/Store 5"));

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
    EXPECT_EQ(ChildOf<QComboBox>(one, kFullList)->currentIndex(),
              ChildOf<QComboBox>(one, kFullList)->count() - 1);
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

// A host that puts Command in special mode gives the special command's number, as the field
// shows it; Command reads back its byte.
TEST_F(CommandUITest, SetCommandInSpecialModeShowsTheNumberGiven) {
    auto& c = Command(2);
    Put(c, kSpecialCommandOnOff, VT_BOOL, Variant::FromBool(true));
    for (auto [number, byte] : {std::pair{267, 0xB7}, std::pair{288, 0xE1}}) {
        Put(c, kCommand, VT_I2, Variant::FromI2(static_cast<std::int16_t>(number)));
        EXPECT_EQ(ChildOf<QLineEdit>(c, kValueField)->text(), QString::number(number));
        EXPECT_EQ(I2(c, kCommand), byte) << number;
    }
}

TEST_F(CommandUITest, UserMode2SelectsUnrecognisedForACodeTheListLacks) {
    auto& c = Command(2);
    Put(c, kModeFlags, VT_I2, Variant::FromI2(0));
    Put(c, kCommand, VT_I2, Variant::FromI2(9));
    QComboBox* full = ChildOf<QComboBox>(c, kFullList);
    EXPECT_EQ(full->currentText(), QStringLiteral("Unrecognised Command"));
    EXPECT_EQ(full->currentData().toInt(), kCodeUnrecognised);
    EXPECT_EQ(I2(c, kCommand), 9);
    EXPECT_EQ(I2(c, kModeFlags), kUnrecognisedFlag);
}

// Like the other five controls, the type library lists no AboutBox, though the stock method
// still answers by its dispatch id.
TEST_F(CommandUITest, TypeLibraryListsNoAboutBox) {
    auto& c = Command(2);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(c.Dispatch()->GetTypeInfo(0, LOCALE_EN_US, info.Put()), S_OK);
    TYPEATTR type{};
    ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type.members, 18u);
    std::array<std::string_view, 1> names{"AboutBox"};
    std::array<DISPID, 1> ids{};
    EXPECT_NE(info->GetIDsOfNames(names, ids), S_OK);
    EXPECT_EQ(c.CallMethod(DISPID_ABOUTBOX, VT_EMPTY, {}, nullptr), S_OK);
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

// What one child shows after a layout: shown, enabled.
struct ChildState {
    bool shown;
    bool enabled;
    friend bool operator==(const ChildState&, const ChildState&) = default;
};

std::ostream& operator<<(std::ostream& os, const ChildState& s) {
    return os << (s.shown ? "shown" : "hidden") << "/" << (s.enabled ? "enabled" : "disabled");
}

// The children a layout places.
constexpr std::array kLayoutChildren{kKeyList,    kFullList,          kSpecialList,    kSpecialBox,
                                     kBit17Box,   kSpecialValueField, kCommandCaption, kSpecialCaption,
                                     kValueField, kValueLabel};

class CommandUILayoutTest : public CommandUITest {
protected:
    static QWidget* Find(controls::CControlSite& site, int id) {
        if (id != kCommandCaption) return ChildOf<QWidget>(site, id);
        for (QLabel* label : site.Window()->findChildren<QLabel*>()) {
            if (label->objectName().isEmpty()) return label;
        }
        ADD_FAILURE() << "no command caption";
        return nullptr;
    }
    static std::map<int, ChildState> States(controls::CControlSite& site) {
        std::map<int, ChildState> states;
        for (int id : kLayoutChildren) {
            QWidget* w = Find(site, id);
            if (w) states[id] = {w->isVisible(), w->isEnabled()};
        }
        return states;
    }
};

// The children each layout shows and enables, by user mode, Mode17Bit, the 17-bit state,
// special mode and the entry picked.
TEST_F(CommandUILayoutTest, EachLayoutShowsAndEnablesItsChildren) {
    constexpr ChildState kOn{true, true};
    constexpr ChildState kOff{false, false};
    constexpr ChildState kHidden{false, true};
    constexpr ChildState kGreyed{true, false};
    // How a row readies the control before its pick and clicks.
    enum class Start { Shown, Mode17Bit };
    constexpr int kNoPick = -1;
    struct Steps {
        const char* name;
        int userMode;
        Start start;
        int pick;
        std::vector<int> clicks;  // the boxes clicked, in order
    };
    struct Row {
        Steps steps;
        // In the order of kLayoutChildren: key list, full list, special list, special box,
        // 17-bit box, special value field, command caption, special caption, value field and
        // value label.
        std::array<ChildState, kLayoutChildren.size()> expected;
    };
    const std::vector<Row> rows{
        {{"mode 0, a key entry (Off)", 0, Start::Shown, 33, {}},
         {kOn, kHidden, kHidden, kOff, kOff, kOff, kHidden, kHidden, kGreyed, kGreyed}},
        {{"mode 1, direct level", 1, Start::Shown, 38, {}},
         {kOff, kOn, kHidden, kOff, kOff, kOff, kHidden, kHidden, kOn, kOn}},
        // UserMode 0 and 1 clear the 17-bit state before they test it.
        {{"mode 1, a 17-bit entry", 1, Start::Shown, 81, {}},
         {kOff, kOn, kHidden, kOff, kOff, kOff, kHidden, kHidden, kGreyed, kGreyed}},
        {{"mode 2 without Mode17Bit (Off)", 2, Start::Shown, 39, {}},
         {kOff, kOn, kOff, kOn, kOff, kOff, kOn, kOff, kGreyed, kGreyed}},
        {{"mode 2, Mode17Bit, unrecognised", 2, Start::Mode17Bit, 200, {}},
         {kOff, kOn, kOff, kOn, kOn, kOff, kOn, kOff, kOn, kOn}},
        {{"mode 2, 17-bit entry (Disable Panel)", 2, Start::Mode17Bit, 85, {}},
         {kOff, kOn, kOff, kOn, kOn, kOff, kOn, kOff, kGreyed, kGreyed}},
        {{"mode 2, special mode", 2, Start::Mode17Bit, kNoPick, {kSpecialBox}},
         {kOff, kOff, kOn, kOn, kOn, kOn, kOn, kOn, kGreyed, kGreyed}},
        {{"mode 2, 17-bit state and special mode", 2, Start::Mode17Bit, kNoPick, {kBit17Box, kSpecialBox}},
         {kOff, kOff, kOn, kOn, kOn, kOn, kOn, kOff, kGreyed, kGreyed}},
    };
    for (const auto& [steps, expectedStates] : rows) {
        SCOPED_TRACE(steps.name);
        auto& c = Command(steps.userMode);
        ASSERT_TRUE(c.IsCreated());
        if (steps.start == Start::Shown) {
            Put(c, kControlShow, VT_I4, Variant::FromI4(5));
        } else {
            Put(c, kMode17Bit, VT_BOOL, Variant::FromBool(true));
        }
        if (steps.pick != kNoPick) Pick(ActiveList(c, steps.userMode), steps.pick);
        for (int box : steps.clicks) Box(c, box)->click();
        std::map<int, ChildState> expected;
        for (std::size_t i = 0; i < kLayoutChildren.size(); ++i)
            expected[kLayoutChildren[i]] = expectedStates[i];
        EXPECT_EQ(States(c), expected);
        sites_.pop_back();
    }
}

// The 17-bit box as the user clicks it: checked, the state is set and the full list stays;
// unchecked, the full list's entry is decoded again and fires its change.
TEST_F(CommandUILayoutTest, SeventeenBitBoxFollowsTheDecodedEntry) {
    auto& c = Command(2);
    Put(c, kMode17Bit, VT_BOOL, Variant::FromBool(true));
    QCheckBox* bit17 = Box(c, kBit17Box);
    Pick(ActiveList(c, 2), 85);  // Disable Panel: the decoder sets the 17-bit state
    EXPECT_TRUE(bit17->isChecked());
    EXPECT_TRUE(Call(c, kIsCommand17Bit));
    EXPECT_EQ(ChildOf<QLabel>(c, kValueLabel)->text(), QStringLiteral("Command"));
    SavePicture(*c.Window(), QStringLiteral("command_ui_17bit.png"));

    Pick(ActiveList(c, 2), 39);  // Off clears it again
    EXPECT_FALSE(bit17->isChecked());
    EXPECT_FALSE(Call(c, kIsCommand17Bit));

    events_.clear();
    bit17->click();
    EXPECT_TRUE(Call(c, kIsCommand17Bit));
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].id, kCommandChange);
    events_.clear();
    bit17->click();  // unchecked: "Off" decoded again, then the change
    EXPECT_FALSE(Call(c, kIsCommand17Bit));
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].id, kCommandChange);
    EXPECT_EQ(events_[1].id, kCommandChange);

    // Outside UserMode 2 the box and its state are gone.
    auto& one = Command(1);
    Put(one, kControlShow, VT_I4, Variant::FromI4(5));
    Pick(ActiveList(one, 1), 81);  // Disable Manual Controls
    EXPECT_FALSE(Box(one, kBit17Box)->isVisible());
    EXPECT_EQ(I2(one, kModeFlags), 0x08);
    EXPECT_EQ(I2(one, kCommand), 138);
}

// The special list fires AddressChange; the special box CommandChange, then AddressChange.
TEST_F(CommandUITest, SpecialPicksFireAddressChange) {
    auto& c = Command(2);
    Put(c, kControlShow, VT_I4, Variant::FromI4(5));
    events_.clear();
    Box(c, kSpecialBox)->click();  // selects "Terminate" first
    std::vector<DISPID> ids;
    for (const Event& e : events_) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<DISPID>{kAddressChange, kCommandChange, kAddressChange}));
    EXPECT_EQ(ChildOf<QLineEdit>(c, kValueField)->text(), QStringLiteral("256"));
    EXPECT_EQ(I2(c, kCommand), 0xA1);

    events_.clear();
    Pick(ChildOf<QComboBox>(c, kSpecialList), 13);  // Enable Device Type X
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].id, kAddressChange);
    EXPECT_EQ(events_[0].controlId, kCommandControlId);
    EXPECT_EQ(ChildOf<QLineEdit>(c, kValueField)->text(), QStringLiteral("272"));
    EXPECT_EQ(I2(c, kCommand), 0xC1);

    events_.clear();
    Pick(ChildOf<QComboBox>(c, kSpecialList), 14);  // Unrecognised Command
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].id, kAddressChange);
    EXPECT_EQ(ChildOf<QLineEdit>(c, kValueField)->text(), QStringLiteral("0"));
    EXPECT_FALSE(Call(c, kIsCommandSet));

    // Setters fire no AddressChange.
    events_.clear();
    Put(c, kCommand, VT_I2, Variant::FromI2(0xB7));
    for (const Event& e : events_) EXPECT_NE(e.id, kAddressChange);
}

// SetDisplayText takes one text, crossing as a BSTR; the value field comes back with the
// next value a host sets.
TEST_F(CommandUITest, SetDisplayTextTakesABstr) {
    auto& c = Command(2);
    Variant result;
    std::vector<Variant> args{Variant::FromBstr(u"Niveau 50 \u00B0 gesendet")};
    ASSERT_EQ(c.Invoke(kSetDisplayText, DISPATCH_METHOD, args, &result), S_OK);
    QLabel* display = ChildOf<QLabel>(c, kDisplayText);
    EXPECT_TRUE(display->isVisible());
    EXPECT_EQ(display->text(), QString::fromUtf16(u"Niveau 50 \u00B0 gesendet"));
    EXPECT_FALSE(ChildOf<QLineEdit>(c, kValueField)->isVisible());
    EXPECT_FALSE(ChildOf<QLabel>(c, kValueLabel)->isVisible());

    // Anything but one text is refused and leaves the display as it was.
    std::vector<Variant> number{Variant::FromI4(42)};
    EXPECT_EQ(c.Invoke(kSetDisplayText, DISPATCH_METHOD, number, &result), DISP_E_TYPEMISMATCH);
    std::vector<Variant> none;
    EXPECT_EQ(c.Invoke(kSetDisplayText, DISPATCH_METHOD, none, &result), DISP_E_BADPARAMCOUNT);
    std::vector<Variant> two{Variant::FromText("a"), Variant::FromText("b")};
    EXPECT_EQ(c.Invoke(kSetDisplayText, DISPATCH_METHOD, two, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(display->text(), QString::fromUtf16(u"Niveau 50 \u00B0 gesendet"));

    Put(c, kCommand, VT_I2, Variant::FromI2(5));
    EXPECT_FALSE(display->isVisible());
    EXPECT_TRUE(ChildOf<QLineEdit>(c, kValueField)->isVisible());
    EXPECT_EQ(ChildOf<QLineEdit>(c, kValueField)->text(), QStringLiteral("5"));
}

}  // namespace command_ui_test
}  // namespace tessivane_test
