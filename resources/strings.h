#pragma once

// String table 128: the status-bar texts and the command prompts. A command's
// prompt is "<status-bar text>\n<tooltip>", made from its row in
// resources/commands.h (or, for a product, from its menu text).

#include <string>
#include <string_view>

namespace res {

// The string of that id; empty when the table has none.
std::string LoadString(int id);

// The two halves of a command prompt.
std::string PromptStatusText(std::string_view prompt);
std::string PromptToolTip(std::string_view prompt);

// A menu text without its mnemonic marks and without the key text after a tab
// ("Cu&t\tCtrl+X" -> "Cut"; "&&" stays "&").
std::string PlainMenuText(std::string_view text);

}  // namespace res
