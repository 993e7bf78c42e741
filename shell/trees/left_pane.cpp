/*
 * Runs the left pane: a tab strip above a stack of two trees, one by group and one by device, both
 * filled from the same engines. A tab change reaches CLeftPane::SetLayout, which swaps the tree
 * and exchanges the open device windows; the selection is then reported so that the window manager
 * can open the matching window. RebuildTrees saves the state of both trees, empties them and lets
 * DiscoverDevices read the addresses and fill them again. Meanwhile clearing_ silences selection
 * changes and rebuilding_ keeps a second rebuild out. Requests from the trees are passed on to the
 * frame, which may be null, or to the services.
 */
#include "shell/trees/tree_drag_gestures.h"
#include "shell/trees/left_pane.h"

#include <QCursor>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "dali/dali_helpers.h"
#include "dali/system_event.h"
#include "dali/device_type.h"
#include "network/dali_subnet.h"
#include "network/errors.h"
#include "shell/services/shell_services.h"
#include "shell/services/dali_image_list.h"
#include "shell/services/message_box.h"
#include "shell/services/registry_manager.h"
#include "shell/trees/tree_texts.h"
#include "views/common/wait_cursor.h"

namespace shell {
namespace {

std::string DiscoveryFaultText(int address) {
    std::string text = CLeftPane::kDiscoveryFaultText;
    // Only the first %d is replaced, and a text without one is returned unchanged.
    const std::size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(address));
    return text;
}

}  // namespace

// ---- tab strip ----

CTreeviewTab::CTreeviewTab(QWidget* parent) : QTabBar(parent) {
    setObjectName(QStringLiteral("treeviewTab"));
    setDrawBase(true);
    setExpanding(false);
    // Both layouts stay in sight in a narrow pane: their texts shorten instead.
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideRight);
    // The strip takes focus from the Tab key but not from a click; focusInEvent then hands it on
    // to the tree.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QTabBar::currentChanged, this, [this](int index) { OnTabChanged(index); });
}

bool CTreeviewTab::CreateTabs(CLeftPane* pane) {
    if (pane == nullptr) return false;
    pane_ = pane;
    // Adding the first tab makes it current and emits currentChanged. Without the flag
    // OnTabChanged would switch the pane's layout while its constructor has not yet called
    // CreateTree on the trees.
    switching_ = true;
    setToolTip(QString::fromLatin1(kGroupTip));
    if (const CImageList* images = pane->GetDeviceImages()) {
        // The order of adding matters: OnTabChanged uses the tab index as the layout number, so
        // the group tab must come first.
        addTab(images->GetIcon(kGroupTabImage), QString::fromLatin1(kGroupTabText));
        addTab(images->GetIcon(kDeviceTabImage), QString::fromLatin1(kDeviceTabText));
    } else {
        addTab(QString::fromLatin1(kGroupTabText));
        addTab(QString::fromLatin1(kDeviceTabText));
    }
    setTabToolTip(CLeftPane::kGroupLayout, QString::fromLatin1(kGroupTip));
    setTabToolTip(CLeftPane::kDeviceLayout, QString::fromLatin1(kDeviceTip));
    switching_ = false;
    return true;
}

void CTreeviewTab::SetLayout(int layout) {
    // The value is kept and passed on as given, although the strip shows the group tab for an
    // unknown layout; CLeftPane::SetLayout treats such values apart.
    layout_ = layout;
    // Keeps setCurrentIndex from reaching the pane through OnTabChanged, which would save, close
    // and restore the device windows twice.
    switching_ = true;
    setCurrentIndex(layout == CLeftPane::kDeviceLayout ? CLeftPane::kDeviceLayout : CLeftPane::kGroupLayout);
    switching_ = false;
    if (pane_ == nullptr) return;
    pane_->SetLayout(layout);
    pane_->OnTreeSelectionChanged();
}

int CTreeviewTab::WholeTabsWidth() const {
    int width = 0;
    // Adds up the widths the tabs ask for with their full texts, not the shortened widths they may
    // have on screen.
    for (int i = 0; i < count(); ++i) width += tabSizeHint(i).width();
    return width;
}

void CTreeviewTab::OnTabChanged(int index) {
    // The index is -1 when no tab is current.
    if (switching_ || pane_ == nullptr || index < 0) return;
    layout_ = index;
    pane_->SetLayout(index);
    pane_->OnTreeSelectionChanged();
}

void CTreeviewTab::focusInEvent(QFocusEvent* event) {
    QTabBar::focusInEvent(event);
    // The tab strip passes the keyboard focus on to the tree it shows.
    if (pane_ != nullptr) {
        CTreeviewCtrl* tree = pane_->GetActiveTreeview();
        tree->setFocus(Qt::OtherFocusReason);
        tree->viewport()->update();
    }
}

// ---- pane ----

namespace {

constexpr int kLastAddress = 62;
// Network, group, device.
constexpr int kDeviceDepthInGroups = 2;

// The widest label a device of a catalogue type shows by default, present or
// not, at the highest address.
int WidestDefaultLabel(const QFontMetrics& metrics) {
    int widest = 0;
    // Each name is measured both as present and as missing, because the two labels differ and
    // either can be the wider one.
    for (const std::string& name : CatalogueDefaultNames()) {
        for (bool missing : {false, true}) {
            const std::string label = FormatDeviceLabel(kLastAddress, name, missing);
            widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(label)));
        }
    }
    return widest;
}

}  // namespace

int CLeftPane::DefaultLabelsWidth() const {
    // The group tree is the measure because its devices stand one level deeper than in the device
    // tree.
    const CTreeviewCtrl& tree = *groupTree_;
    const QFontMetrics metrics(tree.font());
    const int labels = WidestDefaultLabel(metrics);
    QStyle* style = tree.style();
    // The item's indent (the root is decorated too), its icon, the spaces
    // around icon and text, the tree's frame and a vertical scroll bar.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &tree) + 1;
    // Three indents in all: one for each of the two levels above the device and one for the root's
    // decoration. At an indentation of 20 pixels that is 60.
    return labels + tree.indentation() * (kDeviceDepthInGroups + 1) + tree.iconSize().width() + 4 * margin +
           2 * tree.frameWidth() + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &tree);
}

CLeftPane::CLeftPane(IShellServices& services, ILeftPaneFrame* frame, QWidget* parent)
    : QWidget(parent), services_(services), frame_(frame) {
    setObjectName(QStringLiteral("leftPane"));
    tab_ = new CTreeviewTab(this);
    stack_ = new QStackedWidget(this);
    groupTree_ = new CTreeviewCtrlGroup(this, stack_);
    deviceTree_ = new CTreeviewCtrlDevice(this, stack_);
    // The network is handed over as a function and not as a pointer, so each call gets the one the
    // services hold at that moment.
    for (CTreeviewCtrl* tree :
         {static_cast<CTreeviewCtrl*>(groupTree_), static_cast<CTreeviewCtrl*>(deviceTree_)})
        tree->SetDragManagerFactory(CTreeDragGestures::Factory([this] { return GetNetwork(); }));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tab_);
    layout->addWidget(stack_, 1);
    tab_->CreateTabs(this);
    groupTree_->CreateTree(stack_);
    deviceTree_->CreateTree(stack_);
    // The stack becomes the parent of both trees and deletes them with the pane.
    stack_->addWidget(groupTree_);
    stack_->addWidget(deviceTree_);
    uint32_t stored = kDefaultActiveTreeviewMode;
    (void)services_.GetRegistryManager().GetDword(stored, kActiveTreeviewMode);
    // A stored value other than the device layout, even an unknown one, starts with the group
    // layout.
    const int layoutAtStart = stored == kDeviceLayout ? kDeviceLayout : kGroupLayout;
    // Has to come last: it makes a tree the stack's current widget and focuses it, so both trees
    // must be created and in the stack by now.
    tab_->SetLayout(layoutAtStart);
}

CLeftPane::~CLeftPane() = default;

IDeviceWindowManager* CLeftPane::GetDeviceWindowManager() const {
    // A manager set on the pane itself takes precedence over the one from the services. The result
    // can still be null, which the callers check.
    return windows_ != nullptr ? windows_ : services_.GetDeviceWindowManager();
}

int CLeftPane::GetLayout() const { return tab_->GetLayout() == kDeviceLayout ? kDeviceLayout : kGroupLayout; }

void CLeftPane::SetLayout(int layout) {
    IDeviceWindowManager* windows = GetDeviceWindowManager();
    CTreeviewCtrl* shown = layout == kDeviceLayout ? static_cast<CTreeviewCtrl*>(deviceTree_) : groupTree_;
    stack_->setCurrentWidget(shown);
    shown->setFocus(Qt::OtherFocusReason);
    if (layout == kGroupLayout) {
        // The windows of the layout being left are saved before CloseAll, since afterwards none
        // would be open to save. Restoring comes last, or the restored windows would be closed
        // again.
        if (windows != nullptr) {
            windows->SaveDeviceLayoutWindows();
            windows->CloseAll();
            windows->RestoreGroupLayoutWindows();
        }
    } else if (layout == kDeviceLayout) {
        if (windows != nullptr) {
            windows->SaveGroupLayoutWindows();
            windows->CloseAll();
            windows->RestoreDeviceLayoutWindows();
        }
    } else {
        // For any other value the group tree is shown and its windows are restored, with nothing
        // saved or closed.
        if (windows != nullptr) windows->RestoreGroupLayoutWindows();
        UpdateMenuState();
    }
}

CTreeviewCtrl* CLeftPane::GetActiveTreeview() {
    // No side effect: a layout other than 0 and 1 reads as the group layout.
    if (tab_->GetLayout() == kDeviceLayout) return deviceTree_;
    return groupTree_;
}

void CLeftPane::OnTreeSelectionChanged() {
    // Deleting items changes the selection; without this check, emptying a tree could open windows
    // for items about to go.
    if (clearing_) return;
    CTreeviewCtrl* tree = GetActiveTreeview();
    IDeviceWindowManager* windows = GetDeviceWindowManager();
    // A window is opened for a single selected item only; a multiple selection leaves the windows
    // as they are.
    if (windows == nullptr || tree->GetSelectedCount() > 1) return;
    if (QTreeWidgetItem* item = tree->GetFirstSelectedItem())
        windows->OpenForTreeItem(ToDeviceTreeItem(item));
}

views::DeviceTreeItem CLeftPane::ToDeviceTreeItem(const QTreeWidgetItem* item) {
    const CTreeItemData record = CTreeviewCtrl::GetItemData(item);
    views::DeviceTreeItem out;
    out.tree = record.treeKind == kDeviceTreeKind ? views::kDeviceTree : views::kGroupTree;
    out.type = record.itemKind;
    out.group = record.group;
    out.deviceIndex = record.deviceIndex;
    // Scene values and sub-devices open the window of the device above them.
    if ((record.itemKind == kSceneValueItem || record.itemKind == kSubDeviceItem) &&
        item->parent() != nullptr) {
        const CTreeItemData parent = CTreeviewCtrl::GetItemData(item->parent());
        // The parent's address is taken only if the parent really is a device item; otherwise the
        // record's own stays.
        if (parent.itemKind == kDeviceItem) out.deviceIndex = parent.deviceIndex;
    }
    // For a group the window gets the addresses of the devices directly under it: with devices 4
    // and 9 shown there, childDevices is 4, 9 in display order.
    if (record.itemKind == kGroupItem) {
        for (int i = 0; i < item->childCount(); ++i) {
            const CTreeItemData child = CTreeviewCtrl::GetItemData(item->child(i));
            if (child.itemKind == kDeviceItem) out.childDevices.push_back(child.deviceIndex);
        }
    }
    return out;
}

bool CLeftPane::RebuildTrees(bool query) {
    // A question asked during the rebuild lets queued events run: a second
    // rebuild then must not start inside the first.
    if (rebuilding_) return false;
    rebuilding_ = true;
    // Clears both flags on every way out, exceptions included. A rebuilding_ left set would make
    // all later rebuilds return false at once.
    struct Done {
        CLeftPane* pane;
        ~Done() {
            pane->query_ = false;
            pane->rebuilding_ = false;
        }
    } done{this};
    views::CWaitCursor wait;
    query_ = query;
    // Expansion, selection and scroll position are all read from the items, so they must be saved
    // in both trees before either is emptied.
    groupTree_->SaveExpansion();
    deviceTree_->SaveExpansion();
    groupTree_->StoreSelection();
    deviceTree_->StoreSelection();
    groupTree_->StoreScrollPosition();
    deviceTree_->StoreScrollPosition();
    clearing_ = true;
    groupTree_->DeleteAllItems();
    deviceTree_->DeleteAllItems();
    clearing_ = false;
    // The root items were deleted just above, so the trees must not keep pointers to them.
    groupTree_->SetRootItem(nullptr);
    deviceTree_->SetRootItem(nullptr);
    CDaliSubnet* network = services_.GetNetwork();
    const bool online = network != nullptr && network->IsOnline();
    // Set before DiscoverDevices, which fills the trees.
    groupTree_->SetOnline(online);
    deviceTree_->SetOnline(online);
    DiscoverDevices();
    RefreshChannelGraph();
    GetActiveTreeview()->setFocus(Qt::OtherFocusReason);
    return true;
}

void CLeftPane::MarkPresence(int address, IDeviceEngine* engine) {
    IDeviceWindowManager* windows = GetDeviceWindowManager();
    if (windows == nullptr) return;
    // Addresses outside the trees' range have no window to mark.
    if (address < 0 || address >= kTreeAddresses) return;
    // The window of an absent device forgets its position and type.
    views::CUIDevice& window = windows->GetDeviceWindow(address);
    // A window made for another engine shows a device that has left the
    // network, however it left (deleted, replaced, moved, put back after a
    // failed load): it closes with it.
    if (window.IsOpen() && window.GetShownEngine() != engine) (void)window.Close();
    // Reset first and then set for a present engine, so a null engine simply leaves the window
    // marked absent.
    window.SetPresent(false);
    window.SetDeviceType(DeviceTypeId::kNoType);
    if (engine != nullptr) {
        window.SetPresent(true);
        window.SetDeviceType(engine->GetDeviceType());
    }
}

int CLeftPane::DiscoverDevices() {
    CDaliSubnet* network = services_.GetNetwork();
    if (network != nullptr) {
        // Starts out all null, so addresses that are not read, because of the count or a break,
        // show no device.
        std::array<IDeviceEngine*, kTreeAddresses + 1> engines{};
        const int count = std::min(services_.GetAddressCount(), kTreeAddresses);
        try {
            for (int a = 0; a < count; ++a) {
                IDeviceEngine* engine = nullptr;
                const int answer = network->ReadDeviceAt(a, query_, DeviceTypeId::kNoType, &engine, false);
                // Without query_ a failed read raises no question and the engine the call gave is
                // used as it is.
                if (answer == kSampleFailed && query_) {
                    const MessageBoxRequest box =
                        MakeMessageBox(DiscoveryFaultText(a + 1), services_.GetAppName(),
                                       PromptButtons::YesNo, PromptIcon::Warning);
                    // Example: a fault at a = 10 is reported as 11. "No" marks 10 and all later
                    // addresses absent and still shows the devices found at 0 to 9; "Yes" leaves
                    // 10 empty and goes on with 11.
                    if (ShowMessageBox(box) == PromptChoice::No) {
                        // The addresses not asked about show no device, in the trees and in the windows.
                        for (int rest = a; rest < count; ++rest) MarkPresence(rest, nullptr);
                        break;
                    }
                    engine = nullptr;
                }
                engines[static_cast<std::size_t>(a)] = engine;
                MarkPresence(a, engine);
            }
            // Covers the full address range whatever the count, and both trees are filled from
            // this one reading, so they show the same devices.
            const std::span<IDeviceEngine* const> shown(engines.data(), kTreeAddresses);
            groupTree_->Populate(shown);
            deviceTree_->Populate(shown);
        } catch (const TransactionAborted&) {
            // The interface is gone: the trees stay empty until the rebuild the event brings.
            clearing_ = true;
            groupTree_->DeleteAllItems();
            deviceTree_->DeleteAllItems();
            clearing_ = false;
            network->PostEvent(::SystemEvent::Aborted, 1);
        }
    }
    GetActiveTreeview()->setFocus(Qt::OtherFocusReason);
    return 1;
}

void CLeftPane::RefreshChannelGraph() {
    CDaliSubnet* network = services_.GetNetwork();
    if (channelGraph_ == nullptr || network == nullptr) return;
    const int count = std::min(services_.GetAddressCount(), kTreeAddresses);
    try {
        for (int a = 0; a < count; ++a) {
            IDeviceEngine* engine = nullptr;
            network->ReadDeviceAt(a, query_, DeviceTypeId::kNoType, &engine, false);
            // Only load types are asked for the load interface; a null engine or another type
            // gives null and its channel is removed below.
            ILoadEngine* load = engine != nullptr && IsLoadType(engine->GetDeviceType())
                                    ? engine->GetInterfaces().load
                                    : nullptr;
            if (load != nullptr) {
                channelGraph_->AddEngine(load);
            } else {
                // Each address read is either added or removed, so a channel does not outlive a
                // device that has gone or is no longer a load.
                channelGraph_->RemoveChannel(a);
            }
        }
    } catch (const TransactionAborted&) {
        // Channels handled before the abort keep their new state and the remaining ones their old.
        network->PostEvent(::SystemEvent::Aborted, 0);
    }
}

void CLeftPane::ClearTrees() {
    // Nothing is saved first, unlike in RebuildTrees. The flag keeps the vanishing selection from
    // reaching the window manager.
    clearing_ = true;
    deviceTree_->ResetState();
    deviceTree_->DeleteAllItems();
    groupTree_->ResetState();
    groupTree_->DeleteAllItems();
    clearing_ = false;
}

void CLeftPane::SetTabStripEnabled(bool enabled) { tab_->setEnabled(enabled); }

// ---- ITreeHost ----

void CLeftPane::UpdateMenuState() {
    if (frame_ != nullptr) frame_->UpdateMenuState();
}

void CLeftPane::CancelCutCopy() {
    if (frame_ != nullptr) frame_->CancelCutCopy();
}

void CLeftPane::ShowProperties() {
    if (frame_ != nullptr) frame_->ShowProperties();
}

// Without a frame there is no property window, so the answer is false and GetPropertyWindowItem
// gives a blank record.
bool CLeftPane::IsPropertyWindowOpen() { return frame_ != nullptr && frame_->IsPropertyWindowOpen(); }

CTreeItemData CLeftPane::GetPropertyWindowItem() {
    return frame_ != nullptr ? frame_->GetPropertyWindowItem() : CTreeItemData::Blank();
}

uint32_t CLeftPane::GetUserMode() { return services_.GetRegistryManager().GetUserMode(); }

CDaliSystem* CLeftPane::GetNetwork() { return services_.GetNetwork(); }

// Points into the image list owned by the services, so the caller must not delete it.
const CImageList* CLeftPane::GetDeviceImages() { return &services_.GetImageList().GetDeviceImageList(); }

ICommandTarget* CLeftPane::GetCommandTarget() {
    return frame_ != nullptr ? frame_->GetCommandTarget() : nullptr;
}

void CLeftPane::ShowEditMenu(const QPoint& globalPoint) {
    if (frame_ != nullptr) frame_->ShowEditMenu(globalPoint);
}

void CLeftPane::FocusMainWindow() {
    // Both the frame and its widget may be null; the focus then stays where it is.
    if (frame_ != nullptr && frame_->GetWidget() != nullptr)
        frame_->GetWidget()->setFocus(Qt::OtherFocusReason);
}

void CLeftPane::NetworkRenamed(const QString& name) {
    // Both trees have a root carrying the network's name, so the hidden one is renamed too and is
    // right when its tab is chosen.
    groupTree_->SetNetworkText(name);
    deviceTree_->SetNetworkText(name);
}

}  // namespace shell
