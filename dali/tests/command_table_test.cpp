#include "dali/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace command_table_test {

using namespace command_table;

TEST(CommandTable, SizesAndListsByUserMode) {
    EXPECT_EQ(KeyCommandTable.size(), 56u);
    EXPECT_EQ(FullCommandTable.size(), 202u);
    EXPECT_EQ(SpecialCommandTable.size(), 15u);
    EXPECT_EQ(FullList(kUserModeAll).size(), 202u);
    EXPECT_EQ(FullList(kUserModeFull).size(), 83u);
    EXPECT_EQ(FullList(kUserModeFull).back().name, "");
    EXPECT_EQ(FullList(kUserModeFull).back().code, 0);
    EXPECT_EQ(FullCommandTable[92].name, "Store DTR as System Failure Level");
    EXPECT_EQ(FullCommandTable[92].code, 44);
    EXPECT_EQ(FullCommandTable[83].name, "Disable Infra Red (Temporary)");
    EXPECT_EQ(FullCommandTable[83].code, 288);
    EXPECT_EQ(SpecialCommandTable[9].name.size() + 1, kSpecialNameWidth);
    // Codes are unique within a list, except the empty last row of the full list.
    for (int mode : {kUserModeFull, kUserModeAll}) {
        std::set<int32_t> codes;
        auto list = FullList(mode);
        for (std::size_t i = 0; i + 1 < list.size(); ++i) EXPECT_TRUE(codes.insert(list[i].code).second);
    }
}

// The key list is picked from the full list: each run starts and ends where
// the keys' rows do, in the key list's own order.
TEST(CommandTable, KeyListIsTheKeyRowsOfTheFullList) {
    const std::pair<std::size_t, std::string_view> anchors[] = {
        {0, "Scene Recall/Store 1"},
        {23, "Down/Step Down"},
        {24, "Up/Step Up & On"},
        {32, "Off/Up"},
        {33, "Off"},
        {34, "Step Up"},
        {37, "Recall Min Level"},
        {38, "Go to Scene 1"},
        {53, "Go to Scene 16"},
        {54, "Not Used"},
        {55, "Unrecognised Command"},
    };
    for (const auto& [row, name] : anchors) EXPECT_EQ(KeyCommandTable[row].name, name) << row;
    std::set<int32_t> codes;
    for (const CommandEntry& e : KeyCommandTable) {
        EXPECT_TRUE(codes.insert(e.code).second) << e.name;
        EXPECT_NE(e.code, kCodeDirectLevel) << "a key sends no direct level";
    }
}

TEST(CommandTable, SpecialNumbers) {
    EXPECT_EQ(SpecialByteToNumber(0xB7), 267);
    EXPECT_EQ(SpecialNumberToByte(267), 0xB7);
    EXPECT_EQ(SpecialNumberToByte(256), 0xA1);
    EXPECT_EQ(SpecialNumberToByte(272), 0xC1);
    EXPECT_EQ(SpecialNumberToByte(288), 0xE1);
    for (const CommandEntry& e : SpecialCommandTable) {
        if (e.code == kCodeUnrecognised) continue;
        const int n = SpecialByteToNumber(static_cast<uint8_t>(e.code));
        EXPECT_TRUE(n >= kSpecialNumberMin && n <= kSpecialNumberMax) << e.name;
        EXPECT_EQ(SpecialNumberToByte(n), e.code);
    }
    // Below 256 a typed number would wrap into an ordinary address byte.
    EXPECT_FALSE(IsSpecialNumber(200));
    EXPECT_FALSE(IsSpecialNumber(289));
    EXPECT_TRUE(IsSpecialNumber(288));
}

// Pick every entry as a user, set the results on a fresh selection in the
// host's order, and get the same entry and results back.
TEST(CommandTable, RoundTripEveryEntryInEveryUserMode) {
    for (int mode : {kUserModeKeys, kUserModeFull, kUserModeAll}) {
        const auto list = CCommandSelection(mode).List();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const CommandEntry& e = list[i];
            if (e.code == kCodeDirectLevel || e.code == kCodeExtendedGroups || e.code == kCodeUnrecognised ||
                (mode != kUserModeKeys && i + 1 == list.size())) {
                continue;
            }
            SCOPED_TRACE("mode " + std::to_string(mode) + " " + std::string(e.name));
            CCommandSelection picked(mode);
            picked.Pick(static_cast<int>(i));
            EXPECT_EQ(picked.ModeFlags() & kFlagUnrecognised, 0);
            CCommandSelection fresh(mode);
            fresh.SetModeFlags(static_cast<uint8_t>(picked.ModeFlags()));
            fresh.SetFadeRate(picked.FadeRate());
            fresh.SetCommand(picked.Command());
            EXPECT_EQ(fresh.SelectedCode(), e.code);
            EXPECT_EQ(fresh.Command(), picked.Command());
            EXPECT_EQ(fresh.ModeFlags(), picked.ModeFlags());
            EXPECT_EQ(fresh.FadeRate(), picked.FadeRate());
            EXPECT_EQ(fresh.IsCommand17Bit(), picked.IsCommand17Bit());
        }
    }
}

TEST(CommandTable, EntriesDecodeAsTheKeysExpect) {
    struct Case {
        const char* name;
        int command;
        int modeFlags;
        int fadeRate;
        bool is17Bit;
    };
    const Case cases[] = {
        {"Scene Recall/Store 3", 18, 0x81, 0, false},
        {"Disable Panel", 142, 0x08, 0, true},
        {"Up/Step Up & On", 1, 5, 8, false},
        {"Max Level/Down", 5, 6, 2, false},
        {"CT Warmer", 233, 5, 0, false},
        {"CT Cooler", 232, 5, 0, false},
        {"Not Used", 255, 7, 0, false},
        {"Off with Store Last Level", 0, 0x20, 0, false},
        {"Scene 12 and Off", 27, 3, 0, false},
    };
    const auto list = FullList(kUserModeAll);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int index = -1;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].name == c.name) index = static_cast<int>(i);
        }
        ASSERT_GE(index, 0);
        CCommandSelection s(kUserModeAll);
        s.Pick(index);
        EXPECT_EQ(s.Command(), c.command);
        EXPECT_EQ(s.ModeFlags(), c.modeFlags);
        EXPECT_EQ(s.FadeRate(), c.fadeRate);
        EXPECT_EQ(s.IsCommand17Bit(), c.is17Bit);
    }
}

TEST(CommandTable, UnrepresentableCommandsReadAsUnrecognised) {
    // Mode 6 with a second command no entry has: unrecognised, never the
    // previous key's entry.
    CCommandSelection s(kUserModeAll);
    s.Pick(2);  // Scene Recall/Store 3
    s.SetModeFlags(6);
    s.SetFadeRate(3);
    s.SetCommand(5);
    EXPECT_EQ(s.SelectedCode(), kCodeUnrecognised);
    EXPECT_EQ(s.ModeFlags(), kFlagUnrecognised);
    EXPECT_EQ(s.Command(), 5);

    // UserMode 1 has no "Unrecognised Command" row: the empty row stands in,
    // and ModeFlags still says so.
    CCommandSelection one(kUserModeFull);
    one.SetModeFlags(0);
    one.SetCommand(144);
    EXPECT_EQ(one.Selected(), static_cast<int>(one.List().size()) - 1);
    EXPECT_EQ(one.Command(), 144);
    EXPECT_EQ(one.ModeFlags(), kFlagUnrecognised);

    // UserMode 0 key list: a query command is unrecognised too.
    CCommandSelection keys(kUserModeKeys);
    keys.SetModeFlags(1);
    keys.SetCommand(40);
    EXPECT_EQ(keys.SelectedCode(), kCodeUnrecognised);
    EXPECT_TRUE(keys.ModeFlags() & kFlagUnrecognised);

    // No selection decodes as "Unrecognised Command", command 0.
    CCommandSelection none(kUserModeAll);
    none.Pick(kNoSelection);
    EXPECT_EQ(none.Command(), 0);
    EXPECT_EQ(none.ModeFlags(), kFlagUnrecognised);
}

}  // namespace command_table_test
