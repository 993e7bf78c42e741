#pragma once

// What the faces share: their pictures, drawn at run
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
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "views/common/view_poster.h"

class IQuorellUI;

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
// A face's tip texts are the engine's names, read on the thread that asks (a
// rename's own) and shown on the GUI thread, whose own reads are shown at once:
// a read made before a rename may be shown after the rename's. A stamp taken
// before each read lets the later read stand for each name, whichever is shown last.
class CNameReads {
public:
    // Any thread, before the names are read.
    std::uint64_t Begin() { return next_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    // GUI thread: whether name `index` as read at `read` may replace the one shown; if so it
    // is the one shown from now on.
    bool Newer(int index, std::uint64_t read) {
        std::uint64_t& shown = shown_[index];
        if (shown > read) return false;
        shown = read;
        return true;
    }

private:
    std::atomic<std::uint64_t> next_{0};
    std::map<int, std::uint64_t> shown_;  // GUI thread
};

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
// it and tells the face then (Attach(null), that is Forget). A call into the
// engine and the face's detaching count as being inside the engine, and Forget
// waits until nothing is, so no call reaches an engine that has gone. The
// link's lock is never held while the engine is called: the engine calls the
// face under its own face lock (the tooltips when a name changes), and its
// calls may take that lock. When the engine is telling the face to forget it
// at the moment the face detaches, the face waits until the engine is done
// with it, so neither side waits for the other forever and neither outlives
// the other's call into it.
template <class Engine>
class CEngineLink {
public:
    // GUI thread: the engine the face is being bound to (or none).
    void Set(Engine* engine) {
        std::lock_guard lock(lock_);
        engine_ = engine;
    }
    // The engine goes (any thread): `then` runs under the lock, after which
    // no call reaches the engine; the face goes no sooner than this returns.
    // With `only`, a link bound to another engine since stays bound.
    template <class Then>
    void Forget(Then&& then, const Engine* only = nullptr) {
        std::unique_lock lock(lock_);
        // A call into the engine that makes it go (on the same thread) does not wait for itself.
        const auto self = std::this_thread::get_id();
        left_.wait(lock, [&] { return inside_ == InsideOn(self); });
        if (!only || engine_ == only) engine_ = nullptr;
        then();
    }
    // Calls fn(engine); false without an engine (GUI thread).
    template <class Fn>
    bool With(Fn&& fn) {
        Engine* engine = Enter(false);
        if (!engine) return false;
        Inside inside(*this);
        fn(*engine);
        return true;
    }
    // Whether an engine is bound; the pointer is not for calling it.
    bool IsBound() const { return Peek() != nullptr; }
    Engine* Peek() const {
        std::lock_guard lock(lock_);
        return engine_;
    }
    // GUI thread: the face lets go of the engine; `last(engine)` runs before
    // the engine is told.
    template <class Last>
    void Detach(IQuorellUI* face, Last&& last) {
        LetGo(
            [&](Engine& engine) {
                last(engine);
                return engine.BeginDetachWindow(face);
            },
            [&](Engine& engine) { engine.FinishDetachWindow(face); });
    }
    // GUI thread: the face lets go of the engine. No call starts after this;
    // `begin(engine)` tells the engine, inside it, and is true when the engine
    // is telling this face to forget it at that moment: the engine then counts
    // the face as leaving, and `finish(engine)` runs outside the link, waiting
    // until the engine is done with the face (the engine goes only after it).
    template <class Begin, class Finish>
    void LetGo(Begin&& begin, Finish&& finish) {
        Engine* engine = Enter(true);
        if (!engine) return;
        bool beingForgotten = false;
        {
            Inside inside(*this);
            beingForgotten = begin(*engine);
        }
        if (beingForgotten) finish(*engine);
    }
    void Detach(IQuorellUI* face) {
        Detach(face, [](Engine&) {});
    }

private:
    int InsideOn(std::thread::id thread) const {
        const auto it = insideBy_.find(thread);
        return it == insideBy_.end() ? 0 : it->second;
    }
    // Leaves the engine however the call into it ends, a throw included:
    // a count left behind would make Forget wait forever.
    class Inside {
    public:
        explicit Inside(CEngineLink& link) : link_(link) {}
        ~Inside() { link_.Leave(); }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        CEngineLink& link_;
    };

    Engine* Enter(bool letGo) {
        std::lock_guard lock(lock_);
        Engine* engine = engine_;
        if (!engine) return nullptr;
        if (letGo) engine_ = nullptr;
        ++inside_;
        ++insideBy_[std::this_thread::get_id()];
        return engine;
    }
    void Leave() {
        {
            std::lock_guard lock(lock_);
            --inside_;
            const auto it = insideBy_.find(std::this_thread::get_id());
            if (--it->second == 0) insideBy_.erase(it);
        }
        left_.notify_all();
    }

    mutable std::mutex lock_;
    std::condition_variable left_;
    Engine* engine_ = nullptr;  // guarded by lock_
    int inside_ = 0;            // guarded by lock_: calls into the engine, and a detach, under way
    // Guarded by lock_: those calls by thread. The engine may call the face
    // back on its own threads (a rename), so calls from several threads can
    // be under way at once; one thread's do not stand for another's.
    std::map<std::thread::id, int> insideBy_;
};

}  // namespace views
