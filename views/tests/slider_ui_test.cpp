// The slider face: knob places as levels, dragging on a double slider whose
// loads follow offline, one notice at a time and the release's last one, the
// single slider's missing knob, and LED changes that repaint only their knob.

#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "engines/slider_device_eng.h"
#include "views/faces/slider_ui.h"
#include "views/tests/device_views_support.h"
#include "views/windows/ui_device.h"

namespace views {
namespace slider_ui_test {

using testing::FakeViewsHost;
using testing::ProcessUntil;
using testing::SimulatedNetwork;

// A knob top gives (94 - top) * 254 / 69 in whole numbers, over a travel of 69 pixels. Top 93
// gives 254 / 69 = 3 and top 60 gives 8636 / 69 = 125; tops outside 25 to 94 are held to 254 and
// 0. One pixel is worth more than three levels, so a knob cannot stand at every level.
TEST(SliderFacePlaces, KnobTopsAsLevels) {
    struct Case {
        int top;
        int level;
    };
    const Case cases[] = {{94, 0}, {93, 3}, {60, 125}, {26, 250}, {25, 254}, {10, 254}, {120, 0}};
    for (const Case& c : cases) EXPECT_EQ(CSliderUI::TopToLevel(c.top), c.level) << c.top;
    for (int d = 0; d <= 69; ++d) EXPECT_EQ(CSliderUI::TopToLevel(94 - d), d * 254 / 69) << d;
}

// Counts the notices and can refuse them; the face is bound as the engine's.
class RecordingSlider final : public CpSliderPicWrapper {
public:
    explicit RecordingSlider(int type) : CpSliderPicWrapper(type, 12) {}
    ~RecordingSlider() override { ShutDownFirmware(); }
    bool MoveSlider(int index) override {
        // Recorded before the answer, so refused notices count as well.
        notices.push_back(index);
        return !refuse;
    }
    bool AttachWindow(IQuorellUI* window) override {
        return AttachTypedFace<ISliderUI>(window, GetDeviceType());
    }
    std::vector<int> notices;
    bool refuse = false;
};

class SliderFaceLogic : public ::testing::Test {
protected:
    // There is no SetUp that builds a face: each test calls this first with its type, 257 for one
    // knob or 258 for two.
    void Make(int type) {
        engine = std::make_unique<RecordingSlider>(type);
        face = std::make_unique<CSliderUI>(&owner, &host);
        ASSERT_EQ(face->AttachEngine(engine.get()), 0);
    }
    // The face goes before the engine it is bound to.
    void TearDown() override { face.reset(); }
    // A point inside the knob where it stands now; it has to be asked for again once the knob has
    // moved.
    int KnobY(int index) const { return face->KnobRect(index).top() + 5; }
    // Presses and makes one move, but leaves the button down, so the caller can go on dragging or
    // release.
    void Drag(int index, int fromY, int toY) {
        face->OnLButtonDown(kMouseLeft, CSliderUI::KnobCentre(index), fromY);
        face->OnMouseMove(kMouseLeft, CSliderUI::KnobCentre(index), toY);
    }

    FakeViewsHost host;
    QWidget owner;
    std::unique_ptr<RecordingSlider> engine;
    std::unique_ptr<CSliderUI> face;
};

TEST_F(SliderFaceLogic, ADragBeyondTheTrackStopsAtItsEnds) {
    Make(258);
    const int y = KnobY(1);
    // 200 pixels is far more than the 69 of the travel, so the knob has to stop at the end.
    Drag(1, y, y - 200);
    EXPECT_EQ(face->GetKnobTop(1), CSliderUI::kHighestTop);
    EXPECT_EQ(face->PositionToLevel(1), 254);
    face->OnMouseMove(kMouseLeft, 56, y + 300);
    EXPECT_EQ(face->GetKnobTop(1), CSliderUI::kLowestTop);
    EXPECT_EQ(face->PositionToLevel(1), 0);
    face->OnLButtonUp(0, 56, y + 300);
    EXPECT_EQ(face->GetKnobTop(0), CSliderUI::kLowestTop) << "the other knob stayed";
}

TEST_F(SliderFaceLogic, OneNoticeAtATimeAndTheReleaseSendsTheLastPlace) {
    Make(258);
    const int y = KnobY(0);
    Drag(0, y, y - 10);
    ASSERT_EQ(engine->notices, std::vector<int>{0});
    EXPECT_TRUE(face->IsRequestPending(0));
    // The first notice was raised 10 pixels up, at level 2540 / 69 = 36. These moves end 39 pixels
    // up, at 9906 / 69 = 143, and that is what the fetch below returns: a slow engine gets the
    // newest place, not a queue of old ones.
    for (int dy = 11; dy < 40; ++dy) face->OnMouseMove(kMouseLeft, 22, y - dy);
    EXPECT_EQ(engine->notices.size(), 1u) << "moves while a notice waits only move the knob";

    // The engine's fetch takes the place at that moment and clears the notice.
    EXPECT_EQ(face->GetSliderLevel(0), face->PositionToLevel(0));
    EXPECT_FALSE(face->IsRequestPending(0));
    EXPECT_EQ(face->GetLastLevel(0), face->PositionToLevel(0));
    face->OnMouseMove(kMouseLeft, 22, y - 45);
    EXPECT_EQ(engine->notices.size(), 2u);

    // A refused notice is dropped at once; the release tries again.
    (void)face->GetSliderLevel(0);
    engine->refuse = true;
    face->OnMouseMove(kMouseLeft, 22, y - 50);
    EXPECT_EQ(engine->notices.size(), 3u);
    // A refused notice must not stay pending, since no fetch will come to clear it and the knob
    // would stay silent from then on.
    EXPECT_FALSE(face->IsRequestPending(0));
    engine->refuse = false;
    // The level of the last place was never fetched, so the release raises a notice for it without
    // a further move.
    face->OnLButtonUp(0, 22, y - 50);
    EXPECT_EQ(engine->notices.size(), 4u);
    EXPECT_TRUE(face->IsRequestPending(0));
    EXPECT_EQ(face->GetSliderLevel(0), face->PositionToLevel(0));

    // Fetched and unchanged: the release has nothing to send.
    Drag(0, face->KnobRect(0).top() + 2, face->KnobRect(0).top() + 2);
    // The release is given y 0, far above the knob, and still sends nothing: it goes by where the
    // knob stands, not by the mouse.
    face->OnLButtonUp(0, 22, 0);
    EXPECT_EQ(engine->notices.size(), 4u);
}

// An index without a knob gives -1 as its level, which cannot be mistaken for 0, the level of a
// knob at the bottom.
TEST_F(SliderFaceLogic, ASingleSliderHasOneKnob) {
    Make(257);
    EXPECT_EQ(face->GetKnobCount(), 1);
    EXPECT_EQ(face->GetSliderLevel(1), -1);
    EXPECT_EQ(face->GetSliderLevel(-1), -1);
    EXPECT_EQ(face->PositionToLevel(1), -1);
    face->OnLButtonDown(kMouseLeft, CSliderUI::KnobCentre(1), KnobY(1));
    EXPECT_EQ(face->GetDraggedKnob(), CSliderUI::kNoKnob) << "where the second knob would be";
    face->OnMouseMove(kMouseLeft, CSliderUI::KnobCentre(1), 30);
    EXPECT_TRUE(engine->notices.empty());
    EXPECT_EQ(face->GetSliderLevel(0), 0);
}

// The double slider's window over a simulated network with one load.
class SliderWindowTest : public testing::DeviceWindowTest {
protected:
    void SetUp() override {
        DeviceWindowTest::SetUp();
        load = sim.AddLoad(kLoad);
        slider = sim.Add<CpSliderDeviceEng>(kSlider, 258, static_cast<uint8_t>(kSlider));
        // Also fills in window, so both pointers are checked before a test uses them.
        face = testing::OpenFaceWindow<CSliderUI>(*manager, kSlider, 258, window);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(face, nullptr);
        testing::Settle();
    }
    void Move(int x, int y) { testing::DragTo(window, x, y); }

    static constexpr int kLoad = 3;
    static constexpr int kSlider = 10;
    CpLoadDeviceEng* load = nullptr;
    CpSliderDeviceEng* slider = nullptr;
    CSliderUI* face = nullptr;
};

TEST_F(SliderWindowTest, ADragEndsWithTheLoadsAtTheKnobsLevel) {
    EXPECT_EQ(face->GetEngine(), slider);
    EXPECT_EQ(face->GetKnobCount(), 2);
    const QPoint grab(CSliderUI::KnobCentre(0), face->KnobRect(0).top() + 4);
    QTest::mousePress(window, Qt::LeftButton, {}, grab);
    ASSERT_EQ(face->GetDraggedKnob(), 0);
    // A quick drag while the bus is busy: the knob's newest place is sent.
    {
        // Held to the end of the block. The 14 moves below, 3 pixels apart, are made while nothing
        // can go out, so the engine has to catch up afterwards with the newest place.
        auto bus = sim.net->LockBus();
        for (int y = grab.y(); y > grab.y() - 40; y -= 3) Move(grab.x(), y);
    }
    // Two pixels beyond the last move of the loop, so the final level differs from those the moves
    // before it left.
    const int end = grab.y() - 41;
    Move(grab.x(), end);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(grab.x(), end));
    const int level = face->PositionToLevel(0);
    ASSERT_GT(level, 0);
    // The load ends at the engine's conversion of the knob's level, while GetLastLevel keeps the
    // level as the face gave it.
    const int expected = CpSliderPicWrapper::SliderLevel(level);
    EXPECT_TRUE(ProcessUntil([&] { return load->GetActualLevel() == expected; }))
        << load->GetActualLevel() << " != " << expected;
    EXPECT_EQ(face->GetLastLevel(0), level);

    // A right-click on a knob opens that slider's properties.
    QTest::mouseClick(window, Qt::RightButton, {},
                      QPoint(CSliderUI::KnobCentre(1), face->KnobRect(1).center().y()));
    // A point on neither knob opens the properties of the device itself, given as -1.
    QTest::mouseClick(window, Qt::RightButton, {}, QPoint(40, 20));
    ASSERT_EQ(host.properties.size(), 2u);
    EXPECT_EQ(host.properties[0].subDevice, 1);
    EXPECT_EQ(host.properties[1].subDevice, -1);
    EXPECT_TRUE(host.properties[0].activate);

    // Each slider's name is the tip over its track.
    slider->SetSubDeviceName(1, "Right wall");
    EXPECT_EQ(face->ToolTipAt(QPoint(CSliderUI::KnobCentre(1), CSliderUI::kTipTop + 2)), "Right wall");
    EXPECT_EQ(face->ToolTipAt(QPoint(CSliderUI::KnobCentre(0), CSliderUI::kTipTop + 2)),
              QString::fromStdString(slider->GetSubDeviceName(0).value_or("")));

    face->SetLedState(CSliderUI::kLed1Bit);
    testing::Settle();
    testing::SaveScreenshot(*window, "slider_face_double");
}

// Records the areas the window paints.
class PaintLog : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) areas.push_back(static_cast<QPaintEvent*>(event)->rect());
        // False lets the event go on, so the window still paints.
        return false;
    }
    std::vector<QRect> areas;
};

TEST_F(SliderWindowTest, AnLedChangeRepaintsOnlyItsKnob) {
    PaintLog log;
    // Installed after SetUp has let the first paints run; a full repaint recorded here would fail
    // the area checks.
    window->installEventFilter(&log);
    std::thread marshallerLike([&] { face->SetLedState(CSliderUI::kLed1Bit); });
    marshallerLike.join();
    ASSERT_TRUE(ProcessUntil([&] { return !log.areas.empty(); }));
    EXPECT_TRUE(face->IsLedLit(1));
    EXPECT_FALSE(face->IsLedLit(0));
    // One pixel is allowed on each side of the knob.
    const QRect knob1 = face->KnobRect(1).adjusted(-1, -1, 1, 1);
    for (const QRect& area : log.areas) {
        EXPECT_TRUE(knob1.contains(area))
            << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
        EXPECT_FALSE(area.intersects(face->KnobRect(0)));
    }
    // Taken after the area checks because grab renders the whole window.
    const QImage lit = window->grab().toImage();
    const QPoint lamp = face->KnobRect(1).center();
    EXPECT_EQ(lit.pixelColor(lamp).green() > 150, true) << "the lit knob's lamp";
    window->removeEventFilter(&log);
}

// Even rounds close the window and odd ones open it, so round 19 leaves it open. The window and
// face from SetUp are gone after round 0, and the test goes only through the manager.
TEST_F(SliderWindowTest, TheMarshallerPushesLedsWhileTheWindowOpensAndCloses) {
    // Every frame on the line makes the engine push its LED word to the face
    // on the marshaller thread.
    for (int round = 0; round < 20; ++round) {
        sim.SendBroadcastLevel(100 + round);
        if (round % 2 == 0) {
            ASSERT_TRUE(manager->GetDeviceWindow(kSlider).Close());
        } else {
            ASSERT_NE(manager->OpenDeviceWindow(kSlider, kGroupTree), nullptr);
        }
        // Waits until this round's frame has left the queue while pumping events, so pushes meet a
        // window that has just closed or just opened.
        ASSERT_TRUE(ProcessUntil([&] { return sim.net->GetHistoryEngine()->GetQueuedFrameCount() == 0; }));
    }
    // The last round sent 100 + 19, so the load must end at 119 with no frame lost on the way.
    EXPECT_TRUE(ProcessUntil([&] { return load->GetActualLevel() == 100 + 19; }));
}

}  // namespace slider_ui_test
}  // namespace views
