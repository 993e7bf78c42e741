/*
 * Lets the user build a bus frame from two hosted controls or from typed hex bytes and queue it on
 * the history engine. The constructor lays out the window, then CreateControls attaches the
 * address and command controls at their reserved places. On Send, the controls and boxes are read
 * into plain structs, ComposeFrame decides on the warnings and the frame, and the frame goes to
 * history_. Emergency Identify and the serial number go through network_ instead. Sending works
 * without the hosted controls, because both bytes can be typed.
 */
#include "shell/dialogs/send_command_dlg.h"
#include "shell/dialogs/dialog_frame.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <tuple>
#include <utility>

#include "network/history_engine.h"
#include "network/dali_system.h"
#include "platform/log/log.h"
#include "shell/services/message_box.h"
#include "shell/dialogs/dialog_units.h"
#include "shell/dialogs/edit_hex.h"

namespace shell {
namespace {

constexpr const char* kCaption = "Send Command";
constexpr platform::DISPID kCommandChangeEvent = 1;

// The command control: the full list with the special and 17-bit commands,
// whatever the program's user mode.
constexpr std::int16_t kCommandUserModeAll = 2;
constexpr std::int32_t kControlShowNormal = 5;
constexpr std::int16_t kAddressModeWithGroups = 2;
constexpr std::int16_t kBroadcastAddress = 0xFE;

constexpr int kWidth = 160;
constexpr int kHeight = 228;
// Without the serial-number group the window ends above it.
constexpr int kHeightWithoutSerial = 180;
constexpr int kSerialDigits = 11;

constexpr TemplatePlace kDestinationBox{-1, 1, 0, 156, 75};
constexpr TemplatePlace kAddressUI{CSendCommandDlg::kIdAddressUI, 6, 10, 149, 43};
// The labels end at their edits, right-aligned, so a wider font still fits.
constexpr TemplatePlace kDestinationLabel{-1, 4, 58, 104, 10};
constexpr TemplatePlace kCustomDestination{CSendCommandDlg::kIdCustomDestination, 110, 56, 44, 15};
constexpr TemplatePlace kCommandBox{-1, 1, 75, 156, 77};
constexpr TemplatePlace kCommandUI{CSendCommandDlg::kIdCommandUI, 5, 85, 150, 45};
constexpr TemplatePlace kCommandLabel{-1, 4, 135, 104, 10};
constexpr TemplatePlace kCustomCommand{CSendCommandDlg::kIdCustomCommand, 110, 133, 44, 15};
// The destination and the command sections are alike: a box around the host of
// the class control, and a labelled hex edit for a custom value.
struct HexSection {
    const char* title;
    const char* label;
    TemplatePlace box;
    TemplatePlace host;
    TemplatePlace labelPlace;
    TemplatePlace edit;
};
constexpr HexSection kDestinationSection{"Destination", "Custom Destination (HEX)", kDestinationBox,
                                         kAddressUI,    kDestinationLabel,          kCustomDestination};
constexpr HexSection kCommandSection{"Command",  "Custom Command (HEX)", kCommandBox,
                                     kCommandUI, kCommandLabel,          kCustomCommand};
constexpr TemplatePlace kEmergencyIdentify{CSendCommandDlg::kIdEmergencyIdentify, 3, 154, 46, 20};
constexpr TemplatePlace kSendTwice{CSendCommandDlg::kIdSendTwice, 54, 158, 48, 14};
constexpr TemplatePlace kSend{CSendCommandDlg::kIdSend, 108, 158, 48, 14};
constexpr TemplatePlace kSerialGroup{CSendCommandDlg::kIdSerialGroup, 1, 181, 156, 40};
constexpr TemplatePlace kSerialEdit{CSendCommandDlg::kIdSerialEdit, 6, 15, 84, 15};
constexpr TemplatePlace kSetSerial{CSendCommandDlg::kIdSetSerial, 101, 11, 51, 24};

// Keeps the low eight bits of a control's signed 16-bit value: 0x00FE and -2 both give 0xFE.
std::uint8_t Byte(std::int16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

QPushButton* Button(QWidget* parent, const char* text, const CDialogUnits& u, const TemplatePlace& p) {
    return Placed(new QPushButton(QString::fromLatin1(text), parent), u, p);
}

// Places a section's box, host and labelled edit; returns the host and the edit.
std::pair<QWidget*, CEditHex*> PlaceSection(QWidget* parent, const CDialogUnits& u, const HexSection& s) {
    Placed(new QGroupBox(QString::fromLatin1(s.title), parent), u, s.box);
    QWidget* host = Placed(new QWidget(parent), u, s.host);
    host->setObjectName(QString());
    Placed(new QLabel(QString::fromLatin1(s.label), parent), u, s.labelPlace)
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return {host, Placed(new CEditHex(parent), u, s.edit)};
}

}  // namespace

CSendCommandDlg::CSendCommandDlg(QWidget* owner, CDaliSystem* network, std::uint32_t userMode,
                                 std::string appName)
    : QDialog(owner, kDialogWindowFlags), network_(network), appName_(std::move(appName)) {
    setObjectName(IdName(kTemplateId));
    setWindowTitle(QString::fromLatin1(kCaption));
    setModal(false);
    const CDialogUnits u(font());

    std::tie(addressHost_, customDestination_) = PlaceSection(this, u, kDestinationSection);
    std::tie(commandHost_, customCommand_) = PlaceSection(this, u, kCommandSection);
    emergencyIdentify_ = Button(this, "Emergency\nIdentify", u, kEmergencyIdentify);
    sendTwice_ = Button(this, "Send Twice", u, kSendTwice);
    sendTwice_->setEnabled(false);
    sendTwice_->hide();
    send_ = Button(this, "Send ", u, kSend);
    send_->setDefault(true);

    serialGroup_ = Placed(new QGroupBox(QStringLiteral("USB Serial Number"), this), u, kSerialGroup);
    serialEdit_ = Placed(new QLineEdit(serialGroup_), u, kSerialEdit);
    // The length limit and the validator share the 11-digit bound that SerialNumberOfText accepts,
    // so of the texts that can be typed the empty one alone is turned down there.
    serialEdit_->setMaxLength(kSerialDigits);
    serialEdit_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,%1}").arg(kSerialDigits)), serialEdit_));
    setSerial_ = Button(serialGroup_, "Set USB\nSerial Number", u, kSetSerial);
    // Disabled until the user edits the number; a confirming reply disables it again in
    // OnSerialNumberReply.
    setSerial_->setEnabled(false);

    // The group is for production test, and only a USB interface takes a number.
    const bool serial =
        userMode >= kFirstSerialUserMode && network_ && network_->GetTransportType() == kTransportUsb;
    serialGroup_->setVisible(serial);
    // The fixed height follows the group: 228 dialog units with it, 180 without.
    setFixedSize(u.X(kWidth), u.Y(serial ? kHeight : kHeightWithoutSerial));

    connect(send_, &QPushButton::clicked, this, [this] { OnSend(); });
    connect(emergencyIdentify_, &QPushButton::clicked, this, [this] { OnEmergencyIdentify(); });
    connect(setSerial_, &QPushButton::clicked, this, [this] { OnSetSerialNumber(); });
    // textEdited reports the user's typing but not a setText from code, so filling the edit by
    // program would leave the button disabled.
    connect(serialEdit_, &QLineEdit::textEdited, this, [this] { setSerial_->setEnabled(true); });

    // Comes last because it reads the geometry of the placed hosts, and because a command event
    // may reach OnCommandChange, which uses send_, as soon as events are connected.
    CreateControls();
}

// Events are disconnected before the wrappers are detached, since the event handler holds this and
// calls both wrappers.
CSendCommandDlg::~CSendCommandDlg() {
    // The hosted controls go before the window that holds theirs.
    for (controls::CControlSite* site : {&addressSite_, &commandSite_}) site->DisconnectEvents();
    address_.Detach();
    command_.Detach();
}

void CSendCommandDlg::CreateControls() {
    struct Hosted {
        controls::CControlSite& site;
        controls::CControlWrapper& wrapper;
        QWidget* place;
        int id;
    };
    // Each step runs only if the one before succeeded, so hr holds the first failure. A failure is
    // logged and the loop goes on, so one control can work without the other.
    for (const Hosted& h : {Hosted{addressSite_, address_, addressHost_, kIdAddressUI},
                            Hosted{commandSite_, command_, commandHost_, kIdCommandUI}}) {
        // The host lends its rectangle only; the dialog itself is passed as the window. The host
        // is a direct child of the dialog, so its geometry is already in the dialog's coordinates.
        platform::HRESULT hr = h.site.Create(h.wrapper.GetClsid(), this, h.place->geometry(), h.id);
        if (platform::SUCCEEDED(hr)) hr = h.wrapper.Attach(h.site);
        // Only the command control is listened to; a change of address alone does not run
        // OnCommandChange.
        if (platform::SUCCEEDED(hr) && h.id == kIdCommandUI) {
            hr =
                h.site.ConnectEvents([this](int, platform::DISPID id, const std::vector<platform::Variant>&) {
                    if (id == kCommandChangeEvent) OnCommandChange();
                });
        }
        if (platform::FAILED(hr)) {
            // Send and Emergency Identify still take the typed bytes.
            platform::Log(
                platform::LogLevel::Error, "send-command",
                "control " + std::to_string(h.id) + " cannot be created: " + platform::HresultMessage(hr));
        }
    }
    // The first ComError leaves the block, so the settings after the failing call are skipped.
    try {
        command_.SetMode17Bit(1);
        command_.SetUserMode(kCommandUserModeAll);
        command_.SetDirectLevel(0);
        command_.SetControlShow(kControlShowNormal);
        address_.SetAddressMode(kAddressModeWithGroups);
    } catch (const platform::ComError& error) {
        // A control that could not be created was logged above; the dialog still sends typed bytes.
        platform::Log(platform::LogLevel::Warning, "send-command",
                      std::string("controls not set up: ") + error.what());
    }
}

// Follows the command control: a special command locks the address control, an ordinary one frees
// it. Send is enabled here when the controls hold enough for a frame, and is not disabled when
// they do not, since typed bytes may still make one.
void CSendCommandDlg::OnCommandChange() {
    try {
        if (command_.IsSpecialCommand() != 0) {
            // A special command carries its own address byte.
            address_.SetAddress(kBroadcastAddress);
            address_.SetControlEnable(0);
            // A set command is enough here, while the ordinary branch also asks for an address.
            if (command_.IsCommandSet() != 0) send_->setEnabled(true);
        } else {
            // Frees the control after a special command had locked it. Nothing here puts back the
            // address that the broadcast value replaced.
            address_.SetControlEnable(1);
            if (command_.IsCommandSet() != 0 && address_.IsAddressSet() != 0) send_->setEnabled(true);
        }
    } catch (const platform::ComError& error) {
        // Send keeps the state it had; the typed bytes can still be sent.
        platform::Log(platform::LogLevel::Warning, "send-command",
                      std::string("command change not followed: ") + error.what());
    }
}

SendCommandControls CSendCommandDlg::ReadControls() const {
    SendCommandControls c;
    c.commandSet = command_.IsCommandSet() != 0;
    // The details are asked for only when a command is set; otherwise they keep the zero and false
    // defaults of the struct.
    if (c.commandSet) {
        c.directLevel = command_.IsDirectLevel() != 0;
        c.special = command_.IsSpecialCommand() != 0;
        c.is17Bit = command_.IsCommand17Bit() != 0;
        c.command = Byte(command_.GetCommand());
        if (c.directLevel) c.level = Byte(command_.GetDirectLevel());
        if (c.special) c.specialCommand = Byte(command_.GetSpecialCommand());
    }
    // For a special command ComposeFrame takes the address byte from c.command, so the address
    // control is not read.
    if (!c.special) {
        c.addressSet = address_.IsAddressSet() != 0;
        if (c.addressSet) c.address = Byte(address_.GetAddress());
    }
    return c;
}

SendCommandBoxes CSendCommandDlg::ReadBoxes() const {
    SendCommandBoxes b;
    // An empty box and a negative value both mean no byte, which keeps a typed 00 distinct from a
    // box left empty.
    const auto byteOf = [](const CEditHex* box) -> std::optional<std::uint8_t> {
        const int v = box->HasText() ? box->GetValue() : -1;
        if (v < 0) return std::nullopt;
        return static_cast<std::uint8_t>(v);
    };
    b.destination = byteOf(customDestination_);
    b.command = byteOf(customCommand_);
    return b;
}

void CSendCommandDlg::Warn(const char* text) {
    MessageBoxRequest r;
    r.text = text;
    // The suffix starts with a space, so the program's name and the words after it stay apart.
    r.caption = appName_ + kSendCommandCaptionSuffix;
    r.icon = PromptIcon::Warning;
    ShowMessageBox(r);
}

void CSendCommandDlg::OnSend() {
    // Without a history engine nothing could be queued, so the press ends before any warning is
    // shown.
    if (!history_) return;
    SendCommandControls controls;
    // Both controls are needed for a reading. If one is missing, the defaults say that no command
    // is set: ComposeFrame then warns, and gives a frame only if both boxes are filled.
    if (address_.IsAttached() && command_.IsAttached()) {
        try {
            controls = ReadControls();
        } catch (const platform::ComError&) {
            return;
        }
    }
    const SendCommandComposition out = ComposeFrame(controls, ReadBoxes());
    // Warnings do not stop the sending: with both boxes filled and no command set, the user sees
    // the warning and the frame is still queued.
    for (SendCommandWarning w : out.warnings)
        Warn(w == SendCommandWarning::CommandNotSet ? kCommandNotSetText : kAddressNotSetText);
    if (out.frame) history_->QueueFrame(out.frame->bits, out.frame->frame);
}

// Needs an address but no command, so it looks at the address control alone and works when the
// command control is missing. A failed read ends it without a message.
void CSendCommandDlg::OnEmergencyIdentify() {
    SendCommandControls controls;
    try {
        if (address_.IsAttached()) {
            controls.addressSet = address_.IsAddressSet() != 0;
            if (controls.addressSet) controls.address = Byte(address_.GetAddress());
        }
    } catch (const platform::ComError&) {
        return;
    }
    const std::optional<std::uint8_t> address = EmergencyIdentifyAddress(controls, ReadBoxes());
    if (!address) {
        Warn(kAddressNotSetText);
        return;
    }
    // The byte goes on as it was typed or read; unlike in ComposeFrame, no selector bit is added.
    if (network_) network_->EmergencyIdentify(*address);
}

void CSendCommandDlg::OnSetSerialNumber() {
    if (!network_) return;
    const std::string digits = serialEdit_->text().toStdString();
    // The parsed number serves only as a check that there are 1 to 11 digits; the text itself is
    // passed on, leading zeros included.
    if (!SerialNumberOfText(digits)) return;
    network_->SetUsbSerialNumber(digits);
}

// Compares with what the edit holds now, not with what was sent. If the user has typed another
// number since, the reply to the earlier one leaves the button enabled, so the new number can
// still be set.
void CSendCommandDlg::OnSerialNumberReply(std::span<const std::uint8_t> message) {
    if (SerialReplyConfirms(message, serialEdit_->text().toStdString())) setSerial_->setEnabled(false);
}

// isHidden reflects the group's own setting, whereas isVisible would be false until the dialog
// itself is shown.
bool CSendCommandDlg::IsSerialGroupShown() const { return !serialGroup_->isHidden(); }

}  // namespace shell
