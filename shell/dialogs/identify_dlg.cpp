/*
 * Draws the device pictures in code and runs the modal dialog that alternates two of them while a
 * device identifies itself. A bitmap id is looked up in a table that gives the shape to draw and
 * whether its LED is lit. The dialog owns the timer and the widgets, and hands all bus work to its
 * procedure member. Device type and address must be set before Initialise, which opens the
 * procedure and starts the timer; each tick then advances the procedure and shows the picture it
 * selects. Closing stops the timer, ends the procedure and reports what could not be restored.
 */
#include "shell/dialogs/identify_dlg.h"
#include "shell/dialogs/dialog_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <array>

#include "shell/dialogs/dialog_pictures.h"
#include "shell/dialogs/dialog_units.h"
#include "shell/services/message_box.h"
#include "controls/common/static_text.h"

namespace shell {
namespace {

// The shapes that can be drawn. The switch in IdentifyPicture needs a case for each, or the
// picture would stay transparent.
enum class Look {
    Lamp,
    Rotary,
    Slider,
    DoubleSlider,
    Panel,
    CeilingSensor,
    IrReceiver,
    DinModule,
    WallSensor,
    Gateway,
    Generic
};

// A pair of bitmap ids sharing one shape: first is drawn unlit, second lit. The button count
// matters for Look::Panel alone.
struct PictureLook {
    int first;
    int second;
    Look look;
    int buttons;
};

// The position in a row decides what is lit, not the size of the id: the gateway's row holds 533
// then 532, so 532 is its lit picture. The ids of a pair need not be neighbours either, as 312 and
// 314 show. Each id stands in one row; if one were repeated, the later row would win the lookup.
constexpr std::array kLooks{
    PictureLook{332, 333, Look::Lamp, 0},          PictureLook{343, 344, Look::Rotary, 0},
    PictureLook{320, 321, Look::Slider, 0},        PictureLook{312, 314, Look::DoubleSlider, 0},
    PictureLook{322, 323, Look::Panel, 2},         PictureLook{324, 325, Look::Panel, 2},
    PictureLook{310, 311, Look::Panel, 5},         PictureLook{330, 331, Look::Panel, 8},
    PictureLook{335, 336, Look::CeilingSensor, 0}, PictureLook{326, 327, Look::IrReceiver, 0},
    PictureLook{782, 783, Look::DinModule, 0},     PictureLook{792, 793, Look::CeilingSensor, 0},
    PictureLook{500, 501, Look::Panel, 2},         PictureLook{502, 503, Look::Panel, 2},
    PictureLook{504, 505, Look::Panel, 5},         PictureLook{506, 507, Look::Panel, 7},
    PictureLook{508, 509, Look::Panel, 8},         PictureLook{510, 511, Look::Panel, 4},
    PictureLook{360, 361, Look::WallSensor, 0},    PictureLook{533, 532, Look::Gateway, 0},
    PictureLook{512, 513, Look::Panel, 10},        PictureLook{514, 515, Look::Panel, 2},
    PictureLook{516, 517, Look::Panel, 2},         PictureLook{518, 519, Look::Panel, 4},
    PictureLook{520, 521, Look::Panel, 5},         PictureLook{522, 523, Look::Panel, 7},
    PictureLook{524, 525, Look::Panel, 10},        PictureLook{526, 527, Look::Panel, 10},
    PictureLook{318, 319, Look::Generic, 0},
};

// The picture control and the text of template 305, in dialog units.
constexpr QRect kPictureDlu{7, 7, 51, 68};
constexpr QRect kTextDlu{68, 7, 153, 23};
// Only the width is given. The height follows from the picture and its margins: 7 + 68 + 7 = 82
// units.
constexpr int kDialogWidthDlu = 228;
constexpr int kButtonWidthDlu = 80;
constexpr int kButtonHeightDlu = 14;

const QColor kPlate(0xf4, 0xf3, 0xef);
const QColor kPlateEdge(0xb9, 0xb6, 0xae);
const QColor kShadow(0, 0, 0, 40);
const QColor kKey(0xe6, 0xe4, 0xde);
const QColor kKeyEdge(0xa4, 0xa1, 0x99);
const QColor kLedOff(0x6b, 0x6e, 0x70);
const QColor kLedOn(0x2f, 0xd1, 0x4a);
const QColor kLampOff(0xd9, 0xdc, 0xdf);
const QColor kLampOn(0xff, 0xe2, 0x6b);
const QColor kHousing(0x9a, 0xa3, 0xab);
const QColor kDark(0x3b, 0x40, 0x46);

// The glow reaches three times the LED's radius and goes down first, so that the LED itself is
// painted over its centre.
void Led(QPainter& p, QPointF at, qreal r, bool lit) {
    if (lit) pictures::DrawGlow(p, at, r * 3, kLedOn, 150);
    p.setPen(QPen(kDark, 0.6));
    p.setBrush(lit ? kLedOn : kLedOff);
    p.drawEllipse(at, r, r);
}

// The shadow is the same outline moved right and down. It has to be painted before the face, which
// then covers all of it but a rim at the lower right. The painter is left with the plate's pen and
// gradient, so a caller sets its own before drawing on.
void Plate(QPainter& p, const QRectF& r, qreal radius) {
    p.setPen(Qt::NoPen);
    p.setBrush(kShadow);
    p.drawRoundedRect(r.translated(1.5, 2), radius, radius);
    QLinearGradient face(r.topLeft(), r.bottomRight());
    face.setColorAt(0, kPlate.lighter(104));
    face.setColorAt(1, kPlate.darker(106));
    p.setBrush(face);
    p.setPen(QPen(kPlateEdge, 1));
    p.drawRoundedRect(r, radius, radius);
}

void DrawPanel(QPainter& p, const QRectF& area, int buttons, bool lit) {
    const QRectF plate = area.adjusted(4, 2, -4, -2);
    Plate(p, plate, 5);
    // Up to two buttons stand in one column, more in two. The row count rounds up: 5 buttons give
    // (5 + 2 - 1) / 2 = 3 rows, the last with one cell empty, while 2 buttons give 2 rows of one.
    const int columns = buttons > 2 ? 2 : 1;
    const int rows = (buttons + columns - 1) / columns;
    // The larger inset at the bottom keeps the keys clear of the infrared window, which begins 11
    // above the plate's lower edge.
    const QRectF keys = plate.adjusted(6, 6, -6, -16);
    const qreal w = keys.width() / columns;
    const qreal h = keys.height() / rows;
    for (int i = 0; i < buttons; ++i) {
        const int c = i % columns;
        const int r = i / columns;
        // Keys fill their cells row by row, each drawn 2 inside its cell, which leaves a gap of 4
        // between neighbours.
        const QRectF key(keys.left() + c * w + 2, keys.top() + r * h + 2, w - 4, h - 4);
        p.setPen(QPen(kKeyEdge, 0.8));
        p.setBrush(kKey);
        p.drawRoundedRect(key, 2, 2);
        Led(p, QPointF(key.right() - 4, key.top() + 4), 1.6, lit);
    }
    // The infrared window.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5a, 0x16, 0x1c));
    p.drawRoundedRect(QRectF(plate.center().x() - 7, plate.bottom() - 11, 14, 6), 2, 2);
}

// Sizes follow the area, so the bulb, its cap and the box keep their places at other picture
// sizes. Only the small insets and line gaps are fixed.
void DrawLamp(QPainter& p, const QRectF& area, bool lit) {
    const QPointF bulb(area.center().x(), area.top() + area.height() * 0.3);
    const qreal radius = area.width() * 0.26;
    if (lit) pictures::DrawGlow(p, bulb, radius * 2.2, QColor(255, 236, 140), 200);
    p.setPen(QPen(kKeyEdge, 1));
    p.setBrush(lit ? kLampOn : kLampOff);
    p.drawEllipse(bulb, radius, radius);
    // The cap begins at 0.85 of the radius, still inside the bulb, so that no gap opens between
    // the two round the curve.
    const QRectF cap(bulb.x() - radius * 0.45, bulb.y() + radius * 0.85, radius * 0.9, radius * 0.6);
    p.setBrush(kHousing);
    p.drawRect(cap);
    // The wires to the ballast.
    p.setPen(QPen(kDark, 1.2));
    // Needed before the box is drawn, as the wires end on its upper edge.
    const qreal boxTop = area.bottom() - area.height() * 0.3;
    p.drawLine(QPointF(cap.left() + 2, cap.bottom()), QPointF(cap.left() + 2, boxTop));
    p.drawLine(QPointF(cap.right() - 2, cap.bottom()), QPointF(cap.right() - 2, boxTop));
    const QRectF box(area.left() + 6, boxTop, area.width() - 12, area.height() * 0.26);
    Plate(p, box, 3);
    Led(p, QPointF(box.right() - 6, box.center().y()), 2, lit);
    p.setPen(QPen(kKeyEdge, 1));
    for (int i = 0; i < 3; ++i) {
        const qreal y = box.top() + 5 + i * 4;
        p.drawLine(QPointF(box.left() + 5, y), QPointF(box.right() - 14, y));
    }
}

void DrawRotary(QPainter& p, const QRectF& area, bool lit) {
    const QRectF plate = area.adjusted(4, 8, -4, -8);
    Plate(p, plate, 5);
    const QPointF c = plate.center();
    const qreal r = plate.width() * 0.3;
    // The gradient's centre lies up and to the left of the knob's, which puts the highlight there.
    // The shading thus agrees with the shadow that Plate casts to the lower right.
    QRadialGradient knob(c - QPointF(r / 3, r / 3), r * 1.4);
    knob.setColorAt(0, QColor(0xfa, 0xfa, 0xfa));
    knob.setColorAt(1, QColor(0xa9, 0xad, 0xb1));
    p.setPen(QPen(kKeyEdge, 1));
    p.setBrush(knob);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(kDark, 2, Qt::SolidLine, Qt::RoundCap));
    // Widget coordinates grow downwards, so the negative y makes the pointer stand upright.
    p.drawLine(c, c + QPointF(0, -r * 0.75));
    Led(p, QPointF(c.x(), plate.bottom() - 8), 2, lit);
}

void DrawSliders(QPainter& p, const QRectF& area, int tracks, bool lit) {
    const QRectF plate = area.adjusted(6, 2, -6, -2);
    Plate(p, plate, 4);
    for (int t = 0; t < tracks; ++t) {
        // Tracks are spread evenly: a single one stands at half the plate's width, two stand at
        // one third and two thirds.
        const qreal x = plate.left() + plate.width() * (t + 1) / (tracks + 1);
        p.setPen(QPen(kDark, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, plate.top() + 10), QPointF(x, plate.bottom() - 16));
        // The travel runs from 14 below the plate's top to 20 above its bottom. That is 4 short of
        // the track at either end, half the knob's height, so a knob at the limit would not pass
        // the track. The two knobs of a double slider get different heights.
        const qreal knobY = plate.top() + 14 + (plate.height() - 34) * (t == 0 ? 0.35 : 0.6);
        p.setPen(QPen(kKeyEdge, 1));
        p.setBrush(kKey);
        p.drawRoundedRect(QRectF(x - 7, knobY - 4, 14, 8), 2, 2);
    }
    Led(p, QPointF(plate.center().x(), plate.bottom() - 8), 2, lit);
}

void DrawCeilingSensor(QPainter& p, const QRectF& area, bool lit) {
    const QPointF c = area.center();
    // The radius comes from the width alone, so the body stays a circle in an area that is taller
    // than wide.
    const qreal r = area.width() * 0.42;
    p.setPen(Qt::NoPen);
    p.setBrush(kShadow);
    p.drawEllipse(c + QPointF(1.5, 2), r, r);
    QRadialGradient body(c - QPointF(r / 3, r / 3), r * 1.5);
    body.setColorAt(0, QColor(0xff, 0xff, 0xff));
    body.setColorAt(1, QColor(0xc9, 0xcb, 0xcc));
    p.setBrush(body);
    p.setPen(QPen(kPlateEdge, 1));
    p.drawEllipse(c, r, r);
    QRadialGradient lens(c, r * 0.45);
    lens.setColorAt(0, QColor(0xf7, 0xf7, 0xf2));
    lens.setColorAt(1, QColor(0xd2, 0xd2, 0xc8));
    p.setBrush(lens);
    p.drawEllipse(c, r * 0.45, r * 0.45);
    p.setPen(QPen(kKeyEdge, 0.6));
    for (int i = 1; i < 3; ++i) p.drawEllipse(c, r * 0.15 * i, r * 0.15 * i);
    Led(p, c + QPointF(0, r * 0.68), 2, lit);
}

void DrawWallSensor(QPainter& p, const QRectF& area, bool lit) {
    const QRectF plate = area.adjusted(4, 10, -4, -10);
    Plate(p, plate, 5);
    const QPointF c = plate.center() - QPointF(0, 4);
    p.setPen(QPen(kKeyEdge, 1));
    p.setBrush(QColor(0xe9, 0xe8, 0xe0));
    p.drawEllipse(c, plate.width() * 0.28, plate.width() * 0.28);
    Led(p, QPointF(plate.center().x(), plate.bottom() - 8), 2, lit);
}

void DrawIrReceiver(QPainter& p, const QRectF& area, bool lit) {
    const QPointF c = area.center();
    const qreal r = area.width() * 0.34;
    // A corner radius of half the side turns the square plate into a disc that keeps the plate's
    // shadow and shading.
    Plate(p, QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5a, 0x16, 0x1c));
    p.drawEllipse(c, r * 0.4, r * 0.4);
    Led(p, c + QPointF(0, r * 0.7), 1.8, lit);
}

void DrawDinModule(QPainter& p, const QRectF& area, bool lit) {
    const QRectF body = area.adjusted(10, 4, -10, -4);
    Plate(p, body, 2);
    p.setPen(QPen(kKeyEdge, 1));
    p.setBrush(kHousing.lighter(130));
    for (int i = 0; i < 3; ++i) {
        // The terminals share the body's width less 5 at either side. With a body 40 wide each
        // gets a step of 10 and is 7 wide, the remaining 3 being the gap.
        const qreal x = body.left() + 5 + i * (body.width() - 10) / 3;
        const qreal w = (body.width() - 10) / 3 - 3;
        p.drawRect(QRectF(x, body.top() + 4, w, 8));
        p.drawRect(QRectF(x, body.bottom() - 12, w, 8));
    }
    p.setBrush(kDark);
    p.drawRect(QRectF(body.left(), body.center().y() - 3, body.width(), 6));
    Led(p, QPointF(body.center().x(), body.center().y() - 14), 2, lit);
}

void DrawGateway(QPainter& p, const QRectF& area, bool lit) {
    const QRectF box = area.adjusted(8, area.height() * 0.35, -8, -6);
    // Drawn before the box, whose face then covers the round end of the line at its foot.
    p.setPen(QPen(kDark, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(box.right() - 8, box.top()), QPointF(box.right() - 8, area.top() + 6));
    p.setBrush(kDark);
    p.drawEllipse(QPointF(box.right() - 8, area.top() + 6), 2, 2);
    Plate(p, box, 4);
    Led(p, QPointF(box.left() + 8, box.top() + 8), 2, lit);
    p.setPen(QPen(kKeyEdge, 1));
    for (int i = 0; i < 3; ++i) {
        const qreal y = box.center().y() + i * 4;
        p.drawLine(QPointF(box.left() + 6, y), QPointF(box.right() - 6, y));
    }
}

void DrawGeneric(QPainter& p, const QRectF& area, bool lit) {
    const QRectF plate = area.adjusted(6, 10, -6, -10);
    Plate(p, plate, 5);
    p.setPen(QPen(kKeyEdge, 1));
    p.setBrush(kKey);
    // The bottom inset of 22 leaves the strip in which the LED sits, 10 above the plate's edge.
    p.drawRoundedRect(plate.adjusted(8, 8, -8, -22), 3, 3);
    Led(p, QPointF(plate.center().x(), plate.bottom() - 10), 2.2, lit);
}

}  // namespace

// An id that is in no row of the table gives a fully transparent pixmap of the size asked for, not
// a null one, so the caller can show it as it is.
QPixmap IdentifyPicture(int bitmapId, const QSize& size) {
    QPixmap pixmap(size);
    // The pixels of a new QPixmap are undefined, so the fill is needed even when nothing is drawn
    // after it.
    pixmap.fill(Qt::transparent);
    const PictureLook* look = nullptr;
    for (const PictureLook& l : kLooks) {
        if (l.first == bitmapId || l.second == bitmapId) look = &l;
    }
    if (!look) return pixmap;
    const bool lit = bitmapId == look->second;
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, size.width(), size.height());
    switch (look->look) {
    case Look::Lamp: DrawLamp(p, area, lit); break;
    case Look::Rotary: DrawRotary(p, area, lit); break;
    case Look::Slider: DrawSliders(p, area, 1, lit); break;
    case Look::DoubleSlider: DrawSliders(p, area, 2, lit); break;
    case Look::Panel: DrawPanel(p, area, look->buttons, lit); break;
    case Look::CeilingSensor: DrawCeilingSensor(p, area, lit); break;
    case Look::IrReceiver: DrawIrReceiver(p, area, lit); break;
    case Look::DinModule: DrawDinModule(p, area, lit); break;
    case Look::WallSensor: DrawWallSensor(p, area, lit); break;
    case Look::Gateway: DrawGateway(p, area, lit); break;
    case Look::Generic: DrawGeneric(p, area, lit); break;
    }
    return pixmap;
}

// Builds the widgets and connections only; nothing goes to the bus here. That leaves the caller
// time to set the device type and address before Initialise reads them.
CIdentifyDlg::CIdentifyDlg(CDaliSystem* network, std::string appName, QWidget* parent)
    : QDialog(parent, kDialogWindowFlags), procedure_(network), appName_(std::move(appName)) {
    setWindowTitle(QStringLiteral("Identify Device"));
    setObjectName(QStringLiteral("dialog%1").arg(kTemplateId));
    const CDialogUnits dlu(font());
    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("id1066"));
    picture_->setFixedSize(dlu.X(kPictureDlu.width()), dlu.Y(kPictureDlu.height()));
    picture_->setAlignment(Qt::AlignCenter);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("id1024"));
    text_->setWordWrap(true);
    text_->setMinimumSize(dlu.X(kTextDlu.width()), dlu.Y(kTextDlu.height()));
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    button_ = new QPushButton(QString::fromLatin1(kCancelText), this);
    button_->setObjectName(QStringLiteral("id1"));
    button_->setDefault(true);
    button_->setMinimumSize(dlu.X(kButtonWidthDlu), dlu.Y(kButtonHeightDlu));
    // A second button that stays hidden. It gives the reject path a button of its own, reachable
    // by object name, since the visible one leads to accept.
    cancel_ = new QPushButton(QString::fromLatin1(kCancelText), this);
    cancel_->setObjectName(QStringLiteral("id2"));
    cancel_->hide();
    // The visible button accepts even where it reads "Cancel": accept is the path that brings a
    // lamp back to its kept level, which reject does not do.
    connect(button_, &QPushButton::clicked, this, &CIdentifyDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CIdentifyDlg::reject);

    auto* right = new QVBoxLayout;
    right->addWidget(text_, 1);
    right->addWidget(button_, 0, Qt::AlignRight | Qt::AlignBottom);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(dlu.X(kPictureDlu.left()), dlu.Y(kPictureDlu.top()), dlu.X(kPictureDlu.left()),
                               dlu.Y(kPictureDlu.top()));
    // QRect::right() is left + width - 1, here 57, hence the extra 1: the gap is 68 - 57 - 1 = 10
    // units.
    layout->setSpacing(dlu.X(kTextDlu.left() - kPictureDlu.right() - 1));
    layout->addWidget(picture_, 0, Qt::AlignTop);
    layout->addLayout(right, 1);
    // Not resizable, as the template: the picture with its margins above and below.
    setFixedSize(dlu.X(kDialogWidthDlu), dlu.Y(kPictureDlu.bottom() + 1 + kPictureDlu.top()));

    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &CIdentifyDlg::Tick);
}

void CIdentifyDlg::ShowPicture(bool first) { picture_->setPixmap(first ? first_ : second_); }

// The flag allows a caller to prepare the dialog before exec() without opening the procedure
// twice. A second Open would read scene 16 after the first had overwritten it with the lamp's
// level, and the gear's own value would be lost.
void CIdentifyDlg::Initialise() {
    if (initialised_) return;
    initialised_ = true;
    // The ids follow from the device type, and the pixmaps are drawn once here and reused by the
    // ticks. A type set later would not change them.
    const IdentifyPictures pictures = procedure_.GetPictures();
    first_ = IdentifyPicture(pictures.first, picture_->size());
    second_ = IdentifyPicture(pictures.second, picture_->size());
    ShowPicture(true);
    // The timer runs even if Open refuses the type or address. The pictures then still alternate,
    // but the ticks send nothing because flashing was never turned on.
    timer_.start();
    if (const std::optional<std::string> error = procedure_.Open()) {
        ShowMessageBox({*error, appName_, PromptButtons::Ok, PromptIcon::None});
    }
    // Read after Open, which sets both texts. After a refusal the text is still empty and the
    // button keeps its default, "Cancel".
    controls::SetStaticText(text_, QString::fromStdString(procedure_.GetText()));
    button_->setText(QString::fromStdString(procedure_.GetButtonText()));
}

// Only exec() brings Initialise with it; a caller that uses show() has to call Initialise first.
int CIdentifyDlg::exec() {
    Initialise();
    return QDialog::exec();
}

// The procedure goes first because its tick sets the flag that picks the picture. An aborted frame
// stops the timer, yet the picture of that tick is still shown.
void CIdentifyDlg::Tick() {
    if (!procedure_.Tick()) timer_.stop();
    ShowPicture(procedure_.ShowsFirstPicture());
}

// The timer stops before Finish, or a later tick could move the lamp away from the level just
// recalled. Finish can block for a good while, as it may wait for fades to end.
void CIdentifyDlg::accept() {
    timer_.stop();
    procedure_.Finish();
    ReportSceneProblem();
    QDialog::accept();
}

// QDialog brings both Esc and the close box here. The order is that of accept, with Cancel in
// place of Finish.
void CIdentifyDlg::reject() {
    timer_.stop();
    procedure_.Cancel();
    ReportSceneProblem();
    QDialog::reject();
}

// The message is settled only when Finish or Cancel has returned, so both callers run this after
// them and before the dialog closes.
void CIdentifyDlg::ReportSceneProblem() {
    if (const std::optional<std::string>& problem = procedure_.GetSceneProblem())
        ShowMessageBox({*problem, appName_, PromptButtons::Ok, PromptIcon::Warning});
}

}  // namespace shell
