// The slider, rotary and multisensor faces and their engines going at the same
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
#include <string>
#include <thread>

#include "engines/multisensor_eng.h"
#include "engines/rotary_device_eng.h"
#include "engines/slider_device_eng.h"
#include "views/multisensor_ui.h"
#include "views/rotary_ui.h"
#include "views/slider_ui.h"
#include "views/tests/device_views_support.h"

namespace views {
namespace {

constexpr int kRounds = 100;
constexpr uint8_t kAddress = 9;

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
    {"Slider", [] { return std::make_unique<CpSliderDeviceEng>(CSliderUI::kDoubleType, kAddress); },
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
};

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

        std::atomic<bool> go{false};
        std::thread engineThread([&] {
            while (!go.load()) std::this_thread::yield();
            engine.reset();
        });
        go.store(true);
        // Alternate which side starts first, so each is caught at its worst.
        if (round % 2 != 0) std::this_thread::yield();
        face.reset();
        engineThread.join();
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

INSTANTIATE_TEST_SUITE_P(Faces, FaceEngineLinkTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<FaceKind>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace views
