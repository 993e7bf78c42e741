// KeyConfigUI hosting the real Tessivane controls: layout by key type, the extended-group,
// slider, rotary and fade rules, the groups that follow a group destination, the user mode from
// the program's settings key, the failures of GetKey, and key records round-tripped.
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <string>

#include "key_config_fixture.h"

namespace strellion_test {
namespace key_config_test {

constexpr std::int16_t kInvalid = static_cast<std::int16_t>(0x8000);
constexpr int kFullList = 103;
constexpr int kKeyList = 101;
constexpr int kSpecialBox = 227;
constexpr int kValueField = 105;

std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

TEST_F(KeyConfigTest, LayoutFollowsTheKeyType) {
    RegisterModules();
    SeedUserMode(2);
    Create();
    EXPECT_EQ(boxes_, std::vector<QString>{});
    ASSERT_NE(Child(101), nullptr);
    EXPECT_EQ(Child<QGroupBox>(416)->title(), "Destination");
    EXPECT_EQ(Child<QGroupBox>(417)->title(), "Responds To Groups");
    EXPECT_EQ(Child<QLabel>(455)->text(), "Fade Time");

    struct Row {
        std::int16_t type;
        const char* caption;
        std::vector<int> radios;
        bool address, command, commandEnabled, fade, groups;
        const char* picture;
    };
    const std::vector<Row> rows{
        {2, "Slider Behaviour", {206, 207, 210}, true, false, false, false, true, "strellion_key_type2.png"},
        {1, "Command", {}, true, true, true, true, true, "strellion_key_type1.png"},
        {3, "Rotary Control", {208, 209}, true, false, false, false, true, "strellion_key_type3.png"},
        {4, "Command", {}, true, true, true, true, false, nullptr},
        {6, "Command", {}, true, true, true, true, false, nullptr},
        {5, "Command", {}, false, true, false, false, false, "strellion_key_type5.png"},
        {9, "Command", {}, true, true, true, true, true, nullptr},
        {0, "Command", {}, true, true, true, true, true, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        SetKey({row.type, 0x81, 4, 0x05, 18, 0x21, 0});
        EXPECT_EQ(Child<QGroupBox>(414)->title(), row.caption);
        for (int id : {206, 207, 208, 209, 210}) {
            const bool shown = std::find(row.radios.begin(), row.radios.end(), id) != row.radios.end();
            EXPECT_EQ(!Radio(id)->isHidden(), shown) << id;
        }
        EXPECT_EQ(Inner(211, 202)->isEnabled(), row.address);
        EXPECT_EQ(!Inner(212, kFullList)->isHidden(), row.command);
        EXPECT_EQ(Command()->isEnabled(), row.commandEnabled);
        EXPECT_EQ(FadeList()->isEnabled(), row.fade);
        EXPECT_EQ(Child(455)->isEnabled(), row.fade);
        EXPECT_EQ(Inner(213, 301)->isEnabled(), row.groups);
        if (row.picture != nullptr) SavePicture(*Window(), row.picture);
    }
    EXPECT_EQ(Radio(206)->text(), "Slide to &Minimum Level");
    EXPECT_EQ(Radio(207)->text(), "Slide to &Off");
    EXPECT_EQ(Radio(210)->text(), "&Disable");
    EXPECT_EQ(Radio(208)->text(), "&Enable");
    EXPECT_EQ(Radio(209)->text(), "&Disable");
    EXPECT_EQ(keyChanges_, 0);
}

TEST_F(KeyConfigTest, TheFadeListAndItsChangesReachTheHostWithGetKeyOnly) {
    RegisterModules();
    SeedUserMode(2);
    Create();
    const std::array<const char*, 17> texts{
        "0 seconds",  "0.5 seconds", "1 second",  "1.5 seconds", "2 seconds",  "3 seconds",
        "4 seconds",  "6 seconds",   "8 seconds", "12 seconds",  "16 seconds", "22 seconds",
        "32 seconds", "45 seconds",  "1 minute",  "1.5 minutes", "Auto"};
    ASSERT_EQ(FadeList()->count(), 17);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(FadeList()->itemText(i), texts[i]) << i;

    SetKey({1, 0x81, 4, 0x05, 18, 0, 0});  // "Scene Recall/Store 3", 2 seconds
    EXPECT_TRUE(FadeList()->isEnabled());
    EXPECT_EQ(FadeList()->currentText(), "2 seconds");
    Pick(FadeList(), 9);
    EXPECT_EQ(keyChanges_, 0);
    EXPECT_EQ(GetKey(), (Key{1, 0x81, 9, 0x05, 18, 0, 0}));
    Pick(FadeList(), 16);
    EXPECT_EQ(GetKey(), (Key{1, 0x01, 16, 0x05, 18, 0, 0}));
    EXPECT_EQ(keyChanges_, 0);

    // A command picked by the user is a change, and the fade list follows it.
    Pick(Inner<QComboBox>(212, kFullList), "Up/Step Up");
    EXPECT_EQ(keyChanges_, 1);
    EXPECT_FALSE(FadeList()->isEnabled());
    EXPECT_EQ(FadeList()->currentText(), "Auto");
    EXPECT_EQ(GetKey(), (Key{1, 0x05, 0, 0x05, 1, 0, 0}));
}

// An extended group g travels as 0xC0 + 2g and shows as group g with "Extended Groups".
TEST_F(KeyConfigTest, ExtendedGroupsShowAsTheirGroupAndComeBack) {
    RegisterModules();
    SeedUserMode(2);
    Create();
    SetKey({1, 0x81, 7, 0x05, 18, 0, 0});  // a fade index that must not survive into the next key
    SetKey({1, 0, 0, 0xC4, 5, 0, 0});
    EXPECT_TRUE(Inner<QRadioButton>(211, 202)->isChecked());
    EXPECT_EQ(Inner<QComboBox>(211, 208)->currentText(), "3");
    EXPECT_EQ(Inner<QComboBox>(212, kFullList)->currentText(), "Extended Groups");
    EXPECT_EQ(Inner<QLineEdit>(212, kValueField)->text(), "5");
    EXPECT_FALSE(FadeList()->isEnabled());
    const Key got = GetKey();
    EXPECT_EQ(got.destination, 0xC4);
    EXPECT_EQ(got.command, 5);
    EXPECT_NE(got.fadeTime, 7);
    EXPECT_EQ(got.groups1To8, 0);
    SavePicture(*Window(), "strellion_key_extended_groups.png");

    // The key after it keeps its own fade time: the fade list follows this key's command.
    SetKey({1, 0x81, 5, 0x05, 18, 1, 0});
    EXPECT_TRUE(FadeList()->isEnabled());
    EXPECT_EQ(FadeList()->currentText(), "3 seconds");
    EXPECT_EQ(GetKey(), (Key{1, 0x81, 5, 0x05, 18, 1, 0}));

    // Group 16 and the other user modes: the full list of mode 1 lacks the entry but keeps the
    // value; the key list of mode 0 shows "Unrecognised Command".
    struct Row {
        std::uint32_t mode;
        std::int16_t destination;
        bool valid;
    };
    for (const Row& row : {Row{2, 0xDE, true}, Row{1, 0xC4, true}, Row{0, 0xC4, false}}) {
        SeedUserMode(row.mode);
        SetKey({1, 0x85, 3, row.destination, 9, 0x0F, 0});
        const Key k = GetKey();
        if (row.valid) {
            EXPECT_EQ(k.destination, row.destination) << row.mode;
            EXPECT_EQ(k.command, 9) << row.mode;
            EXPECT_EQ(k.groups1To8, 0) << row.mode;
        } else {
            EXPECT_EQ(k.modeFlags, kInvalid);
        }
    }
    // After a key that no entry shows.
    SeedUserMode(2);
    SetKey({1, 0x06, 3, 0x01, 5, 0, 0});
    EXPECT_EQ(GetKey().modeFlags, kInvalid);
    SetKey({1, 0, 0, 0xC4, 5, 0, 0});
    EXPECT_EQ(GetKey().destination, 0xC4);
    EXPECT_EQ(boxes_, std::vector<QString>{});
}

TEST_F(KeyConfigTest, SliderAndRotaryRadiosShowAndSetTheModeFlags) {
    RegisterModules();
    SeedUserMode(1);
    Create();
    struct Shown {
        std::int16_t type;
        std::int16_t modeFlags;
        int checked;
    };
    const std::array shown{Shown{2, 5, 210}, Shown{2, 4, 210}, Shown{2, 1, 207}, Shown{2, 3, 207},
                           Shown{2, 2, 207}, Shown{2, 0, 206}, Shown{3, 3, 208}, Shown{3, 7, 209},
                           Shown{3, 0, 209}, Shown{3, 1, 209}};
    for (const Shown& s : shown) {
        SetKey({s.type, s.modeFlags, 0, 0x04, 0, 0, 0});
        for (int id : {206, 207, 208, 209, 210}) {
            if (Radio(id)->isHidden()) continue;
            EXPECT_EQ(Radio(id)->isChecked(), id == s.checked)
                << s.type << " " << s.modeFlags << " radio " << id;
        }
        EXPECT_EQ(FadeList()->currentText(), "Auto");
    }
    EXPECT_EQ(keyChanges_, 0);

    struct Click {
        std::int16_t type;
        std::int16_t modeFlags;
        int radio;
        std::int16_t result;
    };
    const std::array clicks{
        Click{2, 3, 206, 0}, Click{2, 0, 207, 3}, Click{2, 3, 210, 7},
        Click{2, 0, 210, 7}, Click{2, 0, 206, 0},  // the checked radio clicked again stays checked
        Click{3, 7, 208, 3}, Click{3, 3, 209, 7}};
    for (const Click& c : clicks) {
        SetKey({c.type, c.modeFlags, 0, 0x9E, 0, 0x80, 0});
        const int before = keyChanges_;
        Radio(c.radio)->click();
        EXPECT_EQ(keyChanges_, before + 1);
        EXPECT_TRUE(Radio(c.radio)->isChecked());
        EXPECT_EQ(GetKey(c.type), (Key{c.type, c.result, 0, 0x9E, 0, 0x80, 0})) << c.radio;
    }
}

TEST_F(KeyConfigTest, AGroupDestinationIsAmongTheGroupsTheKeyRespondsTo) {
    RegisterModules();
    SeedUserMode(2);
    Create();
    SetKey({1, 0, 0, 0x83, 5, 0x03, 0});  // "Recall Max Level" to group 2, responds to 1 and 2
    EXPECT_EQ(GroupBoxes(), 0x03);
    auto* groupList = Inner<QComboBox>(211, 208);
    Pick(groupList, 4);  // group 5
    EXPECT_EQ(GroupBoxes(), 0x11);
    Pick(groupList, 15);  // group 16
    EXPECT_EQ(GroupBoxes(), 0x8001);
    EXPECT_EQ(GetKey(), (Key{1, 0, 0, 0x9F, 5, 0x01, 0x80}));
    Inner<QRadioButton>(211, 201)->click();  // a short address
    EXPECT_EQ(GroupBoxes(), 0x01);
    Inner<QRadioButton>(211, 202)->click();  // back to a group: it joins again
    EXPECT_EQ(GroupBoxes(), 0x8001);
    Inner<QRadioButton>(211, 203)->click();  // broadcast
    EXPECT_EQ(GroupBoxes(), 0x01);
    EXPECT_EQ(keyChanges_, 0);
    // The user's own group choice reaches the record.
    Inner<QCheckBox>(213, 309)->click();
    EXPECT_EQ(GetKey(), (Key{1, 0, 0, 0xFF, 5, 0x01, 0x01}));
    EXPECT_EQ(keyChanges_, 0);
}

// "UserMode" as the program writes it ("Software\Ostrel\Quorell"), read through "OSTREL".
TEST_F(KeyConfigTest, TheUserModeComesFromTheProgramsSettingsKey) {
    RegisterModules();
    enum class Seed { Dword, NoValue, Text, ShortDword, NoKey };
    struct Row {
        const char* name;
        Seed seed;
        std::uint32_t mode;
        bool groups;
        int list;        // the command list shown
        bool rewritten;  // "UserMode" afterwards REG_DWORD 0
    };
    const std::array rows{
        Row{"mode 0", Seed::Dword, 0, false, kKeyList, false},
        Row{"mode 1", Seed::Dword, 1, true, kFullList, false},
        Row{"mode 2", Seed::Dword, 2, true, kFullList, false},
        Row{"missing value", Seed::NoValue, 0, false, kKeyList, true},
        Row{"text value", Seed::Text, 0, false, kKeyList, true},
        Row{"two-byte dword", Seed::ShortDword, 0, false, kKeyList, true},
        Row{"missing key", Seed::NoKey, 0, false, kKeyList, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RegKey user(HKEY_CURRENT_USER);
        const LSTATUS cleared = user.DeleteTree("Software");
        ASSERT_TRUE(cleared == ERROR_SUCCESS || cleared == ERROR_FILE_NOT_FOUND) << cleared;
        if (row.seed != Seed::NoKey) {
            RegKey key;
            ASSERT_EQ(key.Create(user, kProgramKey), ERROR_SUCCESS);
            ASSERT_EQ(key.SetString("Other", "kept"), ERROR_SUCCESS);
            if (row.seed == Seed::Dword) {
                ASSERT_EQ(key.SetDword("UserMode", row.mode), ERROR_SUCCESS);
            }
            if (row.seed == Seed::Text) {
                ASSERT_EQ(key.SetString("UserMode", "2"), ERROR_SUCCESS);
            }
            if (row.seed == Seed::ShortDword) {
                const std::array<std::uint8_t, 2> bytes{2, 0};
                ASSERT_EQ(key.SetValue("UserMode", REG_DWORD, bytes), ERROR_SUCCESS);
            }
        }
        Create();
        SetKey({1, 0, 0, 0x01, 5, 0x01, 0});
        EXPECT_EQ(!Groups()->isHidden(), row.groups);
        EXPECT_EQ(!Child(417)->isHidden(), row.groups);
        EXPECT_EQ(!Inner(212, row.list)->isHidden(), true);
        EXPECT_EQ(Inner(212, row.list == kKeyList ? kFullList : kKeyList)->isHidden(), true);
        EXPECT_EQ(GetKey(), (Key{1, 0, 0, 0x01, 5, 0x01, 0}));
        RegKey key;
        if (row.seed == Seed::NoKey) {
            EXPECT_EQ(key.Open(user, "Software\\Ostrel"), ERROR_FILE_NOT_FOUND) << "nothing is created";
        } else {
            ASSERT_EQ(key.Open(user, "SOFTWARE\\ostrel\\QUORELL"), ERROR_SUCCESS);
            std::uint32_t stored = 99;
            EXPECT_EQ(key.QueryDword("UserMode", stored), ERROR_SUCCESS);
            EXPECT_EQ(stored, row.rewritten ? 0u : row.mode);
            std::string other;
            EXPECT_EQ(key.QueryString("Other", other), ERROR_SUCCESS);
        }
        if (row.mode == 0 && row.seed == Seed::Dword) SavePicture(*Window(), "strellion_key_user_mode0.png");
        keys_.Detach();
        site_.reset();
    }
}

// A value the program never writes (service and production modes above 2): the command control
// keeps the mode it has, and the groups part stays as it is.
TEST_F(KeyConfigTest, AUserModeAboveTwoLeavesTheCommandControlsMode) {
    RegisterModules();
    SeedUserMode(3);
    Create();
    SetKey({1, 0x81, 2, 0x05, 17, 0, 0});
    EXPECT_FALSE(Inner(212, kSpecialBox)->isHidden());  // the control's own default, mode 2
    EXPECT_FALSE(Groups()->isHidden());
    SeedUserMode(0);
    SetKey({1, 0x81, 2, 0x05, 17, 0, 0});
    EXPECT_TRUE(Groups()->isHidden());
    SeedUserMode(7);
    SetKey({1, 0x81, 2, 0x05, 17, 0, 0});
    EXPECT_TRUE(Groups()->isHidden());
    EXPECT_FALSE(Inner(212, kKeyList)->isHidden());
    EXPECT_EQ(GetKey(), (Key{1, 0x81, 2, 0x05, 17, 0, 0}));
}

TEST_F(KeyConfigTest, GetKeyReportsNoValidCommandAsModeFlags8000) {
    RegisterModules();
    SeedUserMode(0);
    Create();
    // "Up" is not in the key list: "Unrecognised Command", silently, the other outputs untouched.
    SetKey({1, 0, 0, 0x01, 1, 0x01, 0});
    EXPECT_EQ(Inner<QComboBox>(212, kKeyList)->currentText(), "Unrecognised Command");
    EXPECT_EQ(GetKey(1, 0x2222), (Key{1, kInvalid, 0x2222, 0x2222, 0x2222, 0x2222, 0x2222}));
    EXPECT_EQ(boxes_, std::vector<QString>{});
    // Picked by the user it is still a change for the host.
    SetKey({1, 0, 0, 0x01, 5, 0x01, 0});
    Pick(Inner<QComboBox>(212, kKeyList), "Unrecognised Command");
    EXPECT_EQ(keyChanges_, 1);
    EXPECT_EQ(GetKey().modeFlags, kInvalid);
    EXPECT_EQ(boxes_, std::vector<QString>{});

    // No command text at all: the warning, then the same report.
    SeedUserMode(2);
    SetKey({1, 0x80, 3, 0x04, 100, 0, 0});
    Inner<QLineEdit>(212, kValueField)->clear();
    EXPECT_EQ(GetKey(1, 0x2222), (Key{1, kInvalid, 0x2222, 0x2222, 0x2222, 0x2222, 0x2222}));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0],
              "An valid command has not been set for\nthe specified sub device.  Please ensure\na valid "
              "command is set "
              "before the current\nconfiguration is applied.");
}

TEST_F(KeyConfigTest, NoKeyShownIsNoValidKey) {
    RegisterModules();
    SeedUserMode(2);
    Create();
    EXPECT_EQ(GetKey(1, 0x3333), (Key{1, kInvalid, 0x3333, 0x3333, 0x3333, 0x3333, 0x3333}));
    Pick(FadeList(), 3);
    Pick(Inner<QComboBox>(211, 208), 2);
    EXPECT_EQ(GetKey(1, 0x3333).modeFlags, kInvalid);
}

// A "Special Cmd" box left checked on one key does not turn the next key's command into a
// special command number.
TEST_F(KeyConfigTest, EveryKeyStartsOutsideSpecialMode) {
    RegisterModules();
    SeedUserMode(2);
    Create();
    SetKey({1, 0, 0, 0x01, 5, 0, 0});
    Inner<QCheckBox>(212, kSpecialBox)->click();
    ASSERT_TRUE(Inner<QCheckBox>(212, kSpecialBox)->isChecked());
    SetKey({1, 0, 0, 0x03, 6, 0, 0});
    EXPECT_FALSE(Inner<QCheckBox>(212, kSpecialBox)->isChecked());
    EXPECT_EQ(Inner<QComboBox>(212, kFullList)->currentText(), "Recall Min Level");
    EXPECT_EQ(GetKey(), (Key{1, 0, 0, 0x03, 6, 0, 0}));
}

// Key records of every type come back as they were set, on one control one after another,
// apart from what the rules rewrite: "Auto" reads as fade 16 with the fade flag clear, keys
// without responds-to groups read none, an extended group reads with no mode, fade or groups.
TEST_F(KeyConfigTest, KeyRecordsRoundTrip) {
    RegisterModules();
    Create();
    struct Case {
        std::vector<std::uint32_t> modes;
        Key in;
        std::optional<Key> out;  // nothing: as in
    };
    const std::vector<std::uint32_t> all{0, 1, 2, 3};
    const std::vector<std::uint32_t> full{1, 2};
    const std::vector<std::uint32_t> mode2{2};
    const std::vector<Case> cases{
        // Key-list commands.
        {all, {1, 0x81, 4, 0x05, 18, 0x01, 0x00}, {}},   // Scene Recall/Store 3
        {all, {1, 0x81, 15, 0x7F, 31, 0x00, 0x80}, {}},  // Scene Recall/Store 16, short 63
        {all, {1, 0x01, 0, 0x05, 18, 0, 0}, Key{1, 0x01, 16, 0x05, 18, 0, 0}},  // the same on "Auto"
        {all, {7, 0x02, 0, 0x85, 31, 0x04, 0}, {}},                             // Touch - Last Level, group 3
        {all, {8, 0x02, 0, 0xFF, 16, 0, 0x80}, {}},                             // Touch - Scene 1, broadcast
        {all, {9, 0x02, 0, 0x01, 5, 0xFF, 0xFF}, {}},                           // Touch - Max Level
        {all, {1, 0x03, 0, 0x7F, 5, 0, 0}, {}},                                 // Max Level/Off
        {all, {1, 0x03, 0, 0x03, 31, 0, 0}, {}},                                // Last Level/Off
        {all, {1, 0x05, 0, 0x01, 1, 0, 0}, {}},                                 // Up/Step Up
        {all, {1, 0x05, 0, 0x01, 2, 0, 0}, {}},                                 // Down/Step Down
        {all, {1, 0x05, 8, 0x01, 1, 0, 0}, {}},                                 // Up/Step Up & On
        {all, {1, 0x05, 7, 0x9F, 2, 0, 0}, {}},                                 // Down/Step Down & Off
        {all, {1, 0x06, 1, 0x01, 5, 0, 0}, {}},                                 // Max Level/Up
        {all, {1, 0x06, 2, 0x01, 5, 0, 0}, {}},                                 // Max Level/Down
        {all, {1, 0x06, 1, 0x01, 31, 0, 0}, {}},                                // Last Level/Up
        {all, {1, 0x06, 1, 0x01, 16, 0, 0}, {}},                                // Scene 1/Up
        {all, {1, 0x06, 1, 0x01, 17, 0, 0}, {}},                                // Scene 2/Up
        {all, {1, 0x06, 2, 0x01, 0, 0, 0}, {}},                                 // Off/Down
        {all, {1, 0x06, 1, 0x01, 0, 0, 0}, {}},                                 // Off/Up
        {all, {1, 0x00, 0, 0x01, 0, 0, 0}, {}},                                 // Off
        {all, {1, 0x00, 0, 0x01, 3, 0, 0}, {}},                                 // Step Up
        {all, {1, 0x00, 0, 0x01, 4, 0, 0}, {}},                                 // Step Down
        {all, {1, 0x00, 0, 0x01, 6, 0, 0}, {}},                                 // Recall Min Level
        {all, {1, 0x80, 6, 0x01, 20, 0, 0}, {}},                                // Go to Scene 5, 4 seconds
        {all, {1, 0x00, 0, 0x01, 20, 0, 0}, Key{1, 0x00, 16, 0x01, 20, 0, 0}},  // Go to Scene 5, "Auto"
        {all, {1, 0x07, 0, 0x01, 255, 0, 0}, {}},                               // Not Used
        {all, {4, 0x81, 2, 0x05, 17, 0x0F, 0x01}, Key{4, 0x81, 2, 0x05, 17, 0, 0}},
        {all, {6, 0x05, 8, 0x01, 1, 0x0F, 0x01}, Key{6, 0x05, 8, 0x01, 1, 0, 0}},
        // Full-list commands and direct levels.
        {full, {1, 0x00, 0, 0x01, 1, 0, 0}, {}},       // Up
        {full, {1, 0x00, 0, 0x01, 8, 0, 0}, {}},       // On & Step Up
        {full, {1, 0x20, 0, 0x01, 0, 0, 0}, {}},       // Off with Store Last Level
        {full, {1, 0x20, 0, 0x01, 6, 0, 0}, {}},       // Min with Store Last Level
        {full, {1, 0x08, 0, 0x01, 48, 0, 0}, {}},      // Disable PIR Off
        {full, {1, 0x08, 0, 0x01, 134, 0, 0}, {}},     // Disable Programming
        {full, {1, 0x03, 0, 0x01, 19, 0, 0}, {}},      // Scene 4 and Off
        {full, {1, 0x05, 0, 0x01, 233, 0, 0}, {}},     // CT Warmer
        {full, {1, 0x80, 3, 0x04, 200, 0x02, 0}, {}},  // Direct Level to short 2
        {full, {1, 0x80, 15, 0xFE, 254, 0, 0}, {}},    // Direct Level to all
        {full, {1, 0x80, 0, 0x00, 0, 0, 0}, {}},
        {full, {1, 0x00, 5, 0x9E, 100, 0, 0x80}, Key{1, 0x00, 16, 0x9E, 100, 0, 0x80}},  // "Auto"
        {full, {1, 0x85, 3, 0xC4, 5, 0x04, 0}, Key{1, 0x00, 16, 0xC4, 5, 0, 0}},         // extended group 3
        {mode2, {1, 0x08, 0, 0x01, 142, 0, 0}, {}},                                      // Disable Panel
        {mode2, {1, 0x00, 0, 0x01, 46, 0, 0}, {}},   // Store DTR as Fade Time
        {mode2, {1, 0x00, 0, 0x03, 144, 0, 0}, {}},  // Query Status
        {mode2, {1, 0x00, 0, 0x01, 96, 0, 0}, {}},   // Add to Group 1
        // Sliders, rotary controls and the types without a layout.
        {all, {2, 0x03, 0, 0x04, 0, 0x01, 0}, {}},
        {all, {2, 0x01, 7, 0x9E, 9, 0x80, 0x01}, {}},
        {all, {2, 0x05, 0, 0xFE, 0, 0, 0}, {}},
        {all, {3, 0x07, 0, 0xFE, 0, 0, 0}, {}},
        {all, {3, 0x03, 2, 0x82, 4, 0x02, 0}, {}},
        {all, {5, 0x13, 4, 0x21, 9, 0x03, 0x04}, {}},
        {all, {0, 0x55, 3, 0x10, 7, 0x01, 0x02}, {}},
        {all, {10, 0x81, 3, 0x05, 18, 0x01, 0x02}, {}},
    };
    for (const std::uint32_t mode : all) {
        SeedUserMode(mode);
        for (const Case& c : cases) {
            if (std::find(c.modes.begin(), c.modes.end(), mode) == c.modes.end()) continue;
            SetKey(c.in);
            const Key want = c.out.value_or(c.in);
            EXPECT_EQ(GetKey(c.in.type), want) << "mode " << mode << " " << c.in;
            EXPECT_EQ(GetKey(c.in.type), want) << "again, mode " << mode << " " << c.in;
        }
    }
    EXPECT_EQ(boxes_, std::vector<QString>{});
    EXPECT_EQ(keyChanges_, 0);
}

// The command control shows whole in its box for every key type and user mode, also once the
// user has picked a special command: each of its windows lies inside it, inside the "Command"
// box and inside the control's window; the boxes and the fade row do not overlap.
TEST_F(KeyConfigTest, TheCommandControlShowsWholeInItsBox) {
    RegisterModules();
    for (std::uint32_t mode : {0u, 1u, 2u}) {
        SeedUserMode(mode);
        Create();
        for (std::int16_t type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
            for (bool special : {false, true}) {
                if (special && (mode != 2 || type == 2 || type == 3 || type == 5)) continue;
                SCOPED_TRACE(::testing::Message()
                             << "mode " << mode << " type " << type << " special " << special);
                SetKey({type, 0x81, 4, 0x05, 18, 0x21, 0});
                if (special) Inner<QCheckBox>(212, kSpecialBox)->click();
                QCoreApplication::processEvents();
                QWidget* page = Child<QScrollArea>(101)->widget();
                const QRect box = Child(414)->geometry();
                const QRect command = Command()->geometry();
                EXPECT_TRUE(box.contains(command)) << "box " << Text(box) << " command " << Text(command);
                for (const QWidget* inner : Command()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (inner->isHidden()) continue;
                    const std::string name =
                        inner->objectName().toStdString() + " " + inner->metaObject()->className();
                    EXPECT_TRUE(Command()->rect().contains(inner->geometry()))
                        << name << " " << Text(inner->geometry());
                    const QRect onPage(inner->mapTo(page, QPoint(0, 0)), inner->size());
                    EXPECT_TRUE(box.contains(onPage)) << name << " " << Text(onPage);
                    const QRect inWindow(inner->mapTo(Window(), QPoint(0, 0)), inner->size());
                    EXPECT_TRUE(Window()->rect().contains(inWindow)) << name << " " << Text(inWindow);
                }
                const QRect shown = Command()->childrenRect();
                if (!shown.isEmpty()) {
                    EXPECT_TRUE(page->rect().contains(shown.translated(command.topLeft())));
                }
                for (int other : {416, 417, 454, 455}) {
                    if (Child(other)->isHidden()) continue;
                    EXPECT_FALSE(Child(other)->geometry().intersects(box))
                        << other << " " << Text(Child(other)->geometry());
                }
                EXPECT_TRUE(page->rect().contains(FadeList()->geometry()));
                if (mode == 2 && type == 1 && special) SavePicture(*Window(), "strellion_key_special.png");
            }
        }
        keys_.Detach();
        site_.reset();
    }
}

TEST_F(KeyConfigTest, TheFormKeepsItsMinimumSizeAndScrolls) {
    RegisterModules();
    SeedUserMode(2);
    Create({0, 0, 150, 150});
    QWidget* form = Child(101);
    EXPECT_EQ(form->size(), QSize(191, 310));
    Window()->resize(500, 100);
    EXPECT_EQ(form->size(), QSize(500, 310));
    Window()->resize(150, 400);
    EXPECT_EQ(form->size(), QSize(191, 400));
    // Narrower than its template, the form scrolls to what it holds.
    auto* area = qobject_cast<QScrollArea*>(form);
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->horizontalScrollBar()->maximum(), 0);
}

}  // namespace key_config_test
}  // namespace strellion_test
