#pragma once

// The help page of each menu command: F1 on a highlighted menu item opens the
// page of the menu-bar popup it is on (resources/menus.h), the products of the
// Insert menu's submenus included. Ids on no popup (the scene popups' items)
// open the contents.

#include <string_view>
#include <vector>

namespace shell {

inline constexpr std::string_view kFileMenuTopic = "using_quorell/cqr3221.htm";
inline constexpr std::string_view kEditMenuTopic = "using_quorell/cqr3222.htm";
inline constexpr std::string_view kViewMenuTopic = "using_quorell/cqr3223.htm";
inline constexpr std::string_view kToolsMenuTopic = "using_quorell/cqr3224.htm";
inline constexpr std::string_view kWindowMenuTopic = "using_quorell/cqr3225.htm";
inline constexpr std::string_view kHelpMenuTopic = "using_quorell/cqr3226.htm";
inline constexpr std::string_view kInsertMenuTopic = "using_quorell/cqr3270.htm";

// The topic of a menu command, or the contents for any other id.
std::string_view HelpTopicForId(int id);
// Every topic HelpTopicForId can answer, the contents included.
std::vector<std::string_view> MenuHelpTopics();

}  // namespace shell
