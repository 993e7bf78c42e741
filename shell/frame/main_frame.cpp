#include "shell/frame/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <span>

#include "dali/device_catalogue.h"
#include "dali/dali_helpers.h"
#include "network/dali_subnet.h"
#include "network/engine_interfaces.h"
#include "network/errors.h"
#include "network/transaction.h"
#include "platform/com/hresult.h"
#include "platform/hid/hid_device.h"
#include "resources/art.h"
#include "resources/menus.h"
#include "resources/products.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#include "shell/services/shell_services.h"
#include "shell/services/help_service.h"
#include "shell/services/recent_file_list.h"
#include "shell/services/dali_image_list.h"
#include "shell/frame/frame_commands.h"
#include "shell/dialogs/send_command_dlg.h"
#include "shell/frame/help_topics.h"
#include "shell/trees/left_pane_selection.h"
#include "shell/frame/menu_manager.h"
#include "shell/services/message_box.h"
#include "shell/services/registry_manager.h"
#include "shell/frame/toolbar_manager.h"
#include "views/windows/device_placement.h"
#include "platform/log/log.h"

namespace shell {
namespace {

constexpr platform::Logger kLog("frame");

constexpr int kFirstPaneHeight = 100;
constexpr int kLoadFilterShift = 8;
constexpr const char* kStatusBarFailed = "Failed to create Status Bar\n";
constexpr const char* kOfflineText = "Offline";
constexpr const char* kOnlineText = "Online";

// Sub-device index of a multisensor's scene input.
constexpr int kSceneInputOf264 = 3;
constexpr int kSceneInputOthers = 4;

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString Resource(int id) { return QString::fromStdString(res::LoadString(id)); }

}  // namespace

// ---- right pane ----

CChannelGraphPane::CChannelGraphPane(views::IDeviceViewsHost* host, QWidget* parent)
    : CChannelGraphUI(host, parent) {}

// ---- splitter ----

CSplitterBar::CSplitterBar(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("splitter"));
    setChildrenCollapsible(false);
}

CLeftPane* CSplitterBar::GetLeftPane() const {
    return count() > 0 ? dynamic_cast<CLeftPane*>(widget(0)) : nullptr;
}

CChannelGraphPane* CSplitterBar::GetRightPane() const {
    return count() > 1 ? dynamic_cast<CChannelGraphPane*>(widget(1)) : nullptr;
}

bool CSplitterBar::RebuildTrees(bool query) {
    CLeftPane* left = GetLeftPane();
    return left != nullptr && left->RebuildTrees(query);
}

// ---- the frame ----

QSize CMainFrame::InitialSize(const QSize& desktop) {
    return {std::min(desktop.width(), kInitialWidth), desktop.height() - kInitialHeightMargin};
}

std::unique_ptr<CMainFrame> CMainFrame::Create(IShellServices& services, EnumeratorFactory enumerators) {
    std::unique_ptr<CMainFrame> frame(new CMainFrame(services, std::move(enumerators)));
    if (!frame->CreateWindow()) return nullptr;
    return frame;
}

CMainFrame::CMainFrame(IShellServices& services, EnumeratorFactory enumerators)
    : services_(services),
      enumerators_(std::move(enumerators)),
      properties_(std::make_unique<views::CConfigurationContainer>(&services.GetFormHost())) {
    setObjectName(QStringLiteral("mainFrame"));
    // The size before the stored placement is applied.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) resize(InitialSize(screen->size()));
    // The menus' F1: a popup's keys reach the popup, never this window.
    qApp->installEventFilter(this);
}

// GUI thread: the driver posts the serial-number reply here, so a window closed
// or deleted meanwhile is never reached.
ISendCommandDlg* CMainFrame::GetSendCommandDlg() {
    return commands_ ? commands_->GetSendCommandDlg() : nullptr;
}

CMainFrame::~CMainFrame() {
    qApp->removeEventFilter(this);
    hidPoll_.stop();
    // The trees' focus and selection changes while the widgets go must not reach this frame.
    if (CLeftPane* left = splitter_ != nullptr ? splitter_->GetLeftPane() : nullptr) left->SetFrame(nullptr);
    // The accelerators and actions call back into this frame: they go first.
    for (QShortcut* s : accelerators_) delete s;
    accelerators_.clear();
    menuManager_.reset();
    toolbarManager_.reset();
    commands_.reset();
}

bool CMainFrame::CreateWindow() {
    CRegistryManager& registry = services_.GetRegistryManager();

    BuildMenuBar();
    menuManager_ = std::make_unique<CMenuManager>(menuBar(), this, services_.GetSceneCount());
    menuManager_->UpdateSceneCount(registry.GetUserMode());
    menuManager_->UpdateSendCommandItem(registry.GetUserMode());

    mainToolbarShown_ = loadsToolbarShown_ = controlsToolbarShown_ = 1;
    statusBarShown_ = kDefaultStatusBarVisible;
    (void)registry.GetDword(statusBarShown_, kStatusBarVisible);
    largeIcons_ = kDefaultToolbarLargeIcons;
    (void)registry.GetDword(largeIcons_, kToolbarLargeIcons);

    // Without the installation's product masks there is no main window (the
    // settings have shown their installation message).
    if (!registry.GetDword(loadsMask_, kProductFieldsLoads)) return false;
    if (!registry.GetDword(controlsMask_, kProductFieldsControls)) return false;

    menuManager_->BuildAddDeviceMenus(loadsMask_, CToolbarManager::kLoadTable);
    menuManager_->BuildAddDeviceMenus(controlsMask_, CToolbarManager::kControlTable);

    CreateClient();
    selection_ = std::make_unique<CLeftPaneSelection>(splitter_ ? splitter_->GetLeftPane() : nullptr);
    commands_ = std::make_unique<CFrameCommands>(services_, *this, [this] { return selection_.get(); });
    registry.RestoreWindowPlacement(this);

    toolbarManager_ = std::make_unique<CToolbarManager>(this, this);
    const bool large = largeIcons_ == 1;
    toolbarManager_->LoadBar(CToolbarManager::kMain, large);
    toolbarManager_->SetProductMask(loadsMask_, CToolbarManager::kLoadTable);
    toolbarManager_->LoadBar(CToolbarManager::kLoads, large);
    if (toolbarManager_->GetShownButtonCount(CToolbarManager::kLoads) == 0) loadsToolbarShown_ = 0;
    toolbarManager_->SetProductMask(controlsMask_, CToolbarManager::kControlTable);
    toolbarManager_->LoadBar(CToolbarManager::kControls, large);
    if (toolbarManager_->GetShownButtonCount(CToolbarManager::kControls) == 0) controlsToolbarShown_ = 0;
    // "Main" and "Load Interfaces" on the top row, "Controls" right after them.
    for (int i = 0; i < CToolbarManager::kBarCount; ++i) {
        addToolBar(Qt::TopToolBarArea, toolbarManager_->GetBar(i));
    }

    if (!CreateStatusBar()) return false;
    BuildAccelerators();

    // The USB interfaces present, followed as they come and go: hidapi has
    // no plug notification here, so the list is scanned again periodically.
    hidList_ = std::make_unique<CHidDeviceList>(enumerators_ ? enumerators_()
                                                             : platform::CreateSystemHidEnumerator());
    hidPoll_.setInterval(kHidPollMs);
    connect(&hidPoll_, &QTimer::timeout, this, [this] { OnDeviceChange(); });
    hidPoll_.start();

    setWindowTitle(QString::fromStdString(services_.MainWindowTitle()));
    RefreshViews(false);
    refreshCount_ = 0;
    UpdateMenuState();
    return true;
}

void CMainFrame::BuildMenuBar() {
    QMenuBar* bar = menuBar();
    std::vector<QMenu*> stack;
    for (const res::MenuEntry& e : res::MainMenu()) {
        stack.resize(static_cast<std::size_t>(e.depth));
        QMenu* parent = stack.empty() ? nullptr : stack.back();
        switch (e.kind) {
        case res::MenuKind::Popup: {
            QMenu* menu = parent ? parent->addMenu(Text(e.text)) : bar->addMenu(Text(e.text));
            connect(menu, &QMenu::aboutToShow, this, [this, menu] {
                services_.GetRecentFiles().FillMenu(*menu, this);
                for (QAction* a : menu->actions()) UpdateCommandAction(a, *this);
            });
            stack.push_back(menu);
            break;
        }
        case res::MenuKind::Separator:
            if (parent) parent->addSeparator();
            break;
        case res::MenuKind::Command:
            if (parent) parent->addAction(MakeCommandAction(e.id, Text(e.text), parent, this));
            break;
        }
    }
}

void CMainFrame::BuildAccelerators() {
    for (const res::Accelerator& a : res::MainAccelerators()) {
        // The framework's help commands have no handler here; a key of the
        // main window for them would only make F1 ambiguous in the windows it
        // owns, whose F1 opens their own help.
        if (a.id == res::ID_HELP || a.id == res::ID_CONTEXT_HELP) continue;
        auto* shortcut = new QShortcut(QKeySequence(Text(a.keys)), this);
        shortcut->setContext(Qt::WindowShortcut);
        const int id = a.id;
        connect(shortcut, &QShortcut::activated, this, [this, id] {
            if (GetCommandState(id).enabled) OnCommand(id);
            UpdateToolbarActions();
        });
        accelerators_.push_back(shortcut);
    }
}

bool CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    if (bar == nullptr) {
        (void)ShowMessageBox(
            MakeMessageBox(kStatusBarFailed, services_.GetAppName(), PromptButtons::Ok, PromptIcon::None));
        return false;
    }
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    idleText_ = Resource(res::AFX_IDS_IDLEMESSAGE);
    statusIcon_ = new QLabel(bar);
    statusIcon_->setObjectName(QStringLiteral("pane%1").arg(res::ID_INDICATOR_STATUS));
    statusIcon_->setFixedWidth(kStatusPaneWidth);
    statusIcon_->setAlignment(Qt::AlignCenter);
    statusIcon_->setToolTip(Resource(res::ID_INDICATOR_STATUS));
    portPane_ = new QLabel(bar);
    portPane_->setObjectName(QStringLiteral("pane%1").arg(res::ID_INDICATOR_PORT));
    portPane_->setFixedWidth(kPortPaneWidth);
    portPane_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    portPane_->setToolTip(Resource(res::ID_INDICATOR_PORT));
    bar->addPermanentWidget(statusIcon_);
    bar->addPermanentWidget(portPane_);
    // Pane 0: the idle text, replaced by the command prompts while they show.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& m) {
        if (m.isEmpty()) statusBar()->showMessage(statusNote_.isEmpty() ? idleText_ : statusNote_);
    });
    bar->showMessage(idleText_);
    SetOnlineStatus(false);
    bar->setVisible(statusBarShown_ != 0);
    return true;
}

void CMainFrame::CreateClient() {
    splitter_ = new CSplitterBar(this);
    auto* left = new CLeftPane(services_, this, splitter_);
    auto* right = new CChannelGraphPane(&services_.GetDeviceViewsHost(), splitter_);
    splitter_->addWidget(left);
    splitter_->addWidget(right);
    left->SetChannelGraph(GetChannelGraph());
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    uint32_t width = kDefaultSplitter;
    // With no width of the user's the pane is wide enough for both tab
    // captions whole (a wider font than Windows' needs more than the default);
    // a pane the user narrows shortens them.
    // Nor does it cut the longest label a device of any product has by
    // default, as long as the channel graph keeps half the screen; beyond
    // that the trees scroll sideways.
    if (!services_.GetRegistryManager().GetDword(width, kSplitter)) {
        width = std::max(width, static_cast<uint32_t>(left->GetTab()->WholeTabsWidth()));
        const QScreen* shown = screen();
        const int labels = left->DefaultLabelsWidth();
        const int half = shown != nullptr ? shown->availableGeometry().width() / 2 : labels;
        width = std::max(width, static_cast<uint32_t>(std::max(0, std::min(labels, half))));
    }
    const int w = static_cast<int>(std::min<uint32_t>(width, static_cast<uint32_t>(QWIDGETSIZE_MAX)));
    splitter_->setSizes({w, std::max(kFirstPaneHeight, this->width() - w)});
    left->resize(w, kFirstPaneHeight);
    setCentralWidget(splitter_);
}

void CMainFrame::RefreshViews(bool query) {
    ++refreshCount_;
    // Only a refresh that asks for it samples the bus (the idle pass never does).
    if (splitter_) splitter_->RebuildTrees(query);
    UpdateToolbarActions();
    properties_->NotifyChanged();
}

void CMainFrame::RedrawMenuBar() { menuBar()->update(); }

void CMainFrame::SetOnlineStatus(bool online) {
    online_ = online;
    if (!online) ShowStatusNote({});
    const CImageList& status = services_.GetImageList().GetStatusImageList();
    if (statusIcon_) {
        statusIcon_->setPixmap(
            status.GetPixmap(online ? CDaliImageList::kOnlineImage : CDaliImageList::kOfflineImage));
    }
    if (portPane_) portPane_->setText(QString::fromLatin1(online ? kOnlineText : kOfflineText));
    UpdateToolbarActions();
}

void CMainFrame::ShowOnlineState(const COnlineState& state) {
    SetOnlineStatus(state.online);
    if (portPane_ && state.online) portPane_->setText(QString::fromStdString(state.StatusText()));
}

void CMainFrame::ShowStatusNote(const std::string& text) {
    const QString note = QString::fromStdString(text);
    if (note == statusNote_) return;
    statusNote_ = note;
    statusBar()->showMessage(statusNote_.isEmpty() ? idleText_ : statusNote_);
}

QString CMainFrame::StatusText() const { return portPane_ ? portPane_->text() : QString(); }

void CMainFrame::ClearTrees() {
    if (CLeftPane* left = splitter_ ? splitter_->GetLeftPane() : nullptr) left->ClearTrees();
}

void CMainFrame::SetTabStripEnabled(bool enabled) {
    if (CLeftPane* left = splitter_ ? splitter_->GetLeftPane() : nullptr) left->SetTabStripEnabled(enabled);
}

CTreeviewCtrl* CMainFrame::GetActiveTreeview() const {
    CLeftPane* left = splitter_ != nullptr ? splitter_->GetLeftPane() : nullptr;
    return left != nullptr ? left->GetActiveTreeview() : nullptr;
}

MenuUpdateContext CMainFrame::DescribeSelection() const {
    MenuUpdateContext c;
    CDaliSubnet* network = services_.GetNetwork();
    c.online = network != nullptr && network->IsOnline();
    c.progressOpen = services_.IsProgressOpen();
    if (network != nullptr) {
        DeviceCounts counts;
        network->GetDeviceCounts(counts);
        c.loads = counts.loads;
        c.multisensors = counts.multisensors;
        int16_t vacant = -1;
        c.vacantAddress = network->FindVacantAddress(vacant, false);
    }
    if (CTreeviewCtrl* tree = GetActiveTreeview()) {
        c.hasActiveTree = true;
        c.editingLabel = tree->IsEditingLabel();
        c.selected = tree->GetSelectedRecords();
        if (QTreeWidgetItem* caret = tree->GetCaretItem()) {
            c.currentItem = tree->GetLiveItemData(caret);
            c.hasCurrentItem = true;
        }
    }
    c.isSceneSubDevice = [](const IDeviceEngine* engine, int index) {
        return IsSceneSubDevice(engine, index);
    };
    return c;
}

void CMainFrame::UpdateMenuState() {
    if (!menuUpdate_.IsSuspended()) {
        menuUpdate_.Update(DescribeSelection());
        if (menuManager_) menuManager_->UpdateSceneMenus(menuUpdate_.SelectionHasScenes());
    }
    // The menus' items are brought up to date again before a menu shows.
    for (QAction* a : menuBar()->findChildren<QAction*>()) UpdateCommandAction(a, *this);
    UpdateToolbarActions();
}

void CMainFrame::UpdateToolbarActions() {
    if (!toolbarManager_) return;
    for (int i = 0; i < CToolbarManager::kBarCount; ++i) {
        for (QAction* a : toolbarManager_->GetBar(i)->actions()) UpdateCommandAction(a, *this);
    }
}

void CMainFrame::CancelCutCopy() {
    if (CLeftPane* left = splitter_ != nullptr ? splitter_->GetLeftPane() : nullptr) {
        for (CTreeviewCtrl* tree : {static_cast<CTreeviewCtrl*>(left->GetGroupTree()),
                                    static_cast<CTreeviewCtrl*>(left->GetDeviceTree())}) {
            for (QTreeWidgetItem* item = tree->GetFirstCutItem(); item != nullptr;) {
                QTreeWidgetItem* next = tree->GetNextCutItem(item);
                tree->SetItemState(item, 0, kItemCut);
                item = next;
            }
        }
    }
    menuUpdate_.SetPendingClipboard(nullptr);
}

void CMainFrame::ShowEditMenu(const QPoint& globalPoint) {
    if (QMenu* edit = menuManager_ ? menuManager_->GetSubMenu(res::kMenuPosEdit) : nullptr)
        edit->popup(globalPoint);
}

void CMainFrame::ShowProperties() {
    // The first selected item of the active tree: its engine (none for the
    // network and group items) with the sub-device or scene it stands for.
    CTreeviewCtrl* tree = GetActiveTreeview();
    QTreeWidgetItem* item = tree ? tree->GetFirstSelectedItem() : nullptr;
    const CTreeItemData record = item ? tree->GetLiveItemData(item) : CTreeItemData::Blank();
    const int subDevice = record.itemKind == kSubDeviceItem ? record.index : -1;
    const int scene = record.itemKind == kSceneValueItem ? record.index : -1;
    OpenProperties(record.engine, subDevice, scene, true);
}

int CMainFrame::GetActiveTree() const {
    const CLeftPane* left = GetLeftPane();
    return left && left->GetLayout() == CLeftPane::kDeviceLayout ? views::kDeviceTree : views::kGroupTree;
}

void CMainFrame::FocusTree(int tree) {
    CLeftPane* left = GetLeftPane();
    if (!left) return;
    QWidget* view = tree == views::kDeviceTree ? static_cast<QWidget*>(left->GetDeviceTree())
                                               : static_cast<QWidget*>(left->GetGroupTree());
    if (view) view->setFocus();
}

void CMainFrame::RefreshChannelGraph() {
    if (CLeftPane* left = GetLeftPane()) left->RefreshChannelGraph();
}

bool CMainFrame::IsPropertyWindowOpen() { return properties_ && properties_->IsOpen(); }

CTreeItemData CMainFrame::GetPropertyWindowItem() {
    CTreeItemData shown = CTreeItemData::Blank();
    if (!IsPropertyWindowOpen() || properties_->GetEngine() == nullptr) return shown;
    shown.engine = properties_->GetEngine();
    const int subDevice = properties_->GetSubDevice();
    const int scene = properties_->GetScene();
    shown.itemKind = subDevice >= 0 ? kSubDeviceItem : scene >= 0 ? kSceneValueItem : kDeviceItem;
    shown.index = static_cast<int16_t>(subDevice >= 0 ? subDevice : scene >= 0 ? scene : -1);
    return shown;
}

void CMainFrame::OpenProperties(IDeviceEngine* engine, int subDevice, int scene, bool activate) {
    properties_->Open(engine, subDevice, this, scene, activate);
}

QRect CMainFrame::GetTreePaneScreenRect() {
    const CLeftPane* left = splitter_ ? splitter_->GetLeftPane() : nullptr;
    if (left == nullptr) return {};
    return {left->mapToGlobal(QPoint(0, 0)), left->size()};
}

void CMainFrame::FocusActiveTree() {
    if (CTreeviewCtrl* tree = GetActiveTreeview()) tree->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::SelectTreeItemByKeys(int group, int shortAddress, int subDevice, int scene) {
    if (CTreeviewCtrl* tree = GetActiveTreeview()) {
        // The item itself, or none: a neighbour in its place would open its device window.
        (void)tree->FollowItemByKeys(group, shortAddress, subDevice, scene);
        tree->setFocus(Qt::OtherFocusReason);
    }
}

bool CMainFrame::IsSceneSubDevice(const IDeviceEngine* engine, int subDeviceIndex) {
    if (engine == nullptr || !IsMultisensorType(engine->GetDeviceType())) return false;
    const DeviceCatalogueRow* type = FindDeviceType(engine->GetDeviceType());
    const bool index3 = type != nullptr && type->sceneKey == 3;
    const int expected = index3 ? kSceneInputOf264 : kSceneInputOthers;
    return engine->HasScenes() && subDeviceIndex == expected;
}

void CMainFrame::OnDeviceChange() {
    if (hidList_) hidList_->Scan();
}

std::vector<QAction*> CMainFrame::FindActions(int id) const {
    std::vector<QAction*> found;
    for (QAction* a : findChildren<QAction*>()) {
        if (CommandId(a) == id) found.push_back(a);
    }
    return found;
}

// ---- commands ----

CommandState CMainFrame::GetCommandState(int id) {
    return commands_ ? commands_->GetState(id) : CommandState{};
}

void CMainFrame::OnCommand(int id) {
    if (commands_) commands_->Run(id);
}

CommandState CMainFrame::GetToolbarState(int index) {
    CommandState s;
    s.checkable = true;
    CXPToolBar* bar = toolbarManager_ ? toolbarManager_->GetBar(index) : nullptr;
    uint32_t& flag = index == CToolbarManager::kMain    ? mainToolbarShown_
                     : index == CToolbarManager::kLoads ? loadsToolbarShown_
                                                        : controlsToolbarShown_;
    if (index == CToolbarManager::kMain) {
        // The main bar's item is always there; the product bars' only with buttons to show.
        s.enabled = true;
        flag = bar && bar->isVisibleTo(this) ? 1 : 0;
        s.checked = flag != 0;
    } else if (toolbarManager_ && toolbarManager_->GetShownButtonCount(index) > 0) {
        flag = bar->isVisibleTo(this) ? 1 : 0;
        s.enabled = true;
        s.checked = flag != 0;
    } else {
        flag = 0;
    }
    return s;
}

bool CMainFrame::IsStatusBarShown() const { return statusBar()->isVisibleTo(this); }

void CMainFrame::ToggleStatusBar() {
    statusBar()->setVisible(!statusBar()->isVisibleTo(this));
    statusBarShown_ = statusBar()->isVisibleTo(this) ? 1 : 0;
}

void CMainFrame::ToggleToolbar(int index) {
    if (!toolbarManager_) return;
    uint32_t* flag = index == CToolbarManager::kMain    ? &mainToolbarShown_
                     : index == CToolbarManager::kLoads ? &loadsToolbarShown_
                                                        : &controlsToolbarShown_;
    *flag = *flag != 0 ? 0 : 1;
    if (index == CToolbarManager::kLoads)
        toolbarManager_->ApplyProductMask(loadsMask_, CToolbarManager::kLoadTable);
    if (index == CToolbarManager::kControls) {
        toolbarManager_->ApplyProductMask(controlsMask_, CToolbarManager::kControlTable);
    }
    toolbarManager_->GetBar(index)->setVisible(*flag != 0);
    WrapToolbars();
}

void CMainFrame::ToggleLargeIcons() {
    if (!toolbarManager_) return;
    largeIcons_ = largeIcons_ == 1 ? 0 : 1;
    const std::array<uint32_t, CToolbarManager::kBarCount> flags{mainToolbarShown_, loadsToolbarShown_,
                                                                 controlsToolbarShown_};
    for (int i = 0; i < CToolbarManager::kBarCount; ++i) {
        CXPToolBar* bar = toolbarManager_->GetBar(i);
        const bool visible = bar->isVisibleTo(this);
        toolbarManager_->LoadBar(i, largeIcons_ == 1);
        if (visible) bar->setVisible(flags[static_cast<std::size_t>(i)] != 0);
    }
    WrapToolbars();
}

void CMainFrame::WrapToolbars() {
    if (!toolbarManager_) return;
    // The top bars in rows as wide as the window: a bar that does not fit
    // after the one before it starts a row, and a bar wider than a whole row
    // narrows its buttons; no button goes into an overflow menu.
    const int available = width();
    int row = 0;
    for (int i = 0; i < CToolbarManager::kBarCount; ++i) {
        CXPToolBar* bar = toolbarManager_->GetBar(i);
        if (toolBarArea(bar) != Qt::TopToolBarArea || bar->isHidden()) continue;
        toolbarManager_->FitButtons(i, available);
        const int needed = bar->sizeHint().width();
        const bool breakBefore = row > 0 && row + needed > available;
        if (i > 0) {
            if (breakBefore && !toolBarBreak(bar)) insertToolBarBreak(bar);
            if (!breakBefore && toolBarBreak(bar)) removeToolBarBreak(bar);
        }
        row = breakBefore ? needed : row + needed;
    }
}

void CMainFrame::FollowUserMode(uint32_t userMode) {
    if (menuManager_) {
        menuManager_->UpdateSceneCount(userMode);
        menuManager_->UpdateSendCommandItem(userMode);
    }
    RefreshViews(false);
}

void CMainFrame::UpdateSendCommandItem(uint32_t userMode) {
    if (menuManager_) menuManager_->UpdateSendCommandItem(userMode);
}

void CMainFrame::ReopenProperties() {
    CTreeviewCtrl* tree = GetActiveTreeview();
    QTreeWidgetItem* item = tree ? tree->GetFirstSelectedItem() : nullptr;
    if (!IsPropertyWindowOpen() || item == nullptr) return;
    const CTreeItemData record = tree->GetLiveItemData(item);
    const int subDevice = record.itemKind == kSubDeviceItem ? record.index : -1;
    const int scene = record.itemKind == kSceneValueItem ? record.index : -1;
    OpenProperties(record.engine, subDevice, scene, false);
}

bool CMainFrame::OwnsMenu(const QMenu* menu) const {
    // Popups are windows of their own: follow the object parents to this
    // window, or to a scene popup, which the menu manager owns.
    for (const QObject* o = menu; o != nullptr; o = o->parent()) {
        if (o == this) return true;
        if (menuManager_ &&
            (o == menuManager_->GetStoreScenePopup() || o == menuManager_->GetRecallScenePopup()))
            return true;
    }
    return false;
}

QAction* CMainFrame::HighlightedItem(QMenu* menu) const {
    if (QAction* active = menu->activeAction()) return active;
    // Qt highlights no disabled item, yet the user points at it: the item
    // under the pointer is the one asked about.
    const QPoint at = pointedMenu_ == menu ? pointedAt_ : menu->mapFromGlobal(QCursor::pos());
    QAction* pointed = menu->actionAt(at);
    return pointed != nullptr && !pointed->isSeparator() ? pointed : nullptr;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseMove || type == QEvent::Hide) {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu != nullptr && type == QEvent::MouseMove && OwnsMenu(menu)) {
            pointedMenu_ = menu;
            pointedAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (menu != nullptr && menu == pointedMenu_) {
            pointedMenu_ = nullptr;
        }
    }
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu != nullptr && OwnsMenu(menu)) {
            // The key comes to the popup as a shortcut override first (where
            // Shift+F1 may end there) and then as a key press: it is acted on
            // once, at whichever comes first.
            const bool pending = menuHelpPending_;
            menuHelpPending_ = type == QEvent::ShortcutOverride;
            if (type == QEvent::ShortcutOverride) event->accept();
            if (type == QEvent::KeyPress && pending) return true;
            const QAction* item = HighlightedItem(menu);
            const int id = item != nullptr ? CommandId(item) : 0;
            // A request without an item opens the contents, as any id without a page of its own.
            (void)services_.GetHelpService().ShowTopic(HelpTopicForId(id));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    WrapToolbars();
}

// ---- keys and activation ----

void CMainFrame::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) CancelCutCopy();
    // F1 that no control of the main window took: the help contents, as the
    // status line and the Help menu promise. (No shortcut: the windows the main
    // window owns have F1 shortcuts of their own, which it would make ambiguous.)
    if (event->key() == Qt::Key_F1 && (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
        event->accept();
        (void)services_.GetHelpService().ShowContents();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void CMainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && services_.IsProgressOpen()) {
        update();
        services_.RedrawProgress();
    }
    QMainWindow::changeEvent(event);
}

// ---- closing ----

void CMainFrame::closeEvent(QCloseEvent* event) {
    // While going online (or another procedure shows its progress) the close
    // waits for its end; it then comes again.
    if (services_.HoldCloseWhileBusy()) {
        event->ignore();
        return;
    }
    // A cancelled or failed save keeps the program open with nothing written.
    if (!services_.ConfirmClose()) {
        event->ignore();
        return;
    }
    CRegistryManager& registry = services_.GetRegistryManager();
    if (auto* filters = services_.GetDeviceWindowManager()) {
        const uint32_t modes =
            (static_cast<uint32_t>(filters->GetShowLoadInterfaces() ? 1 : 0) << kLoadFilterShift) +
            (filters->GetShowControlPanels() ? 1 : 0);
        registry.SetDword(modes, kInterfaceDisplayModes);
        filters->CloseAll();
    }
    // The maker's service and production-test modes never outlive a run.
    if (registry.GetUserMode() >= kUserModeService) registry.SetUserMode(kUserModeSimple);
    SaveLayout();
    LockSystemOnClose();
    hidPoll_.stop();
    // The trees go now; the channel graph goes with the frame, after the
    // network object (whose marshaller thread still reports levels to it).
    if (splitter_) delete splitter_->GetLeftPane();
    QMainWindow::closeEvent(event);
}

void CMainFrame::SaveLayout() {
    CRegistryManager& registry = services_.GetRegistryManager();
    const QList<int> sizes = splitter_ ? splitter_->sizes() : QList<int>{};
    const uint32_t splitterWidth =
        sizes.isEmpty() ? kDefaultSplitter : static_cast<uint32_t>(std::max(0, sizes[0]));
    statusBarShown_ = statusBar()->isVisibleTo(this) ? 1 : 0;
    if (toolbarManager_) {
        mainToolbarShown_ = toolbarManager_->GetBar(CToolbarManager::kMain)->isVisibleTo(this) ? 1 : 0;
        loadsToolbarShown_ = toolbarManager_->GetBar(CToolbarManager::kLoads)->isVisibleTo(this) ? 1 : 0;
        controlsToolbarShown_ =
            toolbarManager_->GetBar(CToolbarManager::kControls)->isVisibleTo(this) ? 1 : 0;
    }
    registry.SetDword(splitterWidth, kSplitter);
    registry.SaveWindowPlacement(this);
    registry.SetDword(mainToolbarShown_, kToolbarMainVisible);
    registry.SetDword(loadsToolbarShown_, kToolbarLoadsVisible);
    registry.SetDword(controlsToolbarShown_, kToolbarControlsVisible);
    registry.SetDword(statusBarShown_, kStatusBarVisible);
    registry.SetDword(largeIcons_, kToolbarLargeIcons);
    const CLeftPane* left = splitter_ ? splitter_->GetLeftPane() : nullptr;
    registry.SetDword(static_cast<uint32_t>(left ? left->GetLayout() : CLeftPane::kGroupLayout),
                      kActiveTreeviewMode);
}

void CMainFrame::LockSystemOnClose() {
    CRegistryManager& registry = services_.GetRegistryManager();
    uint32_t lock = kDefaultLockSystem;
    if (!registry.GetDword(lock, kLockSystem)) {
        registry.SetDword(kDefaultLockSystem, kLockSystem);
        return;
    }
    CDaliSubnet* network = services_.GetNetwork();
    if (lock == 0 || network == nullptr) return;
    // Offline the command reaches the simulated devices only; either way a
    // failure must not keep the program from closing.
    try {
        uint16_t answer = 0;
        if (!network->SendCommand(kBroadcast, kLockSystemCommand, kLockSystemBits, answer)) {
            kLog.Warning("The system could not be locked: the command was refused");
        }
    } catch (const TransactionAborted& e) {
        kLog.Warning(std::string("The system could not be locked: ") + e.what());
    } catch (const platform::ComError& e) {
        kLog.Warning(std::string("The system could not be locked: ") + e.what());
    }
}

}  // namespace shell
