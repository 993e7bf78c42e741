// The drop rules of the trees, case by case, over plain engines and nodes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "network/errors.h"
#include "network/testing/fake_app_services.h"
#include "shell/tests/trees/drop_test_tree.h"

namespace shell {
namespace drop_rules_test {

using testing::DropTestEngine;
using testing::DropTestTree;
using M = CDragAndDropManager;
using Node = DropTestTree::Node;

// The numbers are device types as the engines report them, and some rules turn on them: scenes of
// a load and of a multisensor do not mix.
constexpr int kBallast = 0;
constexpr int kPanel = 259;
constexpr int kMultisensor = 265;

// A fresh network for each test, so writes made by one case cannot leak into the next. The engines
// are declared before the trees because tree records point to them. Both trees share the same four
// engines, so a case picks the rules it runs under by the tree in which it builds its nodes.
struct Network {
    DropTestEngine load{kBallast, 2, "Ballast"};
    DropTestEngine other{kBallast, 3, "Ballast"};
    DropTestEngine panel{kPanel, 5, "Panel"};
    DropTestEngine sensor{kMultisensor, 7, "Sensor"};
    DropTestTree groups{kGroupTreeKind};
    DropTestTree devices{kDeviceTreeKind};
    Network() {
        // Inputs are addressed by position from 0: keys 0 and 1 address group 1, key 2 addresses
        // group 2, and the slider at 3 has kind 2 and no group. The cases below count on these
        // exact positions.
        panel.AddInput("Key 1", 1);
        panel.AddInput("Key 2", 1);
        panel.AddInput("Key 3", 2);
        panel.AddInput("Slider", 0, 2);
        // Scene indexes are zero-based, and a level not set here stays at 255. A copied 200 can
        // therefore be told from an untouched scene.
        load.levels[4] = 200;
        sensor.levels[1] = 90;
    }
};

// The target points into the tree's node storage, so it is valid only as long as the Network that
// the case was arranged on.
struct Drop {
    DropTestTree* targetTree;
    const Node* target;
    int mode;
};

// One expectation serves both calls, since the trial run and the real drop must give the same
// answer.
struct DropCase {
    const char* name;
    // Selects the dragged items and says where they go.
    std::function<Drop(Network&)> arrange;
    bool expected;
    // Runs after the real drop and may be null when the answer alone is enough.
    std::function<void(const Network&)> check;
};

// Only sets the selection flags. The manager must be constructed afterwards, because its
// constructor is what picks the selected items up.
Drop Select(std::initializer_list<Node*> items, DropTestTree* tree, const Node* target, int mode) {
    for (Node* n : items) n->selected = true;
    return {tree, target, mode};
}

// Each name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores. In the group masks, group g is bit g-1: 0x0002 is group 2 and 0x0010 is group 5.
const DropCase kCases[] = {
    {"LoadMovedFromGroup2To5",
     [](Network& n) {
         n.load.groups = 0x0002;
         return Select({n.groups.Device(&n.load, 2)}, &n.groups, n.groups.Group(5), M::kMoveDrag);
     },
     true, [](const Network& n) { EXPECT_EQ(n.load.groups, 0x0010); }},
    {"LoadCopiedFromGroup2To5",
     [](Network& n) {
         // A copy adds the target and keeps the source group: 0x0002 | 0x0010 = 0x0012, where the
         // move above ends at 0x0010 alone.
         n.load.groups = 0x0002;
         return Select({n.groups.Device(&n.load, 2)}, &n.groups, n.groups.Group(5), M::kCopyDrag);
     },
     true, [](const Network& n) { EXPECT_EQ(n.load.groups, 0x0012); }},
    {"CopyFromUngroupedRefused",
     [](Network& n) { return Select({n.groups.Device(&n.load, 0)}, &n.groups, n.groups.Group(5), M::kCopy); },
     false, [](const Network& n) { EXPECT_EQ(n.load.writes, 0); }},
    {"MoveOntoUngroupedLeavesEveryGroup",
     [](Network& n) {
         // 0x0106 holds groups 2, 3 and 9. The item is dragged from group 2 only, yet the drop
         // must clear the whole mask.
         n.load.groups = 0x0106;
         return Select({n.groups.Device(&n.load, 2)}, &n.groups, n.groups.Group(0), M::kCut);
     },
     true, [](const Network& n) { EXPECT_EQ(n.load.groups, 0); }},
    {"MoveOntoAGroupItIsInRefused",
     [](Network& n) {
         // 0x0012 is groups 2 and 5, so the target bit is already set. The refusal must also leave
         // the bit of group 2 in place.
         n.load.groups = 0x0012;
         return Select({n.groups.Device(&n.load, 2)}, &n.groups, n.groups.Group(5), M::kMoveDrag);
     },
     false, [](const Network& n) { EXPECT_EQ(n.load.groups, 0x0012); }},
    {"PanelMovedRepointsOnlyKeysOfItsGroup",
     [](Network& n) {
         // The panel is dragged from its place under group 1, so inputs 0 and 1 go to group 3
         // while input 2 keeps group 2 and the slider keeps 0.
         return Select({n.groups.Device(&n.panel, 1)}, &n.groups, n.groups.Group(3), M::kMoveDrag);
     },
     true,
     [](const Network& n) {
         EXPECT_EQ(n.panel.inputs[0].group, 3);
         EXPECT_EQ(n.panel.inputs[1].group, 3);
         EXPECT_EQ(n.panel.inputs[2].group, 2);
         EXPECT_EQ(n.panel.inputs[3].group, 0);
     }},
    {"SubDeviceOntoItsOwnDeviceUnderAnotherGroup",
     [](Network& n) {
         Node* dev = n.groups.Device(&n.panel, 1);
         // The key is input 0 under group 1. Its target is the same panel's node under group 2, so
         // the group has to come from the target's record and not from the engine.
         Node* key = n.groups.Add(dev, kSubDeviceItem, &n.panel, 1, 0);
         return Select({key}, &n.groups, n.groups.Device(&n.panel, 2), M::kMoveDrag);
     },
     true, [](const Network& n) { EXPECT_EQ(n.panel.inputs[0].group, 2); }},
    {"SubDeviceOntoTheGroupItAddressesRefused",
     [](Network& n) {
         Node* key = n.groups.Add(n.groups.Device(&n.panel, 1), kSubDeviceItem, &n.panel, 1, 0);
         return Select({key}, &n.groups, n.groups.Group(1), M::kMoveDrag);
     },
     false, nullptr},
    {"SceneCopiedOntoALoadDeviceKeepsItsNumber",
     [](Network& n) {
         // A device node names no scene, so the source's index 4 is used on the other ballast as
         // well.
         Node* scene = n.groups.Add(n.groups.Device(&n.load, 1), kSceneValueItem, &n.load, 1, 4);
         return Select({scene}, &n.groups, n.groups.Device(&n.other, 1), M::kCopyDrag);
     },
     true, [](const Network& n) { EXPECT_EQ(n.other.levels[4], 200); }},
    {"SceneCopiedOntoAnotherSceneTakesThatNumber",
     [](Network& n) {
         Node* scene = n.devices.Add(n.devices.Device(&n.load, 0), kSceneValueItem, &n.load, 0, 4);
         // Here the target is itself a scene, and its index 9 wins over the source's 4. Level 200
         // lands in scene 9, and scene 4 stays at 255.
         Node* target = n.devices.Add(n.devices.Device(&n.other, 0), kSceneValueItem, &n.other, 0, 9);
         return Select({scene}, &n.devices, target, M::kCopy);
     },
     true,
     [](const Network& n) {
         EXPECT_EQ(n.other.levels[9], 200);
         EXPECT_EQ(n.other.levels[4], 255);
     }},
    {"LoadSceneOntoMultisensorRefused",
     [](Network& n) {
         Node* scene = n.groups.Add(n.groups.Device(&n.load, 1), kSceneValueItem, &n.load, 1, 4);
         return Select({scene}, &n.groups, n.groups.Device(&n.sensor, 1), M::kCopyDrag);
     },
     false, nullptr},
    {"SensorSceneOntoLoadRefused",
     [](Network& n) {
         Node* scene = n.groups.Add(n.groups.Device(&n.sensor, 1), kSceneValueItem, &n.sensor, 1, 1);
         return Select({scene}, &n.groups, n.groups.Device(&n.load, 1), M::kCopyDrag);
     },
     false, nullptr},
    {"SensorSceneOntoMultisensorAllowed",
     [](Network& n) {
         // The target record keeps a pointer to this engine after the lambda returns, hence
         // static. It then lives for the whole run, so levels written to it persist, unlike those
         // in a Network.
         static DropTestEngine second{kMultisensor, 8, "Sensor"};
         Node* scene = n.groups.Add(n.groups.Device(&n.sensor, 1), kSceneValueItem, &n.sensor, 1, 1);
         return Select({scene}, &n.groups, n.groups.Device(&second, 1), M::kCopyDrag);
     },
     true, nullptr},
    {"SeveralScenesOntoOneRefusedBeforeAnyRule",
     [](Network& n) {
         // Two sources would compete for the single scene 9, so the drop is refused as a whole and
         // not one write may reach the target.
         Node* dev = n.groups.Device(&n.load, 1);
         Node* a = n.groups.Add(dev, kSceneValueItem, &n.load, 1, 4);
         Node* b = n.groups.Add(dev, kSceneValueItem, &n.load, 1, 5);
         Node* target = n.groups.Add(n.groups.Device(&n.other, 1), kSceneValueItem, &n.other, 1, 9);
         return Select({a, b}, &n.groups, target, M::kCopyDrag);
     },
     false, [](const Network& n) { EXPECT_EQ(n.other.writes, 0); }},
    {"KeyRecordCopiedInTheGroupTreeTakesTheTargetGroup",
     [](Network& n) {
         // The record sits on input 2, which addresses group 2, and goes to input 0 under group 1.
         // The final group must be 1, the target's, and not the source's 2.
         n.panel.records[2] = {1, 2, 3, 4, 5, 6};
         Node* src = n.groups.Add(n.groups.Device(&n.panel, 2), kSubDeviceItem, &n.panel, 2, 2);
         Node* dst = n.groups.Add(n.groups.Device(&n.panel, 1), kSubDeviceItem, &n.panel, 1, 0);
         return Select({src}, &n.groups, dst, M::kCopy);
     },
     true,
     [](const Network& n) {
         // at() throws if no record was ever stored for the input, so a missing copy fails the
         // test instead of comparing against a default.
         EXPECT_EQ(n.panel.records.at(0), (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
         EXPECT_EQ(n.panel.inputs[0].group, 1);
     }},
    {"KeyRecordCopiedInTheDeviceTreeKeepsTheCopiedGroup",
     [](Network& n) {
         n.panel.records[2] = {1, 2, 3, 4, 5, 6};
         // Nodes of the device tree are made with group 0 here. Input 1 must keep its own group 1,
         // taking neither that 0 nor the 2 of the source input.
         Node* dev = n.devices.Device(&n.panel, 0);
         Node* src = n.devices.Add(dev, kSubDeviceItem, &n.panel, 0, 2);
         Node* dst = n.devices.Add(dev, kSubDeviceItem, &n.panel, 0, 1);
         return Select({src}, &n.devices, dst, M::kCopyDrag);
     },
     true,
     [](const Network& n) {
         EXPECT_EQ(n.panel.records.at(1), (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
         EXPECT_EQ(n.panel.inputs[1].group, 1) << "no SetKeyGroup in the device tree";
     }},
    {"KeyOntoASliderRefused",
     [](Network& n) {
         Node* dev = n.devices.Device(&n.panel, 0);
         // Input 0 is of kind 1 and input 3 of kind 2; a record is not copied between different
         // kinds.
         Node* src = n.devices.Add(dev, kSubDeviceItem, &n.panel, 0, 0);
         Node* dst = n.devices.Add(dev, kSubDeviceItem, &n.panel, 0, 3);
         return Select({src}, &n.devices, dst, M::kCopyDrag);
     },
     false, nullptr},
    {"AnyMoveInTheDeviceTreeRefused",
     [](Network& n) {
         // Both ends are ballasts, so the device types are no obstacle, and the case turns on the
         // move mode.
         Node* src = n.devices.Add(n.devices.Device(&n.load, 0), kSceneValueItem, &n.load, 0, 4);
         return Select({src}, &n.devices, n.devices.Device(&n.other, 0), M::kMoveDrag);
     },
     false, nullptr},
    {"GroupMovedTakesItsLoads",
     [](Network& n) {
         n.load.groups = 0x0002;
         // 0x0003 is groups 1 and 2. Only the bit of group 2 is exchanged for that of group 4,
         // giving 0x0009, so membership in group 1 survives.
         n.other.groups = 0x0003;
         // The loads must hang under group 2 before the drop, because the dragged item is the
         // group node and its devices are found through it.
         n.groups.Device(&n.load, 2);
         n.groups.Device(&n.other, 2);
         return Select({n.groups.Group(2)}, &n.groups, n.groups.Group(4), M::kMoveDrag);
     },
     true,
     [](const Network& n) {
         EXPECT_EQ(n.load.groups, 0x0008);
         EXPECT_EQ(n.other.groups, 0x0009);
     }},
};

class DropRules : public ::testing::TestWithParam<DropCase> {};

// Runs each case twice on one manager, first as a trial and then for real. The trial must neither
// write nor use up the items, or the second call would answer differently.
TEST_P(DropRules, TestAndPerform) {
    const DropCase& c = GetParam();
    Network net;
    const Drop drop = c.arrange(net);
    // The source is the tree whose items were selected.
    DropTestTree& source = net.groups.GetSelectedItems().empty() ? net.devices : net.groups;
    // Takes over the selected items as records, so everything must be selected before this line.
    M manager(source, drop.mode);
    EXPECT_TRUE(source.GetSelectedItems().empty()) << "the items are known by their records from now on";
    // Counts setter calls rather than comparing values, so even a write that stores the same value
    // again is noticed.
    const int writesBefore = net.load.writes + net.other.writes + net.panel.writes;
    EXPECT_EQ(manager.DoDrop(*drop.targetTree, drop.target, false, M::kTestMode), c.expected);
    EXPECT_EQ(net.load.writes + net.other.writes + net.panel.writes, writesBefore)
        << "a test changes nothing";
    EXPECT_EQ(manager.DoDrop(*drop.targetTree, drop.target, true, M::kTestMode), c.expected);
    // The result names the target even when the drop was refused.
    EXPECT_EQ(manager.GetResultRecord(), drop.target->record);
    // Only SelectItem sets this pointer, so it shows that an accepted drop selects something and a
    // refused one does not.
    EXPECT_EQ(drop.targetTree->selectedAfterDrop != nullptr, c.expected);
    if (c.check) c.check(net);
}

INSTANTIATE_TEST_SUITE_P(Cases, DropRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A null target stands for a drop on empty space. It is refused even as a real drop, and the
// result is the blank record because there is no target to name.
TEST(DropRulesEdges, EmptySpaceGivesABlankResult) {
    Network net;
    net.load.groups = 0x0002;
    net.groups.Device(&net.load, 2)->selected = true;
    M manager(net.groups, M::kMoveDrag);
    EXPECT_FALSE(manager.DoDrop(net.groups, nullptr, true, M::kTestMode));
    EXPECT_EQ(manager.GetResultRecord(), CTreeItemData::Blank());
    EXPECT_EQ(net.load.groups, 0x0002);
}

// The answer for several items is that of the last one run, not a combination. Items run in the
// order their nodes were added to the test tree.
TEST(DropRulesEdges, TheLastRuleRunDecidesAndGoneItemsAreSkipped) {
    Network net;
    net.load.groups = 0x0010;   // already in group 5: refused
    net.other.groups = 0x0002;  // moves
    Node* load = net.groups.Device(&net.load, 2);
    Node* other = net.groups.Device(&net.other, 2);
    load->selected = other->selected = true;
    M manager(net.groups, M::kMoveDrag);
    // True although the first item is refused, since the second can move. The call is a trial, so
    // no masks change.
    EXPECT_TRUE(manager.DoDrop(net.groups, net.groups.Group(5), false, M::kTestMode));
    // In reverse display order the refused one is last.
    Network rev;
    rev.load.groups = 0x0002;
    rev.other.groups = 0x0010;
    Node* a = rev.groups.Device(&rev.load, 2);
    Node* b = rev.groups.Device(&rev.other, 2);
    a->selected = b->selected = true;
    M second(rev.groups, M::kMoveDrag);
    EXPECT_FALSE(second.DoDrop(rev.groups, rev.groups.Group(5), false, M::kTestMode));
    // With the refused item gone from the tree only the other one runs.
    rev.groups.Remove(b);
    // The same manager is used again: it looks its items up by record at each drop, so the blanked
    // node is no longer found. The remaining load moves from group 2 to group 5, 0x0002 to 0x0010.
    EXPECT_TRUE(second.DoDrop(rev.groups, rev.groups.Group(5), true, M::kTestMode));
    EXPECT_EQ(rev.load.groups, 0x0010);
}

TEST(DropRulesEdges, CutMarksItsItemsAndOffersItsRecords) {
    Network net;
    Node* load = net.groups.Device(&net.load, 2);
    load->selected = true;
    M cut(net.groups, M::kCut);
    EXPECT_TRUE(load->cut);
    ASSERT_EQ(cut.GetClipboardRecords().size(), 1u);
    // Constructing the cut manager cleared the selection, so the drag needs an item selected anew.
    net.groups.Device(&net.other, 2)->selected = true;
    M drag(net.groups, M::kMoveDrag);
    EXPECT_TRUE(drag.GetClipboardRecords().empty());
}

// A load whose interface falls silent when its groups are written.
class SilentEngine final : public DropTestEngine {
public:
    using DropTestEngine::DropTestEngine;
    // Throws before anything is stored, so neither the mask nor the write counter changes.
    void SetGroups(uint16_t) override { throw TransactionAborted(); }
};

// An abort ends only the item it happened in. The final answer is still true because the last
// item, the ordinary load, went through.
TEST(DropRulesEdges, AnAbortedItemPostsTheEventAndTheNextIsDone) {
    FakeAppServices app;
    // Declared after the application services it is given, so those outlive it.
    CDaliSubnet network(&GetEngineFactory());
    network.SetApplication(&app);
    Network net;
    SilentEngine silent{kBallast, 9, "Ballast"};
    silent.groups = 0x0002;
    net.load.groups = 0x0002;
    // Selected first, so the abort comes while another item is still waiting.
    net.groups.Device(&silent, 2)->selected = true;
    net.groups.Device(&net.load, 2)->selected = true;
    M manager(net.groups, M::kMoveDrag, nullptr, &network);
    EXPECT_TRUE(manager.DoDrop(net.groups, net.groups.Group(5), true, M::kTestMode));
    EXPECT_EQ(net.load.groups, 0x0010);
    // Picks the abort out of whatever other events were recorded; it must be posted exactly once,
    // with parameter 0.
    int aborted = 0;
    for (const auto& [code, param] : app.SystemEvents()) {
        if (code == ::SystemEvent::Aborted) {
            ++aborted;
            EXPECT_EQ(param, 0);
        }
    }
    EXPECT_EQ(aborted, 1);
}

// A sensor's constant-light input in scene mode gives 18 bytes; a 6-byte input takes its 6.
class LongRecordEngine final : public DropTestEngine {
public:
    using DropTestEngine::DropTestEngine;
    // Returns the number of bytes filled, the smaller of the buffer size and 18: a 24-byte buffer
    // gets 18 and a 6-byte one gets 6. Values start at 1, so a filled byte differs from a zeroed
    // one.
    int GetKeyRecordData(int, std::span<uint8_t> out) override {
        for (std::size_t i = 0; i < out.size() && i < 18; ++i) out[i] = static_cast<uint8_t>(i + 1);
        return static_cast<int>(std::min<std::size_t>(out.size(), 18));
    }
};

TEST(DropRulesEdges, KeyRecordsAreCopiedAtTheLengthGiven) {
    Network net;
    LongRecordEngine sensor{kMultisensor, 7, "Sensor"};
    sensor.AddInput("Light", 1, 7);
    // Gives the target the same kind as the sensor's input; with different kinds the copy would be
    // refused, as for the key and the slider.
    net.panel.inputs[1].kind = 7;
    Node* dev = net.devices.Device(&sensor, 0);
    Node* src = net.devices.Add(dev, kSubDeviceItem, &sensor, 0, 0);
    Node* dst = net.devices.Add(net.devices.Device(&net.panel, 0), kSubDeviceItem, &net.panel, 0, 1);
    src->selected = true;
    M manager(net.devices, M::kCopyDrag);
    EXPECT_TRUE(manager.DoDrop(net.devices, dst, true, M::kTestMode));
    // The target keeps six bytes, so bytes 1 to 6 of the longer record must arrive in order.
    EXPECT_EQ(net.panel.records.at(1), (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
}

}  // namespace drop_rules_test
}  // namespace shell
