#pragma once

// The program's commands, one row each: the id, the menu text, the two halves
// of its prompt (the status-bar text and the tooltip), its picture and its
// place on the "Main" toolbar. The menus, the toolbar, the string table and the
// art read a command's facts from its row. The product commands of the Insert
// menu and the two product toolbars are the rows of resources/products.h; the
// scene commands and the recent files are id ranges (resources/resource_ids.h).

#include <array>
#include <optional>
#include <string_view>

#include "resources/glyphs.h"
#include "resources/resource_ids.h"

namespace res {

inline constexpr int kNoSlot = -1;

struct CommandRow {
    int id;
    std::string_view menuText;    // with its mnemonic and, after a tab, the key text
    std::string_view statusText;  // shown in the status bar while the item is pointed at
    std::string_view toolTip;
    std::optional<Picture> picture = std::nullopt;
    // The button's position on the "Main" toolbar; a position no row takes is
    // a separator.
    int mainToolbarSlot = kNoSlot;
};

namespace command_rows {

using enum Glyph;
using enum Hue;

// clang-format off
inline constexpr auto kRows = std::to_array<CommandRow>({
    {ID_FILE_NEW, "&New\tCtrl+N", "Start a new, empty network", "New Network",
     Picture{New, 0, kNeutral}, 0},
    {ID_FILE_MERGE_RESTORE, "&Merge / Restore..\tCtrl+M",
     "Restore a network from a file, or merge a file's design into the network", "Merge / Restore",
     Picture{Open, 0, kFolderYellow}, 1},
    {ID_FILE_BACKUP, "&Backup...\tCtrl+B", "Save the network to its file", "Backup",
     Picture{Save, 0, kLoadBlue}, 2},
    {ID_FILE_BACKUP_AS, "Backup &As...", "Save the network to a new file", "Backup As"},
    {ID_FILE_PRINT_SCENES, "&Print Scenes to File\tCtrl+P",
     "Write the scene values of every load to a text file", "Print Scenes to File"},
    {ID_FILE_MRU_FIRST, "Recent File", "Open this network file", "Recent File"},
    {ID_APP_EXIT, "E&xit", "Quit the application; you are asked to save a modified network", "Exit"},

    {ID_EDIT_CUT, "Cu&t\tCtrl+X", "Cut the selection, to be pasted elsewhere", "Cut",
     Picture{Cut, 0, kPanelGrey}, 5},
    {ID_EDIT_COPY, "&Copy\tCtrl+C", "Copy the selection, to be pasted elsewhere", "Copy",
     Picture{Copy, 0, kNeutral}, 6},
    {ID_EDIT_PASTE, "&Paste\tCtrl+V", "Paste the cut or copied items onto the selected item", "Paste",
     Picture{Paste, 0, kInputBrown}, 7},
    {ID_EDIT_DELETE, "&Delete\tDel", "Delete the selection", "Delete",
     Picture{Delete, 0, kAlertRed}, 4},
    {ID_EDIT_RENAME, "Rena&me\tF2", "Rename the selected item", "Rename"},
    {ID_EDIT_RECALL_SCENE, "Recall &Scene", "Recall a scene in the selected loads", "Recall Scene"},
    {ID_EDIT_STORE_AS_SCENE, "Store &As Scene", "Store the present levels of the selected loads as a scene",
     "Store As Scene"},
    {ID_EDIT_STORE_SCENE_PRESETS, "Store Sc&ene Presets",
     "Store the scene presets in the selected loads and sensors", "Store Scene Presets"},
    {ID_EDIT_IDENTIFY, "&Identify\tF3", "Make the selected device show itself on the line", "Identify"},
    {ID_EDIT_PROPERTIES, "P&roperties...\tF4", "Show the properties of the selected device", "Properties"},

    {ID_DRAG_MOVE_HERE, "&Move Here", "Move the dragged items here", "Move Here"},
    {ID_DRAG_COPY_HERE, "&Copy Here", "Copy the dragged items here", "Copy Here"},
    {ID_DRAG_CANCEL, "Cancel", "Cancel the drag", "Cancel"},

    {ID_VIEW_GROUPS_LAYOUT, "&Groups Layout\tCtrl+G", "Show the network by its groups", "Groups Layout"},
    {ID_VIEW_DEVICE_LAYOUT, "&Device Layout\tCtrl+D", "Show the network by its devices", "Device Layout"},
    {ID_VIEW_LOAD_INTERFACES, "&Load Interfaces", "Show or hide the device windows of load interfaces",
     "Load Interfaces"},
    {ID_VIEW_CONTROL_PANELS, "&Control Panels", "Show or hide the device windows of control panels",
     "Control Panels"},
    {ID_VIEW_TOOLBAR_MAIN, "&Main Toolbar", "Show or hide the main toolbar", "Main Toolbar"},
    {ID_VIEW_TOOLBAR_LOADS, "&Load Interfaces", "Show or hide the load interfaces toolbar",
     "Load Interfaces Toolbar"},
    {ID_VIEW_TOOLBAR_CONTROLS, "&Controls", "Show or hide the controls toolbar", "Controls Toolbar"},
    {ID_VIEW_LARGE_ICONS, "Large &Icons", "Show the toolbars with large or small buttons", "Large Icons"},
    {ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar", "Toggle Status Bar"},
    {ID_VIEW_REFRESH, "&Refresh\tF5", "Read the network's devices again", "Refresh",
     Picture{Refresh, 0, kRelayGreen}, 9},

    {ID_INSERT_NO_PRODUCTS, "No products available", "No products are installed", "No products available"},

    // Send Command is on the Tools menu only in the maker's user modes.
    {ID_TOOLS_SEND_COMMAND, "&Send Command", "Send a DALI command by hand", "Send Command"},
    {ID_TOOLS_HISTORY, "&History", "Show the history of the bus traffic", "History",
     Picture{History, 0, kLoadBlue}, 11},
    {ID_TOOLS_CHECK_LOAD_STATUS, "&Check Load Status", "Check the status of every load", "Check Load Status",
     Picture{CheckLoads, 0, kDimmerOrange}, 13},
    {ID_TOOLS_PREFERENCES, "&Preferences...", "Change the program's preferences", "Preferences"},

    {ID_WINDOW_CLOSE_ALL, "&Close All", "Close every device window", "Close All"},
    {ID_WINDOW_CASCADE, "Cascade", "Arrange the device windows so they overlap", "Cascade"},

    {ID_HELP_FINDER, "&Help Topics\tF1", "List the help topics", "Help Topics"},
    {ID_APP_ABOUT, "&About...", "Display program information, version number and copyright", "About"},
});
// clang-format on

}  // namespace command_rows

// The row of a command id; null for an id without one.
constexpr const CommandRow* FindCommand(int id) {
    for (const CommandRow& row : command_rows::kRows) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

// The menu text of a command; empty for an id without a row.
constexpr std::string_view MenuText(int id) {
    const CommandRow* row = FindCommand(id);
    return row ? row->menuText : std::string_view{};
}

namespace command_rows {
constexpr bool EachIdOnce() {
    for (std::size_t i = 0; i < kRows.size(); ++i)
        for (std::size_t j = i + 1; j < kRows.size(); ++j)
            if (kRows[i].id == kRows[j].id) return false;
    return true;
}
static_assert(EachIdOnce(), "a command has one row");

constexpr bool EachRowHasItsTexts() {
    for (const CommandRow& row : kRows)
        if (row.menuText.empty() || row.statusText.empty() || row.toolTip.empty()) return false;
    return true;
}
static_assert(EachRowHasItsTexts(), "a command has its menu text, status text and tooltip");
}  // namespace command_rows

}  // namespace res
