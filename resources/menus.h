#pragma once

// Menu 128 (the main window's menu bar), menu 171 (the popup of a right drag)
// and accelerator table 128, as tables. Popups nest by depth: an entry of
// depth d belongs to the last popup of depth d - 1 above it. A command item's
// text is its row's in resources/commands.h.

#include <array>
#include <span>
#include <string_view>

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

}  // namespace res
