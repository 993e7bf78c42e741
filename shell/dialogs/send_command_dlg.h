#pragma once

// The modeless Send Command window: any forward frame by hand (destination
// from the address control or typed, command from the command control or
// typed), emergency identification, and in production test with a USB
// interface the interface's serial number. Frames go to the bus-history
// engine's transmit queue, so they show in the history with their answers.
// GUI thread only; the serial-number reply is posted to it by the driver.

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <string>

#include "controls/common/control_site.h"
#include "controls/common/control_wrappers.h"
#include "network/app_services.h"
#include "shell/dialogs/send_command_compose.h"

class CDaliSystem;
class IHistoryEngine;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace shell {

class CEditHex;

class CSendCommandDlg final : public QDialog, public ISendCommandDlg {
public:
    static constexpr int kTemplateId = 301;
    static constexpr int kIdAddressUI = 1211;
    static constexpr int kIdCommandUI = 1212;
    static constexpr int kIdCustomDestination = 1068;
    static constexpr int kIdCustomCommand = 1219;
    static constexpr int kIdEmergencyIdentify = 1000;
    static constexpr int kIdSendTwice = 204;
    static constexpr int kIdSend = 203;
    static constexpr int kIdSerialGroup = 1229;
    static constexpr int kIdSerialEdit = 1227;
    static constexpr int kIdSetSerial = 1228;
    // The USB transport, the only one that takes a serial number.
    static constexpr int kTransportUsb = 1;
    static constexpr std::uint32_t kFirstSerialUserMode = 3;

    // The network may be null (nothing can be sent or identified then).
    CSendCommandDlg(QWidget* owner, CDaliSystem* network, std::uint32_t userMode, std::string appName);
    ~CSendCommandDlg() override;

    void SetHistoryEngine(IHistoryEngine* history) { history_ = history; }

    // ISendCommandDlg
    void OnSerialNumberReply(std::span<const std::uint8_t> message) override;

    bool IsSerialGroupShown() const;
    controls::CAddressUI& AddressControl() { return address_; }
    controls::CCommandUI& CommandControl() { return command_; }

    // The handlers of the buttons (tests press them through the buttons).
    void OnSend();
    void OnEmergencyIdentify();
    void OnSetSerialNumber();

private:
    void CreateControls();
    void OnCommandChange();
    // What the controls hold; throws the controls' DispatchError.
    SendCommandControls ReadControls() const;
    SendCommandBoxes ReadBoxes() const;
    void Warn(const char* text);

    CDaliSystem* network_;
    IHistoryEngine* history_ = nullptr;
    std::string appName_;
    CEditHex* customDestination_ = nullptr;
    CEditHex* customCommand_ = nullptr;
    QPushButton* sendTwice_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* emergencyIdentify_ = nullptr;
    QPushButton* setSerial_ = nullptr;
    QLineEdit* serialEdit_ = nullptr;
    QGroupBox* serialGroup_ = nullptr;
    QWidget* addressHost_ = nullptr;
    QWidget* commandHost_ = nullptr;
    controls::CControlSite addressSite_;
    controls::CControlSite commandSite_;
    controls::CAddressUI address_;
    controls::CCommandUI command_;
};

}  // namespace shell
