#pragma once

// The Edit commands' states and captions, computed in one place from the
// active tree's selection: which of the eleven editing commands are enabled,
// and what Cut, Copy, Paste, Delete and Rename say. A model without widgets:
// the main window describes the selection, reads the results and puts them on
// its menu items and toolbar buttons.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/trees/tree_item_data.h"

class IDeviceEngine;

namespace shell {

// A pending Cut or Copy, as the Edit rules see it.
class IPendingClipboard {
public:
    virtual ~IPendingClipboard() = default;
    virtual int ItemCount() const = 0;
    // The item kind of the first item held.
    virtual int FirstItemKind() const = 0;
    // Whether a paste could drop the items on that item.
    virtual bool CanDropOn(const CTreeItemData& target) const = 0;
};

struct SelectedTreeItem {
    CTreeItemData record;
    // A group item's child items (devices placed under it).
    std::vector<CTreeItemData> children;
};

struct MenuUpdateContext {
    bool hasActiveTree = false;
    bool online = false;
    bool editingLabel = false;
    bool progressOpen = false;
    bool vacantAddress = false;
    int loads = 0;         // control gear in the network
    int multisensors = 0;  // sensors in the network
    // The active tree's selected items in tree order.
    std::vector<SelectedTreeItem> selected;
    // The tree's current (focus) item; blank when none.
    CTreeItemData currentItem;
    bool hasCurrentItem = false;
    // Whether a sub-device is a sensor's scene input in scene mode.
    std::function<bool(const IDeviceEngine*, int)> isSceneSubDevice;
};

class CMenuUpdateManager {
public:
    enum Command {
        kStoreAsScene,
        kStoreScenePresets,
        kRename,
        kRecallScene,
        kProperties,
        kPaste,
        kInsert,
        kIdentify,
        kDelete,
        kCut,
        kCopy,
        kCommandCount
    };

    CMenuUpdateManager();
    virtual ~CMenuUpdateManager();

    // Recomputes every state and caption (nothing while suspended).
    void Update(const MenuUpdateContext& context);
    void SuspendUpdates() { suspended_ = true; }
    void ResumeUpdates() { suspended_ = false; }
    bool IsSuspended() const { return suspended_; }

    bool IsEnabled(Command command) const { return enabled_[command]; }
    const std::string& GetRenameText() const { return renameText_; }
    const std::string& GetPasteText() const { return pasteText_; }
    const std::string& GetDeleteText() const { return deleteText_; }
    const std::string& GetCopyText() const { return copyText_; }
    const std::string& GetCutText() const { return cutText_; }
    // Whether the Edit menu's scene items should be the scene submenus (the
    // last Update's selection holds scene values).
    bool SelectionHasScenes() const { return hasScenes_; }
    // The item a paste would drop on (the single selected item of the last
    // Update that had something pending).
    const CTreeItemData& GetPasteTarget() const { return pasteTarget_; }
    bool HasPasteTarget() const { return hasPasteTarget_; }

    // The pending Cut or Copy, owned here for the main window.
    void SetPendingClipboard(std::unique_ptr<IPendingClipboard> pending) { pending_ = std::move(pending); }
    IPendingClipboard* GetPendingClipboard() const { return pending_.get(); }
    std::unique_ptr<IPendingClipboard> TakePendingClipboard() { return std::move(pending_); }

    // The scene-menu test of the selection, on its own.
    static bool ComputeHasScenes(const MenuUpdateContext& context);

private:
    bool StoreAsScene(const MenuUpdateContext& c) const;
    bool StoreScenePresets(const MenuUpdateContext& c) const;
    void Rename(const MenuUpdateContext& c);
    bool Properties(const MenuUpdateContext& c) const;
    void Paste(const MenuUpdateContext& c);
    bool Insert(const MenuUpdateContext& c) const;
    bool Identify(const MenuUpdateContext& c) const;
    void Delete(const MenuUpdateContext& c);
    void Cut(const MenuUpdateContext& c);
    void Copy(const MenuUpdateContext& c);

    std::unique_ptr<IPendingClipboard> pending_;
    std::string renameText_;
    std::string pasteText_;
    std::string deleteText_;
    std::string copyText_;
    std::string cutText_;
    CTreeItemData pasteTarget_;
    bool hasPasteTarget_ = false;
    bool suspended_ = false;
    bool hasScenes_ = false;
    bool enabled_[kCommandCount] = {};
};

}  // namespace shell
