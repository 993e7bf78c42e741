/*
 * Provides what the device faces share: the caption and sunken panel, empty mouse and timer
 * handlers, tips, a press timer and a way to bring changes onto the GUI thread. A change asked for
 * on another thread is queued under a mutex and the owner is woken through the poster; OnWake then
 * makes the queued changes in order. The caption text has a mutex of its own, since it is set and
 * read on different threads. The face for unrecognised devices at the end adds only an engine link
 * and a right click.
 */
#include "views/faces/quorell_ui.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QThread>
#include <QWidget>
#include <qdrawutil.h>

#include "network/engine_interfaces.h"

namespace views {

CQuorellUI::CQuorellUI(QWidget* owner, IDeviceViewsHost* host) : owner_(owner), host_(host) {
    poster_.Bind(owner_);
}

CQuorellUI::~CQuorellUI() {
    poster_.Unbind();
    StopPressTimer();
}

// Colour and font are taken on the first call only, the caption area on each call. Without an
// owner the application's defaults are used and -1 is returned.
int CQuorellUI::InitFace() {
    if (!initialised_) {
        faceColour_ = owner_ ? owner_->palette().color(QPalette::Button)
                             : QGuiApplication::palette().color(QPalette::Button);
        captionFont_ = owner_ ? owner_->font() : QApplication::font();
        initialised_ = true;
    }
    captionRect_ = owner_ ? owner_->rect() : QRect();
    captionRect_.setHeight(kEmptyCaptionHeight);
    return owner_ ? 0 : -1;
}

void CQuorellUI::Draw(QPainter& painter, const QRect& client, const QRect&) {
    painter.save();
    painter.setFont(captionFont_);
    clientWidth_ = client.width();
    const std::string text = GetCaptionText();
    const QString caption = QString::fromStdString(text);
    const QFontMetrics metrics(captionFont_);
    const int measured = text.empty() ? 0 : metrics.height();
    const int height = measured == 0 ? kEmptyCaptionHeight : measured;
    // Derived faces place their content by this height, so they read it after calling this Draw.
    captionHeight_.store(height);
    // The tip shows only while the caption does not fit.
    captionTipActive_ = captionToolAdded_ && metrics.horizontalAdvance(caption) >= clientWidth_;

    // A QRect made from two points includes both: width 120 and height 16 fill 122 by 19 pixels.
    // That reaches rows 17 and 18, where the panel's border goes, so the panel is drawn
    // afterwards.
    painter.fillRect(QRect(QPoint(0, 0), QPoint(clientWidth_ + 1, height + 2)), faceColour_);
    const QRect textRect(QPoint(kCaptionTextLeft, 0), QPoint(clientWidth_ - kCaptionTextLeft, height));
    painter.setPen(owner_ ? owner_->palette().color(QPalette::ButtonText) : QColor(Qt::black));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(caption, Qt::ElideRight, textRect.width()));
    QRect panel = client;
    panel.setTop(height + 1);
    const QPalette palette = owner_ ? owner_->palette() : QGuiApplication::palette();
    // No fill brush is passed, so only the border is drawn and a face may call this Draw again
    // over its finished content.
    qDrawShadePanel(&painter, panel, palette, true, 2);
    painter.restore();
}

void CQuorellUI::OnLButtonDblClk(int, int, int) {}
void CQuorellUI::OnLButtonDown(int, int, int) {}
void CQuorellUI::OnLButtonUp(int, int, int) {}
void CQuorellUI::OnRButtonUp(int, int, int) {}
// Qt shows the tips from the window's tooltip event: nothing to relay.
void CQuorellUI::OnMouseMove(int, int, int) {}
int CQuorellUI::OnSetCursor(int, int) { return 0; }
void CQuorellUI::OnTimer(int) {}

void CQuorellUI::Detach() {
    StopPressTimer();
    poster_.Unbind();
}

void CQuorellUI::OnWake() {
    // Re-armed first: a change queued after the queue is taken wakes again.
    poster_.Delivered();
    MakeQueuedChanges();
}

// Without an owner the application object decides; with neither, the caller counts as being on the
// GUI thread.
bool CQuorellUI::IsGuiThread() const {
    const QObject* gui = owner_ ? static_cast<const QObject*>(owner_) : QCoreApplication::instance();
    return !gui || QThread::currentThread() == gui->thread();
}

// True means that the caller must now make the change itself; false means that it was queued and
// will run on a later wake.
bool CQuorellUI::OnGuiThread(std::function<void()> change) {
    if (IsGuiThread()) {
        // In the order asked: a change queued earlier does not undo this one.
        MakeQueuedChanges();
        return true;
    }
    {
        std::lock_guard lock(queueMutex_);
        queued_.push_back(std::move(change));
    }
    RequestRepaint();
    return false;
}

void CQuorellUI::ChangeOnGuiThread(std::function<void()> change) {
    // Passed as a copy, not moved, because on the GUI thread it is still called here after the
    // older changes.
    if (OnGuiThread(change)) change();
}

void CQuorellUI::MakeQueuedChanges() {
    // A queued change made here makes itself through OnGuiThread: the changes
    // queued since wait for the next wake, or they would come before older ones.
    if (makingChanges_) return;
    std::vector<std::function<void()>> changes;
    {
        std::lock_guard lock(queueMutex_);
        // Swapped out under the lock but run after it is released, so that a change can queue
        // another without deadlock.
        changes.swap(queued_);
    }
    makingChanges_ = true;
    // Resets the flag even when a change throws; left set, it would keep every later queued change
    // from running.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{makingChanges_};
    for (auto& change : changes) change();
}

void CQuorellUI::SetCaptionText(const std::string& text) {
    {
        std::lock_guard lock(captionMutex_);
        captionText_ = text;
    }
    // One caption tool, whose text is read when the tip shows.
    if (owner_) captionToolAdded_.store(true);
    // Requested after the lock is released, because drawing takes the same mutex to read the
    // caption.
    RequestRepaint();
}

std::string CQuorellUI::GetCaptionText() const {
    std::lock_guard lock(captionMutex_);
    return captionText_;
}

// The caption's tip comes first and shows the full text; after it, the first item tool containing
// the point wins.
QString CQuorellUI::ToolTipAt(const QPoint& point) const {
    if (captionTipActive_ && captionRect_.contains(point)) return QString::fromStdString(GetCaptionText());
    for (const ItemTool& tool : itemTools_) {
        if (tool.rect.contains(point)) return tool.text;
    }
    return {};
}

bool CQuorellUI::DrawWhitePanel(QPainter& painter, const QRect& client, const QRect& update, bool bound) {
    painter.fillRect(client, Qt::white);
    if (!bound) {
        // The outline is drawn one pixel beyond the rectangle's width and height, hence the
        // smaller size to stay inside the client area.
        painter.drawEllipse(client.adjusted(0, 0, -1, -1));
        return false;
    }
    // The qualified name matters: overriding Draw methods call this helper, and a virtual call
    // would lead back into them without end.
    CQuorellUI::Draw(painter, client, update);
    return true;
}

void CQuorellUI::SetItemTools(const CToolTable& tools) {
    ClearItemTools();
    tools.ForEach([this](const QRect& rect, const QString& text) { AddItemTool(rect, text); });
}

void CQuorellUI::AddItemTool(const QRect& rect, const QString& text) { itemTools_.push_back({rect, text}); }

void CQuorellUI::RequestRepaint() { (void)poster_.Wake(); }

// A new press starts as not held and replaces a running timer. The result is 0 when there is no
// owner, the same value that marks no timer.
int CQuorellUI::StartPressTimer(int milliseconds) {
    held_ = false;
    StopPressTimer();
    pressTimerId_ = owner_ ? owner_->startTimer(milliseconds) : 0;
    return pressTimerId_;
}

void CQuorellUI::StopPressTimer() {
    if (pressTimerId_ == 0) return;
    if (owner_) owner_->killTimer(pressTimerId_);
    pressTimerId_ = 0;
}

void CQuorellUI::OpenProperties(IDeviceEngine* engine, bool activate, int subDevice) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // A widget that still grabs the mouse would keep its events from the window about to open.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (engine && host_ && host_->GetMainWindow()) host_->OpenProperties(engine, subDevice, -1, activate);
    QGuiApplication::restoreOverrideCursor();
}

// ---- the unrecognised-device face ----

CUnrecDevUI::CUnrecDevUI(QWidget* owner, IDeviceViewsHost* host) : CDeviceEngineFace(owner, host) {
    (void)InitFace();
}

CUnrecDevUI::~CUnrecDevUI() { CUnrecDevUI::Detach(); }

void CUnrecDevUI::Draw(QPainter& painter, const QRect& client, const QRect& update) {
    (void)DrawWhitePanel(painter, client, update, engine_.IsBound());
}

void CUnrecDevUI::OnRButtonUp(int, int, int) {
    (void)engine_.With([this](IDeviceEngine& engine) { OpenProperties(&engine, true); });
}

int CUnrecDevUI::AttachEngine(IDeviceEngine* engine) {
    IUnrecEngine* unrec = engine != nullptr ? engine->GetInterfaces().unrecognised : nullptr;
    // Rejected before the link is touched, so an engine bound earlier stays bound.
    if (!unrec) return kNoEngine;
    engine_.Set(engine);
    (void)engine_.With([this, unrec](IDeviceEngine&) { (void)unrec->AttachDeviceWindow(this); });
    RequestRepaint();
    return 0;
}

void CUnrecDevUI::Detach() {
    engine_.Detach(static_cast<IUnrecDevUI*>(this));
    views::CQuorellUI::Detach();
}

void CUnrecDevUI::UpdateToolTips(int) {}

}  // namespace views
