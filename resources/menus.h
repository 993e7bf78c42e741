#pragma once

// Menu 128 (the main window's menu bar), menu 171 (the popup of a right drag)
// and accelerator table 128, as tables. Popups nest by depth: an entry of
// depth d belongs to the last popup of depth d - 1 above it. A command item's
// text is its row's in resources/commands.h.

#include <array>
#include <span>
#include <string_view>

#include "resources/products.h"
#include "resources/resource_ids.h"

namespace res {

enum class MenuKind { Popup, Command, Separator };

struct MenuEntry {
    int depth;
    MenuKind kind;
    int id;                 // command id; 0 for popups and separators
    std::string_view text;  // with mnemonic and, after a tab, the key text
};

struct Accelerator {
    std::string_view keys;  // in the portable key-sequence form ("Ctrl+X")
    int id;
};

std::span<const MenuEntry> MainMenu();
std::span<const MenuEntry> DragAndDropMenu();
std::span<const Accelerator> MainAccelerators();

// Main menu positions that the menu managers use.
inline constexpr int kMenuPosFile = 0;
inline constexpr int kMenuPosEdit = 1;
inline constexpr int kMenuPosView = 2;
inline constexpr int kMenuPosInsert = 3;
inline constexpr int kMenuPosTools = 4;
inline constexpr int kMenuPosWindow = 5;
inline constexpr int kMenuPosHelp = 6;
inline constexpr int kEditMenuItems = 14;

// The titles of the Insert menu's add-device submenus, in the order of
// InsertSubmenu.
inline constexpr std::array<std::string_view, 10> kInsertSubmenuTexts{
    "&Load Interface Units", "Button Control 2&30", "Button Control 2&40",
    "Button Control 5&30",   "&Pellavine",          "S&liders",
    "&Rotary Controls",      "Input &Units",        "&Sensors",
    "&IR Receivers",
};
static_assert(kInsertSubmenuTexts.size() == static_cast<std::size_t>(InsertSubmenu::kIrReceivers) + 1);

}  // namespace res
