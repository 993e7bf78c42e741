#pragma once

// What the frame's commands see of the network trees: the selected items of
// the active tree, each as the record its tree item carries, and the few
// services of the group tree that the insert command uses. The left pane
// implements it over its trees; tests implement it over plain lists.

#include <vector>

class IDeviceEngine;

namespace shell {

enum class SelectionTree { Group = 0, Device = 1 };
enum class SelectionKind { Network = 0, Group = 1, Device = 2, SceneValue = 3, SubDevice = 4 };

// The group number of the "Ungrouped" item; groups 1 to 16 follow.
inline constexpr int kUngroupedGroup = 0;
inline constexpr int kLastGroup = 16;

// One tree item as its record describes it.
struct SelectedItem {
    SelectionTree tree = SelectionTree::Group;
    SelectionKind kind = SelectionKind::Network;
    // Device, scene-value and sub-device items; null for the others.
    IDeviceEngine* engine = nullptr;
    // A group item's own group; for an item of the group tree below a group,
    // that group (0 "Ungrouped"); 0 in the device tree.
    int group = kUngroupedGroup;
    // The scene number (0..15) of a scene value, the index of a sub-device.
    int index = -1;
    // The short address of the device the item stands for.
    int deviceIndex = -1;
};

class ICommandSelection {
public:
    virtual ~ICommandSelection() = default;
    // Whether a tree is active (shown in the left pane).
    virtual bool HasActiveTree() const = 0;
    // The selected items of the active tree in tree order; empty without one.
    virtual std::vector<SelectedItem> GetSelectedItems() const = 0;
    // The device items directly under the group tree's item of that group
    // (0 "Ungrouped"), in tree order.
    virtual std::vector<SelectedItem> GetDevicesInGroup(int group) const = 0;
    // 0 when the left pane shows the group layout, 1 the device layout.
    virtual int GetLayout() const = 0;
    // The group of the group tree's first selected item: walking up from it to
    // the first group item; 0 for none and for "Ungrouped".
    virtual int GetGroupOfFirstSelected() const = 0;
    // The group tree shows that group (0 included) expanded after its next fill.
    virtual void SetGroupToExpand(int group) = 0;
};

}  // namespace shell
