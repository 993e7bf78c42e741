#pragma once

// The wait cursor for the life of a scope: while the bus is written, a tree
// rebuilt, devices compared. Qt stacks override cursors, so scopes nest and
// the cursor goes back when the outermost ends. Off the GUI thread, or without
// an application, nothing is shown.

namespace views {

class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool shown_;
};

}  // namespace views
