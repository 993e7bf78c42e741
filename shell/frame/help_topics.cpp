#include "shell/frame/help_topics.h"

#include <algorithm>
#include <array>

#include "resources/menus.h"
#include "resources/products.h"
#include "resources/resource_ids.h"
#include "shell/services/help_service.h"

namespace shell {
namespace {

// The page of each popup of the menu bar, by its position.
constexpr std::array kPopupTopics{
    kFileMenuTopic,  kEditMenuTopic,   kViewMenuTopic, kInsertMenuTopic,
    kToolsMenuTopic, kWindowMenuTopic, kHelpMenuTopic,
};
static_assert(kPopupTopics[res::kMenuPosFile] == kFileMenuTopic);
static_assert(kPopupTopics[res::kMenuPosEdit] == kEditMenuTopic);
static_assert(kPopupTopics[res::kMenuPosView] == kViewMenuTopic);
static_assert(kPopupTopics[res::kMenuPosInsert] == kInsertMenuTopic);
static_assert(kPopupTopics[res::kMenuPosTools] == kToolsMenuTopic);
static_assert(kPopupTopics[res::kMenuPosWindow] == kWindowMenuTopic);
static_assert(kPopupTopics[res::kMenuPosHelp] == kHelpMenuTopic);

constexpr int kNoPopup = -1;

bool IsProductCommand(int id) {
    const auto has = [id](const auto& table) {
        return std::any_of(table.begin(), table.end(),
                           [id](const res::ProductRow& r) { return r.commandId == id; });
    };
    return has(res::kLoadProductTable) || has(res::kControlProductTable);
}

// The position of the menu-bar popup a command is on: its item's in the menu
// table, or where the menu manager puts the items it makes (the recent files
// on File, Send Command on Tools, the products on Insert's submenus). The scene
// popups' items and any other id are on none.
int PopupOf(int id) {
    if (id > res::ID_FILE_MRU_FIRST && id <= res::ID_FILE_MRU_LAST) id = res::ID_FILE_MRU_FIRST;
    if (id == res::ID_TOOLS_SEND_COMMAND) return res::kMenuPosTools;
    if (IsProductCommand(id)) return res::kMenuPosInsert;
    int popup = kNoPopup;
    for (const res::MenuEntry& entry : res::MainMenu()) {
        if (entry.depth == 0) ++popup;
        if (entry.kind == res::MenuKind::Command && entry.id == id) return popup;
    }
    return kNoPopup;
}

}  // namespace

std::string_view HelpTopicForId(int id) {
    if (id == 0) return kHelpContentsTopic;
    const int popup = PopupOf(id);
    return popup == kNoPopup ? kHelpContentsTopic : kPopupTopics[static_cast<std::size_t>(popup)];
}

std::vector<std::string_view> MenuHelpTopics() {
    std::vector<std::string_view> topics{kHelpContentsTopic};
    topics.insert(topics.end(), kPopupTopics.begin(), kPopupTopics.end());
    return topics;
}

}  // namespace shell
