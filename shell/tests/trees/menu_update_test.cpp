// The Edit commands' states and captions from the active tree's selection, as
// a table; and the Edit menu's switch between plain scene commands and the
// scene submenus.

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resources/menus.h"
#include "resources/resource_ids.h"
#include "shell/services/command_ui.h"
#include "shell/frame/menu_manager.h"
#include "shell/trees/menu_update_manager.h"
#include "shell/tests/tree_test_engines.h"

namespace shell {
namespace menu_update_test {

using testing::TreeTestEngine;
using M = CMenuUpdateManager;

constexpr int kLed = 6;
constexpr int kPanel = 261;
constexpr int kSensor = 267;

// Letters for the enabled commands: S Store As Scene, P Store Scene Presets,
// N Rename, R Recall Scene, O Properties, V Paste, I Insert, D Identify,
// X Delete, C Cut, Y Copy.
std::string Enabled(const M& m) {
    // The position of a letter is the value of its M::Command, so this string has to keep the
    // order of the enumerators. Enabled() appends in that order too, which is why an expected
    // string reads "PNOID" and not "DPNOI": a letter out of order fails the comparison even when
    // the same commands are on.
    static constexpr char kLetters[] = "SPNROVIDXCY";
    std::string s;
    for (int c = 0; c < M::kCommandCount; ++c) {
        if (m.IsEnabled(static_cast<M::Command>(c))) s += kLetters[c];
    }
    return s;
}

// Answers the manager's questions about pending items from fixed values, so a test can vary the
// count, the kind and the drop rule without a real clipboard. The drop rule is called without a
// check, and an empty std::function would throw there, so a callable must be passed.
class PendingItems : public IPendingClipboard {
public:
    PendingItems(int count, int kind, std::function<bool(const CTreeItemData&)> drop)
        : count_(count), kind_(kind), drop_(std::move(drop)) {}
    int ItemCount() const override { return count_; }
    int FirstItemKind() const override { return kind_; }
    bool CanDropOn(const CTreeItemData& target) const override { return drop_(target); }

private:
    int count_;
    int kind_;
    std::function<bool(const CTreeItemData&)> drop_;
};

// Builds selections as plain records over four test engines, without tree widgets. The helpers
// below make the selected items, Context() wraps them in an otherwise permissive state, and the
// test hands that to CMenuUpdateManager::Update() and reads back states and captions.
class MenuUpdateTest : public ::testing::Test {
protected:
    MenuUpdateTest() {
        load.sceneCount = 16;
        // Scene 2 gets a level while scene 5 is left as the engine starts. The table relies on the
        // difference: Delete, captioned "Ignore Scene", is on for scene 2 and off for scene 5.
        load.levels[2] = 128;
        // Makes group 3 the sensor's scene group, so that the scene checks can tell group 3 from
        // group 2.
        sensor.sceneGroup = 3;
        unknown.SetMissing(0);
    }
    // Narrows the keys in one place so that callers can pass plain ints. A key that the item does
    // not have is passed as -1, whereas group 0 is a real value and means the "Ungrouped" item.
    static CTreeItemData R(int tree, int kind, IDeviceEngine* e, int device, int group, int index) {
        return CTreeItemData::Make(tree, kind, e, static_cast<int16_t>(device), static_cast<int16_t>(group),
                                   static_cast<int16_t>(index));
    }
    // Starts with an active tree, a free address, one load and one multisensor, so that a command
    // found off is off because of the selection, the online flag or a field the test changed
    // afterwards.
    MenuUpdateContext Context(std::vector<SelectedTreeItem> selected, bool online = false) {
        MenuUpdateContext c;
        c.hasActiveTree = true;
        c.online = online;
        c.vacantAddress = true;
        c.loads = 1;
        c.multisensors = 1;
        c.selected = std::move(selected);
        // The first selected item doubles as the tree's current item. With an empty selection
        // front() would be undefined, so the current item is then left unset.
        if (!c.selected.empty()) {
            c.currentItem = c.selected.front().record;
            c.hasCurrentItem = true;
        }
        return c;
    }
    SelectedTreeItem Network(int tree = kDeviceTreeKind) {
        return {R(tree, kNetworkItem, nullptr, -1, -1, -1), {}};
    }
    // The children travel with the group's record because some rules look inside the group: a
    // group holding a load has scenes, one holding just the panel has none.
    SelectedTreeItem Group(int g, std::vector<CTreeItemData> children) {
        return {R(kGroupTreeKind, kGroupItem, nullptr, -1, g, -1), std::move(children)};
    }
    // Returns a bare record for the child list of Group(), unlike Device(), which returns a
    // selected item. Pass the same group number as the enclosing Group().
    CTreeItemData DeviceIn(int g, IDeviceEngine* e, int a) {
        return R(kGroupTreeKind, kDeviceItem, e, a, g, -1);
    }
    // Leave the group at -1 for the device tree. In the group tree pass the group the device is
    // shown under, 0 for ungrouped, since the same load gets different commands in group 2 and in
    // group 0.
    SelectedTreeItem Device(int tree, IDeviceEngine* e, int a, int g = -1) {
        return {R(tree, kDeviceItem, e, a, g, -1), {}};
    }
    // The scene number goes into the record's index, counted from 0, the same field that Sub()
    // uses for the input; the item kind tells the two apart.
    SelectedTreeItem Scene(int tree, IDeviceEngine* e, int a, int scene, int g = -1) {
        return {R(tree, kSceneValueItem, e, a, g, scene), {}};
    }
    SelectedTreeItem Sub(int tree, IDeviceEngine* e, int a, int input, int g = -1) {
        return {R(tree, kSubDeviceItem, e, a, g, input), {}};
    }

    TreeTestEngine load{kLed, 1, "Load"};
    TreeTestEngine panel{kPanel, 2, "Panel"};
    TreeTestEngine sensor{kSensor, 3, "Sensor"};
    TreeTestEngine unknown{0xFFFE, 4, "Unknown"};
    // Shared by the updates within one test, which lets a test check what a later update keeps or
    // clears.
    M manager;
};

TEST_F(MenuUpdateTest, CaptionsAndStatesFollowTheSelection) {
    struct Case {
        const char* what;
        std::vector<SelectedTreeItem> selected;
        bool online;
        const char* enabled;
        // The mnemonic depends on the selection as well: a single item gives "Rena&me", with or
        // without a noun, while none or several give "&Rename".
        const char* rename;
        // Scenes change the verb and the number: one gives "Ignore Scene", two give "Ignore
        // Scenes", and a scene together with a device falls back to the plain "&Delete".
        const char* deleteText;
        const char* cut;
        const char* copy;
    };
    // Caption and state are separate results. "load ungrouped" reads "&Delete Device from Group"
    // although its "PNOIC" has no X, so a caption must not be taken as proof that the command is
    // on. The two device-tree load rows differ in the online flag alone: "PNOIX" becomes "PNOID",
    // Delete giving way to Identify.
    const std::vector<Case> cases = {
        {"nothing", {}, false, "I", "&Rename\tF2", "&Delete\tDel", "Cu&t\tCtrl+X", "&Copy\tCtrl+C"},
        {"network",
         {Network()},
         false,
         "PNI",
         "Rena&me Network\tF2",
         "&Delete\tDel",
         "Cu&t\tCtrl+X",
         "&Copy\tCtrl+C"},
        {"group 3 with a load",
         {Group(3, {DeviceIn(3, &load, 1)})},
         false,
         "PNIXCY",
         "Rena&me Group\tF2",
         "&Delete Group\tDel",
         "Cu&t Group\tCtrl+X",
         "&Copy Group #3\tCtrl+C"},
        {"ungrouped",
         {Group(0, {DeviceIn(0, &panel, 2)})},
         false,
         "IC",
         "Rena&me\tF2",
         "&Delete\tDel",
         "Cu&t Group\tCtrl+X",
         "&Copy\tCtrl+C"},
        {"load in group 2",
         {Device(kGroupTreeKind, &load, 1, 2)},
         false,
         "PNOIXCY",
         "Rena&me Device\tF2",
         "&Delete Device from Group\tDel",
         "Cu&t Device\tCtrl+X",
         "&Copy Device\tCtrl+C"},
        {"load ungrouped",
         {Device(kGroupTreeKind, &load, 1, 0)},
         false,
         "PNOIC",
         "Rena&me Device\tF2",
         "&Delete Device from Group\tDel",
         "Cu&t Device\tCtrl+X",
         "&Copy\tCtrl+C"},
        {"device-tree load offline",
         {Device(kDeviceTreeKind, &load, 1)},
         false,
         "PNOIX",
         "Rena&me Device\tF2",
         "&Delete Device\tDel",
         "Cu&t\tCtrl+X",
         "&Copy\tCtrl+C"},
        {"device-tree load online",
         {Device(kDeviceTreeKind, &load, 1)},
         true,
         "PNOID",
         "Rena&me Device\tF2",
         "&Delete Device\tDel",
         "Cu&t\tCtrl+X",
         "&Copy\tCtrl+C"},
        {"one scene",
         {Scene(kDeviceTreeKind, &load, 1, 2)},
         false,
         "SROIXY",
         "Rena&me\tF2",
         "Ignore Scene\tDel",
         "Cu&t\tCtrl+X",
         "&Copy Scene\tCtrl+C"},
        {"ignored scene",
         {Scene(kDeviceTreeKind, &load, 1, 5)},
         false,
         "SROIY",
         "Rena&me\tF2",
         "Ignore Scene\tDel",
         "Cu&t\tCtrl+X",
         "&Copy Scene\tCtrl+C"},
        {"two scenes",
         {Scene(kDeviceTreeKind, &load, 1, 2), Scene(kDeviceTreeKind, &load, 1, 3)},
         false,
         "SRXCY",
         "&Rename\tF2",
         "Ignore Scenes\tDel",
         "Cu&t\tCtrl+X",
         "&Copy\tCtrl+C"},
        {"scene and device",
         {Scene(kDeviceTreeKind, &load, 1, 2), Device(kDeviceTreeKind, &load, 1)},
         false,
         "SPRCY",
         "&Rename\tF2",
         "&Delete\tDel",
         "Cu&t\tCtrl+X",
         "&Copy\tCtrl+C"},
        {"two sub-devices, device tree",
         {Sub(kDeviceTreeKind, &panel, 2, 0), Sub(kDeviceTreeKind, &panel, 2, 1)},
         false,
         "CY",
         "&Rename\tF2",
         "&Delete\tDel",
         "Cu&t\tCtrl+X",
         "&Copy\tCtrl+C"},
        {"two sub-devices, group tree",
         {Sub(kGroupTreeKind, &panel, 2, 0, 1), Sub(kGroupTreeKind, &panel, 2, 1, 1)},
         false,
         "XCY",
         "&Rename\tF2",
         "&Delete\tDel",
         "Cu&t\tCtrl+X",
         "&Copy\tCtrl+C"},
        {"sub-device in group 1",
         {Sub(kGroupTreeKind, &panel, 2, 0, 1)},
         false,
         "OIXCY",
         "Rena&me\tF2",
         "&Delete Subdevice from Group\tDel",
         "Cu&t Sub Device\tCtrl+X",
         "&Copy SubDevice\tCtrl+C"},
        {"present devices online",
         {Device(kDeviceTreeKind, &load, 1), Device(kDeviceTreeKind, &panel, 2)},
         true,
         "PC",
         "&Rename\tF2",
         "&Delete\tDel",
         "Cu&t\tCtrl+X",
         "&Copy\tCtrl+C"},
        {"only ungrouped items",
         {Group(0, {}), Device(kGroupTreeKind, &panel, 2, 0)},
         false,
         "C",
         "&Rename\tF2",
         "&Delete\tDel",
         "Cu&t\tCtrl+X",
         "&Copy\tCtrl+C"},
    };
    for (const Case& c : cases) {
        // A new manager for each row, because captions can outlive an update and a row could
        // otherwise pass on the text of the row before.
        M m;
        m.Update(Context(c.selected, c.online));
        EXPECT_EQ(Enabled(m), c.enabled) << c.what;
        EXPECT_EQ(m.GetRenameText(), c.rename) << c.what;
        EXPECT_EQ(m.GetDeleteText(), c.deleteText) << c.what;
        EXPECT_EQ(m.GetCutText(), c.cut) << c.what;
        EXPECT_EQ(m.GetCopyText(), c.copy) << c.what;
        // No clipboard is set in this test, so Paste keeps its neutral caption whatever is
        // selected, and no row lists V.
        EXPECT_EQ(m.GetPasteText(), "&Paste\tCtrl+V") << c.what;
    }
}

TEST_F(MenuUpdateTest, DeleteOnlineInTheDeviceTreeOnlyForMissingRemovableOrEnOceanModules) {
    TreeTestEngine module(365, 6, "EnOcean Button");
    // Updates online with the engine as the one selected device-tree item, so the answers below
    // differ by the engine's type and flags alone.
    const auto deletable = [&](IDeviceEngine* e) {
        manager.Update(Context({Device(kDeviceTreeKind, e, 1)}, true));
        return manager.IsEnabled(M::kDelete);
    };
    EXPECT_FALSE(deletable(&load));
    EXPECT_TRUE(deletable(&module));
    load.SetRemovable(1);
    EXPECT_TRUE(deletable(&load));
    // Cleared before the load is marked missing, so that the next result rests on the missing flag
    // and not on the removable one.
    load.SetRemovable(0);
    load.SetMissing(1);
    EXPECT_TRUE(deletable(&load));
    // While a label is edited Delete is off and its caption stays.
    MenuUpdateContext editing = Context({Device(kDeviceTreeKind, &load, 1)}, true);
    // The load is still marked missing, which was enough to allow Delete just above, so the label
    // edit is what turns the command off here.
    editing.editingLabel = true;
    manager.Update(editing);
    EXPECT_FALSE(manager.IsEnabled(M::kDelete));
    EXPECT_EQ(manager.GetDeleteText(), "&Delete Device\tDel");
}

TEST_F(MenuUpdateTest, IdentifyNeedsOnlineOneItemAndAPresentIdentifiableDevice) {
    TreeTestEngine mini(271, 7, "Mini Input Unit");
    const auto identify = [&](SelectedTreeItem item, bool online) {
        manager.Update(Context({item}, online));
        return manager.IsEnabled(M::kIdentify);
    };
    EXPECT_TRUE(identify(Device(kDeviceTreeKind, &load, 1), true));
    // A sub-device is identified through its device, and the group tree serves as well as the
    // device tree.
    EXPECT_TRUE(identify(Sub(kGroupTreeKind, &panel, 2, 0, 1), true));
    EXPECT_FALSE(identify(Device(kDeviceTreeKind, &load, 1), false));
    EXPECT_FALSE(identify(Device(kDeviceTreeKind, &mini, 7), true));
    EXPECT_FALSE(identify(Device(kDeviceTreeKind, &unknown, 4), true));
    EXPECT_FALSE(identify(Network(), true));
    // Takes over the load's type, which can be identified, so that the refusal below comes from
    // the missing flag.
    unknown.SetDeviceType(kLed);
    unknown.SetMissing(1);
    EXPECT_FALSE(identify(Device(kDeviceTreeKind, &unknown, 4), true));
    // The tree's current item decides, not the selected one.
    MenuUpdateContext c = Context({Device(kDeviceTreeKind, &load, 1)}, true);
    // The selection still holds the load, for which Identify was on at the start of this test.
    // Replacing just the current item turns it off.
    c.currentItem = Network().record;
    manager.Update(c);
    EXPECT_FALSE(manager.IsEnabled(M::kIdentify));
}

TEST_F(MenuUpdateTest, InsertNeedsAFreeAddressAndNoProgressWindow) {
    MenuUpdateContext c = Context({Network()});
    manager.Update(c);
    EXPECT_TRUE(manager.IsEnabled(M::kInsert));
    c.vacantAddress = false;  // all 63 short addresses taken
    manager.Update(c);
    EXPECT_FALSE(manager.IsEnabled(M::kInsert));
    // Restored so that the progress window is the one thing left that can turn Insert off.
    c.vacantAddress = true;
    c.progressOpen = true;
    manager.Update(c);
    EXPECT_FALSE(manager.IsEnabled(M::kInsert));
}

TEST_F(MenuUpdateTest, PasteNamesTheKindOfTheOneItemPendingWhereItCanDrop) {
    // The manager takes ownership, and the later call replaces this object. The rule accepts any
    // group but group 0, which gives the test one target that accepts and one that refuses.
    manager.SetPendingClipboard(std::make_unique<PendingItems>(
        1, kDeviceItem, [](const CTreeItemData& t) { return t.itemKind == kGroupItem && t.group != 0; }));
    manager.Update(Context({Group(4, {})}));
    EXPECT_TRUE(manager.IsEnabled(M::kPaste));
    EXPECT_EQ(manager.GetPasteText(), "&Paste Device\tCtrl+V");
    EXPECT_TRUE(manager.HasPasteTarget());
    EXPECT_EQ(manager.GetPasteTarget().group, 4);
    // Group 0 is refused by the drop rule, and the caption drops the noun along with the state.
    manager.Update(Context({Group(0, {})}));
    EXPECT_FALSE(manager.IsEnabled(M::kPaste));
    EXPECT_EQ(manager.GetPasteText(), "&Paste\tCtrl+V");
    // Both groups would accept the item, but a paste needs a single target, so the command is off
    // and no target is held.
    manager.Update(Context({Group(4, {}), Group(5, {})}));
    EXPECT_FALSE(manager.IsEnabled(M::kPaste));
    EXPECT_FALSE(manager.HasPasteTarget());
    manager.SetPendingClipboard(
        std::make_unique<PendingItems>(2, kDeviceItem, [](const CTreeItemData&) { return true; }));
    // Two pending items may still be pasted, but the caption no longer names a kind.
    manager.Update(Context({Group(4, {})}));
    EXPECT_EQ(manager.GetPasteText(), "&Paste\tCtrl+V");
    EXPECT_TRUE(manager.IsEnabled(M::kPaste));
}

TEST_F(MenuUpdateTest, StoreScenePresetsForSensorsTakesTheRuleAsItStands) {
    struct Case {
        // g3 and g4 go into the sensor's keyGroups[3] and keyGroups[4]; itemGroup is the group
        // under which the sensor is selected.
        int g3, g4, itemGroup;
        bool expected;
    };
    // With keys at 2 and 5, group 2 passes and group 5 does not, so matching keyGroups[4] is not
    // enough. With both keys at 0, group 3 passes. With 0 and 5, an item in group 0 fails although
    // it equals keyGroups[3].
    const Case cases[] = {
        {2, 5, 2, true}, {2, 5, 5, false}, {0, 5, 0, false},
        {0, 0, 3, true}, {4, 4, 4, true},  {4, 4, 2, false},
    };
    for (const Case& c : cases) {
        sensor.keyGroups[3] = c.g3;
        sensor.keyGroups[4] = c.g4;
        manager.Update(Context({Device(kGroupTreeKind, &sensor, 3, c.itemGroup)}));
        EXPECT_EQ(manager.IsEnabled(M::kStoreScenePresets), c.expected)
            << c.g3 << " " << c.g4 << " " << c.itemGroup;
    }
    MenuUpdateContext none = Context({Device(kGroupTreeKind, &sensor, 3, 2)});
    none.loads = 0;
    none.multisensors = 0;
    manager.Update(none);
    EXPECT_FALSE(manager.IsEnabled(M::kStoreScenePresets));
}

TEST_F(MenuUpdateTest, SceneMenusAndStoreAsSceneFollowLoadsAndOnlineSensors) {
    // ComputeHasScenes is static and works from the context alone, so these checks leave the
    // manager untouched.
    EXPECT_TRUE(M::ComputeHasScenes(Context({Device(kDeviceTreeKind, &load, 1)})));
    EXPECT_FALSE(M::ComputeHasScenes(Context({Group(0, {DeviceIn(0, &panel, 2)})})));
    EXPECT_TRUE(M::ComputeHasScenes(Context({Group(5, {DeviceIn(5, &load, 1)})})));
    // A sensor counts for scenes online but not offline, whereas the load above counts offline
    // too. Inside a group it must also be the sensor's scene group: 3 passes, 2 does not.
    EXPECT_FALSE(M::ComputeHasScenes(Context({Device(kDeviceTreeKind, &sensor, 3)}, false)));
    EXPECT_TRUE(M::ComputeHasScenes(Context({Device(kDeviceTreeKind, &sensor, 3)}, true)));
    EXPECT_TRUE(M::ComputeHasScenes(Context({Group(3, {DeviceIn(3, &sensor, 3)})}, true)));
    EXPECT_FALSE(M::ComputeHasScenes(Context({Group(2, {DeviceIn(2, &sensor, 3)})}, true)));
    manager.Update(Context({Scene(kGroupTreeKind, &sensor, 3, 0, 3)}, true));
    EXPECT_TRUE(manager.IsEnabled(M::kStoreAsScene));
    manager.Update(Context({Scene(kGroupTreeKind, &sensor, 3, 0, 3)}, false));
    EXPECT_FALSE(manager.IsEnabled(M::kStoreAsScene));
}

TEST_F(MenuUpdateTest, WithoutAnActiveTreeEverythingIsOffAndTextsStay) {
    // Fills the captions with something recognisable, "&Copy Group #3", before the context without
    // an active tree arrives.
    manager.Update(Context({Group(3, {DeviceIn(3, &load, 1)})}));
    MenuUpdateContext c;
    manager.Update(c);
    EXPECT_EQ(Enabled(manager), "");
    EXPECT_EQ(manager.GetCopyText(), "&Copy Group #3\tCtrl+C");
    // Suspended: nothing is recomputed.
    manager.SuspendUpdates();
    // Would give "PNI", as it does after the resume, so the empty result shows that the update was
    // skipped.
    manager.Update(Context({Network()}));
    EXPECT_EQ(Enabled(manager), "");
    manager.ResumeUpdates();
    manager.Update(Context({Network()}));
    EXPECT_EQ(Enabled(manager), "PNI");
}

TEST_F(MenuUpdateTest, PropertiesLeaveOutTheSceneInputOfASensorInSceneMode) {
    MenuUpdateContext c = Context({Sub(kDeviceTreeKind, &sensor, 3, 4)});
    // The context supplies the test for a scene input, so the rule can be driven without putting a
    // sensor into scene mode. Here input 4 is the scene input.
    c.isSceneSubDevice = [](const IDeviceEngine*, int index) { return index == 4; };
    manager.Update(c);
    EXPECT_FALSE(manager.IsEnabled(M::kProperties));
    // Just the selection is replaced; currentItem still holds input 4 from Context(). Properties
    // comes on all the same, so it follows the selected item, whereas Identify follows the current
    // one.
    c.selected = {Sub(kDeviceTreeKind, &sensor, 3, 2)};
    manager.Update(c);
    EXPECT_TRUE(manager.IsEnabled(M::kProperties));
}

// ---- the Edit menu's scene items ----

class Target : public ICommandTarget {
public:
    void OnCommand(int) override {}
    CommandState GetCommandState(int) override { return {}; }
};

TEST(SceneMenusTest, TheEditMenuSwitchesBetweenPlainCommandsAndTheScenePopups) {
    QMenuBar bar;
    Target target;
    for (const char* title : {"&File", "&Edit", "&View", "&Insert", "&Tools"})
        bar.addMenu(QString::fromLatin1(title));
    // The menu is fetched by position, so the titles above must stand in the order that
    // kMenuPosEdit counts in.
    QMenu* edit = bar.actions().at(res::kMenuPosEdit)->menu();
    bool inEdit = false;
    for (const res::MenuEntry& e : res::MainMenu()) {
        // The resource is a flat list with depths. An entry of depth 0 opens a new top menu, so
        // this flag holds from "&Edit" to the next top entry, and deeper entries of the Edit menu
        // are skipped.
        if (e.depth == 0) inEdit = e.text == "&Edit";
        if (!inEdit || e.depth != 1) continue;
        if (e.kind == res::MenuKind::Separator) {
            edit->addSeparator();
        } else {
            // The text is passed with its length because a view need not end in a zero.
            edit->addAction(MakeCommandAction(
                e.id, QString::fromUtf8(e.text.data(), static_cast<qsizetype>(e.text.size())), edit,
                &target));
        }
    }
    // Declared after the bar and the target it points to, so it is destroyed before them.
    CMenuManager menus(&bar, &target, 16);
    // Fatal on purpose: the positions read below would be meaningless with another count, and the
    // manager does not switch such a menu.
    ASSERT_EQ(edit->actions().size(), res::kEditMenuItems);
    // The result tells whether the menu changed. It starts with the plain commands, so asking for
    // them does nothing.
    EXPECT_FALSE(menus.UpdateSceneMenus(false));
    EXPECT_TRUE(menus.UpdateSceneMenus(true));
    EXPECT_TRUE(menus.SceneItemsAreSubmenus());
    // The popups take the places of the commands, so the count and the separator between them at 7
    // stay, and positions remain valid in either form.
    ASSERT_EQ(edit->actions().size(), res::kEditMenuItems);
    EXPECT_EQ(edit->actions().at(6)->menu(), menus.GetRecallScenePopup());
    EXPECT_EQ(edit->actions().at(8)->menu(), menus.GetStoreScenePopup());
    EXPECT_TRUE(edit->actions().at(7)->isSeparator());
    EXPECT_EQ(edit->actions().at(6)->text(), "Recall &Scene");
    EXPECT_FALSE(menus.UpdateSceneMenus(true));
    EXPECT_TRUE(menus.UpdateSceneMenus(false));
    // Switching back restores the command ids at the same positions, 6 and 8.
    EXPECT_EQ(CommandId(edit->actions().at(6)), res::ID_EDIT_RECALL_SCENE);
    EXPECT_EQ(CommandId(edit->actions().at(8)), res::ID_EDIT_STORE_AS_SCENE);
    EXPECT_EQ(edit->actions().size(), res::kEditMenuItems);
    // With another item count the menu is left alone.
    edit->addSeparator();
    // The added separator makes the count one more than kEditMenuItems, so the same request that
    // succeeded earlier now returns false.
    EXPECT_FALSE(menus.UpdateSceneMenus(true));
    EXPECT_EQ(CommandId(edit->actions().at(6)), res::ID_EDIT_RECALL_SCENE);
}

}  // namespace menu_update_test
}  // namespace shell
