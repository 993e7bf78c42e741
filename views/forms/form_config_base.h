#pragma once

// The base of every configuration form in the property window. A form is a
// child widget of the window, attached to one device engine at a time: it
// shows values taken from the engine's memory image and writes the user's
// changes back into the image and, through the engine, to the device.
//
// What every form shares lives here: attaching and sizing the window, the
// snapshot of the image and the re-check when the device changed (the event
// kCheckDeviceEvent that the idle pass posts), the Apply pattern, the firmware
// version label, the Virtual/Physical choice, the common-settings control
// (CommonMapUI) bound to image bytes 7-9 and 11-14, the "E2" button that edits
// a copy of the image in the memory-map editor, the percentage entry fields
// and the help topics.
//
// Forms are laid out by us; every child carries its template id as its object
// name ("id1000"). GUI thread only. A write to the device blocks only through
// the engine's serving wait.

#include <QEvent>
#include <QMessageBox>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dali/device_catalogue.h"
#include "platform/com/unknown.h"

class IDeviceEngine;
class IDeviceEngine;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QHBoxLayout;
class QBoxLayout;
class QGroupBox;

namespace controls {
class CCommonMapUI;
class CControlSite;
class CControlWrapper;
}  // namespace controls
namespace murrowin {
struct ICtrlMemoryMap;
}

namespace views {

class IFormHost;
class CConfigurationFormContainer;

// A form's key shortcut (Enter as its OK) while a drop-down list of the form
// is open: the list takes the key (Enter picks the entry, Esc closes the list
// alone) and the form does nothing. True when the key went to an open list.
bool PassKeyToOpenList(Qt::Key key);

// Template ids of the controls that the forms share.
namespace FormId {
inline constexpr int Apply = 1000;
inline constexpr int Ok = 1117;
inline constexpr int Cancel = 2;
inline constexpr int Help = 9;
inline constexpr int E2 = 237;
inline constexpr int Version = 1105;
inline constexpr int Virtual = 1109;
inline constexpr int Physical = 1107;
inline constexpr int StatusGroup = 1108;
inline constexpr int CommonMap = 1208;
}  // namespace FormId

// The re-check message (WM_USER + 0x69) as a Qt event type.
inline constexpr QEvent::Type kCheckDeviceEvent = static_cast<QEvent::Type>(QEvent::User + 0x69);

inline constexpr const char* kBaseHelpTopic = "using_quorell/cqr5340.htm";
inline constexpr const char* kUnknownVersionText = "v?";
inline constexpr const char* kMemoryMapTitle = "E2 Map";
inline constexpr const char* kMemoryMapMissingText =
    "Memory Map Exception, ensure that Murrowin.dll is registerd.";
inline constexpr const char* kMemoryMapFailedText = "Memory Map Exception.";
inline constexpr const char* kInvalidShortAddressText = "Invalid new short address, all changes ignored!";
// A new short address that another device of the network holds: its name and
// address + 1, the new address + 1, then the device's name and address + 1 again.
inline constexpr const char* kHeldShortAddressFormat =
    "Short address %d is held by %s @%d.\n\n"
    "Two devices cannot share an address here: OK gives this device address %d and takes %s @%d "
    "out of the network.\n\n";
// The holder stays (the network keeps a device that is present online, or one that came to the
// address while the question was open): its name and address + 1.
inline constexpr const char* kHeldShortAddressKeptFormat =
    "Short address %d is held by %s @%d, which stays in the network; all changes ignored!";
inline constexpr const char* kUnaddressedWarningText =
    "WARNING - You are about to change the short address to 0xFF (un-addressed).\n\n"
    "Subsequent cofiguration errors may occur unless you ensure that:\n\n"
    "1. The device to be configured is be the only device on the network.\n"
    "2. After the change has been made you fully re-descover (not refresh) the network.\n\n";
// Arguments in order: old + 1, new + 1, new + 1, new, new + 1.
inline constexpr const char* kShortAddressWarningFormat =
    "WARNING - You are about to change the short address from %d to %d!\n\n"
    "Subsequent cofiguration errors may occur unless you ensure that:\n\n"
    "1. Address %d is free, the device to be configured should be the only device on the network.\n"
    "2. After the change has been made you fully re-descover (not refresh) the network.\n\n"
    "Note. The short address value %d at byte 10 in the E2 map (0 based index) is actually short "
    "address %d (1 based index)!";

class CFormConfigBase : public QWidget {
public:
    // Makes the memory-map editor object; the default creates CtrlMemoryMap by
    // class id. Tests put a scripted editor in its place (empty: the default).
    using MemoryMapFactory = std::function<platform::HRESULT(platform::ComPtr<murrowin::ICtrlMemoryMap>&)>;
    static void SetMemoryMapFactory(MemoryMapFactory factory);

    // IDeviceEngine::WriteE2's result after an abort: nothing reached the device.
    static constexpr int kWriteAborted = 2;
    // The device-type id of a form without engine.
    static constexpr int kVersionMinorMask = 0xFF;
    static constexpr int kVersionMajorShift = 16;
    static constexpr uint32_t kVersionStrayBits = 0xFF00FF00u;

    CFormConfigBase(IFormHost* host, int templateId, QWidget* parent = nullptr);
    ~CFormConfigBase() override;

    int TemplateId() const { return templateId_; }

    // Builds the form's children as a child of the container; false when an
    // embedded control cannot be created (the form must not be shown).
    bool Create(CConfigurationFormContainer* container);

    // Binds the form to this engine (null: an item without device) and, once
    // it has a container, fills it through FillForm.
    void Attach(IDeviceEngine* engine, int value, CConfigurationFormContainer* container);

    // ---- the virtual operations ----
    // Fills the form's controls for the engine attached (GetEngine()); value
    // as Attach was given it.
    virtual void FillForm(int /*value*/) {}
    virtual void ShowHelp();
    // Writes the form's values; the base takes the snapshot and re-attaches.
    virtual void Apply();
    virtual void OpenHelpTopic();
    // Ok, Cancel: as a rule Apply then close, and close without writing.
    virtual void OnOK();
    virtual void OnCancel();

    // ---- shared operations ----
    // The engine attached and still alive (null once the engine has gone).
    IDeviceEngine* GetEngine() const;
    // The same engine as the forms read and change it (network/engine_interfaces.h).
    IDeviceEngine* GetDevice() const;
    int GetValue() const { return value_; }
    int GetDeviceType() const { return deviceType_; }
    uint32_t GetUserMode() const { return userMode_; }
    CConfigurationFormContainer* GetContainer() const { return container_; }
    const std::vector<uint8_t>& GetSnapshot() const { return snapshot_; }

    void TakeSnapshot(IDeviceEngine* engine);
    void FreeSnapshot() { snapshot_.clear(); }
    // The re-check: re-attaches when the image differs from the snapshot.
    int OnCheckDevice();
    // Sends the container its close (the property window goes).
    void CloseContainer();

    // CommonMapUI from bytes 7-9 and 11-14, and back (written with WriteE2 11, 4).
    void FillCommonMap(const controls::CCommonMapUI& control);
    void ReadCommonMap(const controls::CCommonMapUI& control);
    // An embedded control of control's class, created through site with its template id into a
    // holder of the given size (a child of parent) and bound to control; the holder, or null when
    // the control cannot be created.
    QWidget* HostControl(controls::CControlSite& site, controls::CControlWrapper& control, int id, QSize size,
                         QWidget* parent);
    // CommonMapUI hosted so in the form and added to layout; false when it cannot be created.
    bool AddCommonMap(controls::CControlSite& site, controls::CCommonMapUI& control, QSize size,
                      QBoxLayout* layout, Qt::Alignment alignment = {});
    // Types whose infrared part is hidden and whose bytes 12-14 stay as they are.
    static bool HasNoInfrared(int deviceType);

    // The emulated version of a missing device, else the one read from it.
    int GetVersion() const;
    std::string FormatVersion();
    // "v%d.0%d", "v%d.%d" or "v?" for a version major << 16 | minor.
    static std::string FormatVersionText(int version);

    // The status radios (index 0 Virtual, 1 Physical), greyed while online.
    void InitStatus(QRadioButton* virtualRadio, QRadioButton* physicalRadio, int& index);
    void ApplyStatus(const int& index);

    // The "E2" button shows in the maker's modes 2 and 3 only.
    void ShowForUserMode(QWidget* window) const;
    static bool IsMakerMode(uint32_t userMode);
    // The "E2" button: the image in the memory-map editor, written on acceptance.
    void EditMemoryMap();

    // ---- percentage entry ----
    // Digits and one '.', with at most one digit after it.
    static std::string FilterNumber(std::string_view source);
    // The text typed: the value is the number the filtered text shows; above
    // the maximum the previous value and its text come back.
    static void OnEditUpdate(QLineEdit* edit, double& value, double maximum);
    // A spin step (delta < 0 raises); percent mode steps 0.1 below 10 and 1
    // above; the value stays within lower and upper.
    static void OnSpin(QLineEdit* edit, double& value, int delta, double lower, double upper, double step,
                       bool percentMode);
    // "%1.1f" with a fractional part, else "%1.0f".
    static std::string FormatValue(double value);
    // Puts the value's text in the edit; the value becomes the number shown.
    static void SetEditValue(QLineEdit* edit, double& value);

    // The help-file test: the name's fifth character from the end is 'x'.
    static bool HelpFileTestHolds(std::string_view helpFilePath);

    // The template's child with that id, or null.
    template <class W>
    W* Child(int id) const {
        return findChild<W*>(ChildName(id));
    }
    static QString ChildName(int id);

protected:
    // Builds the children; false when an embedded control cannot be created.
    virtual bool BuildForm() = 0;
    bool event(QEvent* event) override;

    IFormHost* Host() const { return host_; }
    // A push button with its template id, text and click handler.
    QPushButton* MakeButton(int id, const QString& text, std::function<void()> onClick);
    // The row of Ok, Cancel, Apply (and Help) at the form's bottom.
    QHBoxLayout* MakeButtonRow(bool applyEnabled);
    // The rows that end a form with an image, added to layout: the E2 button (the memory-map
    // editor) alone at the left, then Ok, Cancel, Apply and Help. The E2 button.
    QPushButton* AddClosingRows(QBoxLayout* layout);
    QLabel* MakeVersionLabel();
    // The Status group (as MakeStatusGroup) and the version label below it, at the foot of a
    // column that stretches below them; the version label.
    QLabel* AddStatusAndVersion(QBoxLayout* column, Qt::Orientation orientation, QRadioButton*& virtualButton,
                                QRadioButton*& physicalButton);
    // A group box with its title and, unless id is 0, its template id.
    QGroupBox* MakeGroup(int id, const char* title);
    // The "Status" group with its Virtual and Physical radio buttons, side by side or one above the
    // other.
    QGroupBox* MakeStatusGroup(Qt::Orientation orientation, QRadioButton*& virtualButton,
                               QRadioButton*& physicalButton);
    // A message box with the application's name as caption.
    QMessageBox::StandardButton ShowBox(const std::string& text, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok) const;
    // The container window fits the form (after controls were shown or hidden).
    void FitContainer();
    // Sets the container window's title.
    void SetContainerTitle(const std::string& title) const;
    // "%s @%d Properties" of the attached engine.
    std::string DeviceTitle(const char* suffix = " Properties");
    // The keyboard focus back to the active tree.
    void FocusTree() const;

private:
    IFormHost* host_;
    int templateId_;
    IDeviceEngine* engine_ = nullptr;
    CConfigurationFormContainer* container_ = nullptr;
    int value_ = -1;
    int deviceType_ = DeviceTypeId::kNoType;
    std::array<uint8_t, 4> commonBytes_{};
    bool missing_ = false;
    uint32_t userMode_ = 0;
    uint8_t versionMajor_ = 0;
    uint8_t versionMinor_ = 0;
    std::vector<uint8_t> snapshot_;
};

}  // namespace views
