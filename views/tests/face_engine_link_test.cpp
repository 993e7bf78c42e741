// The faces (slider, rotary, multisensor, push-button, load, unrecognised) and their engines going at the same
// time: the engine on another thread (its shutdown tells the face to forget
// it), the face on the GUI thread (it lets go of the engine and tells it).
// Neither may use the other after it has gone, nor wait for it forever; the
// thread-sanitizer build sees every access either makes to the other.

#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "engines/button_device_eng.h"
#include "engines/load_device_eng.h"
#include "engines/multisensor_eng.h"
#include "engines/rotary_device_eng.h"
#include "engines/slider_device_eng.h"
#include "engines/unrec_device_eng.h"
#include "platform/testing/stress_rounds.h"
#include "views/faces/button_ui.h"
#include "views/faces/load_ui.h"
#include "views/faces/multisensor_ui.h"
#include "views/faces/rotary_ui.h"
#include "views/faces/slider_ui.h"
#include "views/tests/device_views_support.h"

namespace views {
namespace face_engine_link_test {

constexpr int kCiRounds = 100;
const int kRounds = platform::testing::StressRounds(kCiRounds);
constexpr uint8_t kAddress = 9;
constexpr int kPanelType = 263;  // eight buttons, each with a tip
constexpr int kRenames = 20;

struct FaceKind {
    const char* name;
    std::function<std::unique_ptr<CpDaliDeviceEngine>()> makeEngine;
    std::function<std::unique_ptr<CQuorellUI>(QWidget*, IDeviceViewsHost*)> makeFace;
    // What the face may still ask of the engine when it goes.
    std::function<void(CQuorellUI&)> use;
};

void PrintTo(const FaceKind& kind, std::ostream* out) { *out << kind.name; }

template <class Face>
std::unique_ptr<CQuorellUI> MakeFace(QWidget* owner, IDeviceViewsHost* host) {
    return std::make_unique<Face>(owner, host);
}

const FaceKind kKinds[] = {
    {"Slider", [] { return std::make_unique<CpSliderDeviceEng>(DeviceTypeId::kDoubleSlider, kAddress); },
     MakeFace<CSliderUI>,
     [](CQuorellUI& face) {
         // A drag notifies the engine.
         const QRect knob = static_cast<CSliderUI&>(face).KnobRect(0);
         face.OnLButtonDown(kMouseLeft, knob.center().x(), knob.center().y());
         face.OnMouseMove(kMouseLeft, knob.center().x(), knob.center().y() - 20);
         face.UpdateToolTips(-1);
     }},
    {"Rotary", [] { return std::make_unique<CpRotaryDeviceEng>(256, kAddress); }, MakeFace<CRotaryUI>,
     [](CQuorellUI& face) {
         // A turn in progress is stopped when the face goes.
         face.OnLButtonDown(kMouseLeft, 12, 72);
         face.OnMouseMove(kMouseLeft, 30, 72);
         face.UpdateToolTips(-1);
     }},
    {"Multisensor", [] { return std::make_unique<CpMultisensorDeviceEng>(268, kAddress); },
     MakeFace<CMultisensorUI>, [](CQuorellUI& face) { face.UpdateToolTips(-1); }},
    {"PushButton", [] { return std::make_unique<CpButtonDeviceEng>(kPanelType, kAddress); },
     MakeFace<CButtonUI>,
     [](CQuorellUI& face) {
         // A press still down when the face goes is released to the engine.
         const QRect button = static_cast<CButtonUI&>(face).GetButtonRect(0);
         face.OnLButtonDown(kMouseLeft, button.center().x(), button.center().y());
         face.UpdateToolTips(-1);
     }},
    {"Load", [] { return std::make_unique<CpLoadDeviceEng>(testing::kLedDriver, kAddress); },
     MakeFace<CLoadUI>,
     [](CQuorellUI& face) {
         // A level drag in progress.
         const QRect bar = CLoadUI::BarRect(face.GetCaptionHeight());
         face.OnLButtonDown(kMouseLeft, bar.left() + 5, bar.center().y());
         face.OnMouseMove(kMouseLeft, bar.left() + 40, bar.center().y());
     }},
    {"Unrecognised", [] { return std::make_unique<CpUnrecDeviceEng>(kAddress); }, MakeFace<CUnrecDevUI>,
     [](CQuorellUI& face) { face.OnRButtonUp(0, 0, 0); }},
};

// The face goes on this thread while `other` starts on a thread of its own;
// which side starts first alternates with the round, so each is caught at its
// worst.
template <class Face>
void FaceGoesWhile(std::unique_ptr<Face>& face, int round, const std::function<void()>& other) {
    std::atomic<bool> go{false};
    std::thread thread([&] {
        while (!go.load()) std::this_thread::yield();
        other();
    });
    go.store(true);
    if (round % 2 != 0) std::this_thread::yield();
    face.reset();
    thread.join();
}

class FaceEngineLinkTest : public ::testing::TestWithParam<FaceKind> {
protected:
    testing::FakeViewsHost host;
    QWidget owner;
};

TEST_P(FaceEngineLinkTest, EngineAndFaceGoingAtOnceAreClean) {
    const FaceKind& kind = GetParam();
    for (int round = 0; round < kRounds; ++round) {
        std::unique_ptr<CpDaliDeviceEngine> engine = kind.makeEngine();
        std::unique_ptr<CQuorellUI> face = kind.makeFace(&owner, &host);
        ASSERT_EQ(face->AttachEngine(engine.get()), 0);
        kind.use(*face);
        FaceGoesWhile(face, round, [&] { engine.reset(); });
    }
}

// An engine that goes first leaves a face that no longer calls it.
TEST_P(FaceEngineLinkTest, AnEngineGoneFirstIsNotCalledByItsFace) {
    const FaceKind& kind = GetParam();
    std::unique_ptr<CpDaliDeviceEngine> engine = kind.makeEngine();
    std::unique_ptr<CQuorellUI> face = kind.makeFace(&owner, &host);
    ASSERT_EQ(face->AttachEngine(engine.get()), 0);
    std::thread([&] { engine.reset(); }).join();
    kind.use(*face);
    face->OnLButtonUp(0, 0, 0);
    face.reset();
}

// Renaming a key tells the face under the engine's face lock, and the face
// then asks the engine for the names; the face's detaching tells the engine.
// Neither may hold its own lock while it takes the other's, or a rename on one
// thread and the face going on another wait for each other forever. The
// thread-sanitizer build sees both orders here, whichever thread wins.
TEST(PushButtonFaceEngineLinkTest, RenamingAKeyWhileTheFaceGoesIsClean) {
    testing::FakeViewsHost host;
    QWidget owner;
    for (int round = 0; round < kRounds; ++round) {
        auto engine = std::make_unique<CpButtonDeviceEng>(kPanelType, kAddress);
        auto face = std::make_unique<CButtonUI>(&owner, &host);
        ASSERT_EQ(face->AttachEngine(engine.get()), 0);
        // On the GUI thread first, as from the properties.
        engine->SetSubDeviceName(0, "Hall");
        ASSERT_EQ(face->GetTipText(1), QStringLiteral("Hall"));
        FaceGoesWhile(face, round, [&] {
            for (int i = 0; i < kRenames; ++i) engine->SetSubDeviceName(0, i % 2 != 0 ? "Hall" : "Stairs");
            engine.reset();
        });
    }
}

// A throw out of a call into the engine leaves the engine all the same: its
// going does not wait for a call that has ended.
TEST(EngineLinkTest, AThrowingCallLeavesTheEngine) {
    struct Engine {
    } engine;
    CEngineLink<Engine> link;
    link.Set(&engine);
    EXPECT_THROW((void)link.With([](Engine&) { throw std::runtime_error("refused"); }), std::runtime_error);
    std::thread([&] { link.Forget([] {}); }).join();
    EXPECT_FALSE(link.IsBound());
    EXPECT_FALSE(link.With([](Engine&) { ADD_FAILURE() << "called after it went"; }));
}

// A call ended on the thread the engine goes on does not stand for a call
// still under way on another: the engine waits for that one.
TEST(EngineLinkTest, TheEngineWaitsForACallOnAnotherThread) {
    struct Engine {
    } engine;
    CEngineLink<Engine> link;
    link.Set(&engine);
    std::atomic<bool> inside{false};
    std::atomic<bool> forgetting{false};
    std::atomic<bool> done{false};
    std::thread caller([&] {
        (void)link.With([&](Engine&) {
            inside.store(true);
            while (!forgetting.load()) std::this_thread::yield();
            // Long enough for a Forget that does not wait to have finished.
            for (int i = 0; i < 1000; ++i) std::this_thread::yield();
            done.store(true);
        });
    });
    while (!inside.load()) std::this_thread::yield();
    std::thread goer([&] {
        EXPECT_TRUE(link.With([](Engine&) {}));
        forgetting.store(true);
        link.Forget([&] { EXPECT_TRUE(done.load()) << "forgotten while the other call was inside"; });
    });
    goer.join();
    caller.join();
}

INSTANTIATE_TEST_SUITE_P(Faces, FaceEngineLinkTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<FaceKind>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace face_engine_link_test
}  // namespace views
