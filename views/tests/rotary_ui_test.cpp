// The rotary face: turn steps from the ring drag, the stop timer fired by
// hand (and killed with the face), the centre's press modes, the press times,
// the IR receiver, the right-click's sub-device, the ring's tips, the centre
// cursor, and a knob whose turn dims the loads offline.

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engines/rotary_device_eng.h"
#include "views/faces/rotary_ui.h"
#include "views/tests/device_views_support.h"
#include "views/windows/ui_device.h"

namespace views {
namespace rotary_ui_test {

using testing::FakeViewsHost;
using testing::ProcessUntil;
using testing::SimulatedNetwork;

// StepFor turns the pixels of one mouse move into a coarse step: 1 gives 1, 2 to 6 give 2, 7 to 12
// give 6, 13 to 30 give 12 and anything longer 30. The sign is dropped, so -4 gives 2 like 4 does;
// the direction travels separately. ArrowFor then picks the picture from both, with steps 1 and 2
// sharing the smallest arrow, and returns 0 for no arrow at step 0.
TEST(RotaryFaceSteps, PixelsToStepsAndArrows) {
    const std::pair<int, int> steps[] = {{0, 0},   {1, 1},   {2, 2},   {3, 2},   {6, 2},  {7, 6},  {12, 6},
                                         {13, 12}, {30, 12}, {31, 30}, {40, 30}, {-1, 1}, {-4, 2}, {-40, 30}};
    for (const auto& [dx, step] : steps) EXPECT_EQ(CRotaryUI::StepFor(dx), step) << dx;
    EXPECT_EQ(CRotaryUI::ArrowFor(30, 1), 399);
    EXPECT_EQ(CRotaryUI::ArrowFor(30, 0), 402);
    EXPECT_EQ(CRotaryUI::ArrowFor(12, 1), 398);
    EXPECT_EQ(CRotaryUI::ArrowFor(6, 0), 401);
    EXPECT_EQ(CRotaryUI::ArrowFor(2, 1), 397);
    EXPECT_EQ(CRotaryUI::ArrowFor(1, 0), 400);
    EXPECT_EQ(CRotaryUI::ArrowFor(0, 1), 0);
}

// One-shots fired by the test.
class ManualFaceTimers final : public IFaceTimers {
public:
    int StartOneShot(int milliseconds) override {
        live[next] = milliseconds;
        // Ids only grow and are not reused, so a killed timer's id can be told from the live
        // one's.
        return next++;
    }
    void Kill(int id) override { live.erase(id); }
    std::map<int, int> live;  // id -> milliseconds
    int next = 100001;        // beyond the window's own timer ids
};

// Records what the face asks of its engine.
class RecordingRotary final : public CpRotaryPicWrapper {
public:
    explicit RecordingRotary(int type) : CpRotaryPicWrapper(type, 20) {
        AllocateSubDeviceNames(13);
        SetSubDeviceName(0, "Push");
        SetSubDeviceName(1, "Ring");
    }
    // Runs while this class's overrides are still in place. Destroying the engine under a living
    // face makes that face drop its pointer, which the test with the lost engine relies on.
    ~RecordingRotary() override { ShutDownFirmware(); }
    void Turn(int step, int direction) override {
        calls.push_back("turn " + std::to_string(step) + " " + std::to_string(direction));
    }
    void KeyHold(int key) override { calls.push_back("hold " + std::to_string(key)); }
    void KeyUp(int key, bool held) override {
        calls.push_back("up " + std::to_string(key) + (held ? " held" : ""));
    }
    bool AttachWindow(IQuorellUI* window) override {
        // Only a face that offers IRotaryUI for this device type can be bound; AttachEngine in the
        // fixture returns 0 when that worked.
        return AttachTypedFace<IRotaryUI>(window, GetDeviceType());
    }
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class RotaryFaceLogic : public ::testing::Test {
protected:
    void Make(int type) {
        // The old face goes first, while its engine still lives, because a face closed in mid-turn
        // sends a last "turn 0 0" to the engine. Make can thus be called again within a test to
        // change the device type; the host keeps what it recorded.
        face.reset();
        engine = std::make_unique<RecordingRotary>(type);
        face = std::make_unique<CRotaryUI>(&owner, &host);
        face->SetTimers(&timers);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(face->AttachEngine(engine.get()), 0);
        ASSERT_EQ(face->GetDeviceType(), type);
    }
    void SetUp() override { Make(256); }
    void TearDown() override { face.reset(); }
    // Grabs the ring at its left strip and moves by dx, count times.
    void Turn(int dx, int count) {
        for (int i = 0; i < count; ++i) {
            x += dx;
            face->OnMouseMove(kMouseLeft, x, kRingY);
        }
    }
    // Puts x back to the left strip, so a later grab in the same test does not start where the
    // last drag ended.
    void GrabRing() {
        x = kRingX;
        face->OnLButtonDown(kMouseLeft, x, kRingY);
        ASSERT_TRUE(face->IsPressed());
        ASSERT_TRUE(face->IsRingMode());
    }
    QImage Picture() {
        // QImage leaves its pixels uninitialised, so a pixel can be compared only where Draw
        // paints.
        QImage image(CRotaryUI::kWidth, CRotaryUI::kHeight, QImage::Format_RGB32);
        QPainter painter(&image);
        face->Draw(painter, image.rect(), image.rect());
        return image;
    }
    // Hands over the calls so far and leaves the list empty, so each check sees only what came
    // after the previous one. It reads through the engine and must not be used once that is gone.
    Calls Take() { return std::exchange(engine->calls, {}); }

    static constexpr int kRingX = 12;
    static constexpr int kRingY = 72;
    FakeViewsHost host;
    QWidget owner;
    ManualFaceTimers timers;
    std::unique_ptr<RecordingRotary> engine;
    std::unique_ptr<CRotaryUI> face;
    int x = kRingX;
};

// At step 1 every move is a turn of its own, so three moves give three calls. From step 2 up the
// engine hears only of a change in step or direction and keeps turning meanwhile, so five moves of
// 4 pixels give one call.
TEST_F(RotaryFaceLogic, SlowMovesTurnAtEveryMoveFastOnesOncePerStep) {
    GrabRing();
    Turn(1, 3);
    EXPECT_EQ(Take(), (Calls{"turn 1 1", "turn 1 1", "turn 1 1"}));
    Turn(-1, 2);
    EXPECT_EQ(Take(), (Calls{"turn 1 0", "turn 1 0"}));
    Turn(4, 5);
    EXPECT_EQ(Take(), Calls{"turn 2 1"});
    // Reversed at the same step: the engine hears of it.
    Turn(-4, 3);
    EXPECT_EQ(Take(), Calls{"turn 2 0"});
    // A move of no pixels neither stops the turn nor changes it: step 2 and direction 0 stay, and
    // with them arrow 400.
    Turn(0, 2);
    EXPECT_TRUE(Take().empty()) << "no move, no turn";
    EXPECT_EQ(face->GetTurnStep(), 2);
    EXPECT_EQ(face->GetShownArrow(), 400) << "still the anticlockwise arrow";
    Turn(13, 1);
    EXPECT_EQ(Take(), Calls{"turn 12 1"});
    // The release sends step 0 and also kills the pending stop timer, so no expiry can follow it.
    face->OnLButtonUp(0, x, kRingY);
    EXPECT_EQ(Take(), Calls{"turn 0 0"});
    EXPECT_EQ(face->GetTurnStep(), 0);
    EXPECT_TRUE(timers.live.empty());
}

TEST_F(RotaryFaceLogic, FortyPixelMovesShowTheLargestArrowMergedOntoTheKnob) {
    const QImage still = Picture();
    for (const int direction : {1, 0}) {
        SCOPED_TRACE(direction);
        GrabRing();
        // The anticlockwise drag needs room to the left, so the mouse first jumps from 12 to 92
        // and then goes to 52 and back to 12. The clockwise one starts at 12 and ends at 92.
        x = direction == 1 ? kRingX : kRingX + 80;
        face->OnMouseMove(kMouseLeft, x, kRingY);
        // Drops the call from the jump to the start, which goes the other way when the drag is
        // anticlockwise.
        Take();
        Turn(direction == 1 ? 40 : -40, 2);
        // Two moves of 40 pixels have the same step and direction, hence a single call.
        EXPECT_EQ(Take(), (Calls{std::string("turn 30 ") + (direction == 1 ? "1" : "0")}));
        EXPECT_EQ(face->GetShownArrow(), direction == 1 ? 399 : 402);
        const QImage turning = Picture();
        // The arrow's shaft, beside the anchor (40, 48) on the side it points to.
        const QPoint shaft = direction == 1 ? QPoint(45, 57) : QPoint(35, 57);
        EXPECT_EQ(turning.pixelColor(shaft), QColor(Qt::white));
        EXPECT_NE(still.pixelColor(shaft), QColor(Qt::white));
        // The mirrored point on the other side of the anchor must look as it does at rest, which
        // shows that the arrow is merged onto the knob and does not cover it.
        const QPoint away = direction == 1 ? QPoint(35, 57) : QPoint(45, 57);
        EXPECT_EQ(turning.pixelColor(away), still.pixelColor(away)) << "only the arrow's side";
        face->OnLButtonUp(0, x, kRingY);
        Take();
    }
}

TEST_F(RotaryFaceLogic, APauseStopsTheTurnAndOnlyTheLiveTimerCounts) {
    GrabRing();
    Turn(4, 1);
    const int first = face->GetStopTimerId();
    ASSERT_NE(first, 0);
    // at throws if the id is not live, so this also shows that the face really started the timer
    // it reports.
    EXPECT_EQ(timers.live.at(first), CRotaryUI::kStopMilliseconds);
    Turn(4, 1);
    const int second = face->GetStopTimerId();
    EXPECT_NE(second, first) << "every move restarts the wait";
    EXPECT_EQ(timers.live.count(first), 0u);
    Take();
    // An expiry can already be on its way when its timer is killed. The face compares the id with
    // the current one and ignores the rest; without that, an old expiry would stop a turn still
    // going on.
    face->OnTimer(first);
    EXPECT_TRUE(Take().empty()) << "a late expiry of a killed timer";
    face->OnTimer(second);
    EXPECT_EQ(Take(), Calls{"turn 0 0"});
    EXPECT_EQ(face->GetTurnStep(), 0);
    EXPECT_EQ(face->GetShownArrow(), 0) << "the arrow goes";
    EXPECT_EQ(face->GetStopTimerId(), 0);
    face->OnTimer(second);
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(face->IsPressed()) << "still grabbed";
    // The expiry put the step back to 0, so the same 4 pixels count as a change again and are
    // sent.
    Turn(4, 1);
    EXPECT_EQ(Take(), Calls{"turn 2 1"}) << "the next move starts again";
    face->OnTimer(face->GetStopTimerId());
    face->OnLButtonUp(0, x, kRingY);
    EXPECT_EQ(Take(), (Calls{"turn 0 0", "turn 0 0"})) << "the release sends it again";
}

TEST_F(RotaryFaceLogic, ClosingInMidTurnKillsTheStopTimerAndStopsTheKnob) {
    GrabRing();
    Turn(13, 1);
    ASSERT_EQ(timers.live.size(), 1u);
    Take();
    // The face is destroyed while the engine and the timers still exist, since its destructor uses
    // both: it kills the timer and sends the stop.
    face.reset();
    EXPECT_TRUE(timers.live.empty());
    EXPECT_EQ(engine->calls, Calls{"turn 0 0"});
}

TEST_F(RotaryFaceLogic, AnEngineGoneInMidTurnIsNotCalledAgain) {
    GrabRing();
    Turn(13, 1);
    const int timer = face->GetStopTimerId();
    ASSERT_NE(timer, 0);
    engine.reset();  // its destructor makes the face forget it
    EXPECT_EQ(face->GetEngine(), nullptr);
    // The face has no engine now and must still tidy up its own timer. Take would reach through
    // the empty engine pointer, so the checks look at the timers and the host instead.
    face->OnTimer(timer);
    EXPECT_TRUE(timers.live.empty()) << "the expiry killed the timer";
    face->OnLButtonUp(0, x, kRingY);
    face->OnRButtonUp(0, kRingX, kRingY);
    EXPECT_TRUE(host.properties.empty());
}

TEST_F(RotaryFaceLogic, TheCentrePressByPressMode) {
    // Key 0 is the centre. In mode 1 the hold is sent when the press timer expires, in mode 0 at
    // once; the release says whether a hold came before it.
    const QPoint centre = CRotaryUI::CentreRect().center();
    // Mode 1: the long time, then one beep and the hold.
    face->SetPressMode(1);
    face->SetPressTimes(5, 1);
    face->OnLButtonDown(kMouseLeft, centre.x(), centre.y());
    EXPECT_FALSE(face->IsRingMode());
    const int timer = face->GetPressTimerId();
    ASSERT_NE(timer, 0);
    // The press belongs to the centre until the button is let go, wherever the mouse goes, so this
    // move neither turns the ring nor ends the press.
    face->OnMouseMove(kMouseLeft, centre.x() + 30, centre.y());
    EXPECT_TRUE(Take().empty()) << "moving off the centre releases nothing";
    face->OnTimer(timer);
    EXPECT_EQ(face->GetBeepCount(), 1);
    // The second expiry must do nothing: one beep and one "hold 0" are all that the checks below
    // allow.
    face->OnTimer(timer);
    face->OnLButtonUp(0, centre.x(), centre.y());
    EXPECT_EQ(Take(), (Calls{"hold 0", "up 0 held"}));
    EXPECT_EQ(face->GetBeepCount(), 1);
    EXPECT_TRUE(face->IsRingMode());
    // Released before the time: a short press, no beep.
    face->OnLButtonDown(kMouseLeft, centre.x(), centre.y());
    face->OnLButtonUp(0, centre.x(), centre.y());
    EXPECT_EQ(Take(), Calls{"up 0"});
    EXPECT_EQ(face->GetBeepCount(), 1);
    // Mode 0: held at the press.
    face->SetPressMode(0);
    face->OnLButtonDown(kMouseLeft, centre.x(), centre.y());
    EXPECT_EQ(Take(), Calls{"hold 0"});
    // No timer runs in mode 0, which is also why the beep count stays at 1.
    EXPECT_EQ(face->GetPressTimerId(), 0);
    face->OnLButtonUp(0, centre.x(), centre.y());
    EXPECT_EQ(Take(), Calls{"up 0 held"});
    EXPECT_EQ(face->GetBeepCount(), 1);
}

// Times are set in seconds and kept in milliseconds. 0 and 25 are the ends still accepted, 25
// becoming 25000; 26 and -1 are the first values beyond them, and such a call leaves the earlier
// times as they were.
TEST_F(RotaryFaceLogic, PressTimesOutsideTheRangeChangeNothing) {
    EXPECT_EQ(face->GetLongPressTime(), 10000);
    EXPECT_EQ(face->GetShortPressTime(), 1000);
    face->SetPressTimes(5, 1);
    EXPECT_EQ(face->GetLongPressTime(), 5000);
    EXPECT_EQ(face->GetShortPressTime(), 1000);
    for (const auto& [longSeconds, shortSeconds] : {std::pair{26, 1}, {5, 26}, {-1, 1}, {200, 1}}) {
        face->SetPressTimes(longSeconds, shortSeconds);
        EXPECT_EQ(face->GetLongPressTime(), 5000) << longSeconds;
        EXPECT_EQ(face->GetShortPressTime(), 1000) << shortSeconds;
    }
    face->SetPressTimes(0, 25);
    EXPECT_EQ(face->GetLongPressTime(), 0);
    EXPECT_EQ(face->GetShortPressTime(), 25000);
}

// The sub-device follows from the place clicked: 0 for the centre, 1 for the ring and -1, the
// device itself, for a point on neither.
TEST_F(RotaryFaceLogic, RightClicksAndTheReceiver) {
    const QPoint centre = CRotaryUI::CentreRect().center();
    face->OnRButtonUp(0, centre.x(), centre.y());
    face->OnRButtonUp(0, kRingX, kRingY);
    face->OnRButtonUp(0, 75, 115);
    // Type 266 has no knob, so the same click on the centre now gives -1. The host is shared by
    // both faces, which is why four requests are counted below.
    Make(266);
    face->OnRButtonUp(0, centre.x(), centre.y());
    ASSERT_EQ(host.properties.size(), 4u);
    EXPECT_EQ(host.properties[0].subDevice, 0);
    EXPECT_EQ(host.properties[1].subDevice, 1);
    EXPECT_EQ(host.properties[2].subDevice, -1);
    EXPECT_EQ(host.properties[3].subDevice, -1);
    EXPECT_TRUE(host.properties[0].activate);

    // The receiver ignores left clicks and shows two LEDs, no knob.
    face->OnLButtonDown(kMouseLeft, centre.x(), centre.y());
    EXPECT_FALSE(face->IsPressed());
    face->OnLButtonDown(kMouseLeft, kRingX, kRingY);
    face->OnMouseMove(kMouseLeft, kRingX + 20, kRingY);
    face->OnLButtonUp(0, kRingX + 20, kRingY);
    EXPECT_TRUE(Take().empty());
    const QImage receiver = Picture();
    EXPECT_EQ(receiver.pixelColor(CRotaryUI::CentreRect().center()), QColor(Qt::white)) << "no knob";
    EXPECT_NE(receiver.pixelColor(CRotaryUI::SecondLedRect().center()), QColor(Qt::white));
    EXPECT_EQ(face->ItemToolCount(), 0) << "no tips without a knob";
}

// OnSetCursor gets no position, so the answer depends on the last mouse move: 0 leaves the cursor
// alone, 1 means the face has set its own on the owner.
TEST_F(RotaryFaceLogic, TheCentreCursorShowsOverTheCentre) {
    face->OnMouseMove(0, kRingX, kRingY);
    EXPECT_EQ(face->OnSetCursor(1, 0x200), 0);
    const QPoint centre = CRotaryUI::CentreRect().center();
    face->OnMouseMove(0, centre.x(), centre.y());
    EXPECT_TRUE(face->IsCursorOverCentre());
    EXPECT_EQ(face->OnSetCursor(1, 0x200), 1);
    EXPECT_EQ(owner.cursor().shape(), Qt::BitmapCursor);
}

// A rotary panel over a simulated network with two loads.
class RotaryWindowTest : public testing::TwoLoadWindowTest {
protected:
    void SetUp() override {
        TwoLoadWindowTest::SetUp();
        rotary = sim.Add<CpRotaryDeviceEng>(kRotary, 256, static_cast<uint8_t>(kRotary));
        // The engine reads its ticks from the test's source, which must stay alive as long as the
        // engine does.
        rotary->SetTickSource(&ticks);
        face = testing::OpenFaceWindow<CRotaryUI>(*manager, kRotary, 256, window);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(face, nullptr);
        face->SetTimers(&timers);
        testing::Settle();
    }
    void TearDown() override {
        DeviceWindowTest::TearDown();
        // ticks belongs to this class and is destroyed before the inherited sim, so the engines
        // have to go here and not with sim.
        sim.net.reset();  // the engines, before the tick source they read
    }
    void Move(int x, int y) { testing::DragTo(window, x, y); }

    static constexpr int kRotary = 20;
    ManualTickSource ticks;  // outlives the engines
    ManualFaceTimers timers;
    CpRotaryDeviceEng* rotary = nullptr;
    CRotaryUI* face = nullptr;
};

TEST_F(RotaryWindowTest, TurningTheRingDimsTheLoads) {
    EXPECT_EQ(face->GetEngine(), rotary);
    // A level well above the bottom leaves room for every step to lower it.
    sim.SendBroadcastLevel(200);
    ASSERT_TRUE(ProcessUntil([&] { return loads[0]->GetActualLevel() == 200; }));
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(60, 72));
    // Four moves of one pixel to the left, 59 to 56, are each an anticlockwise step of 1.
    for (int x = 59; x > 55; --x) {
        const int before = loads[0]->GetActualLevel();
        Move(x, 72);
        // Each slow step reaches the line before the next move.
        ASSERT_TRUE(ProcessUntil([&] { return loads[0]->GetActualLevel() < before; }))
            << x << ": " << loads[0]->GetActualLevel();
    }
    EXPECT_TRUE(ProcessUntil([&] { return loads[1]->GetActualLevel() == loads[0]->GetActualLevel(); }));
    EXPECT_LT(loads[1]->GetActualLevel(), 200);
    // From 56 to 10 is a move of 46 pixels, beyond 30, so the step is 30 and the arrow the largest
    // anticlockwise one, 402.
    Move(10, 72);
    EXPECT_EQ(face->GetShownArrow(), 402);
    testing::Settle();
    testing::SaveScreenshot(*window, "rotary_face_turning");
    // The stop timer is the manual one, so the arrow stays up for the screenshot until the expiry
    // is given here.
    face->OnTimer(face->GetStopTimerId());
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(10, 72));
    EXPECT_EQ(face->GetTurnStep(), 0);
}

// The four strips are one sub-device, number 1. The tip has to follow a rename while the window is
// open, and the centre keeps the name of sub-device 0.
TEST_F(RotaryWindowTest, RenamingTheRingChangesTheTipOfAllFourStrips) {
    rotary->SetSubDeviceName(0, "Knob press");
    rotary->SetSubDeviceName(1, "Knob turn");
    const std::optional<std::string> before = rotary->GetSubDeviceName(1);
    ASSERT_TRUE(before);
    for (int s = 0; s < CRotaryUI::kRingStrips; ++s)
        EXPECT_EQ(face->ToolTipAt(CRotaryUI::RingStrip(s).center()), QString::fromStdString(*before)) << s;
    rotary->SetSubDeviceName(1, "Ceiling dimmer");
    for (int s = 0; s < CRotaryUI::kRingStrips; ++s)
        EXPECT_EQ(face->ToolTipAt(CRotaryUI::RingStrip(s).center()), "Ceiling dimmer") << s;
    EXPECT_EQ(face->ToolTipAt(CRotaryUI::CentreRect().center()),
              QString::fromStdString(rotary->GetSubDeviceName(0).value_or("")));
}

TEST_F(RotaryWindowTest, TheKnobLedFromAnotherThread) {
    std::thread marshallerLike([&] { face->SetLedState(CRotaryUI::kKnobLed); });
    // Joined before the wait, so the thread has finished with face. The wait then pumps events,
    // which lets a change handed to the window's thread arrive.
    marshallerLike.join();
    ASSERT_TRUE(ProcessUntil([&] { return face->GetLedState() == CRotaryUI::kKnobLed; }));
    testing::Settle();
    const QImage lit = window->grab().toImage();
    EXPECT_GT(lit.pixelColor(CRotaryUI::LedRect().center()).red(), 200);
    // Frames on the line push the engine's own LED word while the window
    // closes and opens.
    ASSERT_NO_FATAL_FAILURE(testing::CloseAndReopenWhileFramesArrive(
        sim, *manager, kRotary, [&](int round) { sim.SendBroadcastLevel(round % 2 == 0 ? 0 : 254); }));
}

}  // namespace rotary_ui_test
}  // namespace views
