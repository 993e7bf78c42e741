#pragma once

// The device-matching dialog of Merge and Restore: the file's devices
// (project devices, left) against the unmatched devices of the line (right),
// one device class at a time. The decisions are CMatchUnmatchedModel's; this
// class shows them, runs the bus procedures that find a device (physical
// selection, Flash Load, Identify Control) and ends the dialog.
//
// A procedure that runs on the bus is ended whichever way the dialog closes
// (Finish, Cancel, Esc, the close box, destruction): the selection poll stops
// for good and the line gets TERMINATE. An aborted procedure raises network
// event (8, 0) and ends the dialog with OK, without Finish's key re-pointing.
//
// GUI thread only; the poll's results arrive through the GUI bridge.

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/services/dali_image_list.h"
#include "shell/dialogs/match_unmatched.h"
#include "shell/dialogs/match_unmatched_model.h"
#include "shell/dialogs/physical_selection_poll.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class IAppServices;

namespace shell {

class CMatchUnmatchedDlg final : public QDialog, public IMatchUnmatchedDlg {
public:
    // Control ids of the template.
    static constexpr int kMatchId = 1004;
    static constexpr int kPhysicalSelectionId = 1015;
    static constexpr int kFlashId = 1014;
    static constexpr int kFlashesId = 1031;
    static constexpr int kMakeVirtualId = 1016;
    static constexpr int kIgnoreId = 1017;
    static constexpr int kNextTypeId = 3;
    static constexpr int kFinishId = 1040;
    static constexpr int kCancelId = 2;
    static constexpr int kClassBoxId = 1003;
    static constexpr int kProjectListId = 1049;
    static constexpr int kNetworkListId = 1047;

    static constexpr int kDefaultFlashes = 10;
    static constexpr int kMinFlashes = 1;
    static constexpr int kMaxFlashes = 100;
    static constexpr int kReenableTickMs = 100;
    static constexpr uint8_t kInitialise = 0xA5;
    static constexpr uint8_t kTerminate = 0xA1;

    using HelpOpener = std::function<void(std::string_view topic)>;

    CMatchUnmatchedDlg(QWidget* parent, bool merge, bool online);
    ~CMatchUnmatchedDlg() override;

    // IMatchUnmatchedDlg
    void SetNetwork(CDaliSubnet* network) override;
    void AddUnmatched(IDeviceEngine* engine, bool project) override;
    bool HasUnmatched() const override;
    bool RunModal() override;

    // Test seams: the bus procedures and the poll's timers (borrowed; null
    // restores the network's and the multimedia timers). Before Initialise.
    void SetBus(IMatchBus* bus);
    void SetTimerService(IOneShotTimerService* timers);
    void SetHelpOpener(HelpOpener opener) { help_ = std::move(opener); }

    // Sets the dialog up for showing (RunModal does it): caption, class box,
    // the current class and the buttons. May finish the dialog at once when no
    // project device is left.
    void Initialise();
    // True once the dialog has ended with OK without being shown.
    bool IsFinishedEarly() const { return finishedEarly_; }

    CMatchUnmatchedModel& GetModel() { return model_; }
    bool IsSelecting() const;
    bool IsIdentifying() const { return identifying_; }

    void done(int result) override;
    void reject() override;
    void ShowHelp();

private:
    void BuildControls();
    void FillClassBox();
    void ShowClass();
    // Refills both lists from the current class; the selection stays on the
    // same engines when they are still listed, else the first project entry.
    void FillLists(bool keepSelection);
    void UpdateButtons();
    IDeviceEngine* SelectedProject() const;
    IDeviceEngine* SelectedNetwork() const;

    void OnMatch();
    void OnMakeVirtual();
    void OnIgnore();
    void OnPhysicalSelection();
    void OnPicked(int shortAddress);
    void OnReenableTick();
    void OnFlash();
    void OnNextType();
    void OnClassChosen(int index);
    // The Finish button: asks first while devices of the file are left.
    void OnFinish();
    void Finish();
    // An aborted procedure: event (8, 0), then OK without the Finish step.
    void Abort();
    // Ends a running selection or identification; false when the bus
    // procedure was aborted (event 8 raised).
    bool StopProcedures();
    void SetSelectionControlsEnabled(bool enabled);
    void SetIdentifyControlsEnabled(bool enabled);
    IMatchBus* Bus();
    // The program's services, as the network was given them (its settings and
    // its name); null without a network.
    IAppServices* Application() const;
    uint8_t SelectionLevel() const;

    CMatchUnmatchedModel model_;
    CDaliSubnet* network_ = nullptr;
    std::unique_ptr<IMatchBus> networkBus_;
    IMatchBus* bus_ = nullptr;
    CMultimediaTimerService multimediaTimers_;
    IOneShotTimerService* timers_ = &multimediaTimers_;
    std::unique_ptr<CPhysicalSelectionPoll> poll_;
    CDaliImageList images_;
    HelpOpener help_;

    QTreeWidget* projectList_ = nullptr;
    QTreeWidget* networkList_ = nullptr;
    QPushButton* match_ = nullptr;
    QPushButton* physicalSelection_ = nullptr;
    QPushButton* flash_ = nullptr;
    QSpinBox* flashes_ = nullptr;
    QPushButton* makeVirtual_ = nullptr;
    QPushButton* ignore_ = nullptr;
    QPushButton* nextType_ = nullptr;
    QPushButton* finish_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QComboBox* classBox_ = nullptr;
    QTimer reenableTimer_;

    int flashCount_ = kDefaultFlashes;
    std::atomic<bool> pendingReenable_{false};
    bool identifying_ = false;
    bool initialised_ = false;
    bool finishedEarly_ = false;
    bool ending_ = false;
};

// The dialog as the merge and restore run makes it, owned through its interface.
std::unique_ptr<IMatchUnmatchedDlg> MakeMatchUnmatchedDlg(QWidget* parent, bool merge, bool online);

}  // namespace shell
