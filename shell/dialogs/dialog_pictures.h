#pragma once

// What the pictures of the start-up, identify and merge-or-restore dialogs
// share: one palette, the backdrop, the computer and the glow of a lit lamp.

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace shell::pictures {

inline const QColor kInk(0x33, 0x3d, 0x4a);
inline const QColor kScreen(0x1f, 0x3b, 0x5c);
inline const QColor kLamp(0xff, 0xd4, 0x4d);
inline const QColor kBus(0x3b, 0x7d, 0xd8);

// A framed area shaded from top to bottom.
void DrawBackground(QPainter& p, const QRectF& r, QColor top, QColor bottom);
// A laptop around screen; bezel sets the frame, and with it the keyboard.
void DrawLaptop(QPainter& p, const QRectF& screen, qreal bezel);
// A disc of colour around at, alpha at the centre fading out to nothing at radius;
// leaves the pen off and the glow as the brush.
void DrawGlow(QPainter& p, QPointF at, qreal radius, QColor colour, int alpha);

}  // namespace shell::pictures
