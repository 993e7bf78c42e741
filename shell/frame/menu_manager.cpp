#include "shell/frame/menu_manager.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <span>
#include <string>

#include "resources/menus.h"
#include "resources/products.h"
#include "resources/resource_ids.h"
#include "shell/services/command_ui.h"

namespace shell {
namespace {

struct ControlSubmenu {
    const char* title;
    std::span<const int> rows;
};

constexpr std::array kButtons230Rows{0, 1, 2, 3, 4};
constexpr std::array kButtons240Rows{19, 20, 21, 22, 23, 24};
constexpr std::array kButtons530Rows{31, 32, 33, 34, 35, 36, 37, 38};
constexpr std::array kPellavineRows{40, 41, 42};
constexpr std::array kSliderRows{5, 6};
constexpr std::array kRotaryRows{7};
constexpr std::array kInputUnitRows{16, 17, 18, 25, 28, 29, 30};
constexpr std::array kSensorRows{9, 10, 11, 12, 13, 14, 15, 26, 27, 39, 43, 44, 45, 46};
constexpr std::array kIrReceiverRows{8};

const std::array<ControlSubmenu, CMenuManager::kControlSubmenus> kControlSubmenuTable{{
    {"Button Control 2&30", kButtons230Rows},
    {"Button Control 2&40", kButtons240Rows},
    {"Button Control 5&30", kButtons530Rows},
    {"&Pellavine", kPellavineRows},
    {"S&liders", kSliderRows},
    {"&Rotary Controls", kRotaryRows},
    {"Input &Units", kInputUnitRows},
    {"&Sensors", kSensorRows},
    {"&IR Receivers", kIrReceiverRows},
}};

constexpr const char* kLoadSubmenuTitle = "&Load Interface Units";
constexpr int kUserModeLimit = 1;  // modes above this are the maker's
constexpr int kToolsItemsWithoutSend = 3;
constexpr int kToolsItemsWithSend = 4;
constexpr int kRecallScenePosition = 6;
constexpr int kStoreScenePosition = 8;
constexpr const char* kRecallSceneText = "Recall &Scene";
constexpr const char* kStoreAsSceneText = "Store &As Scene";

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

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
    if (QMenu* insert = GetSubMenu(res::kMenuPosInsert); insert && !insert->actions().isEmpty()) {
        QAction* first = insert->actions().front();
        insert->removeAction(first);
        delete first;
    }
    storeScene_ = std::make_unique<QMenu>(QString::fromLatin1(kStoreAsSceneText));
    recallScene_ = std::make_unique<QMenu>(QString::fromLatin1(kRecallSceneText));
    for (int n = 1; n <= sceneCount; ++n) {
        const QString text = QStringLiteral("Scene %1").arg(n);
        storeScene_->addAction(MakeAction(res::ID_STORE_SCENE_FIRST + n - 1, text, storeScene_.get()));
        recallScene_->addAction(MakeAction(res::ID_RECALL_SCENE_FIRST + n - 1, text, recallScene_.get()));
    }
}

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
        auto* popup = new QMenu(QString::fromLatin1(kLoadSubmenuTitle), insert);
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
        for (const ControlSubmenu& sub : kControlSubmenuTable) {
            auto* popup = new QMenu(QString::fromLatin1(sub.title), insert);
            for (int row : sub.rows) {
                if (!res::IsProductOffered(mask, 1, row)) continue;
                const res::ProductRow& p = res::kControlProductTable[static_cast<std::size_t>(row)];
                popup->addAction(MakeAction(p.commandId, Text(p.text), popup));
            }
            insert->addMenu(popup);
        }
    }
}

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
        if (s == last) delete FindAction(storeScene_.get(), storeId);
        if (r == last) delete FindAction(recallScene_.get(), recallId);
    }
}

void CMenuManager::UpdateSendCommandItem(uint32_t userMode) {
    QMenu* tools = GetSubMenu(res::kMenuPosTools);
    if (tools == nullptr) return;
    const auto count = tools->actions().size();
    if (userMode > kUserModeLimit && count == kToolsItemsWithoutSend) {
        QAction* send = MakeAction(res::ID_TOOLS_SEND_COMMAND, Text(res::kSendCommandText), tools);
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
        QAction* a = edit->actions().at(kRecallScenePosition + n);
        edit->removeAction(a);
        // A submenu's action belongs to its popup; a plain command's to the menu.
        if (a->menu() == nullptr) delete a;
    }
    auto insertAt = [edit](int position, QAction* action) {
        const QList<QAction*> items = edit->actions();
        edit->insertAction(position < items.size() ? items.at(position) : nullptr, action);
    };
    if (hasScenes) {
        insertAt(kRecallScenePosition, recallScene_->menuAction());
        insertAt(kStoreScenePosition, storeScene_->menuAction());
    } else {
        insertAt(kRecallScenePosition,
                 MakeAction(res::ID_EDIT_RECALL_SCENE, QString::fromLatin1(kRecallSceneText), edit));
        insertAt(kStoreScenePosition,
                 MakeAction(res::ID_EDIT_STORE_AS_SCENE, QString::fromLatin1(kStoreAsSceneText), edit));
    }
    return true;
}

}  // namespace shell
