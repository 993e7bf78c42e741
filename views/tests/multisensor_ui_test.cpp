// The multisensor face: its indicators by state, the presence and absence
// buttons and what stops them, the push button's press and hold, the tips
// that follow the state, the right-click's sub-device, and a sensor whose
// simulated presence switches the loads on offline.

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engines/multisensor_eng.h"
#include "network/testing/fake_engine.h"
#include "views/faces/multisensor_ui.h"
#include "views/tests/device_views_support.h"
#include "views/windows/ui_device.h"

namespace views {
namespace multisensor_ui_test {

using testing::FakeViewsHost;
using testing::ProcessUntil;
using testing::SimulatedNetwork;

// Runs the three static functions over states 0 to 11 with no face or engine. The state alone
// picks the left value, 755 for states 2 and 3 and 735 for the others, while the middle one also
// takes the variant flag. The tip item is an index into the sub-device names.
TEST(MultisensorFaceStates, IndicatorsAndTipItemByState) {
    struct Case {
        int state;
        bool variant;
        int left;
        int middle;
        int tipItem;
    };
    // An item here does not mean that a tip is shown: state 1 gives item 2, yet the tip test below
    // expects an empty text in that state. States 8 and 9 move on to item 3, and state 11 has no
    // item, -1.
    const Case cases[] = {
        {0, false, 735, 0, 2},   {1, false, 735, 0, 2},  {2, false, 755, 758, 2}, {3, true, 755, 758, 2},
        {4, false, 735, 757, 2}, {5, true, 735, 760, 2}, {6, false, 735, 0, 2},   {7, false, 735, 0, 2},
        {8, false, 735, 736, 3}, {9, true, 735, 736, 3}, {10, false, 735, 0, 2},  {11, false, 735, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(CMultisensorUI::LeftIndicatorFor(c.state), c.left);
        EXPECT_EQ(CMultisensorUI::MiddleIndicatorFor(c.state, c.variant), c.middle);
        EXPECT_EQ(CMultisensorUI::TipItemFor(c.state), c.tipItem);
    }
}

// Records what the face asks of its engine.
class RecordingSensor final : public FakeDeviceEngine {
public:
    // The order of the names matters, since tip items are indexes into them: item 2 reads
    // "Absence" and item 3 reads "Dimmed". Index 0 belongs to the push button, which is also the
    // key number seen in "up 0" and "hold 0".
    explicit RecordingSensor(int type) : FakeDeviceEngine(type, 20, 256) {
        AllocateSubDeviceNames(4);
        const char* names[] = {"Button", "Presence", "Absence", "Dimmed"};
        for (int i = 0; i < 4; ++i) SetSubDeviceName(i, names[i]);
    }
    // Accepts the face but does not keep the pointer, so in these tests a state reaches the face
    // through SetSensorState and not from the engine.
    bool AttachWindow(IQuorellUI*) override { return true; }
    void KeyHold(int key) override { calls.push_back("hold " + std::to_string(key)); }
    // The held flag becomes part of the text, so a short press logs "up 0" and a long one "up 0
    // held"; comparing the whole list checks both the order and the number of calls.
    void KeyUp(int key, bool held) override {
        calls.push_back("up " + std::to_string(key) + (held ? " held" : ""));
    }
    void SimulatePresence() override { calls.push_back("presence"); }
    void SimulateAbsence() override { calls.push_back("absence"); }
    std::vector<std::string> calls;
};

// Drives a face directly through its handlers, without a device window. The face is given a raw
// engine pointer, so it has to go before the engine does; the member order gives the same sequence
// on destruction. The host outlives each Make, so its recorded property requests add up within a
// test.
class MultisensorFaceLogic : public ::testing::Test {
protected:
    // Can be called repeatedly in one test: the old face goes first, then the engine is replaced,
    // which also starts an empty call log. The wait is needed because the state may only show in
    // the face once events have been processed.
    void Make(int type, uint8_t dip = 0, int state = 1, bool variant = false) {
        face.reset();
        engine = std::make_unique<RecordingSensor>(type);
        face = std::make_unique<CMultisensorUI>(&owner, &host);
        ASSERT_EQ(face->AttachEngine(engine.get()), 0);
        face->SetSensorState(dip, state, variant);
        ASSERT_TRUE(ProcessUntil([&] { return face->GetSensorState() == state; }));
        testing::Settle();
    }
    void TearDown() override { face.reset(); }
    // Presses and releases at the same point with no event processing between, so a press timer
    // gets no chance to fire and the click counts as short.
    void Click(const QRect& area) {
        face->OnLButtonDown(kMouseLeft, area.center().x(), area.center().y());
        face->OnLButtonUp(0, area.center().x(), area.center().y());
    }
    // Draws the whole face into an image of a fixed size and format, so that two pictures can be
    // compared pixel by pixel, in part or in full.
    QImage Picture() {
        QImage image(CMultisensorUI::kWidth, CMultisensorUI::kHeight, QImage::Format_RGB32);
        QPainter painter(&image);
        face->Draw(painter, image.rect(), image.rect());
        return image;
    }
    static bool SameArea(const QImage& a, const QImage& b, const QRect& area) {
        return a.copy(area) == b.copy(area);
    }

    FakeViewsHost host;
    QWidget owner;
    std::unique_ptr<RecordingSensor> engine;
    std::unique_ptr<CMultisensorUI> face;
};

// State 5 without the variant is one in which absence otherwise works, so the empty call log can
// only come from the switch. Both pictures use that same state, which leaves the switch as the one
// difference between them.
TEST_F(MultisensorFaceLogic, DipSwitchThreeHidesTheSimulationButtonsButNotThePushButton) {
    Make(268, 0, 5);
    const QImage shown = Picture();
    Make(268, CMultisensorUI::kDipSimulationOff, 5);
    EXPECT_FALSE(face->IsSimulationEnabled());
    const QImage hidden = Picture();
    EXPECT_FALSE(SameArea(shown, hidden, CMultisensorUI::PresenceRect()));
    EXPECT_FALSE(SameArea(shown, hidden, CMultisensorUI::AbsenceRect()));
    EXPECT_TRUE(SameArea(shown, hidden, CMultisensorUI::PushRect()));
    Click(CMultisensorUI::PresenceRect());
    Click(CMultisensorUI::AbsenceRect());
    EXPECT_TRUE(engine->calls.empty());

    const QPoint push = CMultisensorUI::PushRect().center();
    face->OnLButtonDown(kMouseLeft, push.x(), push.y());
    ASSERT_NE(face->GetPressTimerId(), 0);
    face->OnLButtonUp(0, push.x(), push.y());
    // The release comes before the timer has ticked, so no hold is logged. The single entry also
    // shows that the two clicks before it added nothing.
    EXPECT_EQ(engine->calls, std::vector<std::string>{"up 0"});
}

TEST_F(MultisensorFaceLogic, AbsenceIsRefusedWhileNoOneIsThereOrLinkedSensorsHoldTheLoads) {
    struct Case {
        int state;
        bool variant;
        bool works;
    };
    // The variant flag decides only in combination with the state: state 5 refuses with it and
    // works without it, while states 2 to 4 work although it is set. States 0 and 1 refuse.
    const Case cases[] = {{0, true, false}, {1, true, false}, {2, true, true},  {3, true, true},
                          {4, true, true},  {5, true, false}, {5, false, true}, {9, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Make(268, 0, c.state, c.variant);
        Click(CMultisensorUI::AbsenceRect());
        EXPECT_EQ(engine->calls, c.works ? std::vector<std::string>{"absence"} : std::vector<std::string>{});
        // Presence has no such condition: it has to work in each listed state, including those
        // that have just refused absence.
        Click(CMultisensorUI::PresenceRect());
        EXPECT_EQ(engine->calls.back(), "presence");
        EXPECT_EQ(face->GetLastSimulation(), 1);
    }
}

// Type 411 lacks only the push button, so its simulation buttons must look and work as on a 268.
// Types 264 and 265 react to none of the three areas, although state 5 would allow absence.
TEST_F(MultisensorFaceLogic, TypesWithoutAPushButtonOrWithoutAnyButtons) {
    Make(268, 0, 5);
    const QImage withPush = Picture();
    Make(411, 0, 5);
    const QImage without = Picture();
    EXPECT_FALSE(SameArea(withPush, without, CMultisensorUI::PushRect())) << "no push-button picture";
    EXPECT_TRUE(SameArea(withPush, without, CMultisensorUI::AbsenceRect())) << "simulation buttons shown";
    const QPoint push = CMultisensorUI::PushRect().center();
    face->OnLButtonDown(kMouseLeft, push.x(), push.y());
    EXPECT_EQ(face->GetPressTimerId(), 0);
    EXPECT_FALSE(face->IsKeyPressed());
    face->OnLButtonUp(0, push.x(), push.y());
    Click(CMultisensorUI::PresenceRect());
    Click(CMultisensorUI::AbsenceRect());
    // Exactly two entries: the press and release on the push button's place before them reached
    // the engine neither as a hold nor as a release.
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"presence", "absence"}));

    for (int type : {264, 265}) {
        Make(type, 0, 5);
        Click(CMultisensorUI::PresenceRect());
        Click(CMultisensorUI::AbsenceRect());
        face->OnLButtonDown(kMouseLeft, push.x(), push.y());
        EXPECT_EQ(face->GetPressTimerId(), 0) << type;
        face->OnLButtonUp(0, push.x(), push.y());
        EXPECT_TRUE(engine->calls.empty()) << type;
    }
}

// The ticks are delivered by hand, so the test does not wait a real second. The timer id must
// match, and a repeated tick must not log a second hold.
TEST_F(MultisensorFaceLogic, APushHeldForASecondIsAHoldThenAHeldRelease) {
    Make(268);
    const QPoint push = CMultisensorUI::PushRect().center();
    face->OnLButtonDown(kMouseLeft, push.x(), push.y());
    const int timer = face->GetPressTimerId();
    ASSERT_NE(timer, 0);
    EXPECT_TRUE(face->IsKeyPressed());
    face->OnTimer(timer + 1);
    EXPECT_TRUE(engine->calls.empty()) << "another timer";
    face->OnTimer(timer);
    face->OnTimer(timer);
    EXPECT_EQ(engine->calls, std::vector<std::string>{"hold 0"}) << "one hold";
    // Losing activation stands in for the mouse release here: the engine still gets its key-up,
    // marked as held because the hold was already reported.
    face->OnDeactivate();
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"hold 0", "up 0 held"}));
    EXPECT_FALSE(face->IsKeyPressed());
}

// The three requests come from two faces but land in one list, as the host stays the same across
// Make. Sub-device 0 needs both a hit on the push button and a type that has one; the point 30, 60
// on a 268 and the button's place on a 411 both give -1, the device itself.
TEST_F(MultisensorFaceLogic, RightClickOpensThePushButtonsSubDeviceOrTheDevice) {
    Make(268);
    const QPoint push = CMultisensorUI::PushRect().center();
    face->OnRButtonUp(0, push.x(), push.y());
    face->OnRButtonUp(0, 30, 60);
    Make(411);
    face->OnRButtonUp(0, push.x(), push.y());
    ASSERT_EQ(host.properties.size(), 3u);
    EXPECT_EQ(host.properties[0].subDevice, 0);
    EXPECT_EQ(host.properties[1].subDevice, -1);
    EXPECT_EQ(host.properties[2].subDevice, -1);
    EXPECT_TRUE(host.properties[0].activate);
    EXPECT_EQ(host.properties[0].scene, -1);
}

TEST_F(MultisensorFaceLogic, TheAbsenceTipFollowsTheState) {
    Make(268, 0, 4);
    const QPoint absence = CMultisensorUI::AbsenceRect().center();
    EXPECT_EQ(face->ToolTipAt(CMultisensorUI::PushRect().center()), "Button");
    EXPECT_EQ(face->ToolTipAt(CMultisensorUI::PresenceRect().center()), "Presence");
    EXPECT_EQ(face->ToolTipAt(absence), "Absence");
    struct Step {
        int state;
        const char* tip;
    };
    // Neighbouring steps expect different texts, starting from "Absence" in state 4, so a wait
    // cannot succeed on the tip left over from the step before.
    const Step steps[] = {{9, "Dimmed"}, {1, ""}, {5, "Absence"}, {8, "Dimmed"}, {2, ""}};
    for (const Step& s : steps) {
        face->SetSensorState(0, s.state, false);
        ASSERT_TRUE(ProcessUntil([&] { return face->ToolTipAt(absence) == QString::fromLatin1(s.tip); }))
            << s.state << ": " << face->ToolTipAt(absence).toStdString();
    }
    EXPECT_EQ(face->ToolTipAt(CMultisensorUI::PresenceRect().center()), "Presence");
}

TEST_F(MultisensorFaceLogic, FacesShareOnePictureSetWhileAnyOfThemLives) {
    Make(268, 0, 5);
    const QImage alone = Picture();
    // Counts are compared with this starting value and not with fixed numbers, so holders outside
    // this test do not matter. The second face adds one and gives it back at the end of its scope;
    // the first gives up its own on reset.
    const int before = CSharedPictures::Holders(CMultisensorUI::kBodyPicture);
    {
        QWidget secondOwner;
        CMultisensorUI second(&secondOwner, &host);
        EXPECT_EQ(CSharedPictures::Holders(CMultisensorUI::kBodyPicture), before + 1);
    }
    EXPECT_EQ(CSharedPictures::Holders(CMultisensorUI::kBodyPicture), before);
    EXPECT_EQ(Picture(), alone) << "the face left draws as before";
    face.reset();
    EXPECT_EQ(CSharedPictures::Holders(CMultisensorUI::kBodyPicture), before - 1);
}

// A 268 over a simulated network with two loads.
class MultisensorWindowTest : public testing::TwoLoadWindowTest {
protected:
    void SetUp() override {
        TwoLoadWindowTest::SetUp();
        sensor = sim.Add<CpMultisensorDeviceEng>(kSensor, 268, static_cast<uint8_t>(kSensor), false);
        // Presence on: RECALL MAX; presence min: RECALL MIN LEVEL; presence off: OFF.
        const uint8_t on[4] = {0, 0, 0xFF, 5};
        const uint8_t min[4] = {0, 0, 0xFF, 6};
        const uint8_t off[4] = {0, 0, 0xFF, 0};
        // The three entries start 6 bytes apart, at 54, 60 and 66, and 4 bytes of each are
        // written. In DALI, 0xFF addresses a command to all gear, so both loads follow the sensor.
        // The programming is done before the window opens.
        ASSERT_TRUE(sensor->SetBytes(48 + 6, 4, on));
        ASSERT_TRUE(sensor->SetBytes(48 + 12, 4, min));
        ASSERT_TRUE(sensor->SetBytes(48 + 18, 4, off));
        face = testing::OpenFaceWindow<CMultisensorUI>(*manager, kSensor, 268, window);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(face, nullptr);
        testing::Settle();
    }
    // Both loads must have the level in the same poll; one arriving alone is not enough.
    bool LoadsAt(int level) {
        return ProcessUntil(
            [&] { return loads[0]->GetActualLevel() == level && loads[1]->GetActualLevel() == level; });
    }

    static constexpr int kSensor = 20;
    CpMultisensorDeviceEng* sensor = nullptr;
    CMultisensorUI* face = nullptr;
};

// Follows a click from the window through the face and the sensor to the loads, and the sensor's
// state back to the face. The start level 100 differs from the 254 that presence recalls, so
// reaching 254 proves that the click had an effect.
TEST_F(MultisensorWindowTest, PresenceSwitchesTheLoadsOnAndTheFaceFollowsTheSensor) {
    EXPECT_EQ(face->GetEngine(), sensor);
    EXPECT_EQ(face->GetDeviceType(), 268);
    sim.SendBroadcastLevel(100);  // not off: an OFF would start the switch-off hold
    ASSERT_TRUE(LoadsAt(100));
    ASSERT_TRUE(ProcessUntil([&] { return face->GetSensorState() == CpMultisensorPicWrapper::kVacant; }));
    testing::Settle();
    testing::SaveScreenshot(*window, "multisensor_face_vacant");

    QTest::mouseClick(window, Qt::LeftButton, {}, CMultisensorUI::PresenceRect().center());
    EXPECT_TRUE(LoadsAt(254));
    ASSERT_TRUE(ProcessUntil([&] { return face->GetSensorState() == CpMultisensorPicWrapper::kOccupied; }));
    EXPECT_EQ(face->GetMiddleIndicator(), 757);
    testing::Settle();
    testing::SaveScreenshot(*window, "multisensor_face_occupied");

    QTest::mouseClick(window, Qt::LeftButton, {}, CMultisensorUI::AbsenceRect().center());
    ASSERT_TRUE(ProcessUntil([&] { return face->GetSensorState() == CpMultisensorPicWrapper::kSecondHold; }));
    // 736 is the middle value that the table above lists for states 8 and 9, as 757 is for state
    // 4.
    EXPECT_EQ(face->GetMiddleIndicator(), 736);
    testing::Settle();
    testing::SaveScreenshot(*window, "multisensor_face_dimmed_hold");
}

TEST_F(MultisensorWindowTest, TheMarshallerPushesStatesWhileTheWindowOpensAndCloses) {
    // The callback works on the sensor and the network, not on the face pointer, because the
    // window is closed and reopened meanwhile. The level changes with the round, 100, 101 and so
    // on for rounds counted from 0. The macro makes a fatal failure inside the helper end this
    // test too.
    ASSERT_NO_FATAL_FAILURE(testing::CloseAndReopenWhileFramesArrive(sim, *manager, kSensor, [&](int round) {
        sensor->SimulatePresence();
        sim.SendBroadcastLevel(100 + round);
        sensor->SimulateAbsence();
    }));
}

}  // namespace multisensor_ui_test
}  // namespace views
