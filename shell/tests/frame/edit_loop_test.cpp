// A user's edit loop in the running program, offline: select a device, F4,
// change, Apply, change again, OK, on three ballasts, with group changes that
// move the device in the trees, renames and a drag of the device while its
// form is open. After every step the property window, the selection and what
// was written are the device the user chose, and no device window opens that
// the user did not ask for. Also the scene form opened from a scene value,
// and the memory map giving a device a short address that another one holds.

#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "controls/common/message_hook.h"
#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "memorymap/murrowin.h"
#include "memorymap/testing/scripted_memory_map.h"
#include "network/dali_subnet.h"
#include "engines/testing/placed_engine.h"
#include "platform/com/registration.h"
#include "resources/resource_ids.h"
#include "shell/app/splash_wnd.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/main_frame.h"
#include "shell/tests/control_modules.h"
#include "shell/tests/offline_frame_fixture.h"
#include "shell/trees/left_pane.h"
#include "shell/trees/treeview_layouts.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_config_base.h"
#include "views/forms/form_config_load.h"
#include "views/forms/form_config_scene.h"
#include "views/windows/ui_device.h"

namespace shell {
namespace edit_loop_test {

constexpr int kBallast = 0;
constexpr int kLed = 6;
constexpr int kRotary = 256;  // "Rotary 154"
constexpr int kSlider = 257;  // "Single Slider 186"

using murrowin::testing::ScriptedMemoryMap;
using murrowin::testing::WritesBytes;

class EditLoopTest : public testing::OfflineFrameTest {
protected:
    void SetUp() override {
        OfflineFrameTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(testing::RegisterControlModules());
    }
    void TearDown() override {
        views::CFormConfigBase::SetMemoryMapFactory({});
        controls::SetMessageBoxHook({});
        OfflineFrameTest::TearDown();
    }
    // The forms' questions: recorded, and answered in turn (OK when none is left).
    void AnswerFormBoxes(std::vector<QMessageBox::StandardButton> answers) {
        formAnswers_ = std::move(answers);
        controls::SetMessageBoxHook([this](const controls::MessageBoxRequest& r) {
            formBoxes_.push_back(r.text.toStdString());
            if (formAnswers_.empty()) return QMessageBox::Ok;
            const QMessageBox::StandardButton answer = formAnswers_.front();
            formAnswers_.erase(formAnswers_.begin());
            return answer;
        });
    }

    // The property window on Rotary 154 @4 of a network in which `more` has added its devices.
    IDeviceEngine* OpenRotaryForm(const std::function<void()>& more) {
        Start({"/ostrelmode"});
        IDeviceEngine* rotary = Add(3, kRotary, "Rotary 154");
        if (more) more();
        Show(CLeftPane::kDeviceLayout);
        Click(ItemOf(rotary));
        Command(res::ID_EDIT_PROPERTIES);
        ExpectOn(rotary, true, "F4");
        return rotary;
    }
    // The memory map the forms open writes this short address and nothing else.
    static void MapWritesShortAddress(uint8_t address) {
        views::CFormConfigBase::SetMemoryMapFactory(
            [address](platform::ComPtr<murrowin::ICtrlMemoryMap>& out) {
                out = platform::ComPtr<murrowin::ICtrlMemoryMap>(
                    new ScriptedMemoryMap(WritesBytes({{LoadImage::kShortAddress, address}})));
                return platform::S_OK;
            });
    }

    CMainFrame& Start(const std::vector<std::string>& args = {}) {
        frame_ptr_ = &StartOffline(args);
        CSplashWnd::HideSplashScreen();
        return *frame_ptr_;
    }
    IDeviceEngine* Add(int address, int type, const std::string& name) {
        return PlaceEngine(*app_->GetNetwork(), address, type, {.name = name.c_str()});
    }
    void Show(int layout) {
        CMainFrame& frame = *frame_ptr_;
        frame.RefreshViews(false);
        frame.resize(1000, 700);
        frame.GetSplitter()->setSizes({380, 620});
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, qt_testing::kWindowWaitMs));
        LeftPane()->GetTab()->SetLayout(layout);
        Settle();
    }
    CLeftPane* LeftPane() const { return frame_ptr_->GetSplitter()->GetLeftPane(); }
    CTreeviewCtrl* Tree() const { return LeftPane()->GetActiveTreeview(); }
    views::CConfigurationContainer& Properties() const { return frame_ptr_->GetConfigurationContainer(); }

    // The network's events serviced, as the idle pass does, until none is left.
    void Settle() {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
            if (app_->ServiceEvents() == 0 && round > 0) break;
        }
        if (auto* groups = dynamic_cast<CTreeviewCtrlGroup*>(Tree())) {
            for (int g = 0; g < kGroupNodes; ++g) {
                if (QTreeWidgetItem* item = groups->GetGroupItem(g)) item->setExpanded(true);
            }
        }
        QCoreApplication::processEvents();
    }

    // A click on the item's label, as the user selects it (its device window opens).
    void Click(QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        CTreeviewCtrl* tree = Tree();
        tree->scrollToItem(item);
        QCoreApplication::processEvents();
        const QRect r = tree->visualItemRect(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          QPoint(r.left() + tree->iconSize().width() + 10, r.center().y()));
        Settle();
        chosen_.insert(CTreeviewCtrl::GetItemData(item).deviceIndex);
    }
    QTreeWidgetItem* ItemOf(IDeviceEngine* engine, int kind = kDeviceItem, int index = -1) const {
        return Tree()->FindEngineItem(engine, kind, index, -1);
    }
    void Command(int id) {
        CFrameCommands* commands = frame_ptr_->GetFrameCommands();
        frame_ptr_->UpdateMenuState();
        ASSERT_TRUE(commands->GetState(id).enabled) << id;
        commands->Run(id);
        Settle();
    }
    views::CFormConfigLoad* LoadForm() const {
        if (!Properties().IsOpen()) return nullptr;
        return dynamic_cast<views::CFormConfigLoad*>(Properties().GetWindow()->GetForm());
    }
    void Press(int buttonId) {
        views::CFormConfigBase* form = Properties().GetWindow()->GetForm();
        auto* button = form->Child<QPushButton>(buttonId);
        ASSERT_NE(button, nullptr) << buttonId;
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
    }
    // The groups the load form shows, as the user ticks them.
    void TickGroups(int mask) {
        views::CFormConfigLoad* form = LoadForm();
        ASSERT_NE(form, nullptr);
        form->GetGroupsControl().SetGroups1To8(static_cast<short>(mask & 0xFF));
        form->GetGroupsControl().SetGroups9To16(static_cast<short>((mask >> 8) & 0xFF));
    }
    std::set<int> OpenDeviceWindows() const {
        std::set<int> open;
        for (int a = 0; a < kTreeAddresses; ++a) {
            if (app_->GetDeviceWindowManager()->GetDeviceWindow(a).IsOpen()) open.insert(a);
        }
        return open;
    }
    static std::string Label(IDeviceEngine* engine) {
        return std::string(engine->GetName()) + " @" + std::to_string(engine->GetShortAddress() + 1);
    }

    // The property window, the selection and the device windows are on the engine.
    void ExpectOn(IDeviceEngine* engine, bool formOpen, const char* step) {
        SCOPED_TRACE(step);
        CTreeviewCtrl* tree = Tree();
        ASSERT_EQ(tree->GetSelectedCount(), 1);
        const CTreeItemData selected = tree->GetLiveItemData(tree->GetFirstSelectedItem());
        EXPECT_EQ(selected.engine, engine) << "the selection went to another device";
        EXPECT_EQ(selected.deviceIndex, engine->GetShortAddress());
        EXPECT_EQ(Properties().IsOpen(), formOpen);
        if (formOpen) {
            EXPECT_EQ(Properties().GetEngine(), engine) << "the property window went to another device";
            EXPECT_EQ(Properties().GetWindow()->windowTitle().toStdString(), Label(engine) + " Properties");
        }
        for (int a : OpenDeviceWindows())
            EXPECT_TRUE(chosen_.count(a) == 1) << "a window opened by itself: @" << a + 1;
    }

    CMainFrame* frame_ptr_ = nullptr;
    std::set<int> chosen_;
    std::vector<std::string> formBoxes_;
    std::vector<QMessageBox::StandardButton> formAnswers_;
    testing::MessageBoxRecorder boxes_;
};

TEST_F(EditLoopTest, EveryStepReachesTheDeviceTheUserChose) {
    Start();
    IDeviceEngine* ballasts[] = {Add(0, kBallast, "Ballast A"), Add(1, kBallast, "Ballast B"),
                                 Add(2, kBallast, "Ballast C")};
    Show(CLeftPane::kGroupLayout);
    auto groupsOf = [&] {
        std::vector<int> masks;
        for (IDeviceEngine* b : ballasts) masks.push_back(b->GetGroups());
        return masks;
    };

    // Each ballast in turn, in an order that is not the tree's.
    const int order[] = {0, 2, 1};
    std::vector<int> want = groupsOf();
    for (int round = 0; round < 3; ++round) {
        const int i = order[round];
        IDeviceEngine* chosen = ballasts[i];
        SCOPED_TRACE(Label(chosen));
        Click(ItemOf(chosen));
        Command(res::ID_EDIT_PROPERTIES);
        ExpectOn(chosen, true, "F4");

        // Into group i + 1 and Apply: the trees are rebuilt, the device moves to the group.
        const int first = 1 << i;
        TickGroups(first);
        Press(views::FormId::Apply);
        want[static_cast<std::size_t>(i)] = first;
        EXPECT_EQ(groupsOf(), want);
        ExpectOn(chosen, true, "Apply with a group change");
        EXPECT_EQ(CTreeviewCtrl::GetItemData(Tree()->GetFirstSelectedItem()).group, i + 1)
            << "the selection follows the device into its group";

        // A second change, and OK: still this device only.
        const int second = first | 0x0100;
        TickGroups(second);
        Press(views::FormId::Ok);
        want[static_cast<std::size_t>(i)] = second;
        EXPECT_EQ(groupsOf(), want);
        ExpectOn(chosen, false, "OK");
    }

    // A rename with the form open: the form and the tree name the same device.
    IDeviceEngine* renamed = ballasts[1];
    Click(ItemOf(renamed));
    Command(res::ID_EDIT_PROPERTIES);
    QTreeWidgetItem* item = Tree()->GetFirstSelectedItem();
    ASSERT_TRUE(Tree()->EditLabel(item));
    auto* editor = qobject_cast<QLineEdit*>(Tree()->itemWidget(item, 0));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Corridor"));
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    EXPECT_STREQ(renamed->GetName(), "Corridor");
    ExpectOn(renamed, true, "rename");
    EXPECT_EQ(Tree()->GetFirstSelectedItem()->text(0).toStdString(), "Corridor @2 [PHYSICAL]");

    // A drag of the device while its form is open, from its group onto Group #5:
    // the form stays on it, and it is selected where it went.
    auto* groups = dynamic_cast<CTreeviewCtrlGroup*>(Tree());
    ASSERT_NE(groups, nullptr);
    QTreeWidgetItem* from = groups->FindDeviceChild(1, groups->GetGroupItem(2));
    QTreeWidgetItem* onto = groups->GetGroupItem(5);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(onto, nullptr);
    auto at = [&](QTreeWidgetItem* i) {
        const QRect r = groups->visualItemRect(i);
        return QPoint(r.left() + groups->iconSize().width() + 10, r.center().y());
    };
    const QPoint a = at(from);
    const QPoint b = at(onto);
    QTest::mousePress(groups->viewport(), Qt::LeftButton, {}, a);
    for (int step = 1; step <= 4; ++step) {
        const QPoint p = a + (b - a) * step / 4;
        QMouseEvent move(QEvent::MouseMove, QPointF(p), groups->viewport()->mapToGlobal(QPointF(p)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(groups->viewport(), &move);
    }
    QTest::mouseRelease(groups->viewport(), Qt::LeftButton, {}, b);
    Settle();
    EXPECT_EQ(renamed->GetGroups(), 0x0110) << "out of Group #2, into Group #5, still in Group #9";
    ExpectOn(renamed, true, "drag onto Group #5");
    EXPECT_EQ(CTreeviewCtrl::GetItemData(Tree()->GetFirstSelectedItem()).group, 5);

    // Apply and OK after the drag reach it, and only it.
    want = groupsOf();
    TickGroups(0x0040);
    Press(views::FormId::Apply);
    ExpectOn(renamed, true, "Apply after the drag");
    Press(views::FormId::Ok);
    want[1] = 0x0040;
    EXPECT_EQ(groupsOf(), want);
    ExpectOn(renamed, false, "OK after the drag");
}

// F4 on a scene value in the group layout opens the scene form of that load,
// and the selection and the device windows stay with it.
TEST_F(EditLoopTest, ASceneValueOpensItsSceneFormAndNoOtherWindow) {
    Start();
    IDeviceEngine* led2 = Add(1, kLed, "LED");
    Add(0, kLed, "LED");
    Add(6, kLed, "LED");
    led2->SetGroups(0x0001);
    Show(CLeftPane::kGroupLayout);
    auto* groups = dynamic_cast<CTreeviewCtrlGroup*>(Tree());
    ASSERT_NE(groups, nullptr);
    QTreeWidgetItem* device = groups->FindDeviceChild(1, groups->GetGroupItem(1));
    ASSERT_NE(device, nullptr);
    device->setExpanded(true);
    QTreeWidgetItem* scene = Tree()->FindEngineItem(led2, kSceneValueItem, 1, 1, true);
    ASSERT_NE(scene, nullptr);
    Click(scene);
    Command(res::ID_EDIT_PROPERTIES);
    ASSERT_TRUE(Properties().IsOpen());
    EXPECT_EQ(Properties().GetEngine(), led2);
    EXPECT_EQ(Properties().GetScene(), 1);
    EXPECT_EQ(Properties().GetWindow()->GetForm()->TemplateId(), views::CFormConfigScene::kTemplateId);
    EXPECT_EQ(Tree()->GetFirstSelectedItem(), scene) << "the selection left the scene value";
    EXPECT_EQ(OpenDeviceWindows(), std::set<int>{1}) << "only LED @2's window";
}

// The memory map gives the rotary the address the slider holds: the question
// names the slider and nothing is written without OK; after OK the network,
// the trees, the form and the device windows agree on the rotary at @5. A
// free address moves it there too.
TEST_F(EditLoopTest, AShortAddressAnotherDeviceHoldsIsNamedAndWrittenOnlyWhenConfirmed) {
    IDeviceEngine* slider = nullptr;
    IDeviceEngine* rotary = OpenRotaryForm([&] { slider = Add(4, kSlider, "Slider 186"); });
    CDaliSubnet* net = app_->GetNetwork();
    MapWritesShortAddress(4);

    // Cancel: the question named the slider, and nothing changed.
    AnswerFormBoxes({QMessageBox::Cancel});
    Press(views::FormId::E2);
    ASSERT_EQ(formBoxes_.size(), 1u);
    EXPECT_EQ(formBoxes_[0].rfind("Short address 5 is held by Slider 186 @5.", 0), 0u) << formBoxes_[0];
    EXPECT_EQ(rotary->GetShortAddress(), 3);
    EXPECT_EQ(net->GetMainSet().GetAt(3), rotary);
    EXPECT_EQ(net->GetMainSet().GetAt(4), slider);
    ExpectOn(rotary, true, "cancelled");

    // OK: the rotary is @5 everywhere, the slider has left the network.
    AnswerFormBoxes({QMessageBox::Ok});
    Press(views::FormId::E2);
    EXPECT_EQ(rotary->GetShortAddress(), 4);
    EXPECT_EQ(net->GetMainSet().GetAt(4), rotary);
    EXPECT_EQ(net->GetMainSet().GetAt(3), nullptr);
    chosen_ = {4};
    ExpectOn(rotary, true, "confirmed");
    EXPECT_EQ(Tree()->GetFirstSelectedItem()->text(0).toStdString(), "Rotary 154 @5 [PHYSICAL]");
    EXPECT_EQ(Tree()->FindDeviceItem(3), nullptr);
    EXPECT_EQ(app_->GetDeviceWindowManager()->GetDeviceWindow(4).GetDeviceType(), kRotary);
    EXPECT_FALSE(app_->GetDeviceWindowManager()->GetDeviceWindow(3).IsOpen());

    // A free address: no question about a holder, and the rotary moves there.
    MapWritesShortAddress(8);
    AnswerFormBoxes({QMessageBox::Ok});
    Press(views::FormId::E2);
    ASSERT_EQ(formBoxes_.size(), 3u);
    EXPECT_EQ(formBoxes_[2].find("is held by"), std::string::npos) << formBoxes_[2];
    EXPECT_EQ(net->GetMainSet().GetAt(8), rotary);
    chosen_ = {8};
    ExpectOn(rotary, true, "a free address");
    EXPECT_EQ(Tree()->GetFirstSelectedItem()->text(0).toStdString(), "Rotary 154 @9 [PHYSICAL]");
}

// The address is free when the question opens, and a device comes there before OK (another
// window, a refresh): nobody was asked about that device, so it stays and nothing is written.
TEST_F(EditLoopTest, ADeviceThatComesToTheAddressWhileTheQuestionIsOpenStaysAndNothingIsWritten) {
    IDeviceEngine* rotary = OpenRotaryForm({});
    CDaliSubnet* net = app_->GetNetwork();
    MapWritesShortAddress(8);
    IDeviceEngine* newcomer = nullptr;
    controls::SetMessageBoxHook([&](const controls::MessageBoxRequest& r) {
        formBoxes_.push_back(r.text.toStdString());
        if (newcomer == nullptr) newcomer = Add(8, kSlider, "Slider 186");
        return QMessageBox::Ok;
    });
    Press(views::FormId::E2);

    ASSERT_EQ(formBoxes_.size(), 2u);
    EXPECT_EQ(formBoxes_[0].find("is held by"), std::string::npos) << formBoxes_[0];
    EXPECT_EQ(formBoxes_[1],
              "Short address 9 is held by Slider 186 @9, which stays in the network; all changes ignored!");
    EXPECT_EQ(net->GetMainSet().GetAt(8), newcomer);
    EXPECT_EQ(net->GetMainSet().GetAt(3), rotary);
    EXPECT_EQ(rotary->GetShortAddress(), 3);
    EXPECT_EQ(rotary->GetImage()[LoadImage::kShortAddress], 3);
    ExpectOn(rotary, true, "kept");
}

}  // namespace edit_loop_test
}  // namespace shell
