// Cut, Escape and the right drag's popup in the running program: the main
// window's own command table and keys, on its real trees, offline.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "engines/testing/placed_engine.h"
#include "resources/resource_ids.h"
#include "shell/app/splash_wnd.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/main_frame.h"
#include "shell/tests/offline_frame_fixture.h"
#include "shell/trees/left_pane.h"
#include "shell/trees/tree_drag_gestures.h"
#include "shell/trees/treeview_layouts.h"

namespace shell {
namespace edit_commands_frame_test {

// Drives the group tree with synthetic input and checks three things together: what the command
// table offers, what the trees mark, and the group mask stored in the load. Each test calls Start
// first, places one load, then calls Refresh before looking up any tree item, since the rebuild
// comes before the lookup in every round. Commands and popup items act on the current selection or
// the waiting drop, so the selection or drag has to precede the state query, and the query the
// run.
constexpr int kBallast = 0;

class EditCommandsFrameTest : public testing::OfflineFrameTest {
protected:
    CMainFrame& Start() {
        CMainFrame& frame = StartOffline({});
        // The splash screen would take the first click.
        CSplashWnd::HideSplashScreen();
        // Mouse positions are computed from item rectangles, so the window needs a fixed size and
        // must be exposed before a drag.
        frame.resize(980, 640);
        frame.GetSplitter()->setSizes({360, 620});
        frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame, qt_testing::kWindowWaitMs));
        frame.GetLeftPane()->GetTab()->SetLayout(CLeftPane::kGroupLayout);
        return frame;
    }
    // Bit n - 1 of the mask stands for group n, so 0x0002 is group 2. The load's tree item is
    // looked up only after a Refresh.
    IDeviceEngine* AddLoad(int address, uint16_t groups) {
        IDeviceEngine* load = PlaceEngine(*app_->GetNetwork(), address, kBallast);
        if (load) load->SetGroups(groups);
        return load;
    }
    // Rebuilt, with only group 2 open and its devices closed: groups 2 to 5 in view.
    void Refresh(CMainFrame& frame) {
        frame.RefreshViews(false);
        QCoreApplication::processEvents();
        CTreeviewCtrlGroup& groups = Groups(frame);
        // Group 2 has to be open, because the drag starts on the load's row beneath it.
        for (int g = 0; g < kGroupNodes; ++g) groups.GetGroupItem(g)->setExpanded(g == 2);
        QTreeWidgetItem* two = groups.GetGroupItem(2);
        for (int i = 0; i < two->childCount(); ++i) two->child(i)->setExpanded(false);
        QCoreApplication::processEvents();
    }
    static CTreeviewCtrlGroup& Groups(CMainFrame& frame) { return *frame.GetLeftPane()->GetGroupTree(); }
    static void SelectOnly(CMainFrame& frame, QTreeWidgetItem* item) {
        CTreeviewCtrlGroup& groups = Groups(frame);
        groups.SelectAll(false);
        // Everything was deselected first, so this item alone decides what UpdateMenuState
        // enables.
        groups.SetItemState(item, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
        frame.UpdateMenuState();
    }
    static QPoint At(CTreeviewCtrl& tree, QTreeWidgetItem* item) {
        const QRect r = tree.visualItemRect(item);
        // Ten pixels past the icon's width lands on the label. The point is in viewport
        // coordinates, which is why the mouse events go to the viewport and not to the tree.
        return QPoint(r.left() + tree.iconSize().width() + 10, r.center().y());
    }
    // A right drag from the item to the target, released there: its popup.
    static QMenu* RightDrag(CTreeviewCtrl& tree, QTreeWidgetItem* from, QTreeWidgetItem* to) {
        const QPoint a = At(tree, from);
        const QPoint b = At(tree, to);
        QTest::mousePress(tree.viewport(), Qt::RightButton, {}, a);
        for (int step = 1; step <= 4; ++step) {
            // Multiplying before dividing makes the last step land exactly on b: a distance of 60
            // gives 15, 30, 45 and 60.
            const QPoint p = a + (b - a) * step / 4;
            // A move event names no button of its own; the held right button belongs in the
            // buttons argument.
            QMouseEvent move(QEvent::MouseMove, QPointF(p), tree.viewport()->mapToGlobal(QPointF(p)),
                             Qt::NoButton, Qt::RightButton, {});
            QApplication::sendEvent(tree.viewport(), &move);
        }
        QTest::mouseRelease(tree.viewport(), Qt::RightButton, {}, b);
        // The popup is reached through the drag manager, which is still set after the release
        // while the drop waits for a choice. Null means that no such drag began.
        auto* drag = dynamic_cast<CTreeDragGestures*>(tree.GetDragManager());
        return drag != nullptr ? drag->GetPopup() : nullptr;
    }
    static QAction* Item(QMenu* popup, int id) {
        for (QAction* a : popup->actions()) {
            if (CommandId(a) == id) return a;
        }
        return nullptr;
    }
};

TEST_F(EditCommandsFrameTest, EscapeAfterCutClearsTheMarksAndPasteIsNoLongerOffered) {
    CMainFrame& frame = Start();
    AddLoad(2, 0x0002);
    CTreeviewCtrlGroup& groups = Groups(frame);
    // Escape in the tree, then in the main window itself.
    for (QWidget* escapeTo : {static_cast<QWidget*>(&groups), static_cast<QWidget*>(&frame)}) {
        Refresh(frame);
        QTreeWidgetItem* load = groups.FindDeviceChild(2, groups.GetGroupItem(2));
        ASSERT_NE(load, nullptr);
        SelectOnly(frame, load);
        ASSERT_TRUE(frame.GetCommandState(res::ID_EDIT_CUT).enabled);
        frame.OnCommand(res::ID_EDIT_CUT);
        EXPECT_TRUE(groups.IsCut(load));
        // Paste needs a target, so the selection moves from the cut load to another group.
        SelectOnly(frame, groups.GetGroupItem(5));
        ASSERT_TRUE(frame.GetCommandState(res::ID_EDIT_PASTE).enabled) << "the cut waits to be pasted";

        QTest::keyClick(escapeTo, Qt::Key_Escape);
        EXPECT_EQ(groups.GetFirstCutItem(), nullptr) << escapeTo->metaObject()->className();
        EXPECT_EQ(frame.GetMenuUpdateManager().GetPendingClipboard(), nullptr);
        frame.UpdateMenuState();
        EXPECT_FALSE(frame.GetCommandState(res::ID_EDIT_PASTE).enabled);
        // The cut only marked the load; its mask still says group 2.
        EXPECT_EQ(app_->GetNetwork()->GetMainSet().GetAt(2)->GetGroups(), 0x0002);
    }
}

TEST_F(EditCommandsFrameTest, TheDragPopupsItemsAreTheMainWindowsCommands) {
    CMainFrame& frame = Start();
    IDeviceEngine* load = AddLoad(2, 0x0002);
    std::vector<int> ran;
    // Records what passes through the main window's table, so an item that acted without it would
    // leave the list empty.
    frame.GetFrameCommands()->SetRunObserver([&ran](int id) { ran.push_back(id); });
    CTreeviewCtrlGroup& groups = Groups(frame);
    // The masks build on one another, so the order matters: 0x0002 stays after the cancel, the
    // copy adds bit 3 for 0x000A, and the move clears bit 1 and sets bit 4 for 0x0018. Each drag
    // starts in group 2, so the move out of it comes last.
    const struct {
        int id;
        int target;
        uint16_t groups;
    } cases[] = {
        {res::ID_DRAG_CANCEL, 4, 0x0002},     // nothing changes
        {res::ID_DRAG_COPY_HERE, 4, 0x000A},  // group 4 as well
        {res::ID_DRAG_MOVE_HERE, 5, 0x0018},  // group 2 left for group 5
    };
    for (const auto& c : cases) {
        Refresh(frame);
        QMenu* popup = RightDrag(groups, groups.FindDeviceChild(2, groups.GetGroupItem(2)),
                                 groups.GetGroupItem(c.target));
        ASSERT_NE(popup, nullptr) << c.id;
        EXPECT_EQ(CommandId(popup->defaultAction()), res::ID_DRAG_MOVE_HERE);
        // Each item shows the state the main window's table gives it.
        for (int id : {res::ID_DRAG_MOVE_HERE, res::ID_DRAG_COPY_HERE, res::ID_DRAG_CANCEL}) {
            QAction* item = Item(popup, id);
            ASSERT_NE(item, nullptr) << id;
            EXPECT_TRUE(item->isEnabled()) << id;
            EXPECT_EQ(frame.GetCommandState(id).enabled, item->isEnabled()) << id;
        }
        // Emptied just before the trigger, so exactly one id is expected from this choice.
        ran.clear();
        Item(popup, c.id)->trigger();
        EXPECT_EQ(ran, std::vector<int>{c.id});
        // Choosing an item, the cancel included, ends the drag, and the popup is not used after
        // this.
        EXPECT_EQ(groups.GetDragManager(), nullptr) << c.id;
        EXPECT_EQ(load->GetGroups(), c.groups) << c.id;
        // With no drop waiting, the table offers none of them.
        for (int id : {res::ID_DRAG_MOVE_HERE, res::ID_DRAG_COPY_HERE, res::ID_DRAG_CANCEL})
            EXPECT_FALSE(frame.GetCommandState(id).enabled) << id;
    }
}

}  // namespace edit_commands_frame_test
}  // namespace shell
