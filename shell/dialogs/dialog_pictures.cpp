/*
 * Paints picture parts with the caller's painter and leaves its pen and brush changed, so a caller
 * sets its own before drawing further.
 */
#include "shell/dialogs/dialog_pictures.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

namespace shell::pictures {

void DrawBackground(QPainter& p, const QRectF& r, QColor top, QColor bottom) {
    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0, top);
    sky.setColorAt(1, bottom);
    p.setPen(QPen(QColor(0xa9, 0xb4, 0xc2), 1));
    p.setBrush(sky);
    // Half a pixel inwards, the one-wide outline stays inside r.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void DrawLaptop(QPainter& p, const QRectF& screen, qreal bezel) {
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(0xe8, 0xec, 0xf1));
    p.drawRoundedRect(screen.adjusted(-bezel, -bezel, bezel, bezel), bezel, bezel);
    p.setBrush(kScreen);
    p.drawRect(screen);
    // With bezel 4 and a screen 100 wide, the overhang is 12 and the base 124 wide and 8 high; a
    // slant of 6 at each end narrows its top edge to 112.
    const qreal overhang = 3 * bezel;
    const QRectF base(screen.left() - overhang, screen.bottom() + bezel, screen.width() + 2 * overhang,
                      bezel + 4);
    const qreal slant = bezel + 2;
    QPainterPath keyboard;
    keyboard.moveTo(base.left() + slant, base.top());
    keyboard.lineTo(base.right() - slant, base.top());
    keyboard.lineTo(base.right(), base.bottom());
    keyboard.lineTo(base.left(), base.bottom());
    keyboard.closeSubpath();
    p.setBrush(QColor(0xd3, 0xd9, 0xe1));
    p.drawPath(keyboard);
}

void DrawGlow(QPainter& p, QPointF at, qreal radius, QColor colour, int alpha) {
    QRadialGradient glow(at, radius);
    colour.setAlpha(alpha);
    glow.setColorAt(0, colour);
    // The rim keeps the same colour at alpha 0, so the glow fades without shifting towards another
    // hue.
    colour.setAlpha(0);
    glow.setColorAt(1, colour);
    // Without this, the pen set earlier would draw a ring around the glow.
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(at, radius, radius);
}

}  // namespace shell::pictures
