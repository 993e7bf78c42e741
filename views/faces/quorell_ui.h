#pragma once

// The face of a device window: draws the device into its window and turns the
// user's mouse actions into calls on the device engine. The window forwards
// its paint, mouse, cursor, timer and deactivation events to the face; the
// engine pushes its state into the face (caption text, LED states, ...).
//
// Every face draws the same caption strip (the device's name, ending in an
// ellipsis when it does not fit, with the whole name as a tooltip then) and a
// sunken panel below it.
//
// Threads: the virtual operations run on the GUI thread. SetCaptionText (and
// the engine-called setters of the faces) may come on the marshaller or
// firmware-tick thread: they store under a small lock and post a repaint.
// What they change that the GUI thread reads without a lock (tooltips,
// layout, press times and modes) changes on the GUI thread only: off it the
// change is queued and made when the window takes the face's wake.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "network/ui_interfaces.h"
#include "views/faces/device_host.h"
#include "views/faces/face_support.h"
#include "views/common/view_poster.h"

class QPainter;
class QWidget;
class IDeviceEngine;

namespace views {

// Key flags of the mouse operations.
inline constexpr int kMouseControl = 0x0008;
inline constexpr int kMouseLeft = 0x0001;

class CQuorellUI {
public:
    static constexpr int kEmptyCaptionHeight = 16;
    static constexpr int kCaptionToolId = 1;
    // The id the press timer is asked for; the window's own id is what counts.
    static constexpr int kPressTimerRequest = 128;
    static constexpr int kCaptionTextLeft = 2;

    // The owner is the device window's widget; the host opens properties.
    CQuorellUI(QWidget* owner, IDeviceViewsHost* host);
    virtual ~CQuorellUI();
    CQuorellUI(const CQuorellUI&) = delete;
    CQuorellUI& operator=(const CQuorellUI&) = delete;

    // ---- the window's operations (GUI thread) ----
    // Base: the caption strip and the sunken panel.
    virtual void Draw(QPainter& painter, const QRect& client, const QRect& update);
    virtual void OnLButtonDblClk(int flags, int x, int y);
    virtual void OnLButtonDown(int flags, int x, int y);
    virtual void OnLButtonUp(int flags, int x, int y);
    virtual void OnRButtonUp(int flags, int x, int y);
    virtual void OnMouseMove(int flags, int x, int y);
    // 1 when the face set the cursor itself.
    virtual int OnSetCursor(int hitTest, int message);
    // Every timer event of the window, whatever its id.
    virtual void OnTimer(int timerId);
    // Keeps the engine and registers with it; 0 on success.
    virtual int AttachEngine(IDeviceEngine* engine) = 0;
    virtual void GetMinimumSize(int& width, int& height) const = 0;
    virtual void GetSize(int& width, int& height) const = 0;
    // Unregisters from the engine; the window deletes the face next.
    virtual void Detach();
    virtual void UpdateToolTips(int item) = 0;
    // The window lost activation: a press or drag in progress ends.
    virtual void OnDeactivate() = 0;

    // ---- engine-called (any thread) ----
    void SetCaptionText(const std::string& text);
    // The window took a repaint request of the face (GUI thread): the changes
    // queued for the GUI thread are made.
    void OnWake();

    // ---- tooltips (GUI thread) ----
    // The caption text over the caption while it does not fit, else the
    // text of the item tool under the point; empty: no tip.
    QString ToolTipAt(const QPoint& point) const;
    bool IsCaptionTipActive() const { return captionTipActive_; }
    int CaptionToolCount() const { return captionToolAdded_.load() ? 1 : 0; }
    int ItemToolCount() const { return static_cast<int>(itemTools_.size()); }

    // ---- press timer (GUI thread) ----
    // Clears the held flag, starts the window's timer; the window's id.
    int StartPressTimer(int milliseconds);
    void StopPressTimer();
    int GetPressTimerId() const { return pressTimerId_; }
    bool IsHeld() const { return held_; }

    std::string GetCaptionText() const;
    int GetCaptionHeight() const { return captionHeight_.load(); }
    int GetClientWidth() const { return clientWidth_; }
    QColor GetFaceColour() const { return faceColour_; }
    QWidget* GetOwner() const { return owner_; }
    const QRect& GetCaptionRect() const { return captionRect_; }

protected:
    // Once, from the face's constructor: the colour, font and caption rectangle.
    int InitFace();
    // A white face: the caption strip and the sunken panel while an engine is
    // bound (true: the face draws on it), else an ellipse.
    bool DrawWhitePanel(QPainter& painter, const QRect& client, const QRect& update, bool bound);
    void AddItemTool(const QRect& rect, const QString& text);
    void ClearItemTools() { itemTools_.clear(); }
    // The item tools become the table's.
    void SetItemTools(const CToolTable& tools);
    // Any thread: the window repaints on the GUI thread.
    void RequestRepaint();
    // The wait cursor while a face opens the property window of the engine's sub-device
    // (-1: the whole device).
    void OpenProperties(IDeviceEngine* engine, bool activate, int subDevice = -1);
    IDeviceViewsHost* Host() const { return host_; }
    void SetHeld(bool held) { held_ = held; }
    // True on the GUI thread, after the changes queued before have been made;
    // on any other thread `change` is queued for the GUI thread and false
    // returned (the engine's own calls come on its threads).
    bool OnGuiThread(std::function<void()> change);
    // The change, made now on the GUI thread or queued for it from any other.
    void ChangeOnGuiThread(std::function<void()> change);
    bool IsGuiThread() const;

private:
    void MakeQueuedChanges();

    struct ItemTool {
        QRect rect;
        QString text;
    };

    QWidget* owner_;
    IDeviceViewsHost* host_;
    CViewPoster poster_;
    int pressTimerId_ = 0;
    bool held_ = false;
    QFont captionFont_;
    QColor faceColour_;
    bool initialised_ = false;
    mutable std::mutex captionMutex_;
    std::string captionText_;  // guarded by captionMutex_
    std::atomic<int> captionHeight_{0};
    int clientWidth_ = 0;
    QRect captionRect_;
    std::atomic<bool> captionToolAdded_{false};
    bool captionTipActive_ = false;
    std::vector<ItemTool> itemTools_;
    bool makingChanges_ = false;  // GUI thread
    std::mutex queueMutex_;
    std::vector<std::function<void()>> queued_;  // guarded by queueMutex_
};

// A panel-sized face bound to a device engine through its kind's interface:
// an engine given to Attach binds; none, the engine goes (on whatever thread
// deletes it) and the face repaints without it.
template <class Interface>
class CDeviceEngineFace : public CQuorellUI, public Interface {
public:
    static constexpr int kWidth = 79;
    static constexpr int kHeight = 124;

    using CQuorellUI::CQuorellUI;

    void GetMinimumSize(int& width, int& height) const override { GetSize(width, height); }
    void GetSize(int& width, int& height) const override {
        width = kWidth;
        height = kHeight;
    }

    void Attach(IDeviceEngine* engine) override {
        if (engine) {
            (void)AttachEngine(engine);
            return;
        }
        engine_.Forget([this] { RequestRepaint(); });
    }
    void SetCaptionText(const std::string& text) override { CQuorellUI::SetCaptionText(text); }
    void UpdateToolTips(int item) override = 0;

    IDeviceEngine* GetEngine() const { return engine_.Peek(); }

protected:
    // Binds the engine (null: none) and registers the face with it, after
    // `first(engine)` inside it; the tips follow a bind, and the face repaints.
    // The calls are generic: the engine's class is complete only where a face is.
    template <class First>
    void BindEngine(IDeviceEngine* engine, First&& first) {
        engine_.Set(engine);
        const bool bound = engine_.With([&](auto& attached) {
            first(attached);
            (void)attached.AttachWindow(this);
        });
        if (bound) UpdateToolTips(-1);
        RequestRepaint();
    }
    void BindEngine(IDeviceEngine* engine) {
        BindEngine(engine, [](auto&) {});
    }
    // The property window of the engine's sub-device (-1: the whole device);
    // none without a main window.
    void OpenSubDevice(int subDevice) {
        if (!Host() || !Host()->GetMainWindow()) return;
        (void)engine_.With([&](IDeviceEngine& engine) { OpenProperties(&engine, true, subDevice); });
    }

    // Every call into the engine goes through the link: the engine may go on another thread.
    CEngineLink<IDeviceEngine> engine_;
};

// Such a face of a device whose engine tells it the device's type (any
// thread); a new type repaints the face.
template <class Interface>
class CTypedDeviceFace : public CDeviceEngineFace<Interface> {
public:
    CTypedDeviceFace(QWidget* owner, IDeviceViewsHost* host, int initialType)
        : CDeviceEngineFace<Interface>(owner, host), deviceType_(initialType) {}

    void SetDeviceType(int deviceType) override {
        deviceType_.store(deviceType);
        this->RequestRepaint();
    }
    int GetDeviceType() const { return deviceType_.load(); }

protected:
    std::atomic<int> deviceType_;
};

// The face of a device whose product the program does not know: a white
// panel with the caption, or an ellipse until it is attached.
class CUnrecDevUI final : public CDeviceEngineFace<IUnrecDevUI> {
public:
    static constexpr int kNoEngine = 2;

    CUnrecDevUI(QWidget* owner, IDeviceViewsHost* host);
    ~CUnrecDevUI() override;

    void Draw(QPainter& painter, const QRect& client, const QRect& update) override;
    void OnRButtonUp(int flags, int x, int y) override;
    int AttachEngine(IDeviceEngine* engine) override;
    void Detach() override;
    void UpdateToolTips(int item) override;
    void OnDeactivate() override {}
};

}  // namespace views
