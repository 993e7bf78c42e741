#include "resources/menus.h"

namespace res {
namespace {

using enum MenuKind;

constexpr std::array kMainMenu = std::to_array<MenuEntry>({
    {0, Popup, 0, "&File"},
    {1, Command, ID_FILE_NEW, "&New\tCtrl+N"},
    {1, Command, ID_FILE_MERGE_RESTORE, "&Merge / Restore..\tCtrl+M"},
    {1, Command, ID_FILE_BACKUP, "&Backup...\tCtrl+B"},
    {1, Command, ID_FILE_BACKUP_AS, "Backup &As..."},
    {1, Separator, 0, ""},
    {1, Command, ID_FILE_PRINT_SCENES, "&Print Scenes to File\tCtrl+P"},
    {1, Separator, 0, ""},
    {1, Command, ID_FILE_MRU_FIRST, "Recent File"},
    {1, Separator, 0, ""},
    {1, Command, ID_APP_EXIT, "E&xit"},

    {0, Popup, 0, "&Edit"},
    {1, Command, ID_EDIT_CUT, "Cu&t\tCtrl+X"},
    {1, Command, ID_EDIT_COPY, "&Copy\tCtrl+C"},
    {1, Command, ID_EDIT_PASTE, "&Paste\tCtrl+V"},
    {1, Command, ID_EDIT_DELETE, "&Delete\tDel"},
    {1, Command, ID_EDIT_RENAME, "Rena&me\tF2"},
    {1, Separator, 0, ""},
    {1, Command, ID_EDIT_RECALL_SCENE, "Recall &Scene"},
    {1, Separator, 0, ""},
    {1, Command, ID_EDIT_STORE_AS_SCENE, "Store &As Scene"},
    {1, Separator, 0, ""},
    {1, Command, ID_EDIT_STORE_SCENE_PRESETS, "Store Sc&ene Presets"},
    {1, Separator, 0, ""},
    {1, Command, ID_EDIT_IDENTIFY, "&Identify\tF3"},
    {1, Command, ID_EDIT_PROPERTIES, "P&roperties...\tF4"},

    {0, Popup, 0, "&View"},
    {1, Popup, 0, "Tree &Layout"},
    {2, Command, ID_VIEW_GROUPS_LAYOUT, "&Groups Layout\tCtrl+G"},
    {2, Command, ID_VIEW_DEVICE_LAYOUT, "&Device Layout\tCtrl+D"},
    {1, Separator, 0, ""},
    {1, Command, ID_VIEW_LOAD_INTERFACES, "&Load Interfaces"},
    {1, Command, ID_VIEW_CONTROL_PANELS, "&Control Panels"},
    {1, Separator, 0, ""},
    {1, Popup, 0, "&Toolbar"},
    {2, Command, ID_VIEW_TOOLBAR_MAIN, "&Main Toolbar"},
    {2, Command, ID_VIEW_TOOLBAR_LOADS, "&Load Interfaces"},
    {2, Command, ID_VIEW_TOOLBAR_CONTROLS, "&Controls"},
    {1, Command, ID_VIEW_LARGE_ICONS, "Large &Icons"},
    {1, Command, ID_VIEW_STATUS_BAR, "&Status Bar"},
    {1, Separator, 0, ""},
    {1, Command, ID_VIEW_REFRESH, "&Refresh\tF5"},

    {0, Popup, 0, "&Insert"},
    {1, Command, ID_INSERT_NO_PRODUCTS, kNoProductsText},

    {0, Popup, 0, "&Tools"},
    {1, Command, ID_TOOLS_HISTORY, "&History"},
    {1, Command, ID_TOOLS_CHECK_LOAD_STATUS, "&Check Load Status"},
    {1, Command, ID_TOOLS_PREFERENCES, "&Preferences..."},

    {0, Popup, 0, "&Window"},
    {1, Command, ID_WINDOW_CLOSE_ALL, "&Close All"},
    {1, Command, ID_WINDOW_CASCADE, "Cascade"},

    {0, Popup, 0, "&Help"},
    {1, Command, ID_HELP_FINDER, "&Help Topics\tF1"},
    {1, Separator, 0, ""},
    {1, Command, ID_APP_ABOUT, "&About..."},
});

constexpr std::array kDragAndDropMenu = std::to_array<MenuEntry>({
    {0, Popup, 0, "_DRAG_AND_DROP"},
    {1, Command, ID_DRAG_MOVE_HERE, "&Move Here"},
    {1, Command, ID_DRAG_COPY_HERE, "&Copy Here"},
    {1, Separator, 0, ""},
    {1, Command, ID_DRAG_CANCEL, "Cancel"},
});

constexpr std::array kAccelerators = std::to_array<Accelerator>({
    {"Ctrl+N", ID_FILE_NEW},
    {"Ctrl+M", ID_FILE_MERGE_RESTORE},
    {"Ctrl+B", ID_FILE_BACKUP},
    {"Ctrl+P", ID_FILE_PRINT_SCENES},
    {"Ctrl+X", ID_EDIT_CUT},
    {"Shift+Del", ID_EDIT_CUT},
    {"Ctrl+C", ID_EDIT_COPY},
    {"Ctrl+Ins", ID_EDIT_COPY},
    {"Ctrl+V", ID_EDIT_PASTE},
    {"Shift+Ins", ID_EDIT_PASTE},
    {"Del", ID_EDIT_DELETE},
    {"Ctrl+Del", ID_EDIT_DELETE},
    {"F2", ID_EDIT_RENAME},
    {"F3", ID_EDIT_IDENTIFY},
    {"F4", ID_EDIT_PROPERTIES},
    {"F5", ID_VIEW_REFRESH},
    {"Ctrl+G", ID_VIEW_GROUPS_LAYOUT},
    {"Ctrl+D", ID_VIEW_DEVICE_LAYOUT},
    {"F1", ID_HELP},
    {"Shift+F1", ID_CONTEXT_HELP},
});

// The Edit popup holds the fourteen items the scene switch counts on.
constexpr int CountEditItems() {
    int n = 0;
    bool inEdit = false;
    for (const MenuEntry& e : kMainMenu) {
        if (e.depth == 0)
            inEdit = e.text == "&Edit";
        else if (inEdit && e.depth == 1)
            ++n;
    }
    return n;
}
static_assert(CountEditItems() == kEditMenuItems);

}  // namespace

std::span<const MenuEntry> MainMenu() { return kMainMenu; }
std::span<const MenuEntry> DragAndDropMenu() { return kDragAndDropMenu; }
std::span<const Accelerator> MainAccelerators() { return kAccelerators; }

}  // namespace res
