#pragma once

// The one wait of the Qt test binaries: processes events until a condition
// holds, for states that come with the event loop (a window shown, a queued
// call run, a bus answer brought to the GUI thread).

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace qt_testing {

// A bound for a window's expose or activation, on a busy machine in a sanitizer build.
inline constexpr int kWindowWaitMs = 20000;

// Processes Qt events until done() holds or limitMs have passed; returns
// done(). The bound is for a sanitizer build on a busy machine, where going
// online over the emulator's terminal can take several times as long as alone.
inline bool ProcessUntil(const std::function<bool()>& done, int limitMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limitMs) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

}  // namespace qt_testing
