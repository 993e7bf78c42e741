/*
 * Pairs devices of a project file with devices found on a lighting line, one device class at a
 * time, in a modal Qt dialog. Button handlers pass the choice to the model, then ShowClass or
 * FillLists rebuilds both lists and UpdateButtons derives the button states from the new
 * selection. Physical selection and identification keep running on the bus between GUI events,
 * with the conflicting controls disabled until StopProcedures or a result ends them. AddUnmatched
 * has to be called before RunModal, because the class box is filled once, during Initialise.
 * Closing normally passes through done; an aborted transaction bypasses it, and a run with no
 * class left to show ends before the window appears.
 */
#include "shell/dialogs/match_unmatched_dlg.h"
#include "shell/dialogs/dialog_frame.h"

#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTreeWidget>

#include "controls/common/static_text.h"
#include "dali/dali_helpers.h"
#include "network/app_services.h"
#include "network/dali_procedures.h"
#include "network/dali_subnet.h"
#include "network/engine_interfaces.h"
#include "network/engine_owner.h"
#include "network/errors.h"
#include "shell/dialogs/dialog_units.h"
#include "shell/services/message_box.h"
#include "shell/services/registry_manager.h"
#include "views/common/wait_cursor.h"

namespace shell {
namespace {

constexpr int kBits16 = 16;
constexpr int kColumnExtra = 50;
constexpr int kDataRole = Qt::UserRole;
constexpr uint8_t kLowByte = 0xFF;

// The template, in dialog units.
constexpr int kWidth = 489;
constexpr int kHeight = 186;
using Place = TemplatePlace;
constexpr int kButtonWidth = 136;
constexpr int kButtonHeight = 14;
// Each place holds the control id, then left, top, width and height; -1 marks a label without an
// id. The ids repeat the public constants of the class and must stay equal to them. The margins
// are 7 units: the button column ends at 346 + 136 = 482 of 489, and the lists end at 21 + 158 =
// 179 of 186.
constexpr Place kProjectLabel{-1, 7, 7, 163, 10};
constexpr Place kProjectList{1049, 7, 21, 163, 158};
constexpr Place kNetworkLabel{-1, 176, 7, 163, 10};
constexpr Place kNetworkList{1047, 176, 21, 163, 158};
constexpr Place kMatch{1004, 346, 21, kButtonWidth, kButtonHeight};
constexpr Place kSelection{1015, 346, 36, kButtonWidth, kButtonHeight};
constexpr Place kFlash{1014, 346, 52, kButtonWidth, kButtonHeight};
constexpr Place kFlashes{1031, 345, 69, 55, 13};
constexpr Place kFlashesLabel{-1, 404, 71, 40, 10};
constexpr Place kVirtual{1016, 346, 85, kButtonWidth, kButtonHeight};
constexpr Place kIgnore{1017, 346, 101, kButtonWidth, kButtonHeight};
constexpr Place kTypesLabel{-1, 345, 118, 100, 10};
constexpr Place kClassBox{1003, 345, 129, 137, 14};
constexpr Place kNextType{3, 239, 128, 50, kButtonHeight};
constexpr Place kFinish{1040, 346, 149, kButtonWidth, kButtonHeight};
constexpr Place kCancel{2, 346, 165, kButtonWidth, kButtonHeight};

QTreeWidget* MakeList(QWidget* parent, const CDialogUnits& units, const Place& p) {
    auto* list = Placed(new QTreeWidget(parent), units, p);
    list->setColumnCount(1);
    list->setHeaderLabels({QString()});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformRowHeights(true);
    // With stretching off, the column keeps the width BuildControls gives it. A list 250 pixels
    // wide with a 1 pixel frame gets 250 - 2 + 50 = 298, so long names can be scrolled into view.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsClickable(false);
    return list;
}

// The pointer travels through the item as void*, so it must be stored from exactly an
// IDeviceEngine*, as FillLists does. Storing a pointer to a derived class could give a wrong
// address here. A null item gives null.
IDeviceEngine* EngineOf(const QTreeWidgetItem* item) {
    return item ? static_cast<IDeviceEngine*>(item->data(0, kDataRole).value<void*>()) : nullptr;
}

// The engine of the one selected entry, or null.
IDeviceEngine* SingleSelected(const QTreeWidget* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.size() == 1 ? EngineOf(selected.front()) : nullptr;
}

// An empty text means the caption stays as it is; the enabled state is applied either way.
void Apply(QPushButton* button, const match::ButtonState& state) {
    button->setEnabled(state.enabled);
    if (!state.text.empty()) button->setText(QString::fromStdString(state.text));
}

}  // namespace

CMatchUnmatchedDlg::CMatchUnmatchedDlg(QWidget* parent, bool merge, bool online)
    : QDialog(parent, kDialogWindowFlags), model_(merge, online) {
    // The images come first because BuildControls reads the icon size from them.
    images_.Create();
    BuildControls();
    // The timer is only configured here; OnPhysicalSelection starts it when a selection begins.
    reenableTimer_.setInterval(kReenableTickMs);
    connect(&reenableTimer_, &QTimer::timeout, this, [this] { OnReenableTick(); });
}

// Covers a dialog destroyed while a procedure still runs. After a normal close StopProcedures has
// already run, and identification is not terminated a second time because its flag is cleared.
CMatchUnmatchedDlg::~CMatchUnmatchedDlg() {
    if (!StopProcedures()) {
        if (IMatchBus* bus = Bus()) bus->PostEvent(::SystemEvent::Aborted, 0);
    }
    // The poll goes first, while the bus, the timer service and the dialog its callbacks point to
    // still exist.
    poll_.reset();
}

void CMatchUnmatchedDlg::BuildControls() {
    // The dialog units are converted with the font the dialog has now; a font set later does not
    // move or resize the controls.
    const CDialogUnits units(font());
    setFixedSize(units.X(kWidth), units.Y(kHeight));

    Placed(controls::NewStaticText(QStringLiteral("Unmatched Project Devices:"), this), units, kProjectLabel);
    projectList_ = MakeList(this, units, kProjectList);
    Placed(controls::NewStaticText(QStringLiteral("Unmatched Lighting System Devices:"), this), units,
           kNetworkLabel);
    networkList_ = MakeList(this, units, kNetworkList);
    for (QTreeWidget* list : {projectList_, networkList_}) {
        list->setIconSize(
            QSize(images_.GetDeviceImageList().GetImageSize(), images_.GetDeviceImageList().GetImageSize()));
        // The column is wider than the list's client area by a fixed margin.
        list->header()->resizeSection(0, list->width() - 2 * list->frameWidth() + kColumnExtra);
    }

    match_ = Placed(new QPushButton(QStringLiteral("Match "), this), units, kMatch);
    match_->setDefault(true);
    physicalSelection_ = Placed(new QPushButton(match::kPhysicalSelectionText, this), units, kSelection);
    flash_ = Placed(new QPushButton(match::kFlashLoadText, this), units, kFlash);
    flashes_ = Placed(new QSpinBox(this), units, kFlashes);
    flashes_->setRange(kMinFlashes, kMaxFlashes);
    Placed(controls::NewStaticText(QStringLiteral("Flashes"), this), units, kFlashesLabel);
    makeVirtual_ = Placed(new QPushButton(match::kMakeVirtualText, this), units, kVirtual);
    ignore_ = Placed(new QPushButton(QStringLiteral("Ignore Device"), this), units, kIgnore);
    Placed(controls::NewStaticText(QStringLiteral("Device Types:"), this), units, kTypesLabel);
    classBox_ = Placed(new QComboBox(this), units, kClassBox);
    classBox_->setIconSize(
        QSize(images_.GetDeviceImageList().GetImageSize(), images_.GetDeviceImageList().GetImageSize()));
    nextType_ = Placed(new QPushButton(QStringLiteral("Next Device Type "), this), units, kNextType);
    nextType_->hide();
    finish_ = Placed(new QPushButton(QStringLiteral("Finish"), this), units, kFinish);
    cancel_ = Placed(new QPushButton(QStringLiteral("Cancel"), this), units, kCancel);
    // In a QDialog a push button is auto-default and would take over the Enter key once focused.
    // Switching that off leaves Enter to the Match button.
    for (QPushButton* b : {physicalSelection_, flash_, makeVirtual_, ignore_, nextType_, finish_, cancel_}) {
        b->setAutoDefault(false);
    }

    connect(match_, &QPushButton::clicked, this, [this] { OnMatch(); });
    connect(physicalSelection_, &QPushButton::clicked, this, [this] { OnPhysicalSelection(); });
    connect(flash_, &QPushButton::clicked, this, [this] { OnFlash(); });
    connect(makeVirtual_, &QPushButton::clicked, this, [this] { OnMakeVirtual(); });
    connect(ignore_, &QPushButton::clicked, this, [this] { OnIgnore(); });
    connect(nextType_, &QPushButton::clicked, this, [this] { OnNextType(); });
    connect(finish_, &QPushButton::clicked, this, [this] { OnFinish(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    // The activated signal reports a choice by the user, not a setCurrentIndex call, so ShowClass
    // can move the box without coming back here.
    connect(classBox_, &QComboBox::activated, this, [this](int index) { OnClassChosen(index); });
    connect(flashes_, &QSpinBox::valueChanged, this, [this](int value) { flashCount_ = value; });
    connect(projectList_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(networkList_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { ShowHelp(); });
}

void CMatchUnmatchedDlg::SetNetwork(CDaliSubnet* network) {
    // The network is borrowed: its pointer and the address of its engine manager are kept, so it
    // must outlive their use. Passing null clears the manager and the network's bus as well.
    network_ = network;
    model_.SetManager(network ? &network->GetEngineManager() : nullptr);
    networkBus_ = network ? std::make_unique<CNetworkMatchBus>(*network) : nullptr;
}

void CMatchUnmatchedDlg::AddUnmatched(IDeviceEngine* engine, bool project) {
    model_.AddUnmatched(engine, project);
}

bool CMatchUnmatchedDlg::HasUnmatched() const { return model_.HasUnmatched(); }

void CMatchUnmatchedDlg::SetBus(IMatchBus* bus) { bus_ = bus; }

void CMatchUnmatchedDlg::SetTimerService(IOneShotTimerService* timers) {
    timers_ = timers ? timers : &multimediaTimers_;
}

// A bus given through SetBus takes precedence over the network's own. With neither the result is
// null, and the procedure buttons then do nothing.
IMatchBus* CMatchUnmatchedDlg::Bus() { return bus_ ? bus_ : networkBus_.get(); }

bool CMatchUnmatchedDlg::RunModal() {
    Initialise();
    // Initialise may already have ended the dialog, and exec would then show a window with nothing
    // to decide. That case counts as OK.
    if (finishedEarly_) return true;
    return exec() == QDialog::Accepted;
}

void CMatchUnmatchedDlg::Initialise() {
    // Setup happens once; a second call would reset the current class and the flash count.
    if (initialised_) return;
    initialised_ = true;
    setWindowTitle(model_.IsMerge() ? match::kMergeCaption : match::kRestoreCaption);
    flash_->setEnabled(false);
    match_->setEnabled(false);
    FillClassBox();
    if (classBox_->count() > 0) {
        classBox_->setCurrentIndex(0);
        // The class number is the item's data, since the position in the box shifts as classes are
        // removed.
        model_.SetCurrentClass(classBox_->itemData(0).toInt());
    }
    // Set directly as well, because the spin box reports a value only when it changes.
    flashCount_ = kDefaultFlashes;
    flashes_->setValue(kDefaultFlashes);
    ShowClass();
}

void CMatchUnmatchedDlg::FillClassBox() {
    const QSignalBlocker block(classBox_);
    classBox_->clear();
    const CImageList& icons = images_.GetDeviceImageList();
    for (const int deviceClass : model_.ClassesWithProjects()) {
        classBox_->addItem(icons.GetIcon(CDaliImageList::GetDeviceImageIndex(deviceClass)),
                           QString::fromStdString(match::GetClassName(deviceClass)), deviceClass);
    }
}

void CMatchUnmatchedDlg::ShowClass() {
    // The model decides which class is shown, which need not be the one last set. No class means
    // the work is done, and the dialog finishes without the question OnFinish asks.
    const std::optional<int> shown = model_.SettleClass();
    if (!shown) {
        Finish();
        return;
    }
    {
        const QSignalBlocker block(classBox_);
        // Runs backwards because removing an entry shifts those behind it: taking out index 1 of
        // three moves index 2 to 1, and a forward loop would skip it. A removed class does not
        // return, as the box is filled only in Initialise.
        for (int i = classBox_->count() - 1; i >= 0; --i) {
            if (model_.ProjectList(classBox_->itemData(i).toInt()).empty()) classBox_->removeItem(i);
        }
        classBox_->setCurrentIndex(classBox_->findData(*shown));
    }
    FillLists(false);
}

void CMatchUnmatchedDlg::FillLists(bool keepSelection) {
    // The selected engines are read before the lists are cleared, because the items that hold them
    // are deleted by the refill.
    IDeviceEngine* keptProject = keepSelection ? SelectedProject() : nullptr;
    IDeviceEngine* keptNetwork = keepSelection ? SelectedNetwork() : nullptr;
    const CImageList& icons = images_.GetDeviceImageList();
    const int deviceClass = model_.GetCurrentClass();
    auto fill = [&](QTreeWidget* list, const std::vector<IDeviceEngine*>& engines, IDeviceEngine* keep) {
        const QSignalBlocker block(list);
        list->clear();
        QTreeWidgetItem* chosen = nullptr;
        for (IDeviceEngine* engine : engines) {
            const char* name = engine->GetName();
            auto* item = new QTreeWidgetItem(list);
            item->setText(0, QString::fromStdString(match::FormatEntry(
                                 name ? name : "", engine->GetShortAddress(), engine->IsMissing() != 0)));
            item->setIcon(0, icons.GetIcon(CDaliImageList::GetDeviceImageIndex(engine->GetDeviceType())));
            item->setData(0, kDataRole, QVariant::fromValue(static_cast<void*>(engine)));
            // Entries are matched by engine pointer, so a changed name or missing mark does not
            // lose the selection.
            if (engine == keep) chosen = item;
        }
        return chosen;
    };
    QTreeWidgetItem* project = fill(projectList_, model_.ProjectList(deviceClass), keptProject);
    QTreeWidgetItem* network = fill(networkList_, model_.NetworkList(deviceClass), keptNetwork);
    // The first project entry is preselected only when no selection was carried over from either
    // side. A kept network entry leaves the project side unselected, and so does a kept project
    // engine that is no longer listed.
    if (!project && !keptProject && projectList_->topLevelItemCount() > 0 && !keptNetwork) {
        project = projectList_->topLevelItem(0);
    }
    {
        // Signals stay blocked while both selections are set, so the buttons are worked out once,
        // from the final pair, by the call at the end.
        const QSignalBlocker blockProject(projectList_);
        const QSignalBlocker blockNetwork(networkList_);
        if (project) {
            projectList_->setCurrentItem(project);
            project->setSelected(true);
        }
        if (network) {
            networkList_->setCurrentItem(network);
            network->setSelected(true);
        } else {
            networkList_->clearSelection();
        }
    }
    UpdateButtons();
}

IDeviceEngine* CMatchUnmatchedDlg::SelectedProject() const { return SingleSelected(projectList_); }
IDeviceEngine* CMatchUnmatchedDlg::SelectedNetwork() const { return SingleSelected(networkList_); }

void CMatchUnmatchedDlg::UpdateButtons() {
    IDeviceEngine* project = SelectedProject();
    IDeviceEngine* network = SelectedNetwork();
    // Three cases reach the model's rules: no value for no single selection, true for an engine
    // marked missing, false for one that is present.
    auto state = [](const IDeviceEngine* e) {
        return e ? std::optional<bool>(e->IsMissing() != 0) : std::nullopt;
    };
    const match::ButtonStates s = match::ComputeButtons(state(project), state(network), model_.IsOnline());
    Apply(ignore_, s.ignore);
    // No value here leaves the button's caption and enabled state untouched.
    if (s.makeVirtual) Apply(makeVirtual_, *s.makeVirtual);
    Apply(match_, s.match);
    const match::ProcedureButtons p =
        match::ComputeProcedureButtons(model_.GetCurrentClass(), networkList_->topLevelItemCount() == 0,
                                       network != nullptr, model_.IsOnline());
    physicalSelection_->setEnabled(p.physicalSelection);
    Apply(flash_, p.flash);
    flashes_->setEnabled(p.flashesEdit);
}

void CMatchUnmatchedDlg::OnMatch() {
    IDeviceEngine* project = SelectedProject();
    // A project device is needed in both cases: with a network device the two are matched, without
    // one the project device is inserted on its own.
    if (!project) return;
    const views::CWaitCursor wait;
    IDeviceEngine* network = SelectedNetwork();
    if (network) {
        // UpdateButtons puts the decision for the selected pair into the button, so caption and
        // enabled state are checked here. A pair for which the button offers something other than
        // a match is left alone.
        if (match_->text() != QLatin1String(match::kMatchText) || !match_->isEnabled()) return;
        model_.Match(project, network);
    } else if (!model_.Insert(project)) {
        // Insert found no address for the device. The lists are not rebuilt, so the entry stays
        // listed and selected.
        ShowMessageBox(MakeMessageBox(match::kNoAddressText, match::kNoAddressCaption, PromptButtons::Ok,
                                      PromptIcon::Warning));
        return;
    }
    // Matching may have emptied the class, so the class is settled again; this can also finish the
    // dialog.
    ShowClass();
}

void CMatchUnmatchedDlg::OnMakeVirtual() {
    IDeviceEngine* engine = SelectedProject();
    // With an entry selected on both sides, the project device is the one toggled.
    if (!engine) engine = SelectedNetwork();
    if (!engine) return;
    CMatchUnmatchedModel::ToggleVirtual(engine);
    // The entry text includes the missing mark, so the lists are rebuilt, with the same engines
    // selected.
    FillLists(true);
}

void CMatchUnmatchedDlg::OnIgnore() {
    // The project device wins when both sides have a selection; the network device is ignored only
    // when no project device is selected.
    if (IDeviceEngine* project = SelectedProject()) {
        model_.Ignore(project, true);
        // An emptied project list means this class is finished, so ShowClass moves on or ends the
        // dialog. Otherwise the next refill selects the first remaining project entry.
        if (model_.ProjectList(model_.GetCurrentClass()).empty()) {
            ShowClass();
            return;
        }
        FillLists(false);
    } else if (IDeviceEngine* network = SelectedNetwork()) {
        model_.Ignore(network, false);
        FillLists(true);
    }
}

void CMatchUnmatchedDlg::OnNextType() {
    // The next number is only a proposal; ShowClass displays the class the model settles on.
    model_.SetCurrentClass(model_.GetCurrentClass() + 1);
    ShowClass();
}

void CMatchUnmatchedDlg::OnClassChosen(int index) {
    if (index < 0) return;
    model_.SetCurrentClass(classBox_->itemData(index).toInt());
    ShowClass();
}

IAppServices* CMatchUnmatchedDlg::Application() const {
    return network_ ? network_->GetApplication() : nullptr;
}

uint8_t CMatchUnmatchedDlg::SelectionLevel() const {
    uint32_t level = CPhysicalSelectionPoll::kDefaultLevel;
    IAppServices* app = Application();
    if (app == nullptr || !app->GetDword(level, kPhysicalSelectionLevel))
        level = CPhysicalSelectionPoll::kDefaultLevel;
    // The setting is a double word but the level is one byte, so larger values wrap instead of
    // being limited: 300 (0x12C) becomes 44 (0x2C).
    return static_cast<uint8_t>(level & kLowByte);
}

bool CMatchUnmatchedDlg::IsSelecting() const { return poll_ && poll_->IsSelecting(); }

// Enabling restores just the first group. The second group depends on the selection, so callers
// follow an enable with UpdateButtons. The Physical Selection button is in neither, because it
// must stay usable to cancel.
void CMatchUnmatchedDlg::SetSelectionControlsEnabled(bool enabled) {
    for (QWidget* w : {static_cast<QWidget*>(classBox_), static_cast<QWidget*>(projectList_),
                       static_cast<QWidget*>(networkList_), static_cast<QWidget*>(cancel_),
                       static_cast<QWidget*>(finish_)}) {
        w->setEnabled(enabled);
    }
    if (!enabled) {
        for (QWidget* w : {static_cast<QWidget*>(makeVirtual_), static_cast<QWidget*>(ignore_),
                           static_cast<QWidget*>(match_), static_cast<QWidget*>(flash_),
                           static_cast<QWidget*>(flashes_)}) {
            w->setEnabled(false);
        }
    }
}

void CMatchUnmatchedDlg::OnPhysicalSelection() {
    IMatchBus* bus = Bus();
    if (!bus) return;
    // The same button starts and cancels. Cancelling also stops the re-enable timer, so the
    // controls are restored here at once; an abort during the stop then closes the dialog.
    if (IsSelecting()) {
        const bool ok = StopProcedures();
        physicalSelection_->setText(match::kPhysicalSelectionText);
        SetSelectionControlsEnabled(true);
        UpdateButtons();
        if (!ok) Abort();
        return;
    }
    // The poll is built on first use and reused for later selections. It keeps the bus and timer
    // service in force at that moment, so a later SetBus or SetTimerService does not reach it.
    if (!poll_) {
        CPhysicalSelectionPoll::Listener listener;
        listener.picked = [this](int address) { OnPicked(address); };
        listener.aborted = [this] { Abort(); };
        poll_ = std::make_unique<CPhysicalSelectionPoll>(*bus, *timers_, std::move(listener));
    }
    // A pick of the previous selection not yet handed back must not re-enable
    // the controls while this one runs.
    pendingReenable_ = false;
    reenableTimer_.start();
    try {
        poll_->Start(SelectionLevel());
    } catch (const TransactionAborted&) {
        reenableTimer_.stop();
        Abort();
        return;
    }
    // Caption and controls change only after the start has succeeded; an aborted start leaves by
    // the handler above.
    physicalSelection_->setText(match::kCancelSelectionText);
    SetSelectionControlsEnabled(false);
}

void CMatchUnmatchedDlg::OnPicked(int shortAddress) {
    physicalSelection_->setText(match::kPhysicalSelectionText);
    // The buttons follow at the re-enable tick, with the other controls.
    const QSignalBlocker block(networkList_);
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < networkList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = networkList_->topLevelItem(i);
        // The whole list is searched, so with a repeated short address the last entry is taken.
        if (EngineOf(item)->GetShortAddress() == shortAddress) found = item;
    }
    if (found) {
        networkList_->clearSelection();
        networkList_->setCurrentItem(found);
        found->setSelected(true);
        networkList_->setFocus();
    } else {
        IAppServices* app = Application();
        // The picked device answered on the line but is not in the list of the class shown. The
        // box explains this, and the network selection is cleared so that an earlier choice is not
        // mistaken for the pick.
        ShowMessageBox(MakeMessageBox(match::kNotInClassText, app ? app->GetAppName() : std::string(),
                                      PromptButtons::Ok, PromptIcon::None));
        networkList_->clearSelection();
        networkList_->setCurrentItem(nullptr);
    }
    // Set last, after any message box has been answered, so that ticks arriving meanwhile leave
    // the controls disabled.
    pendingReenable_ = true;
}

void CMatchUnmatchedDlg::OnReenableTick() {
    // Reads and clears the flag in one step, so a pick is handled once. Until a pick sets it, the
    // 100 ms ticks do nothing.
    if (!pendingReenable_.exchange(false)) return;
    SetSelectionControlsEnabled(true);
    UpdateButtons();
    reenableTimer_.stop();
}

// The Flash button is left out on purpose: during identification it carries the cancel caption and
// is the way to end the procedure.
void CMatchUnmatchedDlg::SetIdentifyControlsEnabled(bool enabled) {
    for (QWidget* w : {static_cast<QWidget*>(makeVirtual_), static_cast<QWidget*>(finish_),
                       static_cast<QWidget*>(cancel_), static_cast<QWidget*>(classBox_),
                       static_cast<QWidget*>(ignore_), static_cast<QWidget*>(projectList_),
                       static_cast<QWidget*>(networkList_), static_cast<QWidget*>(physicalSelection_),
                       static_cast<QWidget*>(match_), static_cast<QWidget*>(nextType_)}) {
        w->setEnabled(enabled);
    }
}

void CMatchUnmatchedDlg::OnFlash() {
    IDeviceEngine* network = SelectedNetwork();
    IMatchBus* bus = Bus();
    // Starting needs a selected network device; ending an identification does not, as TERMINATE is
    // sent without an address.
    if (!bus || (!network && !identifying_)) return;
    try {
        // Load types get a single flash command with the chosen count, and nothing stays running.
        // Other classes switch an identification on and off, tracked by identifying_.
        if (IsLoadType(model_.GetCurrentClass())) {
            const views::CWaitCursor wait;
            bus->FlashLamp(network->GetShortAddress(), flashCount_, kFlashLampMode);
            networkList_->setFocus();
            return;
        }
        uint16_t answer = 0;
        if (!identifying_) {
            flash_->setText(match::kCancelIdentificationText);
            SetIdentifyControlsEnabled(false);
            identifying_ = true;
            // The short address is shifted up one bit and the lowest bit set, as DALI expects for
            // INITIALISE to a single device: address 5 gives 11 (0x0B), address 63 gives 127
            // (0x7F).
            const auto data = static_cast<uint8_t>((network->GetShortAddress() << 1) | 1);
            bus->SendCommand(kInitialise, data, kBits16, answer);
        } else {
            // Cleared before sending, so that a failing TERMINATE is not repeated by
            // StopProcedures.
            identifying_ = false;
            bus->SendCommand(kTerminate, 0, kBits16, answer);
            SetIdentifyControlsEnabled(true);
            // The call above enables every control in its list, so the buttons that depend on the
            // selection are set again here, including the Flash caption.
            UpdateButtons();
        }
    } catch (const TransactionAborted&) {
        identifying_ = false;
        Abort();
    }
}

void CMatchUnmatchedDlg::OnFinish() {
    // Devices of the file still listed would be dropped without a word.
    if (const int left = model_.UnmatchedProjectCount(); left > 0) {
        MessageBoxRequest box =
            MakeMessageBox(match::UnassignedOnFinishText(left), windowTitle().toStdString(),
                           PromptButtons::YesNo, PromptIcon::Warning);
        // No is preselected, so pressing Enter by habit does not drop the remaining devices.
        box.defaultChoice = PromptChoice::No;
        if (ShowMessageBox(box) != PromptChoice::Yes) return;
    }
    Finish();
}

void CMatchUnmatchedDlg::Finish() {
    if (ending_) return;
    // Done ahead of both exits, so an early finish re-points the keys too. Cancel and Abort do not
    // come through here.
    model_.RemapKeys();
    // Not yet visible means Initialise is still running ahead of exec. Accepting now would not
    // stop exec from showing the window, so the flag tells RunModal to skip it.
    if (!isVisible()) {
        finishedEarly_ = true;
        setResult(QDialog::Accepted);
        return;
    }
    accept();
}

void CMatchUnmatchedDlg::Abort() {
    // While done is closing the dialog, a late abort is ignored.
    if (ending_) return;
    if (IMatchBus* bus = Bus()) bus->PostEvent(::SystemEvent::Aborted, 0);
    // Cleared before StopProcedures, which would otherwise send TERMINATE over the closed
    // interface.
    identifying_ = false;
    // The network has closed the interface: the poll only has to stop.
    if (poll_) StopProcedures();
    if (!isVisible()) {
        finishedEarly_ = true;
        setResult(QDialog::Accepted);
        return;
    }
    // Calls the base class directly, so the override does not stop the procedures again or raise
    // the event twice. The result is OK, so RunModal returns true here as well; the posted event
    // is what reports the abort.
    QDialog::done(QDialog::Accepted);
}

// Both steps are tried even if the first fails, so a poll that aborts does not keep TERMINATE from
// being sent. No event is raised here: on false the caller posts it or calls Abort. Calling this
// with nothing running is fine, as done and the destructor both do.
bool CMatchUnmatchedDlg::StopProcedures() {
    // Stopped first, so no later tick re-enables controls for a selection that has ended.
    reenableTimer_.stop();
    bool ok = true;
    IMatchBus* bus = Bus();
    if (poll_) {
        try {
            poll_->Stop();
        } catch (const TransactionAborted&) {
            ok = false;
        }
    }
    if (identifying_ && bus) {
        // Cleared before sending, so a repeated call does not send TERMINATE again.
        identifying_ = false;
        uint16_t answer = 0;
        try {
            bus->SendCommand(kTerminate, 0, kBits16, answer);
        } catch (const TransactionAborted&) {
            ok = false;
        }
    }
    return ok;
}

void CMatchUnmatchedDlg::done(int result) {
    if (ending_) return;
    if (!StopProcedures()) {
        if (IMatchBus* bus = Bus()) bus->PostEvent(::SystemEvent::Aborted, 0);
    }
    // Finish, Abort and a nested done return at once while the base class closes the dialog. The
    // flag covers just that call and is reset afterwards.
    ending_ = true;
    QDialog::done(result);
    ending_ = false;
}

// QDialog routes Esc and the close box here, so they stop a running procedure just as Cancel does.
void CMatchUnmatchedDlg::reject() { done(QDialog::Rejected); }

void CMatchUnmatchedDlg::ShowHelp() {
    // Without an opener, F1 does nothing.
    if (help_) help_(match::kHelpTopic);
}

std::unique_ptr<IMatchUnmatchedDlg> MakeMatchUnmatchedDlg(QWidget* parent, bool merge, bool online) {
    return std::make_unique<CMatchUnmatchedDlg>(parent, merge, online);
}

}  // namespace shell
