// Editing in the trees with real engines on an offline network: the mouse
// gestures (left drag, Ctrl copy, right drag and its popup, autoscroll),
// Cut, Copy, Paste and Delete, and what reaches the bus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>

#include "dali/dali_helpers.h"
#include "dali/device_catalogue.h"
#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/multisensor_eng.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "platform/serial/port_names.h"
#include "shell/frame/edit_commands.h"
#include "shell/frame/scene_commands.h"
#include "shell/tests/design_network_fixture.h"
#include "shell/tests/shell_fixture.h"
#include "shell/trees/multi_tree_core.h"
#include "shell/trees/tree_drag_gestures.h"
#include "shell/trees/treeview_layouts.h"
#include "tools/dali_emulator/emulated_interface.h"

namespace shell {
namespace tree_editing_test {

constexpr int kTypePanel = 259;
constexpr int kTypeSensor = 267;        // "782 Ceiling PIR Detector", scenes before its fourth input
constexpr int kTypeSwitchModule = 365;  // "PT2XX Button Control Top is Off"
// The high byte is the short address in command form, (5 << 1) | 1 = 0x0B, and the low byte 0x20
// is the RESET command. Address 6 gives 0x0D the same way, which the silent interface test below
// looks for.
constexpr uint32_t kResetAt5 = 0x0B20;  // RESET to short address 5

// The tree's items rebuilt from the network's engines, as after its events.
void Refill(CTreeviewCtrl& tree, CDaliSystem& net) {
    // One slot per tree address, indexed by short address. An address without an engine stays in
    // the vector as whatever EngineAt returns, so positions are never shifted.
    std::vector<IDeviceEngine*> engines(kTreeAddresses, nullptr);
    for (int a = 0; a < kTreeAddresses; ++a)
        engines[static_cast<std::size_t>(a)] = net.GetMainSet().EngineAt(a);
    // Expansion and selection have to be recorded while the old items still exist, so both calls
    // come before DeleteAllItems. Item pointers taken before a refill must not be used after it;
    // the tests look their items up again each time.
    tree.SaveExpansion();
    tree.StoreSelection();
    tree.DeleteAllItems();
    tree.SetRootItem(nullptr);
    tree.Populate(engines);
}

class TreeHost final : public ITreeHost {
public:
    explicit TreeHost(CDaliSystem* network) : network_(network) {}
    void OnTreeSelectionChanged() override {}
    CTreeviewCtrl* GetActiveTreeview() override { return active; }
    void UpdateMenuState() override {}
    void CancelCutCopy() override {
        ++cancels;
        if (active == nullptr) return;
        // The next cut item is fetched before the current one loses its flag, so the walk never
        // has to continue from an item that has already left the cut set.
        for (QTreeWidgetItem* item = active->GetFirstCutItem(); item != nullptr;) {
            QTreeWidgetItem* next = active->GetNextCutItem(item);
            // State 0 under the mask kItemCut clears that one flag and leaves selection and focus
            // as they are.
            active->SetItemState(item, 0, kItemCut);
            item = next;
        }
        // Rules are optional: the online fixture never sets them, and then there is no clipboard
        // to drop.
        if (rules) rules->SetPendingClipboard(nullptr);
    }
    void ShowProperties() override {}
    bool IsPropertyWindowOpen() override { return false; }
    uint32_t GetUserMode() override { return 0; }
    CDaliSystem* GetNetwork() override { return network_; }
    const CImageList* GetDeviceImages() override { return nullptr; }
    void ShowEditMenu(const QPoint&) override {}
    void FocusMainWindow() override {}
    void NetworkRenamed(const QString&) override {}

    CTreeviewCtrl* active = nullptr;
    CMenuUpdateManager* rules = nullptr;
    int cancels = 0;

private:
    CDaliSystem* network_;
};

// Plays the user for the edit commands. Confirm gives the answer a test has set in advance and
// keeps every question, so a test can check both the wording and the number of questions asked.
// The list is not cleared between deletes in one test.
class CommandHost final : public ICommandHost {
public:
    explicit CommandHost(CDaliSystem* network) : network_(network) {}
    CDaliSystem* GetNetwork() override { return network_; }
    bool IsOnline() override { return network_->IsOnline(); }
    int GetUserMode() override { return 0; }
    bool Confirm(const std::string& text) override {
        asked.push_back(text);
        return answer;
    }
    void ShowMessage(const std::string&, PromptIcon) override {}
    void RunIdentifyDialog(int, int) override {}
    bool answer = true;
    std::vector<std::string> asked;

private:
    CDaliSystem* network_;
};

// Holds the group tree on the offline design network, with a real gesture manager behind it. Tests
// place engines with Add, call Fill to lay the tree out, then drive it with mouse events or with
// the edit commands and read the result from the engines and from Sent.
class TreeEditingTest : public testing::DesignNetworkTest {
protected:
    void SetUp() override {
        DesignNetworkTest::SetUp();
        host_.rules = &rules_;
        groups_.CreateTree(nullptr);
        groups_.resize(360, 420);
        // The gestures ask for the network through this function, so the fixture must outlive any
        // drag that the tree starts.
        groups_.SetDragManagerFactory(CTreeDragGestures::Factory([this] { return &net_; }));
        host_.active = &groups_;
    }
    // A drag puts an override cursor on the whole application. A test that stops at a failed
    // assertion in mid-drag would otherwise pass that cursor on to the next test. With no override
    // set the call does nothing.
    void TearDown() override { QApplication::restoreOverrideCursor(); }

    // The trees are rebuilt from the engines, as after the network's events.
    void Rebuild() { Refill(groups_, net_); }
    void Fill() {
        Rebuild();
        groups_.show();
        // The groups open, the devices closed: every group stays in view.
        for (int g = 0; g < kGroupNodes; ++g) groups_.GetGroupItem(g)->setExpanded(true);
        // Showing and expanding only schedule the layout. Until the events have run,
        // visualItemRect does not give the places where the items will stand, and the mouse points
        // would miss them.
        QCoreApplication::processEvents();
    }
    QTreeWidgetItem* DeviceIn(int group, int address) {
        QTreeWidgetItem* g = groups_.GetGroupItem(group);
        return g ? groups_.FindDeviceChild(address, g) : nullptr;
    }
    // Gives a viewport point on the item's label: past the icon's width plus ten pixels, halfway
    // down the row. The item has to be laid out, so its parent must be expanded.
    QPoint At(QTreeWidgetItem* item) {
        const QRect r = groups_.visualItemRect(item);
        return QPoint(r.left() + groups_.iconSize().width() + 10, r.center().y());
    }
    // Sends the move straight to the viewport, so the real pointer stays where it is. In a move
    // event the button is NoButton and the held buttons go in the other argument, which is how the
    // gesture code can tell a drag from plain hovering.
    void Move(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), groups_.viewport()->mapToGlobal(QPointF(p)),
                         Qt::NoButton, buttons, mods);
        QApplication::sendEvent(groups_.viewport(), &move);
    }
    // Press on the item, move to the target in steps, and leave the button held.
    void DragTo(QTreeWidgetItem* from, QTreeWidgetItem* to, Qt::MouseButton button,
                Qt::KeyboardModifiers mods = {}) {
        // Both points are taken before the press, so nothing the press does to the view can shift
        // the target.
        const QPoint a = At(from);
        const QPoint b = At(to);
        QTest::mousePress(groups_.viewport(), button, mods, a);
        // Four even steps, the last landing exactly on the target: for a target 80 pixels below,
        // the moves are at 20, 40, 60 and 80. Several moves are sent so that some still follow
        // once the distance that starts a drag has been passed.
        for (int step = 1; step <= 4; ++step) Move(a + (b - a) * step / 4, button, mods);
    }
    // The tree during the drag, with the cursor it shows drawn where it stands.
    void Picture(const std::string& name, QTreeWidgetItem* under) {
        // A grab paints the widget without the mouse cursor, so the cursor is drawn in by hand.
        // This needs a drag in progress, because Drag() is used without a null check.
        QPixmap shot = groups_.grab();
        QPainter painter(&shot);
        const QCursor cursor = CTreeDragGestures::MakeCursor(Drag()->GetCursorLook());
        // The item's point is in viewport coordinates and the picture shows the whole tree, hence
        // mapTo. Subtracting the hot spot puts the cursor's active pixel, not its corner, on that
        // point.
        painter.drawPixmap(groups_.viewport()->mapTo(&groups_, At(under)) - cursor.hotSpot(),
                           cursor.pixmap());
        painter.end();
        std::filesystem::create_directories(QUORELL_SCREENSHOT_DIR);
        EXPECT_TRUE(
            shot.save(QString::fromStdString(std::string(QUORELL_SCREENSHOT_DIR) + "/" + name + ".png")));
    }
    // Null when no gesture is under way. A finished drop removes the manager, so the pointer is
    // asked for anew each time and not kept across a mouse release.
    CTreeDragGestures* Drag() { return dynamic_cast<CTreeDragGestures*>(groups_.GetDragManager()); }
    void SelectOnly(QTreeWidgetItem* item) {
        groups_.SelectAll(false);
        groups_.SetItemState(item, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    }

    TreeHost host_{&net_};
    CommandHost commands_{&net_};
    CMenuUpdateManager rules_;
    // Declared after the host it points to, so the tree is destroyed first and its host is still
    // there while it goes.
    CTreeviewCtrlGroup groups_{&host_};
};

TEST_F(TreeEditingTest, LeftDragMovesAndTheBusHearsAddAndRemove) {
    IDeviceEngine* load = Add(2, DeviceTypeId::kBallast);
    // Group n of the tree is bit n - 1 of the mask: 0x0002 is group 2. Moving to group 5 clears
    // bit 1 and sets bit 4, which gives the 0x0010 expected below.
    load->SetGroups(0x0002);
    Fill();
    (void)Sent();
    DragTo(DeviceIn(2, 2), groups_.GetGroupItem(5), Qt::LeftButton);
    ASSERT_NE(Drag(), nullptr);
    EXPECT_EQ(Drag()->GetCursorLook(), CTreeDragGestures::CursorLook::kMove);
    EXPECT_EQ(Drag()->GetHighlightedItem(), groups_.GetGroupItem(5));
    QTest::mouseRelease(groups_.viewport(), Qt::LeftButton, {}, At(groups_.GetGroupItem(5)));
    EXPECT_EQ(groups_.GetDragManager(), nullptr);
    EXPECT_EQ(load->GetGroups(), 0x0010);
    const std::vector<int> sent = Sent();
    // The address byte for short address 2 is (2 << 1) | 1 = 0x05. The commands are 0x60 plus the
    // group for adding and 0x70 plus the group for removing, counted from 0 on the bus, so tree
    // group 5 is 4 and tree group 2 is 1.
    EXPECT_NE(std::find(sent.begin(), sent.end(), 0x0564), sent.end()) << "ADD TO GROUP 4";
    EXPECT_NE(std::find(sent.begin(), sent.end(), 0x0571), sent.end()) << "REMOVE FROM GROUP 1";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TreeEditingTest, CtrlCopiesAndARefusedTargetShowsTheRefusedCursor) {
    IDeviceEngine* load = Add(2, DeviceTypeId::kBallast);
    // Bits 1 and 4: the load is in groups 2 and 5, so group 5 is a target that already has it.
    load->SetGroups(0x0012);
    Add(3, DeviceTypeId::kBallast)->SetGroups(0x0001);
    Fill();
    // Group 5 holds it already: refused while over it, nothing done when dropped there.
    DragTo(DeviceIn(2, 2), groups_.GetGroupItem(5), Qt::LeftButton);
    ASSERT_NE(Drag(), nullptr);
    EXPECT_EQ(Drag()->GetCursorLook(), CTreeDragGestures::CursorLook::kRefused);
    Picture("tree_drag_refused", groups_.GetGroupItem(5));
    QTest::mouseRelease(groups_.viewport(), Qt::LeftButton, {}, At(groups_.GetGroupItem(5)));
    EXPECT_EQ(load->GetGroups(), 0x0012);
    EXPECT_EQ(groups_.GetSelectedCount(), 0) << "after a refused drop nothing is selected";

    Fill();
    DragTo(DeviceIn(2, 2), groups_.GetGroupItem(3), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_NE(Drag(), nullptr);
    EXPECT_EQ(Drag()->GetCursorLook(), CTreeDragGestures::CursorLook::kCopy);
    Picture("tree_drag_copy", groups_.GetGroupItem(3));
    QTest::mouseRelease(groups_.viewport(), Qt::LeftButton, Qt::ControlModifier, At(groups_.GetGroupItem(3)));
    // A copy adds bit 2 for group 3 and keeps the rest: 0x0012 | 0x0004 = 0x0016.
    EXPECT_EQ(load->GetGroups(), 0x0016);
}

TEST_F(TreeEditingTest, RightDragOpensThePopupAndCancelChangesNothing) {
    IDeviceEngine* load = Add(2, DeviceTypeId::kBallast);
    load->SetGroups(0x0002);
    Fill();
    DragTo(DeviceIn(2, 2), groups_.GetGroupItem(4), Qt::RightButton);
    ASSERT_NE(Drag(), nullptr);
    Picture("tree_drag_move", groups_.GetGroupItem(4));
    QTest::mouseRelease(groups_.viewport(), Qt::RightButton, {}, At(groups_.GetGroupItem(4)));
    // After a right-button release the manager stays alive, because it owns the choice still to be
    // made. The popup does not block, so the test can inspect it and trigger its actions directly.
    QMenu* popup = Drag() ? Drag()->GetPopup() : nullptr;
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup->defaultAction(), nullptr);
    EXPECT_EQ(popup->defaultAction()->text(), "&Move Here");
    QStringList texts;
    for (QAction* a : popup->actions()) texts << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(texts, (QStringList{"&Move Here", "&Copy Here", "-", "Cancel"}));
    // The separator counts as an action, so Cancel is at index 3.
    popup->actions().at(3)->trigger();
    EXPECT_EQ(groups_.GetDragManager(), nullptr);
    EXPECT_EQ(load->GetGroups(), 0x0002);

    // Move Here: done, and after the rebuild group 4 is open with itself selected.
    Fill();
    DragTo(DeviceIn(2, 2), groups_.GetGroupItem(4), Qt::RightButton);
    QTest::mouseRelease(groups_.viewport(), Qt::RightButton, {}, At(groups_.GetGroupItem(4)));
    ASSERT_NE(Drag(), nullptr);
    ASSERT_NE(Drag()->GetPopup(), nullptr);
    Drag()->GetPopup()->defaultAction()->trigger();
    // Moved from group 2 to group 4: bit 1 cleared, bit 3 set.
    EXPECT_EQ(load->GetGroups(), 0x0008);
    // Fill had opened every group. Closing them all means that group 4 can be open after the
    // rebuild only because the drop asked for it.
    for (int g = 0; g < kGroupNodes; ++g) groups_.GetGroupItem(g)->setExpanded(false);
    Rebuild();
    EXPECT_TRUE(groups_.GetGroupItem(4)->isExpanded());
    EXPECT_EQ(groups_.GetSelectedList(), std::vector<QTreeWidgetItem*>{groups_.GetGroupItem(4)});
}

TEST(AutoScrollZones, ByDistanceFromTheEdges) {
    struct Case {
        int y;
        int zone;
    };
    // A view from 0 to 200 with margins of 16.
    for (const Case c : {Case{-5, 3}, Case{0, 3}, Case{1, 1}, Case{15, 1}, Case{16, 0}, Case{100, 0},
                         Case{184, 0}, Case{185, 2}, Case{199, 2}, Case{200, 4}, Case{260, 4}}) {
        // The edges themselves count as outside: 0 gives zone 3 and 200 gives zone 4. The margins
        // are exclusive on the inner side, so 16 and 184 (200 - 16) give no scrolling, while 15 is
        // in zone 1 and 185 in zone 2.
        EXPECT_EQ(AutoScrollZone(c.y, 0, 200, 16), c.zone) << c.y;
    }
}

TEST_F(TreeEditingTest, AutoScrollStepsEveryThirdTick) {
    for (int a = 0; a < 30; ++a) Add(a, DeviceTypeId::kBallast)->SetGroups(0x0001);
    Fill();
    // Thirty loads under one open group cannot fit in this height, so there is something to
    // scroll. The events have to run before the scroll bar has its new range.
    groups_.resize(300, 160);
    QCoreApplication::processEvents();
    QScrollBar* bar = groups_.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // A drag between neighbouring rows is enough to create the manager and set it dragging, with
    // both ends in view.
    DragTo(DeviceIn(1, 0), DeviceIn(1, 1), Qt::LeftButton);
    ASSERT_NE(Drag(), nullptr);
    // Three pixels above the bottom edge is inside the margin but not past the edge, so the zone
    // is 2 and not 4.
    const QPoint nearBottom(20, groups_.viewport()->height() - 3);
    const int start = bar->value();
    std::vector<int> values;
    for (int tick = 0; tick < 6; ++tick) {
        // The ticks are called by hand instead of waiting for a timer, which makes their number
        // exact. The first tick scrolls, the next two hold still and the fourth scrolls again, as
        // the comparisons below check.
        Drag()->AutoScroll(groups_.viewport()->mapToGlobal(nearBottom));
        values.push_back(bar->value());
    }
    EXPECT_EQ(Drag()->GetScrollZone(), 2);
    EXPECT_GT(values[0], start);
    EXPECT_EQ(values[1], values[0]);
    EXPECT_EQ(values[2], values[0]);
    EXPECT_GT(values[3], values[2]);
    QTest::keyClick(&groups_, Qt::Key_Escape);
    EXPECT_FALSE(groups_.GetDragManager()->IsDragging())
        << "Escape ends the drag; the manager waits for a click";
}

TEST_F(TreeEditingTest, CopyPastesTwiceAndCutOnce) {
    IDeviceEngine* load = Add(2, DeviceTypeId::kBallast);
    load->SetGroups(0x0002);
    Fill();
    SelectOnly(DeviceIn(2, 2));
    // The last argument chooses between the two: false copies, true cuts.
    CutOrCopy(rules_, groups_, &net_, false);
    SelectOnly(groups_.GetGroupItem(5));
    EXPECT_TRUE(rules_.GetPendingClipboard()->CanDropOn(CTreeviewCtrl::GetItemData(groups_.GetGroupItem(5))));
    EXPECT_TRUE(PasteClipboard(rules_, groups_));
    SelectOnly(groups_.GetGroupItem(7));
    EXPECT_TRUE(PasteClipboard(rules_, groups_));
    // Bit 1 from the start, bit 4 from group 5 and bit 6 from group 7: 0x02 + 0x10 + 0x40 = 0x52.
    // The copy stays pending after both pastes.
    EXPECT_EQ(load->GetGroups(), 0x0052);
    EXPECT_NE(rules_.GetPendingClipboard(), nullptr);

    Fill();
    SelectOnly(DeviceIn(2, 2));
    CutOrCopy(rules_, groups_, &net_, true);
    EXPECT_TRUE(groups_.IsCut(DeviceIn(2, 2)));
    SelectOnly(groups_.GetGroupItem(9));
    EXPECT_TRUE(PasteClipboard(rules_, groups_));
    // The cut from group 2 takes away bit 1 and the paste into group 9 adds bit 8: 0x0052 - 0x0002
    // + 0x0100 = 0x0150.
    EXPECT_EQ(load->GetGroups(), 0x0150);
    EXPECT_EQ(rules_.GetPendingClipboard(), nullptr) << "a cut is pasted once";
    MenuUpdateContext context;
    context.hasActiveTree = true;
    // A group that could take a paste is selected, so the command is disabled for want of a
    // clipboard and not for want of a target.
    context.selected = {{CTreeviewCtrl::GetItemData(groups_.GetGroupItem(10)), {}}};
    rules_.Update(context);
    EXPECT_FALSE(rules_.IsEnabled(CMenuUpdateManager::kPaste));
}

TEST(DeleteQuestions, ByTheFirstItemAndTheCount) {
    // Tree 0 is the group tree and tree 1 the device tree; the question depends on the tree, the
    // item kind and the count, so the records need no engine.
    auto rec = [](int tree, int kind) { return CTreeItemData::Make(tree, kind, nullptr, 0, 1, 0); };
    const struct {
        std::vector<CTreeItemData> selected;
        const char* question;
    } cases[] = {
        {{rec(0, kGroupItem)},
         "You are about to remove the grouping information from all devices in this group.\n\nAre you sure?"},
        {{rec(1, kDeviceItem)},
         "You are about to remove the selected device from the Network.\n\nAre you sure?"},
        {{rec(0, kDeviceItem)}, "You are about remove the selected device from this group.\n\nAre you sure?"},
        {{rec(0, kSceneValueItem)}, "You are about to set this scene to IGNORE\n\nAre you sure?"},
        {{rec(0, kSubDeviceItem)},
         "You are about remove the selected sub device from this group.\n\nAre you sure?"},
        {{rec(0, kSceneValueItem), rec(0, kDeviceItem)},
         "You are about to set the selected set of scenes to IGNORE.\n\nAre you sure?"},
        {{rec(1, kDeviceItem), rec(1, kDeviceItem)},
         "You are about to remove all of the selected devices from the Network.\n\nAre you sure?"},
        {{rec(0, kDeviceItem), rec(0, kGroupItem)},
         "You are about to remove the grouping information for all of the selected devices.\n\nAre you "
         "sure?"},
    };
    // With several items the first one decides the wording: a scene value followed by a device
    // asks about scenes, and a device followed by a group asks about devices. The texts are
    // compared character by character.
    for (const auto& c : cases) EXPECT_EQ(DeleteQuestion(c.selected), c.question);
}

TEST_F(TreeEditingTest, DeleteInTheGroupTree) {
    IDeviceEngine* load = Add(2, DeviceTypeId::kBallast);
    load->SetGroups(0x0006);
    IDeviceEngine* other = Add(3, DeviceTypeId::kBallast);
    other->SetGroups(0x0004);
    IDeviceEngine* panel = Add(5, kTypePanel);
    // Loads hold a mask of groups, but an input holds one group number, with 0 for none. Key 0
    // goes under group 3 and the other keys under group 1, so the two deletes below each touch a
    // different part of the panel.
    for (int k = 0; k < panel->GetInputCount(); ++k) panel->SetKeyGroup(k, k == 0 ? 3 : 1);
    Fill();
    // Cancel: nothing changes.
    commands_.answer = false;
    SelectOnly(groups_.GetGroupItem(3));
    DeleteSelection(commands_, groups_, nullptr);
    ASSERT_EQ(commands_.asked.size(), 1u);
    EXPECT_EQ(load->GetGroups(), 0x0006);
    // A group clears its bit on its loads and the key groups of the inputs under it.
    commands_.answer = true;
    Fill();
    SelectOnly(groups_.GetGroupItem(3));
    DeleteSelection(commands_, groups_, nullptr);
    // Group 3 is bit 2: 0x0006 loses 0x0004 and keeps group 2. The other load was in group 3 alone
    // and ends with no group.
    EXPECT_EQ(load->GetGroups(), 0x0002);
    EXPECT_EQ(other->GetGroups(), 0x0000);
    EXPECT_EQ(panel->GetKeyGroup(0), 0);
    EXPECT_EQ(panel->GetKeyGroup(1), 1);
    // A load in group 2 loses bit 1 only.
    load->SetGroups(0x0003);
    Fill();
    SelectOnly(DeviceIn(2, 2));
    DeleteSelection(commands_, groups_, nullptr);
    EXPECT_EQ(load->GetGroups(), 0x0001);
    // A panel leaves group 1 for "Ungrouped".
    Fill();
    SelectOnly(DeviceIn(1, 5));
    DeleteSelection(commands_, groups_, nullptr);
    // Starts at key 1 because key 0 already lost its group when group 3 was deleted.
    for (int k = 1; k < panel->GetInputCount(); ++k) EXPECT_EQ(panel->GetKeyGroup(k), 0) << k;
}

TEST_F(TreeEditingTest, AMultisensorSceneValueInTheGroupTreeIsSetToIgnoreByOneByte) {
    IDeviceEngine* sensor = Add(6, kTypeSensor);
    ASSERT_TRUE(IsMultisensorType(sensor->GetDeviceType()));
    // Its dip switch set to scene mode, as the device holds it.
    using Sensor = CpMultisensorDeviceEng;
    uint8_t dip = 0;
    ASSERT_TRUE(sensor->GetByte(MultisensorE2::kDipSwitchByte, dip));
    // The flag has an inverted sense: clearing it turns scene mode on. The other switch bits are
    // written back as they were read.
    sensor->SetByte(MultisensorE2::kDipSwitchByte, static_cast<uint8_t>(dip & ~Sensor::kDipNotSceneMode),
                    true);
    ASSERT_GT(sensor->GetSceneCount(), 0) << "in scene mode";
    // Its scene values show under group 2 with its first four inputs.
    for (int k = 0; k < sensor->GetInputCount(); ++k) sensor->SetKeyGroup(k, k <= 3 ? 2 : 5);
    constexpr int kScene = 4;
    sensor->SetSceneLevel(kScene, 100);
    ASSERT_EQ(sensor->GetDeviceImage()[16 + kScene], 100) << "written, so the device holds it";
    Fill();
    QTreeWidgetItem* value = groups_.FindItemByData(
        CTreeItemData::Make(kGroupTreeKind, kSceneValueItem, sensor, 6, 2, static_cast<int16_t>(kScene)));
    ASSERT_NE(value, nullptr);
    // Snapshot of the device copy just before the delete, so the loop below can show that no other
    // byte changed.
    const std::vector<uint8_t> before(sensor->GetDeviceImage(), sensor->GetDeviceImage() + sensor->GetSize());
    (void)Sent();
    SelectOnly(value);
    DeleteSelection(commands_, groups_, nullptr);
    ASSERT_EQ(commands_.asked,
              std::vector<std::string>{"You are about to set this scene to IGNORE\n\nAre you sure?"});
    EXPECT_EQ(sensor->GetSceneLevel(kScene), 255);
    // The device copy follows each byte written: one byte changed, at 16 + s.
    for (int i = 0; i < sensor->GetSize(); ++i) {
        const uint8_t expected = i == 16 + kScene ? 255 : before[static_cast<std::size_t>(i)];
        EXPECT_EQ(sensor->GetDeviceImage()[i], expected) << "byte " << i;
    }
    // On the bus: the pointer set to 16 + s and one byte written, 255.
    std::vector<int> writes;
    std::vector<int> pointers;
    for (int frame : Sent()) {
        // The high byte of each frame tells what it is and the low byte carries the data. With
        // scene 4 the pointer is 16 + 4 = 20, set once, and a single byte 255 follows.
        if (frame >> 8 == MakerCmd::kWriteE2) writes.push_back(frame & 0xFF);
        if (frame >> 8 == DaliSpecial::kDtr) pointers.push_back(frame & 0xFF);
    }
    EXPECT_EQ(writes, std::vector<int>{255});
    EXPECT_EQ(pointers, std::vector<int>{16 + kScene});
    EXPECT_FALSE(net_.AreEventsSuspended());
}

TEST_F(TreeEditingTest, OfflineASwitchModuleLeavesTheNetworkWithoutAFrame) {
    Add(5, kTypeSwitchModule);
    CTreeviewCtrlDevice devices(&host_);
    devices.CreateTree(nullptr);
    host_.active = &devices;
    Refill(devices, net_);
    QTreeWidgetItem* item = devices.FindDeviceItem(5);
    ASSERT_NE(item, nullptr);
    (void)Sent();
    devices.SelectAll(false);
    devices.SetItemState(item, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    DeleteSelection(commands_, devices, nullptr);
    EXPECT_EQ(net_.GetMainSet().GetAt(5), nullptr);
    EXPECT_EQ(devices.FindDeviceItem(5), nullptr);
    EXPECT_EQ(Sent(), std::vector<int>{});
    // The device tree is a local and is about to be destroyed, so the host is pointed back at the
    // fixture's own tree.
    host_.active = &groups_;
}

// Deleting from the device tree while online, through the real driver and
// serial transport against the emulated interface on a pseudo-terminal.
class OnlineDeleteTest : public ::testing::Test {
protected:
    static constexpr const char* kPort = "COM7";

    void SetUp() override {
        // The order matters: the emulator must be running before it has a path to map, and the
        // port name must be mapped before GoOnline opens it.
        ASSERT_TRUE(emu_.Start());
        platform::SerialPortNames::Instance().Map(kPort, emu_.SlavePath());
        net_ = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net_->SetApplication(&app_);
        emu_.SetLine([this, net = net_.get()](const dali_emulator::LineFrame& f) {
            // The line callback and the test body may run on different threads, so the recorded
            // frames are shared under this lock.
            std::lock_guard lock(mutex_);
            // Whether the engine at 5 still exists when its RESET is on the line.
            if (f.frame == kResetAt5) resetWhileEngineThere_.push_back(net->GetMainSet().GetAt(5) != nullptr);
            frames_.push_back(f.frame);
            // No device on the line ever replies; the interface itself still acknowledges what it
            // is sent.
            return dali_emulator::LineAnswer::None();
        });
        int detail = -1;
        ASSERT_EQ(net_->GoOnline(1, kPort, GoOnlineMode::kReadOnly, detail), 0);
        ASSERT_TRUE(net_->IsOnline());
        treeHost_ = std::make_unique<TreeHost>(net_.get());
        commands_ = std::make_unique<CommandHost>(net_.get());
        devices_ = std::make_unique<CTreeviewCtrlDevice>(treeHost_.get());
        devices_->CreateTree(nullptr);
        treeHost_->active = devices_.get();
    }
    void TearDown() override {
        // The tree goes first because its host points at the network, and the network goes while
        // the emulator is still running at the other end of its port. Stopping the emulator here
        // also ends the callbacks before the mutex and the vectors they use are destroyed.
        devices_.reset();
        net_.reset();
        emu_.Stop();
        platform::SerialPortNames::Instance().Unmap(kPort);
    }
    // A device on the line, not yet read: its engine placed as the network holds it.
    IDeviceEngine* Add(int address, int type) {
        EnginePtr engine = GetEngineFactory().CreateEngine(static_cast<uint8_t>(address), type, 0, 0);
        // Taken before ownership moves into the main set. The pointer is good only until the
        // device is deleted from the network.
        CpDaliDeviceEngine* raw = engine.get();
        EXPECT_EQ(net_->GetMainSet().ReplaceAt(address, std::move(engine)), 0);
        raw->SetSystem(net_.get());
        raw->SetMissing(0);
        raw->SetRemovable(0);
        return raw;
    }
    void SelectDevices(std::initializer_list<int> addresses) {
        // Rebuilt first, since engines placed by Add have no items until then. A failed assertion
        // below leaves this helper only, not the calling test.
        Refill(*devices_, *net_);
        devices_->SelectAll(false);
        for (int a : addresses) {
            QTreeWidgetItem* item = devices_->FindDeviceItem(a);
            ASSERT_NE(item, nullptr) << a;
            devices_->SetItemState(item, kItemSelected, kItemSelected);
        }
    }
    std::vector<uint32_t> Frames() {
        // Returns a copy made under the lock, so callers can search it without holding the mutex.
        std::lock_guard lock(mutex_);
        return frames_;
    }
    int Aborts() const {
        int n = 0;
        for (const auto& [code, param] : app_.SystemEvents()) n += code == ::SystemEvent::Aborted ? 1 : 0;
        return n;
    }

    FakeAppServices app_;
    dali_emulator::EmulatedInterface emu_;
    std::unique_ptr<CDaliSubnet> net_;
    std::unique_ptr<TreeHost> treeHost_;
    std::unique_ptr<CommandHost> commands_;
    std::unique_ptr<CTreeviewCtrlDevice> devices_;
    std::mutex mutex_;
    std::vector<uint32_t> frames_;
    std::vector<bool> resetWhileEngineThere_;
    // Written by the message hook and read by the test outside the mutex, hence atomic.
    std::atomic<bool> silent_{false};
};

TEST_F(OnlineDeleteTest, APresentSwitchModuleIsResetBeforeItsEngineGoes) {
    Add(5, kTypeSwitchModule);
    SelectDevices({5});
    DeleteSelection(*commands_, *devices_, nullptr);
    EXPECT_EQ(net_->GetMainSet().GetAt(5), nullptr);
    EXPECT_EQ(devices_->FindDeviceItem(5), nullptr);
    // Copied before the lock below is taken: Frames() locks the same mutex, which is not
    // recursive, so calling it afterwards would deadlock.
    const std::vector<uint32_t> frames = Frames();
    EXPECT_NE(std::find(frames.begin(), frames.end(), kResetAt5), frames.end()) << "RESET to address 5";
    std::lock_guard lock(mutex_);
    ASSERT_FALSE(resetWhileEngineThere_.empty());
    // True means that the engine was still in the main set when its RESET reached the line, so the
    // frame was sent before the removal.
    EXPECT_TRUE(resetWhileEngineThere_.front());
    EXPECT_EQ(Aborts(), 0);
}

TEST_F(OnlineDeleteTest, AnInterfaceFallingSilentMidDeleteLeavesTheRestHandled) {
    Add(5, kTypeSwitchModule);
    Add(6, kTypeSwitchModule);
    Add(7, DeviceTypeId::kBallast);
    // The interface answers the RESET of address 5, then nothing from the RESET of 6 on.
    emu_.SetMessageHook([this](const dali_emulator::EmulatedInterface::Message& m) {
        if (silent_) return true;
        // The size is checked before the bytes are read. 0x0D is (6 << 1) | 1, address 6, and 0x20
        // is RESET, so that very message is the first to go unanswered.
        if (m.size() >= 4 && m[0] == 3 && m[2] == 0x0D && m[3] == 0x20) silent_ = true;
        return silent_.load();
    });
    // Set before the delete starts, because the prompt about the lost interface comes up while
    // DeleteSelection is still running.
    app_.ScriptAnswer(PromptChoice::Cancel);
    SelectDevices({5, 6, 7});
    DeleteSelection(*commands_, *devices_, nullptr);
    EXPECT_TRUE(silent_);
    EXPECT_GE(Aborts(), 1);
    EXPECT_FALSE(net_->IsOnline());
    // Every item handled: the one whose RESET failed and the load after it went too.
    for (int a : {5, 6, 7}) {
        EXPECT_EQ(net_->GetMainSet().GetAt(a), nullptr) << a;
        EXPECT_EQ(devices_->FindDeviceItem(a), nullptr) << a;
    }
    // The failure in the middle must not leave the network's events suspended, or later changes
    // would never reach the trees.
    EXPECT_FALSE(net_->AreEventsSuspended());
}

}  // namespace tree_editing_test
}  // namespace shell
