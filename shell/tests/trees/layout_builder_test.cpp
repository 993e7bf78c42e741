// The texts of tree items and the two layouts built from engines: where each
// device, input and scene value goes, and what shows.

#include <gtest/gtest.h>

#include <set>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "shell/services/dali_image_list.h"
#include "shell/dialogs/device_type_catalogue.h"
#include "shell/trees/layout_builder.h"
#include "shell/tests/tree_test_engines.h"
#include "shell/trees/tree_texts.h"

namespace shell {
namespace layout_builder_test {

using testing::TreeTestEngine;

constexpr int kLed = 6;      // control gear
constexpr int kPanel = 261;  // a push-button panel
constexpr int kSensor747 = 265;
constexpr int kSensor782 = 267;

// Addresses are stored from 0 and shown from 1, so address 4 reads "@5". Marking the device
// missing changes only the bracketed word, and a null engine gives an empty label.
TEST(TreeTexts, DeviceLabelsShowNameAddressAndPresence) {
    TreeTestEngine ballast(0, 4, "Ballast");
    EXPECT_EQ(FormatDeviceLabel(4, &ballast), "Ballast @5 [PHYSICAL]");
    ballast.SetMissing(1);
    EXPECT_EQ(FormatDeviceLabel(4, &ballast), "Ballast @5 [VIRTUAL]");
    EXPECT_EQ(FormatDeviceLabel(4, nullptr), "");
}

// Scene numbers are shown from 1. For loads, 0 reads OFF and 255 reads IGNORE, and the percentage
// is not proportional to the level: 229 of 254 is only 50%. Below 1% a decimal appears, so 83
// gives 0.9% and 84 gives 1%. A control device shows just SET or IGNORE.
TEST(TreeTexts, SceneValuesAsPercentOrSetOrIgnore) {
    struct Case {
        bool load;
        int scene;
        int level;
        const char* text;
    };
    const Case cases[] = {
        {true, 0, 254, "Scene #1 = 100%"},      {true, 1, 0, "Scene #2 = OFF"},
        {true, 2, 255, "Scene #3 = IGNORE"},    {false, 2, 255, "CL Scene #3 = IGNORE"},
        {true, 3, 1, "Scene #4 = 0.1%"},        {true, 4, 83, "Scene #5 = 0.9%"},
        {true, 5, 84, "Scene #6 = 1%"},         {true, 6, 203, "Scene #7 = 25%"},
        {true, 7, 229, "Scene #8 = 50%"},       {true, 8, 243, "Scene #9 = 75%"},
        {false, 15, 100, "CL Scene #16 = SET"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatSceneValue(c.load, c.scene, c.level), c.text) << c.level;
    EXPECT_EQ(SceneItemImage(true), 46);
    EXPECT_EQ(SceneItemImage(false), 47);
}

// The first argument is true for a load. Modes 0 and 1 shorten the list, to 15 scenes for loads
// and 13 for control devices, while modes 2 and 3 show all 16 for both.
TEST(TreeTexts, SceneCountsFollowTheUserMode) {
    EXPECT_EQ(SceneItemCount(true, 0), 15);
    EXPECT_EQ(SceneItemCount(true, 1), 15);
    EXPECT_EQ(SceneItemCount(false, 1), 13);
    EXPECT_EQ(SceneItemCount(true, 2), 16);
    EXPECT_EQ(SceneItemCount(false, 3), 16);
}

// The input's text is 300 characters long, well over the limit, so the result must be exactly as
// long as the limit. A null engine gives an empty text.
TEST(TreeTexts, SubDeviceTextsAreCutTo114Characters) {
    TreeTestEngine panel(kPanel, 0, "Panel");
    panel.AddInput(std::string(300, 'x'), 0);
    EXPECT_EQ(DescribeSubDevice(&panel, 0, kDeviceTreeInputForm).size(), kMaxSubDeviceText);
    EXPECT_EQ(DescribeSubDevice(nullptr, 0, kDeviceTreeInputForm), "");
}

TEST(DeviceTypeCatalogueTest, HoldsItsRowsInDisplayOrderKeyedById) {
    // Each listed row at its list position, once.
    std::set<int> listed;
    for (const DeviceCatalogueRow& row : device_catalogue::kRows) {
        if (!IsListed(row)) continue;
        // Stops the test before the next line could index past the end of the catalogue.
        ASSERT_LT(static_cast<std::size_t>(row.listOrder), kDeviceTypeCatalogue.size()) << row.id;
        EXPECT_EQ(kDeviceTypeCatalogue[static_cast<std::size_t>(row.listOrder)].id, row.id);
        listed.insert(row.listOrder);
    }
    // All positions collected are below the catalogue's size, so an equal count of distinct ones
    // means that each position is filled.
    EXPECT_EQ(listed.size(), kDeviceTypeCatalogue.size()) << "a list position of two rows, or none";
    EXPECT_EQ(kDeviceTypeCatalogue.front().id, 0);
    EXPECT_EQ(kDeviceTypeCatalogue.front().name, "Ballast");
    // Position and id are different things: the row at position 4 has id 6.
    EXPECT_EQ(kDeviceTypeCatalogue[4].id, 6);  // "LED Driver" after "Relay"
    // Two ids may share one name, so a name cannot be turned back into a single id.
    EXPECT_EQ(DeviceTypeName(339), DeviceTypeName(398));
    // A type without a name gives an empty optional, even for 264, which the scene placement rule
    // further down does know.
    EXPECT_FALSE(DeviceTypeName(264).has_value());
    for (int t = 1; t <= 3; ++t) EXPECT_FALSE(DeviceTypeName(t).has_value());
    EXPECT_EQ(DeviceTypeName(370), "Ostrel 884 Controller");
}

// A network of scripted engines at chosen short addresses.
class LayoutTest : public ::testing::Test {
protected:
    // The address is the index into the engine table and must be 0 to 62. The reference returned
    // stays valid when more devices are added, because the vector owns pointers and not the
    // engines themselves.
    TreeTestEngine& Add(int address, int type, const std::string& name) {
        owned_.push_back(std::make_unique<TreeTestEngine>(type, static_cast<uint8_t>(address), name));
        engines_[static_cast<std::size_t>(address)] = owned_.back().get();
        return *owned_.back();
    }
    // Defaults to user mode 0 and offline, the state in which scene lists are shortened and
    // overlays are absent.
    LayoutSource Source(uint32_t userMode = 0, bool online = false) {
        LayoutSource s;
        s.engines = engines_;
        s.networkName = "Office";
        for (int g = 0; g < 16; ++g)
            s.groupNames[static_cast<std::size_t>(g)] = "Group #" + std::to_string(g + 1);
        s.userMode = userMode;
        s.online = online;
        return s;
    }
    // Gives the direct children only, in layout order, so a comparison checks their order and
    // number as well as the texts.
    static std::vector<std::string> Texts(const TreeNodeSpec& node) {
        std::vector<std::string> t;
        for (const auto& c : node.children) t.push_back(c.text);
        return t;
    }
    // Group node g (0 "Ungrouped") of a group layout.
    static const TreeNodeSpec& Group(const LayoutResult& r, int g) {
        // "Ungrouped" is the last of the 17 nodes although its group number is 0: group 5 is at
        // index 4 and group 0 at index 16.
        return r.root.children[g == 0 ? 16 : g - 1];
    }

    std::array<IDeviceEngine*, 63> engines_{};
    // Owns the engines for the whole test; the table above and the records of a layout only point
    // to them.
    std::vector<std::unique_ptr<TreeTestEngine>> owned_;
};

// The devices are added at addresses 7, 2 and 9 so that address order differs from the order of
// creation.
TEST_F(LayoutTest, DeviceTreeListsDevicesInAddressOrderWithInputsThenScenes) {
    TreeTestEngine& panel = Add(7, kPanel, "Hall Panel");
    panel.AddInput("Key 1 issues Recall Max", 1);
    panel.inputs.push_back({0, "Key 2", "Key 2 (no kind)", 1});  // kind 0: not in the device tree
    panel.AddInput("", 2);                                       // empty: never shown
    panel.AddInput("Key 4 issues Off", 0);
    TreeTestEngine& load = Add(2, kLed, "LED Driver");
    load.sceneCount = 16;
    load.levels[0] = 254;
    Add(9, 0xFFFE, "Unknown Device");  // neither inputs nor scenes

    const LayoutResult r = BuildDeviceTree(Source());
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(r.root.text, "Office");
    EXPECT_EQ(r.root.record, CTreeItemData::Make(kDeviceTreeKind, kNetworkItem, nullptr, -1, -1, -1));
    ASSERT_EQ(Texts(r.root), (std::vector<std::string>{"LED Driver @3 [PHYSICAL]", "Hall Panel @8 [PHYSICAL]",
                                                       "Unknown Device @10 [PHYSICAL]"}));
    const TreeNodeSpec& loadNode = r.root.children[0];
    EXPECT_EQ(loadNode.children.size(), 15u);  // user mode 0
    EXPECT_EQ(loadNode.children[0].text, "Scene #1 = 100%");
    EXPECT_EQ(loadNode.children[0].image, 46);
    // Only level 0 was set; the other scenes hold 255 and are still listed, as IGNORE.
    EXPECT_EQ(loadNode.children[1].text, "Scene #2 = IGNORE");
    // The record carries the zero-based address 2 and scene index 3, and group -1 because the
    // device tree has no groups.
    EXPECT_EQ(loadNode.children[3].record,
              CTreeItemData::Make(kDeviceTreeKind, kSceneValueItem, &load, 2, -1, 3));
    EXPECT_EQ(loadNode.children[3].record.deviceIndex, 2);
    const TreeNodeSpec& panelNode = r.root.children[1];
    EXPECT_EQ(Texts(panelNode), (std::vector<std::string>{"Key 1 issues Recall Max", "Key 4 issues Off"}));
    // Hidden inputs keep their numbers. "Key 4" is the second child shown, yet its record must
    // hold index 3, or an action on it would reach the wrong input.
    EXPECT_EQ(panelNode.children[1].record,
              CTreeItemData::Make(kDeviceTreeKind, kSubDeviceItem, &panel, 7, -1, 3));
    EXPECT_TRUE(panelNode.hasChildren);
    EXPECT_FALSE(r.root.children[2].hasChildren);
    EXPECT_EQ(r.root.children[2].image, CDaliImageList::GetDeviceImageIndex(0xFFFE));

    // The maker's modes show all sixteen scenes; control devices show "CL Scene".
    panel.sceneCount = 16;
    const LayoutResult all = BuildDeviceTree(Source(2));
    EXPECT_EQ(all.root.children[0].children.size(), 16u);
    EXPECT_EQ(all.root.children[1].children.back().text, "CL Scene #16 = IGNORE");
    // Mode 1 gives the two visible keys followed by 13 scenes.
    EXPECT_EQ(BuildDeviceTree(Source(1)).root.children[1].children.size(), 2u + 13u);
}

// Being removable is not enough for the overlay; the source must be online too. The load is in no
// group, so the group tree shows it under the last node, "Ungrouped".
TEST_F(LayoutTest, RemovableDevicesCarryTheOverlayOnlyOnline) {
    TreeTestEngine& load = Add(0, kLed, "LED Driver");
    load.sceneCount = 16;
    load.SetRemovable(1);
    EXPECT_EQ(BuildDeviceTree(Source(0, false)).root.children[0].overlay, 0);
    EXPECT_EQ(BuildDeviceTree(Source(0, true)).root.children[0].overlay, 1);
    const LayoutResult groups = BuildGroupTree(Source(0, true));
    ASSERT_EQ(groups.root.children[16].children.size(), 1u);
    EXPECT_EQ(groups.root.children[16].children[0].overlay, 1);
}

TEST_F(LayoutTest, GroupTreePlacesLoadsUnderEveryGroupOfTheirMask) {
    TreeTestEngine& load = Add(3, kLed, "Downlight");
    load.sceneCount = 16;
    // Group g is bit g-1, so the mask is 0x0012.
    load.groups = (1u << 1) | (1u << 4);  // groups 2 and 5
    TreeTestEngine& spare = Add(5, kLed, "Spare");
    spare.sceneCount = 16;

    const LayoutResult r = BuildGroupTree(Source());
    ASSERT_EQ(r.root.children.size(), 17u);
    EXPECT_EQ(r.root.children[0].text, "Group #1");
    EXPECT_EQ(r.root.children[16].text, "Ungrouped");
    // The record of "Ungrouped" has group 0, not its position 16.
    EXPECT_EQ(r.root.children[16].record,
              CTreeItemData::Make(kGroupTreeKind, kGroupItem, nullptr, -1, 0, -1));
    // One load gives a separate node under each of its groups. Each node's record, and those of
    // its scenes, names the group it stands under, which tells the copies apart.
    for (int g : {2, 5}) {
        const TreeNodeSpec& group = Group(r, g);
        EXPECT_TRUE(group.hasChildren) << g;
        ASSERT_EQ(Texts(group), std::vector<std::string>{"Downlight @4 [PHYSICAL]"}) << g;
        const TreeNodeSpec& device = group.children[0];
        EXPECT_EQ(device.record,
                  CTreeItemData::Make(kGroupTreeKind, kDeviceItem, &load, 3, static_cast<int16_t>(g), -1));
        ASSERT_EQ(device.children.size(), 15u);
        EXPECT_EQ(device.children[0].record.group, g);
    }
    EXPECT_FALSE(Group(r, 1).hasChildren);
    EXPECT_TRUE(Group(r, 1).children.empty());
    EXPECT_EQ(Texts(Group(r, 0)), std::vector<std::string>{"Spare @6 [PHYSICAL]"});
}

// Unlike a load, a control device is placed by the groups of its inputs, and each copy lists only
// the inputs that address that group.
TEST_F(LayoutTest, GroupTreeCopiesAControlDeviceUnderEachGroupItsInputsAddress) {
    TreeTestEngine& panel = Add(10, kPanel, "Panel");
    panel.AddInput("Key 1 to Group 1", 1);
    panel.AddInput("Key 2 to Group 3", 3);
    panel.AddInput("Key 3 to Group 1", 1);
    panel.AddInput("Key 4 unused", 0);
    panel.AddInput("", 3);  // no text: not shown, and group 3 keeps only key 2
    // Has only a group form text, so its appearance shows that the group tree uses that form and
    // does not leave out kind 0 as the device tree does.
    panel.inputs.push_back({0, "Kind 0 shows here", "", 1});
    Add(11, kPanel, "Empty Panel");  // no inputs, no scenes: not in the group tree

    const LayoutResult r = BuildGroupTree(Source());
    EXPECT_EQ(Texts(Group(r, 1).children[0]),
              (std::vector<std::string>{"Key 1 to Group 1", "Key 3 to Group 1", "Kind 0 shows here"}));
    EXPECT_EQ(Texts(Group(r, 3).children[0]), std::vector<std::string>{"Key 2 to Group 3"});
    EXPECT_EQ(Texts(Group(r, 0).children[0]), std::vector<std::string>{"Key 4 unused"});
    // "Key 2" is the first child under group 3, but its record keeps input index 1.
    EXPECT_EQ(Group(r, 3).children[0].children[0].record,
              CTreeItemData::Make(kGroupTreeKind, kSubDeviceItem, &panel, 10, 3, 1));
    // Goes through all 17 nodes to show that the panel at address 11, with nothing to list, is
    // under none of them, not even "Ungrouped".
    for (int g = 0; g <= 16; ++g) {
        for (const auto& device : Group(r, g).children) EXPECT_EQ(device.record.deviceIndex, 10) << g;
    }
    EXPECT_FALSE(Group(r, 2).hasChildren);
}

TEST_F(LayoutTest, SensorScenesGoBesideTheInputBeforeTheSceneInput) {
    // 264/265: while input 2 is placed, when input 3 addresses another group.
    TreeTestEngine& old = Add(0, kSensor747, "747");
    // Inputs 0 to 2 address group 2 and input 3 addresses group 4. Group 2 therefore gets three
    // inputs and 13 scenes, and group 4 gets one input alone.
    for (int k = 0; k < 4; ++k) old.AddInput("In " + std::to_string(k), k == 3 ? 4 : 2);
    old.sceneCount = 16;
    // 267 and its like: while input 3 is placed, when input 4 addresses another group.
    TreeTestEngine& pir = Add(1, kSensor782, "782");
    // The change of group comes one input later here: inputs 0 to 3 address group 5 and input 4
    // addresses group 6, giving 4 + 13 children and 1.
    for (int k = 0; k < 5; ++k) pir.AddInput("In " + std::to_string(k), k == 4 ? 6 : 5);
    pir.sceneCount = 16;
    // Same groups: no scene values at all.
    TreeTestEngine& same = Add(2, kSensor782, "Same");
    // With no change of group the condition for placing scenes is never met, so only the five
    // inputs appear although the device has 16 scenes.
    for (int k = 0; k < 5; ++k) same.AddInput("In " + std::to_string(k), 7);
    same.sceneCount = 16;

    const LayoutResult r = BuildGroupTree(Source());
    const TreeNodeSpec& oldNode = Group(r, 2).children[0];
    EXPECT_EQ(oldNode.children.size(), 3u + 13u);
    EXPECT_EQ(oldNode.children[3].text, "CL Scene #1 = IGNORE");
    EXPECT_EQ(Group(r, 4).children[0].children.size(), 1u);
    EXPECT_EQ(Group(r, 5).children[0].children.size(), 4u + 13u);
    EXPECT_EQ(Group(r, 6).children[0].children.size(), 1u);
    EXPECT_EQ(Group(r, 7).children[0].children.size(), 5u);
    // The second argument is the input being placed, counted from 0: 2 for type 264, 3 for type
    // 414.
    EXPECT_TRUE(ShowsScenesBeforeInput(264, 2));
    EXPECT_FALSE(ShowsScenesBeforeInput(264, 3));
    EXPECT_TRUE(ShowsScenesBeforeInput(414, 3));
    EXPECT_FALSE(ShowsScenesBeforeInput(kPanel, 3));
}

// The failure is reported in the result instead of being thrown to the caller. "Broken" itself
// stays because its node is added before its inputs are read, while "After", at the next address,
// is never reached.
TEST_F(LayoutTest, AnEngineFailureEndsTheFillKeepingWhatWasBuilt) {
    Add(0, kLed, "First").sceneCount = 16;
    TreeTestEngine& bad = Add(1, kPanel, "Broken");
    bad.AddInput("Key", 1);
    bad.failDescribe = true;
    Add(2, kLed, "After");
    const LayoutResult r = BuildDeviceTree(Source());
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(Texts(r.root), (std::vector<std::string>{"First @1 [PHYSICAL]", "Broken @2 [PHYSICAL]"}));
    const LayoutResult g = BuildGroupTree(Source());
    EXPECT_FALSE(g.error.empty());
    // The group nodes are complete even though filling them was cut short.
    EXPECT_EQ(g.root.children.size(), 17u);
}

// Key groups 40 and -3 are both outside 1 to 16. The inputs must land together under "Ungrouped",
// in list order, rather than be lost or index a group that does not exist.
TEST_F(LayoutTest, AKeyGroupOutsideTheGroupsCountsAsUngrouped) {
    TreeTestEngine& panel = Add(4, kPanel, "Panel");
    panel.AddInput("Odd", 40);
    panel.AddInput("Negative", -3);
    const LayoutResult r = BuildGroupTree(Source());
    EXPECT_EQ(Texts(Group(r, 0).children[0]), (std::vector<std::string>{"Odd", "Negative"}));
}

}  // namespace layout_builder_test
}  // namespace shell
