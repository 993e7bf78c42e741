/*
 * Turns an id into its string, and takes prompts and menu texts apart. LoadString tries the fixed
 * strings, the command rows, the two scene ranges and then the product tables, and the first match
 * wins. Product prompts are composed on demand from the menu text, after PlainMenuText has removed
 * its marks. The two Prompt functions split at the first newline, so a composed prompt needs its
 * status text before that newline.
 */
#include "resources/strings.h"

#include <array>

#include "resources/commands.h"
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
});

template <std::size_t N>
std::string ProductPrompt(const std::array<ProductRow, N>& table, int id) {
    for (const ProductRow& row : table) {
        if (row.commandId == id) {
            const std::string name = PlainMenuText(row.text);
            // The tooltip splits a leading model number from the product's name.
            const std::size_t space = name.find(' ');
            // True when the first non-digit is the first space: "231 2 Button On/Off + IR" gives
            // the tip "231 - 2 Button On/Off + IR", while "836/SW8 Switching Module Single
            // Channel" stays whole.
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
    if (const CommandRow* command = FindCommand(id)) {
        return std::string(command->statusText) + '\n' + std::string(command->toolTip);
    }
    // The ids run on from the first one, so 32859 gives scene 1 and 32874 scene 16.
    if (id >= ID_STORE_SCENE_FIRST && id < ID_STORE_SCENE_FIRST + kScenePopupItems) {
        return "Store the present levels as scene " + std::to_string(id - ID_STORE_SCENE_FIRST + 1) +
               "\nStore As Scene";
    }
    if (id >= ID_RECALL_SCENE_FIRST && id < ID_RECALL_SCENE_FIRST + kScenePopupItems) {
        return "Recall scene " + std::to_string(id - ID_RECALL_SCENE_FIRST + 1) + "\nRecall Scene";
    }
    std::string product = ProductPrompt(kLoadProductTable, id);
    // Empty can stand for "not found" because a found product's prompt starts with "Add a ".
    if (product.empty()) product = ProductPrompt(kControlProductTable, id);
    return product;
}

std::string PromptStatusText(std::string_view prompt) {
    // Without a newline find gives npos, and the whole prompt is returned.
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
                // Steps over the second ampersand of the pair, so that "&&&x" becomes "&x" and not
                // "&&x".
                ++i;
            }
            // A single ampersand is dropped, also at the end of the text.
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace res
