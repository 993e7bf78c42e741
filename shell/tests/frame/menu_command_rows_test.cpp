// The command rows of the resources and the frame's handler rows name the same
// commands: every item the menus and toolbars can show has a handler, and
// every handler answers an item the user can reach.

#include <gtest/gtest.h>

#include "resources/commands.h"
#include "resources/resource_ids.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/insert_commands.h"

namespace shell {
namespace menu_command_rows_test {

bool InRange(int id, int first, int count) { return id >= first && id < first + count; }

TEST(MenuCommandRowsTest, EveryCommandRowHasAHandlerAndEveryHandlerARow) {
    for (const res::CommandRow& row : res::command_rows::kRows) {
        // The placeholder of an Insert menu without products is never enabled.
        if (row.id == res::ID_INSERT_NO_PRODUCTS) continue;
        EXPECT_TRUE(CFrameCommands::Handles(row.id)) << row.id << " " << row.menuText;
    }
    for (const InsertCommand& insert : kInsertCommands)
        EXPECT_TRUE(CFrameCommands::Handles(insert.commandId)) << insert.commandId << " " << insert.text;
    for (int n = 0; n < res::kScenePopupItems; ++n) {
        EXPECT_TRUE(CFrameCommands::Handles(res::ID_STORE_SCENE_FIRST + n)) << n;
        EXPECT_TRUE(CFrameCommands::Handles(res::ID_RECALL_SCENE_FIRST + n)) << n;
    }

    for (int id = 0; id <= 0xFFFF; ++id) {
        if (!CFrameCommands::Handles(id)) continue;
        const bool reachable = res::FindCommand(id) != nullptr || FindInsertCommand(id) != nullptr ||
                               InRange(id, res::ID_STORE_SCENE_FIRST, res::kScenePopupItems) ||
                               InRange(id, res::ID_RECALL_SCENE_FIRST, res::kScenePopupItems) ||
                               (id >= res::ID_FILE_MRU_FIRST && id <= res::ID_FILE_MRU_LAST);
        EXPECT_TRUE(reachable) << "a handler without a command row: " << id;
    }
}

}  // namespace menu_command_rows_test
}  // namespace shell
