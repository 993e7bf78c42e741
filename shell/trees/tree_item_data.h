#pragma once

// The record on every item of the two network trees: which tree, what kind of
// item, the device it shows and where it stands. Items hold it by value, so
// nothing has to be freed when an item goes. The engine pointer is compared,
// never followed, once the tree may have been rebuilt.

#include <cstdint>

class IDeviceEngine;

namespace shell {

enum TreeKind : int32_t { kGroupTreeKind = 0, kDeviceTreeKind = 1 };
enum ItemKind : int32_t {
    kNetworkItem = 0,
    kGroupItem = 1,
    kDeviceItem = 2,
    kSceneValueItem = 3,
    kSubDeviceItem = 4,
};

// Group nodes: 0 is "Ungrouped", node n (1..16) is DALI group n - 1.
inline constexpr int kUngroupedNode = 0;
inline constexpr int kGroupNodes = 17;
inline constexpr int kTreeAddresses = 63;

struct CTreeItemData {
    static constexpr int kGroups = 16;

    int32_t treeKind = -1;
    int32_t itemKind = -1;
    IDeviceEngine* engine = nullptr;
    int16_t group = -1;
    int16_t index = -1;
    int16_t deviceIndex = -1;

    // The blank record: everything -1 and no engine.
    static CTreeItemData Blank() { return {}; }
    // All fields 0: what a tree stores before its first fill and after a reset.
    static CTreeItemData Zero() { return {0, 0, nullptr, 0, 0, 0}; }
    static CTreeItemData Make(int32_t tree, int32_t kind, IDeviceEngine* engine, int16_t deviceIndex,
                              int16_t group, int16_t index) {
        return {tree, kind, engine, group, index, deviceIndex};
    }

    // The device index takes no part: the same item keeps its identity when
    // its device moves to another address.
    friend bool operator==(const CTreeItemData& a, const CTreeItemData& b) {
        return a.treeKind == b.treeKind && a.itemKind == b.itemKind && a.group == b.group &&
               a.index == b.index && a.engine == b.engine;
    }
};

}  // namespace shell
