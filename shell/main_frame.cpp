/*
 * Builds and runs the main window: menus, toolbars, shortcuts, status bar and a splitter with the
 * trees on the left and a painted graph on the right. Create hands out a frame only if
 * CreateWindow gets through its steps, whose order matters because later parts use earlier ones.
 * Menu items, toolbar buttons and shortcuts share one route: GetCommandState says whether and how
 * a command is offered, and OnCommand carries it out. The view flags are held as 0 or 1 and
 * written to the settings by SaveLayout during closeEvent, while the panes still exist.
 */
#include "shell/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <span>

#include "dali/dali_helpers.h"
#include "network/dali_subnet.h"
#include "network/engine.h"
#include "network/errors.h"
#include "network/transaction.h"
#include "platform/com/hresult.h"
#include "platform/hid/hid_device.h"
#include "resources/art.h"
#include "resources/menus.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#include "shell/corvala_quorell_app.h"
#include "shell/dali_image_list.h"
#include "shell/menu_manager.h"
#include "shell/message_box.h"
#include "shell/registry_manager.h"
#include "shell/toolbar_manager.h"

namespace shell {
namespace {

constexpr int kFirstPaneHeight = 100;
// In the stored display modes the load filter sits in bit 8 and the control filter in bit 0.
constexpr int kLoadFilterShift = 8;
constexpr const char* kStatusBarFailed = "Failed to create Status Bar\n";
constexpr const char* kOfflineText = "Offline";
constexpr const char* kOnlineText = "Online";
constexpr const char* kUngroupedText = "Ungrouped";
constexpr std::array<const char*, 2> kLayoutTabs{"Groups", "Devices"};

// Sub-device index of a multisensor's scene input.
constexpr int kSceneInputOf264 = 3;
constexpr int kSceneInputOthers = 4;
// The device types whose scene input is sub-device 3; IsSceneSubDevice expects 4 for other
// multisensors.
constexpr std::array kSceneInput3Types{264, 265};

// The length is passed along because a string_view need not end with a null character.
QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString Resource(int id) { return QString::fromStdString(res::LoadString(id)); }

// The palette of the channel graph pane.
const QColor kGraphBackground(0xfb, 0xfc, 0xfd);
const QColor kGraphGrid(0xe3, 0xe7, 0xeb);
const QColor kGraphAxis(0xa8, 0xb0, 0xb8);
const QColor kGraphTitle(0x3a, 0x44, 0x50);
const QColor kGraphHint(0x8a, 0x94, 0x9e);
constexpr int kGraphMargin = 28;
constexpr int kGraphHeader = 34;
constexpr int kGraphColumns = 16;
constexpr int kGraphLevelLines = 4;
constexpr int kPercent = 100;

}  // namespace

// ---- left pane ----

CLeftPane::CLeftPane(CCorvalaQuorellApp& app, QWidget* parent) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("leftPane"));
    tabs_ = new QTabWidget(this);
    tabs_->setTabPosition(QTabWidget::South);
    tabs_->setDocumentMode(true);
    // The position serves as layout constant, tab index and array index at once, so the tab texts,
    // the trees and kGroupLayout/kDeviceLayout must keep the same order.
    for (std::size_t i = 0; i < trees_.size(); ++i) {
        auto* tree = new QTreeWidget(tabs_);
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(true);
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree->setObjectName(i == 0 ? QStringLiteral("groupTree") : QStringLiteral("deviceTree"));
        tree->setIconSize(QSize(res::kImageListSize, res::kImageListSize));
        trees_[i] = tree;
        tabs_->addTab(tree, QString::fromLatin1(kLayoutTabs[i]));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    // Preset with the default, as the result of the read is ignored.
    uint32_t mode = kDefaultActiveTreeviewMode;
    (void)app_.GetRegistryManager().GetDword(mode, kActiveTreeviewMode);
    // A stored value other than the device layout selects the group layout, so an odd setting
    // cannot pick a tab that does not exist.
    SetLayout(mode == kDeviceLayout ? kDeviceLayout : kGroupLayout);
}

int CLeftPane::GetLayout() const { return tabs_->currentIndex() == kDeviceLayout ? kDeviceLayout : kGroupLayout; }

void CLeftPane::SetLayout(int layout) { tabs_->setCurrentIndex(layout == kDeviceLayout ? kDeviceLayout : kGroupLayout); }

// Starts both trees from nothing, so selection, expansion and pointers to old items are lost.
// Without a network the trees stay empty, and that still counts as success.
bool CLeftPane::RebuildTrees(bool) {
    CDaliSubnet* network = app_.GetNetwork();
    const CImageList& images = app_.GetImageList().GetDeviceImageList();
    for (std::size_t i = 0; i < trees_.size(); ++i) {
        QTreeWidget* tree = trees_[i];
        tree->clear();
        if (network == nullptr) continue;
        // Giving the tree as parent makes this a top-level item that the tree owns; the next
        // clear() deletes it along with its children.
        auto* root = new QTreeWidgetItem(tree);
        root->setText(0, QString::fromUtf8(network->GetName()));
        root->setIcon(0, images.GetIcon(0));
        if (i == kGroupLayout) {
            auto* ungrouped = new QTreeWidgetItem(root);
            ungrouped->setText(0, QString::fromLatin1(kUngroupedText));
            ungrouped->setIcon(0, images.GetIcon(2));
        }
        root->setExpanded(true);
    }
    return true;
}

void CLeftPane::ClearTrees() {
    for (QTreeWidget* tree : trees_) tree->clear();
}

// Blocks only the user's clicks on the tabs: the trees stay usable, and SetLayout can still switch
// the page.
void CLeftPane::SetTabStripEnabled(bool enabled) { tabs_->tabBar()->setEnabled(enabled); }

// ---- right pane ----

CChannelGraphPane::CChannelGraphPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("channelGraph"));
    // paintEvent fills the whole area itself, so Qt need not paint a background first.
    setAutoFillBackground(false);
}

void CChannelGraphPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kGraphBackground);
    // Room is left for the title above and the percent labels on the left. A pane of 400 x 300 px
    // gives a plot of 332 x 230 px starting at (40, 42).
    const QRect plot = rect().adjusted(kGraphMargin + 12, kGraphHeader + 8, -kGraphMargin, -kGraphMargin);
    QFont title = font();
    title.setBold(true);
    p.setFont(title);
    p.setPen(kGraphTitle);
    p.drawText(QRect(kGraphMargin, 8, width() - 2 * kGraphMargin, kGraphHeader - 8),
               Qt::AlignLeft | Qt::AlignVCenter, tr("Channel Graph"));
    // In a pane too small for a plot only the background and the title are painted.
    if (plot.width() <= 0 || plot.height() <= 0) return;
    p.setFont(font());
    p.setPen(kGraphGrid);
    // Draws only the 15 inner lines; the frame rectangle painted last supplies the outer edges.
    for (int c = 1; c < kGraphColumns; ++c) {
        const int x = plot.left() + plot.width() * c / kGraphColumns;
        p.drawLine(x, plot.top(), x, plot.bottom());
    }
    // Runs from the bottom up and includes both ends, so four intervals give five lines, labelled
    // 0, 25, 50, 75 and 100 %.
    for (int l = 0; l <= kGraphLevelLines; ++l) {
        const int y = plot.bottom() - plot.height() * l / kGraphLevelLines;
        p.setPen(kGraphGrid);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(kGraphHint);
        p.drawText(QRect(0, y - 8, plot.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%1%").arg(kPercent * l / kGraphLevelLines));
    }
    p.setPen(kGraphAxis);
    p.drawRect(plot);
    p.setPen(kGraphHint);
    p.drawText(plot, Qt::AlignCenter, tr("The levels of the network's loads are shown here."));
}

// ---- splitter ----

CSplitterBar::CSplitterBar(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("splitter"));
    // Keeps the user from dragging either pane down to nothing.
    setChildrenCollapsible(false);
}

// Depends on the left pane being added first. The cast gives null if another widget stands at
// index 0, as can happen once the left pane has been deleted, so callers test the result.
CLeftPane* CSplitterBar::GetLeftPane() const { return count() > 0 ? dynamic_cast<CLeftPane*>(widget(0)) : nullptr; }

CChannelGraphPane* CSplitterBar::GetRightPane() const {
    return count() > 1 ? dynamic_cast<CChannelGraphPane*>(widget(1)) : nullptr;
}

bool CSplitterBar::RebuildTrees(bool query) {
    CLeftPane* left = GetLeftPane();
    return left != nullptr && left->RebuildTrees(query);
}

// ---- the frame ----

QSize CMainFrame::InitialSize(const QSize& desktop) {
    // The width is capped at kInitialWidth on a wide desktop, while the height always follows the
    // desktop, less the margin.
    return {std::min(desktop.width(), kInitialWidth), desktop.height() - kInitialHeightMargin};
}

// Creation takes two steps because CreateWindow can fail, which a constructor could not report by
// returning null. A half-built frame is destroyed here by its unique_ptr.
std::unique_ptr<CMainFrame> CMainFrame::Create(CCorvalaQuorellApp& app, EnumeratorFactory enumerators) {
    std::unique_ptr<CMainFrame> frame(new CMainFrame(app, std::move(enumerators)));
    if (!frame->CreateWindow()) return nullptr;
    return frame;
}

CMainFrame::CMainFrame(CCorvalaQuorellApp& app, EnumeratorFactory enumerators)
    : app_(app), enumerators_(std::move(enumerators)) {
    setObjectName(QStringLiteral("mainFrame"));
    // The size before the stored placement is applied.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) resize(InitialSize(screen->size()));
}

CMainFrame::~CMainFrame() {
    // The timer calls back into the frame, so it stops before anything is taken apart.
    hidPoll_.stop();
    // The accelerators and actions call back into this frame: they go first.
    for (QShortcut* s : accelerators_) delete s;
    accelerators_.clear();
    menuManager_.reset();
    // From here on UpdateToolbarActions finds no manager and returns at once. The bars themselves
    // are children of the frame and go with it.
    toolbarManager_.reset();
}

bool CMainFrame::CreateWindow() {
    CRegistryManager& registry = app_.GetRegistryManager();

    // The menu manager is handed this menu bar, so the menus are built first.
    BuildMenuBar();
    menuManager_ = std::make_unique<CMenuManager>(menuBar(), this, app_.GetSceneCount());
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

    // Comes before the placement is restored, so the splitter is first divided by the frame's
    // initial width; width gained afterwards goes to the right pane through its stretch factor.
    CreateClient();
    registry.RestoreWindowPlacement(this);

    toolbarManager_ = std::make_unique<CToolbarManager>(this, this);
    // Only the value 1 means large; any other stored number gives small icons.
    const bool large = largeIcons_ == 1;
    toolbarManager_->LoadBar(CToolbarManager::kMain, large);
    // Stored ahead of LoadBar, which applies it and so produces the count tested below.
    toolbarManager_->SetProductMask(loadsMask_, CToolbarManager::kLoadTable);
    toolbarManager_->LoadBar(CToolbarManager::kLoads, large);
    // With no load product offered the flag drops to 0, and GetCommandState shows the bar's menu
    // item disabled.
    if (toolbarManager_->GetShownButtonCount(CToolbarManager::kLoads) == 0) loadsToolbarShown_ = 0;
    toolbarManager_->SetProductMask(controlsMask_, CToolbarManager::kControlTable);
    toolbarManager_->LoadBar(CToolbarManager::kControls, large);
    if (toolbarManager_->GetShownButtonCount(CToolbarManager::kControls) == 0) controlsToolbarShown_ = 0;
    // "Main" and "Load Interfaces" on the top row, "Controls" right after them.
    for (int i = 0; i < CToolbarManager::kBarCount; ++i) {
        addToolBar(Qt::TopToolBarArea, toolbarManager_->GetBar(i));
    }

    // Also sets the offline state, which refreshes the toolbar actions, so the toolbars are built
    // before this.
    if (!CreateStatusBar()) return false;
    BuildAccelerators();

    // The USB interfaces present, followed as they come and go: hidapi has
    // no plug notification here, so the list is scanned again periodically.
    hidList_ = std::make_unique<CHidDeviceList>(enumerators_ ? enumerators_()
                                                             : platform::CreateSystemHidEnumerator());
    hidPoll_.setInterval(kHidPollMs);
    connect(&hidPoll_, &QTimer::timeout, this, [this] { OnDeviceChange(); });
    hidPoll_.start();

    setWindowTitle(QString::fromStdString(app_.MainWindowTitle()));
    // Fills the trees for the first time. The counter is set back afterwards, so it counts only
    // the refreshes that follow.
    RefreshViews(true);
    refreshCount_ = 0;
    UpdateMenuState();
    return true;
}

// Turns the flat list of menu entries into nested menus. The stack holds the popups that are open
// at the current depth, and the last one is the parent of the next entry.
void CMainFrame::BuildMenuBar() {
    QMenuBar* bar = menuBar();
    std::vector<QMenu*> stack;
    for (const res::MenuEntry& e : res::MainMenu()) {
        // Cutting the stack to the entry's depth closes finished popups: after a popup at depth 0
        // and its command at depth 1, a second popup at depth 0 empties the stack and lands on the
        // menu bar. An entry may be at most one level deeper than the popup it follows; a bigger
        // jump pads the stack with null, and a command or separator without a parent is dropped.
        stack.resize(static_cast<std::size_t>(e.depth));
        QMenu* parent = stack.empty() ? nullptr : stack.back();
        switch (e.kind) {
        case res::MenuKind::Popup: {
            QMenu* menu = parent ? parent->addMenu(Text(e.text)) : bar->addMenu(Text(e.text));
            // Runs each time the menu opens. The recent files are filled in first, so that actions
            // added by that are brought up to date by the loop after it.
            connect(menu, &QMenu::aboutToShow, this, [this, menu] {
                app_.GetRecentFiles().FillMenu(*menu, this);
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

// The shortcuts are separate from the menu actions, so a disabled item does not block its key.
// Each one therefore asks GetCommandState at the moment it is pressed.
void CMainFrame::BuildAccelerators() {
    for (const res::Accelerator& a : res::MainAccelerators()) {
        auto* shortcut = new QShortcut(QKeySequence(Text(a.keys)), this);
        shortcut->setContext(Qt::WindowShortcut);
        // Copied, so that the handler holds the id itself and not a reference to the loop's entry.
        const int id = a.id;
        connect(shortcut, &QShortcut::activated, this, [this, id] {
            if (GetCommandState(id).enabled) OnCommand(id);
            UpdateToolbarActions();
        });
        // Kept in a list because the destructor deletes the shortcuts ahead of the managers.
        accelerators_.push_back(shortcut);
    }
}

bool CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    if (bar == nullptr) {
        MessageBoxRequest box;
        box.text = kStatusBarFailed;
        box.caption = app_.GetAppName();
        (void)ShowMessageBox(box);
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
    // Permanent widgets stand at the right end and are not covered by the passing messages shown
    // with showMessage.
    bar->addPermanentWidget(statusIcon_);
    bar->addPermanentWidget(portPane_);
    // Pane 0: the idle text, replaced by the command prompts while they show.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& m) {
        // Showing the idle text raises this signal again, but with a text that is not empty, so
        // the handler stops there.
        if (m.isEmpty()) statusBar()->showMessage(idleText_);
    });
    bar->showMessage(idleText_);
    // Needs both panes to exist, as it gives them their first picture and text.
    SetOnlineStatus(false);
    bar->setVisible(statusBarShown_ != 0);
    return true;
}

void CMainFrame::CreateClient() {
    splitter_ = new CSplitterBar(this);
    auto* left = new CLeftPane(app_, splitter_);
    auto* right = new CChannelGraphPane(splitter_);
    splitter_->addWidget(left);
    splitter_->addWidget(right);
    // When the frame grows, the extra width goes to the graph and the trees keep theirs.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    uint32_t width = kDefaultSplitter;
    (void)app_.GetRegistryManager().GetDword(width, kSplitter);
    // Limited before the cast, because a large stored number would turn negative as an int:
    // 0xFFFFFFFF becomes QWIDGETSIZE_MAX.
    const int w = static_cast<int>(std::min<uint32_t>(width, static_cast<uint32_t>(QWIDGETSIZE_MAX)));
    // The graph gets what the trees leave, but at least 100. In a frame of 1000 px a stored width
    // of 250 gives {250, 750}, and 950 gives {950, 100}, which the splitter then scales to the
    // room it has.
    splitter_->setSizes({w, std::max(kFirstPaneHeight, this->width() - w)});
    left->resize(w, kFirstPaneHeight);
    setCentralWidget(splitter_);
}

void CMainFrame::RefreshViews(bool all) {
    ++refreshCount_;
    // The argument is inverted: a refresh of everything asks for a rebuild without a query.
    if (splitter_) splitter_->RebuildTrees(!all);
    UpdateToolbarActions();
}

void CMainFrame::RedrawMenuBar() { menuBar()->update(); }

// Can be called before the status bar exists, hence the tests for the two labels.
void CMainFrame::SetOnlineStatus(bool online) {
    online_ = online;
    const CImageList& status = app_.GetImageList().GetStatusImageList();
    if (statusIcon_) {
        statusIcon_->setPixmap(status.GetPixmap(online ? CDaliImageList::kOnlineImage : CDaliImageList::kOfflineImage));
    }
    if (portPane_) portPane_->setText(QString::fromLatin1(online ? kOnlineText : kOfflineText));
    UpdateToolbarActions();
}

void CMainFrame::ShowOnlineState(const COnlineState& state) {
    // Goes first because it writes the plain "Online", which the fuller text of the state then
    // replaces. Offline the plain text stays.
    SetOnlineStatus(state.online);
    if (portPane_ && state.online) portPane_->setText(QString::fromStdString(state.StatusText()));
}

QString CMainFrame::StatusText() const { return portPane_ ? portPane_->text() : QString(); }

void CMainFrame::ClearTrees() {
    // Does nothing while there is no splitter or once the left pane has been deleted.
    if (CLeftPane* left = splitter_ ? splitter_->GetLeftPane() : nullptr) left->ClearTrees();
}

void CMainFrame::SetTabStripEnabled(bool enabled) {
    if (CLeftPane* left = splitter_ ? splitter_->GetLeftPane() : nullptr) left->SetTabStripEnabled(enabled);
}

void CMainFrame::UpdateMenuState() {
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
    // No cut or copy is pending until the trees take one.
}

void CMainFrame::ShowProperties() {
    if (GetCommandState(res::ID_EDIT_PROPERTIES).enabled) OnCommand(res::ID_EDIT_PROPERTIES);
}

// True for the one sub-device of a multisensor that stands for its scenes, provided the engine has
// scenes. For type 264 index 3 matches and 4 does not; for a multisensor of a type not in the list
// it is the other way round.
bool CMainFrame::IsSceneSubDevice(const CpDaliDeviceEngine* engine, int subDeviceIndex) {
    if (engine == nullptr || !IsMultisensorType(engine->GetDeviceType())) return false;
    const bool index3 = std::find(kSceneInput3Types.begin(), kSceneInput3Types.end(), engine->GetDeviceType()) !=
                        kSceneInput3Types.end();
    const int expected = index3 ? kSceneInputOf264 : kSceneInputOthers;
    return engine->HasScenes() && subDeviceIndex == expected;
}

// Called by the poll timer, so it runs again and again whether or not an interface was plugged in
// or removed.
void CMainFrame::OnDeviceChange() {
    if (hidList_) hidList_->Scan();
}

// One command can have several actions, such as a menu item and a toolbar button; both are found
// because the menus and the bars belong to the frame.
std::vector<QAction*> CMainFrame::FindActions(int id) const {
    std::vector<QAction*> found;
    for (QAction* a : findChildren<QAction*>()) {
        if (CommandId(a) == id) found.push_back(a);
    }
    return found;
}

// ---- commands ----

CommandState CMainFrame::GetCommandState(int id) {
    // Asking is not free of side effects: the toolbar cases also set the shown flags from what is
    // really visible, so a bar hidden without ToggleToolbar is noticed. Ids that no case handles
    // keep the default state.
    CommandState s;
    auto* filters = app_.GetDeviceWindowManager();
    auto bar = [this](int i) { return toolbarManager_ ? toolbarManager_->GetBar(i) : nullptr; };
    auto productBar = [&](int i, uint32_t& flag) {
        s.checkable = true;
        if (toolbarManager_ && toolbarManager_->GetShownButtonCount(i) > 0) {
            // isVisibleTo asks whether the bar would show if the frame did. isVisible would be
            // false for every bar while the frame itself is still hidden, as it is when
            // CreateWindow first updates the menus.
            flag = bar(i)->isVisibleTo(this) ? 1 : 0;
            s.enabled = true;
            s.checked = flag != 0;
        } else {
            flag = 0;
        }
    };
    switch (id) {
    case res::ID_APP_EXIT:
    case res::ID_HELP_FINDER:
        s.enabled = true;
        break;
    case res::ID_FILE_NEW:
    case res::ID_FILE_MERGE_RESTORE:
    case res::ID_FILE_BACKUP_AS:
        // These commands need a network and are held back while a progress window is open.
        s.enabled = app_.GetNetwork() != nullptr && !app_.IsProgressOpen();
        break;
    case res::ID_FILE_BACKUP:
        // Plain backup also needs unsaved changes and a writable file; "Backup As" stays available
        // without them.
        s.enabled = app_.GetNetwork() != nullptr && !app_.IsProgressOpen() && app_.GetNetwork()->IsModified() &&
                    !app_.IsReadOnly();
        break;
    case res::ID_VIEW_GROUPS_LAYOUT:
    case res::ID_VIEW_DEVICE_LAYOUT: {
        const CLeftPane* left = splitter_ ? splitter_->GetLeftPane() : nullptr;
        s.enabled = left != nullptr;
        s.checkable = true;
        // GetLayout gives one of the two layouts, so exactly one of the two items is checked while
        // the pane exists.
        s.checked = left && left->GetLayout() == (id == res::ID_VIEW_DEVICE_LAYOUT ? CLeftPane::kDeviceLayout
                                                                                  : CLeftPane::kGroupLayout);
        break;
    }
    case res::ID_VIEW_LOAD_INTERFACES:
    case res::ID_VIEW_CONTROL_PANELS:
        s.enabled = filters != nullptr;
        s.checkable = true;
        s.checked = filters && (id == res::ID_VIEW_LOAD_INTERFACES ? filters->GetShowLoadInterfaces()
                                                                    : filters->GetShowControlPanels());
        break;
    case res::ID_VIEW_TOOLBAR_MAIN:
        s.enabled = s.checkable = true;
        mainToolbarShown_ = bar(CToolbarManager::kMain) && bar(CToolbarManager::kMain)->isVisibleTo(this) ? 1 : 0;
        s.checked = mainToolbarShown_ != 0;
        break;
    case res::ID_VIEW_TOOLBAR_LOADS:
        productBar(CToolbarManager::kLoads, loadsToolbarShown_);
        break;
    case res::ID_VIEW_TOOLBAR_CONTROLS:
        productBar(CToolbarManager::kControls, controlsToolbarShown_);
        break;
    case res::ID_VIEW_LARGE_ICONS:
        s.enabled = s.checkable = true;
        s.checked = largeIcons_ == 1;
        break;
    case res::ID_VIEW_STATUS_BAR:
        s.enabled = s.checkable = true;
        s.checked = statusBar()->isVisibleTo(this);
        break;
    default:
        if (id >= res::ID_FILE_MRU_FIRST && id < res::ID_FILE_MRU_FIRST + CRecentFileList::kSize) {
            // The distance from the first id is the position in the recent list: the third id asks
            // for entry 2. A position without a file is disabled.
            s.enabled = app_.GetRecentFiles().Get(id - res::ID_FILE_MRU_FIRST).has_value();
        }
        // The other commands come with the trees and the tool windows; until
        // then their items are shown disabled.
        break;
    }
    return s;
}

void CMainFrame::OnCommand(int id) {
    // Does not ask GetCommandState itself, so callers that bypass an action, as the shortcuts do,
    // must check the state before calling.
    auto* filters = app_.GetDeviceWindowManager();
    switch (id) {
    case res::ID_APP_EXIT:
        // Only requests the close: closeEvent may still refuse it.
        close();
        break;
    case res::ID_FILE_NEW:
        app_.OnFileNew();
        UpdateMenuState();
        break;
    case res::ID_FILE_MERGE_RESTORE:
        app_.OnFileMergeRestore();
        break;
    case res::ID_FILE_BACKUP:
        app_.OnFileBackup();
        break;
    case res::ID_FILE_BACKUP_AS:
        app_.OnFileBackupAs();
        break;
    case res::ID_HELP_FINDER:
        app_.GetHelpService().ShowContents();
        break;
    case res::ID_VIEW_GROUPS_LAYOUT:
    case res::ID_VIEW_DEVICE_LAYOUT:
        if (CLeftPane* left = splitter_ ? splitter_->GetLeftPane() : nullptr) {
            left->SetLayout(id == res::ID_VIEW_DEVICE_LAYOUT ? CLeftPane::kDeviceLayout : CLeftPane::kGroupLayout);
        }
        break;
    case res::ID_VIEW_LOAD_INTERFACES:
        if (filters) filters->SetShowLoadInterfaces(!filters->GetShowLoadInterfaces());
        break;
    case res::ID_VIEW_CONTROL_PANELS:
        if (filters) filters->SetShowControlPanels(!filters->GetShowControlPanels());
        break;
    case res::ID_VIEW_TOOLBAR_MAIN:
        ToggleToolbar(CToolbarManager::kMain);
        break;
    case res::ID_VIEW_TOOLBAR_LOADS:
        ToggleToolbar(CToolbarManager::kLoads);
        break;
    case res::ID_VIEW_TOOLBAR_CONTROLS:
        ToggleToolbar(CToolbarManager::kControls);
        break;
    case res::ID_VIEW_LARGE_ICONS:
        ToggleLargeIcons();
        break;
    case res::ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(!statusBar()->isVisibleTo(this));
        // Read back from the widget, so that the flag matches what is shown.
        statusBarShown_ = statusBar()->isVisibleTo(this) ? 1 : 0;
        break;
    default:
        // The handler gets the command id as it is, not the position in the list.
        if (id >= res::ID_FILE_MRU_FIRST && id <= res::ID_FILE_MRU_LAST) app_.OnFileMruOpen(id);
        break;
    }
}

void CMainFrame::ToggleToolbar(int index) {
    if (!toolbarManager_) return;
    // The flag is inverted, not the visibility. This works because GetCommandState brings the flag
    // in line with the bar whenever the command's state is asked for.
    uint32_t* flag = index == CToolbarManager::kMain    ? &mainToolbarShown_
                     : index == CToolbarManager::kLoads ? &loadsToolbarShown_
                                                        : &controlsToolbarShown_;
    *flag = *flag != 0 ? 0 : 1;
    // The mask is applied again before the bar shows, so buttons that are not offered stay hidden.
    if (index == CToolbarManager::kLoads) toolbarManager_->ApplyProductMask(loadsMask_, CToolbarManager::kLoadTable);
    if (index == CToolbarManager::kControls) {
        toolbarManager_->ApplyProductMask(controlsMask_, CToolbarManager::kControlTable);
    }
    toolbarManager_->GetBar(index)->setVisible(*flag != 0);
    // Comes last, as the width needed depends on which bars are shown.
    WrapToolbars();
}

void CMainFrame::ToggleLargeIcons() {
    if (!toolbarManager_) return;
    largeIcons_ = largeIcons_ == 1 ? 0 : 1;
    const std::array<uint32_t, CToolbarManager::kBarCount> flags{mainToolbarShown_, loadsToolbarShown_,
                                                                 controlsToolbarShown_};
    for (int i = 0; i < CToolbarManager::kBarCount; ++i) {
        CXPToolBar* bar = toolbarManager_->GetBar(i);
        // Noted before the reload, so that a bar hidden at this point is left hidden and only its
        // buttons change size.
        const bool visible = bar->isVisibleTo(this);
        toolbarManager_->LoadBar(i, largeIcons_ == 1);
        if (visible) bar->setVisible(flags[static_cast<std::size_t>(i)] != 0);
    }
    // Larger or smaller buttons change the bars' widths, so the row may have to break or join
    // again.
    WrapToolbars();
}

// Puts the "Controls" bar on a second row when the bars at the top do not fit side by side. With
// widths of 300, 400 and 500 px, 1200 are needed: a frame 1000 px wide gets the break, and at 1200
// or more it is removed.
void CMainFrame::WrapToolbars() {
    if (!toolbarManager_) return;
    CXPToolBar* controls = toolbarManager_->GetBar(CToolbarManager::kControls);
    // A "Controls" bar that is docked at a side leaves the top row alone, so there is no break to
    // manage.
    if (toolBarArea(controls) != Qt::TopToolBarArea) return;
    int needed = 0;
    for (int i = 0; i < CToolbarManager::kBarCount; ++i) {
        CXPToolBar* bar = toolbarManager_->GetBar(i);
        // Bars docked elsewhere or hidden take no room in the top row and are left out of the sum.
        if (toolBarArea(bar) == Qt::TopToolBarArea && !bar->isHidden()) needed += bar->sizeHint().width();
    }
    const bool fits = needed <= width();
    // The present break is checked first, so the many events of a drag change the layout only when
    // the width crosses the limit.
    if (!fits && !toolBarBreak(controls)) insertToolBarBreak(controls);
    if (fits && toolBarBreak(controls)) removeToolBarBreak(controls);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Harmless before the toolbars are built, as WrapToolbars then returns at once.
    WrapToolbars();
}

// ---- keys and activation ----

void CMainFrame::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) CancelCutCopy();
    // Escape is passed on like other keys, so the base class still sees it.
    QMainWindow::keyPressEvent(event);
}

void CMainFrame::changeEvent(QEvent* event) {
    // On return to the program during a long operation, both the frame and the progress window are
    // painted again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && app_.IsProgressOpen()) {
        update();
        app_.RedrawProgress();
    }
    QMainWindow::changeEvent(event);
}

// ---- closing ----

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A cancelled or failed save keeps the program open with nothing written.
    if (!app_.ConfirmClose()) {
        // Without this Qt would go on and close the window.
        event->ignore();
        return;
    }
    CRegistryManager& registry = app_.GetRegistryManager();
    if (auto* filters = app_.GetDeviceWindowManager()) {
        // Both filters are packed into one number: 257 when both are on, 256 for loads alone, 1
        // for controls alone. They are read before CloseAll shuts the device windows.
        const uint32_t modes = (static_cast<uint32_t>(filters->GetShowLoadInterfaces() ? 1 : 0) << kLoadFilterShift) +
                               (filters->GetShowControlPanels() ? 1 : 0);
        registry.SetDword(modes, kInterfaceDisplayModes);
        filters->CloseAll();
    }
    // The maker's service and production-test modes never outlive a run.
    if (registry.GetUserMode() >= kUserModeService) registry.SetUserMode(kUserModeSimple);
    // Must run while the panes exist: it reads the splitter's sizes and the active layout, and
    // without the left pane it would store the group layout.
    SaveLayout();
    LockSystemOnClose();
    // No further scan may start while the window is being taken down.
    hidPoll_.stop();
    // The panes go, the trees first.
    if (splitter_) {
        delete splitter_->GetLeftPane();
        delete splitter_->GetRightPane();
    }
    QMainWindow::closeEvent(event);
}

void CMainFrame::SaveLayout() {
    CRegistryManager& registry = app_.GetRegistryManager();
    const QList<int> sizes = splitter_ ? splitter_->sizes() : QList<int>{};
    // The first size is the width of the left pane. It is kept from going below 0 before the cast,
    // since a negative number would turn into a huge unsigned one.
    const uint32_t splitterWidth = sizes.isEmpty() ? kDefaultSplitter : static_cast<uint32_t>(std::max(0, sizes[0]));
    // Visibility is read again here and for the toolbars, because the flags may lag behind changes
    // made without the toggle commands.
    statusBarShown_ = statusBar()->isVisibleTo(this) ? 1 : 0;
    if (toolbarManager_) {
        mainToolbarShown_ = toolbarManager_->GetBar(CToolbarManager::kMain)->isVisibleTo(this) ? 1 : 0;
        loadsToolbarShown_ = toolbarManager_->GetBar(CToolbarManager::kLoads)->isVisibleTo(this) ? 1 : 0;
        controlsToolbarShown_ = toolbarManager_->GetBar(CToolbarManager::kControls)->isVisibleTo(this) ? 1 : 0;
    }
    registry.SetDword(splitterWidth, kSplitter);
    registry.SaveWindowPlacement(this);
    registry.SetDword(mainToolbarShown_, kToolbarMainVisible);
    registry.SetDword(loadsToolbarShown_, kToolbarLoadsVisible);
    registry.SetDword(controlsToolbarShown_, kToolbarControlsVisible);
    registry.SetDword(statusBarShown_, kStatusBarVisible);
    registry.SetDword(largeIcons_, kToolbarLargeIcons);
    const CLeftPane* left = splitter_ ? splitter_->GetLeftPane() : nullptr;
    registry.SetDword(static_cast<uint32_t>(left ? left->GetLayout() : CLeftPane::kGroupLayout), kActiveTreeviewMode);
}

void CMainFrame::LockSystemOnClose() {
    CRegistryManager& registry = app_.GetRegistryManager();
    uint32_t lock = kDefaultLockSystem;
    // When the setting cannot be read, the default is written for later runs and this close sends
    // no lock command.
    if (!registry.GetDword(lock, kLockSystem)) {
        registry.SetDword(kDefaultLockSystem, kLockSystem);
        return;
    }
    CDaliSubnet* network = app_.GetNetwork();
    // A value of 0 switches the locking off.
    if (lock == 0 || network == nullptr) return;
    // Offline the command reaches the simulated devices only; either way a
    // failure must not keep the program from closing.
    try {
        // The call needs a place for the reply, but the value is not used.
        uint16_t answer = 0;
        // A refusal comes back as false, while an aborted transaction or a COM error arrives as an
        // exception. All three end in a logged warning, and closing goes on.
        if (!network->SendCommand(kBroadcast, kLockSystemCommand, kLockSystemBits, answer)) {
            qWarning("The system could not be locked: the command was refused");
        }
    } catch (const TransactionAborted& e) {
        qWarning("The system could not be locked: %s", e.what());
    } catch (const platform::ComError& e) {
        qWarning("The system could not be locked: %s", e.what());
    }
}

}  // namespace shell
