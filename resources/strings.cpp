#include "resources/strings.h"

#include <array>

#include "resources/products.h"
#include "resources/resource_ids.h"

namespace res {
namespace {

struct StringEntry {
    int id;
    std::string_view text;
};

constexpr std::array kStrings = std::to_array<StringEntry>({
    {IDR_MAINFRAME, "CorvalaQuorell"},
    {AFX_IDS_IDLEMESSAGE, "For Help, press F1"},
    {ID_INDICATOR_STATUS, "Status: Online or Offline"},
    {ID_INDICATOR_PORT, "The Serial Port which is connected to the Dali Network"},

    {ID_FILE_NEW, "Start a new, empty network\nNew Network"},
    {ID_FILE_MERGE_RESTORE,
     "Restore a network from a file, or merge a file's design into the network\nMerge / Restore"},
    {ID_FILE_BACKUP, "Save the network to its file\nBackup"},
    {ID_FILE_BACKUP_AS, "Save the network to a new file\nBackup As"},
    {ID_FILE_PRINT_SCENES, "Write the scene values of every load to a text file\nPrint Scenes to File"},
    {ID_FILE_MRU_FIRST, "Open this network file\nRecent File"},
    {ID_APP_EXIT, "Quit the application; you are asked to save a modified network\nExit"},

    {ID_EDIT_CUT, "Cut the selection, to be pasted elsewhere\nCut"},
    {ID_EDIT_COPY, "Copy the selection, to be pasted elsewhere\nCopy"},
    {ID_EDIT_PASTE, "Paste the cut or copied items onto the selected item\nPaste"},
    {ID_EDIT_DELETE, "Delete the selection\nDelete"},
    {ID_EDIT_RENAME, "Rename the selected item\nRename"},
    {ID_EDIT_PROPERTIES, "Show the properties of the selected device\nProperties"},
    {ID_EDIT_RECALL_SCENE, "Recall a scene in the selected loads\nRecall Scene"},
    {ID_EDIT_STORE_AS_SCENE, "Store the present levels of the selected loads as a scene\nStore As Scene"},
    {ID_EDIT_STORE_SCENE_PRESETS,
     "Store the scene presets in the selected loads and sensors\nStore Scene Presets"},
    {ID_EDIT_IDENTIFY, "Make the selected device show itself on the line\nIdentify"},
    {ID_DRAG_MOVE_HERE, "Move the dragged items here\nMove Here"},
    {ID_DRAG_COPY_HERE, "Copy the dragged items here\nCopy Here"},
    {ID_DRAG_CANCEL, "Cancel the drag\nCancel"},

    {ID_VIEW_GROUPS_LAYOUT, "Show the network by its groups\nGroups Layout"},
    {ID_VIEW_DEVICE_LAYOUT, "Show the network by its devices\nDevice Layout"},
    {ID_VIEW_LOAD_INTERFACES, "Show or hide the device windows of load interfaces\nLoad Interfaces"},
    {ID_VIEW_CONTROL_PANELS, "Show or hide the device windows of control panels\nControl Panels"},
    {ID_VIEW_TOOLBAR_MAIN, "Show or hide the main toolbar\nMain Toolbar"},
    {ID_VIEW_TOOLBAR_LOADS, "Show or hide the load interfaces toolbar\nLoad Interfaces Toolbar"},
    {ID_VIEW_TOOLBAR_CONTROLS, "Show or hide the controls toolbar\nControls Toolbar"},
    {ID_VIEW_LARGE_ICONS, "Show the toolbars with large or small buttons\nLarge Icons"},
    {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle Status Bar"},
    {ID_VIEW_REFRESH, "Read the network's devices again\nRefresh"},

    {ID_TOOLS_SEND_COMMAND, "Send a DALI command by hand\nSend Command"},
    {ID_TOOLS_HISTORY, "Show the history of the bus traffic\nHistory"},
    {ID_TOOLS_CHECK_LOAD_STATUS, "Check the status of every load\nCheck Load Status"},
    {ID_TOOLS_PREFERENCES, "Change the program's preferences\nPreferences"},

    {ID_WINDOW_CLOSE_ALL, "Close every device window\nClose All"},
    {ID_WINDOW_CASCADE, "Arrange the device windows so they overlap\nCascade"},

    {ID_HELP_FINDER, "List the help topics\nHelp Topics"},
    {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
    {ID_INSERT_NO_PRODUCTS, "No products are installed\nNo products available"},
});

template <std::size_t N>
std::string ProductPrompt(const std::array<ProductRow, N>& table, int id) {
    for (const ProductRow& row : table) {
        if (row.commandId == id) {
            const std::string name = PlainMenuText(row.text);
            // The tooltip splits a leading model number from the product's name.
            const std::size_t space = name.find(' ');
            const bool model =
                space != std::string::npos && space > 0 && name.find_first_not_of("0123456789") == space;
            const std::string tip = model ? name.substr(0, space) + " - " + name.substr(space + 1) : name;
            return "Add a " + name + " to the system\n" + tip;
        }
    }
    return {};
}

}  // namespace

std::string LoadString(int id) {
    for (const StringEntry& e : kStrings) {
        if (e.id == id) return std::string(e.text);
    }
    if (id >= ID_STORE_SCENE_FIRST && id < ID_STORE_SCENE_FIRST + kScenePopupItems) {
        return "Store the present levels as scene " + std::to_string(id - ID_STORE_SCENE_FIRST + 1) +
               "\nStore As Scene";
    }
    if (id >= ID_RECALL_SCENE_FIRST && id < ID_RECALL_SCENE_FIRST + kScenePopupItems) {
        return "Recall scene " + std::to_string(id - ID_RECALL_SCENE_FIRST + 1) + "\nRecall Scene";
    }
    std::string product = ProductPrompt(kLoadProductTable, id);
    if (product.empty()) product = ProductPrompt(kControlProductTable, id);
    return product;
}

std::string PromptStatusText(std::string_view prompt) {
    return std::string(prompt.substr(0, prompt.find('\n')));
}

std::string PromptToolTip(std::string_view prompt) {
    const std::size_t nl = prompt.find('\n');
    return nl == std::string_view::npos ? std::string(prompt) : std::string(prompt.substr(nl + 1));
}

std::string PlainMenuText(std::string_view text) {
    text = text.substr(0, text.find('\t'));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace res
