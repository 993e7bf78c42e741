/*
 * Checks the settings layer from its table of values up to the frame placement built on it. The
 * table maps an index to a name, a hive and a type, and the typed getters and setters go through
 * that index. A getter reports success by its return value and leaves the caller's variable alone
 * on failure, so callers preload their default. Tests that touch the store run on the private
 * hives of the fixture; the table and the placement text are checked without any store.
 */
#include "shell/services/registry_manager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "network/settings_keys.h"
#include "platform/registry/reg_io.h"
#include "platform/registry/registry.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace registry_manager_test {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using testing::MessageBoxRecorder;
using testing::ProcessUntil;

class RegistryManagerTest : public testing::ShellTest {
protected:
    CRegistryManager registry_;
    // Hooks the message boxes from construction, before SetUp runs, until destruction. A box
    // raised by a failed read is therefore recorded and answered at once instead of waiting for a
    // click.
    MessageBoxRecorder boxes_;
};

// One expected row of the table. The name is what a stored value is found by, so renaming an entry
// would leave values already saved under the old name unread.
struct TableRow {
    int index;
    const char* name;
    platform::RootKey root;
    RegistryType type;
};

TEST(RegistryTable, NamesRootsAndTypes) {
    constexpr TableRow kExpected[] = {
        {0, "Main Frame Placement", HKEY_CURRENT_USER, RegistryType::String},
        {1, "Splitter", HKEY_CURRENT_USER, RegistryType::Dword},
        {2, "Toolbar Main Visible", HKEY_CURRENT_USER, RegistryType::Dword},
        {3, "Toolbar Loads Visible", HKEY_CURRENT_USER, RegistryType::Dword},
        {4, "Toolbar Controls Visible", HKEY_CURRENT_USER, RegistryType::Dword},
        {5, "Status Bar Visible", HKEY_CURRENT_USER, RegistryType::Dword},
        {6, "Toolbar Large Icons", HKEY_CURRENT_USER, RegistryType::Dword},
        {7, "Comm Port", HKEY_CURRENT_USER, RegistryType::String},
        {10, "Active Treeview Mode", HKEY_CURRENT_USER, RegistryType::Dword},
        {11, "Interface Display Modes", HKEY_CURRENT_USER, RegistryType::Dword},
        {12, "Lock System", HKEY_CURRENT_USER, RegistryType::Dword},
        {13, "EnhancedIR", HKEY_CURRENT_USER, RegistryType::Dword},
        {14, "Dynamic Product Fields - Loads", HKEY_LOCAL_MACHINE, RegistryType::Dword},
        {15, "Dynamic Product Fields - Controls", HKEY_LOCAL_MACHINE, RegistryType::Dword},
        {16, "Company Name", HKEY_LOCAL_MACHINE, RegistryType::String},
        {17, "Product Name", HKEY_LOCAL_MACHINE, RegistryType::String},
        {20, "Physical Selection Level", HKEY_LOCAL_MACHINE, RegistryType::Dword},
    };
    int used = 0;
    for (const TableRow& row : kExpected) {
        const RegistryEntry* e = CRegistryManager::Entry(row.index);
        ASSERT_NE(e, nullptr) << row.index;
        EXPECT_EQ(e->name, row.name);
        EXPECT_EQ(e->root, row.root) << row.name;
        EXPECT_EQ(e->type, row.type) << row.name;
        ++used;
    }
    // Gaps inside the table and indexes just past either end all give null, so a caller must check
    // the pointer before using it.
    for (int unused : {8, 9, 18, 19, -1, 21}) EXPECT_EQ(CRegistryManager::Entry(unused), nullptr) << unused;
    // Ties the rows above to the table's size: 17 used entries plus the four gaps 8, 9, 18 and 19
    // make 21, the indexes 0 to 20. An entry added to the table without a row here fails this
    // check.
    EXPECT_EQ(used, kRegistryValueCount - 4);
}

// Nothing is installed and nothing stored, so each read fails. The selection level lives in the
// machine hive like the installation values, yet its absence raises no box either.
TEST_F(RegistryManagerTest, EmptyUserHiveKeepsTheCallersDefaultsSilently) {
    struct Default {
        int index;
        uint32_t value;
    };
    constexpr Default kDefaults[] = {
        {kSplitter, kDefaultSplitter},
        {kStatusBarVisible, kDefaultStatusBarVisible},
        {kToolbarLargeIcons, kDefaultToolbarLargeIcons},
        {kActiveTreeviewMode, kDefaultActiveTreeviewMode},
        {kInterfaceDisplayModes, kDefaultInterfaceDisplayModes},
        {kLockSystem, kDefaultLockSystem},
        {kEnhancedIR, kDefaultEnhancedIR},
        {kPhysicalSelectionLevel, kDefaultPhysicalSelectionLevel},
    };
    for (const Default& d : kDefaults) {
        // Preloaded as a caller would do it; the failed read must not overwrite it with zero.
        uint32_t v = d.value;
        EXPECT_FALSE(registry_.GetDword(v, d.index)) << d.index;
        EXPECT_EQ(v, d.value) << d.index;
    }
    std::string port = "kept";
    EXPECT_FALSE(registry_.GetString(port, kCommPort));
    EXPECT_EQ(port, "kept");
    EXPECT_EQ(registry_.GetUserMode(), kUserModeSimple);
    EXPECT_TRUE(boxes_.Shown().empty()) << "per-user values and the selection level are optional";
}

// Two numbers and two strings are read once each, giving four boxes: the message is repeated for
// each failed read, not shown once per run.
TEST_F(RegistryManagerTest, MissingInstallationValuesShowTheInstallationMessageEachRead) {
    for (int index : {kProductFieldsLoads, kProductFieldsControls}) {
        uint32_t v = 7;
        EXPECT_FALSE(registry_.GetDword(v, index));
        EXPECT_EQ(v, 7u);
    }
    for (int index : {kCompanyName, kProductName}) {
        std::string s;
        EXPECT_FALSE(registry_.GetString(s, index));
    }
    const auto shown = boxes_.Shown();
    ASSERT_EQ(shown.size(), 4u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.text, "Application not installed properly, please re-install.");
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, PromptIcon::Error);
        EXPECT_FALSE(box.ownedByMainWindow);
    }
}

TEST_F(RegistryManagerTest, ValuesRoundTripAndReadBackFromTheFile) {
    registry_.SetDword(300, kSplitter);
    registry_.SetString("COM2", kCommPort);
    registry_.SetUserMode(kUserModeAdvanced);
    // Without this the reads below could be answered from what the setters left in memory, and
    // would not prove that the file was written.
    platform::Registry::Instance().Reload();  // from the file
    uint32_t splitter = 0;
    std::string port;
    EXPECT_TRUE(registry_.GetDword(splitter, kSplitter));
    EXPECT_TRUE(registry_.GetString(port, kCommPort));
    EXPECT_EQ(splitter, 300u);
    EXPECT_EQ(port, "COM2");
    EXPECT_EQ(registry_.GetUserMode(), kUserModeAdvanced);
    // The machine hive is read only to the program.
    registry_.SetString("Other", kProductName);
    std::string product;
    EXPECT_FALSE(registry_.GetString(product, kProductName));
}

TEST_F(RegistryManagerTest, WrongTypesAndOverlongStringsCountAsMissing) {
    auto user = UserKey();
    // Digits stored as a string are not converted: the type in the hive has to match the type in
    // the table.
    ASSERT_EQ(user.SetString("Splitter", "260"), platform::ERROR_SUCCESS);
    ASSERT_EQ(user.SetDword("Comm Port", 1), platform::ERROR_SUCCESS);
    uint32_t v = 5;
    EXPECT_FALSE(registry_.GetDword(v, kSplitter));
    EXPECT_EQ(v, 5u);
    std::string port;
    EXPECT_FALSE(registry_.GetString(port, kCommPort));

    struct Length {
        std::size_t characters;
        bool fits;
    };
    // The limit lies between 259 and 260 characters. A string over it is refused whole, not cut
    // short, so the variable still holds the four characters of "kept".
    for (const Length& l : {Length{259, true}, Length{260, false}, Length{300, false}}) {
        ASSERT_EQ(user.SetString("Comm Port", std::string(l.characters, 'C')), platform::ERROR_SUCCESS);
        std::string got = "kept";
        EXPECT_EQ(registry_.GetString(got, kCommPort), l.fits) << l.characters;
        EXPECT_EQ(got.size(), l.fits ? l.characters : 4u);
    }
    // Characters, not bytes: 259 two-byte characters still fit.
    std::string wide;
    // Each round adds one character of two UTF-8 bytes, so the text is 518 bytes long but 259
    // characters; a limit counted in bytes would refuse it.
    for (int i = 0; i < 259; ++i) wide += "\xC3\xA9";
    ASSERT_EQ(user.SetString("Comm Port", wide), platform::ERROR_SUCCESS);
    EXPECT_TRUE(registry_.GetString(port, kCommPort));

    // MachineKey switches installation mode on so that the machine hive can be written, and the
    // mode stays on until TearDown.
    auto machine = MachineKey();
    ASSERT_EQ(machine.SetDword("Product Name", 1), platform::ERROR_SUCCESS);
    std::string product;
    EXPECT_FALSE(registry_.GetString(product, kProductName));
    EXPECT_EQ(boxes_.Shown().size(), 1u) << "only the installation value is reported";
}

TEST_F(RegistryManagerTest, ObsoleteValueDeletion) {
    auto user = UserKey();
    ASSERT_EQ(user.SetDword("M747 Sensitvity Switch On", 1), platform::ERROR_SUCCESS);
    EXPECT_TRUE(registry_.DeleteUserValue("M747 Sensitvity Switch On"));
    EXPECT_TRUE(registry_.DeleteUserValue("M747 Sensitvity Keep On")) << "missing is no failure";
    uint32_t v = 0;
    EXPECT_EQ(user.QueryDword("M747 Sensitvity Switch On", v), platform::ERROR_FILE_NOT_FOUND);
}

TEST(WindowPlacement, TextHasTenFieldsAndNothingElse) {
    const WindowPlacement p{0, 1, -1, -1, -1, -1, {10, 20, 810, 620}};
    EXPECT_EQ(FormatPlacement(p), "0,1,-1,-1,-1,-1,10,20,810,620");
    EXPECT_EQ(ParsePlacement("0,1,-1,-1,-1,-1,10,20,810,620"), p);
    // In turn: nine fields, eleven, no numbers, empty text, trailing characters, a negative first
    // field, and a last field too large for 32 bits. The first field is unsigned, while -1 is
    // accepted in the four fields after the second.
    for (const char* bad : {"0,1,-1,-1,-1,-1,10,20,810", "0,1,-1,-1,-1,-1,10,20,810,620,5", "placement", "",
                            "0,1,-1,-1,-1,-1,10,20,810,620x", "-1,1,-1,-1,-1,-1,10,20,810,620",
                            "0,1,-1,-1,-1,-1,10,20,810,99999999999"}) {
        EXPECT_FALSE(ParsePlacement(bad).has_value()) << bad;
    }
}

TEST(WindowPlacement, RestoreKeepsARectangleInsideTheWorkAreaOnly) {
    const PlacementRect work{0, 0, 1920, 1040};
    // The work area drawn in by 20 on each side: 1920 - 20 = 1900 and 1040 - 20 = 1020.
    const PlacementRect shrunk{20, 20, 1900, 1020};
    // Nothing stored: the work area less 20 px, the rest zero.
    const WindowPlacement none = PlacementToRestore(std::nullopt, work);
    EXPECT_EQ(none.normal, shrunk);
    EXPECT_EQ(none.flags, 0u);
    EXPECT_EQ(none.showCmd, kShowRestore);

    struct Case {
        PlacementRect stored;
        PlacementRect restored;
    };
    // The edges belong to the work area, so a rectangle filling it is kept. One pixel beyond any
    // single side replaces the whole rectangle with the shrunk one; it is neither clipped nor
    // shifted.
    const Case cases[] = {
        {{100, 100, 900, 700}, {100, 100, 900, 700}},
        {{0, 0, 1920, 1040}, {0, 0, 1920, 1040}},
        {{-1, 100, 900, 700}, shrunk},
        {{100, -1, 900, 700}, shrunk},
        {{100, 100, 1921, 700}, shrunk},
        {{100, 100, 900, 1041}, shrunk},
    };
    for (const Case& c : cases) {
        WindowPlacement stored{2, kShowMaximized, -1, -1, -1, -1, c.stored};
        const WindowPlacement r = PlacementToRestore(stored, work);
        EXPECT_EQ(r.normal, c.restored) << c.stored.left << "," << c.stored.top;
        EXPECT_EQ(r.showCmd, kShowRestore) << "a maximized frame comes back restored";
    }
}

TEST_F(RegistryManagerTest, FramePlacementSavedAndRestored) {
    // Taken from the screen the test runs on, so the expected rectangles are worked out from it
    // rather than fixed.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    {
        QWidget frame;
        registry_.RestoreWindowPlacement(&frame);
        EXPECT_EQ(frame.geometry(),
                  work.adjusted(kWorkAreaMargin, kWorkAreaMargin, -kWorkAreaMargin, -kWorkAreaMargin));
    }
    // Half the work area in size and slightly offset, so it lies inside and must come back
    // unchanged instead of being replaced by the default.
    const QRect inside(work.x() + 50, work.y() + 40, work.width() / 2, work.height() / 2);
    {
        QWidget frame;
        frame.setGeometry(inside);
        frame.show();
        registry_.SaveWindowPlacement(&frame);
    }
    std::string text;
    ASSERT_EQ(UserKey().QueryString("Main Frame Placement", text), platform::ERROR_SUCCESS);
    const auto stored = ParsePlacement(text);
    ASSERT_TRUE(stored.has_value()) << text;
    {
        QWidget frame;
        registry_.RestoreWindowPlacement(&frame);
        EXPECT_EQ(frame.geometry(), inside);
    }
    // Text that does not parse is treated like no stored placement, so the frame gets the work
    // area less its margin.
    ASSERT_EQ(UserKey().SetString("Main Frame Placement", "1,2,3"), platform::ERROR_SUCCESS);
    QWidget frame;
    registry_.RestoreWindowPlacement(&frame);
    EXPECT_EQ(frame.geometry(),
              work.adjusted(kWorkAreaMargin, kWorkAreaMargin, -kWorkAreaMargin, -kWorkAreaMargin));
}

}  // namespace registry_manager_test
}  // namespace shell
