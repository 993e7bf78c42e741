// What an engine tells its face on its own threads, and engines going on a
// thread while the faces' windows go on the GUI thread: a panel's keys renamed
// while the GUI thread shows their tips, a type changed while the face paints
// and is clicked, and a window of every face kind closed while its engine is
// deleted as a discovery replaces it. The thread-sanitizer build sees every
// access either side makes; the address-sanitizer build any memory freed
// under a reader.
//
// The round counts suit a CI run under the sanitizers; QUORELL_STRESS_ROUNDS
// raises them for a longer run by hand.

#include <QCoreApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "engines/button_device_eng.h"
#include "engines/button_series_eng.h"
#include "engines/load_device_eng.h"
#include "engines/multisensor_eng.h"
#include "engines/rotary_device_eng.h"
#include "engines/slider_device_eng.h"
#include "engines/unrec_device_eng.h"
#include "views/faces/button_ui.h"
#include "views/windows/channel_graph_ui.h"
#include "views/faces/load_ui.h"
#include "views/faces/multisensor_ui.h"
#include "views/tests/qt_test_support.h"
#include "views/faces/slider_ui.h"
#include "views/tests/device_views_support.h"
#include "views/windows/ui_device.h"
#include "platform/testing/stress_rounds.h"

namespace views {
namespace face_threads_test {

constexpr uint8_t kAddress = 9;
constexpr int kPanelType = 263;       // eight buttons, each with a tip
constexpr int kOtherPanelType = 259;  // another layout of the same face

int Rounds(int ci) { return platform::testing::StressRounds(ci); }

// An engine's face in its window, or a null face if it didn't open as a Face.
template <class Engine, class Face>
struct OpenedFace {
    explicit OpenedFace(int type) : engine(type, kAddress) {
        if (entry.CreateForEngine(&engine, nullptr)) face = dynamic_cast<Face*>(entry.GetFace());
    }
    testing::FakeViewsHost host;
    Engine engine;
    CUIDevice entry{&host};
    Face* face = nullptr;
};

// Starts fn on a thread once both sides are ready, so each is caught in the other's work.
class Racer {
public:
    explicit Racer(std::function<void()> fn)
        : thread_([this, fn = std::move(fn)] {
              while (!go_.load()) std::this_thread::yield();
              fn();
              done_.store(true);
          }) {}
    ~Racer() { Join(); }
    void Go() { go_.store(true); }
    bool Done() const { return done_.load(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> go_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A multisensor's sub-devices renamed on a thread, each name growing past the
// last one's buffer, while the GUI thread builds the face's tips from them.
TEST(FaceThreadsTest, SensorItemsRenamedOnAThreadWhileTheFaceBuildsItsTips) {
    constexpr int kSensorType = 268;
    ASSERT_TRUE(CMultisensorUI::HasButtons(kSensorType));
    OpenedFace<CpMultisensorDeviceEng, CMultisensorUI> opened(kSensorType);
    auto* face = opened.face;
    ASSERT_NE(face, nullptr);
    const int renames = Rounds(2000);
    const std::string shortName = "Hall";
    const std::string longName = std::string(120, 'M') + " landing";
    std::atomic<bool> shown{false};
    std::atomic<int> renamed{0};
    Racer renamer([&] {
        for (int i = 0; i < renames || !shown.load(); ++i) {
            opened.engine.SetSubDeviceName(i % 3, (i % 2 == 0 ? longName : shortName).c_str());
            renamed.store(i + 1, std::memory_order_relaxed);
        }
    });
    renamer.Go();
    for (int i = 0; i < 240 || renamed.load(std::memory_order_relaxed) < renames; ++i) {
        face->UpdateToolTips(-1);
        if (i % 8 == 0) QCoreApplication::processEvents();
    }
    shown.store(true);
    renamer.Join();
    EXPECT_GE(renamed.load(), renames);
}

// A panel in its window, its keys renamed on a thread (as a read of the
// device or a restore renames them) while the GUI thread shows their tips.
TEST(FaceThreadsTest, KeysRenamedOnAThreadWhileTheirTipsShow) {
    OpenedFace<CpButtonDeviceEng, CButtonUI> opened(kPanelType);
    auto* face = opened.face;
    ASSERT_NE(face, nullptr);
    QWidget* window = opened.entry.GetWindow();
    const int tips = Rounds(600);
    std::atomic<int> renamed{0};
    Racer renamer([&] {
        for (int i = 0; i < tips / 4 + 1; ++i) {
            for (int key = 0; key < 4; ++key) {
                // Each round's names are its own, so that the last ones shown are the last round's.
                const std::string name =
                    "Key " + std::to_string(key) + (i % 2 != 0 ? " odd " : " even ") + std::to_string(i);
                opened.engine.SetSubDeviceName(key, name.c_str());
            }
            renamed.fetch_add(1);
        }
    });
    renamer.Go();
    for (int i = 0; i < tips; ++i) {
        const QPoint at = face->GetButtonRect(i % 4).center();
        QHelpEvent help(QEvent::ToolTip, at, window->mapToGlobal(at));
        QCoreApplication::sendEvent(window, &help);
        // The renames' tips change here, where they are shown.
        if (i % 8 == 0) QCoreApplication::processEvents();
    }
    renamer.Join();
    const int lastRound = tips / 4;
    const QString last =
        QString::fromUtf8(lastRound % 2 != 0 ? " odd " : " even ") + QString::number(lastRound);
    EXPECT_TRUE(testing::ProcessUntil([&] { return face->GetTipText(4) == QStringLiteral("Key 3") + last; }));
    for (int key = 0; key < 4; ++key) {
        EXPECT_EQ(face->GetTipText(key + 1), QStringLiteral("Key %1").arg(key) + last) << "key " << key;
        EXPECT_EQ(face->ToolTipAt(face->GetButtonRect(key).center()),
                  QStringLiteral("Key %1").arg(key) + last);
    }
    EXPECT_GT(renamed.load(), 0);
    EXPECT_TRUE(opened.entry.Close());
}

// The engine's type change lays the panel out anew while the GUI thread
// paints it and hit-tests it.
TEST(FaceThreadsTest, ATypeChangedFromTheEngineWhileTheFacePaints) {
    OpenedFace<CpButtonDeviceEng, CButtonUI> opened(kPanelType);
    auto* face = opened.face;
    ASSERT_NE(face, nullptr);
    const int paints = Rounds(600);
    std::atomic<bool> stop{false};
    Racer changer([&] {
        std::array<uint16_t, 8> modes{};
        IButtonUI& asEngineSees = *face;
        // For as long as the GUI thread paints, so the two overlap throughout.
        for (int i = 0; !stop.load(); ++i) {
            asEngineSees.SetDeviceType(i % 2 != 0 ? kOtherPanelType : kPanelType);
            modes.fill(static_cast<uint16_t>(i % 3));
            asEngineSees.SetButtonModes(modes, static_cast<uint16_t>(i & 0xFF));
            asEngineSees.SetPressTimes(i % 25, (i + 1) % 25);
            asEngineSees.SetLedState(static_cast<uint16_t>((i & 0xFF) << 8));
            std::this_thread::yield();
        }
        asEngineSees.SetDeviceType(kOtherPanelType);
        asEngineSees.SetPressTimes(3, 2);
    });
    QImage picture(buttons::kFaceWidth, buttons::kFaceHeight, QImage::Format_RGB32);
    changer.Go();
    for (int i = 0; i < paints; ++i) {
        {
            QPainter painter(&picture);
            face->Draw(painter, picture.rect(), picture.rect());
        }
        (void)face->SubDeviceAt(30, 40);
        (void)face->GetPressMode(i % 8);
        if (i % 4 == 0) QCoreApplication::processEvents();
    }
    stop.store(true);
    changer.Join();
    // The last of each, in the order the engine told them.
    EXPECT_TRUE(testing::ProcessUntil([&] { return face->GetShortPressTime() == 2000; }));
    testing::Settle();
    EXPECT_EQ(face->GetDeviceTypeId(), kOtherPanelType);
    EXPECT_EQ(face->GetLongPressTime(), 3000);
    EXPECT_EQ(face->GetShortPressTime(), 2000);
    EXPECT_TRUE(opened.entry.Close());
}

// ---- every face kind, its engine deleted on a thread as its window closes ----

struct EngineKind {
    const char* name;
    std::function<std::unique_ptr<CpDaliDeviceEngine>()> make;
    // What the user does in the window meanwhile.
    std::function<void(CQuorellUI&)> use;
};

void PrintTo(const EngineKind& kind, std::ostream* out) { *out << kind.name; }

template <class Engine, int Type>
std::unique_ptr<CpDaliDeviceEngine> Make() {
    return std::make_unique<Engine>(Type, kAddress);
}

void Press(CQuorellUI& face, int x, int y) {
    face.OnLButtonDown(kMouseLeft, x, y);
    face.OnMouseMove(kMouseLeft, x + 20, y);
}

const EngineKind kEngineKinds[] = {
    {"Load", Make<CpLoadDeviceEng, testing::kLedDriver>,
     [](CQuorellUI& face) {
         const QRect bar = CLoadUI::BarRect(face.GetCaptionHeight());
         Press(face, bar.left() + 5, bar.center().y());
     }},
    {"PushButton", Make<CpButtonDeviceEng, kPanelType>,
     [](CQuorellUI& face) {
         const QRect button = static_cast<CButtonUI&>(face).GetButtonRect(0);
         Press(face, button.center().x(), button.center().y());
     }},
    {"Series53x", Make<CpButtonSeriesDeviceEng, 373>, [](CQuorellUI& face) { Press(face, 20, 40); }},
    {"Series92x", Make<CpButtonSeriesDeviceEng, 382>, [](CQuorellUI& face) { Press(face, 20, 40); }},
    {"Slider", Make<CpSliderDeviceEng, DeviceTypeId::kDoubleSlider>,
     [](CQuorellUI& face) {
         const QRect knob = static_cast<CSliderUI&>(face).KnobRect(0);
         Press(face, knob.center().x(), knob.center().y());
     }},
    {"Rotary", Make<CpRotaryDeviceEng, 256>, [](CQuorellUI& face) { Press(face, 12, 72); }},
    {"Multisensor", Make<CpMultisensorDeviceEng, 268>, [](CQuorellUI& face) { Press(face, 30, 100); }},
    {"Unrecognised", [] { return std::make_unique<CpUnrecDeviceEng>(kAddress); },
     [](CQuorellUI& face) { face.UpdateToolTips(-1); }},
};

class FaceWindowThreadsTest : public ::testing::TestWithParam<EngineKind> {};

// The channel graph drags, stores a scene and paints a load's row while a
// discovery deletes the load's engine on a thread; every other round the row
// is removed on the GUI thread at that moment, as a new network removes it.
TEST(ChannelGraphThreadsTest, TheGraphGoesOnAsALoadIsDeletedOnAThread) {
    testing::FakeViewsHost host;
    CChannelGraphUI graph(&host);
    graph.resize(520, 300);
    graph.InitChannels(63);
    graph.show();
    QCoreApplication::processEvents();
    QWidget* view = graph.viewport();
    auto mouse = [&](QEvent::Type type, const QPoint& p, Qt::MouseButtons buttons) {
        QMouseEvent event(type, p, view->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &event);
    };
    const int rounds = Rounds(200);
    for (int round = 0; round < rounds; ++round) {
        auto engine = std::make_unique<CpLoadDeviceEng>(testing::kLedDriver, kAddress);
        (void)graph.AddEngine(engine.get());
        ASSERT_TRUE(graph.HasChannel(kAddress));
        const QRect row = graph.RowRect(0);
        const int left = graph.GraphArea().left();
        Racer discovery([&] { engine.reset(); });
        discovery.Go();
        int x = left + 10;
        while (!discovery.Done()) {
            mouse(QEvent::MouseButtonPress, QPoint(x, row.center().y()), Qt::LeftButton);
            x = left + 10 + (x + 7) % 200;
            mouse(QEvent::MouseMove, QPoint(x, row.center().y()), Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, QPoint(x, row.center().y()), Qt::NoButton);
            graph.StoreAsScene(1 + round % CChannelGraphUI::kSceneCount);
            view->repaint();
            if (round % 2 != 0) break;
        }
        if (round % 2 != 0) (void)graph.RemoveChannel(kAddress);
        discovery.Join();
        CChannelRecord record;
        if (graph.GetRecord(kAddress, record)) {
            EXPECT_EQ(record.engine, nullptr) << "round " << round;
        }
        // The row stays and takes input without its engine.
        mouse(QEvent::MouseButtonPress, QPoint(left + 30, row.center().y()), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, QPoint(left + 30, row.center().y()), Qt::NoButton);
        view->repaint();
    }
    testing::Settle();
}

// As a discovery on the online/offline thread replaces the device's engine
// (the old one deleted there), the user closes the device's window.
TEST_P(FaceWindowThreadsTest, AWindowClosedAsItsEngineIsDeletedOnAThread) {
    const EngineKind& kind = GetParam();
    testing::FakeViewsHost host;
    const int cycles = Rounds(30);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        std::unique_ptr<CpDaliDeviceEngine> engine = kind.make();
        auto entry = std::make_unique<CUIDevice>(&host);
        ASSERT_TRUE(entry->CreateForEngine(engine.get(), nullptr));
        ASSERT_NE(entry->GetFace(), nullptr);
        kind.use(*entry->GetFace());
        Racer discovery([&] {
            engine->SetName("Replaced");
            engine.reset();
        });
        discovery.Go();
        // Alternate which side starts first, so each is caught at its worst.
        if (cycle % 2 != 0) std::this_thread::yield();
        EXPECT_TRUE(entry->Close());
        discovery.Join();
        entry.reset();
        QCoreApplication::processEvents();
    }
    testing::Settle();
}

// The face stays open and goes on drawing and taking input once its engine has gone.
TEST_P(FaceWindowThreadsTest, AFaceOutlivesItsEngineDeletedOnAThread) {
    const EngineKind& kind = GetParam();
    testing::FakeViewsHost host;
    const int cycles = Rounds(30);
    QImage picture(200, 200, QImage::Format_RGB32);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        std::unique_ptr<CpDaliDeviceEngine> engine = kind.make();
        CUIDevice entry(&host);
        ASSERT_TRUE(entry.CreateForEngine(engine.get(), nullptr));
        CQuorellUI& face = *entry.GetFace();
        Racer discovery([&] { engine.reset(); });
        discovery.Go();
        while (!discovery.Done()) {
            kind.use(face);
            face.OnLButtonUp(kMouseLeft, 0, 0);
            face.OnRButtonUp(0, 0, 0);
            QPainter painter(&picture);
            face.Draw(painter, picture.rect(), picture.rect());
        }
        discovery.Join();
        kind.use(face);
        face.OnLButtonUp(kMouseLeft, 0, 0);
        face.OnRButtonUp(0, 0, 0);
        EXPECT_TRUE(entry.Close());
    }
    testing::Settle();
}

INSTANTIATE_TEST_SUITE_P(Faces, FaceWindowThreadsTest, ::testing::ValuesIn(kEngineKinds),
                         [](const ::testing::TestParamInfo<EngineKind>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace face_threads_test
}  // namespace views
