#pragma once

// The window type an X11 window manager is told for a window: Qt gives a tool
// window the utility type, for which window managers such as openbox draw
// minimise and maximise buttons whatever the Motif hints say. A palette torn
// off the main window (the toolbar type) has a caption and a close box only.

class QWidget;

namespace views {

// Under X11, once the window has its native window: the toolbar type, ahead of
// the types Qt gave it. Elsewhere nothing.
void MarkAsPaletteWindow(QWidget* window);

}  // namespace views
