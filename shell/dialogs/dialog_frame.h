#pragma once

// The program's dialogs as a Windows dialog is: owned by the main window (it
// stays above it and goes with it), with a caption and a close box only where
// it has a fixed size (a resizable one keeps its maximise button). An
// application-wide watch does this for every dialog as it is shown, so that message boxes, file
// dialogs and the program's own dialogs all get it, and for the windows of
// their own that the main window owns (History).

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace shell {

// The window flags of a dialog: a caption and a close box, no context help
// button, no minimise or maximise button.
inline constexpr Qt::WindowFlags kDialogWindowFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

class CDialogFrames final : public QObject {
public:
    // Watches every dialog the application shows while it lives; owner is
    // the main window.
    explicit CDialogFrames(QWidget* owner);
    ~CDialogFrames() override;
    CDialogFrames(const CDialogFrames&) = delete;
    CDialogFrames& operator=(const CDialogFrames&) = delete;

    // One window, as it is about to be mapped: transient for the owner when
    // it has no owner of its own.
    static void Frame(QWidget* window, QWidget* owner);
    // A window the user cannot resize.
    static bool IsFixedSize(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> owner_;
    // Dialogs shown and not yet on the screen, to be activated when they are.
    std::vector<QPointer<QWidget>> toActivate_;
};

}  // namespace shell
