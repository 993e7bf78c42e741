#pragma once

// The program's resource and command ids. The numbers are the ones the menus,
// accelerators, toolbars, string tables, help topics and stored settings of
// the program have always used; keep them.

namespace res {

// ---- the main window (menu, accelerators, title, "Main" toolbar) ----
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDR_DRAG_AND_DROP = 171;  // the popup of a right drag

// ---- toolbars (small / large) ----
inline constexpr int IDR_TOOLBAR_MAIN_SMALL = 128;
inline constexpr int IDR_TOOLBAR_MAIN_LARGE = 724;
inline constexpr int IDR_TOOLBAR_LOADS_SMALL = 763;
inline constexpr int IDR_TOOLBAR_LOADS_LARGE = 771;
inline constexpr int IDR_TOOLBAR_CONTROLS_SMALL = 242;
inline constexpr int IDR_TOOLBAR_CONTROLS_LARGE = 725;

// ---- bitmaps and icons ----
inline constexpr int IDB_DEVICE_IMAGES = 132;  // 84 images of 16 x 16
inline constexpr int IDB_STATUS_IMAGES = 785;  // offline, online
inline constexpr int IDI_HISTORY = 141;        // the history window's small icon

// ---- status bar ----
inline constexpr int ID_SEPARATOR = 0;
inline constexpr int AFX_IDS_IDLEMESSAGE = 57345;  // "For Help, press F1"
inline constexpr int ID_INDICATOR_STATUS = 103;
inline constexpr int ID_INDICATOR_PORT = 104;

// ---- File ----
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_MERGE_RESTORE = 57601;  // the framework's "open"
inline constexpr int ID_FILE_BACKUP = 32842;
inline constexpr int ID_FILE_BACKUP_AS = 32843;
inline constexpr int ID_FILE_PRINT_SCENES = 33025;
inline constexpr int ID_FILE_MRU_FIRST = 57616;
inline constexpr int ID_FILE_MRU_LAST = 57631;
inline constexpr int ID_APP_EXIT = 57665;

// ---- Edit ----
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_DELETE = 32781;
inline constexpr int ID_EDIT_RENAME = 32795;
inline constexpr int ID_EDIT_PROPERTIES = 32797;
inline constexpr int ID_EDIT_STORE_AS_SCENE = 32890;
inline constexpr int ID_EDIT_RECALL_SCENE = 32947;
inline constexpr int ID_EDIT_STORE_SCENE_PRESETS = 32912;
inline constexpr int ID_EDIT_IDENTIFY = 32909;
inline constexpr int ID_STORE_SCENE_FIRST = 32859;   // "Scene 1" .. "Scene 16"
inline constexpr int ID_RECALL_SCENE_FIRST = 32949;  // "Scene 1" .. "Scene 16"
inline constexpr int kScenePopupItems = 16;

// ---- drag and drop popup (menu 171) ----
inline constexpr int ID_DRAG_MOVE_HERE = 32944;
inline constexpr int ID_DRAG_COPY_HERE = 32945;
inline constexpr int ID_DRAG_CANCEL = 32943;

// ---- View ----
inline constexpr int ID_VIEW_GROUPS_LAYOUT = 32779;
inline constexpr int ID_VIEW_DEVICE_LAYOUT = 32849;
inline constexpr int ID_VIEW_LOAD_INTERFACES = 32904;
inline constexpr int ID_VIEW_CONTROL_PANELS = 32905;
inline constexpr int ID_VIEW_TOOLBAR_MAIN = 32895;
inline constexpr int ID_VIEW_TOOLBAR_LOADS = 32984;
inline constexpr int ID_VIEW_TOOLBAR_CONTROLS = 32983;
inline constexpr int ID_VIEW_LARGE_ICONS = 32913;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;
inline constexpr int ID_VIEW_REFRESH = 32834;

// ---- Insert: the "No products available" item of the resource ----
inline constexpr int ID_INSERT_NO_PRODUCTS = 32798;

// ---- Tools ----
inline constexpr int ID_TOOLS_SEND_COMMAND = 32844;
inline constexpr int ID_TOOLS_HISTORY = 32782;
inline constexpr int ID_TOOLS_CHECK_LOAD_STATUS = 106;
inline constexpr int ID_TOOLS_PREFERENCES = 32851;

// ---- Window ----
inline constexpr int ID_WINDOW_CLOSE_ALL = 32786;
inline constexpr int ID_WINDOW_CASCADE = 57650;

// ---- Help ----
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_HELP_FINDER = 57667;   // "&Help Topics\tF1"
inline constexpr int ID_HELP = 57670;          // F1 outside a menu
inline constexpr int ID_CONTEXT_HELP = 57669;  // Shift+F1
inline constexpr int ID_DEFAULT_HELP = 57671;

}  // namespace res
