/*
 * Builds the menu bar, the right-drag popup and the accelerator table as flat compile-time arrays
 * and hands them out as read-only spans. Command items carry only a depth and an id here, and
 * their text is looked up by that id, so a wording change belongs in the command rows. Nesting
 * comes from depth and order alone, which means that moving a line can move it to another popup.
 * The constexpr checks after the tables compare them with the command rows and with each other,
 * and a mismatch stops the build.
 */
#include "resources/menus.h"

#include "resources/commands.h"

namespace res {
namespace {

using enum MenuKind;

// A command item: its text is its command row's.
constexpr MenuEntry Item(int depth, int id) { return {depth, Command, id, MenuText(id)}; }

// clang-format off
constexpr std::array kMainMenu = std::to_array<MenuEntry>({
    {0, Popup, 0, "&File"},
    Item(1, ID_FILE_NEW),
    Item(1, ID_FILE_MERGE_RESTORE),
    Item(1, ID_FILE_BACKUP),
    Item(1, ID_FILE_BACKUP_AS),
    {1, Separator, 0, ""},
    Item(1, ID_FILE_PRINT_SCENES),
    {1, Separator, 0, ""},
    Item(1, ID_FILE_MRU_FIRST),
    {1, Separator, 0, ""},
    Item(1, ID_APP_EXIT),

    {0, Popup, 0, "&Edit"},
    Item(1, ID_EDIT_CUT),
    Item(1, ID_EDIT_COPY),
    Item(1, ID_EDIT_PASTE),
    Item(1, ID_EDIT_DELETE),
    Item(1, ID_EDIT_RENAME),
    {1, Separator, 0, ""},
    Item(1, ID_EDIT_RECALL_SCENE),
    {1, Separator, 0, ""},
    Item(1, ID_EDIT_STORE_AS_SCENE),
    {1, Separator, 0, ""},
    Item(1, ID_EDIT_STORE_SCENE_PRESETS),
    {1, Separator, 0, ""},
    Item(1, ID_EDIT_IDENTIFY),
    Item(1, ID_EDIT_PROPERTIES),

    {0, Popup, 0, "&View"},
    {1, Popup, 0, "Tree &Layout"},
    Item(2, ID_VIEW_GROUPS_LAYOUT),
    Item(2, ID_VIEW_DEVICE_LAYOUT),
    {1, Separator, 0, ""},
    Item(1, ID_VIEW_LOAD_INTERFACES),
    Item(1, ID_VIEW_CONTROL_PANELS),
    {1, Separator, 0, ""},
    {1, Popup, 0, "&Toolbar"},
    Item(2, ID_VIEW_TOOLBAR_MAIN),
    Item(2, ID_VIEW_TOOLBAR_LOADS),
    Item(2, ID_VIEW_TOOLBAR_CONTROLS),
    Item(1, ID_VIEW_LARGE_ICONS),
    Item(1, ID_VIEW_STATUS_BAR),
    {1, Separator, 0, ""},
    Item(1, ID_VIEW_REFRESH),

    {0, Popup, 0, "&Insert"},
    Item(1, ID_INSERT_NO_PRODUCTS),

    {0, Popup, 0, "&Tools"},
    Item(1, ID_TOOLS_HISTORY),
    Item(1, ID_TOOLS_CHECK_LOAD_STATUS),
    Item(1, ID_TOOLS_PREFERENCES),

    {0, Popup, 0, "&Window"},
    Item(1, ID_WINDOW_CLOSE_ALL),
    Item(1, ID_WINDOW_CASCADE),

    {0, Popup, 0, "&Help"},
    Item(1, ID_HELP_FINDER),
    {1, Separator, 0, ""},
    Item(1, ID_APP_ABOUT),
});

// The popup at depth 0 is the root that holds the items, and its text is an ordinary string in the
// table.
constexpr std::array kDragAndDropMenu = std::to_array<MenuEntry>({
    {0, Popup, 0, "_DRAG_AND_DROP"},
    Item(1, ID_DRAG_MOVE_HERE),
    Item(1, ID_DRAG_COPY_HERE),
    {1, Separator, 0, ""},
    Item(1, ID_DRAG_CANCEL),
});

// clang-format on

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
    // Separators count too: ten commands and four separators make the fourteen.
    int n = 0;
    bool inEdit = false;
    for (const MenuEntry& e : kMainMenu) {
        // Each depth 0 entry switches the flag on or off, so counting stops at the next top-level
        // popup. Entries at depth 2 would not be counted.
        if (e.depth == 0)
            inEdit = e.text == "&Edit";
        else if (inEdit && e.depth == 1)
            ++n;
    }
    return n;
}
// Adding or removing an Edit entry, even a separator, fails here until kEditMenuItems is changed
// with it.
static_assert(CountEditItems() == kEditMenuItems);

// Every command item has a row.
template <std::size_t N>
constexpr bool EachItemHasRow(const std::array<MenuEntry, N>& menu) {
    // Popups and separators carry id 0 and are passed over by their kind.
    for (const MenuEntry& e : menu)
        if (e.kind == Command && FindCommand(e.id) == nullptr) return false;
    return true;
}
static_assert(EachItemHasRow(kMainMenu));
static_assert(EachItemHasRow(kDragAndDropMenu));

// The key a menu item shows after its tab is a key of the accelerator table
// for its command; F1 is the framework's help key.
constexpr bool EachShownKeyWorks() {
    for (const MenuEntry& e : kMainMenu) {
        const std::size_t tab = e.text.find('\t');
        // This must come before the substr below: npos + 1 wraps to 0, and the whole text would be
        // taken for a key.
        if (e.kind != Command || tab == std::string_view::npos) continue;
        const std::string_view keys = e.text.substr(tab + 1);
        // The help topics item shows F1, but the accelerator table binds F1 to ID_HELP, so 57667
        // is looked up as 57670.
        const int id = e.id == ID_HELP_FINDER && keys == "F1" ? ID_HELP : e.id;
        bool found = false;
        // Key and id must match in the same row. A command may have several keys, as Cut has
        // Ctrl+X and Shift+Del, and showing one of them is enough.
        for (const Accelerator& a : kAccelerators) found = found || (a.keys == keys && a.id == id);
        if (!found) return false;
    }
    return true;
}
// Only the direction from menu to table is checked; a key that no menu item shows, such as
// Shift+F1, passes.
static_assert(EachShownKeyWorks());

}  // namespace

// The spans view arrays of static storage, so they stay valid for the whole run and callers need
// not copy them.
std::span<const MenuEntry> MainMenu() { return kMainMenu; }
std::span<const MenuEntry> DragAndDropMenu() { return kDragAndDropMenu; }
std::span<const Accelerator> MainAccelerators() { return kAccelerators; }

}  // namespace res
