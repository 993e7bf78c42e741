#pragma once

// The main window until the real one (menus, toolbars, trees, channel graph)
// exists: titled like the program's main window, it shows the network's name
// and size and the online state in its status bar, and closing it ends the
// program.

#include <QMainWindow>

#include "shell/shell_frame.h"

class QLabel;

namespace shell {

class CCorvalaQuorellApp;

class CPlaceholderFrame final : public QMainWindow, public IShellFrame {
public:
    explicit CPlaceholderFrame(CCorvalaQuorellApp& app);
    ~CPlaceholderFrame() override;

    // IMainFrame
    ISendCommandDlg* GetSendCommandDlg() override { return nullptr; }
    CHidDeviceList* GetHidDeviceList() override { return nullptr; }

    // IShellFrame
    QWidget* GetWidget() override { return this; }
    void RefreshViews(bool all) override;
    void RedrawMenuBar() override {}
    void SetOnlineStatus(bool online) override;
    void ShowOnlineState(const COnlineState& state) override;
    void ClearTrees() override {}
    IChannelGraph* GetChannelGraph() override { return nullptr; }
    void SetTabStripEnabled(bool) override {}

    int RefreshCount() const { return refreshCount_; }
    QString StatusText() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CCorvalaQuorellApp& app_;
    QLabel* networkName_ = nullptr;
    QLabel* networkSize_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* statusText_ = nullptr;
    int refreshCount_ = 0;
};

}  // namespace shell
