#pragma once

// The start-up dialog: work offline (design and simulate without hardware) or
// online through a DALI interface chosen from the list (USB interfaces first,
// then "COM1", "COM2", the other serial ports this machine offers and "None"). In the service and production-test user
// modes it also offers whether to discover the devices and whether to check
// and give out addresses.
//
// The preselection needs the saved interface name, the USB interfaces present
// and possibly a probe of a serial port, none of which belongs on the GUI
// thread: the online/offline thread works it out with PreselectInterface and
// hands it to Prepare; the dialog itself only shows and collects. The same
// dialog object is shown again after a Retry.

#include <QDialog>
#include <QPixmap>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace shell {

inline constexpr const char* kInterfaceCom1 = "COM1";
inline constexpr const char* kInterfaceCom2 = "COM2";
inline constexpr const char* kInterfaceNone = "None";
inline constexpr const char* kStartupExplanation =
    "Use Offline to design and simulate a system without being connected to a DALI network.\n\n"
    "Use Online to connect to a DALI network and discover the devices attached.";
inline constexpr const char* kStartupQuestion = "How would you like to use %s?";
inline constexpr const char* kStartupHelpTopic = "using_quorell/cqr5101.htm";

// The interface list: the USB interfaces in their list order, then the two
// serial ports, the other serial port names (the names mapped in the settings
// and the serial devices present, platform::SerialPortNames::OfferedNames)
// and "None".
std::vector<std::string> InterfaceListItems(const std::vector<std::string>& usbNames,
                                            const std::vector<std::string>& serialNames = {});

// What the dialog shows first.
struct StartupPreselection {
    std::string chosen;  // the interface chosen in the list
    bool online = false;
    friend bool operator==(const StartupPreselection&, const StartupPreselection&) = default;
};

// Works out the preselection. saved: the "Comm Port" value, nothing when it
// could not be read (Online is then preselected early). previous: the
// interface chosen at an earlier showing of the same dialog (empty the first
// time). probe: an interface's answer on a serial port (0 answered).
// serialNames: the serial ports offered beside COM1 and COM2, which count as
// serial ports as the names holding "COM" do.
// A saved name that is not in the list is not chosen as it stands.
StartupPreselection PreselectInterface(const std::optional<std::string>& saved,
                                       const std::vector<std::string>& usbNames, const std::string& previous,
                                       const std::function<int(const std::string&)>& probe,
                                       const std::vector<std::string>& serialNames = {});

// The mode GoOnline runs: always discovery with addressing (3) in the simple
// and advanced user modes, else (discovery ? 2 : 0) | (addressing ? 1 : 0).
int DiscoveryModeFor(uint32_t userMode, bool discovery, bool addressing);

class CDlgOffline final : public QDialog {
public:
    static constexpr int kTemplateId = 133;
    static constexpr int kOfflineBitmap = 761;
    static constexpr int kOnlineBitmap = 762;
    // The help topic opener (F1); null opens nothing.
    using HelpOpener = std::function<void(std::string_view topic)>;
    // Saves the chosen interface name when the dialog closes with Online checked
    // (Offline leaves the saved one as it was).
    using SaveChoice = std::function<void(const std::string& name)>;

    CDlgOffline(std::string appName, uint32_t userMode, QWidget* parent = nullptr);
    ~CDlgOffline() override;

    void SetHelpOpener(HelpOpener opener) { help_ = std::move(opener); }
    void SetSaveChoice(SaveChoice save) { save_ = std::move(save); }

    // Initialises the controls for one showing: the list, the chosen
    // interface, the radio buttons, the picture and the check boxes.
    void Prepare(const std::vector<std::string>& usbNames, const StartupPreselection& preselection,
                 const std::vector<std::string>& serialNames = {});

    // Set when the dialog closed: Online was checked and the interface is not "None".
    bool IsOnlineChosen() const { return onlineChosen_; }
    int GetDiscoveryMode() const;
    // The interface chosen when the dialog closed (the list's text).
    const std::string& GetChosenInterface() const { return chosen_; }
    bool IsDiscoveryChecked() const { return discovery_; }
    bool IsAddressingChecked() const { return addressing_; }

    // The picture for a bitmap id (761 offline, 762 online).
    static QPixmap MakePicture(int bitmapId, QSize size);

    void done(int result) override;
    // F1: the dialog's help topic.
    void ShowHelp();

private:
    void UpdateControls();
    void PullValues();

    std::string appName_;
    uint32_t userMode_;
    QPixmap onlinePicture_;
    QPixmap offlinePicture_;
    QLabel* picture_ = nullptr;
    QLabel* question_ = nullptr;
    QLabel* explanation_ = nullptr;
    QRadioButton* offline_ = nullptr;
    QRadioButton* online_ = nullptr;
    QComboBox* interfaces_ = nullptr;
    QCheckBox* discoveryBox_ = nullptr;
    QCheckBox* addressingBox_ = nullptr;

    std::string chosen_;
    bool addressing_ = true;
    bool discovery_ = true;
    bool onlineChosen_ = false;
    // Where the window's frame stood when it last closed.
    std::optional<QPoint> shownAt_;
    HelpOpener help_;
    SaveChoice save_;
};

}  // namespace shell
