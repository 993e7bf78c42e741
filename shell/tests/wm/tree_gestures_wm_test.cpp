// Drag and drop in the network trees with a real mouse and keyboard (xdotool
// into the X server, under openbox): a left drag moves a load into a group, a
// Ctrl drag copies it, a right drag asks Move Here / Copy Here / Cancel, Esc
// ends a drag, the tree scrolls while the cursor stays at its edge, and a
// key's record moves to another group. Each effect is checked where the user
// would see it: the network, the bus history and the rebuilt tree.

#include <QMenu>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engines/history_device_eng.h"
#include "shell/tests/wm/wm_frame_fixture.h"
#include "shell/trees/tree_drag_gestures.h"

namespace shell {
namespace tree_gestures_wm_test {

using namespace testing::wm;

constexpr int kLed = 6;
constexpr int kPanel = 261;  // "234 5 Button + IR"
constexpr int kAddToGroup = 0x60;
constexpr int kRemoveFromGroup = 0x70;

class UnderWindowManagerTrees : public testing::wm::WindowManagerFrameTest {
protected:
    CMainFrame& StartWith(int loads) {
        CMainFrame& frame = Start();
        for (int a = 0; a < loads; ++a) AddDevice(a, kLed, "Load " + std::to_string(a + 1));
        return frame;
    }
    void Show(CMainFrame& frame) {
        ShowFrame(frame);
        tree_ = GroupTree(frame);
        ExpandGroups();
        (void)Sent();
    }
    void ExpandGroups() {
        for (int g = 0; g < kGroupNodes; ++g) {
            if (QTreeWidgetItem* item = tree_->GetGroupItem(g)) item->setExpanded(true);
        }
        QCoreApplication::processEvents();
    }
    QTreeWidgetItem* Group(int g) const { return tree_->GetGroupItem(g); }
    QTreeWidgetItem* DeviceIn(int g, int address) const {
        QTreeWidgetItem* group = Group(g);
        return group != nullptr ? tree_->FindDeviceChild(address, group) : nullptr;
    }
    CTreeDragGestures* Drag() const { return dynamic_cast<CTreeDragGestures*>(tree_->GetDragManager()); }
    bool Dragging() const { return Drag() != nullptr && Drag()->IsDragging(); }

    // The frames the program sent since the last call, as address byte * 256 + data byte.
    std::vector<int> Sent() {
        std::vector<int> frames;
        const std::vector<CHistoryRecord> records = app_->GetNetwork()->GetHistoryEngine()->GetRecords();
        for (std::size_t i = std::min(seen_, records.size()); i < records.size(); ++i) {
            if (records[i].sentByPC == 1 && records[i].kind == 1) frames.push_back(records[i].frame & 0xFFFF);
        }
        seen_ = records.size();
        return frames;
    }
    static int Frame(int address, int command) { return ((address << 1 | 1) << 8) | command; }
    static bool Holds(const std::vector<int>& frames, int frame) {
        return std::find(frames.begin(), frames.end(), frame) != frames.end();
    }

    // Press on the item, glide onto the target and stay there, the button held.
    ::testing::AssertionResult DragOnto(QTreeWidgetItem* from, QTreeWidgetItem* to, int button) {
        if (from == nullptr || to == nullptr)
            return ::testing::AssertionFailure() << "no item to drag or drop";
        const QPoint a = OnLabel(*tree_, from);
        const QPoint b = OnLabel(*tree_, to);
        if (!MoveTo(a) || !Press(button)) return ::testing::AssertionFailure() << "the press did not arrive";
        if (!GlideTo(a, b)) return ::testing::AssertionFailure() << "the moves did not arrive";
        if (!WaitFor([&] { return Dragging(); })) return ::testing::AssertionFailure() << "no drag began";
        if (!WaitFor([&] { return Drag() != nullptr && Drag()->GetHighlightedItem() == to; }))
            return ::testing::AssertionFailure() << "the target is not highlighted";
        return ::testing::AssertionSuccess();
    }
    // After a drop the tree is rebuilt from the network's events.
    bool WaitRebuiltWith(int g, int address) {
        const bool shown = WaitFor([&] { return DeviceIn(g, address) != nullptr; });
        ExpandGroups();
        return shown;
    }
    // The release ends the drag: no manager, no grab, no drag cursor.
    void ExpectDragOver() {
        EXPECT_TRUE(WaitFor([&] { return tree_->GetDragManager() == nullptr; })) << "the drag stayed";
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    CTreeviewCtrlGroup* tree_ = nullptr;
    std::size_t seen_ = 0;
};

TEST_F(UnderWindowManagerTrees, LeftDragMovesCtrlDragCopiesAndARefusedDropChangesNothing) {
    CMainFrame& frame = StartWith(2);
    IDeviceEngine* load = app_->GetNetwork()->GetMainSet().EngineAt(1);
    Show(frame);

    // From Ungrouped onto Group #4: a move.
    ASSERT_TRUE(DragOnto(DeviceIn(kUngroupedNode, 1), Group(4), 1));
    EXPECT_EQ(Drag()->GetCursorLook(), CTreeDragGestures::CursorLook::kMove);
    SaveScreen("wm_tree_left_drag_highlight");
    ASSERT_TRUE(Release(1));
    ExpectDragOver();
    EXPECT_EQ(load->GetGroups(), 0x0008) << "in group 4 only";
    EXPECT_TRUE(Holds(Sent(), Frame(1, kAddToGroup + 3))) << "ADD TO GROUP 3 (Group #4) on the bus";
    ASSERT_TRUE(WaitRebuiltWith(4, 1));
    EXPECT_EQ(DeviceIn(kUngroupedNode, 1), nullptr);

    // Ctrl from Group #4 onto Group #5: a copy, in both groups after it.
    ASSERT_TRUE(KeyDown("ctrl"));
    ASSERT_TRUE(DragOnto(DeviceIn(4, 1), Group(5), 1));
    EXPECT_EQ(Drag()->GetCursorLook(), CTreeDragGestures::CursorLook::kCopy);
    ASSERT_TRUE(Release(1));
    ASSERT_TRUE(KeyUp("ctrl"));
    ExpectDragOver();
    EXPECT_EQ(load->GetGroups(), 0x0018);
    const std::vector<int> copied = Sent();
    EXPECT_TRUE(Holds(copied, Frame(1, kAddToGroup + 4)));
    EXPECT_FALSE(Holds(copied, Frame(1, kRemoveFromGroup + 3))) << "a copy leaves the first group";
    ASSERT_TRUE(WaitRebuiltWith(5, 1));
    EXPECT_NE(DeviceIn(4, 1), nullptr);

    // Onto a group that holds it already: the refused cursor, and the drop does nothing.
    ASSERT_TRUE(DragOnto(DeviceIn(4, 1), Group(5), 1));
    EXPECT_EQ(Drag()->GetCursorLook(), CTreeDragGestures::CursorLook::kRefused);
    SaveScreen("wm_tree_drag_refused");
    ASSERT_TRUE(Release(1));
    ExpectDragOver();
    EXPECT_EQ(load->GetGroups(), 0x0018);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(UnderWindowManagerTrees, RightDragAsksMoveHereCopyHereOrCancelAndEachDoesWhatItSays) {
    CMainFrame& frame = StartWith(2);
    IDeviceEngine* load = app_->GetNetwork()->GetMainSet().EngineAt(0);
    load->SetGroups(0x0001);
    Show(frame);
    ASSERT_NE(DeviceIn(1, 0), nullptr);

    // The popup at the release, its items as the user reads them, Move Here the default.
    auto dropWithPopup = [&](int from, int to) -> QMenu* {
        EXPECT_TRUE(DragOnto(DeviceIn(from, 0), Group(to), 3));
        if (!Release(3)) return nullptr;
        if (!WaitFor([&] { return Drag() && Drag()->GetPopup() && Drag()->GetPopup()->isVisible(); }))
            return nullptr;
        QMenu* popup = Drag()->GetPopup();
        (void)WaitFor([&] { return QApplication::activePopupWidget() == popup; });
        return popup;
    };
    auto choose = [&](QMenu* menu, int index) {
        QAction* item = menu->actions().at(index);
        ASSERT_TRUE(item->isEnabled()) << item->text().toStdString();
        // The popup deletes itself once it has closed.
        const QPointer<QMenu> popup(menu);
        ASSERT_TRUE(Click(popup->mapToGlobal(popup->actionGeometry(item).center())));
        ASSERT_TRUE(WaitFor([&] { return popup.isNull() || !popup->isVisible(); }));
    };

    QMenu* popup = dropWithPopup(1, 4);
    ASSERT_NE(popup, nullptr) << "no popup after the right drag";
    QStringList texts;
    for (QAction* a : popup->actions()) texts << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(texts, (QStringList{"&Move Here", "&Copy Here", "-", "Cancel"}));
    ASSERT_NE(popup->defaultAction(), nullptr);
    EXPECT_EQ(popup->defaultAction()->text(), "&Move Here");
    SaveScreen("wm_tree_right_drag_popup");
    choose(popup, 3);  // Cancel
    ExpectDragOver();
    EXPECT_EQ(load->GetGroups(), 0x0001);
    EXPECT_TRUE(Sent().empty());

    popup = dropWithPopup(1, 4);
    ASSERT_NE(popup, nullptr);
    choose(popup, 0);  // Move Here
    ExpectDragOver();
    EXPECT_EQ(load->GetGroups(), 0x0008);
    const std::vector<int> moved = Sent();
    EXPECT_TRUE(Holds(moved, Frame(0, kAddToGroup + 3)));
    EXPECT_TRUE(Holds(moved, Frame(0, kRemoveFromGroup + 0)));
    ASSERT_TRUE(WaitRebuiltWith(4, 0));

    popup = dropWithPopup(4, 6);
    ASSERT_NE(popup, nullptr);
    choose(popup, 1);  // Copy Here
    ExpectDragOver();
    EXPECT_EQ(load->GetGroups(), 0x0028);
    ASSERT_TRUE(WaitRebuiltWith(6, 0));
}

// Move Here is the popup's default and its active item: the release and one
// Enter move the device.
TEST_F(UnderWindowManagerTrees, RightDragReleaseAndOneEnterMoveTheDevice) {
    CMainFrame& frame = StartWith(1);
    IDeviceEngine* load = app_->GetNetwork()->GetMainSet().EngineAt(0);
    load->SetGroups(0x0001);
    Show(frame);
    ASSERT_TRUE(DragOnto(DeviceIn(1, 0), Group(3), 3));
    ASSERT_TRUE(Release(3));
    ASSERT_TRUE(WaitFor([&] { return Drag() && Drag()->GetPopup() && Drag()->GetPopup()->isVisible(); }))
        << "no popup after the right drag";
    QMenu* popup = Drag()->GetPopup();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activePopupWidget() == popup; }));
    ASSERT_NE(popup->defaultAction(), nullptr);
    EXPECT_EQ(popup->activeAction(), popup->defaultAction()) << "Move Here is not the active item";
    ASSERT_TRUE(Key("Return"));
    ExpectDragOver();
    EXPECT_EQ(load->GetGroups(), 0x0004) << "one Enter did not move it";
    ASSERT_TRUE(WaitRebuiltWith(3, 0));
}

TEST_F(UnderWindowManagerTrees, EscEndsTheDragAndTheReleaseThenDropsNothing) {
    CMainFrame& frame = StartWith(1);
    IDeviceEngine* load = app_->GetNetwork()->GetMainSet().EngineAt(0);
    Show(frame);
    ASSERT_TRUE(DragOnto(DeviceIn(kUngroupedNode, 0), Group(3), 1));
    ASSERT_TRUE(Key("Escape"));
    EXPECT_TRUE(WaitFor([&] { return !Dragging(); })) << "Esc did not end the drag";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    ASSERT_TRUE(Release(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(load->GetGroups(), 0x0000);
    EXPECT_TRUE(Sent().empty());
    // The next click ends what is left of it.
    ASSERT_TRUE(Click(OnLabel(*tree_, Group(2))));
    EXPECT_TRUE(WaitFor([&] { return tree_->GetDragManager() == nullptr; }));
}

TEST_F(UnderWindowManagerTrees, TheTreeScrollsWhileTheCursorStaysAtItsLowerEdge) {
    CMainFrame& frame = StartWith(48);
    Show(frame);
    QScrollBar* bar = tree_->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the tree does not overflow";
    bar->setValue(0);
    QTreeWidgetItem* first = DeviceIn(kUngroupedNode, 0);
    ASSERT_NE(first, nullptr);
    tree_->scrollToItem(first);
    const int start = bar->value();
    ASSERT_TRUE(DragOnto(first, tree_->itemBelow(first), 1));
    // Just inside the lower edge, and held there.
    const QPoint edge = tree_->viewport()->mapToGlobal(QPoint(40, tree_->viewport()->height() - 4));
    ASSERT_TRUE(GlideTo(QCursor::pos(), edge, 3));
    EXPECT_TRUE(WaitFor([&] { return bar->value() >= start + 3; })) << "stood at " << bar->value();
    EXPECT_TRUE(Dragging());
    ASSERT_TRUE(Key("Escape"));
    ASSERT_TRUE(Release(1));
    EXPECT_TRUE(WaitFor([&] { return !Dragging(); }));
}

TEST_F(UnderWindowManagerTrees, AKeyDraggedToAnotherGroupAddressesThatGroup) {
    CMainFrame& frame = Start();
    IDeviceEngine* panel = AddDevice(10, kPanel, "Door");
    ASSERT_NE(panel, nullptr);
    ASSERT_GT(panel->GetInputCount(), 1);
    panel->SetKeyGroup(0, 1);
    panel->SetKeyGroup(1, 1);
    Show(frame);
    QTreeWidgetItem* device = DeviceIn(1, 10);
    ASSERT_NE(device, nullptr);
    device->setExpanded(true);
    QCoreApplication::processEvents();
    QTreeWidgetItem* key = nullptr;
    for (int i = 0; i < device->childCount() && key == nullptr; ++i) {
        const CTreeItemData r = CTreeviewCtrl::GetItemData(device->child(i));
        if (r.itemKind == kSubDeviceItem && r.index == 0) key = device->child(i);
    }
    ASSERT_NE(key, nullptr) << "no key item under the panel";
    ASSERT_TRUE(DragOnto(key, Group(2), 1));
    SaveScreen("wm_tree_key_drag_highlight");
    ASSERT_TRUE(Release(1));
    ExpectDragOver();
    EXPECT_EQ(panel->GetKeyGroup(0), 2) << "the key addresses Group #2";
    EXPECT_EQ(panel->GetKeyGroup(1), 1) << "the other key stays";
    EXPECT_FALSE(Sent().empty()) << "the key record went to the device";
    ASSERT_TRUE(WaitRebuiltWith(2, 10));
    EXPECT_NE(DeviceIn(1, 10), nullptr) << "its other key keeps it in Group #1";
}

// Ctrl+clicks on three loads after one load was selected alone (and its window closed) make a
// selection of four, which opens no window; a click on a fifth then opens its window alone.
TEST_F(UnderWindowManagerTrees, CtrlClicksOnThreeLoadsOpenNoDeviceWindow) {
    CMainFrame& frame = StartWith(5);
    Show(frame);
    IDeviceWindowManager* windows = app_->GetDeviceWindowManager();
    ASSERT_NE(windows, nullptr);
    const auto open = [&] {
        std::vector<int> addresses;
        for (int a = 0; a < 5; ++a) {
            if (windows->GetDeviceWindow(a).IsOpen()) addresses.push_back(a);
        }
        return addresses;
    };
    const auto tap = [&](int address) {
        const int before = tree_->GetSelectedCount();
        const QTreeWidgetItem* caret = tree_->GetCaretItem();
        return Tap(OnLabel(*tree_, DeviceIn(kUngroupedNode, address))) &&
               WaitFor([&] { return tree_->GetCaretItem() != caret || tree_->GetSelectedCount() != before; });
    };
    ASSERT_TRUE(tap(0));
    ASSERT_TRUE(WaitFor([&] { return open() == std::vector<int>{0}; })) << "one load selected alone";
    ASSERT_TRUE(windows->CloseAll());
    ASSERT_TRUE(KeyDown("ctrl"));
    for (int address : {1, 2, 3}) ASSERT_TRUE(tap(address)) << address;
    ASSERT_TRUE(KeyUp("ctrl"));
    EXPECT_EQ(tree_->GetSelectedCount(), 4);
    QCoreApplication::processEvents();
    SaveScreen("wm_tree_ctrl_clicks_three_loads");
    EXPECT_EQ(open(), std::vector<int>{}) << "a window opened for a selection of several";
    ASSERT_TRUE(tap(4));
    EXPECT_EQ(tree_->GetSelectedCount(), 1);
    EXPECT_TRUE(WaitFor([&] { return !open().empty(); }));
    EXPECT_EQ(open(), std::vector<int>{4}) << "only the clicked load's window";
}

}  // namespace tree_gestures_wm_test
}  // namespace shell
