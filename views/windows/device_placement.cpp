/*
 * Computes window positions in two independent ways. CCascadePlacer hands out slots from the
 * bottom right upwards, then column by column to the left, then again in a further layer shifted
 * down by one caption step; ComputeLayerCount fixes beforehand how many extra layers that takes.
 * CascadePositions instead steps a whole list of windows from one origin and wraps when a window
 * leaves the work area. Both paths end in ClampToArea.
 */
#include "views/windows/device_placement.h"

#include <algorithm>

namespace views {

// The right and bottom edges are exclusive, one more than QRect::right() and QRect::bottom() would
// give.
CascadeMetrics CascadeMetrics::FromWorkArea(const QRect& workArea, int captionHeight) {
    CascadeMetrics m;
    m.left = workArea.x();
    m.top = workArea.y();
    m.right = workArea.x() + workArea.width();
    m.bottom = workArea.y() + workArea.height();
    m.captionStep = captionHeight + 1;
    m.marginY = captionHeight + 1;
    return m;
}

// Finds the smallest number of extra layers by walking kCascadeWindowCount slots for each
// candidate, without any overlap test. The walk must follow the same steps as NextFreePosition, or
// the count would not suit the slots really handed out. More layers widen the pitch, so each
// candidate needs a fresh walk.
int ComputeLayerCount(const CascadeMetrics& m) {
    const int x0 = m.right - kCascadeMarginX - kCascadeColumnWidth;
    for (int layers = 0; layers < kCascadeWindowCount; ++layers) {
        const int pitch = layers * m.captionStep + m.marginY + kCascadeRowHeight;
        auto rowOf = [&](int k) {
            return m.bottom - (layers - k) * m.captionStep - kCascadeRowHeight - m.marginY;
        };
        int k = 0;
        int x = x0;
        int y = rowOf(0);
        bool fits = true;
        for (int i = 1; i < kCascadeWindowCount && fits; ++i) {
            y -= pitch;
            if (y - m.top - m.marginY > 0) continue;
            y = rowOf(k);
            x -= kCascadeColumnPitch;
            if (x - m.left - kCascadeMarginX > 0) continue;
            ++k;
            if (k > layers) {
                fits = false;
            } else {
                x = x0;
                y = rowOf(k);
            }
        }
        if (fits) return layers;
    }
    return kCascadeWindowCount - 1;
}

CCascadePlacer::CCascadePlacer(const CascadeMetrics& metrics) : metrics_(metrics) {
    // Must come before Reset, whose starting row depends on extraLayers_.
    extraLayers_ = ComputeLayerCount(metrics_);
    Reset();
}

int CCascadePlacer::ColumnStart() const { return metrics_.right - kCascadeMarginX - kCascadeColumnWidth; }

int CCascadePlacer::LayerBottomRow(int layer) const {
    return metrics_.bottom - (extraLayers_ - layer) * metrics_.captionStep - kCascadeRowHeight -
           metrics_.marginY;
}

// The pitch leaves room for the caption offsets of the other layers between two slots of one
// column: with two extra layers and a step of 23, the offsets are 0, 23 and 46, and the pitch is
// 46 plus the margin and the row height.
int CCascadePlacer::VerticalPitch() const {
    return extraLayers_ * metrics_.captionStep + metrics_.marginY + kCascadeRowHeight;
}

void CCascadePlacer::Reset() { next_ = QPoint(ColumnStart(), LayerBottomRow(0)); }

// Returns p itself while it is below the top margin; otherwise it tries the next column to the
// left, and past the left margin it advances currentLayer_ and starts again at the right.
QPoint CCascadePlacer::NextFreePosition(QPoint p) {
    if (p.y() - metrics_.top - metrics_.marginY > 0) return p;
    p = QPoint(p.x() - kCascadeColumnPitch, LayerBottomRow(currentLayer_));
    if (p.x() - metrics_.left - kCascadeMarginX > 0) return p;
    ++currentLayer_;
    return QPoint(ColumnStart(), LayerBottomRow(currentLayer_));
}

QPoint CCascadePlacer::Place(const OverlapTest& overlaps, int& layer) {
    // Every slot of a layer taken moves on to the next layer, where nothing
    // overlaps; the bound only guards a test that always says yes.
    constexpr int kMaxTries = kCascadeWindowCount * kCascadeWindowCount;
    QPoint position;
    for (int tries = 0; tries < kMaxTries; ++tries) {
        position = NextFreePosition(next_);
        next_ = position;
        layer = currentLayer_;
        // The step is taken even when the slot is accepted, so the next call goes on from the slot
        // above instead of offering this one again.
        next_.ry() -= VerticalPitch();
        if (!overlaps || !overlaps(position, layer)) break;
    }
    return position;
}

// Tests the four corners with the far ones at x + width and y + height, so a rectangle flush with
// the right or bottom edge counts as outside: in an area from 0 to 100, x 60 with width 40 fails
// and width 39 passes.
bool IsInWorkArea(const QRect& rect, const QRect& area) {
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    auto inside = [&](int x, int y) { return x >= area.x() && x < right && y >= area.y() && y < bottom; };
    const int r = rect.x() + rect.width();
    const int b = rect.y() + rect.height();
    return inside(rect.x(), rect.y()) && inside(r, rect.y()) && inside(rect.x(), b) && inside(r, b);
}

// The lower bound is applied last, so a window larger than the area keeps its top left corner
// visible: width 1000 in an area from 0 to 800 gives -200, then 0.
QPoint ClampToArea(const QPoint& topLeft, const QSize& size, const QRect& area) {
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    const int x = std::max(area.x(), std::min(topLeft.x(), right - size.width()));
    const int y = std::max(area.y(), std::min(topLeft.y(), bottom - size.height()));
    return {x, y};
}

// The overlap test sees the clamped frame, the same rectangle that is returned, since clamping can
// push a large frame off its slot.
QPoint PlaceInArea(CCascadePlacer& placer, const QSize& frameSize, const QRect& area,
                   const FrameOverlapTest& overlaps, int& layer) {
    const QPoint slot = placer.Place(
        [&](const QPoint& p, int l) {
            return overlaps && overlaps(QRect(ClampToArea(p, frameSize, area), frameSize), l);
        },
        layer);
    return ClampToArea(slot, frameSize, area);
}

QPoint CascadeOrigin(const QRect& area) {
    constexpr int kOriginTop = 10;
    return {area.x() + area.width() - kCascadeColumnPitch, area.y() + kOriginTop};
}

std::vector<QPoint> CascadePositions(const QPoint& origin, const std::vector<QSize>& sizes,
                                     const QRect& workArea) {
    std::vector<QPoint> positions;
    QPoint p = origin;
    int columns = 0;
    int rows = 0;
    for (const QSize& size : sizes) {
        if (!IsInWorkArea(QRect(p, size), workArea)) {
            ++columns;
            p = QPoint(origin.x() - kCascadeColumnWrap * columns, origin.y());
            if (!IsInWorkArea(QRect(p, size), workArea)) {
                ++rows;
                p = QPoint(origin.x(), origin.y() + kCascadeRowWrap * rows);
            }
        }
        // The row wrap is not tested again: the clamp keeps such a window in.
        positions.push_back(ClampToArea(p, size, workArea));
        // Steps on from the unclamped point, so a window that was clamped does not displace those
        // after it.
        p += kCascadeStep;
    }
    return positions;
}

}  // namespace views
