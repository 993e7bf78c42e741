/*
 * Draws the program's toolbar, tree and status pictures in code and hands them out as strips or
 * single pixmaps. A Picture names a glyph, a variant and a hue. Draw scales a painter to the grid,
 * and DrawGlyph finds the family function for the glyph, which paints its shapes from back to
 * front. LoadBitmapResource joins pictures into a strip, while CommandIcon and DeviceImage give
 * one. The tables are read by position, so the order of their rows matters as much as their
 * contents.
 */
#include "resources/art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "resources/commands.h"
#include "resources/glyphs.h"
#include "resources/products.h"
#include "resources/resource_ids.h"
#include "resources/toolbars.h"

namespace res {
namespace {

// Every picture is drawn on a 16 x 16 grid and scaled to its size.
constexpr double kGrid = 16.0;

using enum Hue;

// The colours of the families, in the order of Hue.
constexpr std::array<QRgb, 10> kHueRgb{
    qRgb(0x2f, 0x6f, 0xc0),  // kLoadBlue
    qRgb(0xe0, 0x8a, 0x1e),  // kDimmerOrange
    qRgb(0x2e, 0x8b, 0x57),  // kRelayGreen
    qRgb(0x5a, 0x64, 0x70),  // kPanelGrey
    qRgb(0x7b, 0x4f, 0xb5),  // kSensorPurple
    qRgb(0x9a, 0x6a, 0x3a),  // kInputBrown
    qRgb(0x1a, 0x93, 0x9a),  // kRadioTeal
    qRgb(0xe8, 0xb9, 0x3a),  // kFolderYellow
    qRgb(0xc8, 0x32, 0x32),  // kAlertRed
    qRgb(0x70, 0x78, 0x80),  // kNeutral
};
// Adding a hue ahead of kNeutral stops the build here until the table is widened. Only the count
// is checked; the order of the rows has to be kept by hand.
static_assert(kHueRgb.size() == static_cast<std::size_t>(kNeutral) + 1);

QColor Colour(Hue hue) { return QColor::fromRgb(kHueRgb[static_cast<std::size_t>(hue)]); }

// The device image strip, image by image.
constexpr std::array<Picture, kDeviceImageCount> kDeviceImages{{
    /* 0 */ {Glyph::Network, 0, kLoadBlue},
    /* 1 */ {Glyph::Group, 0, kFolderYellow},
    /* 2 */ {Glyph::Ungrouped, 0, kNeutral},
    /* 3 */ {Glyph::Folder, 0, kFolderYellow},
    /* 4 */ {Glyph::Folder, 1, kFolderYellow},
    /* 5 */ {Glyph::Group, 1, kLoadBlue},
    /* 6 */ {Glyph::Group, 1, kSensorPurple},
    /* 7 */ {Glyph::Folder, 0, kNeutral},
    /* 8 */ {Glyph::Folder, 1, kNeutral},
    /* 9 */ {Glyph::Ballast, 0, kLoadBlue},
    /* 10 */ {Glyph::Emergency, 0, kRelayGreen},
    /* 11 */ {Glyph::Lamp, 0, kLoadBlue},
    /* 12 */ {Glyph::Lamp, 1, kDimmerOrange},
    /* 13 */ {Glyph::Dimmer, 0, kDimmerOrange},
    /* 14 */ {Glyph::Converter, 0, kLoadBlue},
    /* 15 */ {Glyph::Relay, 0, kRelayGreen},
    /* 16 */ {Glyph::Converter, 1, kLoadBlue},
    /* 17 */ {Glyph::Ballast, 1, kLoadBlue},
    /* 18 */ {Glyph::Dimmer, 1, kDimmerOrange},
    /* 19 */ {Glyph::Dimmer, 2, kDimmerOrange},
    /* 20 */ {Glyph::Dimmer, 3, kDimmerOrange},
    /* 21 */ {Glyph::Relay, 1, kRelayGreen},
    /* 22 */ {Glyph::Converter, 2, kLoadBlue},
    /* 23 */ {Glyph::Dimmer, 4, kDimmerOrange},
    /* 24 */ {Glyph::Buttons, 2, kPanelGrey},
    /* 25 */ {Glyph::Buttons, 3, kPanelGrey},
    /* 26 */ {Glyph::Buttons, 5, kPanelGrey},
    /* 27 */ {Glyph::Buttons, 7, kPanelGrey},
    /* 28 */ {Glyph::Buttons, 8, kPanelGrey},
    /* 29 */ {Glyph::IrReceiver, 0, kAlertRed},
    /* 30 */ {Glyph::Slider, 1, kPanelGrey},
    /* 31 */ {Glyph::Slider, 2, kPanelGrey},
    /* 32 */ {Glyph::Rotary, 0, kPanelGrey},
    /* 33 */ {Glyph::Multisensor, 0, kSensorPurple},
    /* 34 */ {Glyph::Multisensor, 1, kSensorPurple},
    /* 35 */ {Glyph::InputUnit, 4, kInputBrown},
    /* 36 */ {Glyph::InputUnit, 2, kInputBrown},
    /* 37 */ {Glyph::Unknown, 0, kNeutral},
    /* 38 */ {Glyph::Input, 1, kPanelGrey},
    /* 39 */ {Glyph::Input, 2, kPanelGrey},
    /* 40 */ {Glyph::Input, 3, kSensorPurple},
    /* 41 */ {Glyph::Input, 4, kSensorPurple},
    /* 42 */ {Glyph::Input, 5, kInputBrown},
    /* 43 */ {Glyph::Input, 6, kInputBrown},
    /* 44 */ {Glyph::Input, 7, kRadioTeal},
    /* 45 */ {Glyph::Input, 8, kRadioTeal},
    /* 46 */ {Glyph::SceneValue, 0, kDimmerOrange},
    /* 47 */ {Glyph::SceneValue, 1, kNeutral},
    /* 48 */ {Glyph::Removable, 0, kAlertRed},
    /* 49 */ {Glyph::Input, 0, kAlertRed},
    /* 50 */ {Glyph::Buttons, 2, kPanelGrey},
    /* 51 */ {Glyph::Buttons, 3, kPanelGrey},
    /* 52 */ {Glyph::Buttons, 5, kPanelGrey},
    /* 53 */ {Glyph::Buttons, 7, kPanelGrey},
    /* 54 */ {Glyph::Buttons, 8, kPanelGrey},
    /* 55 */ {Glyph::Multisensor, 2, kSensorPurple},
    /* 56 */ {Glyph::Buttons, 8, kLoadBlue},
    /* 57 */ {Glyph::Buttons, 4, kLoadBlue},
    /* 58 */ {Glyph::LedDriver, 0, kLoadBlue},
    /* 59 */ {Glyph::Pir, 0, kSensorPurple},
    /* 60 */ {Glyph::Microwave, 0, kSensorPurple},
    /* 61 */ {Glyph::Microwave, 1, kSensorPurple},
    /* 62 */ {Glyph::SwitchInterface, 0, kInputBrown},
    /* 63 */ {Glyph::Pir, 1, kSensorPurple},
    /* 64 */ {Glyph::Pir, 2, kSensorPurple},
    /* 65 */ {Glyph::Pir, 3, kSensorPurple},
    /* 66 */ {Glyph::Gateway, 0, kRadioTeal},
    /* 67 */ {Glyph::Rocker, 0, kRadioTeal},
    /* 68 */ {Glyph::Rocker, 1, kRadioTeal},
    /* 69 */ {Glyph::Buttons, 10, kRadioTeal},
    /* 70 */ {Glyph::Buttons, 2, kRadioTeal},
    /* 71 */ {Glyph::Buttons, 3, kRadioTeal},
    /* 72 */ {Glyph::Buttons, 4, kRadioTeal},
    /* 73 */ {Glyph::Buttons, 5, kRadioTeal},
    /* 74 */ {Glyph::Buttons, 7, kRadioTeal},
    /* 75 */ {Glyph::Buttons, 9, kRadioTeal},
    /* 76 */ {Glyph::Buttons, 10, kPanelGrey},
    /* 77 */ {Glyph::Pellavine, 0, kDimmerOrange},
    /* 78 */ {Glyph::Pellavine, 1, kDimmerOrange},
    /* 79 */ {Glyph::Pellavine, 2, kDimmerOrange},
    /* 80 */ {Glyph::Pir, 0, kLoadBlue},
    /* 81 */ {Glyph::Multisensor, 0, kLoadBlue},
    /* 82 */ {Glyph::Pir, 1, kLoadBlue},
    /* 83 */ {Glyph::Multisensor, 1, kLoadBlue},
}};

// The factors are percentages: 150 divides the brightness by 1.5 and 160 multiplies it by 1.6. One
// hue thus gives a body colour, its outline and its highlight.
QColor Darker(QColor c) { return c.darker(150); }
QColor Lighter(QColor c) { return c.lighter(160); }

// Takes the body's own colour and darkens it itself, so callers do not pass a darkened one. The
// width is in grid units: 0.8 is 0.8 pixels at size 16 and 1.6 at size 32.
QPen Outline(QColor c, double width = 0.8) {
    QPen pen(Darker(c), width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// Leaves its pen and brush set on the painter, as Housing and Dot do, so a caller that goes on
// drawing must set its own again.
void FillBody(QPainter& p, const QRectF& r, QColor c, double radius = 1.5) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, Lighter(c));
    g.setColorAt(1, c);
    p.setPen(Outline(c));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
}

// A device housing: a light case with a coloured band, as the product range looks.
void Housing(QPainter& p, const QRectF& r, QColor c) {
    p.setPen(Outline(QColor(0x80, 0x88, 0x90)));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0xfa, 0xfa, 0xfa));
    g.setColorAt(1, QColor(0xd8, 0xdc, 0xe0));
    p.setBrush(g);
    p.drawRoundedRect(r, 1.4, 1.4);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The band is inset by 0.6 to stay within the outline and ends 2.6 below the top of the case.
    // Whatever is drawn on the housing should start lower than that.
    p.drawRect(QRectF(r.left() + 0.6, r.top() + 0.6, r.width() - 1.2, 2.0));
}

void Dot(QPainter& p, QPointF c, double radius, QColor colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(c, radius, radius);
}

// Count must be at least 1, because the number of rows made from it is a divisor. More than five
// keys go into two columns, and an odd count leaves the last cell empty: 7 keys make 4 rows.
void DrawButtons(QPainter& p, int count, QColor c) {
    const QRectF body(2.5, 1, 11, 14);
    Housing(p, body, c);
    const int columns = count > 5 ? 2 : 1;
    const int rows = (count + columns - 1) / columns;
    const double top = 4.0;
    // The keys share the space from y = 4 to 14. For 7 keys h is 10 / 4 = 2.5 and w is 9 / 2 =
    // 4.5; the margins taken off each key below leave the gaps.
    const double h = (body.bottom() - 1.0 - top) / rows;
    const double w = (body.width() - 2.0) / columns;
    for (int i = 0; i < count; ++i) {
        const int col = i % columns;
        const int row = i / columns;
        const QRectF key(body.left() + 1.0 + col * w + 0.3, top + row * h + 0.25, w - 0.6, h - 0.5);
        p.setPen(QPen(QColor(0x90, 0x98, 0xa0), 0.4));
        p.setBrush(QColor(0xf4, 0xf6, 0xf8));
        p.drawRoundedRect(key, 0.6, 0.6);
        // A key is h - 0.5 high and the dot 0.7 across, so at h = 1.2 the dot would just fill the
        // key. Lower keys go without.
        if (h > 1.2) Dot(p, QPointF(key.left() + 1.0, key.center().y()), 0.35, c);
    }
}

void DrawSensorDome(QPainter& p, QColor c, int variant) {
    // A ceiling disc with a lens.
    p.setPen(Outline(QColor(0x80, 0x88, 0x90)));
    p.setBrush(QColor(0xf2, 0xf3, 0xf5));
    p.drawEllipse(QRectF(1.5, 6.5, 13, 8));
    QRadialGradient lens(QPointF(7.3, 8.8), 4.5);
    lens.setColorAt(0, Lighter(c));
    lens.setColorAt(1, c);
    p.setPen(Outline(c));
    p.setBrush(lens);
    // Qt counts angles in sixteenths of a degree, so this is the upper half of the ellipse. Its
    // flat side lies at y = 8.5, on the disc.
    p.drawChord(QRectF(4, 4.5, 8, 8), 0, 180 * 16);
    // The marks add up: variant 1 has the red one, variant 2 the red and the green.
    if (variant >= 1) Dot(p, QPointF(3.8, 11.5), 0.7, Colour(kAlertRed));
    if (variant >= 2) Dot(p, QPointF(12.2, 11.5), 0.7, Colour(kRelayGreen));
}

// Draws count arcs with radii 2.4, 4.0, 5.6 and so on. The angles are in degrees, anticlockwise
// from three o'clock; a start of 30 with a span of 120 is centred on straight up.
void DrawWaves(QPainter& p, QPointF centre, QColor c, int count, double startAngle, double span) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, 0.9, Qt::SolidLine, Qt::RoundCap));
    for (int i = 1; i <= count; ++i) {
        const double r = 1.6 * i + 0.8;
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), static_cast<int>(startAngle * 16),
                  static_cast<int>(span * 16));
    }
}

// Size is in grid units and may be a fraction, which setPixelSize cannot take. The font is
// therefore fixed at 10 and the painter scaled by size / 10. Save and restore bring back the
// caller's scale, pen and font.
void DrawLetters(QPainter& p, const QRectF& r, const QString& text, QColor c, double size) {
    QFont f;
    f.setPixelSize(1);  // replaced below; pixel sizes below 1 are not allowed
    f.setBold(true);
    p.save();
    const double scale = size / 10.0;
    p.translate(r.center());
    p.scale(scale, scale);
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(c);
    // The box is r expressed in the scaled units, centred on the origin. With size 5 the scale is
    // 0.5, so a width of 13 becomes 26 and covers 13 again once drawn.
    const QRectF box(-r.width() / (2 * scale), -r.height() / (2 * scale), r.width() / scale,
                     r.height() / scale);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

// The corner cut is 3 units whatever the size of the page, so r must be clearly larger than that
// both ways.
void DrawPage(QPainter& p, const QRectF& r, QColor c) {
    QPainterPath page;
    page.moveTo(r.topLeft());
    page.lineTo(r.right() - 3, r.top());
    page.lineTo(r.right(), r.top() + 3);
    page.lineTo(r.bottomRight());
    page.lineTo(r.bottomLeft());
    page.closeSubpath();
    p.setPen(Outline(c));
    p.setBrush(QColor(0xff, 0xff, 0xff));
    p.drawPath(page);
    // Only the brush changes; the fold keeps the outline pen set for the page.
    p.setBrush(QColor(0xe4, 0xe8, 0xec));
    QPainterPath fold;
    fold.moveTo(r.right() - 3, r.top());
    fold.lineTo(r.right() - 3, r.top() + 3);
    fold.lineTo(r.right(), r.top() + 3);
    fold.closeSubpath();
    p.drawPath(fold);
}

void DrawFolder(QPainter& p, QColor c, bool open) {
    QPainterPath back;
    back.moveTo(1, 4);
    back.lineTo(6, 4);
    back.lineTo(7.5, 5.5);
    back.lineTo(15, 5.5);
    back.lineTo(15, 13.5);
    back.lineTo(1, 13.5);
    back.closeSubpath();
    p.setPen(Outline(c));
    // A little darker than the front, so that the back and its tab stand out behind it.
    p.setBrush(c.darker(110));
    p.drawPath(back);
    QLinearGradient g(0, 7, 0, 13.5);
    g.setColorAt(0, Lighter(c));
    g.setColorAt(1, c);
    p.setBrush(g);
    // Both fronts use the pen and the gradient set above. The open one leans to the right and
    // starts half a unit lower, which leaves more of the back in sight.
    if (open) {
        QPainterPath front;
        front.moveTo(3, 7.5);
        front.lineTo(15.5, 7.5);
        front.lineTo(13.5, 13.5);
        front.lineTo(1, 13.5);
        front.closeSubpath();
        p.drawPath(front);
    } else {
        p.drawRect(QRectF(1, 7, 14, 6.5));
    }
}

// The trees' own items: the network, groups and folders, an unknown device, a
// sub-device, a scene value and the removable mark.
void DrawTreeGlyph(QPainter& p, Glyph glyph, QColor c, int v) {
    // What v means differs from glyph to glyph, here and in the other family drawers. A glyph
    // without a case draws nothing, and the check of kGlyphFamilies does not notice that, so a new
    // glyph needs a table row and a case.
    switch (glyph) {
    case Glyph::Network: {
        // The DALI line: two wires with devices hanging from them.
        p.setPen(QPen(Darker(c), 1.0, Qt::SolidLine, Qt::RoundCap));
        // The lines come first and end half a unit inside the boxes, which then cover their ends.
        p.drawLine(QPointF(1, 4), QPointF(15, 4));
        p.drawLine(QPointF(8, 4), QPointF(8, 8));
        p.drawLine(QPointF(3, 4), QPointF(3, 10));
        p.drawLine(QPointF(13, 4), QPointF(13, 10));
        FillBody(p, QRectF(1, 9.5, 4, 4), Colour(kDimmerOrange), 0.8);
        FillBody(p, QRectF(6, 7.5, 4, 4), c, 0.8);
        FillBody(p, QRectF(11, 9.5, 4, 4), Colour(kRelayGreen), 0.8);
        break;
    }
    case Glyph::Group:
        DrawFolder(p, Colour(kFolderYellow), false);
        // Variant 0 ignores the hue it is given. Device image 1 passes the folder's own yellow, in
        // which the dot would be lost.
        Dot(p, QPointF(8, 10.2), 2.0, v == 0 ? Colour(kLoadBlue) : c);
        break;
    case Glyph::Ungrouped:
        // The folder is grey whatever the hue; c colours only the dashed line.
        DrawFolder(p, QColor(0xc8, 0xcc, 0xd0), false);
        p.setPen(QPen(Darker(c), 1.0, Qt::DashLine));
        p.drawLine(QPointF(5, 10.2), QPointF(11, 10.2));
        break;
    case Glyph::Folder: DrawFolder(p, c, v != 0); break;
    case Glyph::Unknown:
        FillBody(p, QRectF(2, 2, 12, 12), QColor(0xb0, 0xb6, 0xbc));
        DrawLetters(p, QRectF(2, 2, 12, 12), QStringLiteral("?"), Qt::white, 10);
        break;
    case Glyph::Input: {
        // A sub-device: a small terminal with its kind.
        Dot(p, QPointF(3, 8), 1.4, QColor(0x90, 0x98, 0xa0));
        p.setPen(QPen(QColor(0x90, 0x98, 0xa0), 0.9));
        p.drawLine(QPointF(4.4, 8), QPointF(6.5, 8));
        FillBody(p, QRectF(6.5, 3.5, 8.5, 9), c, 1.2);
        // Variant 0 is the one with letters, set smaller so that both fit in the body. Other
        // variants show their own number.
        DrawLetters(p, QRectF(6.5, 3.5, 8.5, 9), v == 0 ? QStringLiteral("IR") : QString::number(v),
                    Qt::white, v == 0 ? 5.5 : 7.5);
        break;
    }
    case Glyph::SceneValue: {
        p.setPen(Outline(c));
        // Variant 0 is filled in its hue and the others in grey; the outline keeps the hue in
        // both.
        p.setBrush(v == 0 ? Lighter(c) : QColor(0xe8, 0xea, 0xec));
        p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(v == 0 ? c : QColor(0xb0, 0xb6, 0xbc));
        const std::array<double, 4> levels{3, 5.5, 8, 4.5};
        for (std::size_t i = 0; i < levels.size(); ++i) {
            // The bars stand on y = 12 and grow upwards, so the top is 12 minus the level: the
            // level of 8 starts at y = 4, below the frame's top at 3. A step of 2.6 and a width of
            // 1.8 leave gaps of 0.8.
            p.drawRect(QRectF(3 + 2.6 * static_cast<double>(i), 12 - levels[i], 1.8, levels[i]));
        }
        break;
    }
    case Glyph::Removable: {
        // The overlay: a small red unplug mark in the lower left corner.
        Dot(p, QPointF(4, 12), 3.2, QColor(0xff, 0xff, 0xff));
        // The white disc beneath is 0.6 larger all round and leaves a rim that sets the mark off
        // from the picture it is laid over.
        Dot(p, QPointF(4, 12), 2.6, c);
        p.setPen(QPen(Qt::white, 1.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2.8, 10.8), QPointF(5.2, 13.2));
        p.drawLine(QPointF(5.2, 10.8), QPointF(2.8, 13.2));
        break;
    }
    default: break;
    }
}

// The load interfaces.
void DrawLoadGlyph(QPainter& p, Glyph glyph, QColor c, int v) {
    switch (glyph) {
    case Glyph::Ballast: {
        // A tube in its ballast box.
        FillBody(p, QRectF(1.5, 8.5, 13, 5), c);
        p.setPen(QPen(QColor(0xff, 0xff, 0xff), 0.6));
        for (double x = 4; x < 13; x += 2.5) p.drawLine(QPointF(x, 9.8), QPointF(x, 12.2));
        QLinearGradient tube(0, 3, 0, 7);
        tube.setColorAt(0, QColor(0xff, 0xff, 0xf0));
        tube.setColorAt(1, QColor(0xf0, 0xe0, 0x90));
        p.setPen(Outline(QColor(0xb0, 0xa0, 0x50)));
        p.setBrush(tube);
        p.drawRoundedRect(QRectF(1, 3, 14, 4), 2, 2);
        // The second tube reuses the pen and brush of the first. It lies above the start of the
        // gradient and so gets only its light end.
        if (v >= 1) p.drawRoundedRect(QRectF(1, 0.5, 14, 2.2), 1.1, 1.1);
        if (v == 2) DrawLetters(p, QRectF(1.5, 8.5, 13, 5), QStringLiteral("4"), Qt::white, 5);
        break;
    }
    case Glyph::Emergency:
        FillBody(p, QRectF(1.5, 3, 13, 10), c);
        DrawLetters(p, QRectF(1.5, 3, 13, 10), QStringLiteral("E"), Qt::white, 9);
        break;
    case Glyph::Lamp: {
        QRadialGradient bulb(QPointF(7, 5.5), 5);
        bulb.setColorAt(0, QColor(0xff, 0xff, 0xe0));
        // The variant alone sets the colour here; the hue of a lamp's table row has no effect.
        bulb.setColorAt(1, v == 0 ? QColor(0xf5, 0xd5, 0x50) : QColor(0xf0, 0xa0, 0x40));
        p.setPen(Outline(QColor(0xb0, 0x90, 0x30)));
        p.setBrush(bulb);
        p.drawEllipse(QRectF(3.5, 1, 9, 9));
        FillBody(p, QRectF(5.5, 9.8, 5, 4.2), QColor(0x9a, 0xa0, 0xa8), 0.6);
        p.setPen(QPen(QColor(0x60, 0x66, 0x70), 0.5));
        p.drawLine(QPointF(5.5, 11.2), QPointF(10.5, 11.2));
        p.drawLine(QPointF(5.5, 12.6), QPointF(10.5, 12.6));
        break;
    }
    case Glyph::Dimmer: {
        Housing(p, QRectF(1.5, 1.5, 13, 13), c);
        QRadialGradient knob(QPointF(7.2, 8.2), 5);
        knob.setColorAt(0, Lighter(c));
        knob.setColorAt(1, c);
        p.setPen(Outline(c));
        p.setBrush(knob);
        p.drawEllipse(QPointF(8, 9), 4.2, 4.2);
        // The pointer takes five positions, 0.6 radians apart. Since y grows downwards, negative
        // angles point up: variant 2 gives -1.0 and a tip near (9.7, 6.3).
        const double angle = (v % 5) * 0.6 - 2.2;
        p.setPen(QPen(Qt::white, 1.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 9), QPointF(8 + 3.2 * std::cos(angle), 9 + 3.2 * std::sin(angle)));
        // From variant 5 on the pointer positions repeat and the dots tell them apart: 7 looks
        // like 2 with a blue dot, and 8 like 3 with a blue and a green one.
        if (v >= 5) Dot(p, QPointF(3.2, 13), 0.8, Colour(kLoadBlue));
        if (v >= 8) Dot(p, QPointF(12.8, 13), 0.8, Colour(kRelayGreen));
        break;
    }
    case Glyph::Converter: {
        Housing(p, QRectF(1.5, 2, 13, 12), c);
        static const std::array<QString, 3> labels{QStringLiteral("1-10"), QStringLiteral("DIN"),
                                                   QStringLiteral("TR")};
        // The remainder keeps a large v within the three labels, but v must not be negative, as
        // the cast would turn it into a huge index. The first label is the longest and is set
        // smaller.
        DrawLetters(p, QRectF(1.5, 5, 13, 8), labels[static_cast<std::size_t>(v % 3)], Darker(c),
                    v == 0 ? 5.0 : 6.0);
        break;
    }
    case Glyph::Relay: {
        Housing(p, QRectF(1.5, 2, 13, 12), c);
        p.setPen(QPen(Darker(c), 1.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 10.5), QPointF(6, 10.5));
        // The lever ends 3.5 above the right-hand contact, which shows the relay open.
        p.drawLine(QPointF(6, 10.5), QPointF(10, 7.0));
        p.drawLine(QPointF(10, 10.5), QPointF(12.5, 10.5));
        Dot(p, QPointF(6, 10.5), 0.9, Darker(c));
        Dot(p, QPointF(10, 10.5), 0.9, Darker(c));
        // The row of marks tells variants apart: none for 0, up to three for 3, and none again for
        // 4.
        for (int i = 0; i < v % 4; ++i) Dot(p, QPointF(4 + 2.2 * i, 13), 0.5, c);
        break;
    }
    case Glyph::LedDriver: {
        Housing(p, QRectF(1.5, 6, 13, 8), c);
        QRadialGradient led(QPointF(8, 3.5), 3);
        led.setColorAt(0, QColor(0xff, 0xff, 0xff));
        led.setColorAt(1, QColor(0x70, 0xc8, 0xff));
        p.setPen(Outline(c));
        p.setBrush(led);
        p.drawChord(QRectF(5, 0.8, 6, 7), 0, 180 * 16);
        // Continues the lens downwards: the chord is flat at y = 0.8 + 3.5 = 4.3, where this strip
        // begins.
        p.drawRect(QRectF(5, 4.3, 6, 1.2));
        DrawLetters(p, QRectF(1.5, 8, 13, 6), QStringLiteral("LED"), Darker(c), 5);
        break;
    }
    case Glyph::Blind: {
        p.setPen(Outline(c));
        p.setBrush(QColor(0xf4, 0xf6, 0xf8));
        p.drawRect(QRectF(2, 1.5, 12, 13));
        p.setBrush(Lighter(c));
        // Gives five slats, at 2.5, 4.5, 6.5, 8.5 and 10.5. The last ends at 11.8, just above the
        // cord drawn from 12.
        for (double y = 2.5; y < 11; y += 2) p.drawRect(QRectF(2.5, y, 11, 1.3));
        p.setPen(QPen(Darker(c), 0.8));
        p.drawLine(QPointF(8, 12), QPointF(8, 14));
        break;
    }
    case Glyph::Controller: {
        FillBody(p, QRectF(3, 3, 10, 10), c, 1);
        p.setPen(QPen(QColor(0x80, 0x88, 0x90), 0.8));
        // Four pins on each side, at x = 4.5, 6.8, 9.1 and 11.4.
        for (double x = 4.5; x < 12; x += 2.3) {
            p.drawLine(QPointF(x, 1), QPointF(x, 3));
            p.drawLine(QPointF(x, 13), QPointF(x, 15));
        }
        // Shows the last digit of 883 + v: variant 0 gives 3 and variant 2 gives 5. Variant 4
        // would give 7 and is set to 4 instead.
        DrawLetters(p, QRectF(3, 3, 10, 10), v == 4 ? QStringLiteral("4") : QString::number(883 + v).right(1),
                    Qt::white, 7);
        break;
    }
    default: break;
    }
}

// The control panels: keys, sliders, the rotary, the IR receiver, rockers and
// the Pellavine range.
void DrawPanelGlyph(QPainter& p, Glyph glyph, QColor c, int v) {
    switch (glyph) {
    // The variant is the number of keys, so it must not be 0 for this glyph.
    case Glyph::Buttons: DrawButtons(p, v, c); break;
    case Glyph::Slider: {
        Housing(p, QRectF(2.5, 1, 11, 14), c);
        for (int i = 0; i < v; ++i) {
            // A single slider sits in the middle and two sit at 6 and 10. A third would fall at
            // 14, outside the housing, which ends at 13.5.
            const double x = v == 1 ? 8 : 6 + 4 * i;
            p.setPen(QPen(QColor(0x50, 0x58, 0x60), 0.9));
            p.drawLine(QPointF(x, 4.5), QPointF(x, 13));
            // Each handle is 3 units lower than the one before, so that two sliders do not look
            // alike.
            FillBody(p, QRectF(x - 1.6, 6 + 3 * i, 3.2, 2.2), c, 0.5);
        }
        break;
    }
    case Glyph::Rotary: {
        Housing(p, QRectF(1.5, 1, 13, 14), c);
        QRadialGradient knob(QPointF(7, 8), 6);
        knob.setColorAt(0, QColor(0xfa, 0xfa, 0xfa));
        knob.setColorAt(1, QColor(0xa0, 0xa8, 0xb0));
        p.setPen(Outline(c));
        p.setBrush(knob);
        p.drawEllipse(QPointF(8, 9), 4.8, 4.8);
        Dot(p, QPointF(8, 5.5), 0.8, c);
        break;
    }
    case Glyph::IrReceiver: {
        Housing(p, QRectF(3, 6, 10, 8.5), c);
        Dot(p, QPointF(8, 10.5), 2, QColor(0x40, 0x10, 0x10));
        DrawWaves(p, QPointF(8, 6.5), c, 2, 30, 120);
        break;
    }
    case Glyph::Rocker: {
        Housing(p, QRectF(2.5, 1.5, 11, 13), c);
        p.setPen(QPen(QColor(0x90, 0x98, 0xa0), 0.5));
        p.setBrush(QColor(0xf6, 0xf8, 0xfa));
        // Variant 0 is one wide key with a line across it; any other is two narrow keys side by
        // side.
        if (v == 0) {
            p.drawRoundedRect(QRectF(4, 4.5, 8, 8.5), 0.8, 0.8);
            p.drawLine(QPointF(4, 8.75), QPointF(12, 8.75));
        } else {
            p.drawRoundedRect(QRectF(4, 4.5, 3.7, 8.5), 0.8, 0.8);
            p.drawRoundedRect(QRectF(8.3, 4.5, 3.7, 8.5), 0.8, 0.8);
        }
        break;
    }
    case Glyph::Pellavine: {
        static const std::array<std::array<QRgb, 3>, 3> colours{{
            {qRgb(0xff, 0xf4, 0xd0), qRgb(0xf0, 0xd0, 0x70), qRgb(0xc0, 0x90, 0x30)},
            {qRgb(0xff, 0xc8, 0x80), qRgb(0xff, 0xff, 0xff), qRgb(0xa0, 0xd0, 0xff)},
            {qRgb(0xff, 0x50, 0x50), qRgb(0x50, 0xd0, 0x50), qRgb(0x50, 0x70, 0xff)},
        }};
        // The variant picks a set of three colours and the hue is not used. As with the
        // converter's labels, v must not be negative.
        const auto& set = colours[static_cast<std::size_t>(v % 3)];
        const std::array<QPointF, 3> at{QPointF(8, 5.5), QPointF(5, 10.5), QPointF(11, 10.5)};
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (std::size_t i = 0; i < 3; ++i) {
            QColor fill = QColor::fromRgb(set[i]);
            // The circles overlap, with centres about 6 apart and a radius of 4, so a little
            // transparency lets the lower ones show through.
            fill.setAlpha(210);
            p.setPen(QPen(QColor(0x70, 0x70, 0x70), 0.5));
            p.setBrush(fill);
            p.drawEllipse(at[i], 4, 4);
        }
        break;
    }
    default: break;
    }
}

// The sensors.
void DrawSensorGlyph(QPainter& p, Glyph glyph, QColor c, int v) {
    switch (glyph) {
    case Glyph::Multisensor: DrawSensorDome(p, c, v); break;
    case Glyph::Pir: {
        // The dome is drawn as variant 0 because its dots belong to the multisensor. The variants
        // of this glyph get their own marks below: letters, a bar at the left edge, or a dot on
        // top.
        DrawSensorDome(p, c, 0);
        p.setPen(QPen(Darker(c), 0.6));
        for (int i = 0; i < 3; ++i) p.drawLine(QPointF(5.5 + 1.5 * i, 6.3), QPointF(5.5 + 1.5 * i, 8.5));
        if (v == 1) DrawLetters(p, QRectF(0, 0, 16, 5), QStringLiteral("HB"), Darker(c), 4.5);
        if (v == 2) {
            p.setPen(QPen(Darker(c), 1.0));
            p.drawLine(QPointF(1, 1), QPointF(1, 15));
        }
        if (v == 3) Dot(p, QPointF(8, 2.5), 1.5, Darker(c));
        break;
    }
    case Glyph::Microwave: {
        // The rotation must not outlast this case, hence the save and restore around it.
        p.save();
        if (v == 1) {
            // Moves the grid's centre to the origin and back, so the turn is about (8, 8) and not
            // the top left corner. Minus 20 degrees turns anticlockwise and lifts the side with
            // the waves.
            p.translate(8, 8);
            p.rotate(-20);
            p.translate(-8, -8);
        }
        FillBody(p, QRectF(2, 9, 8, 5), c, 1);
        DrawWaves(p, QPointF(9.5, 11.5), Darker(c), 3, -60, 120);
        p.restore();
        break;
    }
    default: break;
    }
}

// The input units, the switch interface and the radio gateway.
void DrawInterfaceGlyph(QPainter& p, Glyph glyph, QColor c, int v) {
    switch (glyph) {
    case Glyph::InputUnit: {
        Housing(p, QRectF(1.5, 3, 13, 10), c);
        // At least one terminal is drawn, even for variant 0.
        const int inputs = std::max(1, v);
        for (int i = 0; i < inputs; ++i) {
            // Spreads the terminals evenly from 3.4 to 12.6, which is centred on 8. Four inputs
            // give 3.4, 6.47, 9.53 and 12.6. A single input has no gap to divide by, so the
            // divisor is held at 1 and the terminal goes to the middle on the next line.
            const double x = 3.4 + i * (9.2 / std::max(1, inputs - 1 == 0 ? 1 : inputs - 1));
            const double cx = inputs == 1 ? 8 : x;
            p.setPen(QPen(QColor(0x60, 0x66, 0x70), 0.5));
            p.setBrush(QColor(0xb8, 0xbe, 0xc4));
            p.drawEllipse(QPointF(cx, 10), 0.9, 0.9);
            p.setPen(QPen(c, 0.7));
            // The lead starts at the lower edge of its terminal and runs to y = 15, beyond the
            // housing's edge at 13.
            p.drawLine(QPointF(cx, 10.9), QPointF(cx, 15));
        }
        break;
    }
    case Glyph::SwitchInterface: {
        Housing(p, QRectF(1.5, 3, 13, 10), c);
        FillBody(p, QRectF(5, 7, 6, 4), QColor(0xf0, 0xf0, 0xf0), 0.8);
        FillBody(p, QRectF(5.5, 7.5, 2.5, 3), c, 0.5);
        break;
    }
    case Glyph::Gateway: {
        Housing(p, QRectF(2, 7, 12, 7.5), c);
        p.setPen(QPen(Darker(c), 1.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11, 7), QPointF(11, 2.5));
        // Starts at 0 and spans 180 degrees, so the arcs stand over the tip of the mast.
        DrawWaves(p, QPointF(11, 2.5), c, 2, 0, 180);
        Dot(p, QPointF(5, 11), 0.8, Colour(kRelayGreen));
        break;
    }
    default: break;
    }
}

// The commands.
void DrawCommandGlyph(QPainter& p, Glyph glyph, QColor c, int /*v*/) {
    switch (glyph) {
    case Glyph::New:
        DrawPage(p, QRectF(3, 1, 10, 14), c);
        Dot(p, QPointF(12, 12), 2.6, Colour(kRelayGreen));
        p.setPen(QPen(Qt::white, 1.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 10.5), QPointF(12, 13.5));
        p.drawLine(QPointF(10.5, 12), QPointF(13.5, 12));
        break;
    case Glyph::Open:
        DrawFolder(p, c, true);
        p.setPen(QPen(Colour(kLoadBlue), 1.1, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(8, 0.8, 6, 6), 0, 180 * 16);
        // The arc starts at (14, 3.8), and both strokes of the arrow head leave from that point.
        // Moving the arc means moving them too.
        p.drawLine(QPointF(14, 3.8), QPointF(15, 2.6));
        p.drawLine(QPointF(14, 3.8), QPointF(12.8, 3.0));
        break;
    case Glyph::Save: {
        FillBody(p, QRectF(1.5, 1.5, 13, 13), c, 1);
        // The three panels are told apart by fill alone; an outline would be too heavy at this
        // size.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xff, 0xff));
        p.drawRect(QRectF(4, 1.5, 8, 5));
        p.setBrush(QColor(0xd8, 0xdc, 0xe0));
        p.drawRect(QRectF(4, 9, 8, 5.5));
        p.setBrush(Darker(c));
        p.drawRect(QRectF(9.5, 2.2, 1.5, 3.5));
        break;
    }
    case Glyph::Delete:
        p.setPen(QPen(c, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case Glyph::Cut: {
        p.setPen(QPen(QColor(0x80, 0x88, 0x90), 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 1.5), QPointF(10, 10));
        p.drawLine(QPointF(11, 1.5), QPointF(6, 10));
        p.setPen(QPen(c, 1.3));
        // Leaves the rings open, so the blades are not painted over.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(5, 12.5), 2.2, 2.2);
        p.drawEllipse(QPointF(11, 12.5), 2.2, 2.2);
        break;
    }
    case Glyph::Copy:
        DrawPage(p, QRectF(1.5, 1, 8.5, 10.5), c);
        // Drawn second, so its white fill hides the part of the first page that it overlaps.
        DrawPage(p, QRectF(6, 4.5, 8.5, 10.5), c);
        break;
    case Glyph::Paste: {
        FillBody(p, QRectF(2, 2.5, 10, 12), c, 1);
        FillBody(p, QRectF(4.5, 1, 5, 3), QColor(0xa0, 0xa8, 0xb0), 0.8);
        DrawPage(p, QRectF(7, 6, 7.5, 9), Colour(kNeutral));
        break;
    }
    case Glyph::Refresh: {
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The two arcs run from 30 to 180 and from 210 to 360 degrees. The gaps of 30 degrees
        // between them make room for the heads.
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 150 * 16);
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 210 * 16, 150 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        QPolygonF head1{QPointF(13.5, 2.5), QPointF(13.8, 7), QPointF(9.8, 5.6)};
        // This is head1 turned by half a turn about (8, 8): each coordinate is 16 minus the
        // other's. Change the two together.
        QPolygonF head2{QPointF(2.5, 13.5), QPointF(2.2, 9), QPointF(6.2, 10.4)};
        p.drawPolygon(head1);
        p.drawPolygon(head2);
        break;
    }
    case Glyph::History: {
        FillBody(p, QRectF(1.5, 1.5, 13, 13), QColor(0xf4, 0xf6, 0xf8), 1);
        p.setPen(QPen(c, 0.9));
        for (double y = 4.5; y < 13; y += 2.2) p.drawLine(QPointF(3.5, y), QPointF(12.5, y));
        p.setPen(QPen(Colour(kDimmerOrange), 0.9));
        // Paints over the left part of the third line, at 4.5 + 2 * 2.2 = 8.9. It has to follow
        // any change to the spacing above.
        p.drawLine(QPointF(3.5, 8.9), QPointF(9.5, 8.9));
        break;
    }
    case Glyph::CheckLoads: {
        QRadialGradient bulb(QPointF(7, 5.5), 5);
        bulb.setColorAt(0, QColor(0xff, 0xff, 0xe0));
        bulb.setColorAt(1, QColor(0xf5, 0xd5, 0x50));
        p.setPen(Outline(QColor(0xb0, 0x90, 0x30)));
        p.setBrush(bulb);
        // The bulb of the lamp glyph moved 1.5 to the left, to leave room for the badge at the
        // lower right.
        p.drawEllipse(QRectF(2, 1, 9, 9));
        FillBody(p, QRectF(4, 9.8, 5, 3.5), QColor(0x9a, 0xa0, 0xa8), 0.6);
        Dot(p, QPointF(12, 11.5), 3.2, Colour(kRelayGreen));
        p.setPen(QPen(Qt::white, 1.1, Qt::SolidLine, Qt::RoundCap));
        // The two strokes share the point (11.7, 12.8), and the round caps hide the joint.
        p.drawLine(QPointF(10.6, 11.6), QPointF(11.7, 12.8));
        p.drawLine(QPointF(11.7, 12.8), QPointF(13.6, 10.4));
        break;
    }
    default: break;
    }
}

// The status strip's online and offline plugs.
void DrawStatusGlyph(QPainter& p, Glyph glyph, QColor /*c*/, int /*v*/) {
    switch (glyph) {
    case Glyph::OnlinePlug:
    case Glyph::OfflinePlug: {
        // The glyph alone decides the colour, so the hue in a status picture has no effect. The
        // sign differs as well, a tick or a bar, so the state can be told without colour.
        const bool online = glyph == Glyph::OnlinePlug;
        QRadialGradient g(QPointF(6.5, 6), 7);
        const QColor base = online ? QColor(0x2e, 0xa0, 0x43) : QColor(0xa0, 0xa6, 0xac);
        g.setColorAt(0, base.lighter(150));
        g.setColorAt(1, base);
        p.setPen(Outline(base));
        p.setBrush(g);
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap));
        if (online) {
            p.drawLine(QPointF(5.2, 8.2), QPointF(7.2, 10.2));
            p.drawLine(QPointF(7.2, 10.2), QPointF(11, 5.8));
        } else {
            p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
        }
        break;
    }
    default: break;
    }
}

using GlyphDrawer = void (*)(QPainter& p, Glyph glyph, QColor c, int v);

// The lookup goes by position and does not read glyph; the field is there so that InGlyphOrder can
// compare each row with its place.
struct GlyphFamily {
    Glyph glyph;
    GlyphDrawer draw;  // null: nothing is drawn
};

// Each glyph's family drawer, in the order of Glyph.
constexpr auto kGlyphFamilies = std::to_array<GlyphFamily>({
    {Glyph::Network, DrawTreeGlyph},        {Glyph::Group, DrawTreeGlyph},
    {Glyph::Ungrouped, DrawTreeGlyph},      {Glyph::Folder, DrawTreeGlyph},
    {Glyph::Ballast, DrawLoadGlyph},        {Glyph::Emergency, DrawLoadGlyph},
    {Glyph::Lamp, DrawLoadGlyph},           {Glyph::Dimmer, DrawLoadGlyph},
    {Glyph::Converter, DrawLoadGlyph},      {Glyph::Relay, DrawLoadGlyph},
    {Glyph::LedDriver, DrawLoadGlyph},      {Glyph::Blind, DrawLoadGlyph},
    {Glyph::Controller, DrawLoadGlyph},     {Glyph::Buttons, DrawPanelGlyph},
    {Glyph::Slider, DrawPanelGlyph},        {Glyph::Rotary, DrawPanelGlyph},
    {Glyph::IrReceiver, DrawPanelGlyph},    {Glyph::Multisensor, DrawSensorGlyph},
    {Glyph::Pir, DrawSensorGlyph},          {Glyph::Microwave, DrawSensorGlyph},
    {Glyph::InputUnit, DrawInterfaceGlyph}, {Glyph::SwitchInterface, DrawInterfaceGlyph},
    {Glyph::Gateway, DrawInterfaceGlyph},   {Glyph::Rocker, DrawPanelGlyph},
    {Glyph::Pellavine, DrawPanelGlyph},     {Glyph::Unknown, DrawTreeGlyph},
    {Glyph::Input, DrawTreeGlyph},          {Glyph::SceneValue, DrawTreeGlyph},
    {Glyph::Removable, DrawTreeGlyph},      {Glyph::New, DrawCommandGlyph},
    {Glyph::Open, DrawCommandGlyph},        {Glyph::Save, DrawCommandGlyph},
    {Glyph::Delete, DrawCommandGlyph},      {Glyph::Cut, DrawCommandGlyph},
    {Glyph::Copy, DrawCommandGlyph},        {Glyph::Paste, DrawCommandGlyph},
    {Glyph::Refresh, DrawCommandGlyph},     {Glyph::History, DrawCommandGlyph},
    {Glyph::CheckLoads, DrawCommandGlyph},  {Glyph::OnlinePlug, DrawStatusGlyph},
    {Glyph::OfflinePlug, DrawStatusGlyph},  {Glyph::Blank, nullptr},
});

// Requires row i to hold the glyph with value i, and Blank to be the last glyph. DrawGlyph relies
// on both when it indexes the table without a check of its own. A missing, swapped or doubled row
// fails the build.
constexpr bool InGlyphOrder() {
    for (std::size_t i = 0; i < kGlyphFamilies.size(); ++i)
        if (kGlyphFamilies[i].glyph != static_cast<Glyph>(i)) return false;
    return kGlyphFamilies.size() == static_cast<std::size_t>(Glyph::Blank) + 1;
}
static_assert(InGlyphOrder(), "every glyph has its family's drawer");

void DrawGlyph(QPainter& p, const Picture& pic) {
    // Blank has no drawer, so its picture stays transparent but still takes up its place in a
    // strip.
    if (const GlyphDrawer draw = kGlyphFamilies[static_cast<std::size_t>(pic.glyph)].draw)
        draw(p, pic.glyph, Colour(pic.hue), pic.variant);
}

QPixmap Draw(const Picture& pic, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // From here on the drawers work in grid units: at size 32 a unit is 2 pixels. They have no
    // need to know the size.
    p.scale(size / kGrid, size / kGrid);
    DrawGlyph(p, pic);
    return pm;
}

// A strip of square images. Drawn with their own alpha on a transparent
// ground; the image lists still take the mask colour out, so a strip on its
// mask colour loads the same.
QImage Strip(std::span<const Picture> pictures, int size) {
    // Painted in the premultiplied format, which suits blending, and converted at the end to plain
    // ARGB32 for the callers.
    QImage strip(size * static_cast<int>(pictures.size()), size, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // Picture i starts at x = i * size, so at size 16 picture 3 starts at 48. An image number
        // is therefore simply a position in the list.
        p.drawPixmap(static_cast<int>(i) * size, 0, Draw(pictures[i], size));
    }
    // The painter has to be finished with the strip before it is converted.
    p.end();
    return strip.convertToFormat(QImage::Format_ARGB32);
}

template <std::size_t N>
std::vector<Picture> ToolbarPictures(std::span<const int> rows, const std::array<ProductRow, N>& table) {
    std::vector<Picture> out;
    for (int r : rows) {
        // A separator has no image, so the pictures are numbered by button and not by entry in
        // rows. Any other value must be a valid row of the table, as it is not checked.
        if (r != kSeparator) out.push_back(table[static_cast<std::size_t>(r)].picture);
    }
    return out;
}

std::vector<Picture> MainToolbarPictures() {
    std::vector<Picture> out;
    for (int id : kMainToolbarButtons) {
        if (id == kSeparator) continue;
        // An id with no command or no picture is passed over and leaves no empty cell, so the
        // pictures after it move up. Code that numbers the buttons' images has to leave out the
        // same ids.
        if (const CommandRow* row = FindCommand(id); row && row->picture) out.push_back(*row->picture);
    }
    return out;
}

}  // namespace

// Gives nullopt for an id it does not know. The small and large ids of a toolbar share one list of
// pictures and differ only in cell size, so their image numbers agree.
std::optional<QImage> LoadBitmapResource(int id) {
    switch (id) {
    case IDB_DEVICE_IMAGES: return Strip(kDeviceImages, kImageListSize);
    case IDB_STATUS_IMAGES: {
        // The order fixes the image numbers: 0 is offline and 1 is online.
        const std::array<Picture, kStatusImageCount> status{
            {{Glyph::OfflinePlug, 0, kNeutral}, {Glyph::OnlinePlug, 0, kRelayGreen}}};
        return Strip(status, kImageListSize);
    }
    case IDR_TOOLBAR_MAIN_SMALL:
    case IDR_TOOLBAR_MAIN_LARGE:
        return Strip(MainToolbarPictures(), id == IDR_TOOLBAR_MAIN_SMALL ? kSmallButton : kLargeButton);
    case IDR_TOOLBAR_LOADS_SMALL:
    case IDR_TOOLBAR_LOADS_LARGE:
        return Strip(ToolbarPictures(kLoadToolbarRows, kLoadProductTable),
                     id == IDR_TOOLBAR_LOADS_SMALL ? kSmallButton : kLargeButton);
    case IDR_TOOLBAR_CONTROLS_SMALL:
    case IDR_TOOLBAR_CONTROLS_LARGE:
        return Strip(ToolbarPictures(kControlToolbarRows, kControlProductTable),
                     id == IDR_TOOLBAR_CONTROLS_SMALL ? kSmallButton : kLargeButton);
    default: return std::nullopt;
    }
}

// Looks among the commands first, then the load products, then the control products, and takes the
// first match. A command without a picture does not end the search. With no match the pixmap is
// null.
QPixmap CommandIcon(int commandId, int size) {
    if (const CommandRow* row = FindCommand(commandId); row && row->picture) return Draw(*row->picture, size);
    for (const ProductRow& row : kLoadProductTable) {
        if (row.commandId == commandId) return Draw(row.picture, size);
    }
    for (const ProductRow& row : kControlProductTable) {
        if (row.commandId == commandId) return Draw(row.picture, size);
    }
    return {};
}

QPixmap DeviceImage(int index, int size) {
    // Both ends are tested while index is still signed; after the cast a negative number would be
    // a huge one. Out of range gives a null pixmap.
    if (index < 0 || index >= kDeviceImageCount) return {};
    return Draw(kDeviceImages[static_cast<std::size_t>(index)], size);
}

}  // namespace res
