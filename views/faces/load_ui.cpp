#include "views/faces/load_ui.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "dali/bus_answer.h"
#include "dali/dali_helpers.h"
#include "dali/system_event.h"
#include "network/dali_subnet.h"
#include "network/engine_interfaces.h"
#include "network/errors.h"
#include "views/common/percent_text.h"

namespace views {
namespace {

constexpr const char* kFramePicture = ":/views/bitmap722.png";
constexpr const char* kBarPicture = ":/views/bitmap365.png";
constexpr const char* kLampFailureText = "Lamp Failure";
constexpr const char* kNoReplyText = "No Reply";
constexpr uint16_t kFailureBits = 0x03;
constexpr double kFullPercent = 100.0;
const QColor kFailureColour(255, 0, 0);
const QColor kTextColour(128, 128, 128);
// The last known level of gear that did not answer: a plain grey bar.
const QColor kNoReplyColour(192, 192, 192);

// Loaded once for every load face (GUI thread).
const QPixmap& FramePicture() {
    static const QPixmap picture(QString::fromLatin1(kFramePicture));
    return picture;
}
const QPixmap& BarPicture() {
    static const QPixmap picture(QString::fromLatin1(kBarPicture));
    return picture;
}

}  // namespace

bool IsLampFailure(uint16_t status) { return status < kAnswerNoReply && (status & kFailureBits) != 0; }

bool IsNotAnswering(uint16_t status) { return status == kAnswerNoReply; }

CLoadUI::CLoadUI(QWidget* owner, IDeviceViewsHost* host) : CQuorellUI(owner, host) { (void)InitFace(); }

CLoadUI::~CLoadUI() { CLoadUI::Detach(); }

QRect CLoadUI::BarRect(int captionHeight) {
    return QRect(kBarLeft, kBarTop + captionHeight, kBarWidth, kBarHeight);
}

int CLoadUI::PointerToLevel(int x) {
    if (x < kBarLeft) return 0;
    if (x > kBarRight) return kMaxLevel;
    const double percent = static_cast<double>(x - kBarLeft + 1) * kFullPercent / kBarWidth;
    return std::min<int>(PercentToArcLevel(percent), kMaxLevel);
}

double CLoadUI::GetPercent() const { return ArcLevelToPercent(static_cast<int16_t>(level_.load())); }

QString CLoadUI::LevelText(uint16_t status, int level) {
    if (IsLampFailure(status)) return QString::fromLatin1(kLampFailureText);
    if (IsNotAnswering(status)) return QString::fromLatin1(kNoReplyText);
    return QString::fromStdString(
        FormatLevelPercent(static_cast<uint16_t>(level), ArcLevelToPercent(static_cast<int16_t>(level))));
}

QString CLoadUI::GetLevelText() const { return LevelText(status_.load(), level_.load()); }

void CLoadUI::Draw(QPainter& painter, const QRect& client, const QRect& update) {
    CQuorellUI::Draw(painter, client, update);
    const int h = GetCaptionHeight();
    const QRect bar = BarRect(h);
    if (!FramePicture().isNull())
        painter.drawPixmap(kBarLeft - kFrameOffsetX, kBarTop + h - kFrameOffsetY, FramePicture());
    // A load not on the line has no level (nor a status of its own): only the frame is drawn.
    if (virtual_.load()) {
        CQuorellUI::Draw(painter, client, update);
        return;
    }
    const double percent = std::clamp(GetPercent(), 0.0, kFullPercent);
    const int length = static_cast<int>(kBarWidth * percent / kFullPercent);
    const uint16_t status = status_.load();
    const bool failure = IsLampFailure(status);
    const bool silent = IsNotAnswering(status);
    const QRect filled(bar.left(), bar.top(), length, bar.height());
    if (length > 0) {
        if (failure) {
            painter.fillRect(filled, kFailureColour);
        } else if (silent) {
            painter.fillRect(filled, kNoReplyColour);
        } else if (!BarPicture().isNull()) {
            painter.drawPixmap(filled, BarPicture(), QRect(0, 0, 1, BarPicture().height()));
        }
    }
    CQuorellUI::Draw(painter, client, update);
    painter.save();
    painter.setPen(kTextColour);
    painter.setBackgroundMode(Qt::TransparentMode);
    const QString text = LevelText(status, level_.load());
    const int x = bar.left() + (failure || silent ? kFailureTextX : kLevelTextX);
    painter.drawText(QRect(x, bar.top() + kTextTop, bar.right() - x, bar.height() - kTextTop),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

// ---- dragging ----

void CLoadUI::OnLButtonDown(int, int x, int y) {
    if (!engine_.IsBound() || !BarRect(GetCaptionHeight()).contains(x, y)) return;
    const int kept = dragLevel_.load();
    pointerX_.store(x);
    dragging_ = true;
    pending_.store(true);
    try {
        (void)engine_.With([this](ILoadEngine& engine) { (void)engine.BeginLevelDrag(this); });
    } catch (const TransactionAborted&) {
        ReportAbort();
        return;
    }
    // The engine took a level to start with; the drag sends from the one before.
    dragLevel_.store(kept);
    UpdateLevelDrag();
}

void CLoadUI::OnMouseMove(int flags, int x, int y) {
    if (dragging_) {
        pointerX_.store(x);
        UpdateLevelDrag();
    }
    CQuorellUI::OnMouseMove(flags, x, y);
}

void CLoadUI::UpdateLevelDrag() {
    if (!engine_.IsBound() || pending_.load()) return;
    if (PointerToLevel(pointerX_.load()) == dragLevel_.load()) return;
    SendLevel();
}

void CLoadUI::SendLevel() {
    pending_.store(true);
    bool sent = false;
    (void)engine_.With([&](ILoadEngine& engine) { sent = engine.SendLevelFrom(this); });
    if (!sent) pending_.store(false);
}

void CLoadUI::OnLButtonUp(int, int, int) {
    if (!engine_.IsBound()) return;
    EndDrag();
}

void CLoadUI::EndDrag() {
    const bool wasDragging = dragging_;
    dragging_ = false;
    if (!engine_.IsBound()) return;
    // The drag ends where the user let go: a request still pending takes the
    // final position anyway; without one the last level sent may be stale.
    if (wasDragging && !pending_.load() && PointerToLevel(pointerX_.load()) != dragLevel_.load()) SendLevel();
    try {
        (void)engine_.With([this](ILoadEngine& engine) { (void)engine.EndLevelDrag(this); });
    } catch (const TransactionAborted&) {
        ReportAbort();
    }
}

void CLoadUI::OnDeactivate() { OnLButtonUp(0, 0, 0); }

void CLoadUI::ReportAbort() {
    dragging_ = false;
    pending_.store(false);
    if (CDaliSubnet* network = Host() ? Host()->GetNetwork() : nullptr)
        network->PostEvent(SystemEvent::Aborted, 0);
}

void CLoadUI::OnRButtonUp(int, int, int) {
    (void)engine_.With([this](ILoadEngine& engine) { OpenProperties(&engine.Device(), false); });
}

// ---- binding ----

int CLoadUI::AttachEngine(IDeviceEngine* engine) {
    engine_.Set(engine != nullptr ? engine->GetInterfaces().load : nullptr);
    (void)engine_.With([this](ILoadEngine& load) { (void)load.AddObserver(this); });
    return 0;
}

int CLoadUI::AddEngine(ILoadEngine* engine) {
    return AttachEngine(engine != nullptr ? &engine->Device() : nullptr);
}

void CLoadUI::Detach() {
    dragging_ = false;
    // The same handshake as every face's: no call after this, and an engine
    // telling this face at this moment that it goes finishes first.
    engine_.LetGo([this](ILoadEngine& engine) { return engine.BeginRemoveObserver(this); },
                  [this](ILoadEngine& engine) { engine.FinishRemoveObserver(this); });
    CQuorellUI::Detach();
}

void CLoadUI::GetMinimumSize(int& width, int& height) const { GetSize(width, height); }

void CLoadUI::GetSize(int& width, int& height) const {
    width = kWidth;
    height = kHeight;
}

// ---- observer (any thread) ----

void CLoadUI::OnLevelChanged(uint16_t, int arcLevel) {
    level_.store(std::clamp(arcLevel, 0, kMaxLevel));
    RequestRepaint();
}

int CLoadUI::GetDragLevel(uint16_t) {
    // Cleared before the pointer is read: a move made after this read raises
    // a new request, one made before it is in the level taken.
    pending_.store(false);
    const int level = PointerToLevel(pointerX_.load());
    dragLevel_.store(level);
    return level;
}

void CLoadUI::OnNameChanged(uint16_t, const char* name, bool isVirtual) {
    virtual_.store(isVirtual);
    SetCaptionText(name ? name : "");
}

void CLoadUI::OnStatusChanged(uint16_t, uint16_t status) {
    status_.store(status);
    RequestRepaint();
}

void CLoadUI::OnEngineGone(ILoadEngine* engine) {
    // After a call into the engine in progress on the GUI thread has ended.
    engine_.Forget([this] { RequestRepaint(); }, engine);
}

}  // namespace views
