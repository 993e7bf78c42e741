#pragma once

// The start-up picture shown over the main window until a second has passed or
// the user presses a key or a mouse button (that press does nothing else).
// GUI thread only. At most one exists; it deletes itself when it goes.

#include <QPixmap>
#include <QWidget>

#include <filesystem>

namespace shell {

class CSplashWnd final : public QWidget {
public:
    static constexpr int kDefaultWidth = 520;
    static constexpr int kDefaultHeight = 390;
    static constexpr int kShowMilliseconds = 1000;

    // Called once at start-up with the picture of the installation.
    static void EnableSplashScreen(const std::filesystem::path& picture, bool enabled);
    static bool IsEnabled();
    // Shows the splash over parent unless it is disabled or already shown.
    static void ShowSplashScreen(QWidget* parent);
    // The splash that is shown, or null.
    static CSplashWnd* Current();
    // Ends it at once (the program's exit).
    static void HideSplashScreen();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CSplashWnd(QWidget* parent);
    ~CSplashWnd() override;
    void Finish();

    QPixmap picture_;
};

}  // namespace shell
