#pragma once

// What the menu resource cannot know: the Insert menu's add-device submenus,
// built from the product tables and the installation's masks; the two scene
// popups; and the user-mode items "Scene 16" and "&Send Command".

#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;

namespace shell {

class ICommandTarget;

class CMenuManager {
public:
    static constexpr int kControlSubmenus = 9;

    // Takes the menu bar built from menu 128: removes the Insert menu's
    // "No products available" item and makes the scene popups of sceneCount items.
    CMenuManager(QMenuBar* menuBar, ICommandTarget* target, int sceneCount);
    virtual ~CMenuManager();
    CMenuManager(const CMenuManager&) = delete;
    CMenuManager& operator=(const CMenuManager&) = delete;

    // The popup at that position of the menu bar, or null.
    QMenu* GetSubMenu(int position) const;
    // Table 0: the "&Load Interface Units" popup (only when it holds an item);
    // table 1: the nine control submenus, each appended even when empty.
    void BuildAddDeviceMenus(uint32_t mask, int table);
    // "Scene 16" in both scene popups in user modes other than 0 and 1.
    void UpdateSceneCount(uint32_t userMode);
    // "&Send Command" at the top of Tools in user modes other than 0 and 1.
    void UpdateSendCommandItem(uint32_t userMode);

    // The Edit menu's "Recall &Scene" and "Store &As Scene": the scene
    // submenus when the selection has scenes, plain commands otherwise. Only
    // while Edit holds its fourteen items. True when the menu changed.
    bool UpdateSceneMenus(bool hasScenes);
    // Whether the Edit menu's scene items are the submenus now.
    bool SceneItemsAreSubmenus() const;

    QMenu* GetStoreScenePopup() const { return storeScene_.get(); }
    QMenu* GetRecallScenePopup() const { return recallScene_.get(); }

private:
    QAction* MakeAction(int id, const QString& text, QObject* parent);

    QMenuBar* menuBar_;
    ICommandTarget* target_;
    std::unique_ptr<QMenu> storeScene_;
    std::unique_ptr<QMenu> recallScene_;
};

}  // namespace shell
