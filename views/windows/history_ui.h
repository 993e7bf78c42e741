#pragma once

// The history window: every frame of the DALI line as a numbered row
// (addressee, decoded command, decoded reply, time, hex), a mark on the rows
// the program sent, the count in the status bar. It polls the network's
// bus-history engine every 10 ms and jumps to the newest rows when there is
// new data; its context menu copies the history to the clipboard, clears it
// (after asking) or saves it as a comma-separated file.
//
// GUI thread only. The engine's destructor unbinds the window (SetEngine with
// null, on the thread that deletes the network: the GUI thread); from then on
// the window shows nothing new and its commands do nothing until it is
// created again.

#include <QIcon>
#include <QTimer>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "network/history_engine.h"
#include "network/ui_interfaces.h"
#include "views/windows/history_model.h"
#include "views/windows/list_window.h"

class CDaliSubnet;
class IAppServices;

namespace views {

inline constexpr int kHistoryPollMs = 10;
inline constexpr const char* kHistoryCaption = "History";
inline constexpr const char* kClearQuestion = "Are you sure that you want to clear the history window?";
inline constexpr const char* kServiceModeText = "Ostrel Mode";
inline constexpr const char* kSaveFilter = "Comma Seperated Values File (*.csv)";
inline constexpr const char* kSaveSuffix = "csv";
inline constexpr const char* kCountFormat = "Count: %1";

// What the history window needs of the program around it.
class IHistoryHost {
public:
    virtual ~IHistoryHost() = default;
    // The access code of the hidden service-mode switch (an installation
    // value); empty: the switch is off.
    virtual std::string GetServiceAccessCode() = 0;
    // The code was typed and confirmed: the user mode becomes the service
    // mode and the menus follow.
    virtual void EnterServiceMode() = 0;
};

class CHistoryUI final : public CListWindow, public IHistoryUI {
public:
    // Chooses where to save, given the proposed file name; nothing: cancelled.
    using SavePathChooser = std::function<std::optional<std::filesystem::path>(const QString& proposedName)>;
    // The local time for the proposed file name.
    using Clock = std::function<std::tm()>;

    // The window as the History command makes it: created, bound to the
    // network's history engine (unbound without a network) and polling.
    static std::unique_ptr<CHistoryUI> Create(QWidget* parent, CDaliSubnet* network,
                                              IHistoryHost* host = nullptr);

    explicit CHistoryUI(QWidget* parent = nullptr, IHistoryHost* host = nullptr);
    ~CHistoryUI() override;

    // Binds to the network's history engine, adds and builds the columns and
    // starts the poll, with the first poll filling the rows. False (the window
    // stays unbound) without a network or its history engine.
    bool CreateEx(CDaliSubnet* network);

    // IHistoryUI: the engine from now on (null: show nothing more).
    void SetEngine(IHistoryEngine* engine) override;
    IHistoryEngine* GetEngine() const { return engine_; }

    // Commands; each does nothing without an engine.
    void Copy() override;
    void Clear() override;
    void Save() override;
    void UpdateStatusText() override;

    // One tick of the poll: with new data the rows follow the engine and the
    // newest show.
    void OnTimer();
    bool IsPolling() const { return timer_.isActive(); }

    CHistoryModel& Model() { return model_; }
    const CHistoryModel& Model() const { return model_; }

    // The save dialog (tests choose the path themselves) and the clock.
    void SetSavePathChooser(SavePathChooser chooser);
    void SetClock(Clock clock);
    // "QuorellHistoryLog<yyyy>-<mm>-<dd> <hh>_<mm>_<ss>" of the clock's time.
    QString ProposedSaveName() const;
    static std::string FormatSaveName(const std::tm& time);

    // The image list's two icons: a frame seen on the line, one the program sent.
    static QIcon HistoryIcon(int index);

protected:
    std::string AccessCode() const override;
    void OnAccessCodeTyped() override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class CQtClipboard;

    // Forgets the engine: unregisters, withdraws the clipboard, stops the poll.
    void Unbind();
    std::optional<std::filesystem::path> ChooseSavePath(const QString& proposedName);

    IHistoryHost* host_;
    // The program's services, as the network last bound was given them: the
    // questions and messages go through them.
    IAppServices* app_ = nullptr;
    IHistoryEngine* engine_ = nullptr;
    CHistoryModel model_;
    QTimer timer_;
    std::unique_ptr<CQtClipboard> clipboard_;
    SavePathChooser chooser_;
    Clock clock_;
    int32_t lastTotal_ = 0;
};

}  // namespace views
