#pragma once

// An engine's end of its face: the face under a lock of its own, and the
// handshake with a face that goes while the engine tells it to forget the
// engine. That call is made without the lock, which a face's own lock may
// precede; a face going meanwhile waits in FinishDetach until the call has
// returned, and the engine in turn goes only once no such face is still
// inside it.

#include <condition_variable>
#include <mutex>
#include <utility>

class IQuorellUI;

template <class Face>
class CFaceSlot {
public:
    // Keeps the face (null: none), then calls then(face) under the lock.
    template <class Fn>
    void Set(Face* face, Fn&& then) {
        std::lock_guard lock(lock_);
        face_ = face;
        then(face);
    }
    void Set(Face* face) {
        Set(face, [](Face*) {});
    }

    // Calls fn(face) under the lock when a face is attached; false when none.
    template <class Fn>
    bool With(Fn&& fn) {
        std::lock_guard lock(lock_);
        if (!face_) return false;
        fn(*face_);
        return true;
    }

    // Lets the attached face go, telling it (tell(face), without the lock) to
    // forget the engine; returns once no face is still inside the engine.
    template <class Tell>
    void Forget(Tell&& tell) {
        std::unique_lock lock(lock_);
        if (Face* face = std::exchange(face_, nullptr)) {
            forgetting_ = face;
            lock.unlock();
            tell(face);
            lock.lock();
            forgetting_ = nullptr;
            forgotten_.notify_all();
        }
        forgotten_.wait(lock, [this] { return leaving_ == 0; });
    }

    // A face going: forgotten when it is the one kept. True when the engine is
    // telling it to forget at this moment, so that it must FinishDetach.
    bool BeginDetach(IQuorellUI* window) {
        std::lock_guard lock(lock_);
        if (!window) return false;
        if (IsFace(face_, window)) face_ = nullptr;
        if (!IsFace(forgetting_, window)) return false;
        ++leaving_;
        return true;
    }
    void FinishDetach(IQuorellUI* window) {
        std::unique_lock lock(lock_);
        forgotten_.wait(lock, [this, window] { return !IsFace(forgetting_, window); });
        --leaving_;
        forgotten_.notify_all();
    }
    void Detach(IQuorellUI* window) {
        if (BeginDetach(window)) FinishDetach(window);
    }

private:
    static bool IsFace(Face* face, IQuorellUI* window) {
        return face && static_cast<IQuorellUI*>(face) == window;
    }

    std::mutex lock_;
    std::condition_variable forgotten_;
    Face* face_ = nullptr;        // guarded by lock_; not owned
    Face* forgetting_ = nullptr;  // guarded by lock_: the face being told to forget
    int leaving_ = 0;             // guarded by lock_: faces between BeginDetach and FinishDetach
};
