#include "shell/app/corvala_quorell_app.h"

#include <QApplication>
#include <QCursor>
#include <QObject>
#include <QScreen>
#include <QShortcut>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>

#include "dali/device_catalogue.h"
#include "dali/system_event.h"
#include "network/dali_subnet.h"
#include "network/engine_interfaces.h"
#include "network/settings_keys.h"
#include "network/worker_threads.h"
#include "platform/bridge/gui_bridge.h"
#include "platform/com/hresult.h"
#include "platform/registry/registry.h"
#include "shell/app/close_box_watch.h"
#include "shell/dialogs/dialog_frame.h"
#include "shell/dialogs/dual_progress.h"
#include "shell/services/message_box.h"
#include "shell/frame/help_topics.h"
#include "shell/frame/main_frame.h"
#include "shell/app/qt_gui_bridge.h"
#include "shell/app/splash_wnd.h"
#include "shell/app/thread_wake.h"
#include "shell/app/thread_work_on_offline.h"
#include "platform/serial/port_names.h"
#include "platform/log/log.h"

namespace shell {
namespace {

constexpr platform::Logger kLog("app");

constexpr std::string_view kSwitchServiceMode = "/ostrelmode";
constexpr std::string_view kSwitchProductionTest = "/prodtest";
constexpr std::string_view kSwitchReadCurve = "/readcurve";

constexpr uint32_t kDisplayModeOn = 1;
constexpr uint32_t kDisplayModeByteMask = 0xFF;
constexpr int kLoadFilterShift = 8;

// The history window: "<app> History" at (50, 90), 670 x 260 (wider when its
// columns need it).
constexpr const char* kHistoryTitleSuffix = " History";
constexpr int kHistoryLeft = 50;
constexpr int kHistoryTop = 90;
constexpr int kHistoryWidth = 670;
constexpr int kHistoryHeight = 260;

// The history window's place, kept inside the work area of the main window's
// screen (a small screen shrinks it).
QRect HistoryPlace(const QWidget* owner, int width) {
    QRect place(kHistoryLeft, kHistoryTop, width, kHistoryHeight);
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return place;
    const QRect area = screen->availableGeometry();
    place.setSize(place.size().boundedTo(area.size()));
    place.moveLeft(std::clamp(place.left(), area.left(), area.right() + 1 - place.width()));
    place.moveTop(std::clamp(place.top(), area.top(), area.bottom() + 1 - place.height()));
    return place;
}

// What the idle pass does for each network event code.
enum class Refresh { Never, Always, WhenParam };
struct EventAction {
    bool restorePositions;
    bool showOffline;
    Refresh refresh;
    bool redrawMenu;
};
// Indexed by the code (SystemEvent, dali/system_event.h).
constexpr std::array<EventAction, ::SystemEvent::kLast + 1> kEventActions{{
    /* EngineChanged: ignored */ {false, false, Refresh::Never, false},
    /* AllChanged */ {false, false, Refresh::Always, false},
    /* ScenesChanged */ {true, false, Refresh::Always, false},
    /* GroupsChanged */ {false, false, Refresh::Always, false},
    /* LevelOfSeveral: the channel graph's, never pending */ {false, false, Refresh::Never, false},
    /* MemoryWritten */ {false, false, Refresh::Always, false},
    /* 6: no event has this code */ {false, false, Refresh::Always, false},
    /* NameChanged */ {false, false, Refresh::Always, false},
    /* Aborted */ {false, true, Refresh::WhenParam, false},
    /* OnlineDone */ {false, false, Refresh::Always, true},
}};

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::unique_ptr<IShellFrame> MakeMainFrame(CCorvalaQuorellApp& app) { return CMainFrame::Create(app); }

void GoOnlineOrOffline(CCorvalaQuorellApp& app) { (void)app.GetOnlineOfflineWork().InitInstance(); }

}  // namespace

CommandLineSwitches ParseCommandLine(const std::vector<std::string>& args) {
    CommandLineSwitches s;
    for (const std::string& arg : args) {
        const std::string a = Lower(arg);
        if (a == kSwitchServiceMode) {
            s.serviceMode = true;
            s.userMode = kUserModeService;
        } else if (a == kSwitchProductionTest) {
            s.productionTest = true;
            s.userMode = kUserModeProductionTest;
        } else if (a == kSwitchReadCurve) {
            s.readCurve = true;
        }
    }
    return s;
}

CCorvalaQuorellApp::CCorvalaQuorellApp(CInstallation installation, IEngineFactory* factory)
    : installation_(std::move(installation)),
      factory_(factory),
      deviceWindows_(std::make_unique<CDeviceWindowManager>(this)),
      updateExitEvent_(
          platform::NamedEvent::OpenOrCreate(kGlobalUpdateExitEventName, platform::ResetMode::Manual).event),
      frameFactory_(MakeMainFrame),
      onlineOfflineTask_(GoOnlineOrOffline),
      files_(std::make_unique<CNetworkFileCommands>(*this)),
      onlineOfflineWork_(std::make_unique<CThreadWorkOnOffline>(*this)) {
    if (!updateExitEvent_) {
        updateExitEvent_ = std::make_shared<platform::Event>(platform::ResetMode::Manual);
    }
}

CCorvalaQuorellApp::~CCorvalaQuorellApp() { ExitInstance(); }

void CCorvalaQuorellApp::SetFrameFactory(FrameFactory factory) { frameFactory_ = std::move(factory); }

void CCorvalaQuorellApp::SetOnlineOfflineTask(WorkerTask task) { onlineOfflineTask_ = std::move(task); }

bool CCorvalaQuorellApp::InitInstance(const std::vector<std::string>& args) {
    // The user's own port names: the key goes to platform/serial before the first name is looked
    // up (the start-up dialog's list, the probe, the driver's open).
    platform::SerialPortNames::Instance().SetSettingsKey(kSerialPortsSettingsKey);
    bridge_ = std::make_unique<CQtGuiBridge>();
    idlePass_ = std::make_unique<CThreadWake>([this] { ServiceEvents(); });
    SetApp(this);

    // Installation values: without them the program does not start (the
    // registry settings have shown the installation message).
    std::string product;
    std::string company;
    if (!registry_.GetString(product, kProductName)) return false;
    if (!registry_.GetString(company, kCompanyName)) return false;
    {
        std::lock_guard lock(nameMutex_);
        productName_ = product;
        companyName_ = company;
    }
    QCoreApplication::setApplicationName(QString::fromStdString(product));
    // Another instance stopped while it holds the settings file must not freeze this one's
    // window: the GUI thread's changes are saved in the background.
    guiBackground_ = BeginBackgroundSettings(product);
    recentFiles_.Load();

    // Start-up switches; each mode switch stores its mode, so the later wins.
    const CommandLineSwitches switches = ParseCommandLine(args);
    for (const std::string& arg : args) {
        const std::string a = Lower(arg);
        if (a == kSwitchServiceMode) registry_.SetUserMode(kUserModeService);
        if (a == kSwitchProductionTest) registry_.SetUserMode(kUserModeProductionTest);
    }
    SetReadCurveRequested(switches.readCurve);

    splashRequested_ = !switches.ModeSwitchGiven();
    CSplashWnd::EnableSplashScreen(installation_.SplashPath(), splashRequested_);

    // The installer's clean-up of the temporary folder is not done here: the
    // installation has its own folder, and deleting shared files on the
    // strength of a marker anyone can create is not safe.
    helpCookie_ = help_.Initialize(installation_.HelpFolder());
    // Without its icons the program still runs.
    if (!imageList_.Create()) kLog.Warning("The device and status icons could not be made");

    if (!CreateNetwork()) return false;

    frame_ = frameFactory_ ? frameFactory_(*this) : nullptr;
    if (!frame_ || !frame_->GetWidget()) {
        frame_.reset();
        ShowUnownedMessage(kMainWindowCreationFailed, product, PromptIcon::Error);
        return false;
    }
    QWidget* window = frame_->GetWidget();
    SetMessageBoxOwner(window);
    dialogFrames_ = std::make_unique<CDialogFrames>(window);
    // The close box of a window the progress window blocks takes the way of Alt+F4 on it.
    closeBoxWatch_ = std::make_unique<CCloseBoxWatch>(window, [this] { (void)HoldCloseWhileBusy(); });
    help_.SetOwner(window);

    for (std::string_view obsolete : kObsoleteUserValues) {
        if (!registry_.DeleteUserValue(obsolete)) {
            kLog.Warning("Could not delete the obsolete setting \"" + std::string(obsolete) + "\"");
        }
    }

    std::error_code ec;
    if (std::filesystem::is_regular_file(installation_.IconPath(), ec)) {
        appIcon_ = QIcon(QString::fromStdString(installation_.IconPath().string()));
        if (!appIcon_.isNull()) {
            window->setWindowIcon(appIcon_);
            QApplication::setWindowIcon(appIcon_);
        }
    }

    window->show();
    frame_->SetTabStripEnabled(false);
    CSplashWnd::ShowSplashScreen(window);

    StartWorkerThreads();

    window->raise();
    window->activateWindow();
    window->setWindowTitle(QString::fromStdString(MainWindowTitle()));

    channelGraph_ = frame_->GetChannelGraph();
    eventChannelGraph_.store(channelGraph_);
    deviceWindows_->SetChannelGraph(channelGraph_);
    if (channelGraph_) channelGraph_->InitChannels(addressCount_);

    // A file dropped on the window opens nothing (files open through the
    // File commands only), so the window does not accept drops.
    frame_->SetTabStripEnabled(true);
    initialised_ = true;
    if (!pending_.Empty()) ScheduleServiceEvents();
    return true;
}

int CCorvalaQuorellApp::ExitInstance(int exitCode) {
    if (exited_) return exitCode;
    exited_ = true;
    CSplashWnd::HideSplashScreen();
    // The views let go of the engines before the network deletes them.
    deviceWindows_->CloseAll();
    if (channelGraph_) {
        for (int a = 0; a < addressCount_; ++a) (void)channelGraph_->RemoveChannel(a);
    }
    deviceWindows_->SetChannelGraph(nullptr);
    channelGraph_ = nullptr;
    eventChannelGraph_.store(nullptr);

    CloseHistoryWindow();
    // The workers use the network object, so they end first; then the network
    // object's destructor joins the marshaller thread (serving the bridge).
    AbortGoingOnline();
    StopWorkerThreads();
    DeleteNetwork();

    if (helpCookie_ != 0) help_.Uninitialize(helpCookie_);
    helpCookie_ = 0;

    if (progressWindow_) {
        // As at the end of a procedure: the window may be the active one.
        progressWindow_->SetCloseRequestHandler({});
        progressWindow_->hide();
        QApplication::restoreOverrideCursor();
        progressWindow_.release()->deleteLater();
    }
    {
        std::lock_guard lock(progressMutex_);
        progressBars_ = 0;
    }
    (void)pending_.Take();
    SetMessageBoxOwner(nullptr);
    dialogFrames_.reset();
    closeBoxWatch_.reset();
    frame_.reset();
    idlePass_.reset();
    bridge_.reset();
    // The frame has saved its layout: what could not be saved is tried once more, or named.
    if (guiBackground_) {
        (void)SaveSettingsBeforeExit(GetAppName());
        EndBackgroundSettings(*guiBackground_);
        guiBackground_.reset();
    }
    if (&::GetApp() == this) SetApp(nullptr);
    return exitCode;
}

std::string CCorvalaQuorellApp::GetAppName() {
    std::lock_guard lock(nameMutex_);
    return productName_;
}

std::string CCorvalaQuorellApp::GetCompanyName() const {
    std::lock_guard lock(nameMutex_);
    return companyName_;
}

std::string CCorvalaQuorellApp::GetHelpFilePath() const { return installation_.HelpFolder().string(); }

std::string CCorvalaQuorellApp::MainWindowTitle() const {
    const std::string path = files_->CurrentFilePath();
    std::lock_guard lock(nameMutex_);
    return productName_ + " - " + (path.empty() ? kUntitledNetworkTitle : path);
}

// ---- network object ----

bool CCorvalaQuorellApp::CreateNetwork() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DeleteNetwork();
    try {
        network_ = std::make_unique<CDaliSubnet>(factory_);
    } catch (const platform::ComError& error) {
        QApplication::restoreOverrideCursor();
        (void)AskUser(error.what(), GetAppName(), PromptButtons::Ok, PromptIcon::Error);
        return false;
    }
    network_->SetApplication(this);
    int groups = 0;
    network_->GetLimits(addressCount_, sceneCount_, groups);

    uint32_t modes = kDefaultInterfaceDisplayModes;
    (void)registry_.GetDword(modes, kInterfaceDisplayModes);
    deviceWindows_->SetShowLoadInterfaces(((modes >> kLoadFilterShift) & kDisplayModeByteMask) ==
                                          kDisplayModeOn);
    deviceWindows_->SetShowControlPanels((modes & kDisplayModeByteMask) == kDisplayModeOn);
    QApplication::restoreOverrideCursor();
    return true;
}

int CCorvalaQuorellApp::NewNetwork() {
    files_->SetOperationCaption(kNewSystemCaption);
    try {
        deviceWindows_->CloseAll();
        deviceWindows_->ClearSavedLayoutWindows();
        if (frame_) frame_->ClearTrees();
        if (channelGraph_) {
            for (int a = 0; a < addressCount_; ++a) (void)channelGraph_->RemoveChannel(a);
        }
        // The workers use the network object: they end before it goes.
        AbortGoingOnline();
        StopWorkerThreads();
        // The old network object goes before the new one is made: only one
        // can live at a time.
        DeleteNetwork();
        network_ = std::make_unique<CDaliSubnet>(factory_);
    } catch (const platform::ComError& error) {
        kLog.Warning(std::string("New network failed: ") + error.what());
        return 1;
    }
    network_->SetApplication(this);
    int groups = 0;
    network_->GetLimits(addressCount_, sceneCount_, groups);
    online_.store(false);
    ShowOnlineState(COnlineState{});
    StartWorkerThreads();
    return 0;
}

void CCorvalaQuorellApp::DeleteNetwork() { network_.reset(); }

int CCorvalaQuorellApp::GetUserSceneCount() {
    constexpr int kSimpleModeScenes = 15;
    return registry_.GetUserMode() <= kUserModeAdvanced ? kSimpleModeScenes : kAllScenes;
}

// ---- history window ----

views::CHistoryUI* CCorvalaQuorellApp::OpenHistoryWindow() {
    if (historyWindow_ && historyWindow_->isVisible() && historyWindow_->GetEngine()) {
        historyWindow_->raise();
        historyWindow_->activateWindow();
        return historyWindow_.get();
    }
    DropHistoryWindow();
    QWidget* parent = frame_ ? frame_->GetWidget() : nullptr;
    historyWindow_ = views::CHistoryUI::Create(parent, network_.get(), this);
    // Owned by the main window as a dialog is (above it, minimised with it),
    // and resizable: a caption, a maximise and a close box.
    historyWindow_->setWindowFlags(kDialogWindowFlags | Qt::WindowMaximizeButtonHint);
    historyWindow_->setWindowTitle(QString::fromStdString(GetAppName() + kHistoryTitleSuffix));
    if (!appIcon_.isNull()) historyWindow_->setWindowIcon(appIcon_);
    historyWindow_->setGeometry(HistoryPlace(parent, std::max(kHistoryWidth, historyWindow_->FullWidth())));
    // F1 opens the page of the Tools menu, which tells of this window.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), historyWindow_.get());
    help->setContext(Qt::WindowShortcut);
    QObject::connect(help, &QShortcut::activated, historyWindow_.get(),
                     [this] { (void)help_.ShowTopic(kToolsMenuTopic); });
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
    return historyWindow_.get();
}

void CCorvalaQuorellApp::CloseHistoryWindow() {
    if (!historyWindow_) return;
    DropHistoryWindow();
}

void CCorvalaQuorellApp::DropHistoryWindow() {
    if (!historyWindow_) return;
    // The window may be active or under the mouse: Qt still refers to it
    // after this call, so it goes from the event loop, unbound from its engine now.
    historyWindow_->close();
    historyWindow_.release()->deleteLater();
}

std::string CCorvalaQuorellApp::GetServiceAccessCode() { return registry_.GetServiceAccessCode(); }

void CCorvalaQuorellApp::EnterServiceMode() {
    registry_.SetUserMode(kUserModeService);
    // The Send Command item follows the user mode.
    if (frame_) frame_->RedrawMenuBar();
}

// ---- device windows and channel graph ----

int CCorvalaQuorellApp::GetActiveTree() { return frame_ ? frame_->GetActiveTree() : views::kGroupTree; }

int CCorvalaQuorellApp::FindDeviceImage(int, int shortAddress) {
    // Until the trees hold device items: the image a device's item shows.
    if (!network_) return -1;
    IDeviceEngine* engine = nullptr;
    (void)network_->ReadDeviceAt(shortAddress, false, DeviceTypeId::kNoType, &engine, false);
    return engine ? CDaliImageList::GetDeviceImageIndex(engine->GetDeviceType()) : -1;
}

void CCorvalaQuorellApp::FocusTree(int tree) {
    if (frame_) frame_->FocusTree(tree);
}

void CCorvalaQuorellApp::SuspendMenuUpdates() {
    ++menuUpdatesSuspended_;
    if (frame_) frame_->SuspendMenuUpdates();
}

void CCorvalaQuorellApp::ResumeMenuUpdates() {
    if (menuUpdatesSuspended_ > 0) --menuUpdatesSuspended_;
    if (menuUpdatesSuspended_ > 0) return;
    if (frame_) frame_->ResumeMenuUpdates();
}

QIcon CCorvalaQuorellApp::GetDeviceIcon(int imageIndex) {
    return imageList_.GetDeviceImageList().GetIcon(imageIndex);
}

void CCorvalaQuorellApp::OpenProperties(IDeviceEngine* engine, int subDevice, int scene, bool activate) {
    if (frame_) frame_->OpenProperties(engine, subDevice, scene, activate);
}

void CCorvalaQuorellApp::ShowWarning(const std::string& text) {
    (void)AskUser(text, GetAppName(), PromptButtons::Ok, PromptIcon::Warning);
}

// ---- worker threads ----

void CCorvalaQuorellApp::AbortGoingOnline() {
    onlineOfflineWork_->RequestStop();
    // Its procedure's transactions are aborted with the marshaller's queue:
    // GoOnline returns at once instead of discovering the rest of the line.
    if (onlineOfflineThread_.IsRunning() && network_) network_->StopMarshallerThread();
}

void CCorvalaQuorellApp::StartWorkerThreads() {
    updateExitEvent_->Reset();
    onlineOfflineWork_->Reset();
    onlineOfflineThread_.Start("OnlineOffline", [this, task = onlineOfflineTask_] {
        task(*this);
        PostToGui([this] { CarryOutHeldClose(); });
    });
    updateThread_.Start("Update", [this] {
        updateExitEvent_->Wait();
        PostToGui([this] {
            if (frame_ && frame_->GetWidget()) frame_->GetWidget()->activateWindow();
        });
        updateExitEvent_->Reset();
    });
}

bool CCorvalaQuorellApp::HoldCloseWhileBusy() {
    if (!onlineOfflineWork_->IsGoingOnline() && !IsProgressOpen()) return false;
    // Discovery runs to its end: stopping it would leave a network half read,
    // and the user may still cancel the save question and stay.
    closeHeld_ = true;
    onlineOfflineWork_->HoldClose();
    return true;
}

void CCorvalaQuorellApp::CarryOutHeldClose() {
    if (!closeHeld_ || exited_ || onlineOfflineWork_->IsGoingOnline() || IsProgressOpen()) return;
    closeHeld_ = false;
    if (frame_ && frame_->GetWidget()) frame_->GetWidget()->close();
}

void CCorvalaQuorellApp::StopWorkerThreads() {
    onlineOfflineThread_.Join();
    if (updateThread_.IsRunning()) updateExitEvent_->Set();
    updateThread_.Join();
    updateExitEvent_->Reset();
    if (refreshThread_) refreshThread_->Join();
    refreshThread_.reset();
}

bool CCorvalaQuorellApp::StartRefreshThread() {
    if (!network_) return false;
    // Refresh is not offered while a refresh shows its progress: the last one has ended.
    if (refreshThread_) refreshThread_->Join();
    refreshThread_ = std::make_unique<CThreadRefresh>(*network_);
    return refreshThread_->Start();
}

// ---- network events ----

void CCorvalaQuorellApp::OnSystemEvent(int code, int32_t param) {
    if (code < ::SystemEvent::kFirst || code > ::SystemEvent::kLast) return;
    if (code == ::SystemEvent::LevelOfSeveral) {
        if (IChannelGraph* graph = eventChannelGraph_.load()) graph->OnSystemNotify(code, param);
        return;
    }
    if (pending_.Add({code, param})) ScheduleServiceEvents();
}

void CCorvalaQuorellApp::ScheduleServiceEvents() {
    // Queued as a Qt event, not as bridge work: a GUI-thread wait on the bus
    // serves the bridge but never rebuilds the views meanwhile.
    if (idlePass_) idlePass_->Wake();
}

int CCorvalaQuorellApp::ServiceEvents() {
    const std::vector<SystemEvent> events = pending_.Take();
    for (const SystemEvent& e : events) ServiceEvent(e);
    return static_cast<int>(events.size());
}

void CCorvalaQuorellApp::ServiceEvent(const SystemEvent& event) {
    if (event.code < 0 || event.code > ::SystemEvent::kLast) return;
    const EventAction& action = kEventActions[static_cast<std::size_t>(event.code)];
    if (action.restorePositions) deviceWindows_->SetRestorePositions(true);
    if (action.showOffline) ShowOnlineStatus(false);
    const bool refresh =
        action.refresh == Refresh::Always || (action.refresh == Refresh::WhenParam && event.param != 0);
    if (refresh && frame_) frame_->RefreshViews(false);
    if (action.redrawMenu && frame_) frame_->RedrawMenuBar();
    // Online with an empty tree: the discovery found nothing, and the user is told so.
    if (event.code == ::SystemEvent::OnlineDone && frame_ && IsOnline() && network_ &&
        network_->GetMainSet().GetCount() == 0) {
        frame_->ShowStatusNote(kNoDeviceFoundText);
    }
}

void CCorvalaQuorellApp::ShowOnlineStatus(bool online) {
    // The name of the interface is the online/offline thread's to show.
    COnlineState state;
    state.online = online;
    if (online) state.interfaceName = GetOnlineState().interfaceName;
    ShowOnlineState(state);
    online_.store(online);
}

void CCorvalaQuorellApp::ShowOnlineState(const COnlineState& state) {
    {
        std::lock_guard lock(onlineStateMutex_);
        onlineState_ = state;
    }
    PostToGui([this] {
        // The latest state, whichever post runs last.
        if (frame_) frame_->ShowOnlineState(GetOnlineState());
    });
}

COnlineState CCorvalaQuorellApp::GetOnlineState() const {
    std::lock_guard lock(onlineStateMutex_);
    return onlineState_;
}

void CCorvalaQuorellApp::PostActivateMainWindow() {
    PostToGui([this] {
        if (frame_ && frame_->GetWidget()) frame_->GetWidget()->activateWindow();
    });
}

PromptChoice CCorvalaQuorellApp::AskUser(const std::string& text, const std::string& caption,
                                         PromptButtons buttons, PromptIcon icon) {
    return ShowMessageBox(MakeMessageBox(text, caption, buttons, icon));
}

bool CCorvalaQuorellApp::PostToGui(std::function<void()> work) {
    platform::GuiBridge& bridge = platform::GuiBridge::Instance();
    if (bridge.IsGuiThread()) {
        work();
        return true;
    }
    // Refused once the GUI is gone: there is nothing left to show it on.
    return bridge.Post(std::move(work)) != platform::BridgeStatus::Refused;
}

// ---- progress ----

bool CCorvalaQuorellApp::IsProgressOpen() const {
    std::lock_guard lock(progressMutex_);
    return progressBars_ > 0;
}

void CCorvalaQuorellApp::RedrawProgress() {
    if (progressWindow_) progressWindow_->Repaint();
}

void CCorvalaQuorellApp::RepaintViews(bool synchronous) {
    if (frame_ && frame_->GetWidget()) {
        if (synchronous) {
            frame_->GetWidget()->repaint();
        } else {
            frame_->GetWidget()->update();
        }
    }
    deviceWindows_->UpdateAllWindows();
}

void CCorvalaQuorellApp::ObserveProgress(const char* call, int bar, int argument) {
    if (!progressObserver_) return;
    ProgressRecord record;
    record.call = call;
    record.bar = bar;
    record.argument = argument;
    if (progressWindow_) {
        const CDualProgressModel::Bar& b = progressWindow_->Model().Get(static_cast<int16_t>(bar));
        record.lower = b.lower;
        record.upper = b.upper;
        record.steps = b.steps;
        record.position = b.position;
        record.caption = b.caption;
    }
    progressObserver_(record);
}

bool CCorvalaQuorellApp::BeginProgress(int bar) {
    std::lock_guard lock(progressMutex_);
    const auto b = static_cast<int16_t>(bar);
    const bool posted = PostToGui([this, b] {
        if (!progressWindow_) {
            auto window = std::make_unique<CDualProgress>();
            // The window cannot close by itself: a close of it is the user's close of the program.
            window->SetCloseRequestHandler([this] { (void)HoldCloseWhileBusy(); });
            if (!window->BeginBar(b)) return;  // the new window is dropped
            // The window is application-modal: the other windows take no
            // input meanwhile, while a question asked during the procedure
            // can still be answered (a mouse grab would keep it from clicks).
            QApplication::setOverrideCursor(Qt::WaitCursor);
            progressWindow_ = std::move(window);
        } else {
            progressWindow_->BeginBar(b);
        }
        ObserveProgress("begin", b, progressWindow_ ? progressWindow_->OpenBarCount() : 0);
        RepaintViews(false);
    });
    if (!posted) return false;
    // Every begin counts, so nested procedures keep the window to the last end.
    ++progressBars_;
    return true;
}

void CCorvalaQuorellApp::SetProgressRange(int bar, int lower, int upper, int steps,
                                          const std::string& caption) {
    std::lock_guard lock(progressMutex_);
    if (progressBars_ == 0) return;
    PostToGui([this, bar, lower, upper, steps, text = QString::fromStdString(caption)] {
        if (!progressWindow_) return;
        progressWindow_->SetBarRange(static_cast<int16_t>(bar), static_cast<int16_t>(lower),
                                     static_cast<int16_t>(upper), steps, text);
        ObserveProgress("range", bar, steps);
        RepaintViews(false);
    });
}

void CCorvalaQuorellApp::StepProgress(int bar, int steps) {
    std::lock_guard lock(progressMutex_);
    if (progressBars_ == 0) return;
    PostToGui([this, bar, steps] {
        if (!progressWindow_) return;
        progressWindow_->StepBar(static_cast<int16_t>(bar), steps);
        ObserveProgress("step", bar, steps);
        RepaintViews(true);
    });
}

void CCorvalaQuorellApp::SetProgressText(int bar, const std::string& text) {
    std::lock_guard lock(progressMutex_);
    if (progressBars_ == 0) return;
    PostToGui([this, bar, t = QString::fromStdString(text)] {
        if (!progressWindow_) return;
        progressWindow_->SetBarCaption(static_cast<int16_t>(bar), t);
        ObserveProgress("text", bar, 0);
    });
}

void CCorvalaQuorellApp::CompleteProgress(int bar) {
    std::lock_guard lock(progressMutex_);
    if (progressBars_ == 0) return;
    PostToGui([this, bar] {
        if (!progressWindow_) return;
        progressWindow_->CompleteBar(static_cast<int16_t>(bar));
        ObserveProgress("complete", bar, 0);
    });
}

void CCorvalaQuorellApp::EndProgress(int bar) {
    std::lock_guard lock(progressMutex_);
    if (progressBars_ == 0) return;
    --progressBars_;
    PostToGui([this, bar] {
        if (!progressWindow_) return;
        const int open = progressWindow_->EndBar(static_cast<int16_t>(bar));
        ObserveProgress("end", bar, open);
        if (open > 0) return;
        progressWindow_->hide();
        QApplication::restoreOverrideCursor();
        // Through the event loop: the window may still be the active one, and Qt
        // hands the activation on from it after this returns. A next procedure
        // meanwhile opens a window of its own.
        progressWindow_.release()->deleteLater();
        // Out of this progress call: a held close asks its save question from the event loop.
        if (closeHeld_) PostToGui([this] { CarryOutHeldClose(); });
    });
}

}  // namespace shell
