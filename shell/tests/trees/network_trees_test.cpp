// The network trees on the real main window, offscreen: a simulated network
// shown as group and device trees, selection by mouse and keys, renaming in
// place, rebuilding after a change, and the left pane's tabs and layouts.

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dali/device_catalogue_rows.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "network/dali_subnet.h"
#include "engines/testing/placed_engine.h"
#include "resources/menus.h"
#include "resources/resource_ids.h"
#include "shell/app/corvala_quorell_app.h"
#include "shell/services/dali_image_list.h"
#include "shell/trees/left_pane.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/menu_manager.h"
#include "shell/app/splash_wnd.h"
#include "shell/tests/offline_frame_fixture.h"
#include "shell/tests/shell_fixture.h"
#include "shell/trees/tree_texts.h"

namespace shell {
namespace network_trees_test {

constexpr int kLed = 6;
constexpr int kPanel = 261;  // "234 5 Button + IR"
constexpr int kSensor = 267;
constexpr int kGroupsHighByte = 48;  // a load's group membership in its image
constexpr int kGroupsLowByte = 49;

// Records what the left pane asks of the device windows.
class RecordingWindows : public IDeviceWindowManager {
public:
    RecordingWindows() {
        for (int a = 0; a < 63; ++a) {
            entries_[static_cast<std::size_t>(a)] = std::make_unique<views::CUIDevice>(nullptr);
            entries_[static_cast<std::size_t>(a)]->SetAddress(a);
        }
    }
    void RemoveDevice(int) override {}
    void SetShowLoadInterfaces(bool) override {}
    void SetShowControlPanels(bool) override {}
    bool GetShowLoadInterfaces() const override { return true; }
    bool GetShowControlPanels() const override { return true; }
    void SetRestorePositions(bool) override {}
    bool GetRestorePositions() const override { return false; }
    bool CloseAll() override {
        calls.push_back("close all");
        return true;
    }
    void ClearSavedLayoutWindows() override {}
    void UpdateAllWindows() override {}
    views::CUIDevice& GetDeviceWindow(int shortAddress) override {
        OnWindowAsked(shortAddress);
        return *entries_.at(static_cast<std::size_t>(shortAddress));
    }
    bool OpenForTreeItem(const views::DeviceTreeItem& item) override {
        opened.push_back(item);
        return true;
    }
    QWidget* OpenDeviceWindow(int, int, QWidget*) override { return nullptr; }
    int CountOpenWindows() const override { return 0; }
    void SaveGroupLayoutWindows() override { calls.push_back("save group"); }
    void SaveDeviceLayoutWindows() override { calls.push_back("save device"); }
    void RestoreGroupLayoutWindows() override { calls.push_back("restore group"); }
    void RestoreDeviceLayoutWindows() override { calls.push_back("restore device"); }
    void ApplyViewFilters() override {}
    void Cascade(const QPoint&) override {}
    QRect GetWorkArea() const override { return {}; }

    bool Present(int address) const { return entries_.at(static_cast<std::size_t>(address))->IsPresent(); }
    std::vector<std::string> calls;
    std::vector<views::DeviceTreeItem> opened;

protected:
    virtual void OnWindowAsked(int) {}

private:
    std::array<std::unique_ptr<views::CUIDevice>, 63> entries_;
};

// A right drag's manager that only notes that it was made.
class NoteDrag final : public ITreeDragManager {
public:
    explicit NoteDrag(std::vector<int>* modes, int mode) : modes_(modes) { modes_->push_back(mode); }
    bool BeginDrag(const QPoint&, QTreeWidgetItem*) override { return true; }
    bool IsDragging() const override { return dragging_; }
    void DragMove(CTreeviewCtrl&, const QPoint&) override {}
    void AutoScroll(const QPoint&) override {}
    bool Drop(CTreeviewCtrl&, const QPoint&) override {
        dragging_ = false;
        return false;
    }
    void EndDrag() override { dragging_ = false; }
    void WheelMoved(CTreeviewCtrl&, const QPoint&) override {}
    CTreeItemData GetResultRecord() const override { return CTreeItemData::Zero(); }
    void CopyHere() override {}
    void MoveHere() override {}
    bool CanDropHere(int) const override { return true; }

private:
    std::vector<int>* modes_;
    bool dragging_ = true;
};

class NetworkTreesTest : public testing::OfflineFrameTest {
protected:
    CMainFrame& Start() {
        window_ = &StartOffline({});
        // The splash screen would take the first click.
        CSplashWnd::HideSplashScreen();
        pane_ = window_->GetSplitter()->GetLeftPane();
        pane_->SetDeviceWindowManager(&windows_);
        QCoreApplication::processEvents();
        return *window_;
    }
    IDeviceEngine* Add(int address, int type, const char* name) {
        return PlaceEngine(*app_->GetNetwork(), address, type, {.name = name});  // on the simulated line
    }
    // Three loads (groups 1; 1 and 2; none), a panel whose keys address groups 1 and 3, a sensor.
    void BuildNetwork() {
        auto groups = [](IDeviceEngine* e, uint16_t mask) {
            e->SetByte(kGroupsLowByte, static_cast<uint8_t>(mask & 0xFF), true);
            e->SetByte(kGroupsHighByte, static_cast<uint8_t>(mask >> 8), true);
        };
        IDeviceEngine* reception = Add(0, kLed, "Reception Downlights");
        groups(reception, 0x0001);
        reception->SetDefaultScenes();
        IDeviceEngine* corridor = Add(1, kLed, "Corridor");
        groups(corridor, 0x0003);
        corridor->SetDefaultScenes();
        IDeviceEngine* store = Add(4, 0, "Store Room");
        groups(store, 0x0000);
        store->SetMissing(1);  // in the design only
        IDeviceEngine* panel = Add(8, kPanel, "Entrance Panel");
        panel->SetKeyGroup(0, 1);
        panel->SetKeyGroup(1, 3);
        Add(12, kSensor, "Meeting Room PIR");
        Refresh();
    }
    void Refresh() {
        window_->RefreshViews(false);
        QCoreApplication::processEvents();
    }
    void SetUserDword(const char* name, uint32_t v) {
        ASSERT_EQ(UserKey().SetDword(name, v), platform::ERROR_SUCCESS);
    }
    static bool ProcessUntilVisible(QWidget* w) {
        return testing::ProcessUntil([w] { return w->isVisible(); });
    }
    // The text of the command's menu item.
    QString MenuText(int id) {
        for (QAction* a : window_->FindActions(id)) {
            if (qobject_cast<QMenu*>(a->parent()) != nullptr) return a->text();
        }
        return {};
    }
    CTreeviewCtrlGroup& Groups() { return *pane_->GetGroupTree(); }
    CTreeviewCtrlDevice& Devices() { return *pane_->GetDeviceTree(); }
    // Shows the main window with a pane wide enough for the trees, on the given layout.
    void ShowPane(int layout) {
        window_->resize(980, 640);
        window_->GetSplitter()->setSizes({360, 620});
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, qt_testing::kWindowWaitMs));
        pane_->GetTab()->SetLayout(layout);
        QCoreApplication::processEvents();
    }
    // The main window started on the built network, shown on the device layout.
    CTreeviewCtrlDevice& ShowBuiltNetworkByDevice() {
        Start();
        BuildNetwork();
        ShowPane(CLeftPane::kDeviceLayout);
        return Devices();
    }
    static QPoint LabelPoint(CTreeviewCtrl& tree, QTreeWidgetItem* item) {
        const QRect r = tree.visualItemRect(item);
        return QPoint(r.left() + tree.iconSize().width() + 10, r.center().y());
    }
    static void Click(CTreeviewCtrl& tree, QTreeWidgetItem* item, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, mods, LabelPoint(tree, item));
    }
    static std::vector<std::string> SelectedTexts(CTreeviewCtrl& tree) {
        std::vector<std::string> t;
        for (QTreeWidgetItem* i : tree.GetSelectedList()) t.push_back(i->text(0).toStdString());
        return t;
    }
    static QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& prefix) {
        for (int i = 0; i < parent->childCount(); ++i) {
            if (parent->child(i)->text(0).startsWith(prefix)) return parent->child(i);
        }
        return nullptr;
    }

    CMainFrame* window_ = nullptr;
    CLeftPane* pane_ = nullptr;
    RecordingWindows windows_;
};

// The pane's first width is measured from the catalogue's names, without
// making an engine: the widest default label of any type the factory makes,
// present or not, is as wide as the widest the catalogue's names give.
TEST(DefaultLabels, TheCatalogueNamesMeasureTheWidestLabelOfAFreshEngine) {
    const QFontMetrics metrics(QApplication::font());
    auto width = [&](const std::string& label) {
        return metrics.horizontalAdvance(QString::fromStdString(label));
    };
    constexpr int kLastAddress = 62;
    int catalogue = 0;
    for (const std::string& name : CatalogueDefaultNames()) {
        for (bool missing : {false, true})
            catalogue = std::max(catalogue, width(FormatDeviceLabel(kLastAddress, name, missing)));
    }
    int engines = 0;
    std::vector<int> types;
    for (int type = 0; type <= 7; ++type) types.push_back(type);
    for (int type = DeviceTypeId::kFirstProduct; type < device_catalogue::kFirstUnknownId; ++type)
        types.push_back(type);
    for (int type : types) {
        EnginePtr engine;
        try {
            engine = GetEngineFactory().CreateEngine(static_cast<uint8_t>(kLastAddress), type, 0, 0);
        } catch (const char*) {
            continue;  // a type without an engine of its own
        }
        for (uint8_t missing : {0, 1}) {
            engine->SetMissing(missing);
            engines = std::max(engines, width(FormatDeviceLabel(kLastAddress, engine.get())));
        }
    }
    EXPECT_GT(catalogue, 0);
    EXPECT_EQ(catalogue, engines);
}

TEST_F(NetworkTreesTest, ASimulatedNetworkShowsAsGroupAndDeviceTrees) {
    Start();
    BuildNetwork();
    QTreeWidgetItem* droot = Devices().GetRootItem();
    ASSERT_NE(droot, nullptr);
    EXPECT_EQ(droot->text(0), "Untitled Network");
    ASSERT_EQ(droot->childCount(), 5);
    EXPECT_EQ(droot->child(0)->text(0), "Reception Downlights @1 [PHYSICAL]");
    EXPECT_EQ(droot->child(3)->text(0), "Entrance Panel @9 [PHYSICAL]");
    EXPECT_TRUE(droot->isExpanded());
    // A load shows 15 scene values in user mode 0.
    EXPECT_EQ(droot->child(0)->childCount(), 15);
    EXPECT_TRUE(droot->child(0)->child(0)->text(0).startsWith("Scene #1 = "));
    EXPECT_EQ(CTreeviewCtrl::GetItemData(droot->child(3)).deviceIndex, 8);

    QTreeWidgetItem* groot = Groups().GetRootItem();
    ASSERT_NE(groot, nullptr);
    ASSERT_EQ(groot->childCount(), 17);
    EXPECT_EQ(groot->child(0)->text(0), "Group #1");
    EXPECT_EQ(groot->child(16)->text(0), "Ungrouped");
    QTreeWidgetItem* g1 = Groups().GetGroupItem(1);
    ASSERT_NE(Child(g1, "Reception Downlights"), nullptr);
    ASSERT_NE(Child(g1, "Corridor"), nullptr);
    ASSERT_NE(Child(Groups().GetGroupItem(2), "Corridor"), nullptr);
    EXPECT_NE(Child(Groups().GetGroupItem(1), "Entrance Panel"), nullptr);
    EXPECT_NE(Child(Groups().GetGroupItem(3), "Entrance Panel"), nullptr);
    EXPECT_NE(Child(Groups().GetGroupItem(0), "Store Room"), nullptr);
    EXPECT_EQ(Groups().GetGroupItem(5)->childIndicatorPolicy(),
              QTreeWidgetItem::DontShowIndicatorWhenChildless);
    EXPECT_EQ(Groups().GetGroupOfItem(Child(Groups().GetGroupItem(2), "Corridor")), 2);
    EXPECT_EQ(Groups().GetGroupOfItem(groot), 0);
    EXPECT_EQ(Groups().FindDeviceItem(1), Child(g1, "Corridor"));
    EXPECT_EQ(Devices().FindDeviceItem(12), droot->child(4));
    // The device windows were told which addresses hold a device.
    EXPECT_TRUE(windows_.Present(0));
    EXPECT_TRUE(windows_.Present(12));
    EXPECT_FALSE(windows_.Present(2));

    ShowPane(CLeftPane::kGroupLayout);
    Groups().SetItemExpanded(g1, true);
    Groups().SetItemExpanded(Groups().GetGroupItem(3), true);
    Groups().SetItemExpanded(Child(g1, "Corridor"), true);
    Click(Groups(), Child(g1, "Corridor"));
    testing::SaveScreenshot(*pane_, "network_trees_groups");
    ShowPane(CLeftPane::kDeviceLayout);
    Devices().SetItemExpanded(droot->child(3), true);
    Click(Devices(), droot->child(1));
    Click(Devices(), droot->child(3), Qt::ControlModifier);
    testing::SaveScreenshot(*pane_, "network_trees_devices");
    testing::SaveScreenshot(*window_, "network_trees_main_window");
}

TEST_F(NetworkTreesTest, SelectionByClickCtrlShiftAndRubberBand) {
    CTreeviewCtrl& tree = ShowBuiltNetworkByDevice();
    QTreeWidgetItem* root = tree.GetRootItem();
    Click(tree, root->child(0));
    EXPECT_EQ(SelectedTexts(tree), std::vector<std::string>{"Reception Downlights @1 [PHYSICAL]"});
    Click(tree, root->child(2), Qt::ControlModifier);
    EXPECT_EQ(tree.GetSelectedCount(), 2);
    Click(tree, root->child(4), Qt::ShiftModifier);
    EXPECT_EQ(tree.GetSelectedCount(), 3);  // from the caret (item 2), the anchor then, down to item 4
    EXPECT_EQ(tree.GetCaretItem(), root->child(4));
    Click(tree, root->child(1));
    EXPECT_EQ(SelectedTexts(tree), std::vector<std::string>{"Corridor @2 [PHYSICAL]"});
    // Ctrl+click on the only selected item leaves nothing selected and the focus there.
    Click(tree, root->child(1), Qt::ControlModifier);
    EXPECT_EQ(tree.GetSelectedCount(), 0);
    EXPECT_EQ(tree.GetCaretItem(), root->child(1));

    // Keys: Down selects the next, Shift+Down extends.
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(SelectedTexts(tree), std::vector<std::string>{"Store Room @5 [VIRTUAL]"});
    QTest::keyClick(&tree, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(tree.GetSelectedCount(), 2);

    // A band from the empty space right of a short label up over three rows.
    const QRect first = tree.visualItemRect(root->child(0));
    const QRect third = tree.visualItemRect(root->child(2));
    const int x = tree.viewport()->width() - 4;
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, QPoint(x, third.center().y()));
    const QPointF to(x - 30, first.center().y());
    QMouseEvent move(QEvent::MouseMove, to, tree.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &move);
    EXPECT_TRUE(tree.IsBandActive());
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, to.toPoint());
    EXPECT_EQ(tree.GetSelectedCount(), 3);
    EXPECT_EQ(SelectedTexts(tree).front(), "Reception Downlights @1 [PHYSICAL]");
    // A band that never leaves the drag distance clears the selection.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(x, third.center().y()));
    EXPECT_EQ(tree.GetSelectedCount(), 0);
    // Escape during a band clears all.
    Click(tree, root->child(0));
    QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(x, third.center().y()));
    QTest::keyClick(&tree, Qt::Key_Escape);
    EXPECT_FALSE(tree.IsBandPending());
    EXPECT_EQ(tree.GetSelectedCount(), 0);
}

TEST_F(NetworkTreesTest, RenamingInPlaceReachesTheEngineAndTheNetwork) {
    CTreeviewCtrl& tree = ShowBuiltNetworkByDevice();
    IDeviceEngine* corridor = app_->GetNetwork()->GetMainSet().EngineAt(1);
    auto rename = [&](CTreeviewCtrl& t, QTreeWidgetItem* item, const QString& text) {
        t.SelectAll(false);
        t.SetItemState(item, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
        if (!t.EditLabel(item)) return false;
        auto* editor = qobject_cast<QLineEdit*>(t.itemWidget(item, 0));
        if (editor == nullptr) return false;
        EXPECT_EQ(editor->maxLength(), 259);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        return true;
    };
    QTreeWidgetItem* item = tree.GetRootItem()->child(1);
    ASSERT_TRUE(rename(tree, item, "Corridor East"));
    EXPECT_STREQ(corridor->GetName(), "Corridor East");
    EXPECT_EQ(item->text(0), "Corridor East @2 [PHYSICAL]");
    EXPECT_FALSE(tree.IsEditingLabel());
    // Edit > Rename starts the same editor on the selected item.
    window_->UpdateMenuState();
    window_->OnCommand(res::ID_EDIT_RENAME);
    ASSERT_TRUE(tree.IsEditingLabel());
    auto* editor = qobject_cast<QLineEdit*>(tree.itemWidget(item, 0));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_STREQ(corridor->GetName(), "Corridor East");
    // A device edited to nothing keeps its name, and its label goes back.
    item = tree.GetRootItem()->child(1);
    ASSERT_TRUE(rename(tree, item, ""));
    EXPECT_STREQ(corridor->GetName(), "Corridor East");
    EXPECT_EQ(item->text(0), "Corridor East @2 [PHYSICAL]");
    EXPECT_FALSE(tree.IsEditingLabel());

    // The network's new name shows at the top of both trees.
    ASSERT_TRUE(rename(tree, tree.GetRootItem(), "Head Office"));
    EXPECT_STREQ(app_->GetNetwork()->GetName(), "Head Office");
    EXPECT_EQ(Groups().GetRootItem()->text(0), "Head Office");

    // A group edited to nothing reads back its default name.
    ShowPane(CLeftPane::kGroupLayout);
    ASSERT_TRUE(rename(Groups(), Groups().GetGroupItem(4), "Lobby"));
    EXPECT_EQ(app_->GetNetwork()->GetGroupName(3), "Lobby");
    ASSERT_TRUE(rename(Groups(), Groups().GetGroupItem(4), ""));
    EXPECT_EQ(Groups().GetGroupItem(4)->text(0), "Group #4");

    // No edit for "Ungrouped", scene values, sub-devices or several items.
    EXPECT_FALSE(rename(Groups(), Groups().GetGroupItem(0), "x"));
    EXPECT_FALSE(rename(tree, tree.GetRootItem()->child(0)->child(0), "x"));
    QTreeWidgetItem* panelKey = Child(Groups().GetGroupItem(1), "Entrance Panel")->child(0);
    EXPECT_FALSE(rename(Groups(), panelKey, "x"));
    Groups().SelectAll(false);
    Groups().SetItemState(Groups().GetGroupItem(1), kItemSelected, kItemSelected);
    Groups().SetItemState(Groups().GetGroupItem(2), kItemFocused | kItemSelected,
                          kItemFocused | kItemSelected);
    EXPECT_FALSE(Groups().EditLabel(Groups().GetGroupItem(2)));
}

TEST_F(NetworkTreesTest, ARebuildKeepsTheSelectionAndFallsToTheNextHigherAddress) {
    Start();
    BuildNetwork();
    CTreeviewCtrl& tree = Devices();
    // After a fill from a blank record the network item is selected.
    EXPECT_EQ(tree.GetFirstSelectedItem(), tree.GetRootItem());
    tree.SelectAll(false);
    tree.SetItemState(tree.GetRootItem()->child(1), kItemFocused | kItemSelected,
                      kItemFocused | kItemSelected);
    tree.SetItemExpanded(tree.FindDeviceItem(8), true);
    Refresh();
    EXPECT_EQ(SelectedTexts(tree), std::vector<std::string>{"Corridor @2 [PHYSICAL]"});
    EXPECT_TRUE(tree.FindDeviceItem(8)->isExpanded());
    EXPECT_FALSE(tree.FindDeviceItem(0)->isExpanded());
    // The device goes: until the rebuild its item's record keeps no engine,
    // then the next higher address is selected.
    ASSERT_EQ(app_->GetNetwork()->RemoveDevice(1), 0);
    ASSERT_EQ(tree.GetSelectedRecords().size(), 1u);
    EXPECT_EQ(tree.GetSelectedRecords().front().record.engine, nullptr);
    window_->UpdateMenuState();  // the Edit rules read no engine that is gone
    Refresh();
    EXPECT_EQ(SelectedTexts(tree), std::vector<std::string>{"Store Room @5 [VIRTUAL]"});
    // A scene value keeps its place by device and scene.
    tree.SelectAll(false);
    tree.SetItemExpanded(tree.FindDeviceItem(4), true);
    QTreeWidgetItem* scene = tree.FindDeviceItem(4)->child(2);
    tree.SetItemState(scene, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    Refresh();
    ASSERT_EQ(tree.GetSelectedCount(), 1);
    EXPECT_EQ(CTreeviewCtrl::GetItemData(tree.GetFirstSelectedItem()).index, 2);
    // A blank record selects the network item; nothing found gives false.
    tree.SelectAll(false);
    EXPECT_TRUE(tree.SelectItemByData(CTreeItemData::Zero()));
    EXPECT_EQ(tree.GetFirstSelectedItem(), tree.GetRootItem());
    EXPECT_FALSE(tree.SelectItemByKeys(-1, 40, -1, -1));

    // The group tree keeps a group expanded, and honours the group to expand.
    CTreeviewCtrlGroup& groups = Groups();
    groups.SetItemExpanded(groups.GetGroupItem(2), true);
    groups.SetGroupToExpand(3);
    Refresh();
    EXPECT_TRUE(groups.GetGroupItem(2)->isExpanded());
    EXPECT_TRUE(groups.GetGroupItem(3)->isExpanded());
    EXPECT_EQ(groups.GetGroupToExpand(), -1);
    EXPECT_TRUE(groups.SelectItemByKeys(1, 8, 1, -1) == false || groups.GetSelectedCount() == 1);
    // With the network item collapsed nothing is kept: only it ends expanded.
    groups.SetItemExpanded(groups.GetRootItem(), false);
    groups.SetGroupToExpand(5);
    Refresh();
    EXPECT_TRUE(groups.GetRootItem()->isExpanded());
    EXPECT_FALSE(groups.GetGroupItem(2)->isExpanded());
    EXPECT_FALSE(groups.GetGroupItem(5)->isExpanded());
}

TEST_F(NetworkTreesTest, TabsSwapTheLayoutsWindowsAndOpenWindowsForOneItem) {
    SetUserDword("Active Treeview Mode", 5);
    Start();
    BuildNetwork();
    CTreeviewTab* tab = pane_->GetTab();
    EXPECT_EQ(tab->GetLayout(), CLeftPane::kGroupLayout);
    EXPECT_EQ(tab->tabText(0), "&Groups Layout  ");
    EXPECT_EQ(tab->tabText(1), "&Device Layout  ");
    EXPECT_EQ(tab->tabToolTip(1), "Select the Device Layout");
    EXPECT_EQ(pane_->GetActiveTreeview(), &Groups());

    windows_.calls.clear();
    tab->setCurrentIndex(CLeftPane::kDeviceLayout);  // as a click on the tab
    EXPECT_EQ(pane_->GetActiveTreeview(), &Devices());
    EXPECT_EQ(windows_.calls, (std::vector<std::string>{"save group", "close all", "restore device"}));
    windows_.calls.clear();
    window_->OnCommand(res::ID_VIEW_GROUPS_LAYOUT);
    EXPECT_EQ(tab->currentIndex(), CLeftPane::kGroupLayout);
    EXPECT_EQ(windows_.calls, (std::vector<std::string>{"save device", "close all", "restore group"}));

    // One selected item opens its windows; two open none.
    Groups().SelectAll(false);
    windows_.opened.clear();
    Groups().SetItemState(Groups().GetGroupItem(1), kItemFocused | kItemSelected,
                          kItemFocused | kItemSelected);
    EXPECT_FALSE(windows_.opened.empty());
    EXPECT_EQ(windows_.opened.back().type, views::DeviceTreeItem::kGroup);
    EXPECT_EQ(windows_.opened.back().group, 1);
    windows_.opened.clear();
    Groups().SetItemState(Groups().GetGroupItem(2), kItemSelected, kItemSelected);
    EXPECT_TRUE(windows_.opened.empty());
    // While the trees are emptied nothing opens.
    pane_->SetClearing(true);
    Groups().SelectAll(false);
    Groups().SetItemState(Groups().GetGroupItem(3), kItemFocused | kItemSelected,
                          kItemFocused | kItemSelected);
    EXPECT_TRUE(windows_.opened.empty());
    pane_->SetClearing(false);
}

// Windows open for a selection of one only, as it stands after the click: Ctrl+clicks that make a
// selection of several open none (not even for the moment a click leaves one item selected), and a
// click that clears them opens the clicked item's alone.
TEST_F(NetworkTreesTest, CtrlClicksOpenNoWindowsAndAClickOpensOnlyTheClickedItems) {
    CTreeviewCtrl& tree = ShowBuiltNetworkByDevice();
    const auto opened = [&] {
        std::vector<int> addresses;
        for (const views::DeviceTreeItem& item : windows_.opened) addresses.push_back(item.deviceIndex);
        return addresses;
    };
    windows_.opened.clear();
    Click(tree, tree.FindDeviceItem(0));
    ASSERT_FALSE(windows_.opened.empty());
    EXPECT_EQ(opened(), std::vector<int>(windows_.opened.size(), 0)) << "only its own";
    windows_.opened.clear();
    for (int address : {1, 4, 8}) Click(tree, tree.FindDeviceItem(address), Qt::ControlModifier);
    EXPECT_EQ(tree.GetSelectedCount(), 4);
    EXPECT_EQ(opened(), std::vector<int>{});
    Click(tree, tree.FindDeviceItem(12));
    ASSERT_FALSE(windows_.opened.empty());
    EXPECT_EQ(opened(), std::vector<int>(windows_.opened.size(), 12));
}

TEST_F(NetworkTreesTest, RightButtonOpensTheEditMenuOrStartsARightDragBeyondSixPixels) {
    CTreeviewCtrl& tree = ShowBuiltNetworkByDevice();
    std::vector<int> modes;
    tree.SetDragManagerFactory(
        [&](CTreeviewCtrl&, int mode) { return std::make_unique<NoteDrag>(&modes, mode); });
    QTreeWidgetItem* item = tree.GetRootItem()->child(2);
    const QPoint at = LabelPoint(tree, item);
    auto moveTo = [&](QPoint p, Qt::MouseButtons buttons) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), tree.viewport()->mapToGlobal(QPointF(p)),
                         Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &move);
    };
    // A right press moved by 6 pixels is still a click: the Edit menu opens.
    QTest::mousePress(tree.viewport(), Qt::RightButton, {}, at);
    EXPECT_EQ(SelectedTexts(tree), std::vector<std::string>{"Store Room @5 [VIRTUAL]"});
    moveTo(at + QPoint(6, 0), Qt::RightButton);
    EXPECT_TRUE(modes.empty());
    QTest::mouseRelease(tree.viewport(), Qt::RightButton, {}, at + QPoint(6, 0));
    QMenu* edit = window_->GetMenuManager()->GetSubMenu(res::kMenuPosEdit);
    ASSERT_TRUE(ProcessUntilVisible(edit));
    edit->hide();
    // Beyond 6 pixels a right drag starts; a left click ends it.
    QTest::mousePress(tree.viewport(), Qt::RightButton, {}, at);
    moveTo(at + QPoint(0, 7), Qt::RightButton);
    EXPECT_EQ(modes, std::vector<int>{CTreeviewCtrl::kRightDrag});
    ASSERT_NE(tree.GetDragManager(), nullptr);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(tree.GetDragManager(), nullptr);
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, at);
    // On empty space no right drag is prepared.
    const QPoint empty(4, tree.viewport()->height() - 4);
    QTest::mousePress(tree.viewport(), Qt::RightButton, {}, empty);
    moveTo(empty + QPoint(20, -20), Qt::RightButton);
    EXPECT_EQ(modes.size(), 1u);
    QTest::mouseRelease(tree.viewport(), Qt::RightButton, {}, empty + QPoint(20, -20));
    edit->hide();
}

TEST_F(NetworkTreesTest, TheEditMenuFollowsTheActiveTreesSelection) {
    Start();
    BuildNetwork();
    CTreeviewCtrlGroup& groups = Groups();
    auto text = [&](int id) { return MenuText(id); };
    groups.SelectAll(false);
    groups.SetItemState(groups.GetGroupItem(1), kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    EXPECT_EQ(text(res::ID_EDIT_COPY), "&Copy Group #1\tCtrl+C");
    EXPECT_EQ(text(res::ID_EDIT_RENAME), "Rena&me Group\tF2");
    EXPECT_TRUE(window_->GetCommandState(res::ID_EDIT_CUT).enabled);
    EXPECT_TRUE(window_->GetMenuManager()->SceneItemsAreSubmenus());
    groups.SelectAll(false);
    groups.SetItemState(groups.GetGroupItem(3), kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    EXPECT_FALSE(window_->GetMenuManager()->SceneItemsAreSubmenus());
    EXPECT_TRUE(window_->GetCommandState(32799).enabled);  // "&Ballast" of the Insert menu: a free address
    groups.SetItemState(groups.GetRootItem(), kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    EXPECT_EQ(text(res::ID_EDIT_DELETE), "&Delete\tDel");
    EXPECT_TRUE(window_->GetMenuManager()->SceneItemsAreSubmenus());  // the network has loads
    EXPECT_FALSE(window_->GetCommandState(32799).enabled);            // two items selected
}

}  // namespace network_trees_test
}  // namespace shell

namespace shell {
namespace network_trees_test {

// Asks for a second rebuild while the first tells the windows about presence.
class ReentrantWindows final : public RecordingWindows {
public:
    CLeftPane* pane = nullptr;
    int nested = 0;
    bool nestedResult = true;

protected:
    void OnWindowAsked(int) override {
        if (pane != nullptr && nested++ == 0) nestedResult = pane->RebuildTrees(false);
    }
};

TEST_F(NetworkTreesTest, ARebuildWithoutQueryStaysOffTheBusAndIsNeverReentered) {
    Start();
    BuildNetwork();
    auto* history = app_->GetNetwork()->GetHistoryEngine();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(testing::ProcessUntil([&] { return history->GetQueuedFrameCount() == 0; }));
    const auto before = history->GetRecordCount();
    Refresh();
    EXPECT_EQ(history->GetRecordCount(), before);
    EXPECT_TRUE(app_->GetNetwork()->GetMainSet().GetAt(0)->IsMissing() == 0);

    ReentrantWindows windows;
    windows.pane = pane_;
    pane_->SetDeviceWindowManager(&windows);
    EXPECT_TRUE(pane_->RebuildTrees(false));
    EXPECT_FALSE(windows.nestedResult);
    EXPECT_EQ(Devices().GetRootItem()->childCount(), 5);
    pane_->SetDeviceWindowManager(&windows_);
}

TEST_F(NetworkTreesTest, CollapsingAnItemUnselectsWhatItHides) {
    CTreeviewCtrl& tree = ShowBuiltNetworkByDevice();
    QTreeWidgetItem* load = tree.FindDeviceItem(0);
    tree.SetItemExpanded(load, true);
    tree.SelectAll(false);
    tree.SetItemState(load->child(1), kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    tree.SetItemState(load->child(3), kItemSelected, kItemSelected);
    EXPECT_EQ(tree.GetSelectedCount(), 2);
    // A click on the expand button collapses it.
    const QRect r = tree.visualItemRect(load);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                      QPoint(r.left() - tree.indentation() / 2, r.center().y()));
    EXPECT_FALSE(load->isExpanded());
    EXPECT_FALSE(tree.IsSelected(load->child(1)));
    EXPECT_FALSE(tree.IsSelected(load->child(3)));
    EXPECT_EQ(tree.GetCaretItem(), nullptr);
    EXPECT_EQ(tree.GetSelectedCount(), 0);
}

// A double click on a device opens its window and leaves the item as it was,
// collapsed or expanded; on a group it still opens or closes the group.
TEST_F(NetworkTreesTest, ADoubleClickOnADeviceOpensItsWindowAndKeepsTheExpansion) {
    CTreeviewCtrl& tree = ShowBuiltNetworkByDevice();
    QTreeWidgetItem* load = tree.FindDeviceItem(0);
    ASSERT_NE(load, nullptr);
    ASSERT_GT(load->childCount(), 0) << "its scene values";
    for (bool expanded : {false, true}) {
        tree.SetItemExpanded(load, expanded);
        tree.SelectAll(false);
        windows_.opened.clear();
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, LabelPoint(tree, load));
        EXPECT_EQ(load->isExpanded(), expanded);
        ASSERT_FALSE(windows_.opened.empty());
        EXPECT_EQ(windows_.opened.back().type, views::DeviceTreeItem::kDevice);
        EXPECT_EQ(windows_.opened.back().deviceIndex, 0);
    }

    ShowPane(CLeftPane::kGroupLayout);
    QTreeWidgetItem* group = Groups().GetGroupItem(1);
    ASSERT_NE(group, nullptr);
    const bool before = group->isExpanded();
    QTest::mouseDClick(Groups().viewport(), Qt::LeftButton, {}, LabelPoint(Groups(), group));
    EXPECT_NE(group->isExpanded(), before);
}

}  // namespace network_trees_test
}  // namespace shell

namespace shell {
namespace network_trees_test {

bool SameImage(const QIcon& a, const QIcon& b) {
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

TEST_F(NetworkTreesTest, ANetworkEventRebuildsBothTreesKeepingTheSelectionAndShowingTheIcons) {
    Start();
    BuildNetwork();
    CTreeviewCtrl& tree = Groups();
    tree.SelectAll(false);
    QTreeWidgetItem* corridor = Child(Groups().GetGroupItem(2), "Corridor");
    tree.SetItemState(corridor, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    const int refreshes = window_->RefreshCount();
    ASSERT_TRUE(app_->GetNetwork()->SetGroupName(1, "Corridors"));  // raises event 7
    ASSERT_TRUE(testing::ProcessUntil([&] { return window_->RefreshCount() > refreshes; }));
    EXPECT_EQ(Groups().GetGroupItem(2)->text(0), "Corridors");
    ASSERT_EQ(tree.GetSelectedCount(), 1);
    const CTreeItemData selected = CTreeviewCtrl::GetItemData(tree.GetFirstSelectedItem());
    EXPECT_EQ(selected.itemKind, kDeviceItem);
    EXPECT_EQ(selected.group, 2);
    EXPECT_EQ(selected.deviceIndex, 1);

    const CImageList& images = app_->GetImageList().GetDeviceImageList();
    QTreeWidgetItem* droot = Devices().GetRootItem();
    EXPECT_TRUE(SameImage(droot->icon(0), images.GetIcon(0)));
    EXPECT_TRUE(SameImage(Groups().GetGroupItem(0)->icon(0), images.GetIcon(1)));
    EXPECT_TRUE(
        SameImage(droot->child(0)->icon(0), images.GetIcon(CDaliImageList::GetDeviceImageIndex(kLed))));
    EXPECT_TRUE(SameImage(droot->child(0)->child(0)->icon(0), images.GetIcon(46)));
    EXPECT_TRUE(SameImage(droot->child(3)->child(0)->icon(0),
                          images.GetIcon(CDaliImageList::GetSubDeviceImageIndex(
                              CTreeviewCtrl::GetItemData(droot->child(3)).engine->GetInputType(0)))));
}

}  // namespace network_trees_test
}  // namespace shell
