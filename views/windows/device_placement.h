#pragma once

// Where device windows go, as arithmetic on the work area (the available
// geometry of the main window's screen): the layered cascade that places new
// windows from the bottom-right corner upwards and leftwards (each layer a
// caption lower than the one before, so the captions of the layer below stay
// visible), and the Window > Cascade layout. Every position is kept wholly
// inside the work area, so no window ends up under a panel or off the screen.
// Pure: the window plumbing passes its geometry and an overlap test.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <vector>

namespace views {

inline constexpr int kCascadeColumnWidth = 126;
inline constexpr int kCascadeRowHeight = 124;
inline constexpr int kCascadeMarginX = 10;
inline constexpr int kCascadeColumnPitch = kCascadeMarginX + kCascadeColumnWidth;  // 136
inline constexpr int kCascadeWindowCount = 63;
// Window > Cascade: the step from window to window, the wrap to the next
// column (leftwards) and to the next row (downwards).
inline constexpr QPoint kCascadeStep{20, 20};
inline constexpr int kCascadeColumnWrap = 252;
inline constexpr int kCascadeRowWrap = 248;

struct CascadeMetrics {
    // The work area's left and top edges: the margins are measured from them,
    // so that the cascade stays on a screen that does not start at 0.
    int left = 0;
    int top = 0;
    int right = 0;        // the work area's right edge
    int bottom = 0;       // and bottom edge
    int captionStep = 0;  // caption height + 1
    int marginY = 0;      // caption height + 1

    static CascadeMetrics FromWorkArea(const QRect& workArea, int captionHeight);
};

// The layers beyond the first that 63 windows need.
int ComputeLayerCount(const CascadeMetrics& metrics);

// The cascade for new windows.
class CCascadePlacer {
public:
    // Tells whether a window put at that position in that layer would overlap
    // another open window of the same layer.
    using OverlapTest = std::function<bool(const QPoint& position, int layer)>;

    explicit CCascadePlacer(const CascadeMetrics& metrics);

    // The next position := the bottom-right slot of layer 0 (the current
    // layer stays).
    void Reset();
    // From (x, y): the same when y is still below the top margin, else the
    // next column's bottom slot, else the next layer's first slot.
    QPoint NextFreePosition(QPoint position);
    // The position of one new window and its layer, tried slot by slot until
    // the test finds no overlap.
    QPoint Place(const OverlapTest& overlaps, int& layer);

    int GetExtraLayers() const { return extraLayers_; }
    int GetCurrentLayer() const { return currentLayer_; }
    void SetCurrentLayer(int layer) { currentLayer_ = layer; }
    QPoint GetNextPosition() const { return next_; }
    int ColumnStart() const;
    int LayerBottomRow(int layer) const;
    int VerticalPitch() const;

private:
    CascadeMetrics metrics_;
    int extraLayers_ = 0;
    int currentLayer_ = 0;
    QPoint next_;
};

// Window > Cascade from the origin: one position per window (given by its
// frame size, in order), stepping by (20, 20); a window that would leave the
// work area starts a column further left, then a row further down; each
// position is clamped to the work area.
// Where the Window > Cascade command starts: a column pitch in from the work
// area's right edge, 10 below its top.
QPoint CascadeOrigin(const QRect& workArea);
std::vector<QPoint> CascadePositions(const QPoint& origin, const std::vector<QSize>& sizes,
                                     const QRect& workArea);
// All four corners inside, the right and bottom edges outside.
bool IsInWorkArea(const QRect& rect, const QRect& workArea);

// The top-left corner nearest to the given one at which a frame of that size
// lies wholly inside the area; a frame larger than the area keeps its
// top-left corner on the area's.
QPoint ClampToArea(const QPoint& topLeft, const QSize& frameSize, const QRect& area);

// Whether a window's frame at that place overlaps another open window of the
// same layer.
using FrameOverlapTest = std::function<bool(const QRect& frame, int layer)>;
// One new window by the cascade, kept inside the area: the slots are tried
// where the clamp puts them, so that a clamped window does not cover another
// of its layer either. Gives the position and the layer.
QPoint PlaceInArea(CCascadePlacer& placer, const QSize& frameSize, const QRect& area,
                   const FrameOverlapTest& overlaps, int& layer);

}  // namespace views
