/*
 * Gives devices floating windows and steers their opening, placing and closing. Qt events enter
 * CDeviceWindow, pass through its Dispatch to the entry's Dispatch, and from there reach the face
 * that draws the device. The window and its CUIDevice point at each other, and
 * CUIDevice::OnDestroy cuts the window's side first, so late events of a dying window find no
 * entry. CUIDeviceManager holds the entries by address, and tree selections and restored layouts
 * go through OpenDeviceWindow, steered by the shared members groupSlot_ and restorePositions_.
 * SyncWorkArea has to run before placing, because the clamping and the cascade both use the stored
 * work area.
 */
#include "views/windows/ui_device.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimerEvent>
#include <QToolTip>

#include <stdexcept>

#include "dali/dali_helpers.h"
#include "dali/system_event.h"
#include "network/dali_subnet.h"
#include "network/engine_interfaces.h"
#include "network/errors.h"
#include "views/common/x11_window_type.h"

namespace views {
namespace {

constexpr int kFallbackCaptionHeight = 23;
// What a face's cursor operation is told: the pointer is over the client area
// and moving.
constexpr int kHitClient = 1;
constexpr int kMouseMoveMessage = 0x0200;

// Takes the held buttons, not the one that caused the event. On the release of the left button Qt
// has already dropped it from buttons(), so OnLButtonUp gets no kMouseLeft unless another event
// sets it.
int MouseFlags(const QMouseEvent* event) {
    int flags = 0;
    if (event->buttons() & Qt::LeftButton) flags |= kMouseLeft;
    if (event->modifiers() & Qt::ControlModifier) flags |= kMouseControl;
    return flags;
}

// Yields an empty rectangle when there is no screen.
QRect PrimaryWorkArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

int TitleBarHeight() {
    // Without a widget application (headless tools) there is no style to ask.
    const QStyle* style =
        qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::style() : nullptr;
    const int height = style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : 0;
    // A style that reports 0 or less falls back just as a missing style does, so the cascade
    // metrics get a positive caption height.
    return height > 0 ? height : kFallbackCaptionHeight;
}

}  // namespace

// ---- the window ----

namespace {

// Brings a window to the top of the stacking order. A platform without a
// stacking order (offscreen) has nothing to raise and would only warn.
void RaiseWindow(QWidget* window) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
}

}  // namespace

// With an owner the window is a tool window, without one a normal window. CustomizeWindowHint
// switches off the default decorations, which leaves the title and the close box named here.
CDeviceWindow::CDeviceWindow(CUIDevice& device, QWidget* owner)
    : QWidget(owner, (owner ? Qt::Tool : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      device_(&device) {
    // The object name carries the address counted from 0 while the title counts from 1: address 0
    // is "deviceWindow0" with the title "@1".
    setObjectName(QStringLiteral("deviceWindow%1").arg(device.GetAddress()));
    // Opening many windows for a group must not pull the focus away from the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt shows tool tips for active windows only unless this is set, and these windows open
    // without being activated.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Promises Qt that painting covers all exposed pixels, so nothing is erased beforehand. A
    // paint that skips pixels would leave old content there, which is why the branch without a
    // face in paintEvent fills the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Delivers moves with no button held as well, which the cursor choice in mouseMoveEvent needs.
    setMouseTracking(true);
}

// After a regular close device_ is already null and nothing happens here. It is still set when the
// owner widget deletes this window as its child, and then the entry must drop its pointer.
CDeviceWindow::~CDeviceWindow() {
    if (device_) device_->OnWindowDeleted(this);
}

// Events can still arrive between the entry letting go and the deferred deletion; they end here
// because device_ is null.
template <typename F>
void CDeviceWindow::Dispatch(F&& call) {
    if (device_) device_->Dispatch(std::forward<F>(call));
}

bool CDeviceWindow::event(QEvent* event) {
    // A caption and a close box only: X11 window managers go by the window
    // type for the minimise and maximise buttons, not by the window flags.
    if (event->type() == QEvent::WinIdChange && parentWidget()) MarkAsPaletteWindow(this);
    if (CViewPoster::IsWake(event)) {
        if (device_ && device_->face_) device_->face_->OnWake();
        update();
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = device_ && device_->face_ ? device_->face_->ToolTipAt(help->pos()) : QString();
        if (tip.isEmpty()) {
            // An empty text also takes down a tip left from another spot of the window.
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void CDeviceWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (device_ && device_->face_) {
        device_->face_->Draw(painter, rect(), event->rect());
    } else {
        painter.fillRect(rect(), palette().color(QPalette::Button));
        // The outline pen reaches one pixel past the right and bottom of the rectangle it is
        // given. At 150 by 150 the ellipse is drawn in 149 by 149 and stays inside the window.
        painter.drawEllipse(rect().adjusted(0, 0, -1, -1));
    }
}

// Compares the button that caused the event, so callers may offer the same event for several
// buttons and at most one handler runs. The position is in window coordinates, rounded to whole
// pixels.
void CDeviceWindow::DispatchButton(const QMouseEvent* event, Qt::MouseButton button,
                                   void (CQuorellUI::*handler)(int, int, int)) {
    if (event->button() != button) return;
    const QPoint p = event->position().toPoint();
    const int flags = MouseFlags(event);
    Dispatch([&](CQuorellUI& f) { (f.*handler)(flags, p.x(), p.y()); });
}

void CDeviceWindow::mousePressEvent(QMouseEvent* event) {
    RaiseWindow(this);
    DispatchButton(event, Qt::LeftButton, &CQuorellUI::OnLButtonDown);
}

void CDeviceWindow::mouseReleaseEvent(QMouseEvent* event) {
    RaiseWindow(this);
    DispatchButton(event, Qt::LeftButton, &CQuorellUI::OnLButtonUp);
    DispatchButton(event, Qt::RightButton, &CQuorellUI::OnRButtonUp);
}

// Qt sends press, release, double click, release, so the face has already handled a full click
// when this arrives.
void CDeviceWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    RaiseWindow(this);
    DispatchButton(event, Qt::LeftButton, &CQuorellUI::OnLButtonDblClk);
}

void CDeviceWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const int flags = MouseFlags(event);
    // A face that sets the cursor itself keeps it; otherwise the window's own.
    int faceCursor = 0;
    // The answer comes back through faceCursor. With no face the call is skipped, the 0 stays and
    // the window's own cursor is restored.
    Dispatch([&](CQuorellUI& f) { faceCursor = f.OnSetCursor(kHitClient, kMouseMoveMessage); });
    if (faceCursor != 1) unsetCursor();
    // A second Dispatch rather than a kept reference, because the face is looked up anew in case
    // the first call closed the window.
    Dispatch([&](CQuorellUI& f) { f.OnMouseMove(flags, p.x(), p.y()); });
}

void CDeviceWindow::timerEvent(QTimerEvent* event) {
    const int id = event->timerId();
    Dispatch([&](CQuorellUI& f) { f.OnTimer(id); });
}

void CDeviceWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
            RaiseWindow(this);
        } else {
            // Losing activation is reported to the face; gaining it merely raises the window.
            Dispatch([](CQuorellUI& f) { f.OnDeactivate(); });
        }
    }
    QWidget::changeEvent(event);
}

// Handles a close that starts at the window itself. When CUIDevice::Close started it, OnDestroy
// has already cleared device_ and the block is skipped.
void CDeviceWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // The user's close box: the entry forgets this window, which goes once
    // its events have returned.
    if (device_ && !device_->closingFromWindow_ && device_->window_ == this) {
        // OnDestroy sets this window's device_ to null, so the remaining steps need their own copy
        // of the pointer.
        CUIDevice* device = device_;
        device->closingFromWindow_ = true;
        device->OnDestroy();
        // Cleared after OnDestroy, which reads the window's geometry through window_ and returns
        // at once when it is null.
        device->window_ = nullptr;
        device->closingFromWindow_ = false;
        deleteLater();
    }
}

// ---- one entry ----

CUIDevice::CUIDevice(IDeviceViewsHost* host) : host_(host) {}

// The window outlives the entry until the event loop deletes it, but Close has cleared its
// device_, so its destructor does not reach back here.
CUIDevice::~CUIDevice() { (void)Close(); }

// Keeps the face alive for the whole call. If the call leads to a close, OnDestroy moves the face
// into retiredFace_; the object itself stays where it is, so the reference remains valid. Calls
// can nest, and the retired face is deleted when the outermost one returns and the depth is back
// at 0.
template <typename F>
void CUIDevice::Dispatch(F&& call) {
    if (!face_) return;
    ++dispatchDepth_;
    CQuorellUI& face = *face_;
    call(face);
    if (--dispatchDepth_ == 0) retiredFace_.reset();
}

bool CUIDevice::CreateForEngine(IDeviceEngine* engine, QWidget* parent, const FaceFactory& faces) {
    // An open entry keeps its window and face, even when another engine is passed.
    if (window_) return true;
    auto* window = new CDeviceWindow(*this, parent);
    window->setWindowTitle(QString::fromLatin1(kDeviceWindowTitle).arg(address_ + 1));
    window->setFixedSize(kInitialSize, kInitialSize);
    window_ = window;
    shown_ = engine;
    // The factory may be empty or return null. The window then stays at kInitialSize and
    // paintEvent draws its plain ellipse.
    if (engine && faces) face_ = faces(engine->GetUIType(), window, host_);
    if (face_) {
        (void)face_->AttachEngine(engine);
        int width = 0;
        int height = 0;
        // Asked after the engine is attached, so the face can answer for the device it shows. The
        // window is then fixed to that size.
        face_->GetSize(width, height);
        window->setFixedSize(width, height);
        face_->UpdateToolTips(-1);
    }
    return true;
}

// Clears the last position for either value; the positions kept per group node are untouched.
void CUIDevice::SetPresent(bool present) {
    present_ = present;
    lastPosition_ = QPoint();
}

QPoint CUIDevice::GetGroupPosition(int node) const {
    // The null point returned here means "nothing remembered" to OpenDeviceWindow, which then
    // places by cascade.
    if (node < 0 || node >= kGroupNodeCount) return {};
    return groupPositions_[static_cast<std::size_t>(node)];
}

void CUIDevice::SetIcon(const QIcon& icon) {
    icon_ = icon;
    if (window_) window_->setWindowIcon(icon_);
}

// Shared end of all ways to close: it saves the position, cuts the window's link and disposes of
// the face. It leaves window_ set, so each caller must clear it afterwards.
void CUIDevice::OnDestroy() {
    if (!window_) return;
    // A minimised window has no useful place on the desktop, so the earlier memory is kept.
    if (!window_->isMinimized()) {
        // Takes the corner of the frame, not of the client area, because QWidget::move places the
        // frame; a restored window would otherwise creep by the size of its decorations.
        lastPosition_ = window_->frameGeometry().topLeft();
        // A window opened for a group files its position twice. With slot 3 it goes into
        // lastPosition_ and into groupPositions_[3], and the slot is then released.
        if (groupSlot_ >= 0 && groupSlot_ < kGroupNodeCount) {
            groupPositions_[static_cast<std::size_t>(groupSlot_)] = lastPosition_;
            groupSlot_ = -1;
        }
    }
    icon_ = QIcon();
    // A window closed in mid-drag would otherwise go on holding the mouse.
    if (QWidget::mouseGrabber() == window_) window_->releaseMouse();
    window_->device_ = nullptr;
    if (face_) {
        face_->Detach();
        // A face still inside one of its own calls goes when that returns.
        if (dispatchDepth_ > 0) {
            retiredFace_ = std::move(face_);
        } else {
            face_.reset();
        }
    }
}

// Runs inside the window's destructor, so it must not schedule another deletion. A window the
// entry has already let go of is ignored.
void CUIDevice::OnWindowDeleted(CDeviceWindow* window) {
    if (window != window_) return;
    OnDestroy();
    window_ = nullptr;
}

// Returns false when nothing was open. OnDestroy comes before hide() because it needs the
// geometry, and because the events that hiding causes then find no entry behind the window.
bool CUIDevice::Close() {
    if (!window_) return false;
    CDeviceWindow* window = window_;
    closingFromWindow_ = true;
    OnDestroy();
    window_ = nullptr;
    window->hide();
    closingFromWindow_ = false;
    // From the event loop, also when no call of the window is under way: the
    // window may be the active one or under the mouse, and Qt still refers to
    // it once this returns (its activation handed on, the pointer's leave).
    window->deleteLater();
    return true;
}

// ---- the manager ----

namespace {

// QRect's right and bottom are the last pixel inside, and since both rectangles count that way the
// differences come out right. A 150 by 150 client at (104, 130) in a 158 by 184 frame at (100,
// 100) gives left 4, top 30, right 257 - 253 = 4 and bottom 283 - 279 = 4.
QMargins FrameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

}  // namespace

CUIDeviceManager::CUIDeviceManager(IDeviceViewsHost* host)
    : CUIDeviceManager(host, PrimaryWorkArea(), TitleBarHeight()) {
    // Set after the delegated constructor, which fixes the geometry; the area measured there
    // remains the fallback when no screen answers.
    followScreen_ = true;
}

CUIDeviceManager::CUIDeviceManager(IDeviceViewsHost* host, const QRect& workArea, int captionHeight)
    : host_(host),
      workArea_(workArea),
      captionHeight_(captionHeight),
      followScreen_(false),
      placer_(CascadeMetrics::FromWorkArea(workArea, captionHeight)),
      alive_(std::make_shared<bool>(true)) {
    windows_.reserve(kDeviceWindowCount);
    groupLayout_.reserve(kDeviceWindowCount);
    deviceLayout_.reserve(kDeviceWindowCount);
    // The index in windows_ is the address. GetDeviceWindow and RemoveDevice index by it directly,
    // so entries must never be reordered or removed singly.
    for (int a = 0; a < kDeviceWindowCount; ++a) {
        windows_.push_back(std::make_unique<CUIDevice>(host_));
        windows_.back()->SetAddress(a);
    }
}

CUIDeviceManager::~CUIDeviceManager() {
    // Expires the weak pointers held by queued repaints before the entries go, so a repaint that
    // runs later does nothing.
    alive_.reset();
    windows_.clear();
}

CUIDevice& CUIDeviceManager::GetDeviceWindow(int address) {
    if (address < 0 || address >= static_cast<int>(windows_.size())) {
        throw std::out_of_range("There is no device window for that address");
    }
    return *windows_[static_cast<std::size_t>(address)];
}

const CUIDevice& CUIDeviceManager::GetDeviceWindow(int address) const {
    return const_cast<CUIDeviceManager*>(this)->GetDeviceWindow(address);
}

QRect CUIDeviceManager::GetWorkArea() const {
    if (!followScreen_) return workArea_;
    QWidget* main = host_ ? host_->GetMainWindow() : nullptr;
    const QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // A screen that is missing or reports an empty area leaves the last known work area in force.
    return area.isEmpty() ? workArea_ : area;
}

void CUIDeviceManager::SyncWorkArea() {
    const QRect area = GetWorkArea();
    // An unchanged area keeps the present placer, so windows opened one after another continue the
    // same cascade.
    if (area == workArea_) return;
    workArea_ = area;
    const int layer = placer_.GetCurrentLayer();
    placer_ = CCascadePlacer(CascadeMetrics::FromWorkArea(area, captionHeight_));
    placer_.SetCurrentLayer(layer);
}

// Adds the frame to the client size: 150 by 150 with margins of 4, 30, 4 and 4 gives 158 by 184.
// With no frame known from either window the bare size is returned.
QSize CUIDeviceManager::FrameSizeOf(const QWidget& window) const {
    QMargins margins = FrameMargins(window);
    if (margins.isNull()) {
        // Not decorated yet: the window manager gives its windows alike frames.
        if (const QWidget* main = host_ ? host_->GetMainWindow() : nullptr; main && main->isVisible())
            margins = FrameMargins(*main);
    }
    return window.size().grownBy(margins);
}

bool CUIDeviceManager::PassesFilters(int deviceType) const {
    return IsLoadType(deviceType) ? showLoads_ : showControls_;
}

// Tries the cheap refusals first: bad address, absent device, window already open, no network.
// Only then is the device read, and the filters judge the type its engine reports. An open window
// is returned as it is, neither moved nor raised.
QWidget* CUIDeviceManager::OpenDeviceWindow(int address, int tree, QWidget* parent) {
    CUIDevice* window = nullptr;
    try {
        window = &GetDeviceWindow(address);
    } catch (const std::out_of_range& e) {
        if (host_) host_->ShowWarning(e.what());
        return nullptr;
    }
    if (!window->IsPresent()) return nullptr;
    if (window->IsOpen()) return window->GetWindow();
    CDaliSubnet* network = host_ ? host_->GetNetwork() : nullptr;
    if (!network) return nullptr;
    SyncWorkArea();
    if (!parent && host_) parent = host_->GetMainWindow();
    try {
        IDeviceEngine* engine = nullptr;
        (void)network->ReadDeviceAt(address, false, DeviceTypeId::kNoType, &engine, false);
        if (!engine) return nullptr;
        if (!PassesFilters(engine->GetDeviceType())) return nullptr;
        if (!window->CreateForEngine(engine, parent, faces_)) {
            if (host_)
                host_->ShowWarning(
                    QString::fromLatin1(kCreateFailedText).arg(engine->GetDeviceType()).toStdString());
            return nullptr;
        }
        // Tells the entry under which group node OnDestroy is to file the position. Outside a
        // group selection the slot is -1 and lastPosition_ alone is used.
        window->SetGroupSlot(groupSlot_);
        const QPoint remembered =
            groupSlot_ >= 0 ? window->GetGroupPosition(groupSlot_) : window->GetLastPosition();
        if (restorePositions_ && !remembered.isNull()) {
            QWidget* widget = window->GetWindow();
            // The work area may have changed since the position was saved, so the whole frame size
            // is taken into account when clamping. Moving before show() lets the window appear in
            // its place.
            widget->move(ClampToArea(remembered, FrameSizeOf(*widget), workArea_));
        } else {
            PlaceByCascade(*window);
        }
        // The item may be missing from the tree (a rebuild under way): no icon then.
        const int image = host_ ? host_->FindDeviceImage(tree, address) : -1;
        if (image >= 0) window->SetIcon(host_->GetDeviceIcon(image));
        window->GetWindow()->show();
        RaiseWindow(window->GetWindow());
        return window->GetWindow();
    } catch (const TransactionAborted&) {
        network->PostEvent(SystemEvent::Aborted, 0);
        // The abort may strike before or after the window was made, so the result depends on
        // whether the entry is open by now.
        return window->IsOpen() ? window->GetWindow() : nullptr;
    }
}

// The placer proposes frames and the callback tests each against the windows of the proposed
// layer. The layer finally chosen must be stored, since later overlap tests compare it.
void CUIDeviceManager::PlaceByCascade(CUIDevice& window) {
    QWidget* widget = window.GetWindow();
    int layer = 0;
    const QPoint position = PlaceInArea(
        placer_, FrameSizeOf(*widget), workArea_,
        [&](const QRect& frame, int l) { return OverlapsSameLayer(window, frame, l); }, layer);
    widget->move(position);
    window.SetLayer(layer);
}

bool CUIDeviceManager::OverlapsSameLayer(const CUIDevice& window) const {
    if (!window.IsOpen()) return false;
    const QWidget* widget = window.GetWindow();
    return OverlapsSameLayer(window, QRect(widget->pos(), FrameSizeOf(*widget)), window.GetLayer());
}

// Windows hidden by the filters still count, because they are open. Frames that merely touch do
// not overlap: one covering x 0 to 157 leaves 158 free for the next.
bool CUIDeviceManager::OverlapsSameLayer(const CUIDevice& window, const QRect& frame, int layer) const {
    for (const auto& other : windows_) {
        if (other.get() == &window || !other->IsOpen() || other->GetLayer() != layer) continue;
        const QWidget* widget = other->GetWindow();
        if (frame.intersects(QRect(widget->pos(), FrameSizeOf(*widget)))) return true;
    }
    return false;
}

// Each selection restarts the cascade. The network item closes all windows, a group opens its
// devices as a set, and a single device is added to those already open.
bool CUIDeviceManager::OpenForTreeItem(const DeviceTreeItem& item) {
    SyncWorkArea();
    placer_.Reset();
    switch (item.type) {
    case DeviceTreeItem::kNetwork:
        (void)CloseAll();
        if (item.tree == kGroupTree) shownGroup_ = 0;
        break;
    case DeviceTreeItem::kGroup:
        placer_.SetCurrentLayer(0);
        // Applies to the opens below and is reset at the end of the case. The closing that may
        // come first is unaffected, as each entry files its position under the slot it was opened
        // with.
        groupSlot_ = item.group;
        // Groups 1 to 16 return to remembered positions; node 0 is cascaded afresh.
        restorePositions_ = item.group > 0;
        if (host_) host_->SuspendMenuUpdates();
        // Going from group 2 to group 5 closes the windows of group 2 first. Choosing group 5
        // again keeps what is open and adds the windows that are absent.
        if (shownGroup_ != item.group) {
            (void)CloseAll();
            shownGroup_ = item.group;
        }
        for (int device : item.childDevices) (void)OpenDeviceWindow(device, item.tree);
        if (host_) {
            host_->FocusTree(item.tree);
            host_->ResumeMenuUpdates();
        }
        restorePositions_ = false;
        groupSlot_ = kNoGroupSlot;
        break;
    case DeviceTreeItem::kDevice:
    case DeviceTreeItem::kSceneValue:
    case DeviceTreeItem::kSubDevice:
        (void)OpenDeviceWindow(item.deviceIndex, item.tree);
        if (item.tree == kGroupTree) shownGroup_ = 0;
        if (host_) host_->FocusTree(item.tree);
        break;
    default: break;
    }
    return true;
}

int CUIDeviceManager::CountOpenWindows() const {
    if (!host_ || !host_->GetNetwork()) return 0;
    int count = 0;
    for (const auto& w : windows_) count += w->IsOpen() ? 1 : 0;
    return count;
}

bool CUIDeviceManager::CloseAll() {
    placer_.SetCurrentLayer(0);
    for (const auto& w : windows_) (void)w->Close();
    return true;
}

void CUIDeviceManager::RemoveDevice(int shortAddress) {
    // Unlike GetDeviceWindow, an address out of range is ignored here instead of throwing.
    if (shortAddress < 0 || shortAddress >= static_cast<int>(windows_.size())) return;
    CUIDevice& window = *windows_[static_cast<std::size_t>(shortAddress)];
    window.SetPresent(false);
    window.SetDeviceType(DeviceTypeId::kNoType);
    (void)window.Close();
}

// Walks the entries by address, so the list is ascending whatever the order of opening. Addresses
// run from 0 to 62 and fit a byte.
void CUIDeviceManager::SaveOpen(std::vector<uint8_t>& list) const {
    list.clear();
    for (const auto& w : windows_) {
        if (w->IsOpen()) list.push_back(static_cast<uint8_t>(w->GetAddress()));
    }
}

// Adds to the windows already open and closes none. With no group slot set, OpenDeviceWindow uses
// each entry's last position and cascades those that have none.
void CUIDeviceManager::Restore(const std::vector<uint8_t>& list) {
    SyncWorkArea();
    placer_.Reset();
    restorePositions_ = true;
    const int tree = host_ ? host_->GetActiveTree() : kGroupTree;
    // A copy: opening may not change the list, but the caller may pass its own.
    const std::vector<uint8_t> addresses = list;
    for (uint8_t address : addresses) (void)OpenDeviceWindow(address, tree);
    restorePositions_ = false;
}

void CUIDeviceManager::ClearSavedLayoutWindows() {
    groupLayout_.clear();
    deviceLayout_.clear();
}

// Changes visibility alone: a filtered window stays open, keeps its face and returns when its
// filter is switched on again.
void CUIDeviceManager::ApplyViewFilters() {
    for (const auto& w : windows_) {
        if (!w->IsOpen()) continue;
        w->GetWindow()->setVisible(PassesFilters(w->GetDeviceType()));
    }
}

void CUIDeviceManager::Cascade(const QPoint& origin) {
    SyncWorkArea();
    std::vector<CUIDevice*> shown;
    std::vector<QSize> sizes;
    for (const auto& w : windows_) {
        if (!w->IsOpen()) continue;
        // Hides all open windows before any is placed, so those that fail the filters end up
        // hidden and the others reappear in cascade order.
        w->GetWindow()->hide();
        if (!PassesFilters(w->GetDeviceType())) continue;
        shown.push_back(w.get());
        sizes.push_back(FrameSizeOf(*w->GetWindow()));
    }
    // The three lists run in parallel: positions[i] belongs to shown[i], whose frame size is
    // sizes[i].
    const std::vector<QPoint> positions = CascadePositions(origin, sizes, workArea_);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        shown[i]->GetWindow()->move(positions[i]);
        shown[i]->GetWindow()->show();
    }
}

void CUIDeviceManager::RepaintOpenWindows() {
    for (const auto& w : windows_) {
        if (w->IsOpen()) w->GetWindow()->update();
    }
}

// On the GUI thread the repaint requests are made at once; from another thread they are posted to
// the application object. Without an application there is nothing to repaint.
void CUIDeviceManager::UpdateAllWindows() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        RepaintOpenWindows();
        return;
    }
    // The posted call may run after the manager is gone, so it carries a weak pointer to test
    // first. The test and the destructor both belong to the GUI thread, so the manager cannot
    // vanish between the check and the repaint.
    std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        app,
        [this, alive] {
            if (alive.lock()) RepaintOpenWindows();
        },
        Qt::QueuedConnection);
}

}  // namespace views
