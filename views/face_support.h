#pragma once

// What the sensor, rotary and slider faces share: their pictures, drawn at run
// time and kept while a face holding them exists; repaints of one area asked
// from any thread; a table of tooltip tools by id; the one-shot timers of a
// face behind an interface that tests fire by hand; the link to an engine
// that may go on another thread.

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <vector>

#include "views/view_poster.h"

class CQuorellUI;

namespace views {

// A rectangle given as left, top, right and bottom, right and bottom outside.
inline QRect EdgeRect(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// The pictures of the faces by bitmap id. The first holder of an id draws it,
// the last one frees it (GUI thread).
class CSharedPictures {
public:
    explicit CSharedPictures(std::initializer_list<int> ids);
    ~CSharedPictures();
    CSharedPictures(const CSharedPictures&) = delete;
    CSharedPictures& operator=(const CSharedPictures&) = delete;

    // A null pixmap for an id the set does not hold.
    const QPixmap& Get(int id) const;
    // How many holders the picture has now (0: not drawn).
    static int Holders(int id);
    // The picture of that id, drawn afresh (null for an unknown id).
    static QPixmap Draw(int id);

private:
    std::vector<int> ids_;
};

// Repaints of areas of a widget, asked on any thread: the areas join until the
// GUI thread repaints them. Before the repaint the GUI-side hook runs (for
// what must follow a state change on the GUI thread, such as tooltips).
class CAreaRepainter {
public:
    // GUI thread.
    explicit CAreaRepainter(QWidget* widget, std::function<void()> onGuiThread = {});
    ~CAreaRepainter();
    CAreaRepainter(const CAreaRepainter&) = delete;
    CAreaRepainter& operator=(const CAreaRepainter&) = delete;

    // Any thread.
    void Repaint(const QRect& area);
    // GUI thread: nothing more is repainted.
    void Unbind();

private:
    class Target : public QObject {
    public:
        explicit Target(CAreaRepainter& owner) : owner_(owner) {}
        bool event(QEvent* event) override;

    private:
        CAreaRepainter& owner_;
    };
    void Deliver();

    QPointer<QWidget> widget_;
    std::function<void()> onGuiThread_;
    Target target_;
    CViewPoster poster_;
    std::mutex mutex_;
    QRect pending_;  // guarded by mutex_
};

// Tooltip tools by id: the faces replace, add and delete single tools and
// hand the whole table to the face base.
class CToolTable {
public:
    bool Has(int id) const { return tools_.count(id) != 0; }
    void Set(int id, const QRect& rect, const QString& text) { tools_[id] = {rect, text}; }
    void SetText(int id, const QString& text) { tools_[id].text = text; }
    void Remove(int id) { tools_.erase(id); }
    QString Text(int id) const;
    template <class Add>
    void ForEach(Add&& add) const {
        for (const auto& [id, tool] : tools_) add(tool.rect, tool.text);
    }

private:
    struct Tool {
        QRect rect;
        QString text;
    };
    std::map<int, Tool> tools_;
};

// The one-shot timers of a face. The expiry reaches the face's OnTimer (id)
// on the GUI thread.
class IFaceTimers {
public:
    virtual ~IFaceTimers() = default;
    // A non-zero id, or 0 when none could start.
    virtual int StartOneShot(int milliseconds) = 0;
    // Synchronous: once it returns, no expiry of that id comes.
    virtual void Kill(int id) = 0;
};

// Timers of the face's window (GUI thread): their expiries come through the
// window's timer events; the face kills its timer at the first one.
class CWindowTimers final : public IFaceTimers {
public:
    explicit CWindowTimers(QWidget* window) : window_(window) {}
    int StartOneShot(int milliseconds) override;
    void Kill(int id) override;

private:
    QWidget* window_;
};

// A face's link to its engine. The engine may go on whatever thread deletes
// it and tells the face then (Attach(null), that is Forget). Every call into
// the engine is made under the link's lock, which Forget takes too, so none
// reaches an engine that has gone. Detach tells the engine under that lock;
// when the engine is telling the face to forget it at that moment (and waits
// for the lock), it waits outside the lock until the engine is done with the
// face, so neither side waits for the other forever and neither outlives the
// other's call into it.
template <class Engine>
class CEngineLink {
public:
    // GUI thread: the engine the face is being bound to (or none).
    void Set(Engine* engine) {
        std::lock_guard lock(lock_);
        engine_.store(engine);
    }
    // The engine goes (any thread): `then` runs under the lock, after which
    // no call reaches the engine and the face goes no sooner than this returns.
    template <class Then>
    void Forget(Then&& then) {
        std::lock_guard lock(lock_);
        engine_.store(nullptr);
        then();
    }
    // Calls fn(engine) under the lock; false without an engine (GUI thread).
    template <class Fn>
    bool With(Fn&& fn) const {
        std::lock_guard lock(lock_);
        Engine* engine = engine_.load();
        if (!engine) return false;
        fn(*engine);
        return true;
    }
    // Whether an engine is bound; the pointer is not for calling it.
    bool IsBound() const { return engine_.load() != nullptr; }
    Engine* Peek() const { return engine_.load(); }
    // GUI thread: the face lets go of the engine; `last(engine)` runs under
    // the lock before the engine is told.
    template <class Last>
    void Detach(::CQuorellUI* face, Last&& last) {
        Engine* engine = nullptr;
        bool beingForgotten = false;
        {
            std::lock_guard lock(lock_);
            engine = engine_.exchange(nullptr);
            if (!engine) return;
            last(*engine);
            beingForgotten = engine->BeginDetachWindow(face);
        }
        // The engine counts this face as leaving and goes only once it has.
        if (beingForgotten) engine->FinishDetachWindow(face);
    }
    void Detach(::CQuorellUI* face) {
        Detach(face, [](Engine&) {});
    }

private:
    // Recursive: an engine called under the lock may call back into the face.
    mutable std::recursive_mutex lock_;
    std::atomic<Engine*> engine_{nullptr};
};

}  // namespace views
