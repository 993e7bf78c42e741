/*
 * Builds a window with a centred column of labels and a status bar, and fills both from the
 * application object. The constructor creates every label before its first calls to
 * ShowOnlineState and RefreshViews, since these write through the label pointers unchecked.
 * Afterwards RefreshViews pulls the name and device count from the current network, while the
 * online state is pushed in by the caller. Closing the window stores its placement and may reset
 * the user mode.
 */
#include "shell/placeholder_frame.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QVBoxLayout>

#include "network/dali_subnet.h"
#include "shell/corvala_quorell_app.h"

namespace shell {
namespace {

constexpr int kStatusIconSize = 12;
constexpr int kDefaultWidth = 900;
constexpr int kDefaultHeight = 600;
constexpr int kTitlePointSizeIncrease = 8;
constexpr int kSpacing = 12;
const QColor kOnlineColour(0x2e, 0xa0, 0x43);
const QColor kOfflineColour(0x9a, 0x9a, 0x9a);

QPixmap StatusDot(bool online) {
    QPixmap dot(kStatusIconSize, kStatusIconSize);
    // A new QPixmap has undefined content, so it is cleared before the dot is drawn.
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(online ? kOnlineColour : kOfflineColour);
    // One pixel stays free on each side, giving a 10 pixel circle in the 12 pixel square, so the
    // smoothed edge is not cut off.
    painter.drawEllipse(1, 1, kStatusIconSize - 2, kStatusIconSize - 2);
    return dot;
}

}  // namespace

CPlaceholderFrame::CPlaceholderFrame(CCorvalaQuorellApp& app) : app_(app) {
    setObjectName(QStringLiteral("mainFrame"));
    resize(kDefaultWidth, kDefaultHeight);
    // Follows the default resize, so that a restored placement wins over 900 by 600.
    app_.GetRegistryManager().RestoreWindowPlacement(this);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    // Spare height is shared 1 to 2 with the stretch at the bottom: of 300 spare pixels, 100 go
    // above the labels and 200 below, which puts them a little above the middle.
    layout->addStretch(1);
    const QPixmap icon(QString::fromStdString(app_.GetInstallation().IconPath().string()));
    // An icon file that cannot be loaded gives a null pixmap; the picture and its gap are then
    // both left out.
    if (!icon.isNull()) {
        auto* picture = new QLabel(central);
        picture->setPixmap(icon);
        picture->setAlignment(Qt::AlignCenter);
        layout->addWidget(picture);
        layout->addSpacing(kSpacing);
    }
    networkName_ = new QLabel(central);
    QFont title = networkName_->font();
    title.setPointSize(title.pointSize() + kTitlePointSizeIncrease);
    title.setBold(true);
    networkName_->setFont(title);
    networkName_->setAlignment(Qt::AlignCenter);
    networkSize_ = new QLabel(central);
    networkSize_->setAlignment(Qt::AlignCenter);
    // Disabled only to get the greyed text colour; a label takes no input here anyway.
    networkSize_->setEnabled(false);
    auto* mode = new QLabel(tr("Working offline: every device of the network is simulated."), central);
    mode->setAlignment(Qt::AlignCenter);
    mode->setEnabled(false);
    layout->addWidget(networkName_);
    layout->addSpacing(kSpacing);
    layout->addWidget(networkSize_);
    layout->addWidget(mode);
    layout->addStretch(2);
    // The window takes ownership of the central widget and, through it, of the labels inside.
    setCentralWidget(central);

    statusIcon_ = new QLabel(this);
    statusText_ = new QLabel(this);
    statusBar()->addPermanentWidget(statusIcon_);
    statusBar()->addPermanentWidget(statusText_);
    ShowOnlineState(app_.GetOnlineState());
    RefreshViews(true);
    // The call above already raised the counter to 1; resetting it makes RefreshCount report only
    // refreshes requested after construction.
    refreshCount_ = 0;
}

CPlaceholderFrame::~CPlaceholderFrame() = default;

// The argument is ignored: each call renews both the name and the size.
void CPlaceholderFrame::RefreshViews(bool) {
    ++refreshCount_;
    // May be null when no network is open; the untitled text and a count of zero are shown then.
    CDaliSubnet* network = app_.GetNetwork();
    networkName_->setText(network ? QString::fromUtf8(network->GetName())
                                  : QString::fromLatin1(kUntitledNetworkTitle));
    int devices = 0;
    if (network) devices = network->GetMainSet().GetCount();
    networkSize_->setText(devices == 0 ? tr("No devices in the network yet")
                                       : tr("%n device(s) in the network", nullptr, devices));
}

// Uses fixed texts, whereas ShowOnlineState takes its wording from the state object; whichever ran
// last determines what StatusText returns.
void CPlaceholderFrame::SetOnlineStatus(bool online) {
    statusIcon_->setPixmap(StatusDot(online));
    statusText_->setText(online ? tr("Online") : QString::fromLatin1(kOfflineStatusText));
}

void CPlaceholderFrame::ShowOnlineState(const COnlineState& state) {
    statusIcon_->setPixmap(StatusDot(state.online));
    statusText_->setText(QString::fromStdString(state.StatusText()));
}

void CPlaceholderFrame::closeEvent(QCloseEvent* event) {
    CRegistryManager& registry = app_.GetRegistryManager();
    // Saved before the base class handles the event, while the window still has its geometry on
    // screen.
    registry.SaveWindowPlacement(this);
    // The service and production-test modes last for one run only.
    if (registry.GetUserMode() > kUserModeAdvanced) registry.SetUserMode(kUserModeSimple);
    QMainWindow::closeEvent(event);
}

QString CPlaceholderFrame::StatusText() const { return statusText_->text(); }

}  // namespace shell
