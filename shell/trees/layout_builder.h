#pragma once

// The two layouts of the network as data: what the device tree and the group
// tree show, built from the engines by short address. The trees render the
// result; building it needs no widget.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/trees/tree_item_data.h"

class IDeviceEngine;

namespace shell {

struct TreeNodeSpec {
    std::string text;
    int image = 0;
    int overlay = 0;  // 0 none, 1 removable (online only)
    CTreeItemData record;
    bool hasChildren = false;  // shows an expand button
    std::vector<TreeNodeSpec> children;
};

struct LayoutSource {
    // Short addresses 0..62; null where no device is. Borrowed.
    std::span<IDeviceEngine* const> engines;
    std::string networkName;
    // The names of groups 1..16 as the network reads them.
    std::array<std::string, CTreeItemData::kGroups> groupNames;
    uint32_t userMode = 0;
    bool online = false;
};

struct LayoutResult {
    TreeNodeSpec root;
    // Set when an engine failed while the layout was filled: the nodes built
    // so far stand.
    std::string error;
};

LayoutResult BuildDeviceTree(const LayoutSource& source);
LayoutResult BuildGroupTree(const LayoutSource& source);

// The scene values of a device under a parent node.
void AppendSceneNodes(TreeNodeSpec& parent, IDeviceEngine* engine, int deviceIndex, int treeKind, int group,
                      uint32_t userMode);

// The multisensor types whose scene values show in the group tree beside the
// inputs before input 3 (the 746 multisensors) or input 4 (the others).
bool ShowsScenesBeforeInput(int deviceType, int input);

}  // namespace shell
