#pragma once

// ICommandSelection over the left pane's two network trees.

#include <QPointer>

#include "shell/services/command_selection.h"

namespace shell {

class CLeftPane;

class CLeftPaneSelection final : public ICommandSelection {
public:
    explicit CLeftPaneSelection(CLeftPane* pane);

    bool HasActiveTree() const override;
    std::vector<SelectedItem> GetSelectedItems() const override;
    std::vector<SelectedItem> GetDevicesInGroup(int group) const override;
    int GetLayout() const override;
    int GetGroupOfFirstSelected() const override;
    void SetGroupToExpand(int group) override;

private:
    // The pane goes with its window, possibly before this.
    QPointer<CLeftPane> pane_;
};

}  // namespace shell
