/*
 * Stands in for the tree selection behind the commands: a test fills the public lists, the queries
 * hand out copies of them, and each group a command asks to expand is appended in call order.
 */
#pragma once

// The active tree's selection for the command tests, as lists.

#include <map>
#include <vector>

#include "shell/services/command_selection.h"

namespace shell::testing {

class FakeSelection final : public ICommandSelection {
public:
    bool HasActiveTree() const override { return true; }
    std::vector<SelectedItem> GetSelectedItems() const override { return selected; }
    // A group without an entry gives an empty list; find, unlike operator[], works on a const map.
    std::vector<SelectedItem> GetDevicesInGroup(int group) const override {
        const auto it = groups.find(group);
        return it == groups.end() ? std::vector<SelectedItem>{} : it->second;
    }
    int GetLayout() const override { return layout; }
    int GetGroupOfFirstSelected() const override { return groupOfFirst; }
    void SetGroupToExpand(int group) override { expanded.push_back(group); }

    std::vector<SelectedItem> selected;
    std::map<int, std::vector<SelectedItem>> groups;
    int layout = 0;
    int groupOfFirst = 0;
    std::vector<int> expanded;
};

}  // namespace shell::testing
