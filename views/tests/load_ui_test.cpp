// The load face over a simulated load: the level from the pointer, dragging
// the bar with the mouse (the simulated ballast follows, a release ends where
// the user let go), levels from the line, lamp failures, the properties.

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "dali/dali_helpers.h"
#include "dali/e2_layout.h"
#include "engines/load_types.h"
#include "views/faces/load_ui.h"
#include "views/tests/device_views_support.h"
#include "views/windows/ui_device.h"

namespace views {
namespace load_ui_test {

using testing::ProcessUntil;

TEST(LoadFacePointer, LevelsAlongTheBar) {
    struct Case {
        int x;
        int level;
    };
    const Case cases[] = {
        {CLoadUI::kBarLeft - 1, 0},                         // left of the bar: off
        {CLoadUI::kBarLeft, PercentToArcLevel(1.0)},        // the first pixel is 1 %
        {CLoadUI::kBarLeft + 49, PercentToArcLevel(50.0)},  // 50 %
        {CLoadUI::kBarRight - 1, 254},                      // the last pixel 100 %
        {CLoadUI::kBarRight, 254},                          // 101 %, limited
        {CLoadUI::kBarRight + 40, 254},                     // right of it
    };
    for (const Case& c : cases) EXPECT_EQ(CLoadUI::PointerToLevel(c.x), c.level) << c.x;
    EXPECT_EQ(CLoadUI::PointerToLevel(CLoadUI::kBarLeft), 85);
    EXPECT_FALSE(IsLampFailure(256)) << "silence is not a lamp failure";
    EXPECT_TRUE(IsNotAnswering(256));
    EXPECT_FALSE(IsNotAnswering(2));
    EXPECT_TRUE(IsLampFailure(2));
    EXPECT_TRUE(IsLampFailure(1));
    EXPECT_FALSE(IsLampFailure(0));
    EXPECT_FALSE(IsLampFailure(4));
}

class LoadFaceTest : public testing::DeviceWindowTest {
protected:
    void SetUp() override {
        DeviceWindowTest::SetUp();
        load = sim.AddLoad(kAddress);
        load->SetName("Meeting room");
        load->SetByte(LoadImage::kFadeTime, 4, false);
        CUIDevice& entry = manager->GetDeviceWindow(kAddress);
        entry.SetPresent(true);
        entry.SetDeviceType(load->GetDeviceType());
        window = manager->OpenDeviceWindow(kAddress, kGroupTree);
        ASSERT_NE(window, nullptr);
        face = dynamic_cast<CLoadUI*>(entry.GetFace());
        ASSERT_NE(face, nullptr);
        testing::Settle();
        (void)window->grab();  // the caption's height is measured when drawn
    }

    QPoint OnBar(int x) const { return QPoint(x, CLoadUI::BarRect(face->GetCaptionHeight()).center().y()); }
    void Move(int x) {
        QMouseEvent move(QEvent::MouseMove, OnBar(x), window->mapToGlobal(OnBar(x)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
    }
    bool LoadAt(int level) {
        return ProcessUntil([&] { return load->GetActualLevel() == level; });
    }
    int LevelFramesSent() const {
        int frames = 0;
        for (const CHistoryRecord& r : sim.net->GetHistoryEngine()->GetRecords()) {
            frames += r.bits == 16 && (r.frame >> 8) == (kAddress << 1) ? 1 : 0;
        }
        return frames;
    }

    static constexpr int kAddress = 3;
    CpLoadDeviceEng* load = nullptr;
    CLoadUI* face = nullptr;
};

TEST_F(LoadFaceTest, DraggingTheBarSetsTheLoadAndEndsWhereTheUserLetGo) {
    EXPECT_EQ(face->GetCaptionText(), "Meeting room");
    EXPECT_EQ(face->GetLevel(), 254);
    const int x0 = CLoadUI::kBarLeft + 30;
    QTest::mousePress(window, Qt::LeftButton, {}, OnBar(x0));
    EXPECT_TRUE(face->IsDragging());
    EXPECT_EQ(testing::ImageByte(*load, LoadImage::kFadeTime), 0) << "no fading while dragging";
    ASSERT_TRUE(LoadAt(CLoadUI::PointerToLevel(x0)));

    // Many moves while the marshaller is held join one request; it sends the
    // level under the pointer when it is served.
    {
        auto bus = sim.net->LockBus();
        for (int x = x0; x <= CLoadUI::kBarLeft + 80; x += 5) Move(x);
    }
    const int last = CLoadUI::kBarLeft + 80;
    ASSERT_TRUE(LoadAt(CLoadUI::PointerToLevel(last)));
    const int framesBefore = LevelFramesSent();
    EXPECT_LE(framesBefore, 3) << "fewer frames than moves";

    // A last move whose request is still outstanding at the release: the
    // load still ends at the pointer.
    {
        auto bus = sim.net->LockBus();
        Move(CLoadUI::kBarLeft + 60);
        QTest::mouseRelease(window, Qt::LeftButton, {}, OnBar(CLoadUI::kBarLeft + 60));
    }
    EXPECT_FALSE(face->IsDragging());
    ASSERT_TRUE(LoadAt(CLoadUI::PointerToLevel(CLoadUI::kBarLeft + 60)));
    EXPECT_TRUE(ProcessUntil([&] { return testing::ImageByte(*load, LoadImage::kFadeTime) == 4; }))
        << "the fade time is back";
    ASSERT_TRUE(
        ProcessUntil([&] { return face->GetLevel() == CLoadUI::PointerToLevel(CLoadUI::kBarLeft + 60); }));
    testing::Settle();
    testing::SaveScreenshot(*window, "load_face_dragged");

    // Off the left end: off; beyond the right end: full.
    QTest::mousePress(window, Qt::LeftButton, {}, OnBar(CLoadUI::kBarLeft + 10));
    Move(CLoadUI::kBarLeft - 8);
    ASSERT_TRUE(LoadAt(0));
    Move(CLoadUI::kBarRight + 5);
    ASSERT_TRUE(LoadAt(254));
    QTest::mouseRelease(window, Qt::LeftButton, {}, OnBar(CLoadUI::kBarRight + 5));
}

TEST_F(LoadFaceTest, APressBesideTheBarStartsNothingAndDeactivationEndsADrag) {
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(CLoadUI::kBarLeft - 4, 5));
    EXPECT_FALSE(face->IsDragging());
    EXPECT_EQ(testing::ImageByte(*load, LoadImage::kFadeTime), 4);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(CLoadUI::kBarLeft - 4, 5));
    EXPECT_EQ(testing::ImageByte(*load, LoadImage::kFadeTime), 4)
        << "a release without a drag restores nothing";

    QTest::mousePress(window, Qt::LeftButton, {}, OnBar(CLoadUI::kBarLeft + 20));
    ASSERT_TRUE(face->IsDragging());
    face->OnDeactivate();
    EXPECT_FALSE(face->IsDragging());
    EXPECT_TRUE(ProcessUntil([&] { return testing::ImageByte(*load, LoadImage::kFadeTime) == 4; }));
    ASSERT_TRUE(LoadAt(CLoadUI::PointerToLevel(CLoadUI::kBarLeft + 20))) << "it ended where the pointer was";
}

TEST_F(LoadFaceTest, LevelsAndStatusFromTheLineShowInTheFace) {
    sim.SendLevel(kAddress, 0);
    ASSERT_TRUE(ProcessUntil([&] { return face->GetLevel() == 0; }));
    testing::Settle();
    QImage off = window->grab().toImage();
    testing::SaveScreenshot(*window, "load_face_off");

    sim.SendLevel(kAddress, 229);  // 50 %
    ASSERT_TRUE(ProcessUntil([&] { return face->GetLevel() == 229; }));
    EXPECT_DOUBLE_EQ(face->GetPercent(), 50.0);
    testing::Settle();
    const QImage half = window->grab().toImage();
    const QRect bar = CLoadUI::BarRect(face->GetCaptionHeight());
    EXPECT_NE(half.pixelColor(bar.left() + 20, bar.center().y()),
              off.pixelColor(bar.left() + 20, bar.center().y()))
        << "the bar fills to the level";
    EXPECT_EQ(half.pixelColor(bar.left() + 80, bar.center().y()),
              off.pixelColor(bar.left() + 80, bar.center().y()));

    load->UpdateStatus(2, false);
    ASSERT_TRUE(ProcessUntil([&] { return face->GetStatus() == 2; }));
    testing::Settle();
    const QImage failed = window->grab().toImage();
    EXPECT_EQ(failed.pixelColor(bar.left() + 2, bar.bottom() - 1), QColor(255, 0, 0)) << "a red bar";
    testing::SaveScreenshot(*window, "load_face_lamp_failure");

    // Gear that did not answer: no failure, and the level last known stays.
    load->UpdateStatus(256, false);
    ASSERT_TRUE(ProcessUntil([&] { return face->GetStatus() == 256; }));
    testing::Settle();
    const QImage silent = window->grab().toImage();
    EXPECT_EQ(face->GetLevel(), 229);
    EXPECT_NE(silent.pixelColor(bar.left() + 2, bar.bottom() - 1), QColor(255, 0, 0));
    EXPECT_NE(silent.pixelColor(bar.left() + 20, bar.center().y()),
              off.pixelColor(bar.left() + 20, bar.center().y()))
        << "the bar still shows the level";
    EXPECT_NE(silent, failed);
    testing::SaveScreenshot(*window, "load_face_no_reply");
}

// A gear that left the line (marked missing, as Refresh marks it): its last
// level is not drawn, and comes back with the gear.
TEST_F(LoadFaceTest, ALoadThatLeftTheLineShowsNoLevel) {
    sim.SendLevel(kAddress, 0);
    ASSERT_TRUE(ProcessUntil([&] { return face->GetLevel() == 0; }));
    testing::Settle();
    const QImage off = window->grab().toImage();
    sim.SendLevel(kAddress, 229);
    ASSERT_TRUE(ProcessUntil([&] { return face->GetLevel() == 229; }));
    const QRect bar = CLoadUI::BarRect(face->GetCaptionHeight());
    const QPoint inBar(bar.left() + 20, bar.center().y());

    load->SetMissing(1);
    ASSERT_TRUE(ProcessUntil([&] { return face->IsVirtual(); }));
    testing::Settle();
    const QImage left = window->grab().toImage();
    EXPECT_EQ(left.pixelColor(inBar), off.pixelColor(inBar)) << "no bar";
    const QRect text(bar.left() + CLoadUI::kLevelTextX, bar.top(), bar.width() - CLoadUI::kLevelTextX,
                     bar.height());
    EXPECT_NE(left.copy(text), off.copy(text)) << "not even the 0 % text";
    // Whatever level the engine reports meanwhile, none is drawn.
    sim.SendLevel(kAddress, 0);
    ASSERT_TRUE(ProcessUntil([&] { return face->GetLevel() == 0; }));
    testing::Settle();
    EXPECT_EQ(window->grab().toImage(), left);
    sim.SendLevel(kAddress, 229);
    ASSERT_TRUE(ProcessUntil([&] { return face->GetLevel() == 229; }));
    testing::SaveScreenshot(*window, "load_face_gear_left");

    load->SetMissing(0);
    ASSERT_TRUE(ProcessUntil([&] { return !face->IsVirtual(); }));
    testing::Settle();
    EXPECT_NE(window->grab().toImage().pixelColor(inBar), off.pixelColor(inBar)) << "the bar again";
}

TEST_F(LoadFaceTest, RightClickOpensThePropertiesWithoutActivatingThem) {
    QTest::mouseClick(window, Qt::RightButton, {}, OnBar(CLoadUI::kBarLeft + 20));
    ASSERT_EQ(host.properties.size(), 1u);
    EXPECT_EQ(host.properties[0].engine, load);
    EXPECT_EQ(host.properties[0].subDevice, -1);
    EXPECT_EQ(host.properties[0].scene, -1);
    EXPECT_FALSE(host.properties[0].activate);
}

TEST_F(LoadFaceTest, TheEngineTakesTheLevelUnderThePointerWhenItSends) {
    // The marshaller's fetch clears the request before it reads the pointer.
    QTest::mousePress(window, Qt::LeftButton, {}, OnBar(CLoadUI::kBarLeft + 40));
    ASSERT_TRUE(LoadAt(CLoadUI::PointerToLevel(CLoadUI::kBarLeft + 40)));
    std::thread marshallerLike([&] {
        for (int i = 0; i < 1000; ++i) (void)face->GetDragLevel(kAddress);
    });
    for (int x = CLoadUI::kBarLeft; x < CLoadUI::kBarLeft + 90; ++x) Move(x);
    marshallerLike.join();
    // The stand-in may have taken the last level it read without sending it; the
    // real marshaller alone fetches from here on, so the end is a new position.
    Move(CLoadUI::kBarLeft + 95);
    QTest::mouseRelease(window, Qt::LeftButton, {}, OnBar(CLoadUI::kBarLeft + 95));
    ASSERT_TRUE(LoadAt(CLoadUI::PointerToLevel(CLoadUI::kBarLeft + 95)));
    EXPECT_EQ(face->GetLastDragLevel(), CLoadUI::PointerToLevel(CLoadUI::kBarLeft + 95));
}

}  // namespace load_ui_test
}  // namespace views
