/*
 * Builds the start-up dialog, paints its two pictures in code and works out which interface it
 * offers first. InterfaceListItems and PreselectInterface touch no widgets; Prepare takes their
 * result and fills the controls before a showing. Prepare builds its list with InterfaceListItems
 * too, so both need the same names for the chosen one to be found. While the dialog is open,
 * signals keep the picture, the check boxes and the fields in step; done takes the final values on
 * closing and saves the name. The getters then read those fields.
 */
#include "shell/dialogs/dlg_offline.h"
#include "shell/dialogs/dialog_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include <array>

#include "shell/dialogs/dialog_pictures.h"
#include "shell/dialogs/dialog_units.h"
#include "shell/services/registry_manager.h"
#include "controls/common/static_text.h"

namespace shell {
namespace {

using pictures::DrawBackground;
using pictures::DrawGlow;
using pictures::DrawLaptop;
using pictures::kBus;
using pictures::kInk;
using pictures::kLamp;
using pictures::kScreen;

constexpr std::string_view kSerialMarker = "COM";
constexpr int kProbeAnswered = 0;
// The mode is made of bits: discovery 2 and addressing 1 together give 3, the same value as
// kModeAlways.
constexpr int kModeAlways = 3;
constexpr int kModeDiscovery = 2;
constexpr int kModeAddressing = 1;

// The dialog's template, in dialog units.
constexpr int kWidth = 419;
constexpr int kHeight = 164;
using Place = TemplatePlace;
constexpr Place kPicture{1066, 7, 7, 200, 150};
constexpr Place kQuestion{1006, 215, 7, 197, 10};
constexpr Place kExplanation{1205, 216, 21, 192, 45};
constexpr Place kOffline{1011, 218, 73, 68, 10};
constexpr Place kOnline{1012, 218, 87, 68, 10};
// The list starts at 289, just right of the Online button, which ends at 218 + 68 = 286, so the
// two read as one line.
constexpr Place kInterfaces{1035, 289, 86, 119, 12};
constexpr Place kDiscovery{1064, 219, 106, 120, 10};
constexpr Place kAddressing{1063, 219, 120, 120, 10};
constexpr Place kContinue{1, 361, 117, 46, 14};

bool IsListed(const std::vector<std::string>& items, const std::string& name) {
    for (const std::string& item : items) {
        if (item == name) return true;
    }
    return false;
}

// A serial port: a name holding "COM", or one of the other serial ports offered
// (a device such as /dev/ttyUSB0, whose name holds no "COM").
bool IsSerialName(const std::string& name, const std::vector<std::string>& serialNames) {
    return name.find(kSerialMarker) != std::string_view::npos || IsListed(serialNames, name);
}

// ---- the two pictures ----

void DrawLamp(QPainter& p, QPointF at, qreal r, bool lit) {
    // The glow goes first so that the lamp's body and outline cover its middle.
    if (lit) DrawGlow(p, at, r * 2.6, QColor(0xff, 0xe0, 0x70), 170);
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(lit ? kLamp : QColor(0xc9, 0xcf, 0xd6));
    p.drawEllipse(at, r, r);
}

// Offline: the whole network lives on the screen, simulated.
void DrawOffline(QPainter& p, const QRectF& r) {
    DrawBackground(p, r, QColor(0xf4, 0xf6, 0xf9), QColor(0xdc, 0xe3, 0xec));
    const QRectF screen(r.center().x() - r.width() * 0.32, r.top() + r.height() * 0.18, r.width() * 0.64,
                        r.height() * 0.48);
    DrawLaptop(p, screen, 6);
    // A little simulated line on the screen: a bus with lamps, some lit.
    const qreal busY = screen.center().y() - screen.height() * 0.12;
    p.setPen(QPen(QColor(0x7f, 0xb2, 0xf0), 2));
    p.drawLine(QPointF(screen.left() + 12, busY), QPointF(screen.right() - 12, busY));
    constexpr std::array<bool, 5> kLit{true, false, true, true, false};
    for (std::size_t i = 0; i < kLit.size(); ++i) {
        // Spreads the lamps evenly from 20 pixels inside the left edge to 20 inside the right: a
        // screen 240 wide puts them 50 apart.
        const qreal x = screen.left() + 20 + i * (screen.width() - 40) / (kLit.size() - 1);
        p.setPen(QPen(QColor(0x7f, 0xb2, 0xf0), 1.5));
        p.drawLine(QPointF(x, busY), QPointF(x, busY + 14));
        DrawLamp(p, QPointF(x, busY + 22), 7, kLit[i]);
    }
    // A pencil: designing.
    p.save();
    // The pencil is drawn lengthwise around the origin, body from -26 to 18 and tip from 18 to 30,
    // then turned so the tip points up to the right. The save and restore around it keep this
    // transform off later drawing.
    p.translate(r.right() - r.width() * 0.16, r.bottom() - r.height() * 0.16);
    p.rotate(-40);
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(0xf2, 0xa6, 0x3b));
    p.drawRect(QRectF(-26, -5, 44, 10));
    QPainterPath tip;
    tip.moveTo(18, -5);
    tip.lineTo(30, 0);
    tip.lineTo(18, 5);
    tip.closeSubpath();
    p.setBrush(QColor(0xf5, 0xde, 0xb3));
    p.drawPath(tip);
    p.restore();
}

// Online: the computer, the interface and the real line with its devices.
void DrawOnline(QPainter& p, const QRectF& r) {
    DrawBackground(p, r, QColor(0xee, 0xf5, 0xee), QColor(0xd4, 0xe6, 0xd6));
    const QRectF screen(r.left() + r.width() * 0.08, r.top() + r.height() * 0.10, r.width() * 0.42,
                        r.height() * 0.30);
    DrawLaptop(p, screen, 6);
    // The interface box below right of the computer.
    const QRectF box(r.left() + r.width() * 0.58, r.top() + r.height() * 0.30, r.width() * 0.30,
                     r.height() * 0.16);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(0xf7, 0xf7, 0xf2));
    p.drawRoundedRect(box, 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0xa0, 0x43));
    p.drawEllipse(QPointF(box.right() - 10, box.top() + 10), 4, 4);
    p.setPen(kInk);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(qMax(9, static_cast<int>(box.height() * 0.32)));
    p.setFont(f);
    // The right inset of 14 keeps the text clear of the green light, whose left edge is 10 + 4
    // pixels from the box's edge.
    p.drawText(box.adjusted(6, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("DALI"));
    // The cable from the computer to the interface.
    QPainterPath cable;
    cable.moveTo(screen.right() + 6, screen.bottom());
    cable.cubicTo(screen.right() + 30, screen.bottom() + 10, box.left() - 30, box.center().y(), box.left(),
                  box.center().y());
    p.setPen(QPen(kInk, 2.5));
    // Without this the path would be filled with the green brush still set from the light, as
    // drawPath fills open curves too.
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);
    // The bus: two wires across, devices hanging from it.
    const qreal busY = r.top() + r.height() * 0.62;
    p.setPen(QPen(kBus, 3));
    p.drawLine(QPointF(r.left() + 14, busY), QPointF(r.right() - 14, busY));
    p.drawLine(QPointF(r.left() + 14, busY + 6), QPointF(r.right() - 14, busY + 6));
    p.drawLine(QPointF(box.center().x(), box.bottom()), QPointF(box.center().x(), busY));
    constexpr int kDevices = 4;
    for (int i = 0; i < kDevices; ++i) {
        // The first and last devices stand 32 pixels inside the edges: with a width of 400 they
        // are 336 / 3 = 112 apart, at 32, 144, 256 and 368.
        const qreal x = r.left() + 32 + i * (r.width() - 64) / (kDevices - 1);
        p.setPen(QPen(kBus, 2));
        p.drawLine(QPointF(x, busY + 6), QPointF(x, busY + 22));
        if (i == kDevices - 1) {
            // A push-button panel.
            p.setPen(QPen(kInk, 1.5));
            p.setBrush(Qt::white);
            const QRectF panel(x - 11, busY + 22, 22, 28);
            p.drawRoundedRect(panel, 3, 3);
            p.setBrush(QColor(0xc9, 0xcf, 0xd6));
            for (int k = 0; k < 2; ++k) p.drawRect(QRectF(x - 6, busY + 27 + k * 11, 12, 7));
        } else {
            DrawLamp(p, QPointF(x, busY + 32), 9, true);
        }
    }
}

}  // namespace

// USB names are copied as they come, and just the serial names are filtered. USB "A" with serial
// names COM1, COM3, COM3 gives A, COM1, COM2, COM3, None.
std::vector<std::string> InterfaceListItems(const std::vector<std::string>& usbNames,
                                            const std::vector<std::string>& serialNames) {
    std::vector<std::string> items(usbNames);
    items.emplace_back(kInterfaceCom1);
    items.emplace_back(kInterfaceCom2);
    for (const std::string& name : serialNames) {
        // The check runs against the list as it grows, so it drops COM1 and COM2 as well as
        // repeats within serialNames. "None" is held back because it is appended last.
        if (!name.empty() && !IsListed(items, name) && name != kInterfaceNone) items.push_back(name);
    }
    items.emplace_back(kInterfaceNone);
    return items;
}

// Choices are tried in order, and a later step fills in only if chosen is still empty, except that
// a saved USB interface still present replaces the earlier choice. The probe runs at most once,
// and not at all when a USB interface or an earlier choice is taken.
StartupPreselection PreselectInterface(const std::optional<std::string>& saved,
                                       const std::vector<std::string>& usbNames, const std::string& previous,
                                       const std::function<int(const std::string&)>& probe,
                                       const std::vector<std::string>& serialNames) {
    StartupPreselection out;
    const std::vector<std::string> items = InterfaceListItems(usbNames, serialNames);
    // An earlier choice that has left the list (a USB interface unplugged) is no choice.
    if (IsListed(items, previous)) out.chosen = previous;
    // An unreadable setting counts as empty and preselects Online.
    const std::string savedName = saved.value_or(std::string());
    // This stands when an earlier choice is kept; where a port is picked further down, the probe's
    // result replaces it.
    if (!saved) out.online = true;

    for (const std::string& usb : usbNames) {
        if (usb == savedName) {
            out.chosen = usb;
            out.online = true;
        }
    }
    // A saved serial port gives way to a USB interface that is present: saved "COM3" with USB "A"
    // selects A, online, without probing.
    if (out.chosen.empty() && !usbNames.empty() && IsSerialName(savedName, serialNames)) {
        out.chosen = usbNames.front();
        out.online = true;
    }
    if (out.chosen.empty()) {
        // A saved port that is not in the list (or no serial port at all) falls back to COM1.
        if (savedName.empty() || !IsSerialName(savedName, serialNames) || !IsListed(items, savedName)) {
            // With no USB interface, saved "COM3" is kept if serialNames offers it; otherwise, or
            // if an unplugged USB interface was saved, the choice becomes COM1.
            out.chosen = kInterfaceCom1;
            out.online = true;
        } else {
            out.chosen = savedName;
        }
        if (out.chosen == kInterfaceNone) {
            out.online = false;
        } else {
            // A null probe counts as no answer. The port then stays chosen in the list, but the
            // dialog starts on Offline.
            out.online = probe && probe(out.chosen) == kProbeAnswered;
        }
    }
    return out;
}

// The check boxes are shown in just these two user modes, so elsewhere their values are ignored.
// In service mode, discovery without addressing gives 2, and neither gives 0.
int DiscoveryModeFor(uint32_t userMode, bool discovery, bool addressing) {
    if (userMode != kUserModeService && userMode != kUserModeProductionTest) return kModeAlways;
    return (discovery ? kModeDiscovery : 0) | (addressing ? kModeAddressing : 0);
}

// ---- the dialog ----

CDlgOffline::CDlgOffline(std::string appName, uint32_t userMode, QWidget* parent)
    : QDialog(parent, kDialogWindowFlags), appName_(std::move(appName)), userMode_(userMode) {
    setObjectName(IdName(kTemplateId));
    setWindowTitle(QString::fromStdString(appName_));
    const CDialogUnits units(font());
    setFixedSize(units.X(kWidth), units.Y(kHeight));

    // Both pictures are painted once at the label's pixel size; UpdateControls then just swaps
    // them.
    const QSize pictureSize(units.X(kPicture.width), units.Y(kPicture.height));
    onlinePicture_ = MakePicture(kOnlineBitmap, pictureSize);
    offlinePicture_ = MakePicture(kOfflineBitmap, pictureSize);

    // The children get the dialog as parent, so Qt deletes them with it and the raw pointers need
    // no cleanup.
    picture_ = Placed(new QLabel(this), units, kPicture);
    question_ = Placed(new QLabel(this), units, kQuestion);
    QFont bold = font();
    bold.setBold(true);
    question_->setFont(bold);
    explanation_ = Placed(new QLabel(this), units, kExplanation);
    explanation_->setWordWrap(true);
    explanation_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    controls::SetStaticText(explanation_, QString::fromLatin1(kStartupExplanation));

    // Sibling radio buttons exclude each other in Qt, so reading online_ alone tells which is
    // checked. The letters after the & signs, F, O, D, P and C, must stay distinct to work as
    // direct Alt keys.
    offline_ = Placed(new QRadioButton(QStringLiteral("Use O&ffline"), this), units, kOffline);
    online_ = Placed(new QRadioButton(QStringLiteral("Use &OnLine with"), this), units, kOnline);
    interfaces_ = Placed(new QComboBox(this), units, kInterfaces);
    interfaces_->setEditable(false);
    discoveryBox_ = Placed(new QCheckBox(QStringLiteral("&Discovery"), this), units, kDiscovery);
    addressingBox_ = Placed(new QCheckBox(QStringLiteral("&Philips Addressing"), this), units, kAddressing);
    auto* proceed = Placed(new QPushButton(QStringLiteral("&Continue"), this), units, kContinue);
    proceed->setDefault(true);
    proceed->setAutoDefault(true);
    // The combo box is as tall as the window's style wants it, centred on its row.
    const QRect row = interfaces_->geometry();
    const int height = interfaces_->sizeHint().height();
    interfaces_->setGeometry(row.x(), row.center().y() - height / 2, row.width(), height);
    const QRect button = proceed->geometry();
    const int buttonHeight = std::max(button.height(), proceed->sizeHint().height());
    // Grows the button upwards so its lower edge stays put. QRect::bottom() is top + height - 1,
    // hence the + 1: top 190 and height 20 end at 209, and a height of 24 moves the top to 186.
    proceed->setGeometry(button.x(), button.bottom() - buttonHeight + 1, button.width(), buttonHeight);

    // clicked comes from the user and not from setChecked, so Prepare has to call UpdateControls
    // itself.
    connect(offline_, &QRadioButton::clicked, this, [this] { UpdateControls(); });
    connect(online_, &QRadioButton::clicked, this, [this] { UpdateControls(); });
    connect(interfaces_, &QComboBox::currentIndexChanged, this, [this] { PullValues(); });
    connect(discoveryBox_, &QCheckBox::toggled, this, [this](bool on) { discovery_ = on; });
    connect(addressingBox_, &QCheckBox::toggled, this, [this](bool on) { addressing_ = on; });
    connect(proceed, &QPushButton::clicked, this, &QDialog::accept);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { ShowHelp(); });
}

CDlgOffline::~CDlgOffline() = default;

void CDlgOffline::Prepare(const std::vector<std::string>& usbNames, const StartupPreselection& preselection,
                          const std::vector<std::string>& serialNames) {
    chosen_ = preselection.chosen;
    // Shown again (after a Retry): where it stood, frame and all. Left to
    // itself the window would come back lower by its caption's height each
    // time, as a hidden window's position is taken for its client area's.
    if (shownAt_) move(*shownAt_);
    // Refilling the list changes its current row, and the signal would run PullValues and
    // overwrite chosen_ with the first item before findText looks it up.
    const QSignalBlocker block(interfaces_);
    interfaces_->clear();
    for (const std::string& item : InterfaceListItems(usbNames, serialNames))
        interfaces_->addItem(QString::fromStdString(item));
    // findText gives -1 for a name not in the list. No row is then selected, and chosen_ is
    // emptied below to match.
    const int index = interfaces_->findText(QString::fromStdString(chosen_), Qt::MatchExactly);
    interfaces_->setCurrentIndex(index);
    if (index < 0) chosen_.clear();
    // Qt ignores unchecking the checked button of an exclusive pair, so when switching to Online
    // it is the next line that clears Offline.
    offline_->setChecked(!preselection.online);
    online_->setChecked(preselection.online);
    std::string question(kStartupQuestion);
    // The question text must contain "%s": without it find returns npos and replace throws
    // std::out_of_range.
    question.replace(question.find("%s"), 2, appName_);
    controls::SetStaticText(question_, QString::fromStdString(question));
    // The boxes return as they were at the last showing, both checked the first time. The toggled
    // signal just writes the same value back.
    discoveryBox_->setChecked(discovery_);
    addressingBox_->setChecked(addressing_);
    // Clears the previous showing's result, so IsOnlineChosen stays false until done sets it
    // again.
    onlineChosen_ = false;
    UpdateControls();
}

// Hiding the boxes or disabling the list leaves their values alone, so going to Offline and back
// to Online loses nothing.
void CDlgOffline::UpdateControls() {
    const bool online = online_->isChecked();
    const bool serviceMode = userMode_ == kUserModeService || userMode_ == kUserModeProductionTest;
    picture_->setPixmap(online ? onlinePicture_ : offlinePicture_);
    interfaces_->setEnabled(online);
    discoveryBox_->setVisible(online && serviceMode);
    addressingBox_->setVisible(online && serviceMode);
}

// With no row selected the current text is empty, and so is chosen_.
void CDlgOffline::PullValues() {
    chosen_ = interfaces_->currentText().toStdString();
    discovery_ = discoveryBox_->isChecked();
    addressing_ = addressingBox_->isChecked();
}

int CDlgOffline::GetDiscoveryMode() const { return DiscoveryModeFor(userMode_, discovery_, addressing_); }

// The values are pulled first, because the online result and the saved name below both come from
// chosen_.
void CDlgOffline::done(int result) {
    // Closed any way (Continue, Escape, the window's close button): the choice stands.
    PullValues();
    onlineChosen_ = online_->isChecked() && chosen_ != kInterfaceNone && !chosen_.empty();
    // Offline keeps the saved interface: the last one that worked stays, even when it was
    // absent and another was offered in its place.
    if (save_ && online_->isChecked()) save_(chosen_);
    // Has to be read before the base class hides the window. The frame's corner is stored because
    // move in Prepare places the frame, not the client area.
    if (isVisible()) shownAt_ = frameGeometry().topLeft();
    // Comes last: it hides the dialog and emits its closing signals, and whoever reacts to them
    // reads the fields set above.
    QDialog::done(result);
}

void CDlgOffline::ShowHelp() {
    if (help_) help_(kStartupHelpTopic);
}

QPixmap CDlgOffline::MakePicture(int bitmapId, QSize size) {
    QPixmap picture(size);
    // A new pixmap's contents are undefined until filled, so it is cleared before anything is
    // painted.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, size.width(), size.height());
    // An id other than kOnlineBitmap gets the offline picture.
    if (bitmapId == kOnlineBitmap) {
        DrawOnline(painter, area);
    } else {
        DrawOffline(painter, area);
    }
    return picture;
}

}  // namespace shell
