/*
 * Paints the faces' pictures in code and shares them through one store that counts holders by id,
 * so a picture lives from its first holder to its last. Repaint requests from any thread are
 * joined under a mutex and carried to the GUI thread by a posted wake, where the hook runs before
 * the widget is updated. Small helpers look up tooltip texts and start or kill the timers of a
 * face's window.
 */
#include "views/faces/face_support.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <utility>

namespace views {
namespace {

struct Held {
    int holders = 0;
    QPixmap picture;
};

// Built on first use and reached without a lock, so GUI thread only. Map nodes do not move, so a
// reference to one picture survives adding or erasing others.
std::map<int, Held>& PictureStore() {
    static std::map<int, Held> store;
    return store;
}

QPixmap Blank(int width, int height, const QColor& ground) {
    QPixmap pixmap(width, height);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(ground);
    return pixmap;
}

const QColor kDarkGrey(64, 64, 64);
const QColor kMidGrey(128, 128, 128);
const QColor kLightGrey(192, 192, 192);
const QColor kPaleGrey(224, 224, 224);

// A small raised or sunken button face with a coloured lamp in its middle.
QPixmap ButtonPicture(int width, int height, const QColor& lamp, bool sunken, bool cross = false) {
    QPixmap pixmap = Blank(width, height, kLightGrey);
    QPainter p(&pixmap);
    // Light top and left edges with dark bottom and right ones look raised; swapping the two
    // colours looks sunken.
    p.setPen(sunken ? kDarkGrey : Qt::white);
    p.drawLine(0, 0, width - 1, 0);
    p.drawLine(0, 0, 0, height - 1);
    p.setPen(sunken ? Qt::white : kDarkGrey);
    p.drawLine(0, height - 1, width - 1, height - 1);
    p.drawLine(width - 1, 0, width - 1, height - 1);
    // A default QColor is invalid, which gives a plain button without a lamp.
    if (lamp.isValid()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(kDarkGrey);
        p.setBrush(lamp);
        // For a 22 x 17 button the lamp is 17 - 7 = 10 across, placed at (6, 3).
        const int d = std::min(width, height) - 7;
        p.drawEllipse(QRect((width - d) / 2, (height - d) / 2, d, d));
    }
    if (cross) {
        p.setPen(QPen(kDarkGrey, 2));
        p.drawLine(6, 5, width - 7, height - 6);
        p.drawLine(width - 7, 5, 6, height - 6);
    }
    return pixmap;
}

// The sensor body: a pale housing with the lens and its rings.
QPixmap SensorBody() {
    QPixmap pixmap = Blank(75, 106, Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(kMidGrey);
    p.setBrush(kPaleGrey);
    p.drawRoundedRect(QRectF(1, 1, 73, 99), 8, 8);
    const QRectF lens(11, 28, 49, 49);
    p.setBrush(QColor(240, 240, 236));
    p.drawEllipse(lens);
    p.setBrush(Qt::NoBrush);
    // Insets of 6, 12 and 18 give three rings, 37, 25 and 13 across.
    for (int ring = 6; ring < 24; ring += 6) p.drawEllipse(lens.adjusted(ring, ring, -ring, -ring));
    p.setPen(kDarkGrey);
    p.drawText(QRectF(0, 82, 75, 14), Qt::AlignCenter, QStringLiteral("\u25CF  \u25CF"));
    return pixmap;
}

// The rotary knob from above: a dark ring with grips around a centre cap.
QPixmap Knob(bool centrePressed) {
    QPixmap pixmap = Blank(64, 64, Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(70, 70, 78));
    p.drawEllipse(QRectF(1, 1, 62, 62));
    p.setPen(QPen(QColor(110, 110, 120), 2));
    for (int i = 0; i < 24; ++i) {
        // Each grip starts from the unrotated state, otherwise the turns would add up. 24 steps of
        // 15 degrees close the circle.
        p.save();
        p.translate(32, 32);
        p.rotate(i * 15.0);
        p.drawLine(QPointF(0, -29), QPointF(0, -23));
        p.restore();
    }
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(centrePressed ? QColor(90, 90, 96) : QColor(150, 150, 158));
    p.drawEllipse(QRectF(16, 16, 32, 32));
    p.setPen(QPen(centrePressed ? QColor(60, 60, 60) : Qt::white, 1));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, hence
    // the factor 16. The highlight runs from 45 to 225 degrees when released and from -45 to 135
    // when pressed.
    p.drawArc(QRectF(19, 19, 26, 26), centrePressed ? -45 * 16 : 45 * 16, 180 * 16);
    return pixmap;
}

// A turn arrow on white, black where it shows: merged onto the knob it is
// white.
QPixmap Arrow(int width, int height, bool clockwise) {
    QPixmap pixmap = Blank(width, height, Qt::white);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The minimums keep small arrows visible. At 12 x 6 the shaft is 2 high, from y 2 to 4, and
    // the head is 4 long, from x 8 to the tip at 12.
    const int shaft = std::max(2, height / 3);
    const int head = std::max(3, width / 3);
    QPolygon arrow;
    if (clockwise) {
        arrow << QPoint(0, (height - shaft) / 2) << QPoint(width - head, (height - shaft) / 2)
              << QPoint(width - head, 0) << QPoint(width, height / 2) << QPoint(width - head, height)
              << QPoint(width - head, (height + shaft) / 2) << QPoint(0, (height + shaft) / 2);
    } else {
        arrow << QPoint(width, (height - shaft) / 2) << QPoint(head, (height - shaft) / 2) << QPoint(head, 0)
              << QPoint(0, height / 2) << QPoint(head, height) << QPoint(head, (height + shaft) / 2)
              << QPoint(width, (height + shaft) / 2);
    }
    p.drawPolygon(arrow);
    return pixmap;
}

// A round LED in its dark rim.
void DrawLed(QPainter& p, const QRectF& rect, const QColor& colour) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(kDarkGrey);
    p.setBrush(colour);
    p.drawEllipse(rect);
}

QPixmap Led(bool lit) {
    QPixmap pixmap = Blank(8, 8, Qt::white);
    QPainter p(&pixmap);
    // The half-pixel inset lets the one-pixel rim, centred on the ellipse's edge, fit exactly
    // within the 8 x 8 picture.
    DrawLed(p, QRectF(0.5, 0.5, 7, 7), lit ? QColor(255, 40, 20) : QColor(90, 30, 30));
    return pixmap;
}

QPixmap SliderTrack() {
    QPixmap pixmap = Blank(7, 74, Qt::white);
    QPainter p(&pixmap);
    // Black fills columns 2 to 4, the grey edges are columns 1 and 5, and columns 0 and 6 stay
    // white.
    p.fillRect(QRect(2, 0, 3, 74), Qt::black);
    p.setPen(kMidGrey);
    p.drawLine(1, 0, 1, 73);
    p.drawLine(5, 0, 5, 73);
    return pixmap;
}

QPixmap SliderKnob(bool lit) {
    QPixmap pixmap = Blank(20, 20, kLightGrey);
    QPainter p(&pixmap);
    p.setPen(Qt::white);
    p.drawLine(0, 0, 19, 0);
    p.drawLine(0, 0, 0, 19);
    p.setPen(kDarkGrey);
    p.drawLine(0, 19, 19, 19);
    p.drawLine(19, 0, 19, 19);
    p.setPen(kMidGrey);
    // Four grooves, at y 4, 7, 10 and 13; the LED is drawn afterwards so that it covers them.
    for (int y = 4; y < 16; y += 3) p.drawLine(3, y, 16, y);
    DrawLed(p, QRectF(7, 7, 6, 6), lit ? QColor(40, 220, 40) : QColor(30, 70, 30));
    return pixmap;
}

// The centre's cursor: a pointing finger on a transparent ground.
QPixmap PressCursor() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    QPainterPath hand;
    hand.addRoundedRect(QRectF(6, 0, 5, 16), 2.5, 2.5);
    hand.addRoundedRect(QRectF(4, 12, 16, 14), 4, 4);
    // Finger and palm overlap from y 12 to 16; simplifying joins them into one outline with no
    // line across the hand.
    p.drawPath(hand.simplified());
    return pixmap;
}

}  // namespace

CSharedPictures::CSharedPictures(std::initializer_list<int> ids) : ids_(ids) {
    for (int id : ids_) {
        Held& held = PictureStore()[id];
        // Only the first holder draws. An id listed twice in one set counts twice, and the
        // destructor releases it twice.
        if (held.holders++ == 0) held.picture = Draw(id);
    }
}

CSharedPictures::~CSharedPictures() {
    for (int id : ids_) {
        auto it = PictureStore().find(id);
        // The count drops once for each listed id, matching the constructor; at zero the entry and
        // its picture go.
        if (it != PictureStore().end() && --it->second.holders == 0) PictureStore().erase(it);
    }
}

const QPixmap& CSharedPictures::Get(int id) const {
    static const QPixmap none;
    // An id held only by another set still gives the null pixmap, so a face cannot come to rely on
    // a picture it does not keep alive. The returned reference is good while this set exists.
    if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) return none;
    auto it = PictureStore().find(id);
    return it == PictureStore().end() ? none : it->second.picture;
}

int CSharedPictures::Holders(int id) {
    // Uses find, since operator[] would add an empty entry just by asking.
    auto it = PictureStore().find(id);
    return it == PictureStore().end() ? 0 : it->second.holders;
}

QPixmap CSharedPictures::Draw(int id) {
    switch (id) {
    case 718: return SensorBody();
    case 737: return ButtonPicture(25, 17, QColor(), false);
    case 738: return ButtonPicture(25, 17, QColor(), true);
    case 735: return ButtonPicture(22, 17, QColor(40, 90, 40), false);    // presence: no detection
    case 755: return ButtonPicture(22, 17, QColor(60, 230, 60), false);   // presence: holding
    case 736: return ButtonPicture(22, 17, QColor(240, 160, 20), false);  // absence: dimmed hold
    case 756: return ButtonPicture(22, 17, QColor(90, 90, 90), false);
    case 757: return ButtonPicture(22, 17, QColor(220, 40, 30), false);  // absence: occupied
    case 758: return ButtonPicture(22, 17, QColor(250, 120, 20), false, true);
    case 760: return ButtonPicture(22, 17, QColor(110, 40, 30), false);  // linked sensors still occupied
    case 405: return Knob(false);
    case 406: return Knob(true);
    // The arrows 397 to 399 and 400 to 402 are mirrored pairs of the same three sizes.
    case 397: return Arrow(12, 6, true);
    case 398: return Arrow(16, 10, true);
    case 399: return Arrow(20, 18, true);
    case 400: return Arrow(12, 6, false);
    case 401: return Arrow(16, 10, false);
    case 402: return Arrow(20, 18, false);
    case 403: return Led(false);
    case 404: return Led(true);
    case 394: return SliderKnob(false);
    case 395: return SliderKnob(true);
    case 396: return SliderTrack();
    case 408: return PressCursor();
    // The constructor stores this null pixmap too, so an unknown id is still counted as held.
    default: return {};
    }
}

// ---- repaints from any thread ----

CAreaRepainter::CAreaRepainter(QWidget* widget, std::function<void()> onGuiThread)
    : widget_(widget), onGuiThread_(std::move(onGuiThread)), target_(*this) {
    // Bound in the body, once both the target and the poster have been constructed.
    poster_.Bind(&target_);
}

CAreaRepainter::~CAreaRepainter() { Unbind(); }

void CAreaRepainter::Unbind() {
    poster_.Unbind();
    // A delivery that still arrives finds no widget and stops before the hook.
    widget_ = nullptr;
}

void CAreaRepainter::Repaint(const QRect& area) {
    {
        std::lock_guard lock(mutex_);
        // The union is the bounding rectangle: 10 x 10 areas at x 0 and x 20 become one 30 x 10
        // area. It is stored before the wake, so the delivery finds it, and the lock is released
        // before posting.
        pending_ |= area;
    }
    (void)poster_.Wake();
}

bool CAreaRepainter::Target::event(QEvent* event) {
    // Only the poster's wake is handled here; other events keep QObject's handling.
    if (!CViewPoster::IsWake(event)) return QObject::event(event);
    owner_.Deliver();
    return true;
}

void CAreaRepainter::Deliver() {
    poster_.Delivered();
    QRect area;
    {
        std::lock_guard lock(mutex_);
        // Taking and clearing under one lock loses no request: an area added afterwards stays
        // pending for a later delivery.
        area = std::exchange(pending_, QRect());
    }
    if (!widget_) return;
    // Runs even when the joined area is empty, so an empty Repaint can still refresh what the hook
    // looks after. The update that follows only schedules painting.
    if (onGuiThread_) onGuiThread_();
    if (!area.isEmpty()) widget_->update(area);
}

QString CToolTable::Text(int id) const {
    auto it = tools_.find(id);
    // An unknown id gives a null string and adds no tool.
    return it == tools_.end() ? QString() : it->second.text;
}

int CWindowTimers::StartOneShot(int milliseconds) {
    // Qt's timer repeats until it is killed, so the one shot depends on the face calling Kill at
    // the first expiry. Without a window the result is 0, the same value Qt returns when no timer
    // could start.
    return window_ ? window_->startTimer(milliseconds, Qt::PreciseTimer) : 0;
}

void CWindowTimers::Kill(int id) {
    // Id 0 means that no timer was started, so a face may pass it without checking.
    if (window_ && id != 0) window_->killTimer(id);
}

}  // namespace views
