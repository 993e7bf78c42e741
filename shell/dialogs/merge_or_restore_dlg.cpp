/*
 * Lets the user choose between restoring a file to the network and merging it, with a picture and
 * a text for each choice. The constructor paints the four pictures once, for merge and restore,
 * offline and online, then builds the widgets and starts with restore. After that, a click on a
 * radio button or a call of SetOnline goes through Choose, which brings buttons, text and picture
 * into line with merge_ and online_. The drawing helpers return the centres of the devices they
 * draw, so that DrawPicture can link or tick them afterwards.
 */
#include "shell/dialogs/merge_or_restore_dlg.h"
#include "shell/dialogs/dialog_frame.h"

#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include <algorithm>
#include <array>
#include <utility>

#include "shell/dialogs/dialog_pictures.h"
#include "shell/dialogs/dialog_units.h"
#include "controls/common/static_text.h"

namespace shell {
namespace {

using pictures::DrawBackground;
using pictures::kBus;
using pictures::kInk;
using pictures::kLamp;
using pictures::kScreen;

// The dialog's template, in dialog units.
constexpr int kWidth = 471;
constexpr int kHeight = 167;
using Place = TemplatePlace;
// After the first number come left, top, width and height in dialog units: the picture spans 7 to
// 242 across and the description starts at 256.
constexpr Place kPicture{1042, 7, 7, 235, 106};
constexpr Place kDescription{1037, 256, 7, 208, 86};
constexpr Place kRestoreRadio{1027, 7, 119, 340, 10};
constexpr Place kMergeRadio{1026, 7, 140, 340, 10};
constexpr Place kCancel{1036, 353, 146, 50, 14};
constexpr Place kOk{1, 414, 146, 50, 14};

constexpr const char* kRestoreText =
    "This process attempts to load the file into the application whether Online or Offline.\n\n"
    "When a device in the file and a device in the application have the same Address, are of the same type "
    "and status (i.e Physical or Virtual) then the devices are matched.\n\n"
    "Unmatched devices (Physical && Virtual) are displayed and can be assigned to an address, ignored or be "
    "made virtual.  Unmatched Physical devices are displayed with an error indicator.";
constexpr const char* kMergeText =
    "This process attempts to load the file into the application whether Online or Offline.\n\n"
    "All devices from the file and the application are displayed in a dialog where they can be freely "
    "matched together using physical selection and visual identification.  Devices can be ignored, given "
    "Virtual status or be displayed with and error indicator.";

// Index of a bitmap id among the four pictures.
int PictureIndex(int bitmapId) { return bitmapId - CMergeOrRestoreDlg::kMergeOfflineBitmap; }

// ---- the four pictures ----

const QColor kPaper(0xfd, 0xfd, 0xfb);
// Green stands for a found match, in the ticks, and also lights the interface box; the orange
// below marks links made by hand.
const QColor kMatched(0x2e, 0xa0, 0x43);
const QColor kPairing(0xe0, 0x7b, 0x1f);

enum class Glyph { Lamp, Panel, Sensor };
// The devices of the file, in a grid of three columns and two rows.
constexpr std::array<Glyph, 6> kFileDevices{Glyph::Lamp,   Glyph::Panel, Glyph::Lamp,
                                            Glyph::Sensor, Glyph::Lamp,  Glyph::Lamp};
// A network that differs from the file (the merge pictures).
constexpr std::array<Glyph, 6> kOtherDevices{Glyph::Lamp, Glyph::Panel,  Glyph::Lamp,
                                             Glyph::Lamp, Glyph::Sensor, Glyph::Lamp};
// Pairs (file device, network device) the merge pictures show matched by hand.
constexpr std::array<std::pair<int, int>, 2> kPairs{{{2, 3}, {5, 0}}};

void DrawGlyph(QPainter& p, Glyph glyph, QPointF at, qreal size, QColor lampColour = kLamp) {
    p.setPen(QPen(kInk, 1.3));
    switch (glyph) {
    case Glyph::Lamp: {
        // Save and restore keep the ink pen set above for the lamp's outline, whatever DrawGlow
        // does to the painter.
        p.save();
        pictures::DrawGlow(p, at, size, QColor(0xff, 0xe0, 0x70), 150);
        p.restore();
        p.setBrush(lampColour);
        p.drawEllipse(at, size * 0.45, size * 0.45);
        break;
    }
    case Glyph::Panel: {
        const QRectF body(at.x() - size * 0.4, at.y() - size * 0.55, size * 0.8, size * 1.1);
        p.setBrush(Qt::white);
        p.drawRoundedRect(body, 2, 2);
        p.setBrush(QColor(0xc9, 0xcf, 0xd6));
        // The two keys start 0.15 and 0.6 of the size below the top edge and are 0.3 high, so the
        // lower one ends at 0.9, inside the body's 1.1.
        for (int k = 0; k < 2; ++k) {
            p.drawRect(QRectF(body.left() + size * 0.15, body.top() + size * (0.15 + 0.45 * k), size * 0.5,
                              size * 0.3));
        }
        break;
    }
    case Glyph::Sensor: {
        p.setBrush(Qt::white);
        p.drawEllipse(at, size * 0.5, size * 0.5);
        p.setBrush(QColor(0x9a, 0x6b, 0xd6));
        p.drawEllipse(at, size * 0.18, size * 0.18);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: the
        // arc starts at 30 degrees and spans 120, an arch above the sensor.
        p.drawArc(QRectF(at.x() - size * 0.75, at.y() - size * 0.75, size * 1.5, size * 1.5), 30 * 16,
                  120 * 16);
        break;
    }
    }
}

// Centres of a three-by-two grid of devices inside an area.
std::array<QPointF, 6> GridPoints(const QRectF& area) {
    std::array<QPointF, 6> points{};
    // Indices run row by row, so 4 is the middle of the lower row. The added half puts the point
    // in the centre of its cell: an area 300 wide has its columns at 50, 150 and 250.
    for (int i = 0; i < 6; ++i) {
        const int column = i % 3;
        const int row = i / 3;
        points[static_cast<std::size_t>(i)] = QPointF(area.left() + area.width() * (column + 0.5) / 3,
                                                      area.top() + area.height() * (row + 0.5) / 2);
    }
    return points;
}

// The network file: a page with a folded corner holding its devices.
std::array<QPointF, 6> DrawFile(QPainter& p, const QRectF& page) {
    // The outline cuts off the top right corner along a diagonal, and the triangle drawn after it
    // is the flap turned down inside the page. A page 100 wide has a fold of 20.
    const qreal fold = page.width() * 0.2;
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    p.setPen(QPen(kInk, 1.8));
    p.setBrush(kPaper);
    p.drawPath(outline);
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    p.setBrush(QColor(0xdd, 0xe2, 0xe8));
    // The path is left open: Qt still fills it as if closed, and the pen leaves out the diagonal,
    // which the outline has already drawn.
    p.drawPath(corner);

    QFont f = p.font();
    f.setBold(true);
    // Never below 8 pixels, as the font size is a fraction of the page height: 200 gives 22, while
    // 50 would give only 5.
    f.setPixelSize(qMax(8, static_cast<int>(page.height() * 0.11)));
    p.setFont(f);
    p.setPen(kInk);
    // The title's right edge stays 2 pixels short of the fold, so the text box does not run into
    // the flap.
    const QRectF title(page.left() + 6, page.top() + 3, page.width() - fold - 8, page.height() * 0.16);
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(".dal"));
    p.setPen(QPen(QColor(0xa9, 0xb4, 0xc2), 1));
    p.drawLine(QPointF(page.left() + 5, title.bottom() + 2), QPointF(page.right() - 5, title.bottom() + 2));

    const QRectF devices(page.left() + 4, title.bottom() + 6, page.width() - 8,
                         page.bottom() - title.bottom() - 10);
    const auto points = GridPoints(devices);
    // The narrower side of a grid cell decides, so symbols stay within both. A 90 by 80 area has
    // cells of 30 by 40 and a size of 12.6.
    const qreal size = qMin(devices.width() / 3, devices.height() / 2) * 0.42;
    for (std::size_t i = 0; i < points.size(); ++i) DrawGlyph(p, kFileDevices[i], points[i], size);
    return points;
}

// The open network offline: a computer whose screen holds the simulated devices.
std::array<QPointF, 6> DrawComputer(QPainter& p, const QRectF& screen, const std::array<Glyph, 6>& devices) {
    pictures::DrawLaptop(p, screen, 5);
    // The inset of four pixels on every side keeps the grid off the edge of the screen.
    const auto points = GridPoints(screen.adjusted(4, 4, -4, -4));
    const qreal size = qMin(screen.width() / 3, screen.height() / 2) * 0.38;
    for (std::size_t i = 0; i < points.size(); ++i) DrawGlyph(p, devices[i], points[i], size);
    return points;
}

// The open network online: the interface and the line with its devices.
std::array<QPointF, 6> DrawLine(QPainter& p, const QRectF& area, const std::array<Glyph, 6>& devices) {
    const QRectF box(area.center().x() - area.width() * 0.22, area.top(), area.width() * 0.44,
                     area.height() * 0.2);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(0xf7, 0xf7, 0xf2));
    p.drawRoundedRect(box, 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(kMatched);
    p.drawEllipse(QPointF(box.right() - 8, box.top() + 8), 3, 3);
    p.setPen(kInk);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(qMax(8, static_cast<int>(box.height() * 0.45)));
    p.setFont(f);
    // The inset of 12 on the right keeps the caption clear of the green light, which covers 5 to
    // 11 pixels from that edge.
    p.drawText(box.adjusted(5, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("DALI"));

    // Two wires, devices hanging from them in two rows.
    std::array<QPointF, 6> points{};
    const qreal size = area.width() * 0.1;
    for (int row = 0; row < 2; ++row) {
        // The box ends at 20 percent of the height; the two rows of wires follow at 30 and 64
        // percent, with their devices hanging below.
        const qreal busY = area.top() + area.height() * (row == 0 ? 0.3 : 0.64);
        p.setPen(QPen(kBus, 2.5));
        p.drawLine(QPointF(area.left(), busY), QPointF(area.right(), busY));
        p.drawLine(QPointF(area.left(), busY + 4), QPointF(area.right(), busY + 4));
        for (int column = 0; column < 3; ++column) {
            const int i = row * 3 + column;
            const qreal x = area.left() + area.width() * (column + 0.5) / 3;
            const QPointF at(x, busY + 4 + size * 1.1);
            // Set again for each device, because DrawGlyph leaves its own pen behind. The drop
            // line ends half a size above the centre, about where the symbol begins.
            p.setPen(QPen(kBus, 1.5));
            p.drawLine(QPointF(x, busY + 4), QPointF(x, at.y() - size * 0.5));
            DrawGlyph(p, devices[static_cast<std::size_t>(i)], at, size);
            points[static_cast<std::size_t>(i)] = at;
        }
    }
    p.setPen(QPen(kBus, 2.5));
    // Joins the parts into one line: the box feeds the upper wires near its left edge, and a riser
    // at the right edge leads on to the lower ones. The extra 4 reaches the second wire of the
    // lower row.
    const qreal riserX = area.right() - 2;
    p.drawLine(QPointF(box.left() + 6, box.bottom()),
               QPointF(box.left() + 6, area.top() + area.height() * 0.3));
    p.drawLine(QPointF(riserX, area.top() + area.height() * 0.3),
               QPointF(riserX, area.top() + area.height() * 0.64 + 4));
    return points;
}

void DrawArrow(QPainter& p, QPointF from, QPointF to, QColor colour, qreal width) {
    const qreal head = width * 3.2;
    // Runs from the tip back towards the start and is cut to the head's length, so its end is the
    // middle of the head's base. The shaft stops there and its round cap cannot stick out past the
    // tip. A width of 5 gives a head 16 long and 9.6 to each side.
    QLineF back(to, from);
    back.setLength(head);
    const QPointF base = back.p2();
    // The normal starts at the same point as the line it comes from, so p2 - p1 is a pure sideways
    // offset that can be added to and taken from the base.
    QLineF normal = back.normalVector();
    normal.setLength(head * 0.6);
    const QPointF side = normal.p2() - normal.p1();
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, base);
    QPainterPath tip;
    tip.moveTo(to);
    tip.lineTo(base + side);
    tip.lineTo(base - side);
    tip.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(tip);
}

void DrawCheck(QPainter& p, QPointF at, qreal size) {
    p.setPen(Qt::NoPen);
    p.setBrush(kMatched);
    p.drawEllipse(at, size, size);
    p.setPen(QPen(Qt::white, size * 0.35, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(at.x() - size * 0.5, at.y());
    tick.lineTo(at.x() - size * 0.1, at.y() + size * 0.4);
    tick.lineTo(at.x() + size * 0.55, at.y() - size * 0.45);
    // Needed because the disc's green brush is still set and would fill the open path of the tick.
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

void DrawPicture(QPainter& p, const QRectF& r, bool merge, bool online) {
    if (merge) {
        DrawBackground(p, r, QColor(0xfb, 0xf5, 0xec), QColor(0xef, 0xe2, 0xcf));
    } else {
        DrawBackground(p, r, QColor(0xf4, 0xf6, 0xf9), QColor(0xdc, 0xe3, 0xec));
    }
    const QRectF page(r.left() + r.width() * 0.05, r.top() + r.height() * 0.12, r.width() * 0.3,
                      r.height() * 0.76);
    const auto filePoints = DrawFile(p, page);

    // A restore shows the same devices on both sides, a merge a different set. The indices in
    // kPairs fit that second set: the pair 2, 3 links the file's upper right lamp to the network's
    // lower left one.
    const std::array<Glyph, 6>& networkDevices = merge ? kOtherDevices : kFileDevices;
    std::array<QPointF, 6> networkPoints{};
    QRectF target;
    if (online) {
        target = QRectF(r.left() + r.width() * 0.55, r.top() + r.height() * 0.1, r.width() * 0.4,
                        r.height() * 0.8);
        networkPoints = DrawLine(p, target, networkDevices);
    } else {
        target = QRectF(r.left() + r.width() * 0.58, r.top() + r.height() * 0.2, r.width() * 0.34,
                        r.height() * 0.5);
        networkPoints = DrawComputer(p, target, networkDevices);
    }

    const qreal midY = r.top() + r.height() * 0.5;
    if (merge) {
        // Devices of the design and of the network paired by hand; the
        // paired devices are drawn again over their links.
        for (const auto& [from, to] : kPairs) {
            const QPointF a = filePoints[static_cast<std::size_t>(from)];
            const QPointF b = networkPoints[static_cast<std::size_t>(to)];
            QPainterPath curve;
            curve.moveTo(a);
            // Both control points are moved only sideways, so the link leaves the file device
            // level to the right and reaches the network device level from the left.
            curve.cubicTo(QPointF(a.x() + r.width() * 0.22, a.y()), QPointF(b.x() - r.width() * 0.22, b.y()),
                          b);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(kPairing, 2, Qt::DashLine, Qt::RoundCap));
            p.drawPath(curve);
            for (const QPointF& end : {a, b}) {
                p.setPen(QPen(kPairing, 2));
                p.setBrush(Qt::white);
                // The white disc covers the end of the link, so it must come after the curve and
                // before the symbol that is drawn on top of it.
                p.drawEllipse(end, r.height() * 0.075, r.height() * 0.075);
            }
            const qreal glyphSize = r.height() * 0.07;
            DrawGlyph(p, kFileDevices[static_cast<std::size_t>(from)], a, glyphSize);
            DrawGlyph(p, networkDevices[static_cast<std::size_t>(to)], b, glyphSize);
        }
        // The join: a plus between the two.
        const QPointF plus(r.left() + r.width() * 0.455, midY);
        // The plus sits in the gap between the page, which ends at 0.35 of the width, and the
        // network, which starts at 0.55 online and 0.58 offline.
        p.setPen(Qt::NoPen);
        p.setBrush(kPairing);
        p.drawEllipse(plus, r.height() * 0.07, r.height() * 0.07);
        p.setPen(QPen(Qt::white, r.height() * 0.025, Qt::SolidLine, Qt::RoundCap));
        const qreal arm = r.height() * 0.04;
        p.drawLine(QPointF(plus.x() - arm, plus.y()), QPointF(plus.x() + arm, plus.y()));
        p.drawLine(QPointF(plus.x(), plus.y() - arm), QPointF(plus.x(), plus.y() + arm));
    } else {
        // The file goes back where it came from: every device finds its own.
        DrawArrow(p, QPointF(page.right() + r.width() * 0.03, midY),
                  QPointF(target.left() - r.width() * 0.04, midY), kBus, qMax<qreal>(3, r.height() * 0.035));
        for (const QPointF& at : networkPoints) {
            // Shifted up and to the right of the centre, so the tick does not hide the symbol. The
            // radius stays at 3.5 pixels or more in a small picture.
            DrawCheck(p, at + QPointF(r.width() * 0.03, -r.height() * 0.05),
                      qMax<qreal>(3.5, r.height() * 0.03));
        }
    }
}

}  // namespace

CMergeOrRestoreDlg::CMergeOrRestoreDlg(QWidget* parent) : QDialog(parent, kDialogWindowFlags) {
    setWindowTitle(QString::fromLatin1(kCaption));
    // Converts dialog units to pixels using the dialog's font, so the window, the pictures and the
    // controls scale together as long as they all use this object.
    const CDialogUnits units(font());
    setFixedSize(units.X(kWidth), units.Y(kHeight));

    const QSize pictureSize(units.X(kPicture.width), units.Y(kPicture.height));
    // Relies on the four ids being consecutive, from kMergeOfflineBitmap up to
    // kRestoreOnlineBitmap: PictureIndex subtracts the first and gives 0 to 3. The pictures are
    // painted in the label's pixel size and need no scaling later.
    for (int id = kMergeOfflineBitmap; id <= kRestoreOnlineBitmap; ++id) {
        pictures_[PictureIndex(id)] = MakePicture(id, pictureSize);
    }

    picture_ = Placed(new QLabel(this), units, kPicture);
    description_ = Placed(new QLabel(this), units, kDescription);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    restoreButton_ =
        Placed(new QRadioButton(
                   QStringLiteral(
                       "Restore a previously backed up Lighting System to its originating Lighting System"),
                   this),
               units, kRestoreRadio);
    mergeButton_ = Placed(
        new QRadioButton(QStringLiteral("Merge a Lighting System design with the Lighting System"), this),
        units, kMergeRadio);
    auto* cancel = Placed(new QPushButton(QStringLiteral("Cancel"), this), units, kCancel);
    ok_ = Placed(new QPushButton(QStringLiteral("OK"), this), units, kOk);
    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    for (QPushButton* button : {cancel, ok_}) {
        const QRect place = button->geometry();
        const int height = std::max(place.height(), button->sizeHint().height());
        // A style may need more height than the template gives, and the button then grows upwards
        // with its lower edge kept. QRect::bottom() is top + height - 1, hence the + 1: top 200,
        // height 20 and a hint of 26 give a new top of 194, and the bottom stays at 219.
        button->setGeometry(place.x(), place.bottom() - height + 1, place.width(), height);
    }

    // The clicked signal comes from the user and not from setChecked, so Choose can set both radio
    // buttons without being called again.
    connect(restoreButton_, &QRadioButton::clicked, this, [this] { Choose(false); });
    connect(mergeButton_, &QRadioButton::clicked, this, [this] { Choose(true); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { ShowHelp(); });
    // Must stay after the widgets and the pictures are made, because Choose uses all of them.
    Choose(false);
}

CMergeOrRestoreDlg::~CMergeOrRestoreDlg() = default;

void CMergeOrRestoreDlg::SetOnline(bool online) {
    online_ = online;
    // The mode stays as it is; of what Choose sets, only the picture depends on the online state.
    Choose(merge_);
}

void CMergeOrRestoreDlg::Choose(bool merge) {
    merge_ = merge;
    // Radio buttons with the same parent exclude each other in Qt, so the one set to true also
    // clears the other, and the two calls end in the same state whichever was checked before.
    restoreButton_->setChecked(!merge);
    mergeButton_->setChecked(merge);
    ok_->setText(merge ? QStringLiteral("Merge") : QStringLiteral("Restore"));
    controls::SetStaticText(
        description_, QString::fromLatin1(DescriptionText(merge ? kMergeDescription : kRestoreDescription)));
    // Read through GetShownBitmap, so merge_ has to be stored before this point and online_ before
    // SetOnline calls Choose.
    picture_->setPixmap(pictures_[PictureIndex(GetShownBitmap())]);
}

int CMergeOrRestoreDlg::GetShownBitmap() const {
    if (merge_) return online_ ? kMergeOnlineBitmap : kMergeOfflineBitmap;
    return online_ ? kRestoreOnlineBitmap : kRestoreOfflineBitmap;
}

const char* CMergeOrRestoreDlg::DescriptionText(int stringId) {
    switch (stringId) {
    case kRestoreDescription: return kRestoreText;
    case kMergeDescription: return kMergeText;
    // Any id but the two descriptions gives an empty text, not a null pointer.
    default: return "";
    }
}

QPixmap CMergeOrRestoreDlg::MakePicture(int bitmapId, QSize size) {
    QPixmap picture(size);
    // A new QPixmap has undefined contents, so it is cleared before anything is painted on it.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, size.width(), size.height());
    // The id is split back into the two choices DrawPicture works with; for example
    // kRestoreOnlineBitmap gives merge false and online true.
    const bool merge = bitmapId == kMergeOfflineBitmap || bitmapId == kMergeOnlineBitmap;
    const bool online = bitmapId == kMergeOnlineBitmap || bitmapId == kRestoreOnlineBitmap;
    DrawPicture(painter, area, merge, online);
    return picture;
}

void CMergeOrRestoreDlg::ShowHelp() {
    // Until a help handler is set, F1 does nothing.
    if (help_) help_(kHelpTopic);
}

}  // namespace shell
