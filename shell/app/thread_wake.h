#pragma once

// Wakes the GUI thread's event loop from any thread to run one callback there.
// Wakes made while one is in flight are merged: the callback runs once, after
// the last of them (a wake made while the callback runs wakes it again).
//
// The event posted is made on the GUI thread ahead of time, so no memory made
// on another thread reaches the GUI thread through Qt's event queue, whose
// locks a thread checker cannot see.

#include <QEvent>
#include <QObject>

#include <atomic>
#include <functional>

namespace shell {

class CThreadWake final : public QObject {
public:
    // On the GUI thread.
    explicit CThreadWake(std::function<void()> callback);
    ~CThreadWake() override;
    CThreadWake(const CThreadWake&) = delete;
    CThreadWake& operator=(const CThreadWake&) = delete;

    // Any thread.
    void Wake();

protected:
    bool event(QEvent* e) override;

private:
    std::function<void()> callback_;
    std::atomic<bool> posted_{false};
    std::atomic<QEvent*> spare_{nullptr};  // the next event to post
};

}  // namespace shell
