// The channel graph over a simulated network: every load as a row in address
// order, levels followed from the line, a group command repainted once,
// dragging a bar (the ballast follows), selection, moving rows, scrolling,
// the popup menu storing a scene, the stream, and engines that go.

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "dali/dali_helpers.h"
#include "dali/system_event.h"
#include "platform/storage/storage.h"
#include "views/windows/channel_graph_ui.h"
#include "views/faces/load_ui.h"
#include "views/tests/device_views_support.h"
#include "testing/qt/process_until.h"

namespace views {
namespace channel_graph_test {

using testing::FakeViewsHost;
using testing::ProcessUntil;
using testing::SimulatedNetwork;
using Rows = std::vector<uint16_t>;

// Drives a shown graph widget from two sides: levels and status changes go into a simulated
// network, mouse and key events go into the widget. Changes from the network do not show at once,
// so a test polls with ProcessUntil until the graph has caught up and only then checks records,
// row order, scroll position or grabbed pixels. Positions count rows from the top, while channels
// are load addresses. The two agree only as long as the rows are 0, 1, 2 and so on without a gap
// or a move.
class ChannelGraphTest : public ::testing::Test {
protected:
    // The host gets its network before the graph is built on it. The table takes 63 channels, 0 to
    // 62, so 63 serves later as the first channel beyond it. The window has to be exposed because
    // tests grab its pixels and use its row geometry.
    void SetUp() override {
        host.network = sim.net.get();
        graph = std::make_unique<CChannelGraphUI>(&host);
        graph->resize(520, 300);
        graph->InitChannels(63);
        graph->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(graph.get(), qt_testing::kWindowWaitMs));
    }
    // Destroys the graph while the engines it observes and the host it points to still exist.
    void TearDown() override { graph.reset(); }

    // Insists on kAdded, so it suits only an address without a row. An address whose row is still
    // there answers kNotAdded even for a new engine, and such a test calls AddEngine itself.
    CpLoadDeviceEng* AddLoad(int address, const char* name = nullptr) {
        CpLoadDeviceEng* load = sim.AddLoad(address);
        if (name) load->SetName(name);
        EXPECT_EQ(graph->AddEngine(load), CChannelGraphUI::kAdded);
        return load;
    }
    // A scroll area takes mouse input through its viewport, so mouse events and their coordinates
    // belong here. Key presses are sent to the graph itself.
    QWidget* View() { return graph->viewport(); }
    // Takes a row position, not a channel. The x stays free because on a bar it chooses the level.
    QPoint OnBar(int position, int x) const { return QPoint(x, graph->RowRect(position).center().y()); }
    QPoint OnLabel(int position) const {
        return QPoint(graph->LabelColumn().center().x(), graph->RowRect(position).center().y());
    }
    // Builds the event by hand so that it carries the left button as held, which makes it a drag
    // and not a hover. sendEvent returns after the widget has handled it, so the caller can check
    // the mode or target on the next line.
    void Move(const QPoint& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent move(QEvent::MouseMove, p, View()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                         modifiers);
        QCoreApplication::sendEvent(View(), &move);
    }
    // False also when the channel has no row, so a false result alone does not prove that the row
    // exists.
    bool Selected(int channel) {
        CChannelRecord r;
        return graph->GetRecord(channel, r) && r.selected;
    }
    // Gives -1 for a channel without a row, so that waiting for level 0 cannot be satisfied by a
    // missing row.
    int Shown(int channel) {
        CChannelRecord r;
        return graph->GetRecord(channel, r) ? r.level : -1;
    }

    // Members are destroyed in reverse order, so the graph has to stay below the host and the
    // network it uses.
    SimulatedNetwork sim;
    FakeViewsHost host;
    std::unique_ptr<CChannelGraphUI> graph;
};

// The loads arrive as 4, 0, 9, 2 and must end up sorted. The pixel checks further down rely on
// that: position 1 is channel 2, position 2 is channel 4 and position 3 is channel 9.
TEST_F(ChannelGraphTest, ShowsEveryLoadInAddressOrderAndFollowsTheLine) {
    CpLoadDeviceEng* hall = AddLoad(4, "Hall");
    AddLoad(0, "Entrance");
    AddLoad(9, "Office");
    AddLoad(2, "Stairs");
    EXPECT_EQ(graph->GetRows(), (Rows{0, 2, 4, 9})) << "a load added later goes to its sorted place";
    EXPECT_EQ(graph->AddEngine(hall), CChannelGraphUI::kNotAdded) << "the same engine again";
    EXPECT_EQ(graph->AddEngine(nullptr), CChannelGraphUI::kNotAdded);
    CChannelRecord record;
    ASSERT_TRUE(graph->GetRecord(4, record));
    // The label counts addresses from one, so address 4 reads as @5.
    EXPECT_EQ(record.label, "Hall @5 [PHYSICAL]");
    EXPECT_EQ(record.dragLevel, CChannelRecord::kNoDragLevel);

    sim.SendLevel(4, 229);
    sim.SendLevel(9, 0);
    // Waits for both rows, because the bar colours sampled below depend on these levels having
    // arrived.
    ASSERT_TRUE(ProcessUntil([&] { return Shown(4) == 229 && Shown(9) == 0; }));
    hall->SetMissing(1);
    ASSERT_TRUE(graph->GetRecord(4, record));
    EXPECT_EQ(record.label, "Hall @5 [VIRTUAL]");
    hall->SetMissing(0);
    sim.net->GetMainSet().GetAt(2);
    static_cast<CpLoadDeviceEng*>(sim.net->GetMainSet().GetAt(2))->UpdateStatus(2, false);
    ASSERT_TRUE(ProcessUntil([&] { return graph->GetRecord(2, record) && record.status == 2; }));
    testing::Settle();
    // Grabbed only after Settle, so that pending repaints are done and the picture matches the
    // records.
    const QImage picture = graph->grab().toImage();
    const QRect failed = graph->RowRect(1);
    // Three pixels from the right end, a spot the bar colour reaches only if the bar is drawn over
    // the whole width.
    EXPECT_EQ(picture.pixelColor(failed.right() - 3, failed.bottom() - 1), QColor(255, 0, 0))
        << "a failed load at full";
    const QRect half = graph->RowRect(2);
    // Level 229 is about 50.5 % on the logarithmic dimming curve, so the bar covers roughly the
    // left half: the left end has the bar colour, the right end the background.
    EXPECT_EQ(picture.pixelColor(half.left() + 3, half.bottom() - 1), QColor(130, 130, 255)) << "level part";
    EXPECT_EQ(picture.pixelColor(half.right() - 3, half.bottom() - 1), QColor(220, 230, 250)) << "rest";
    testing::SaveScreenshot(*graph, "channel_graph");

    // A load that did not answer is not a failed one.
    static_cast<CpLoadDeviceEng*>(sim.net->GetMainSet().GetAt(9))->UpdateStatus(256, false);
    // Status 256 must reach the record first. Otherwise the unchanged colour would only show that
    // the update had not arrived yet.
    ASSERT_TRUE(ProcessUntil([&] { return graph->GetRecord(9, record) && record.status == 256; }));
    testing::Settle();
    const QImage silent = graph->grab().toImage();
    const QRect office = graph->RowRect(3);
    // Channel 9 stands at level 0, so its right end keeps the background colour unless the row is
    // painted as failed.
    EXPECT_EQ(silent.pixelColor(office.right() - 3, office.bottom() - 1), QColor(220, 230, 250));
}

// A gear that left the line (marked missing, as Refresh marks it): its row
// draws no level, neither bar nor percent, until it is present again.
TEST_F(ChannelGraphTest, ALoadThatLeftTheLineDrawsNoLevel) {
    AddLoad(0, "Entrance");
    CpLoadDeviceEng* hall = AddLoad(4, "Hall");
    // Load 0 is switched off as a reference: an off row still writes text in the percent column,
    // and the row of a missing load must differ from it.
    sim.SendLevel(0, 0);
    sim.SendLevel(4, 229);
    ASSERT_TRUE(ProcessUntil([&] { return Shown(0) == 0 && Shown(4) == 229; }));
    testing::Settle();
    const QRect off = graph->RowRect(0);
    const QRect row = graph->RowRect(1);
    const QColor rest(220, 230, 250);
    // Confirms that the bar covers this pixel beforehand. Without this, finding the background
    // there later would prove nothing.
    ASSERT_NE(graph->grab().toImage().pixelColor(row.left() + 3, row.bottom() - 1), rest);
    // The percent cell of row 1, put together from the column's x range and the row's y range. The
    // same rectangle shifted vertically gives the matching cell of another row.
    const QRect percent(graph->LabelColumn().left(), row.top(), graph->LabelColumn().width(),
                        graph->RowHeight());
    const QRect offPercent = percent.translated(0, off.top() - row.top());

    hall->SetMissing(1);
    CChannelRecord record;
    ASSERT_TRUE(ProcessUntil([&] { return graph->GetRecord(4, record) && record.isVirtual; }));
    EXPECT_EQ(record.label, "Hall @5 [VIRTUAL]");
    // Only the drawing is suppressed. The record keeps its level, so the bar can come back without
    // a new report from the line.
    EXPECT_EQ(record.level, 229) << "kept, for when it is back";
    testing::Settle();
    const QImage left = graph->grab().toImage();
    EXPECT_EQ(left.pixelColor(row.left() + 3, row.bottom() - 1), rest) << "no level part";
    EXPECT_EQ(left.pixelColor(row.center().x(), row.bottom() - 1), rest);
    EXPECT_NE(left.copy(percent), left.copy(offPercent)) << "not even 0 %";
    // Position 2 has no row, as there are only two, but RowRect still gives its place. That yields
    // an empty cell of the same size to compare with.
    const QRect noRow = percent.translated(0, graph->RowRect(2).top() - row.top());
    EXPECT_EQ(left.copy(percent), left.copy(noRow)) << "blank, as below the last row";
    testing::SaveScreenshot(*graph, "channel_graph_gear_left");

    hall->SetMissing(0);
    ASSERT_TRUE(ProcessUntil([&] { return graph->GetRecord(4, record) && !record.isVirtual; }));
    testing::Settle();
    EXPECT_NE(graph->grab().toImage().pixelColor(row.left() + 3, row.bottom() - 1), rest) << "drawn again";
}

TEST_F(ChannelGraphTest, AGroupCommandRepaintsOnceWhenItsLastLoadReports) {
    // Three loads make a group whose last member is 9, the one named in the event below.
    for (int a : {2, 5, 9}) AddLoad(a);
    testing::Settle();
    // Both counters only grow, so the test notes them after the additions have settled and
    // compares differences.
    const int rowsBefore = graph->GetRowRedrawCount();
    const int fullBefore = graph->GetFullRepaintCount();
    // Sent before the levels, so that the graph already knows which load ends the group when the
    // first report comes in.
    graph->OnSystemNotify(SystemEvent::LevelOfSeveral, 9);
    EXPECT_EQ(graph->GetGroupRepaintChannel(), 9);
    sim.SendBroadcastLevel(100);
    ASSERT_TRUE(ProcessUntil([&] { return Shown(2) == 100 && Shown(5) == 100 && Shown(9) == 100; }));
    testing::Settle();
    // The report of load 9 has disarmed the graph, and -1 means that no load is being waited for.
    EXPECT_EQ(graph->GetGroupRepaintChannel(), -1);
    // Three loads changed but the whole view was repainted once, when the last one reported.
    EXPECT_EQ(graph->GetFullRepaintCount(), fullBefore + 1);
    // The loads before the last one may have been redrawn before the event
    // arrived; none after.
    EXPECT_LE(graph->GetRowRedrawCount() - rowsBefore, 2);

    // A load the graph does not show never arms it; a named load whose level
    // does not change stops waiting after a while.
    graph->OnSystemNotify(SystemEvent::LevelOfSeveral, 30);
    EXPECT_EQ(graph->GetGroupRepaintChannel(), -1);
    graph->OnSystemNotify(SystemEvent::LevelOfSeveral, 5);
    // Nothing is sent for load 5 here, so only the graph's own time limit can end the wait. If it
    // did not, later level changes would stay held back.
    EXPECT_TRUE(ProcessUntil([&] { return graph->GetGroupRepaintChannel() == -1; }, 3000));
    sim.SendLevel(2, 150);
    EXPECT_TRUE(ProcessUntil([&] { return Shown(2) == 150; })) << "rows redraw again";
}

// A row shows the percentage its level gives as the load's form shows it (one decimal where it
// has one), and the percent column holds the text of every level whole.
TEST_F(ChannelGraphTest, EveryLevelsTextIsTheFormsPercentageAndFitsItsColumn) {
    // Filled by hand and passed to LevelTextOf directly, so all levels can be tried without a row
    // or a trip over the network.
    CChannelRecord record;
    const QFontMetrics metrics(graph->font());
    // 254 is the highest level, 100 %. Each text from 0 up to it is measured in the graph's own
    // font against the real column width.
    for (int level = 0; level <= 254; ++level) {
        record.level = static_cast<uint16_t>(level);
        record.percent = ArcLevelToPercent(static_cast<int16_t>(level));
        const QString text = CChannelGraphUI::LevelTextOf(record);
        EXPECT_LE(metrics.horizontalAdvance(text), graph->LabelColumn().width()) << text.toStdString();
        // Level 250 gives 10^(249 * 3 / 253 - 1), about 89.66 %, which rounds to one decimal as
        // 89.7.
        if (level == 250) {
            EXPECT_EQ(text, QStringLiteral("89.7%"));
        }
    }
    // The percentage still belongs to level 254 from the loop, so OFF is chosen by the level
    // alone.
    record.level = 0;
    EXPECT_EQ(CChannelGraphUI::LevelTextOf(record), QStringLiteral("OFF"));
    record.level = 254;
    // A whole percentage is written without a decimal.
    record.percent = 100.0;
    EXPECT_EQ(CChannelGraphUI::LevelTextOf(record), QStringLiteral("100%"));
    AddLoad(4);
    // The same level sent through the network must give the same text in a real row as the
    // hand-made record did.
    sim.SendLevel(4, 250);
    EXPECT_TRUE(ProcessUntil([&] { return graph->GetLevelText(4) == QStringLiteral("89.7%"); }))
        << graph->GetLevelText(4).toStdString();
    EXPECT_EQ(graph->GetLevelText(5), QString()) << "no row";
    testing::SaveScreenshot(*graph, "channel_graph_level_with_a_decimal");
}

// The drag runs in stages: the press sends the level under the pointer, a sweep happens while the
// bus is held, and the release must leave the load at the final position. Byte 46 is zeroed for
// the drag and put back afterwards.
TEST_F(ChannelGraphTest, DraggingABarSetsTheLoadAndEndsWhereTheUserLetGo) {
    CpLoadDeviceEng* load = AddLoad(3);
    AddLoad(6);
    // A value other than 0, so that both the zeroing at the press and the restoring after the
    // release can be seen.
    load->SetByte(46, 5, false);
    const QRect area = graph->GraphArea();
    const int x1 = area.x() + area.width() / 4;
    QTest::mousePress(View(), Qt::LeftButton, {}, OnBar(0, x1));
    EXPECT_EQ(graph->GetMode(), CChannelGraphUI::Mode::kLevelDrag);
    EXPECT_EQ(testing::ImageByte(*load, 46), 0);
    // The press alone already sets the load, before any move.
    ASSERT_TRUE(ProcessUntil([&] { return load->GetActualLevel() == graph->PointerToLevel(x1); }));
    {
        // The bus stays locked for this block only. The pointer passes many levels and comes back
        // to the one already sent, and the position chosen after the unlock must still get
        // through.
        auto bus = sim.net->LockBus();
        for (int x = x1; x < area.x() + area.width() * 3 / 4; x += 7) Move(OnBar(0, x));
        Move(OnBar(0, x1));  // back to the level of the last frame sent
    }
    const int x2 = area.x() + area.width() / 2;
    Move(OnBar(0, x2));
    QTest::mouseRelease(View(), Qt::LeftButton, {}, OnBar(0, x2));
    ASSERT_TRUE(ProcessUntil([&] { return load->GetActualLevel() == graph->PointerToLevel(x2); }));
    // Polled, because the byte is not expected to be back at the moment the release returns.
    EXPECT_TRUE(ProcessUntil([&] { return testing::ImageByte(*load, 46) == 5; }));
    EXPECT_TRUE(Selected(3)) << "a drag selects the dragged row";
    EXPECT_EQ(graph->GetMode(), CChannelGraphUI::Mode::kNone);

    // The edges: at or left of the graph off, right of it full.
    EXPECT_EQ(graph->PointerToLevel(area.x()), 0);
    // One pixel past the right edge is clamped to the top level, 254, and does not run beyond it.
    EXPECT_EQ(graph->PointerToLevel(area.x() + area.width() + 1), 254);
    // The integer division is repeated in the expected value. With an odd width of 401 the pointer
    // is at 200, which is 50 * 400 / 401 = 49.88 % and not exactly 50.
    EXPECT_EQ(graph->PointerToLevel(area.x() + area.width() / 2),
              PercentToArcLevel(50.0 * (area.width() / 2 * 2) / area.width()));
}

// Each click builds on the selection before it: {0}, then {0, 2}, then {2}, then {1}, then
// nothing.
TEST_F(ChannelGraphTest, ClicksSelectOneRowAndControlClicksToggle) {
    for (int a : {0, 1, 2}) AddLoad(a);
    const int x = graph->GraphArea().center().x();
    QTest::mouseClick(View(), Qt::LeftButton, {}, OnBar(0, x));
    EXPECT_TRUE(Selected(0));
    QTest::mouseClick(View(), Qt::LeftButton, Qt::ControlModifier, OnBar(2, x));
    EXPECT_TRUE(Selected(0));
    EXPECT_TRUE(Selected(2));
    QTest::mouseClick(View(), Qt::LeftButton, Qt::ControlModifier, OnBar(0, x));
    EXPECT_FALSE(Selected(0)) << "Ctrl toggles one row";
    EXPECT_TRUE(Selected(2));
    QTest::mouseClick(View(), Qt::LeftButton, {}, OnBar(1, x));
    EXPECT_FALSE(Selected(2));
    EXPECT_TRUE(Selected(1)) << "a plain click leaves only that row selected";
    QTest::mouseDClick(View(), Qt::LeftButton, {}, OnBar(1, x));
    EXPECT_FALSE(Selected(1)) << "a double click clears the selection";
}

// The column under the press decides what starts: the percent column moves the row, the bar sets a
// level.
TEST_F(ChannelGraphTest, RowsMoveByTheirPercentColumn) {
    for (int a : {0, 1, 2, 3}) AddLoad(a);
    QTest::mousePress(View(), Qt::LeftButton, {}, OnLabel(0));
    EXPECT_EQ(graph->GetMode(), CChannelGraphUI::Mode::kRowMove);
    Move(OnLabel(2));
    EXPECT_EQ(graph->GetMoveTarget(), 2);
    testing::Settle();
    {
        const QImage picture = View()->grab().toImage();
        // The first pixel line below row 2. A row dragged downwards lands after its target, so the
        // mark is drawn at the target's lower edge.
        const int y = graph->RowRect(2).y() + graph->RowRect(2).height();
        EXPECT_EQ(picture.pixelColor(graph->LabelColumn().x() + 2, y), QColor(Qt::black)) << "the drop mark";
    }
    testing::SaveScreenshot(*graph, "channel_graph_row_move");
    QTest::mouseRelease(View(), Qt::LeftButton, {}, OnLabel(2));
    // The moved row is taken out and put at position 2, so 0, 1, 2, 3 becomes 1, 2, 0, 3.
    EXPECT_EQ(graph->GetRows(), (Rows{1, 2, 0, 3}));

    // Below the last row: last. On itself: nothing.
    QTest::mousePress(View(), Qt::LeftButton, {}, OnLabel(1));
    // Starts from 1, 2, 0, 3 and drags position 1, which is channel 2, to a point 30 pixels below
    // the last row.
    Move(QPoint(graph->LabelColumn().center().x(), graph->RowRect(3).bottom() + 30));
    QTest::mouseRelease(View(), Qt::LeftButton, {},
                        QPoint(graph->LabelColumn().center().x(), graph->RowRect(3).bottom() + 30));
    EXPECT_EQ(graph->GetRows(), (Rows{1, 0, 3, 2}));
    // Press and release on the same row without a move between them must leave the order as it
    // was.
    QTest::mousePress(View(), Qt::LeftButton, {}, OnLabel(2));
    QTest::mouseRelease(View(), Qt::LeftButton, {}, OnLabel(2));
    EXPECT_EQ(graph->GetRows(), (Rows{1, 0, 3, 2}));

    // One row: no move.
    for (int a : {0, 1, 2}) graph->RemoveChannel(a);
    // Only channel 3 is left, so there is no place to move it to and the press must not enter the
    // move mode.
    QTest::mousePress(View(), Qt::LeftButton, {}, OnLabel(0));
    EXPECT_EQ(graph->GetMode(), CChannelGraphUI::Mode::kNone);
    QTest::mouseRelease(View(), Qt::LeftButton, {}, OnLabel(0));
}

// Forty rows do not fit into 300 pixels, so the view can scroll. Scroll positions count rows, not
// pixels.
TEST_F(ChannelGraphTest, AMovedRowScrollsTheViewFromTheMarginsAndKeysScroll) {
    for (int a = 0; a < 40; ++a) AddLoad(a);
    ASSERT_GT(graph->verticalScrollBar()->maximum(), 0);
    QTest::keyClick(graph.get(), Qt::Key_End);
    const int bottom = graph->ScrollPosition();
    EXPECT_EQ(bottom, graph->verticalScrollBar()->maximum());
    QTest::keyClick(graph.get(), Qt::Key_Up);
    EXPECT_EQ(graph->ScrollPosition(), bottom - 1);
    QTest::keyClick(graph.get(), Qt::Key_Home);
    EXPECT_EQ(graph->ScrollPosition(), 0);
    QTest::keyClick(graph.get(), Qt::Key_PageDown);
    // A page is the number of visible rows, limited to the scroll bar's maximum in case less than
    // a page is left.
    EXPECT_EQ(graph->ScrollPosition(), std::min(graph->VisibleRows(), bottom));
    QTest::keyClick(graph.get(), Qt::Key_Home);

    // Held in the bottom margin, the view scrolls down; back over a row it stops.
    QTest::mousePress(View(), Qt::LeftButton, {}, OnLabel(0));
    // Three pixels above the lower edge of the view, inside the margin that starts scrolling.
    const QPoint margin(graph->LabelColumn().center().x(), View()->height() - 3);
    Move(margin);
    EXPECT_TRUE(graph->IsAutoScrolling());
    // No further mouse event is sent, so the position can only grow through the graph's timer.
    EXPECT_TRUE(ProcessUntil([&] { return graph->ScrollPosition() >= 3; }, 3000));
    // The target is worked out from the current scroll position, since row 1 may have left the
    // view by now. The second visible row lies clear of the margin.
    Move(OnLabel(graph->ScrollPosition() + 1));
    EXPECT_FALSE(graph->IsAutoScrolling());
    // Its timer is stopped, so no later tick can move it.
    const int stopped = graph->ScrollPosition();
    // Gives a tick that was already due the chance to run before the position is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(graph->ScrollPosition(), stopped);
    QTest::mouseRelease(View(), Qt::LeftButton, {}, OnLabel(graph->ScrollPosition() + 1));
}

// The menu runner takes the place of the interactive popup: it receives the finished menu and
// returns the action that counts as chosen. It is set anew for storing a scene, opening the
// properties and counting menus.
TEST_F(ChannelGraphTest, ThePopupMenuStoresTheLevelAsASceneAndOpensProperties) {
    CpLoadDeviceEng* load = AddLoad(5);
    sim.SendLevel(5, 200);
    // Waits on the engine itself, because this level is what the scene is expected to store.
    ASSERT_TRUE(ProcessUntil([&] { return load->GetActualLevel() == 200; }));
    std::vector<QString> seen;
    int sceneItems = 0;
    graph->SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        seen.clear();
        QMenu* scenes = menu.actions().at(0)->menu();
        sceneItems = static_cast<int>(scenes->actions().size());
        for (QAction* a : menu.actions()) seen.push_back(a->text());
        // Scenes count from zero here, so index 3 is Scene 4 and the level is read back with
        // GetSceneLevel(3).
        return scenes->actions().at(3);  // "Scene 4"
    });
    const int x = graph->GraphArea().center().x();
    QTest::mouseClick(View(), Qt::RightButton, {}, OnBar(0, x));
    EXPECT_EQ(seen, (std::vector<QString>{"Store &As Scene", "&Properties"}));
    EXPECT_EQ(sceneItems, 15) << "no Scene 16 in the simple and advanced modes";
    ASSERT_TRUE(ProcessUntil([&] { return load->GetSceneLevel(3) == 200; }));

    // In this mode the submenu offers all 16 scenes. It is counted from a newly opened menu.
    host.userMode = 2;
    graph->SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        sceneItems = static_cast<int>(menu.actions().at(0)->menu()->actions().size());
        return menu.actions().at(1);
    });
    QTest::mouseClick(View(), Qt::RightButton, {}, OnBar(0, x));
    EXPECT_EQ(sceneItems, 16);
    // Exactly one entry after two menus, so storing the scene did not open the properties as well.
    ASSERT_EQ(host.properties.size(), 1u);
    EXPECT_EQ(host.properties[0].engine, load);
    EXPECT_EQ(host.properties[0].subDevice, -1);
    EXPECT_FALSE(host.properties[0].activate);

    // Off the bars: no menu.
    int menus = 0;
    // Captures a local by reference, so this runner must not be called after the test body has
    // ended.
    graph->SetMenuRunner([&](QMenu&, const QPoint&) -> QAction* {
        ++menus;
        return nullptr;
    });
    // The graph has one row, so position 3 is a place inside the view with no bar.
    QTest::mouseClick(View(), Qt::RightButton, {}, QPoint(x, graph->RowRect(3).center().y()));
    EXPECT_EQ(menus, 0);
}

TEST_F(ChannelGraphTest, TheOrderGoesThroughTheNetworkFileStream) {
    for (int a : {0, 1, 2, 3, 4}) AddLoad(a);
    // Dragged upwards, the last row takes the target's own place and pushes the others down.
    QTest::mousePress(View(), Qt::LeftButton, {}, OnLabel(4));
    Move(OnLabel(0));
    QTest::mouseRelease(View(), Qt::LeftButton, {}, OnLabel(0));
    ASSERT_EQ(graph->GetRows(), (Rows{4, 0, 1, 2, 3}));

    // The process id keeps test processes running side by side out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("channel_graph_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::shared_ptr<platform::Storage> root;
    ASSERT_EQ(platform::StgCreateDocfile(
                  dir / "graph.dal",
                  platform::STGM_CREATE | platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE, root),
              platform::S_OK);
    auto stream = root->CreateStream(
        "Channel Graph", platform::STGM_CREATE | platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE);
    EXPECT_EQ(graph->SaveChannelOrder(stream.get()), 0);

    // Read into a network with a sixth load: the saved five, then the sixth.
    graph->InitChannels(63);
    // The rows are built again from the existing engines and stand in ascending order, so an order
    // starting with 4 can only come from the stream.
    for (int a : {0, 1, 2, 3, 4})
        EXPECT_EQ(graph->AddEngine(static_cast<CpLoadDeviceEng*>(sim.net->GetMainSet().GetAt(a))), 0);
    AddLoad(5);
    // Saving leaves the stream position behind the written data, so it has to go back before the
    // order is read.
    stream->Seek(0, platform::SeekOrigin::Set);
    EXPECT_EQ(graph->LoadChannelOrder(stream.get()), 0);
    EXPECT_EQ(graph->GetRows(), (Rows{4, 0, 1, 2, 3, 5}));
    EXPECT_EQ(graph->LoadChannelOrder(nullptr), 2);
    // The stream is released before its storage, and both before the directory is deleted.
    stream.reset();
    root.reset();
    std::filesystem::remove_all(dir);
}

// Follows the observer count of an engine through each way a binding can end: the channel removed,
// the engine deleted, the graph destroyed.
TEST_F(ChannelGraphTest, ChannelsAndEnginesThatGoLeaveNothingBehind) {
    CpLoadDeviceEng* load = AddLoad(7);
    AddLoad(8);
    EXPECT_EQ(load->GetObserverCount(), 1);
    EXPECT_EQ(graph->RemoveChannel(7), 0);
    EXPECT_EQ(load->GetObserverCount(), 0) << "the graph unregistered";
    EXPECT_EQ(graph->GetRows(), (Rows{8}));
    // Removing a channel twice, or one outside the table, gives the same 0 as a real removal.
    EXPECT_EQ(graph->RemoveChannel(7), 0);
    EXPECT_EQ(graph->RemoveChannel(63), 0);
    EXPECT_EQ(graph->RemoveChannel(-1), 0);
    graph->OnLevelChanged(63, 100);  // beyond the table: nothing
    graph->OnStatusChanged(200, 1);
    // The marshaller asking for a channel without a row gets no level.
    int fetched = 0;
    // Called from another thread while this one waits in join, so the answer must not depend on
    // the GUI event loop: that would never return. The join also makes it valid to read the result
    // afterwards.
    std::thread([&] { fetched = graph->GetDragLevel(40); }).join();
    EXPECT_EQ(fetched, CChannelGraphUI::kNoLevel);

    // An engine deleted under the graph: its row stays, without the engine.
    EXPECT_EQ(sim.net->GetMainSet().RemoveAt(9), 0);  // address 8
    CChannelRecord record;
    ASSERT_TRUE(graph->GetRecord(8, record));
    EXPECT_EQ(record.engine, nullptr);
    const int x = graph->GraphArea().center().x();
    // A click on a row whose engine is null must be handled without using the engine.
    QTest::mouseClick(View(), Qt::LeftButton, {}, OnBar(0, x));
    testing::Settle();

    // The same address with a new engine rebinds the row.
    CpLoadDeviceEng* again = sim.AddLoad(8);
    // kNotAdded means only that no new row was made. The existing row still takes over the new
    // engine and observes it once.
    EXPECT_EQ(graph->AddEngine(again), CChannelGraphUI::kNotAdded);
    ASSERT_TRUE(graph->GetRecord(8, record));
    EXPECT_EQ(record.engine, again);
    EXPECT_EQ(again->GetObserverCount(), 1);

    // The graph goes first: it unregisters.
    graph.reset();
    // The engine outlives the graph here, so an observer left behind would point to a destroyed
    // object.
    EXPECT_EQ(again->GetObserverCount(), 0);
}

// Removing channel 1 moves channel 2 up to position 0, right under the pressed pointer. The rest
// of the drag must not be taken as meant for it.
TEST_F(ChannelGraphTest, ARowThatGoesDuringADragEndsItWithoutTouchingAnother) {
    CpLoadDeviceEng* first = AddLoad(1);
    CpLoadDeviceEng* other = AddLoad(2);
    // Any drag on channel 2 would zero this byte, so a 3 that stays shows that it was left alone.
    other->SetByte(46, 3, false);
    const int x = graph->GraphArea().center().x();
    QTest::mousePress(View(), Qt::LeftButton, {}, OnBar(0, x));
    graph->RemoveChannel(1);
    Move(OnBar(0, x + 20));
    QTest::mouseRelease(View(), Qt::LeftButton, {}, OnBar(0, x + 20));
    EXPECT_FALSE(Selected(2));
    EXPECT_EQ(testing::ImageByte(*other, 46), 3);
    EXPECT_EQ(graph->GetMode(), CChannelGraphUI::Mode::kNone);

    // A row move whose rows change meanwhile ends.
    EXPECT_EQ(graph->AddEngine(first), CChannelGraphUI::kAdded);
    QTest::mousePress(View(), Qt::LeftButton, {}, OnLabel(0));
    graph->RemoveChannel(2);
    // The move ends with the change of rows itself, before the button is released. The release
    // that follows finds nothing to drop.
    EXPECT_EQ(graph->GetMode(), CChannelGraphUI::Mode::kNone);
    QTest::mouseRelease(View(), Qt::LeftButton, {}, OnLabel(1));
    EXPECT_EQ(graph->GetRows(), (Rows{1}));
}

// Levels from the marshaller while the GUI adds and removes channels
// (ThreadSanitizer in CI).
TEST_F(ChannelGraphTest, LevelsFromTheLineRaceAddingAndRemovingRows) {
    // Filled before the thread starts and not changed after that, so both threads can read it
    // without a lock.
    std::vector<CpLoadDeviceEng*> loads;
    for (int a = 0; a < 8; ++a) loads.push_back(AddLoad(a));
    std::atomic<bool> stop{false};
    std::thread line([&] {
        int i = 0;
        while (!stop.load()) {
            // Goes through the eight loads in turn with levels from 50 to 249, including loads
            // whose row is removed at that moment.
            loads[static_cast<std::size_t>(i % 8)]->SetActualLevel(50 + i % 200);
            ++i;
        }
    });
    for (int round = 0; round < 40; ++round) {
        graph->RemoveChannel(round % 8);
        // Runs what the thread has queued while the row is gone, so a late level for a missing
        // channel is part of the test.
        QCoreApplication::processEvents();
        // EXPECT and not ASSERT: returning early would destroy a thread that has not been joined,
        // which terminates the program.
        EXPECT_EQ(graph->AddEngine(loads[static_cast<std::size_t>(round % 8)]), CChannelGraphUI::kAdded);
        (void)graph->grab();
    }
    stop.store(true);
    // Must come before the end of the test, as the thread uses the local flag, the vector and the
    // engines.
    line.join();
    EXPECT_EQ(graph->GetRowCount(), 8);
}

}  // namespace channel_graph_test
}  // namespace views
