#pragma once

// Edit > Cut, Copy, Paste and Delete on the active tree. Cut and Copy keep
// the items as a drag-and-drop manager (the pending clipboard); Paste drops
// it on the first selected item (a cut once, a copy as often as asked);
// Delete asks, then takes the selected items one by one by their records,
// with the network's events held back until the end. GUI thread only.

#include <memory>
#include <string>
#include <vector>

#include "shell/trees/menu_update_manager.h"
#include "shell/trees/drag_drop_manager.h"
#include "shell/trees/tree_drop_adapter.h"

class CDaliSystem;

namespace shell {

class ICommandHost;
class IDeviceWindowManager;
class CTreeviewCtrl;

// A Cut or Copy waiting to be pasted.
class CPendingCutCopy final : public IPendingClipboard {
public:
    CPendingCutCopy(CTreeviewCtrl& tree, int mode, CDaliSystem* network);

    int ItemCount() const override { return static_cast<int>(manager_->GetRecords().size()); }
    int FirstItemKind() const override;
    bool CanDropOn(const CTreeItemData& target) const override;

    CDragAndDropManager& GetManager() { return *manager_; }
    CTreeviewCtrl& GetTree() const { return adapter_.GetTree(); }

private:
    CTreeDropAdapter adapter_;
    std::unique_ptr<CDragAndDropManager> manager_;
};

// The Delete question for the selection (its records in tree order).
std::string DeleteQuestion(const std::vector<CTreeItemData>& selected);

// Replaces any pending Cut or Copy with one over the tree's selection.
void CutOrCopy(CMenuUpdateManager& rules, CTreeviewCtrl& tree, CDaliSystem* network, bool cut);
// Drops the pending Cut or Copy on the tree's first selected item; true when it was done.
bool PasteClipboard(CMenuUpdateManager& rules, CTreeviewCtrl& tree);
void DeleteSelection(ICommandHost& host, CTreeviewCtrl& tree, IDeviceWindowManager* windows);

}  // namespace shell
