#pragma once

// The property window: one window for the whole program, beside the tree
// pane, in which the user reads and changes the configuration of one item (a
// device, a key or input of a control device, or the scene levels of a load).
// It hosts exactly one form, chosen by the form factory from the item.
//
// CConfigurationContainer owns the window, remembers what it shows and links
// the shown engine back to itself, so that the engine's destruction closes the
// window. CConfigurationFormContainer is the window: a tool window owned by
// the main window, shown without taking the activation, that owns the form and
// chooses, creates and replaces it.
//
// Threads: everything on the GUI thread, except Close, which an engine's
// destructor calls on whatever thread deletes the engine: it forgets the
// engine at once, posts the window's destruction to the GUI thread and never
// touches the engine again.

#include <QIcon>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "dali/device_catalogue.h"
#include "network/ui_interfaces.h"

class IDeviceEngine;

namespace views {

class IFormHost;
class CFormConfigBase;

inline constexpr const char* kContainerTitle = "Configuration Dialog Frame";

// Template ids of the forms (the DALI vocabulary holds them for the device catalogue).
namespace FormTemplate = ::FormTemplate;

// What the form factory knows of an item.
struct FormItem {
    bool hasEngine = false;
    int deviceType = 0;
    int subDevice = -1;
    int scene = -1;
    bool hasScenes = false;              // the device's HasScenes
    bool hasSensitivitySetting = false;  // a multisensor's HasSensitivitySetting
};

// The form factory's choice: the template and the value handed to the form
// (the sub-device index, or the scene index for the scene form).
struct FormChoice {
    int templateId = FormTemplate::None;
    int value = -1;
    bool operator==(const FormChoice&) const = default;
};

// The form factory as a pure function.
FormChoice SelectFormTemplate(const FormItem& item);
// The item as the factory sees an engine (null: no engine).
FormItem DescribeFormItem(IDeviceEngine* engine, int subDevice, int scene);

// The form of a template and the text shown when it cannot be created.
struct FormKind {
    int templateId;
    const char* name;  // the form's class
    const char* failureText;
};
// Every template of the factory, in the order of its table.
const FormKind* FindFormKind(int templateId);

class CConfigurationFormContainer final : public QWidget {
public:
    CConfigurationFormContainer(IFormHost* host, QWidget* owner);
    ~CConfigurationFormContainer() override;

    // The form factory: chooses, creates or reuses the form and attaches it.
    // False when the form could not be created (the user has been told).
    bool SelectForm(IDeviceEngine* engine, int subDevice, int scene);
    // Posts the re-check to the current form.
    void PostDeviceCheck();
    void DestroyForm();

    CFormConfigBase* GetForm() const { return form_.get(); }
    int GetTemplateId() const { return templateId_; }
    IFormHost* Host() const { return host_; }

    // The engine shown has gone (any thread): the form no longer touches it.
    void MarkEngineGone() { engineGone_.store(true, std::memory_order_release); }
    bool IsEngineGone() const { return engineGone_.load(std::memory_order_acquire); }
    // The user closed the window; the owner releases it at its next call.
    bool IsClosedByUser() const { return closedByUser_; }

    // While a form waits for the user inside one of its handlers (the
    // memory-map editor, a message box), events still run; a window destroyed
    // meanwhile goes only after the handler has returned.
    class BusyScope {
    public:
        explicit BusyScope(CConfigurationFormContainer* window);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        CConfigurationFormContainer* window_;
    };
    // Deletes the window (GUI thread): at once, or once no form handler waits.
    void Destroy();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    IFormHost* host_;
    std::unique_ptr<CFormConfigBase> form_;
    int templateId_ = FormTemplate::None;
    std::atomic<bool> engineGone_{false};
    bool closedByUser_ = false;
    int busy_ = 0;
    bool destroyPending_ = false;
};

class CConfigurationContainer final : public IConfigurationContainer {
public:
    // The placement beside the tree pane and the margin to the desktop's edges.
    static constexpr int kPaneOffsetX = 15;
    static constexpr int kPaneOffsetY = 10;
    static constexpr int kDesktopMargin = 60;
    static constexpr int kSceneImage = 46;
    static constexpr int kNoIcon = -1;

    explicit CConfigurationContainer(IFormHost* host);
    ~CConfigurationContainer() override;
    CConfigurationContainer(const CConfigurationContainer&) = delete;
    CConfigurationContainer& operator=(const CConfigurationContainer&) = delete;

    // Shows the item's form (engine null: the network or a group); activate:
    // the active tree takes the focus and selects the item.
    void Open(IDeviceEngine* engine, int subDevice, QWidget* parent, int scene, bool activate);
    // True while the window exists; a window the user closed is released first.
    bool IsOpen();
    // IConfigurationContainer: any thread (see the file's comment).
    void Close() override;
    // The idle pass: an open form re-checks its device.
    void NotifyChanged();

    // Where the window goes for a tree pane (screen coordinates) on a desktop.
    static QPoint Placement(const QRect& treePane, const QRect& desktop);

    // ---- what is shown (GUI thread) ----
    CConfigurationFormContainer* GetWindow() const;
    IDeviceEngine* GetEngine() const;
    int GetSubDevice() const;
    int GetScene() const;
    int GetIconIndex() const { return iconIndex_; }

private:
    void SetWindowIcon(IDeviceEngine* engine, int subDevice, int scene);
    // Releases the window on the GUI thread; the engine is forgotten already.
    void DestroyWindow(std::unique_ptr<CConfigurationFormContainer> window);

    IFormHost* host_;
    mutable std::mutex mutex_;  // guards the four below (Close comes on any thread)
    std::unique_ptr<CConfigurationFormContainer> window_;
    IDeviceEngine* engine_ = nullptr;
    int16_t subDevice_ = -1;
    int16_t scene_ = -1;
    int iconIndex_ = kNoIcon;
};

}  // namespace views
