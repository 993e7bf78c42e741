/*
 * Turns the engines, listed by short address, into plain node trees for the device layout and the
 * group layout. Both builders make the root first and then fill it inside Guarded, so a failing
 * engine leaves the nodes made so far and a text in error. BuildDeviceTree hangs each device once
 * under the root. BuildGroupTree lays out the fixed group nodes first and then places a device
 * under the groups it belongs to, going by key groups if it has inputs and by the group mask if
 * not. The record in each node carries the tree, kind, engine and numbers that identify the item.
 */
#include "shell/trees/layout_builder.h"

#include <algorithm>
#include <optional>

#include "dali/device_catalogue.h"
#include "dali/dali_helpers.h"
#include "dali/input_kind.h"
#include "network/engine_interfaces.h"
#include "network/errors.h"
#include "shell/services/dali_image_list.h"
#include "shell/trees/tree_texts.h"

namespace shell {
namespace {

constexpr const char* kUngroupedText = "Ungrouped";
// Zero-based: the scene values go in while input 2 (resp. 3) is placed, when
// the scene input after it addresses another group.
constexpr int kInputBeforeScene3 = 2;
constexpr int kInputBeforeScene4 = 3;
constexpr int kRemovableOverlay = 1;

template <std::size_t N>
bool Contains(const std::array<int, N>& types, int type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

TreeNodeSpec DeviceNode(IDeviceEngine* engine, int address, int treeKind, int group, bool online) {
    TreeNodeSpec node;
    node.text = FormatDeviceLabel(address, engine);
    node.image = CDaliImageList::GetDeviceImageIndex(engine->GetDeviceType());
    // The engine is asked whether it is removable only when online; offline the overlay stays 0.
    node.overlay = online && engine->IsRemovable() != 0 ? kRemovableOverlay : 0;
    node.record = CTreeItemData::Make(treeKind, kDeviceItem, engine, static_cast<int16_t>(address),
                                      static_cast<int16_t>(group), -1);
    return node;
}

// The text comes from the caller, which has already made it to decide whether the input is shown
// at all.
TreeNodeSpec SubDeviceNode(IDeviceEngine* engine, int address, int treeKind, int group, int input,
                           std::string text) {
    TreeNodeSpec node;
    node.text = std::move(text);
    node.image = CDaliImageList::GetSubDeviceImageIndex(engine->GetInputType(input));
    node.record = CTreeItemData::Make(treeKind, kSubDeviceItem, engine, static_cast<int16_t>(address),
                                      static_cast<int16_t>(group), static_cast<int16_t>(input));
    return node;
}

TreeNodeSpec RootNode(const LayoutSource& source, int treeKind) {
    TreeNodeSpec root;
    root.text = source.networkName;
    root.image = kNetworkImage;
    // The root belongs to no device or group, hence the null engine and the -1 numbers.
    root.record = CTreeItemData::Make(treeKind, kNetworkItem, nullptr, -1, -1, -1);
    return root;
}

// Group node 0..16; a key group outside that range counts as none.
int ClampGroup(int group) { return group >= 0 && group < kGroupNodes ? group : kUngroupedNode; }

// The position of a group node among the network's children: groups 1..16 first, "Ungrouped" last.
std::size_t GroupPosition(int group) {
    // Group 1 is at 0, group 16 at 15 and "Ungrouped" at 16. This mirrors the order in which
    // BuildGroupTree adds the nodes, so the two must change together.
    return group == kUngroupedNode ? static_cast<std::size_t>(CTreeItemData::kGroups)
                                   : static_cast<std::size_t>(group - 1);
}

// Runs the fill; an engine failure ends it, the nodes built so far staying.
template <class Fill>
void Guarded(LayoutResult& result, Fill&& fill) {
    // The fill writes straight into the result, which is why earlier nodes survive a failure.
    // Exceptions of other types pass on to the caller.
    try {
        fill();
    } catch (const TransactionAborted& e) {
        result.error = e.what();
    } catch (const platform::ComError& e) {
        result.error = e.what();
    }
}

}  // namespace

bool ShowsScenesBeforeInput(int deviceType, int input) {
    // The sensors' scene key (3 or 4) follows the input before it.
    const DeviceCatalogueRow* row = FindDeviceType(deviceType);
    // A type missing from the catalogue is treated like one without a scene key.
    if (row == nullptr || row->sceneKey == 0) return false;
    return input == (row->sceneKey == 3 ? kInputBeforeScene3 : kInputBeforeScene4);
}

void AppendSceneNodes(TreeNodeSpec& parent, IDeviceEngine* engine, int deviceIndex, int treeKind, int group,
                      uint32_t userMode) {
    const bool load = IsLoadType(engine->GetDeviceType());
    // The number of nodes follows from load or sensor and from the user mode; the engine's own
    // scene count only tells the callers whether to come here.
    const int count = SceneItemCount(load, userMode);
    for (int n = 0; n < count; ++n) {
        TreeNodeSpec node;
        node.text = FormatSceneValue(load, n, engine->GetSceneLevel(n));
        node.image = SceneItemImage(load);
        node.record =
            CTreeItemData::Make(treeKind, kSceneValueItem, engine, static_cast<int16_t>(deviceIndex),
                                static_cast<int16_t>(group), static_cast<int16_t>(n));
        parent.children.push_back(std::move(node));
    }
    // Only ever raised: with no scene values, a parent that has inputs keeps the expand button it
    // already got.
    if (count > 0) parent.hasChildren = true;
}

LayoutResult BuildDeviceTree(const LayoutSource& source) {
    LayoutResult result;
    TreeNodeSpec& root = result.root;
    root = RootNode(source, kDeviceTreeKind);
    // Engines beyond the tree's address range are ignored, and a shorter list is read only to its
    // end.
    const int addresses = std::min<int>(static_cast<int>(source.engines.size()), kTreeAddresses);
    Guarded(result, [&] {
        for (int a = 0; a < addresses; ++a) {
            IDeviceEngine* engine = source.engines[static_cast<std::size_t>(a)];
            if (engine == nullptr) continue;
            root.children.push_back(DeviceNode(engine, a, kDeviceTreeKind, -1, source.online));
            root.hasChildren = true;
            // Valid for this round only: the next push_back on the root's children may move the
            // nodes.
            TreeNodeSpec& device = root.children.back();
            const int inputs = engine->GetInputCount();
            const bool scenes = engine->GetSceneCount() > 0;
            device.hasChildren = inputs > 0 || scenes;
            for (int k = 0; k < inputs; ++k) {
                if (engine->GetInputType(k) == InputKind::None) continue;
                std::string text = DescribeSubDevice(engine, k, kDeviceTreeInputForm);
                if (text.empty()) continue;
                // The record keeps the engine's input number k and not the place among the shown
                // children. If input 1 is left out, input 2 is the second child but still has
                // index 2.
                device.children.push_back(SubDeviceNode(engine, a, kDeviceTreeKind, -1, k, std::move(text)));
            }
            // Added after the inputs, so the scene values stand last under the device.
            if (scenes) AppendSceneNodes(device, engine, a, kDeviceTreeKind, -1, source.userMode);
        }
    });
    return result;
}

LayoutResult BuildGroupTree(const LayoutSource& source) {
    LayoutResult result;
    TreeNodeSpec& root = result.root;
    root = RootNode(source, kGroupTreeKind);
    root.hasChildren = true;
    // All group nodes are made before any device is placed and none is added later, so
    // GroupPosition can index them even when a group stays empty.
    for (int n = 1; n <= CTreeItemData::kGroups; ++n) {
        TreeNodeSpec group;
        group.text = source.groupNames[static_cast<std::size_t>(n - 1)];
        group.image = kGroupImage;
        group.record =
            CTreeItemData::Make(kGroupTreeKind, kGroupItem, nullptr, -1, static_cast<int16_t>(n), -1);
        root.children.push_back(std::move(group));
    }
    TreeNodeSpec ungrouped;
    ungrouped.text = kUngroupedText;
    ungrouped.image = kGroupImage;
    ungrouped.record = CTreeItemData::Make(kGroupTreeKind, kGroupItem, nullptr, -1, kUngroupedNode, -1);
    root.children.push_back(std::move(ungrouped));

    const int addresses = std::min<int>(static_cast<int>(source.engines.size()), kTreeAddresses);
    Guarded(result, [&] {
        for (int a = 0; a < addresses; ++a) {
            IDeviceEngine* engine = source.engines[static_cast<std::size_t>(a)];
            if (engine == nullptr) continue;
            const int inputs = engine->GetInputCount();
            const bool scenes = engine->GetSceneCount() > 0;
            // A device with neither inputs nor scenes has no node in this layout, though
            // BuildDeviceTree shows it.
            if (inputs <= 0 && !scenes) continue;
            if (inputs > 0) {
                // The device's node under each group node, by its position there.
                std::array<std::optional<std::size_t>, kGroupNodes> placed{};
                // Runs downwards because each input is inserted at the front, which leaves them in
                // rising order. Scene values are appended at the back, so they stay behind all the
                // inputs of that node.
                for (int k = inputs - 1; k >= 0; --k) {
                    std::string text = DescribeSubDevice(engine, k, kGroupTreeInputForm);
                    if (text.empty()) continue;
                    const int g = ClampGroup(engine->GetKeyGroup(k));
                    TreeNodeSpec& group = root.children[GroupPosition(g)];
                    group.hasChildren = true;
                    auto& slot = placed[static_cast<std::size_t>(g)];
                    // The first input found for a group creates the device's node there and later
                    // ones share it. Inputs on groups 2, 2 and 5 give one node under group 2 and
                    // one under group 5.
                    if (!slot) {
                        group.children.push_back(DeviceNode(engine, a, kGroupTreeKind, g, source.online));
                        group.children.back().hasChildren = true;
                        slot = group.children.size() - 1;
                    }
                    TreeNodeSpec& device = group.children[*slot];
                    // For a type with scene key 3, k is 2 here: with input 2 on group 1 and input
                    // 3 on group 5 the scene values go under group 1, and with both on group 1
                    // none are added. Both groups are clamped, so two out-of-range groups count as
                    // the same.
                    if (scenes && ShowsScenesBeforeInput(engine->GetDeviceType(), k) &&
                        ClampGroup(engine->GetKeyGroup(k + 1)) != g) {
                        AppendSceneNodes(device, engine, a, kGroupTreeKind, g, source.userMode);
                    }
                    device.children.insert(device.children.begin(),
                                           SubDeviceNode(engine, a, kGroupTreeKind, g, k, std::move(text)));
                }
                // Once a device has inputs its group mask is not looked at.
                continue;
            }
            const uint16_t mask = engine->GetGroups();
            auto place = [&](int g) {
                TreeNodeSpec& group = root.children[GroupPosition(g)];
                group.hasChildren = true;
                group.children.push_back(DeviceNode(engine, a, kGroupTreeKind, g, source.online));
                AppendSceneNodes(group.children.back(), engine, a, kGroupTreeKind, g, source.userMode);
                group.children.back().hasChildren = true;
            };
            // One node for each group bit: mask 0x0005 puts the device under groups 1 and 3, the
            // two nodes differing by the group in their records.
            for (int n = 1; n <= CTreeItemData::kGroups; ++n) {
                if ((mask & (1U << (n - 1))) != 0) place(n);
            }
            // Without this a load that is in no group would be missing from the tree.
            if (mask == 0) place(kUngroupedNode);
        }
    });
    return result;
}

}  // namespace shell
