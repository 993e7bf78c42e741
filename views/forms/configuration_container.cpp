/*
 * Maps the selected item to a form template and a table row to a form constructor, and keeps one
 * window showing the result. Open has the window build or reuse its form through SelectForm,
 * records what is shown under the mutex, then moves the back-link from the previous engine to the
 * new one. Close undoes this on whatever thread calls it: it empties the record under the same
 * mutex, and away from the GUI thread it marks the engine as gone before queuing the window's
 * destruction. The window deletes itself in Destroy, later if a form handler is still waiting.
 */
#include "views/forms/configuration_container.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QKeyEvent>
#include <QShortcut>
#include <QThread>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "controls/common/control_wrappers.h"
#include "controls/common/message_hook.h"
#include "network/engine_interfaces.h"
#include "platform/log/log.h"
#include "views/forms/form_config_base.h"
#include "views/forms/form_config_common.h"
#include "views/forms/form_config_input_unit.h"
#include "views/forms/form_config_load.h"
#include "views/forms/form_config_multisensor.h"
#include "views/forms/form_config_no_properties.h"
#include "views/forms/form_config_scene.h"
#include "views/forms/form_config_sub_device.h"
#include "views/forms/form_config_unknown_device.h"
#include "views/forms/form_host.h"
#include "views/common/x11_window_type.h"

namespace views {
namespace {

constexpr platform::Logger kLog("forms");

// The window's first place and size; the form sets the real size when it attaches.
constexpr int kInitialPosition = 10;
constexpr int kInitialWidth = 200;
constexpr int kInitialHeight = 300;

// ---- the form factory's tables ----

std::unique_ptr<CFormConfigBase> MakeUnknownDevice(IFormHost* host) {
    return std::make_unique<CFormConfigUnknownDevice>(host);
}
std::unique_ptr<CFormConfigBase> MakeNoProperties(IFormHost* host) {
    return std::make_unique<CFormConfigNoProperties>(host);
}
std::unique_ptr<CFormConfigBase> MakeLoad(IFormHost* host) { return std::make_unique<CFormConfigLoad>(host); }
std::unique_ptr<CFormConfigBase> MakeScene(IFormHost* host) {
    return std::make_unique<CFormConfigScene>(host);
}
// One class serves two templates, so the id goes to the constructor; MakeMiniInputUnit differs in
// that argument alone.
std::unique_ptr<CFormConfigBase> MakeInputUnit(IFormHost* host) {
    return std::make_unique<CFormConfigCommonInputUnit>(host, FormTemplate::InputUnit);
}
std::unique_ptr<CFormConfigBase> MakeMiniInputUnit(IFormHost* host) {
    return std::make_unique<CFormConfigCommonInputUnit>(host, FormTemplate::MiniInputUnit);
}
std::unique_ptr<CFormConfigBase> MakeMultisensor(IFormHost* host) {
    return std::make_unique<CFormConfigCommonMultisensor>(host, FormTemplate::Multisensor);
}
std::unique_ptr<CFormConfigBase> MakeMultisensor817(IFormHost* host) {
    return std::make_unique<CFormConfigCommonMultisensor>(host, FormTemplate::Multisensor817);
}

std::unique_ptr<CFormConfigBase> MakeCommon(IFormHost* host) {
    return std::make_unique<CFormConfigCommon>(host);
}
std::unique_ptr<CFormConfigBase> MakeEnOceanGateway(IFormHost* host) {
    return std::make_unique<CFormConfigEnOceanGateway>(host);
}
std::unique_ptr<CFormConfigBase> MakePT2XX(IFormHost* host) {
    return std::make_unique<CFormConfigPT2XX>(host);
}
std::unique_ptr<CFormConfigBase> MakeSubDevice(IFormHost* host) {
    return std::make_unique<CFormConfigSubDevice>(host);
}

using FormFactoryFn = std::unique_ptr<CFormConfigBase> (*)(IFormHost*);

// Joins the public FormKind to its constructor, so that FindFormKind can hand out the kind while
// the constructor stays inside this unit.
struct FormKindRow {
    FormKind kind;
    FormFactoryFn create;  // null: the form is not available in this build
};

// Each template has one row, so the order does not affect a lookup. Templates that share a class
// still need their own row and function, since the function carries the template id. An id without
// a row makes SelectForm fail with an empty message text.
constexpr auto kFormKinds = std::to_array<FormKindRow>({
    {{FormTemplate::InputUnit, "CFormConfigCommonInputUnit",
      "Could not create Input Unit form, check that active-x controlls are registered."},
     &MakeInputUnit},
    {{FormTemplate::EnOceanGateway, "CFormConfigEnOceanGateway",
      "Could not create EnOceanGateway form, check that active-x controlls are registered."},
     &MakeEnOceanGateway},
    {{FormTemplate::PT2XX, "CFormConfigPT2XX",
      "Could not create PT2XX form, check that active-x controlls are registered."},
     &MakePT2XX},
    {{FormTemplate::SubDevice, "CFormConfigSubDevice",
      "Could not create SubDevice form, check that active-x controlls are registered."},
     &MakeSubDevice},
    {{FormTemplate::Common, "CFormConfigCommon",
      "Could not create Common form, check that active-x controlls are registered."},
     &MakeCommon},
    {{FormTemplate::Multisensor, "CFormConfigCommonMultisensor",
      "Could not create Multisensor form, check that active-x controlls are registered."},
     &MakeMultisensor},
    {{FormTemplate::UnknownDevice, "CFormConfigUnknownDevice",
      "Could not create Unknown Device form, check that active-x controlls are registered."},
     &MakeUnknownDevice},
    {{FormTemplate::Scene, "CFormConfigScene",
      "Could not create Scene form, check that active-x controlls are registered."},
     &MakeScene},
    {{FormTemplate::MiniInputUnit, "CFormConfigCommonInputUnit",
      "Could not create Mini Input Unit form, check that active-x controlls are registered."},
     &MakeMiniInputUnit},
    {{FormTemplate::NoProperties, "CFormConfigNoProperties",
      "Could not create No Properties form, check that active-x controlls are registered."},
     &MakeNoProperties},
    {{FormTemplate::Multisensor817, "CFormConfigCommonMultisensor",
      "Could not create 817 form, check that active-x controlls are registered."},
     &MakeMultisensor817},
    {{FormTemplate::Load, "CFormConfigLoad",
      "Could not create Load Interface form, check that active-x controlls are registered."},
     &MakeLoad},
});

// The result points into the constant table, so it stays valid for the whole run and nobody frees
// it; it is null for an id without a row.
const FormKindRow* FindKindRow(int templateId) {
    const auto it = std::find_if(kFormKinds.begin(), kFormKinds.end(), [templateId](const FormKindRow& r) {
        return r.kind.templateId == templateId;
    });
    return it != kFormKinds.end() ? &*it : nullptr;
}

// Without an application object there is no event loop to hand work to, so the caller then counts
// as being on the GUI thread and Close destroys the window directly.
bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

}  // namespace

// ---- the form factory ----

FormChoice SelectFormTemplate(const FormItem& item) {
    if (!item.hasEngine) return {FormTemplate::NoProperties, item.subDevice};
    const DeviceCatalogueRow* row = FindDeviceType(item.deviceType);
    // The sub-device is tested before the scene, so with both set the scene is ignored. Example: a
    // device with scenes and a row whose sceneKey is 5 gives NoProperties for sub-device 5 and
    // SubDevice for sub-device 4. A sceneKey of 0 means there is none, so sub-device 0 gets the
    // SubDevice form.
    if (item.subDevice >= 0) {
        // Sensors in scene mode: the key whose form is "No Properties Available".
        const bool sceneKey =
            item.hasScenes && row != nullptr && row->sceneKey != 0 && item.subDevice == row->sceneKey;
        return {sceneKey ? FormTemplate::NoProperties : FormTemplate::SubDevice, item.subDevice};
    }
    const bool scene = item.scene >= 0;
    // A type the catalogue lacks is treated as control gear, and testing for null first lets the
    // code below read the row. Scene 4 gives the Scene form with value 4; scene -1 gives the Load
    // form with the negative sub-device index.
    if (row == nullptr || row->formRule == FormRule::ControlGear) {
        // Control gear: every other type.
        return scene ? FormChoice{FormTemplate::Scene, item.scene}
                     : FormChoice{FormTemplate::Load, item.subDevice};
    }
    int templateId = row->formTemplate;
    // A Sensitivity device that has the setting follows the same scene rule as a SensorScene
    // device.
    const bool sensorRule = row->formRule == FormRule::SensorScene ||
                            (row->formRule == FormRule::Sensitivity && item.hasSensitivitySetting);
    // This and the next test exclude each other. A Sensitivity device without the setting gets
    // Multisensor817 and keeps it even for a scene, because sensorRule is false for it. With the
    // setting it keeps the row's template, or gets NoProperties when a scene is chosen.
    if (row->formRule == FormRule::Sensitivity && !item.hasSensitivitySetting)
        templateId = FormTemplate::Multisensor817;
    if (sensorRule && scene) templateId = FormTemplate::NoProperties;
    return {templateId, item.subDevice};
}

// Reads the engine into plain values, so that the choice itself needs no engine. A null engine
// leaves hasEngine false, and SelectFormTemplate then looks at nothing but the sub-device index.
FormItem DescribeFormItem(IDeviceEngine* engine, int subDevice, int scene) {
    FormItem item;
    item.subDevice = subDevice;
    item.scene = scene;
    if (engine == nullptr) return item;
    item.hasEngine = true;
    item.deviceType = engine->GetDeviceType();
    item.hasScenes = engine->HasScenes();
    // The setting is asked only of an engine that offers the multisensor interface; for the others
    // the flag stays false.
    if (const IMultisensorEngine* sensor = engine->GetInterfaces().multisensor) {
        item.hasSensitivitySetting = sensor->HasSensitivitySetting();
    }
    return item;
}

const FormKind* FindFormKind(int templateId) {
    const FormKindRow* row = FindKindRow(templateId);
    return row != nullptr ? &row->kind : nullptr;
}

// ---- the window ----

CConfigurationFormContainer::CConfigurationFormContainer(IFormHost* host, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      host_(host) {
    setObjectName(QStringLiteral("propertyWindow"));
    // Showing the window leaves the focus where it was; Open activates a newly created window
    // explicitly.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QString::fromLatin1(kContainerTitle));
    setGeometry(kInitialPosition, kInitialPosition, kInitialWidth, kInitialHeight);
    // Context help: F1 (the caption's "?" does not exist on Linux window managers).
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    help->setContext(Qt::WindowShortcut);
    // The form is looked up at each key press, because SelectForm may have replaced it since the
    // connection was made or left none.
    QObject::connect(help, &QShortcut::activated, this, [this] {
        if (form_) form_->ShowHelp();
    });
}

// The form goes first, while the window's other members, the engine-gone flag among them, still
// exist for it to query.
CConfigurationFormContainer::~CConfigurationFormContainer() { DestroyForm(); }

void CConfigurationFormContainer::DestroyForm() { form_.reset(); }

bool CConfigurationFormContainer::SelectForm(IDeviceEngine* engine, int subDevice, int scene) {
    // The flag is never cleared again, so a window marked this way takes no further item and waits
    // only for its destruction.
    if (IsEngineGone()) return false;
    const FormChoice choice = SelectFormTemplate(DescribeFormItem(engine, subDevice, scene));
    // Only a change of template replaces the form. Going from one load to another keeps the Load
    // form and merely attaches it to the new engine.
    if (choice.templateId != templateId_) {
        templateId_ = choice.templateId;
        DestroyForm();
    }
    if (!form_) {
        const FormKindRow* row = FindKindRow(templateId_);
        std::unique_ptr<CFormConfigBase> form =
            row != nullptr && row->create != nullptr ? row->create(host_) : nullptr;
        if (!form || !form->Create(this)) {
            // The half-made form is destroyed before the message box lets events run. The template
            // id goes back to None with it, so the window does not claim a form it lacks.
            form.reset();
            templateId_ = FormTemplate::None;
            controls::MessageBoxRequest request;
            request.parent = parentWidget();
            request.text = QString::fromLatin1(row != nullptr ? row->kind.failureText : "");
            request.caption = QString::fromStdString(host_ != nullptr ? host_->GetAppName() : std::string());
            request.icon = QMessageBox::Critical;
            controls::ShowMessageBox(request);
            return false;
        }
        form_ = std::move(form);
    }
    form_->show();
    try {
        form_->Attach(engine, choice.value, this);
    } catch (const controls::DispatchError& e) {
        // A form that could not be filled completely still counts as shown: it stays open, and the
        // true returned below makes Open record and link the engine.
        kLog.Error(std::string("filling the form failed: ") + e.what());
    }
    return true;
}

// The check is posted, so it runs from the event loop and not inside the caller. Qt owns the event
// from here and discards it if the form is destroyed before delivery.
void CConfigurationFormContainer::PostDeviceCheck() {
    if (form_) QCoreApplication::postEvent(form_.get(), new QEvent(kCheckDeviceEvent));
}

// Scopes nest by counting, and a null window makes the scope do nothing.
CConfigurationFormContainer::BusyScope::BusyScope(CConfigurationFormContainer* window) : window_(window) {
    if (window_ != nullptr) ++window_->busy_;
}

CConfigurationFormContainer::BusyScope::~BusyScope() {
    // The count drops inside the condition, so it must stay ahead of the destroyPending_ test to
    // be lowered in every scope that has a window. Example: with two scopes open when Destroy is
    // called, the inner one goes from 2 to 1 and returns; the outer one reaches 0 and queues the
    // deletion.
    if (window_ == nullptr || --window_->busy_ > 0 || !window_->destroyPending_) return;
    // The handler that waited is still on the stack: the window goes from the event loop.
    CConfigurationFormContainer* window = window_;
    QMetaObject::invokeMethod(
        window, [window] { delete window; }, Qt::QueuedConnection);
}

// The window must be on the heap and no longer held by a unique_ptr, since this may end in
// deleting it. Callers must not touch it afterwards.
void CConfigurationFormContainer::Destroy() {
    // Marking comes before the busy test, so that a handler still waiting finds the engine gone
    // when it resumes.
    MarkEngineGone();
    if (busy_ > 0) {
        // The user sees the window disappear now; the last BusyScope does the deleting.
        destroyPending_ = true;
        hide();
        return;
    }
    delete this;
}

void CConfigurationFormContainer::keyPressEvent(QKeyEvent* event) {
    // Escape that no control took is the form's Cancel and Enter its OK, as
    // in a dialog. Not shortcuts: the window's shortcuts see a key before an
    // open drop-down list does, and there Escape closes the list alone and
    // Enter picks the entry.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        event->accept();
        if (form_) form_->OnCancel();
        return;
    }
    // Qt reports the main Return key and the keypad's Enter as two keys, the latter with the
    // keypad modifier, which the mask above removes. With Ctrl, Shift or Alt held the key goes on
    // to QWidget.
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        if (form_) form_->OnOK();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The window only sets a flag here, because the owner still holds it by unique_ptr. Open or IsOpen
// releases it later, and NotifyChanged skips it until then.
void CConfigurationFormContainer::closeEvent(QCloseEvent* event) {
    closedByUser_ = true;
    event->accept();
}

// Both reactions happen in passing, and each event still goes on to QWidget. WinIdChange comes
// when the native window is made anew, so the mark is applied to the new one as well.
bool CConfigurationFormContainer::event(QEvent* event) {
    // A caption and a close box only, as the device windows have.
    if (event->type() == QEvent::WinIdChange && parentWidget()) MarkAsPaletteWindow(this);
    if (event->type() == QEvent::WindowActivate) raise();
    return QWidget::event(event);
}

// ---- the owner ----

CConfigurationContainer::CConfigurationContainer(IFormHost* host) : host_(host) {}

// Going through Close also clears the engine's back-link, which would otherwise point at a
// destroyed object.
CConfigurationContainer::~CConfigurationContainer() { Close(); }

// The lock covers only the reading of the pointer. On the GUI thread the window remains usable
// afterwards, because it is deleted on that thread, but not across a call that lets events run.
CConfigurationFormContainer* CConfigurationContainer::GetWindow() const {
    std::lock_guard lock(mutex_);
    return window_.get();
}
IDeviceEngine* CConfigurationContainer::GetEngine() const {
    std::lock_guard lock(mutex_);
    return engine_;
}
int CConfigurationContainer::GetSubDevice() const {
    std::lock_guard lock(mutex_);
    return subDevice_;
}
int CConfigurationContainer::GetScene() const {
    std::lock_guard lock(mutex_);
    return scene_;
}

// Example: a pane at (0, 50) that is 300 wide, on a 1920 by 1080 desktop, gives (315, 60). With
// the pane at x 1600 the result would be 1915, beyond the limit of 1860, so the window's corner
// goes to the middle, (960, 540). Two empty rectangles give (0, 0).
QPoint CConfigurationContainer::Placement(const QRect& treePane, const QRect& desktop) {
    const int x = treePane.x() + treePane.width() + kPaneOffsetX;
    const int y = treePane.y() + kPaneOffsetY;
    if (x > desktop.width() - kDesktopMargin || y > desktop.height() - kDesktopMargin) {
        return {desktop.width() / 2, desktop.height() / 2};
    }
    return {x, y};
}

void CConfigurationContainer::Open(IDeviceEngine* engine, int subDevice, QWidget* parent, int scene,
                                   bool activate) {
    CConfigurationFormContainer* window = GetWindow();
    // A window the user closed is released first, so that the item gets a new one, placed beside
    // the pane and given the focus.
    if (window != nullptr && window->IsClosedByUser()) {
        Close();
        window = nullptr;
    }
    bool same = false;
    {
        std::lock_guard lock(mutex_);
        same = window != nullptr && engine == engine_ && subDevice == subDevice_ && scene == scene_;
    }
    // For the item already shown the form is just attached again; the back-link, icon, focus and
    // tree selection stay as they are.
    if (same) {
        window->SelectForm(engine, subDevice, scene);
        return;
    }
    const bool created = window == nullptr;
    if (created) {
        QWidget* owner = parent != nullptr ? parent : (host_ != nullptr ? host_->GetMainWindow() : nullptr);
        auto made = std::make_unique<CConfigurationFormContainer>(host_, owner);
        const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
        const QRect desktop = screen != nullptr ? screen->availableGeometry() : QRect();
        const QRect pane = host_ != nullptr ? host_->GetTreePaneScreenRect() : QRect();
        made->move(Placement(pane, desktop));
        window = made.get();
        // The window is stored before the form is built, so that a Close arriving in the meantime
        // finds it and can take it away.
        std::lock_guard lock(mutex_);
        window_ = std::move(made);
    }

    // The mutex must not be held here: a failure shows a message box that lets events run, and a
    // Close among them would block on the same mutex.
    const bool shown = window->SelectForm(engine, subDevice, scene);
    // Taken in the same locked step that overwrites engine_. If only the sub-device changes, say
    // from 2 to 3, previous equals engine and its link is left alone.
    IDeviceEngine* previous = nullptr;
    std::unique_ptr<CConfigurationFormContainer> failed;
    bool replaced = false;
    {
        std::lock_guard lock(mutex_);
        // Closed meanwhile (the engine shown went on another thread): nothing more to do.
        replaced = window_.get() != window;
        // If Close came first, nothing may be recorded, or an engine would be linked to a window
        // on its way out. The old pointer is only compared, since its window may already be
        // deleted.
        if (!replaced) {
            previous = engine_;
            if (shown) {
                engine_ = engine;
                subDevice_ = static_cast<int16_t>(subDevice);
                scene_ = static_cast<int16_t>(scene);
            } else {
                engine_ = nullptr;
                subDevice_ = -1;
                scene_ = -1;
                // The window is moved out under the lock but destroyed after it is released, so
                // that nothing the form does while going can block on the mutex.
                failed = std::move(window_);
            }
        }
    }
    if (replaced) return;
    // The engine shown until now forgets this window, also when the new form failed.
    if (previous != nullptr && previous != engine) previous->SetConfigurationContainer(nullptr);
    if (!shown) {
        iconIndex_ = kNoIcon;
        DestroyWindow(std::move(failed));
        return;
    }
    // This link is what lets the engine's destructor find the container and call Close. For the
    // network or a group there is no engine to link.
    if (engine != nullptr) engine->SetConfigurationContainer(this);
    SetWindowIcon(engine, subDevice, scene);
    window->show();
    // A window just opened takes the keyboard, as a dialog does, so that its
    // keys (Esc, Enter) reach it; a window already open that follows the
    // trees' selection leaves the focus in the tree.
    if (created) {
        window->raise();
        window->activateWindow();
    }
    if (engine != nullptr && activate && host_ != nullptr) {
        // A whole device comes with sub-device -1, for which the group of key 0 is asked; the tree
        // is still given the -1.
        const int group = engine->GetKeyGroup(subDevice >= 0 ? subDevice : 0);
        host_->SelectTreeItemByKeys(group, engine->GetShortAddress(), subDevice, scene);
    }
}

// Here the scene comes before the sub-device, so any scene index from 0 up gives kSceneImage.
// Without an engine or a host the index is kNoIcon.
void CConfigurationContainer::SetWindowIcon(IDeviceEngine* engine, int subDevice, int scene) {
    int index = kNoIcon;
    if (engine != nullptr && host_ != nullptr) {
        if (scene >= 0) {
            index = kSceneImage;
        } else if (subDevice >= 0) {
            index = host_->GetSubDeviceImageIndex(engine->GetInputType(subDevice));
        } else {
            index = host_->GetDeviceImageIndex(engine->GetDeviceType());
        }
    }
    iconIndex_ = index;
    // The caption shows the program's icon, whatever the form.
    if (CConfigurationFormContainer* window = GetWindow())
        window->setWindowIcon(QGuiApplication::windowIcon());
}

// Asking has a side effect: it frees a window the user has closed, engine link included.
bool CConfigurationContainer::IsOpen() {
    CConfigurationFormContainer* window = GetWindow();
    if (window != nullptr && window->IsClosedByUser()) {
        Close();
        return false;
    }
    return window != nullptr;
}

void CConfigurationContainer::Close() {
    std::unique_ptr<CConfigurationFormContainer> window;
    IDeviceEngine* engine = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Everything is taken out in one locked step and handled afterwards without the lock. A
        // second Close finds both pointers null and has nothing left to release.
        engine = std::exchange(engine_, nullptr);
        subDevice_ = -1;
        scene_ = -1;
        window = std::move(window_);
    }
    if (!OnGuiThread()) {
        // An engine's destructor on a worker thread: the engine is going and is
        // never touched again; the window goes on the GUI thread.
        if (window) {
            // The mark is set before queuing, because the engine may be long gone by the time the
            // GUI thread gets to the window.
            window->MarkEngineGone();
            // Ownership is given up so that the unique_ptr does not delete a widget on this
            // thread. With the window as context the call runs on the window's own thread, and Qt
            // drops it if the window is deleted first.
            CConfigurationFormContainer* raw = window.release();
            QMetaObject::invokeMethod(
                raw, [raw] { raw->Destroy(); }, Qt::QueuedConnection);
        }
        return;
    }
    // An engine's destructor has cleared its back-link before calling.
    if (engine != nullptr && engine->GetConfigurationContainer() == this)
        engine->SetConfigurationContainer(nullptr);
    iconIndex_ = kNoIcon;
    DestroyWindow(std::move(window));
}

void CConfigurationContainer::DestroyWindow(std::unique_ptr<CConfigurationFormContainer> window) {
    // Destroy may delete the window now or later, so the unique_ptr must let go first, or the
    // window would be deleted twice.
    if (window) window.release()->Destroy();
}

void CConfigurationContainer::NotifyChanged() {
    CConfigurationFormContainer* window = GetWindow();
    if (window != nullptr && !window->IsClosedByUser()) window->PostDeviceCheck();
}

}  // namespace views
