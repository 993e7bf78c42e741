// Where new device windows go and where Window > Cascade puts them, as
// arithmetic on the work area.

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "views/windows/device_placement.h"

namespace views {
namespace device_placement_test {

constexpr int kCaption = 23;

CascadeMetrics Metrics(int right, int bottom) {
    return CascadeMetrics::FromWorkArea(QRect(0, 0, right, bottom), kCaption);
}

TEST(DevicePlacement, LayerCountGrowsAsTheWorkAreaShrinks) {
    struct Case {
        int right, bottom, layers;
    };
    for (const Case& c : {Case{1920, 1040, 0}, Case{1024, 738, 2}, Case{800, 570, 12}}) {
        EXPECT_EQ(ComputeLayerCount(Metrics(c.right, c.bottom)), c.layers) << c.right << "x" << c.bottom;
    }
    // A work area with no room at all still ends.
    EXPECT_EQ(ComputeLayerCount(Metrics(100, 100)), 62);
}

TEST(DevicePlacement, NewWindowsFillColumnsUpwardsThenLeftwardsThenTheNextLayer) {
    const CascadeMetrics m = Metrics(1024, 738);
    CCascadePlacer placer(m);
    const int n = placer.GetExtraLayers();
    const int step = kCaption + 1;
    ASSERT_EQ(n, 2);
    // The first slot: (R - 136, B - N*S - 124 - MY).
    EXPECT_EQ(placer.GetNextPosition(), QPoint(1024 - 136, 738 - n * step - 124 - step));

    std::set<std::pair<int, int>> taken;  // (x, y) per layer 0 only
    int layer = -1;
    std::vector<QPoint> placed;
    for (int i = 0; i < 63; ++i) {
        const QPoint p = placer.Place([](const QPoint&, int) { return false; }, layer);
        placed.push_back(p);
        EXPECT_GE(layer, 0);
        EXPECT_LE(layer, n) << "63 windows fit within the computed layers";
        EXPECT_GT(p.x() - kCascadeMarginX, 0) << i;
        EXPECT_GT(p.y(), 0) << i;
    }
    EXPECT_EQ(placed[0], QPoint(888, 738 - 2 * 24 - 124 - 24));
    // Upwards within a column, by the pitch N*S + MY + 124.
    EXPECT_EQ(placed[1], placed[0] - QPoint(0, n * step + step + 124));
    // Every layer is one caption step lower than the one before.
    EXPECT_EQ(placer.LayerBottomRow(1) - placer.LayerBottomRow(0), step);
}

TEST(DevicePlacement, AnOverlappedSlotIsSkipped) {
    CCascadePlacer placer(Metrics(1920, 1040));
    int layer = 0;
    int asked = 0;
    const QPoint first = placer.GetNextPosition();
    const QPoint p = placer.Place([&](const QPoint& at, int) { return ++asked == 1 && at == first; }, layer);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(p, first - QPoint(0, placer.VerticalPitch()));
    // A reset starts at the first slot again and keeps the layer.
    placer.SetCurrentLayer(1);
    placer.Reset();
    EXPECT_EQ(placer.GetNextPosition(), first);
    EXPECT_EQ(placer.GetCurrentLayer(), 1);
}

TEST(DevicePlacement, NextFreePositionWrapsToTheNextColumnAndLayer) {
    CCascadePlacer placer(Metrics(1024, 738));
    // Still room above: unchanged.
    EXPECT_EQ(placer.NextFreePosition(QPoint(500, 100)), QPoint(500, 100));
    // At the top: the next column, bottom row of the current layer.
    EXPECT_EQ(placer.NextFreePosition(QPoint(500, 20)), QPoint(364, placer.LayerBottomRow(0)));
    // At the top of the leftmost column: the next layer's first slot.
    EXPECT_EQ(placer.NextFreePosition(QPoint(140, 20)),
              QPoint(placer.ColumnStart(), placer.LayerBottomRow(1)));
    EXPECT_EQ(placer.GetCurrentLayer(), 1);
}

TEST(DevicePlacement, WindowCascadeStepsAndWrapsInsideTheWorkArea) {
    const QRect area(0, 0, 1024, 738);
    const QPoint origin(1024 - 136, 10);
    const std::vector<QSize> sizes(8, QSize(150, 150));
    const std::vector<QPoint> p = CascadePositions(origin, sizes, area);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0], QPoint(origin.x() - 252, 10))
        << "the first window does not fit at the origin: one column left";
    EXPECT_EQ(p[1], p[0] + QPoint(20, 20));
    EXPECT_TRUE(CascadePositions(origin, {}, area).empty());
    // A window that fits stays where the step puts it.
    const std::vector<QPoint> fits = CascadePositions(QPoint(100, 10), {QSize(50, 50), QSize(50, 50)}, area);
    EXPECT_EQ(fits, (std::vector<QPoint>{QPoint(100, 10), QPoint(120, 30)}));
    // Right and bottom edges belong outside.
    EXPECT_TRUE(IsInWorkArea(QRect(0, 0, 1023, 737), area));
    EXPECT_FALSE(IsInWorkArea(QRect(0, 0, 1024, 100), area));
    EXPECT_FALSE(IsInWorkArea(QRect(-1, 0, 10, 10), area));
}

TEST(DevicePlacement, ClampKeepsAFrameInsideTheArea) {
    const QRect area(100, 30, 800, 600);  // right edge 900, bottom edge 630
    const QSize frame(122, 103);
    struct Case {
        QPoint asked, expected;
    };
    for (const Case& c : {
             Case{{300, 200}, {300, 200}},  // inside: unchanged
             Case{{880, 600}, {778, 527}},  // past the bottom-right corner
             Case{{-50, -10}, {100, 30}},   // above and left of the area
             Case{{778, 527}, {778, 527}},  // touching the right and bottom edges
         }) {
        EXPECT_EQ(ClampToArea(c.asked, frame, area), c.expected) << c.asked.x() << "," << c.asked.y();
    }
    // A frame larger than the area keeps its top-left corner on the area's.
    EXPECT_EQ(ClampToArea(QPoint(500, 500), QSize(1000, 700), area), area.topLeft());
    EXPECT_EQ(CascadeOrigin(area), QPoint(900 - 136, 40));
}

// 63 new windows, each tested against the windows of its layer placed before
// it, on work areas of every shape: each lies wholly inside, and where the
// slots fit the windows no two of one layer overlap.
TEST(DevicePlacement, SixtyThreeWindowsStayInsideEveryWorkArea) {
    struct Case {
        const char* name;
        QRect area;
        QSize frame;
        bool slotsFit;
    };
    const QSize load(122, 103);   // a load window with its frame
    const QSize plain(152, 175);  // a window without a face, larger than a slot
    for (const Case& c : {
             Case{"1024x768", QRect(0, 0, 1024, 768), load, true},
             Case{"full HD with a taskbar", QRect(0, 0, 1920, 1040), load, true},
             Case{"panel on top", QRect(0, 32, 1024, 736), load, true},
             Case{"second screen", QRect(1920, 0, 1280, 1024), load, true},
             Case{"800x600, windows larger than the slots", QRect(0, 0, 800, 600), plain, false},
             Case{"tiny", QRect(0, 0, 300, 200), load, false},
             Case{"smaller than a window", QRect(50, 50, 100, 60), load, false},
         }) {
        SCOPED_TRACE(c.name);
        CCascadePlacer placer(CascadeMetrics::FromWorkArea(c.area, kCaption));
        std::vector<std::pair<QRect, int>> placed;
        auto overlaps = [&](const QRect& frame, int layer) {
            for (const auto& [other, otherLayer] : placed) {
                if (otherLayer == layer && other.intersects(frame)) return true;
            }
            return false;
        };
        for (int i = 0; i < kCascadeWindowCount; ++i) {
            int layer = -1;
            const QPoint p = PlaceInArea(placer, c.frame, c.area, overlaps, layer);
            const QRect frame(p, c.frame);
            if (c.frame.width() <= c.area.width() && c.frame.height() <= c.area.height()) {
                EXPECT_TRUE(c.area.contains(frame)) << "window " << i << " at " << p.x() << "," << p.y();
            } else {
                EXPECT_EQ(p, c.area.topLeft()) << i;
            }
            if (c.slotsFit) {
                EXPECT_FALSE(overlaps(frame, layer)) << i;
                EXPECT_LE(layer, placer.GetExtraLayers()) << i;
            }
            placed.emplace_back(frame, layer);
        }
        if (c.slotsFit) {
            // The first window sits in the bottom-right slot of the area itself.
            EXPECT_EQ(placed[0].first.topLeft(),
                      QPoint(c.area.x() + c.area.width() - 136, placer.LayerBottomRow(0)));
        }
    }
}

}  // namespace device_placement_test
}  // namespace views
