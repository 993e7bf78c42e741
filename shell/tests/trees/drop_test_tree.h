/*
 * Lets drop code run against memory instead of a window and real devices. A test adds nodes, marks
 * some as selected and hands the tree over; the drop code then sees nodes only as opaque items and
 * reaches the engines through their records. The engine stores what is set and counts the calls,
 * so a test can check both the result and the absence of writes. Items are node addresses, so
 * nodes must never move or be erased while a test runs.
 */
#pragma once

// A tree and engines for the drop rules: items as plain nodes (record,
// parent, selection, cut mark) and an engine whose groups, key groups, key
// records and scene levels are plain fields.

#include <deque>
#include <map>
#include <vector>

#include "shell/tests/tree_test_engines.h"
#include "shell/trees/drag_drop_manager.h"

namespace shell::testing {

class DropTestEngine : public TreeTestEngine {
public:
    using TreeTestEngine::TreeTestEngine;
    void SetGroups(uint16_t mask) override {
        groups = mask;
        ++writes;
    }
    // An index outside the list stores nothing but still counts as a write, so a misdirected call
    // shows up in the counter.
    void SetKeyGroup(int k, int group) override {
        if (k >= 0 && k < static_cast<int>(inputs.size())) inputs[static_cast<std::size_t>(k)].group = group;
        ++writes;
    }
    void SetSceneLevel(int scene, int level) override {
        if (scene >= 0 && scene < 16) levels[static_cast<std::size_t>(scene)] = level;
        ++writes;
    }
    // Reading a key with no record yields six zero bytes and also adds that entry to the map.
    void GetKeyRecord(int k, std::array<uint8_t, 6>& record) override { record = records[k]; }
    void SetKeyRecord(int k, const std::array<uint8_t, 6>& record) override {
        records[k] = record;
        ++writes;
    }
    std::map<int, std::array<uint8_t, 6>> records;
    int writes = 0;
};

class DropTestTree : public IDropTree {
public:
    struct Node {
        CTreeItemData record;
        const Node* parent = nullptr;
        bool selected = false;
        bool cut = false;
    };

    explicit DropTestTree(int treeKind) : kind_(treeKind) {}

    // The returned pointer stays valid as more nodes are added. Without an engine the record gets
    // address -1.
    Node* Add(const Node* parent, int itemKind, IDeviceEngine* engine, int group, int index) {
        const int16_t address = engine ? static_cast<int16_t>(engine->GetShortAddress()) : int16_t{-1};
        nodes_.push_back({CTreeItemData::Make(kind_, itemKind, engine, address, static_cast<int16_t>(group),
                                              static_cast<int16_t>(index)),
                          parent});
        return &nodes_.back();
    }
    // Finds or creates, so repeated calls for one group share a node.
    Node* Group(int g) {
        for (Node& n : nodes_)
            if (n.record.itemKind == kGroupItem && n.record.group == g) return &n;
        return Add(nullptr, kGroupItem, nullptr, g, 0);
    }
    // Adds a new node at each call, unlike Group; two calls with equal arguments give two nodes
    // with equal records.
    Node* Device(IDeviceEngine* engine, int group) {
        return Add(Group(group), kDeviceItem, engine, group, -1);
    }
    // Blanks the record instead of erasing the node, so pointers held by tests and children stay
    // valid.
    void Remove(const Node* node) {
        for (auto it = nodes_.begin(); it != nodes_.end(); ++it)
            if (&*it == node) it->record = CTreeItemData::Blank();
    }

    std::vector<Item> GetSelectedItems() const override {
        std::vector<Item> items;
        for (const Node& n : nodes_)
            if (n.selected) items.push_back(&n);
        return items;
    }
    CTreeItemData GetRecord(Item item) const override { return static_cast<const Node*>(item)->record; }
    // Nodes with a negative item kind are passed over, and the first match in insertion order
    // wins.
    Item FindItemByData(const CTreeItemData& record) const override {
        for (const Node& n : nodes_)
            if (n.record.itemKind >= 0 && n.record == record) return &n;
        return nullptr;
    }
    // A null item gives the top-level nodes.
    std::vector<Item> GetChildren(Item item) const override {
        std::vector<Item> children;
        for (const Node& n : nodes_)
            if (n.parent == item) children.push_back(&n);
        return children;
    }
    void SetCutMark(Item item) override { Mutable(item)->cut = true; }
    void UnselectAll() override {
        for (Node& n : nodes_) n.selected = false;
    }
    void SelectItem(Item item) override {
        Mutable(item)->selected = true;
        selectedAfterDrop = static_cast<const Node*>(item);
    }

    // UnselectAll leaves this alone, so it keeps the last item passed to SelectItem.
    const Node* selectedAfterDrop = nullptr;

private:
    Node* Mutable(Item item) { return const_cast<Node*>(static_cast<const Node*>(item)); }
    int kind_;
    // A deque keeps its elements in place when growing at the end; parent pointers and items
    // depend on that.
    std::deque<Node> nodes_;
};

}  // namespace shell::testing
