#pragma once

// The window type an X11 window manager is told for a window: Qt gives a tool
// window the utility type and a dialog the dialog type, for both of which
// window managers such as openbox draw a minimise button whatever the Motif
// hints say (and a maximise button for a window of no fixed size). A palette
// torn off the main window (the toolbar type) has a caption and a close box
// only, as an owned window on Windows has.

class QWidget;

namespace views {

// Under X11, once the window has its native window: the toolbar type, ahead of
// the types Qt gave it. Elsewhere nothing.
void MarkAsPaletteWindow(QWidget* window);

// A dialog of a fixed size, before it is mapped (as in its show event): most
// window managers take the Motif hints Qt sets from the dialog's flags (a
// caption and a close box only) and it keeps the dialog type. Openbox draws
// a minimise button on every dialog whatever those hints say and leaves it
// off only for the toolbar type: under openbox the toolbar type goes ahead of
// the dialog type. Returns true when it did so; such a window gets no focus
// of its own as it is mapped and asks for it once it is on the screen.
bool MarkAsFixedDialog(QWidget* window);

// An owned window the user may resize (History), before it is mapped: openbox
// minimises an owned window together with the main window that owns it, an
// empty screen; it offers no minimise (nor maximise) for the toolbar type,
// which goes ahead of the dialog type there. Returns true when it did so.
bool MarkAsOwnedWithoutMinimise(QWidget* window);

}  // namespace views
