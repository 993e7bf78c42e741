/*
 * Changes the menus of a menu bar that is already built, finding each popup by its position in the
 * bar. The constructor drops the first Insert item and fills two scene popups; the add-device
 * submenus are then appended to Insert, one product table per call. The update methods first
 * compare the menu's present state with the wanted one, so repeating a call with the same argument
 * changes nothing. The manager owns the scene popups and lends their menu actions to Edit, and new
 * commands go to one shared target.
 */
#include "shell/frame/menu_manager.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <string>

#include "resources/commands.h"
#include "resources/menus.h"
#include "resources/products.h"
#include "resources/resource_ids.h"
#include "shell/services/command_ui.h"

namespace shell {
namespace {

constexpr int kUserModeLimit = 1;  // modes above this are the maker's
constexpr int kToolsItemsWithoutSend = 3;
constexpr int kToolsItemsWithSend = 4;
// Both positions count from 0 in the full Edit menu, with one other item between them at 7.
constexpr int kRecallScenePosition = 6;
constexpr int kStoreScenePosition = 8;

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The control submenus follow the load submenu.
constexpr int kFirstControlSubmenu = static_cast<int>(res::InsertSubmenu::kButtons230);
// Stops the build if the submenu texts and the number of control submenus drift apart, because
// BuildAddDeviceMenus uses each number in this range as an index into those texts.
static_assert(kFirstControlSubmenu + CMenuManager::kControlSubmenus == res::kInsertSubmenuTexts.size());

QString SubmenuText(res::InsertSubmenu submenu) {
    return Text(res::kInsertSubmenuTexts[static_cast<std::size_t>(submenu)]);
}

// Looks only at the menu's own items, not into submenus. A null result may go straight to delete,
// which ignores it.
QAction* FindAction(QMenu* menu, int id) {
    if (menu == nullptr) return nullptr;
    for (QAction* a : menu->actions()) {
        if (CommandId(a) == id) return a;
    }
    return nullptr;
}

}  // namespace

CMenuManager::CMenuManager(QMenuBar* menuBar, ICommandTarget* target, int sceneCount)
    : menuBar_(menuBar), target_(target) {
    // Whatever stands first in Insert is taken out, so the add-device submenus must not be there
    // yet.
    if (QMenu* insert = GetSubMenu(res::kMenuPosInsert); insert && !insert->actions().isEmpty()) {
        QAction* first = insert->actions().front();
        insert->removeAction(first);
        delete first;
    }
    storeScene_ = std::make_unique<QMenu>(Text(res::MenuText(res::ID_EDIT_STORE_AS_SCENE)));
    recallScene_ = std::make_unique<QMenu>(Text(res::MenuText(res::ID_EDIT_RECALL_SCENE)));
    for (int n = 1; n <= sceneCount; ++n) {
        // Ids run on from the first one: Scene 3 gets the first id plus 2, in both popups.
        const QString text = QStringLiteral("Scene %1").arg(n);
        storeScene_->addAction(MakeAction(res::ID_STORE_SCENE_FIRST + n - 1, text, storeScene_.get()));
        recallScene_->addAction(MakeAction(res::ID_RECALL_SCENE_FIRST + n - 1, text, recallScene_.get()));
    }
}

// Defined here because the header only forward-declares QMenu, and unique_ptr needs the complete
// type to delete it.
CMenuManager::~CMenuManager() = default;

QAction* CMenuManager::MakeAction(int id, const QString& text, QObject* parent) {
    return MakeCommandAction(id, text, parent, target_);
}

QMenu* CMenuManager::GetSubMenu(int position) const {
    if (menuBar_ == nullptr) return nullptr;
    const QList<QAction*> tops = menuBar_->actions();
    if (position < 0 || position >= tops.size()) return nullptr;
    return tops[position]->menu();
}

void CMenuManager::BuildAddDeviceMenus(uint32_t mask, int table) {
    QMenu* insert = GetSubMenu(res::kMenuPosInsert);
    if (insert == nullptr) return;
    if (table == 0) {
        // Insert owns the popup as its parent, since addMenu does not take ownership.
        auto* popup = new QMenu(SubmenuText(res::InsertSubmenu::kLoadInterfaceUnits), insert);
        for (std::size_t row = 0; row < res::kLoadProductTable.size(); ++row) {
            if (!res::IsProductOffered(mask, 0, static_cast<int>(row))) continue;
            const res::ProductRow& p = res::kLoadProductTable[row];
            popup->addAction(MakeAction(p.commandId, Text(p.text), popup));
        }
        if (popup->actions().isEmpty()) {
            delete popup;
        } else {
            insert->addMenu(popup);
        }
    } else if (table == 1) {
        for (int sub = kFirstControlSubmenu; sub < kFirstControlSubmenu + kControlSubmenus; ++sub) {
            const auto submenu = static_cast<res::InsertSubmenu>(sub);
            auto* popup = new QMenu(SubmenuText(submenu), insert);
            for (std::size_t row = 0; row < res::kControlProductTable.size(); ++row) {
                const res::ProductRow& p = res::kControlProductTable[row];
                if (p.submenu != submenu || !res::IsProductOffered(mask, 1, static_cast<int>(row))) continue;
                popup->addAction(MakeAction(p.commandId, Text(p.text), popup));
            }
            insert->addMenu(popup);
        }
    }
}

// Only the last scene item comes and goes. A popup one item short gains it and a full one loses
// it; any other size is left alone, so the constructor's sceneCount must be one of these two.
void CMenuManager::UpdateSceneCount(uint32_t userMode) {
    const int last = res::kScenePopupItems;
    const int storeId = res::ID_STORE_SCENE_FIRST + last - 1;
    const int recallId = res::ID_RECALL_SCENE_FIRST + last - 1;
    const QString text = QStringLiteral("Scene %1").arg(last);
    const auto s = storeScene_->actions().size();
    const auto r = recallScene_->actions().size();
    if (userMode > kUserModeLimit) {
        if (s == last - 1) storeScene_->addAction(MakeAction(storeId, text, storeScene_.get()));
        if (r == last - 1) recallScene_->addAction(MakeAction(recallId, text, recallScene_.get()));
    } else {
        // Deleting a QAction also takes it out of the menu that shows it.
        if (s == last) delete FindAction(storeScene_.get(), storeId);
        if (r == last) delete FindAction(recallScene_.get(), recallId);
    }
}

void CMenuManager::UpdateSendCommandItem(uint32_t userMode) {
    QMenu* tools = GetSubMenu(res::kMenuPosTools);
    if (tools == nullptr) return;
    const auto count = tools->actions().size();
    // The item count tells whether the send item is there: 3 without it, 4 with it. If Tools gets
    // another fixed item, both constants must change or neither branch will apply.
    if (userMode > kUserModeLimit && count == kToolsItemsWithoutSend) {
        QAction* send =
            MakeAction(res::ID_TOOLS_SEND_COMMAND, Text(res::MenuText(res::ID_TOOLS_SEND_COMMAND)), tools);
        tools->insertAction(tools->actions().front(), send);
    } else if (userMode <= kUserModeLimit && count == kToolsItemsWithSend) {
        delete FindAction(tools, res::ID_TOOLS_SEND_COMMAND);
    }
}

bool CMenuManager::SceneItemsAreSubmenus() const {
    QMenu* edit = GetSubMenu(res::kMenuPosEdit);
    if (edit == nullptr || edit->actions().size() != res::kEditMenuItems) return false;
    return edit->actions().at(kRecallScenePosition)->menu() != nullptr;
}

bool CMenuManager::UpdateSceneMenus(bool hasScenes) {
    QMenu* edit = GetSubMenu(res::kMenuPosEdit);
    if (edit == nullptr || edit->actions().size() != res::kEditMenuItems) return false;
    QAction* recall = edit->actions().at(kRecallScenePosition);
    const bool submenus = CommandId(recall) != res::ID_EDIT_RECALL_SCENE && recall->menu() != nullptr;
    if (submenus == hasScenes) return false;
    if (hasScenes && (storeScene_ == nullptr || recallScene_ == nullptr)) return false;
    // Out go the two scene items (positions 6 and, after the shift, 7).
    for (int n = 0; n < 2; ++n) {
        // Recall is at 6, a neighbour at 7 and store at 8. Removing 6 moves the neighbour to 6 and
        // store to 7, where the second pass finds it.
        QAction* a = edit->actions().at(kRecallScenePosition + n);
        edit->removeAction(a);
        // A submenu's action belongs to its popup; a plain command's to the menu.
        if (a->menu() == nullptr) delete a;
    }
    auto insertAt = [edit](int position, QAction* action) {
        // The list is read afresh on each call: only when recall is back at 6 and the neighbour at
        // 7 is 8 the right place for store. Past the end, a null neighbour makes insertAction
        // append.
        const QList<QAction*> items = edit->actions();
        edit->insertAction(position < items.size() ? items.at(position) : nullptr, action);
    };
    if (hasScenes) {
        insertAt(kRecallScenePosition, recallScene_->menuAction());
        insertAt(kStoreScenePosition, storeScene_->menuAction());
    } else {
        insertAt(kRecallScenePosition,
                 MakeAction(res::ID_EDIT_RECALL_SCENE, Text(res::MenuText(res::ID_EDIT_RECALL_SCENE)), edit));
        insertAt(kStoreScenePosition, MakeAction(res::ID_EDIT_STORE_AS_SCENE,
                                                 Text(res::MenuText(res::ID_EDIT_STORE_AS_SCENE)), edit));
    }
    return true;
}

}  // namespace shell
