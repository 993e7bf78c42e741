/*
 * Shows a few texts about the program and its interface, and runs the caller's callback on a
 * particular double-click. The constructor makes the texts once through the free functions and
 * places the labels in dialog units, so a later change to the AboutInfo does not show. Qt's
 * modifiers do not tell the left Alt key from the right, so an application-wide event filter notes
 * the native key codes as keys go down and up. The double-click handler joins that state with its
 * own event's button, position and modifiers.
 */
#include "shell/dialogs/about_dlg.h"
#include "shell/dialogs/dialog_frame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <cstdio>

#include "shell/dialogs/dialog_units.h"

namespace shell {
namespace {

// X11 keysyms of the Alt keys; AltGr on many layouts is ISO_Level3_Shift.
constexpr quint32 kXkAltL = 0xFFE9;
constexpr quint32 kXkAltR = 0xFFEA;
constexpr quint32 kXkIsoLevel3Shift = 0xFE03;

constexpr int kServiceModeUser = 2;
constexpr int kTestModeUser = 3;

// Template 100, in dialog units.
constexpr int kWidthDlu = 242;
constexpr int kHeightDlu = 75;
constexpr TemplatePlace kIconPlace{1206, 11, 11, 21, 20};
constexpr TemplatePlace kNamePlace{1203, 40, 10, 142, 8};
constexpr TemplatePlace kVersionPlace{1052, 40, 24, 119, 8};
constexpr TemplatePlace kModePlace{1053, 40, 38, 119, 8};
constexpr TemplatePlace kCompanyPlace{1204, 40, 52, 140, 16};
constexpr TemplatePlace kOkPlace{1, 185, 7, 50, 14};

}  // namespace

std::string AboutUserModeText(uint32_t userMode) {
    if (userMode == kServiceModeUser) return "User Mode: Ostrel";
    if (userMode == kTestModeUser) return "User Mode: Test";
    return {};
}

std::string AboutInterfaceVersionText(int major, int minor) {
    // The buffer has room for the longest two ints. The minor number is padded to two digits: 5
    // gives "05", 12 stays "12".
    char text[64];
    std::snprintf(text, sizeof text, "Interface Version: %d.%02d\n", major, minor);
    return text;
}

std::string AboutCompanyText(std::string company) {
    const std::size_t at = company.find("\\n");
    if (at == std::string::npos) return company;
    // Skips both characters of the literal: in "Maker\nTown" the backslash is at 5, so "Maker" and
    // the text from 7, "Town", are kept. Later literals stay as they are.
    return company.substr(0, at) + " \n" + company.substr(at + 2);
}

bool IsServiceModeGesture(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers modifiers,
                          bool leftAltDown) {
    if (button != Qt::RightButton && button != Qt::MiddleButton) return false;
    // The corner is half open: 0 to 9 pass on both axes, 10 does not.
    if (pos.x() >= kServiceGestureCorner || pos.y() >= kServiceGestureCorner) return false;
    if (pos.x() < 0 || pos.y() < 0) return false;
    return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) != 0 && leftAltDown;
}

// ---- left Alt ----

CLeftAltTracker::CLeftAltTracker() {
    if (qApp) qApp->installEventFilter(this);
}

CLeftAltTracker::~CLeftAltTracker() {
    if (qApp) qApp->removeEventFilter(this);
}

bool CLeftAltTracker::IsLeftAltDown(Qt::KeyboardModifiers modifiers) const {
    // The modifiers held now come first, so a left Alt whose release this program never saw does
    // not count as still down.
    if (!(modifiers & Qt::AltModifier)) return false;
    // Until a native Alt code has been seen the two keys cannot be told apart, and any Alt passes.
    return native_ ? leftDown_ : true;
}

bool CLeftAltTracker::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // One key press may pass here several times on its way through window and widgets; the
    // assignments below give the same result each time.
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        const bool down = type == QEvent::KeyPress;
        switch (key->nativeVirtualKey()) {
        case kXkAltL:
            native_ = true;
            leftDown_ = down;
            break;
        case kXkAltR:
        // Leaves leftDown_ alone but proves that native codes arrive, so a right Alt held by
        // itself is refused from then on.
        case kXkIsoLevel3Shift: native_ = true; break;
        default: break;
        }
    }
    // The base filter returns false, so the keys still reach their targets.
    return QObject::eventFilter(watched, event);
}

// ---- the dialog ----

CAboutDlg::CAboutDlg(const AboutInfo& info, std::function<void()> enterServiceMode, QWidget* parent)
    : QDialog(parent, kDialogWindowFlags), enterServiceMode_(std::move(enterServiceMode)) {
    setObjectName(QStringLiteral("aboutDialog"));
    const CDialogUnits dlu(font());
    setFixedSize(dlu.X(kWidthDlu), dlu.Y(kHeightDlu));
    setWindowTitle(QString::fromStdString("About " + info.appName));

    auto* icon = Placed(new QLabel(this), dlu, kIconPlace);
    if (!info.icon.isNull()) icon->setPixmap(info.icon.pixmap(icon->size()));
    name_ =
        Placed(new QLabel(QString::fromStdString(info.appName + kAboutVersionSuffix), this), dlu, kNamePlace);
    version_ = Placed(new QLabel(QString::fromStdString(
                                     AboutInterfaceVersionText(info.interfaceMajor, info.interfaceMinor)),
                                 this),
                      dlu, kVersionPlace);
    // The version text ends in a line break; aligned to the top, its one visible line is not
    // pushed up by the empty line below.
    version_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mode_ =
        Placed(new QLabel(QString::fromStdString(AboutUserModeText(info.userMode)), this), dlu, kModePlace);
    company_ = Placed(new QLabel(QString::fromStdString(AboutCompanyText(info.companyName)), this), dlu,
                      kCompanyPlace);
    company_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    company_->setWordWrap(true);
    // Double-clicks over a label or the icon fall through to the dialog, whose handler then sees
    // them in its own coordinates.
    for (QLabel* label : {name_, version_, mode_, company_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* ok = Placed(new QPushButton(QStringLiteral("OK"), this), dlu, kOkPlace);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::NameText() const { return name_->text(); }
QString CAboutDlg::InterfaceVersionText() const { return version_->text(); }
QString CAboutDlg::UserModeText() const { return mode_->text(); }
QString CAboutDlg::CompanyText() const { return company_->text(); }

void CAboutDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The callback is tested as well, since calling an empty std::function throws.
    if (IsServiceModeGesture(event->button(), event->position().toPoint(), modifiers,
                             alt_.IsLeftAltDown(modifiers)) &&
        enterServiceMode_) {
        enterServiceMode_();
    }
    QDialog::mouseDoubleClickEvent(event);
}

}  // namespace shell
