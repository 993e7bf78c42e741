#pragma once

// Progress bars 1 and 2 (the nested one) of the progress window: the
// application's, and the network object's that passes them on and on which
// the engine manager shows a restore. Begin opens the window (or shows the
// bar in the open window) and reports whether the bar is shown; the others do
// nothing while no window is open. GUI thread.

#include <string>

class INetworkProgress {
public:
    virtual ~INetworkProgress() = default;
    virtual bool BeginProgress(int bar) = 0;
    virtual void SetProgressRange(int bar, int lower, int upper, int steps, const std::string& caption) = 0;
    virtual void StepProgress(int bar, int steps) = 0;
    virtual void SetProgressText(int bar, const std::string& text) = 0;
    virtual void CompleteProgress(int bar) = 0;
    virtual void EndProgress(int bar) = 0;
};
