#pragma once

// The About box: the program's name and version, the version of the open
// interface, the user mode and the maker's company text. A right or middle
// double-click in its top-left corner with Shift or Ctrl and the left Alt key
// held switches to the maker's service mode; like the "/ostrelmode" switch it
// only widens the user interface and guards nothing.

#include <QDialog>
#include <QIcon>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;

namespace shell {

inline constexpr const char* kAboutVersionSuffix = " Version 2.5.0";
// The corner, in pixels from the client area's top-left, that takes the gesture.
inline constexpr int kServiceGestureCorner = 10;

// "User Mode: Ostrel" (2), "User Mode: Test" (3), else empty.
std::string AboutUserModeText(uint32_t userMode);
// "Interface Version: 2.05\n" for 2.5.
std::string AboutInterfaceVersionText(int major, int minor);
// The installation's company text with its first literal "\n" (backslash, n)
// made a blank and a line break.
std::string AboutCompanyText(std::string company);

// Which Alt keys are held, told apart by their native key codes where the
// window system gives them (X11 keysyms); elsewhere any Alt counts as left.
// Installed on the application while it exists.
class CLeftAltTracker final : public QObject {
public:
    CLeftAltTracker();
    ~CLeftAltTracker() override;
    // Whether the left Alt key is down, given the modifiers held now.
    bool IsLeftAltDown(Qt::KeyboardModifiers modifiers) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool leftDown_ = false;
    // Whether an Alt key has come with its native code.
    bool native_ = false;
};

// The gesture: right or middle button, within the corner, Shift or Ctrl, left Alt.
bool IsServiceModeGesture(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers modifiers,
                          bool leftAltDown);

struct AboutInfo {
    std::string appName;
    QIcon icon;
    std::string companyName;
    uint32_t userMode = 0;
    int interfaceMajor = 0;
    int interfaceMinor = 0;
};

class CAboutDlg final : public QDialog {
public:
    // enterServiceMode runs when the gesture is made (the dialog itself does
    // not change).
    CAboutDlg(const AboutInfo& info, std::function<void()> enterServiceMode, QWidget* parent = nullptr);
    ~CAboutDlg() override;

    QString NameText() const;
    QString InterfaceVersionText() const;
    QString UserModeText() const;
    QString CompanyText() const;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::function<void()> enterServiceMode_;
    CLeftAltTracker alt_;
    QLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* mode_ = nullptr;
    QLabel* company_ = nullptr;
};

}  // namespace shell
