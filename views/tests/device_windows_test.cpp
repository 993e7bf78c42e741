// The device windows over a simulated network: one window per load opened
// from the trees, titles, sizes and faces by device kind, the view filters,
// group nodes and their remembered positions, layouts, a device that leaves,
// Window > Cascade; the unrecognised-device face and the face base.

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "engines/unrec_device_eng.h"
#include "views/faces/load_ui.h"
#include "views/tests/device_views_support.h"
#include "views/windows/ui_device.h"

namespace views {
namespace device_windows_test {

using testing::ProcessUntil;

// Puts engines on a simulated network, marks their addresses as present with a type, and then
// opens, moves, filters, lays out and closes their windows through the device manager. A window
// needs both halves, the entry's present mark and an engine on the network, so the helpers here
// set up the two together and build the tree items that ask for windows. The fixture of the face
// tests further down derives from this one and hands out the face of an unrecognised device. Each
// test starts with its own network, manager and recording host.
class DeviceWindowsTest : public testing::DeviceWindowTest {
protected:
    // As the trees' discovery does: present with its type.
    void Discover(int address, CpDaliDeviceEngine* engine) {
        // A null engine means that no device is there: the address becomes absent and its type
        // kNoType.
        CUIDevice& w = manager->GetDeviceWindow(address);
        w.SetPresent(engine != nullptr);
        w.SetDeviceType(engine ? engine->GetDeviceType() : DeviceTypeId::kNoType);
    }
    CpLoadDeviceEng* Load(int address) {
        // The engine goes on the network first, because Discover reads the type from it.
        CpLoadDeviceEng* load = sim.AddLoad(address);
        Discover(address, load);
        return load;
    }
    DeviceTreeItem DeviceItem(int address, int tree = kGroupTree) {
        DeviceTreeItem item;
        item.tree = tree;
        item.type = DeviceTreeItem::kDevice;
        item.deviceIndex = address;
        return item;
    }
    DeviceTreeItem GroupItem(int group, std::vector<int> devices) {
        // Group 0 is the "Ungrouped" node. The devices are short addresses from 0 up, not the
        // numbers shown in the titles.
        DeviceTreeItem item;
        item.type = DeviceTreeItem::kGroup;
        item.group = group;
        item.childDevices = std::move(devices);
        return item;
    }
    // Looks the window up anew on each call, so a test that closes and reopens a device does not
    // hold on to a pointer to the old one.
    QWidget* Window(int address) { return manager->GetDeviceWindow(address).GetWindow(); }
};

TEST_F(DeviceWindowsTest, AWindowOpensForEachLoadWithItsTitleAndTheLoadFace) {
    // 62 is the highest address. Titles count from one, so address 0 reads "@1" and 62 reads
    // "@63".
    for (int a : {0, 1, 2, 62}) Load(a);
    // Set before the windows open, because opening a window is what asks the host for the device's
    // image.
    host.image = 4;
    for (int a : {0, 1, 2, 62}) ASSERT_NE(manager->OpenDeviceWindow(a, kGroupTree), nullptr) << a;
    EXPECT_EQ(manager->CountOpenWindows(), 4);
    EXPECT_EQ(Window(0)->windowTitle(), "@1");
    EXPECT_EQ(Window(62)->windowTitle(), "@63");
    for (int a : {0, 1, 2, 62}) {
        QWidget* w = Window(a);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(w->isWindow());
        // Owned by the main window, so that it stays above it and goes with it.
        EXPECT_EQ(w->parentWidget(), host.GetMainWindow());
        EXPECT_EQ(w->windowType(), Qt::Tool);
        EXPECT_EQ(w->size(), QSize(CLoadUI::kWidth, CLoadUI::kHeight));
        EXPECT_NE(dynamic_cast<CLoadUI*>(manager->GetDeviceWindow(a).GetFace()), nullptr);
        EXPECT_FALSE(w->windowIcon().isNull());
    }
    // The icon comes from the given tree's item of the device.
    EXPECT_EQ(host.lookups.front(), std::make_pair(kGroupTree, 0));
    // Windows of one layer do not overlap.
    for (int a : {0, 1, 2, 62}) EXPECT_FALSE(manager->OverlapsSameLayer(manager->GetDeviceWindow(a))) << a;
    // Opening an open window again changes nothing.
    const QPoint before = Window(1)->pos();
    EXPECT_EQ(manager->OpenDeviceWindow(1, kGroupTree), Window(1));
    EXPECT_EQ(Window(1)->pos(), before);
    testing::Settle();
    testing::SaveScreenshot(*Window(0), "device_window_load");
}

// A 1024x768 screen with all 63 addresses: every window, placed by the
// cascade, put back where it was remembered or laid out by Window > Cascade,
// lies wholly on the screen.
TEST_F(DeviceWindowsTest, SixtyThreeWindowsStayOnASmallScreen) {
    const QRect screen(0, 0, 1024, 768);
    // Replaces the manager that SetUp made for a larger area. This has to come before the loads,
    // since Discover writes into the manager's own entries and a later exchange would lose them.
    manager = std::make_unique<CUIDeviceManager>(&host, screen, kCaption);
    std::vector<int> all;
    for (int a = 0; a < kDeviceWindowCount; ++a) {
        Load(a);
        all.push_back(a);
    }
    auto expectAllInside = [&](const char* step) {
        for (int a = 0; a < kDeviceWindowCount; ++a) {
            // Uses the manager's frame size rather than the widget's own, so that what is tested
            // against the screen is the window with its frame.
            const QRect frame(Window(a)->pos(), manager->FrameSizeOf(*Window(a)));
            EXPECT_TRUE(screen.contains(frame))
                << step << ": window " << a << " at " << frame.x() << "," << frame.y();
        }
    };
    manager->OpenForTreeItem(GroupItem(0, all));
    ASSERT_EQ(manager->CountOpenWindows(), kDeviceWindowCount);
    expectAllInside("cascade");

    manager->Cascade(CascadeOrigin(screen));
    expectAllInside("Window > Cascade");

    // Remembered for group 3 far outside (another screen then): back inside.
    manager->OpenForTreeItem(GroupItem(3, {5}));
    Window(5)->move(3000, 2000);
    manager->CloseAll();
    manager->OpenForTreeItem(GroupItem(3, {5}));
    // Each axis is pulled in on its own: 3000 becomes the right edge, 1024, less the width, and
    // 2000 the bottom edge, 768, less the height. The window ends up touching the bottom-right
    // corner.
    EXPECT_EQ(Window(5)->pos(), QPoint(1024 - CLoadUI::kWidth, 768 - CLoadUI::kHeight));
}

// The main window deletes the windows it owns when it goes first: the entries
// let go of them and close nothing twice.
TEST_F(DeviceWindowsTest, AnOwnerThatGoesTakesItsWindowsAlong) {
    CpLoadDeviceEng* load = Load(2);
    auto owner = std::make_unique<QWidget>();
    // The third argument makes this widget the window's parent in place of the host's main window.
    ASSERT_NE(manager->OpenDeviceWindow(2, kGroupTree, owner.get()), nullptr);
    EXPECT_EQ(Window(2)->parentWidget(), owner.get());
    owner->move(100, 100);
    // Positions of a top-level window are on the screen, so 400, 300 is what must be remembered,
    // not an offset from the owner at 100, 100.
    Window(2)->move(400, 300);
    // Qt deletes a widget's children with it, so the window goes here without the entry's Close
    // having been called.
    owner.reset();
    EXPECT_FALSE(manager->GetDeviceWindow(2).IsOpen());
    EXPECT_EQ(manager->GetDeviceWindow(2).GetLastPosition(), QPoint(400, 300));
    EXPECT_EQ(load->GetObserverCount(), 0) << "the face let go of the engine";
    // False says that there was no window left to close.
    EXPECT_FALSE(manager->GetDeviceWindow(2).Close());
}

TEST_F(DeviceWindowsTest, NothingOpensWithoutADeviceAnEngineOrThroughTheFilters) {
    EXPECT_EQ(manager->OpenDeviceWindow(3, kGroupTree), nullptr) << "absent";
    manager->GetDeviceWindow(3).SetPresent(true);
    EXPECT_EQ(manager->OpenDeviceWindow(3, kGroupTree), nullptr) << "present but no engine";
    // 63 is one past the last address. Asking for its entry throws, while asking to open its
    // window only returns null.
    EXPECT_THROW(manager->GetDeviceWindow(63), std::out_of_range);
    EXPECT_EQ(manager->OpenDeviceWindow(63, kGroupTree), nullptr);
    // Three openings were refused so far and one warning came of them, so two of the refusals are
    // silent.
    EXPECT_EQ(host.warnings.size(), 1u);

    Load(4);
    CpDaliDeviceEngine* unknown = sim.Add<CpUnrecDeviceEng>(5, uint8_t{5});
    Discover(5, unknown);
    // Both filters go off and then come back one at a time, so that each kind is seen to follow
    // its own: device 5, the unrecognised one, opens with the control panels, and device 4 with
    // the loads.
    manager->SetShowLoadInterfaces(false);
    manager->SetShowControlPanels(false);
    EXPECT_EQ(manager->OpenDeviceWindow(4, kGroupTree), nullptr);
    EXPECT_EQ(manager->OpenDeviceWindow(5, kGroupTree), nullptr);
    manager->SetShowControlPanels(true);
    EXPECT_EQ(manager->OpenDeviceWindow(4, kGroupTree), nullptr);
    EXPECT_NE(manager->OpenDeviceWindow(5, kGroupTree), nullptr);
    manager->SetShowLoadInterfaces(true);
    ASSERT_NE(manager->OpenDeviceWindow(4, kGroupTree), nullptr);

    // A filter turned off hides the windows of that kind without closing them.
    manager->SetShowLoadInterfaces(false);
    // Brings the windows that are already open into line with the filters.
    manager->ApplyViewFilters();
    EXPECT_TRUE(manager->GetDeviceWindow(4).IsOpen());
    EXPECT_FALSE(Window(4)->isVisible());
    EXPECT_TRUE(Window(5)->isVisible());
    // The stored type decides, not the engine's.
    manager->GetDeviceWindow(5).SetDeviceType(CpLoadDeviceEng(6, 9).GetDeviceType());
    // The entry of device 5 now holds a load's type, while its engine is still the unrecognised
    // one. Loads are filtered out and control panels are not, so the window is hidden only if the
    // stored type counts.
    manager->ApplyViewFilters();
    EXPECT_FALSE(Window(5)->isVisible());
}

TEST_F(DeviceWindowsTest, KindsWithoutAFaceKeepTheirSizeAndShowAnEllipse) {
    CpDaliDeviceEngine* unknown = sim.Add<CpUnrecDeviceEng>(8, uint8_t{8});
    Discover(8, unknown);
    // A factory that returns null stands for a kind without a face. It must be in place before the
    // window opens, because that is when the face is made.
    manager->SetFaceFactory([](int, QWidget*, IDeviceViewsHost*) { return nullptr; });
    ASSERT_NE(manager->OpenDeviceWindow(8, kGroupTree), nullptr);
    EXPECT_EQ(Window(8)->size(), QSize(CUIDevice::kInitialSize, CUIDevice::kInitialSize));
    EXPECT_EQ(manager->GetDeviceWindow(8).GetFace(), nullptr);
    // Grabbing paints the window into a picture at once, without waiting for the event loop.
    const QImage picture = Window(8)->grab().toImage();
    // The ellipse's outline crosses the middle of the top edge, not the corner.
    EXPECT_NE(picture.pixelColor(picture.width() / 2, 0), picture.pixelColor(1, 1));
}

TEST_F(DeviceWindowsTest, GroupNodesKeepTheirWindowsAndRememberTheirPositions) {
    for (int a : {1, 2, 3}) Load(a);
    manager->OpenForTreeItem(GroupItem(5, {1, 2}));
    EXPECT_EQ(manager->CountOpenWindows(), 2);
    // One suspend and one resume for the whole group, though two windows were opened.
    EXPECT_EQ(host.suspended, 1);
    EXPECT_EQ(host.resumed, 1);
    EXPECT_EQ(host.focused.size(), 1u);

    // The same group again keeps them open and opens a newcomer.
    QWidget* first = Window(1);
    manager->OpenForTreeItem(GroupItem(5, {1, 2, 3}));
    // The same pointer shows that the window was kept, not closed and made again.
    EXPECT_EQ(Window(1), first);
    EXPECT_EQ(manager->CountOpenWindows(), 3);

    // Moved and closed, the window reopens there for that group.
    const QPoint moved(300, 200);
    Window(1)->move(moved);
    manager->OpenForTreeItem(GroupItem(6, {2}));
    EXPECT_FALSE(manager->GetDeviceWindow(1).IsOpen()) << "another group closes all first";
    // The position is filed under group 5, whose node had opened the window, although it was
    // opening group 6 that closed it.
    EXPECT_EQ(manager->GetDeviceWindow(1).GetGroupPosition(5), moved);
    manager->OpenForTreeItem(GroupItem(5, {1}));
    EXPECT_EQ(Window(1)->pos(), moved);

    // "Ungrouped" places by the cascade.
    manager->OpenForTreeItem(GroupItem(0, {1}));
    EXPECT_NE(Window(1)->pos(), moved);

    // A new discovery forgets the last position, not the group positions.
    manager->GetDeviceWindow(1).SetPresent(true);
    // Marking an address present clears its last position even if it was present already. A null
    // point means none, and as QPoint counts (0, 0) as null, that one spot cannot be told apart
    // from no position.
    EXPECT_TRUE(manager->GetDeviceWindow(1).GetLastPosition().isNull());
    EXPECT_EQ(manager->GetDeviceWindow(1).GetGroupPosition(5), moved);

    // The network node closes everything.
    DeviceTreeItem network;
    network.type = DeviceTreeItem::kNetwork;
    manager->OpenForTreeItem(network);
    EXPECT_EQ(manager->CountOpenWindows(), 0);
}

TEST_F(DeviceWindowsTest, LayoutsReopenTheirWindowsAtTheirLastPositions) {
    for (int a : {0, 1, 2}) Load(a);
    manager->OpenForTreeItem(DeviceItem(0));
    // Unlike another group's node, a second device's node leaves the first window open; the layout
    // below holds both.
    manager->OpenForTreeItem(DeviceItem(2));
    Window(2)->move(400, 300);
    manager->SaveGroupLayoutWindows();
    // The layout lists addresses only. The place of window 2 is kept by its entry, which remembers
    // it across CloseAll.
    EXPECT_EQ(manager->GetGroupLayoutWindows(), (std::vector<uint8_t>{0, 2}));
    manager->CloseAll();
    manager->OpenForTreeItem(DeviceItem(1, kDeviceTree));
    // The device layout is kept apart from the group layout: it holds address 1, the other one 0
    // and 2, and saving it leaves the other as it was.
    manager->SaveDeviceLayoutWindows();
    manager->CloseAll();
    // Changed after the layout was saved, so the icon lookups of the restored windows show which
    // tree was asked.
    host.activeTree = kDeviceTree;
    manager->RestoreGroupLayoutWindows();
    EXPECT_TRUE(manager->GetDeviceWindow(0).IsOpen());
    EXPECT_FALSE(manager->GetDeviceWindow(1).IsOpen());
    EXPECT_EQ(Window(2)->pos(), QPoint(400, 300));
    EXPECT_EQ(host.lookups.back().first, kDeviceTree) << "the active tree gives the icons";
    manager->CloseAll();
    manager->RestoreDeviceLayoutWindows();
    EXPECT_EQ(manager->CountOpenWindows(), 1);
    manager->ClearSavedLayoutWindows();
    EXPECT_TRUE(manager->GetGroupLayoutWindows().empty());
}

TEST_F(DeviceWindowsTest, ADeviceThatLeavesLosesItsWindowAndTheFaceItsEngine) {
    CpLoadDeviceEng* load = Load(7);
    ASSERT_NE(manager->OpenDeviceWindow(7, kGroupTree), nullptr);
    // The one observer is the face, which registers with the engine when it is attached.
    EXPECT_EQ(load->GetObserverCount(), 1);
    // This clears the window and its entry but leaves the engine on the network, so load is still
    // valid and can be discovered again below.
    manager->RemoveDevice(7);
    EXPECT_FALSE(manager->GetDeviceWindow(7).IsOpen());
    EXPECT_FALSE(manager->GetDeviceWindow(7).IsPresent());
    EXPECT_EQ(manager->GetDeviceWindow(7).GetDeviceType(), DeviceTypeId::kNoType);
    EXPECT_EQ(load->GetObserverCount(), 0) << "the face unregistered";
    // Addresses outside 0 to 62 are passed over without an exception, unlike in GetDeviceWindow.
    manager->RemoveDevice(-1);
    manager->RemoveDevice(63);

    // An engine deleted under an open window: the face forgets it and keeps
    // drawing; closing it later reaches nothing.
    Discover(7, load);
    ASSERT_NE(manager->OpenDeviceWindow(7, kGroupTree), nullptr);
    auto* face = dynamic_cast<CLoadUI*>(manager->GetDeviceWindow(7).GetFace());
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->GetEngine(), nullptr);
    // RemoveAt takes the slot, which is one above the address, so address 7 is slot 8. The engine
    // is deleted here: load must not be used from this line on, and the checks that follow ask
    // only the face.
    EXPECT_EQ(sim.net->GetMainSet().RemoveAt(8), 0) << "slot 8 holds address 7";
    EXPECT_EQ(face->GetEngine(), nullptr);
    // The press, the release and the repaint after them run the face's mouse and paint code with
    // no engine behind it.
    QTest::mousePress(Window(7), Qt::LeftButton, {}, CLoadUI::BarRect(face->GetCaptionHeight()).center());
    QTest::mouseRelease(Window(7), Qt::LeftButton, {}, CLoadUI::BarRect(face->GetCaptionHeight()).center());
    (void)Window(7)->grab();
    // Close returns true when it had a window to close, so the second call returns false.
    EXPECT_TRUE(manager->GetDeviceWindow(7).Close());
    EXPECT_FALSE(manager->GetDeviceWindow(7).Close());
}

TEST_F(DeviceWindowsTest, TheCloseBoxClosesTheWindowAndRemembersWhereItWas) {
    Load(3);
    manager->OpenForTreeItem(GroupItem(2, {3}));
    QWidget* window = Window(3);
    window->move(250, 260);
    // QWidget::close sends the same close event as the box in the title bar. The entry must take
    // its note of the position from that, as nothing calls its own Close here.
    window->close();
    EXPECT_FALSE(manager->GetDeviceWindow(3).IsOpen());
    EXPECT_EQ(manager->GetDeviceWindow(3).GetLastPosition(), QPoint(250, 260));
    testing::Settle();
    EXPECT_EQ(manager->CountOpenWindows(), 0);
}

// A press whose engine call waits on the bus serves queued work meanwhile;
// that work may close the very window (the device left the network). The
// face goes only once its call has returned.
TEST_F(DeviceWindowsTest, AWindowClosedFromInsideItsFacesCallGoesAfterwards) {
    // Stands in for a face whose engine call lets other work run: its press handler removes its
    // own device directly. The count in alive goes up with each face made and down with each one
    // deleted, so the test can tell when the face goes.
    struct ClosingFace final : CQuorellUI {
        ClosingFace(QWidget* owner, IDeviceViewsHost* host, CUIDeviceManager& manager, int& alive)
            : CQuorellUI(owner, host), manager_(manager), alive_(alive) {
            (void)InitFace();
            ++alive_;
        }
        ~ClosingFace() override { --alive_; }
        void OnLButtonDown(int, int, int) override {
            // Address 4 is this face's own device, so its window closes while this method is still
            // on the stack. The next line writes a member, which would touch freed memory if the
            // face were deleted within the call.
            manager_.RemoveDevice(4);
            detachedInCall = detached;  // the face is still whole here
        }
        // Accepts any engine without keeping it; 0 lets the opening go on.
        int AttachEngine(IDeviceEngine*) override { return 0; }
        void GetMinimumSize(int& w, int& h) const override { w = h = 60; }
        void GetSize(int& w, int& h) const override { w = h = 60; }
        void Detach() override {
            detached = true;
            // The base still has to do its own detaching; the override only adds the mark.
            CQuorellUI::Detach();
        }
        void UpdateToolTips(int) override {}
        void OnDeactivate() override {}
        CUIDeviceManager& manager_;
        // Refers to a local of the test, which must outlive the face because the destructor writes
        // through it.
        int& alive_;
        bool detached = false;
        bool detachedInCall = false;
    };
    int alive = 0;
    // The lambda holds references to the test's locals and stays in the manager afterwards, so no
    // window may be opened through it once the test body has ended.
    manager->SetFaceFactory([&](int, QWidget* owner, IDeviceViewsHost* h) -> std::unique_ptr<CQuorellUI> {
        return std::make_unique<ClosingFace>(owner, h, *manager, alive);
    });
    Load(4);
    QWidget* window = manager->OpenDeviceWindow(4, kGroupTree);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(alive, 1);
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(20, 30));
    // No Settle stands between the press and this check: the face has to go as the handling of the
    // press winds up, not at some later turn of the event loop.
    EXPECT_EQ(alive, 0) << "deleted once its call returned";
    EXPECT_FALSE(manager->GetDeviceWindow(4).IsOpen());
    testing::Settle();  // the window itself goes later
}

TEST_F(DeviceWindowsTest, WindowCascadeLaysOutTheOpenWindowsThatPassTheFilters) {
    for (int a : {0, 1, 2}) Load(a);
    for (int a : {0, 1, 2}) manager->OpenDeviceWindow(a, kGroupTree);
    // Only the stored type changes; the window stays open with its load face.
    manager->GetDeviceWindow(1).SetDeviceType(0xFFFE);  // counted as a control panel now
    manager->SetShowControlPanels(false);
    // x is 1920 - 136 - 300 = 1484, which leaves enough room on the right for the stepped windows.
    // With too little room the first one would be moved a column to the left and would not sit at
    // the origin.
    const QPoint origin(kWorkArea.width() - 136 - 300, 10);
    manager->Cascade(origin);
    EXPECT_EQ(Window(0)->pos(), origin);
    // Window 2 takes the second step, (1504, 30). Window 1 is filtered out and uses up no step; if
    // it did, window 2 would be at (1524, 50).
    EXPECT_EQ(Window(2)->pos(), origin + QPoint(20, 20));
    EXPECT_FALSE(Window(1)->isVisible()) << "filtered out stays hidden";
    EXPECT_TRUE(Window(2)->isVisible());
    EXPECT_EQ(manager->GetDeviceWindow(2).GetLayer(), 0) << "layers stay";
}

TEST_F(DeviceWindowsTest, RepaintsFromAnotherThreadAreQueued) {
    // Counts the paints a window receives.
    class PaintCounter : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            // False passes the event on, so counting the paints does not stop them.
            return false;
        }
        int paints = 0;
    };
    Load(0);
    QWidget* window = manager->OpenDeviceWindow(0, kGroupTree);
    ASSERT_NE(window, nullptr);
    testing::Settle();  // the first paint is behind us
    PaintCounter counter;
    window->installEventFilter(&counter);
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) manager->UpdateAllWindows();
    });
    // This thread handles no events while it waits, so the repaints asked for by the worker are
    // still pending at the next check.
    worker.join();
    EXPECT_EQ(counter.paints, 0) << "nothing is painted on the worker's thread";
    testing::Settle();
    // At least one, not 50, because Qt merges repaints of a widget that are still pending.
    EXPECT_GE(counter.paints, 1) << "the queued repaints reached the window";
    const int queued = counter.paints;
    manager->UpdateAllWindows();
    testing::Settle();
    EXPECT_GT(counter.paints, queued) << "and so does one asked for on the GUI thread";
    // The counter is a local and goes at the end of the test body, before TearDown takes the
    // window.
    window->removeEventFilter(&counter);
}

// ---- faces ----

class FaceTest : public DeviceWindowsTest {
protected:
    // Puts an unrecognised device on the network, opens its window and returns the face in it. The
    // reference is good only while that window stays open. The engine is kept in unknown for
    // renaming, but the network owns it.
    CUnrecDevUI& OpenUnknown(int address) {
        CpDaliDeviceEngine* engine = sim.Add<CpUnrecDeviceEng>(address, static_cast<uint8_t>(address));
        unknown = static_cast<CpUnrecDeviceEng*>(engine);
        Discover(address, engine);
        EXPECT_NE(manager->OpenDeviceWindow(address, kGroupTree), nullptr);
        return *dynamic_cast<CUnrecDevUI*>(manager->GetDeviceWindow(address).GetFace());
    }
    CpUnrecDeviceEng* unknown = nullptr;
};

TEST_F(FaceTest, TheUnrecognisedFaceShowsItsNameAndOpensTheWholeDevice) {
    CUnrecDevUI& face = OpenUnknown(9);
    QWidget* window = Window(9);
    EXPECT_EQ(window->size(), QSize(CUnrecDevUI::kWidth, CUnrecDevUI::kHeight));
    int w = 0, h = 0;
    face.GetMinimumSize(w, h);
    EXPECT_EQ(QSize(w, h), QSize(79, 124));
    EXPECT_EQ(face.GetCaptionText(), "Unknown Device");
    testing::Settle();
    const QImage picture = window->grab().toImage();
    // This point is below the caption, inside the panel.
    EXPECT_EQ(picture.pixelColor(40, 80), QColor(Qt::white)) << "a white panel";
    testing::SaveScreenshot(*window, "device_window_unknown");

    unknown->SetName("Corridor sensor");
    // The new name is there with no event handled in between, so the face is told during SetName
    // itself.
    EXPECT_EQ(face.GetCaptionText(), "Corridor sensor");
    EXPECT_EQ(face.CaptionToolCount(), 1) << "the caption tool is replaced, not added";

    QTest::mouseClick(window, Qt::RightButton, {}, QPoint(40, 60));
    ASSERT_EQ(host.properties.size(), 1u);
    EXPECT_EQ(host.properties[0].engine, unknown);
    // -1 for both the part and the scene asks for the properties of the device as a whole.
    EXPECT_EQ(host.properties[0].subDevice, -1);
    EXPECT_EQ(host.properties[0].scene, -1);
    EXPECT_TRUE(host.properties[0].activate);

    // Null is no engine: the face stays as it is.
    EXPECT_EQ(face.AttachEngine(nullptr), CUnrecDevUI::kNoEngine);
    EXPECT_EQ(face.GetEngine(), unknown);
}

TEST_F(FaceTest, AnUnattachedFaceDrawsAnEllipseAndTheCaptionAtItsBaseHeight) {
    QWidget owner;
    owner.resize(79, 124);
    CUnrecDevUI face(&owner, &host);
    // The refused attachment leaves the face without an engine, which is the state drawn below.
    EXPECT_EQ(face.AttachEngine(nullptr), CUnrecDevUI::kNoEngine);
    QImage image(79, 124, QImage::Format_ARGB32);
    // Black, so that the white found near the corner must have been painted by the face.
    image.fill(Qt::black);
    {
        QPainter p(&image);
        // The face draws its outline with the pen it is given, so red marks the ellipse: x 39 is
        // the middle of the 79 wide picture, where the curve meets the top edge.
        p.setPen(Qt::red);
        face.Draw(p, QRect(0, 0, 79, 124), QRect(0, 0, 79, 124));
    }
    EXPECT_EQ(image.pixelColor(39, 0), QColor(Qt::red)) << "the ellipse touches the top";
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));

    // The base with an empty caption: 16 high, the strip to y 18, the panel from y 17.
    struct BaseFace final : CQuorellUI {
        // Leaves Draw to the base, so the picture below shows what the base alone paints.
        BaseFace(QWidget* owner, IDeviceViewsHost* host) : CQuorellUI(owner, host) { (void)InitFace(); }
        int AttachEngine(IDeviceEngine*) override { return 0; }
        void GetMinimumSize(int& w, int& h) const override { w = h = 50; }
        void GetSize(int& w, int& h) const override { w = h = 50; }
        void UpdateToolTips(int) override {}
        void OnDeactivate() override {}
    };
    BaseFace base(&owner, &host);
    QImage strip(79, 124, QImage::Format_ARGB32);
    // White this time, because the last check looks for a pixel that the base has left alone.
    strip.fill(Qt::white);
    {
        QPainter p(&strip);
        base.Draw(p, QRect(0, 0, 79, 124), QRect(0, 0, 79, 124));
    }
    EXPECT_EQ(base.GetCaptionHeight(), CQuorellUI::kEmptyCaptionHeight);
    EXPECT_EQ(strip.pixelColor(40, 8), base.GetFaceColour());
    // The panel is drawn over the end of the strip: row 17 belongs to both, and the panel's edge
    // wins there.
    EXPECT_NE(strip.pixelColor(0, 17), base.GetFaceColour()) << "the panel's edge starts below the strip";
    EXPECT_EQ(strip.pixelColor(40, 60), QColor(Qt::white)) << "the panel's inside is the face's own";
}

TEST_F(FaceTest, ALongCaptionEndsInAnEllipsisAndShowsItsTip) {
    CUnrecDevUI& face = OpenUnknown(10);
    QWidget* window = Window(10);
    // Each new name is followed by a grab, which paints the caption at once, so that the checks on
    // the tip see the state for that name.
    unknown->SetName("Short");
    (void)window->grab();
    EXPECT_FALSE(face.IsCaptionTipActive());
    EXPECT_TRUE(face.ToolTipAt(QPoint(10, 5)).isEmpty());
    unknown->SetName("A caption far wider than a small device window");
    (void)window->grab();
    EXPECT_TRUE(face.IsCaptionTipActive());
    // The tip holds the whole name, although the caption is drawn cut short.
    EXPECT_EQ(face.ToolTipAt(QPoint(10, 5)), "A caption far wider than a small device window");
    EXPECT_TRUE(face.ToolTipAt(QPoint(10, 60)).isEmpty()) << "only over the caption";
    testing::SaveScreenshot(*window, "device_window_long_caption");
}

TEST_F(FaceTest, ThePressTimerIsTheWindowsOwn) {
    CUnrecDevUI& face = OpenUnknown(11);
    face.StopPressTimer();  // none: nothing
    // 0 stands for no timer, so a running one must have another id.
    EXPECT_EQ(face.GetPressTimerId(), 0);
    const int id = face.StartPressTimer(1000);
    EXPECT_NE(id, 0);
    // Starting the timer does not count as holding; no event has been handled since, so it cannot
    // have fired yet.
    EXPECT_FALSE(face.IsHeld());
    face.StopPressTimer();
    EXPECT_EQ(face.GetPressTimerId(), 0);
    EXPECT_NE(face.GetPressTimerId(), id) << "an old id is not the face's timer";
}

// An engine thread changes the load's level and status while the GUI opens
// and closes its window: nothing touches a widget off the GUI thread and
// nothing reaches a closed face (run under ThreadSanitizer in CI).
TEST_F(FaceTest, EngineCallsRaceOpeningAndClosingWindowsSafely) {
    CpLoadDeviceEng* load = Load(12);
    CpDaliDeviceEngine* engine = sim.Add<CpUnrecDeviceEng>(13, uint8_t{13});
    Discover(13, engine);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        int i = 0;
        while (!stop.load()) {
            // The level runs from 100 to 199 and round again, and the status below is 256 on every
            // third pass and 0 on the others, so both keep changing.
            load->SetActualLevel(100 + i % 100);
            load->UpdateStatus(i % 3 == 0 ? 256 : 0, false);
            ++i;
        }
    });
    for (int round = 0; round < 30; ++round) {
        ASSERT_NE(manager->OpenDeviceWindow(12, kGroupTree), nullptr);
        ASSERT_NE(manager->OpenDeviceWindow(13, kGroupTree), nullptr);
        // Lets calls that the worker has queued reach the faces while they are open.
        QCoreApplication::processEvents();
        (void)Window(12)->grab();
        manager->CloseAll();
        // Whatever the worker queued before the windows closed comes up here, after the faces have
        // been closed, and must find nothing to act on.
        QCoreApplication::processEvents();
    }
    // Has to come before the join, or the worker would never leave its loop.
    stop.store(true);
    worker.join();
    // Thirty openings have left no observer behind, so each closing took its face off the load's
    // list, even with the worker changing the load meanwhile.
    EXPECT_EQ(load->GetObserverCount(), 0);
}

}  // namespace device_windows_test
}  // namespace views
