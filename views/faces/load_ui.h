#pragma once

// The load face: a load's arc level as a bar in a frame, with the level in
// percent (or "Lamp Failure", or "No Reply" for gear that did not answer; no
// level at all for a load not present on the line). Dragging on the bar sets the load's level on
// the line: the face asks the engine to send, and the engine, when its turn on
// the bus comes, takes the level under the pointer at that moment. At most one
// request is outstanding, so a fast drag on a busy bus sends fewer frames than
// moves, and the release sends once more when the last level sent is not the
// one under the pointer.
//
// Threads: GUI thread, except the observer calls of the engine
// (OnLevelChanged, OnStatusChanged, OnNameChanged, GetDragLevel,
// OnEngineGone), which may come on the marshaller thread: the values they
// share with the GUI are atomics, and they post a repaint. The engine may go
// on another thread (OnEngineGone): the face calls it only through its engine
// link, so no call reaches an engine that has gone.

#include <QPixmap>
#include <QRect>

#include <atomic>
#include <cstdint>

#include "network/ui_interfaces.h"
#include "views/faces/face_support.h"
#include "views/faces/quorell_ui.h"

class ILoadEngine;

namespace views {

// A lamp failure: status bit 0 or 1 of an answer.
bool IsLampFailure(uint16_t status);
// The gear did not answer its status query (256): its lamp is not known to
// have failed, and its level is the last one known.
bool IsNotAnswering(uint16_t status);

class CLoadUI final : public CQuorellUI, public CLoadInterfaceUI {
public:
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 80;
    // The bar (left, top, right, bottom; right and bottom outside), before
    // the caption's height is added to its top and bottom.
    static constexpr int kBarLeft = 10;
    static constexpr int kBarTop = 24;
    static constexpr int kBarRight = 110;
    static constexpr int kBarBottom = 43;
    static constexpr int kBarWidth = kBarRight - kBarLeft;
    static constexpr int kBarHeight = kBarBottom - kBarTop;
    static constexpr int kFrameOffsetX = 8;
    static constexpr int kFrameOffsetY = 21;
    static constexpr int kTextTop = 2;
    static constexpr int kFailureTextX = 7;
    static constexpr int kLevelTextX = 35;
    static constexpr int kMaxLevel = 254;

    CLoadUI(QWidget* owner, IDeviceViewsHost* host);
    ~CLoadUI() override;

    // ---- face ----
    void Draw(QPainter& painter, const QRect& client, const QRect& update) override;
    void OnLButtonDown(int flags, int x, int y) override;
    void OnLButtonUp(int flags, int x, int y) override;
    void OnRButtonUp(int flags, int x, int y) override;
    void OnMouseMove(int flags, int x, int y) override;
    int AttachEngine(IDeviceEngine* engine) override;
    void GetMinimumSize(int& width, int& height) const override;
    void GetSize(int& width, int& height) const override;
    void Detach() override;
    void UpdateToolTips(int) override {}
    void OnDeactivate() override;

    // ---- observer of the load engine ----
    void OnLevelChanged(uint16_t channel, int arcLevel) override;
    int GetDragLevel(uint16_t channel) override;
    int AddEngine(ILoadEngine* engine) override;
    void OnNameChanged(uint16_t channel, const char* name, bool isVirtual) override;
    void OnStatusChanged(uint16_t channel, uint16_t status) override;
    void OnEngineGone(ILoadEngine* engine) override;

    // The arc level a pointer at x designates on the bar.
    static int PointerToLevel(int x);
    // The bar as drawn, below a caption of that height.
    static QRect BarRect(int captionHeight);

    ILoadEngine* GetEngine() const { return engine_.Peek(); }
    int GetLevel() const { return level_.load(); }
    uint16_t GetStatus() const { return status_.load(); }
    double GetPercent() const;
    // The text on the bar: the lamp failure, the gear not answering, or the level's percentage.
    QString GetLevelText() const;
    bool IsDragging() const { return dragging_; }
    bool IsRequestPending() const { return pending_.load(); }
    int GetLastDragLevel() const { return dragLevel_.load(); }
    // The load is not present on the line (the virtual flag of its name).
    bool IsVirtual() const { return virtual_.load(); }

private:
    static QString LevelText(uint16_t status, int level);
    void UpdateLevelDrag();
    // Asks the engine to send the level under the pointer.
    void SendLevel();
    void EndDrag();
    // A blocking drag step aborted on the line: event 8, the drag ends.
    void ReportAbort();

    CEngineLink<ILoadEngine> engine_;
    std::atomic<uint16_t> status_{0};
    std::atomic<int> level_{0};
    std::atomic<int> dragLevel_{0};
    std::atomic<int> pointerX_{0};
    std::atomic<bool> pending_{false};
    std::atomic<bool> virtual_{false};  // not on the line: no level is drawn
    bool dragging_ = false;
};

}  // namespace views
