/*
 * Implements what property forms share when they show one device engine's memory image and put the
 * user's changes back. Create builds the widgets inside the container; Attach then records the
 * engine, its type and the user mode, and fills the form through the virtual FillForm. Later work
 * reaches the engine through GetEngine(), which turns null once the container reports it gone.
 * snapshot_ keeps an earlier copy of the image, and OnCheckDevice compares the two to notice
 * changes. The rest edits the raw image after settling address conflicts, cleans typed numbers,
 * and builds the common buttons, radios and hosted controls.
 */
#include "views/forms/form_config_base.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "controls/common/static_text.h"
#include "controls/common/control_wrappers.h"
#include "controls/common/dlu.h"
#include "controls/common/message_hook.h"
#include "controls/common/safe_array.h"
#include "dali/device_catalogue.h"
#include "engines/engine_descriptor.h"
#include "memorymap/murrowin.h"
#include "network/engine_interfaces.h"
#include "network/engine_owner.h"
#include "platform/com/creation.h"
#include "platform/log/log.h"
#include "views/common/percent_text.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_host.h"

namespace views {
namespace {

constexpr platform::Logger kLog("forms");

constexpr int kSerialFirstByte = 7;
constexpr int kSerialBytes = 3;
constexpr int kSceneDelayByte = 11;
constexpr int kIRGroupByte = 12;
constexpr int kIRModifierByte = 13;
constexpr int kIRFlagsByte = 14;
// commonBytes_ holds image bytes 11 to 14, so a byte's index in it is its image offset minus 11:
// the modifier byte 13 sits at index 2.
constexpr int kCommonFirstByte = 11;
constexpr int kCommonByteCount = 4;
// These two values must agree with kIRFlagEnabledBit: 0xF2 has bit 0 clear and reads back as
// disabled, 0xFF has it set and reads back as enabled.
constexpr uint8_t kIRDisabled = 0xF2;
constexpr uint8_t kIREnabled = 0xFF;
constexpr uint8_t kIRFlagEnabledBit = 0x01;

// Addresses are zero-based in the image and shown to the user plus 1, so 62 appears as 63.
constexpr int kHighestShortAddress = 62;
constexpr uint8_t kUnaddressed = 0xFF;
constexpr int kMakerModeFirst = 2;
constexpr int kMakerModeLast = 3;

constexpr int kEditReadLimit = 9;
constexpr double kPercentFine = 10.0;
constexpr double kPercentFull = 100.0;
constexpr double kPercentStep = 0.1;
constexpr int kHelpTestOffset = 5;
constexpr char kHelpTestCharacter = 'x';

constexpr int kButtonSpacing = 6;

// A function-local static is built on first use, so the factory can be set at any time without
// depending on the start-up order of globals.
CFormConfigBase::MemoryMapFactory& MemoryMapFactorySlot() {
    static CFormConfigBase::MemoryMapFactory factory;
    return factory;
}

platform::HRESULT CreateMemoryMapObject(platform::ComPtr<murrowin::ICtrlMemoryMap>& out) {
    if (const auto& factory = MemoryMapFactorySlot()) return factory(out);
    return platform::CoCreateInstance(murrowin::CLSID_CtrlMemoryMap, out);
}

// The number at the start of a filtered text ("" and "." are 0).
double ParseNumber(const std::string& text) {
    double value = 0.0;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars ignores the locale, so '.' is the decimal point everywhere. It stops at the first
    // character that does not fit, so "12." gives 12; a number out of range gives 0, like a text
    // without digits.
    if (std::from_chars(first, last, value, std::chars_format::fixed).ec != std::errc()) return 0.0;
    return value;
}

std::string Printf(const char* format, int a, int b, int c, int d, int e) {
    // The first call only measures. A negative result, which means a format error, becomes an
    // empty string instead of a huge size.
    const int length = std::snprintf(nullptr, 0, format, a, b, c, d, e);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    // The extra 1 is room for the terminator, which lands on the string's own closing null and so
    // does not count in its length.
    std::snprintf(text.data(), text.size() + 1, format, a, b, c, d, e);
    return text;
}

// A held-address text: the address (+ 1) and the holder's name, in the formats' order.
std::string FormatHeld(const char* format, int address, const std::string& name) {
    const char* n = name.c_str();
    // The argument list serves both held-address formats: the longer one takes all six, the
    // shorter one takes the first three, and printf ignores the surplus.
    const int length = std::snprintf(nullptr, 0, format, address, n, address, address, n, address);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, address, n, address, address, n, address);
    return text;
}

}  // namespace

bool PassKeyToOpenList(Qt::Key key) {
    // The window's shortcut map sees the key before the list's popup does.
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) return false;
    QWidget* target = popup->focusWidget() != nullptr ? popup->focusWidget() : popup;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    // The press may have closed the list, and the target with it, so the release goes out only
    // while the same popup is still active.
    if (QApplication::activePopupWidget() == popup) QApplication::sendEvent(target, &release);
    return true;
}

void CFormConfigBase::SetMemoryMapFactory(MemoryMapFactory factory) {
    MemoryMapFactorySlot() = std::move(factory);
}

CFormConfigBase::CFormConfigBase(IFormHost* host, int templateId, QWidget* parent)
    : QWidget(parent), host_(host), templateId_(templateId) {
    // Child() looks widgets up by this kind of name. The font is set here, before Create builds
    // the children, so that they inherit it.
    setObjectName(ChildName(templateId));
    setFont(controls::TemplateFont(font()));
}

CFormConfigBase::~CFormConfigBase() = default;

QString CFormConfigBase::ChildName(int id) { return controls::TemplateChildName(id); }

bool CFormConfigBase::Create(CConfigurationFormContainer* container) {
    // Parent and container are set before BuildForm, so the form's own building code can already
    // rely on both. Qt hides a widget when its parent changes, and nothing here shows it again.
    setParent(container);
    container_ = container;
    if (!BuildForm()) return false;
    move(0, 0);
    return true;
}

bool CFormConfigBase::event(QEvent* event) {
    // Returning true marks the event as handled; everything else must still reach QWidget, or
    // painting and layout would stop working.
    if (event->type() == kCheckDeviceEvent) {
        OnCheckDevice();
        return true;
    }
    return QWidget::event(event);
}

IDeviceEngine* CFormConfigBase::GetEngine() const {
    // engine_ is a plain pointer that is not cleared when the engine goes, so the container has to
    // be asked before it is handed out.
    if (container_ != nullptr && container_->IsEngineGone()) return nullptr;
    return engine_;
}

IDeviceEngine* CFormConfigBase::GetDevice() const { return GetEngine(); }

// ---- attach, snapshot, apply ----

void CFormConfigBase::Attach(IDeviceEngine* engine, int value, CConfigurationFormContainer* container) {
    if (container != nullptr) {
        // This must run before engine_ is overwritten, since it compares the old engine with the
        // new. For the same engine an existing snapshot is kept; Apply and OnCheckDevice, which
        // want a fresh one, take it themselves before they call Attach.
        if (engine != engine_ || snapshot_.empty()) TakeSnapshot(engine);
        container_ = container;
        engine_ = engine;
        value_ = value;
        deviceType_ = engine != nullptr ? engine->GetDeviceType() : DeviceTypeId::kNoType;
        userMode_ = host_ != nullptr ? host_->GetUserMode() : 0;
        FitContainer();
    }
    // Without a container the form keeps the one it has, if any.
    if (container_ != nullptr) FillForm(value);
}

void CFormConfigBase::FitContainer() {
    // The window fits the form and keeps its place; controls shown or hidden just now count.
    if (layout() != nullptr) layout()->activate();
    // adjustSize works from the layout's size hint, so the layout has to be activated first. The
    // fixed size on the container also keeps the user from resizing the window.
    adjustSize();
    if (container_ != nullptr) container_->setFixedSize(size());
}

void CFormConfigBase::TakeSnapshot(IDeviceEngine* engine) {
    if (engine == nullptr || engine->GetImage() == nullptr) {
        // An empty snapshot means there is nothing to compare: OnCheckDevice then does nothing,
        // and the next Attach with a container tries to take a new one.
        snapshot_.clear();
        return;
    }
    // The snapshot's length is one byte, as the images are.
    const std::size_t length = std::min<std::size_t>(engine->GetSize(), UINT8_MAX);
    snapshot_.assign(engine->GetImage(), engine->GetImage() + length);
}

int CFormConfigBase::OnCheckDevice() {
    IDeviceEngine* engine = GetEngine();
    if (engine == nullptr || snapshot_.empty() || engine->GetImage() == nullptr) return 0;
    // The shorter of the two lengths keeps memcmp inside both buffers if the image's size has
    // changed since the snapshot.
    const std::size_t length = std::min<std::size_t>(snapshot_.size(), engine->GetSize());
    if (std::memcmp(engine->GetImage(), snapshot_.data(), length) == 0) return 0;
    // The snapshot is renewed before the form is refilled, so the same change is not reported
    // again, even when Attach throws.
    TakeSnapshot(engine);
    try {
        Attach(engine, value_, container_);
    } catch (const controls::DispatchError& e) {
        kLog.Error(std::string("re-reading the device failed: ") + e.what());
    }
    return 0;
}

void CFormConfigBase::Apply() {
    IDeviceEngine* engine = GetEngine();
    // Taken after a derived form has written its values, so that the form's own changes do not
    // look like a change from outside at the next check.
    TakeSnapshot(engine);
    Attach(engine, value_, container_);
    if (engine != nullptr) engine->RefreshWindow();
}

void CFormConfigBase::OnOK() {
    // Apply is virtual, so the derived form's writing runs here. If it throws, the window stays
    // open.
    Apply();
    CloseContainer();
}

void CFormConfigBase::OnCancel() { CloseContainer(); }

void CFormConfigBase::CloseContainer() {
    if (container_ != nullptr) container_->close();
}

// OpenHelpTopic is virtual too, so a form can change just the topic and keep this entry point for
// the Help button.
void CFormConfigBase::ShowHelp() { OpenHelpTopic(); }

void CFormConfigBase::OpenHelpTopic() {
    if (host_ != nullptr) host_->ShowHelpTopic(kBaseHelpTopic);
}

bool CFormConfigBase::HelpFileTestHolds(std::string_view helpFilePath) {
    // The length must exceed 5: "abcx.chm" has 8 characters, and index 8 - 5 = 3 is 'x', so the
    // test holds, while "x.chm" with exactly 5 fails.
    return helpFilePath.size() > static_cast<std::size_t>(kHelpTestOffset) &&
           helpFilePath[helpFilePath.size() - kHelpTestOffset] == kHelpTestCharacter;
}

// ---- common map ----

bool CFormConfigBase::HasNoInfrared(int deviceType) { return !DeviceTypeHasInfrared(deviceType); }

void CFormConfigBase::FillCommonMap(const controls::CCommonMapUI& control) {
    IDeviceEngine* engine = GetEngine();
    if (engine == nullptr) return;
    std::array<uint8_t, kSerialBytes> serial{};
    for (int i = 0; i < kSerialBytes; ++i) (void)engine->GetByte(kSerialFirstByte + i, serial[i]);
    platform::Variant value;
    if (controls::CSafeArray::BytesToVariant(serial, &value) == platform::S_OK) control.SetSerialNo(value);

    for (int i = 0; i < kCommonByteCount; ++i) (void)engine->GetByte(kCommonFirstByte + i, commonBytes_[i]);
    control.SetSceneStoreDelayAndLock(commonBytes_[kSceneDelayByte - kCommonFirstByte]);
    // deviceType_ comes from Attach, which sets it before FillForm runs. For types without
    // infrared the control's infrared part is switched off and its three values are not set.
    if (HasNoInfrared(deviceType_)) {
        (void)control.EnableUIControlls(0);
        return;
    }
    (void)control.EnableUIControlls(1);
    control.SetIRAddressGroup(commonBytes_[kIRGroupByte - kCommonFirstByte]);
    control.SetIRFirstModifierDest(commonBytes_[kIRModifierByte - kCommonFirstByte]);
    // The image stores "enabled" and the control asks for "disabled", so the bit is inverted: 0xFF
    // gives false, 0xF2 gives true.
    control.SetDisableIR((commonBytes_[kIRFlagsByte - kCommonFirstByte] & kIRFlagEnabledBit) == 0);
}

void CFormConfigBase::ReadCommonMap(const controls::CCommonMapUI& control) {
    IDeviceEngine* engine = GetEngine();
    if (engine == nullptr) return;
    commonBytes_[kSceneDelayByte - kCommonFirstByte] =
        static_cast<uint8_t>(control.GetSceneStoreDelayAndLock());
    if (!HasNoInfrared(deviceType_)) {
        commonBytes_[kIRGroupByte - kCommonFirstByte] = static_cast<uint8_t>(control.GetIRAddressGroup());
        commonBytes_[kIRModifierByte - kCommonFirstByte] =
            static_cast<uint8_t>(control.GetIRFirstModifierDest());
        // The whole byte is replaced, not just bit 0: a byte of 0x01 is shown as enabled and goes
        // back as 0xFF.
        commonBytes_[kIRFlagsByte - kCommonFirstByte] =
            control.GetDisableIR() != 0 ? kIRDisabled : kIREnabled;
    }
    // Without infrared only byte 11 changes in the image. WriteE2 still covers bytes 11 to 14, and
    // the last three go out as the image holds them.
    const int count = HasNoInfrared(deviceType_) ? 1 : kCommonByteCount;
    for (int i = 0; i < count; ++i) (void)engine->SetByte(kCommonFirstByte + i, commonBytes_[i], false);
    engine->WriteE2(kCommonFirstByte, kCommonByteCount);
}

// ---- version and status ----

int CFormConfigBase::GetVersion() const {
    IDeviceEngine* engine = GetEngine();
    if (engine == nullptr) return 0;
    return engine->IsMissing() ? engine->GetModelVersion() : engine->GetFirmwareVersion();
}

std::string CFormConfigBase::FormatVersion() {
    const int version = GetVersion();
    // The two parts are stored even when the text turns out to be "v?", so they are not a sign of
    // a known version.
    versionMinor_ = static_cast<uint8_t>(version & kVersionMinorMask);
    versionMajor_ = static_cast<uint8_t>((version >> kVersionMajorShift) & kVersionMinorMask);
    return FormatVersionText(version);
}

std::string CFormConfigBase::FormatVersionText(int version) {
    // Only bits 0-7 and 16-23 may be set. 0x00020005 gives "v2.05" and 0x0002000C gives "v2.12",
    // but 0x00020105 has a stray bit and gives "v?".
    if (version == 0 || (static_cast<uint32_t>(version) & kVersionStrayBits) != 0) return kUnknownVersionText;
    const int minor = version & kVersionMinorMask;
    const int major = (version >> kVersionMajorShift) & kVersionMinorMask;
    constexpr int kTwoDigits = 10;
    return "v" + std::to_string(major) + (minor < kTwoDigits ? ".0" : ".") + std::to_string(minor);
}

void CFormConfigBase::InitStatus(QRadioButton* virtualRadio, QRadioButton* physicalRadio, int& index) {
    IDeviceEngine* engine = GetEngine();
    if (engine == nullptr) return;
    // missing_ remembers the state shown, and ApplyStatus later compares the user's choice with
    // it. Without an engine, index and the radios are left untouched.
    missing_ = engine->IsMissing() != 0;
    index = missing_ ? 0 : 1;
    const bool online = engine->GetSystem() != nullptr && engine->GetSystem()->IsOnline();
    for (QRadioButton* radio : {virtualRadio, physicalRadio}) {
        if (radio != nullptr) radio->setEnabled(!online);
    }
    // Qt does not let the checked radio of an exclusive group be unchecked directly, so it is the
    // call with true that moves the mark; the order of the two calls does not matter.
    if (virtualRadio != nullptr) virtualRadio->setChecked(index == 0);
    if (physicalRadio != nullptr) physicalRadio->setChecked(index == 1);
}

void CFormConfigBase::ApplyStatus(const int& index) {
    IDeviceEngine* engine = GetEngine();
    if (engine == nullptr) return;
    const bool missing = index == 0;
    // The engine is touched only on a real change, so applying twice sets it once. Any index but 0
    // counts as physical.
    if (missing == missing_) return;
    missing_ = missing;
    engine->SetMissing(missing ? 1 : 0);
    // Becoming virtual also clears the removable setting; the change back to physical leaves that
    // setting alone.
    if (missing) engine->SetRemovable(0);
}

// ---- user mode and the memory-map editor ----

bool CFormConfigBase::IsMakerMode(uint32_t userMode) {
    return userMode >= kMakerModeFirst && userMode <= kMakerModeLast;
}

void CFormConfigBase::ShowForUserMode(QWidget* window) const {
    if (window != nullptr) window->setVisible(IsMakerMode(userMode_));
}

// The editor works on a copy, so leaving by any early return keeps the image unchanged. The engine
// is compared with GetEngine() again after the editor, the question and the removal, because
// events run meanwhile and the form may have lost it or been given another.
void CFormConfigBase::EditMemoryMap() {
    IDeviceEngine* engine = GetEngine();
    if (engine == nullptr || engine->GetImage() == nullptr || engine->GetSize() == 0) return;
    const uint8_t oldAddress = engine->GetShortAddress();
    // The editor takes the size as a signed 16-bit number, so it is capped at 32767.
    const int size = std::min<int>(engine->GetSize(), INT16_MAX);
    std::vector<uint8_t> buffer(engine->GetImage(), engine->GetImage() + size);

    // The editor and the questions wait for the user while events run.
    CConfigurationFormContainer::BusyScope busy(container_);
    platform::ComPtr<murrowin::ICtrlMemoryMap> map;
    if (platform::FAILED(CreateMemoryMapObject(map)) || !map) {
        ShowBox(kMemoryMapMissingText, QMessageBox::Critical);
        return;
    }
    const platform::HRESULT result =
        map->CreateMemoryMap(buffer.data(), static_cast<int16_t>(size), kMemoryMapTitle);
    if (result != murrowin::kMemoryMapOk) {
        // Cancel ends quietly; any other result is a failure that the user is told about.
        if (result != murrowin::kMemoryMapCancel) ShowBox(kMemoryMapFailedText, QMessageBox::Critical);
        if (container_ != nullptr && GetEngine() == engine) container_->setFocus();
        return;
    }
    // The editor is modal but the network goes on: write only to the engine the form still shows.
    if (GetEngine() != engine) return;

    const uint8_t newAddress = buffer[IDeviceEngine::kShortAddressByte];
    IDeviceEngine* holder = nullptr;
    if (newAddress != oldAddress) {
        if (newAddress <= kHighestShortAddress || newAddress == kUnaddressed) {
            // The network knows who holds the address: the question names it.
            if (newAddress <= kHighestShortAddress && host_ != nullptr)
                holder = host_->GetDeviceAt(newAddress);
            // A device found at the new address that is this very engine is no conflict, so there
            // is nobody to remove.
            if (holder == engine) holder = nullptr;
            // With old address 4 and new address 7 the text reads "from 5 to 8", asks that address
            // 8 be free, and explains that the value 7 in the map means address 8.
            std::string text = newAddress == kUnaddressed
                                   ? std::string(kUnaddressedWarningText)
                                   : Printf(kShortAddressWarningFormat, oldAddress + 1, newAddress + 1,
                                            newAddress + 1, newAddress, newAddress + 1);
            const auto nameOf = [](IDeviceEngine* device) {
                // A std::string must not be built from a null pointer, so a missing device or name
                // becomes an empty text.
                return std::string(device != nullptr && device->GetName() != nullptr ? device->GetName()
                                                                                     : "");
            };
            // The name is copied before the question opens, because it is needed again after the
            // removal was tried, when the holder may no longer exist.
            const std::string holderName = nameOf(holder);
            if (holder != nullptr) {
                text = FormatHeld(kHeldShortAddressFormat, newAddress + 1, holderName) + text;
            }
            // Closing the box in any way other than Ok counts as a refusal, and nothing has been
            // written yet.
            if (ShowBox(text, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
                return;
            if (GetEngine() != engine) return;
            // The network is asked again because it may have changed during the question. If the
            // address is now empty, the write goes on with nothing to remove; the same holder is
            // removed as agreed; a different device stops everything.
            IDeviceEngine* now = newAddress <= kHighestShortAddress && host_ != nullptr
                                     ? host_->GetDeviceAt(newAddress)
                                     : nullptr;
            if (now != nullptr && now != engine && now != holder) {
                // A device came to the address while the question was open: nobody was asked
                // about it, so it stays and nothing is written.
                ShowBox(FormatHeld(kHeldShortAddressKeptFormat, newAddress + 1, nameOf(now)),
                        QMessageBox::Critical);
                return;
            }
            if (holder != nullptr && now == holder) {
                // The removal comes before the write, so that a refusal by the network leaves both
                // the image and the device as they were.
                if (!host_->RemoveDeviceAt(newAddress)) {
                    ShowBox(FormatHeld(kHeldShortAddressKeptFormat, newAddress + 1, holderName),
                            QMessageBox::Critical);
                    return;
                }
                if (GetEngine() != engine) return;
            }
        } else {
            // 63 too: the network's addresses are 0..62.
            ShowBox(kInvalidShortAddressText, QMessageBox::Critical);
            return;
        }
    }
    (void)engine->SetBytes(0, size, buffer.data());
    // WriteE2 is given only a start and a length, so the edited bytes must already be in the image
    // when it runs.
    engine->WriteE2(0, size);
    // The network holds the device at its new address, where the trees and windows look for it.
    if (newAddress != oldAddress && newAddress <= kHighestShortAddress && host_ != nullptr)
        (void)host_->MoveDevice(engine, oldAddress, newAddress);
    // For the same engine Attach keeps its existing snapshot, so a later OnCheckDevice still sees
    // the edit as a difference and fills the form once more.
    if (GetEngine() == engine) Attach(engine, value_, container_);
}

// ---- percentage entry ----

std::string CFormConfigBase::FilterNumber(std::string_view source) {
    // Other characters are skipped, but a second point or a second decimal ends the scan: "1a2"
    // gives "12", "1.2.3" gives "1.2", and "12.34" gives "12.3", cut and not rounded. A minus sign
    // is dropped, so the result is never negative.
    std::string out;
    bool point = false;
    bool decimal = false;
    for (char c : source) {
        if (c == '.') {
            if (point) break;
            point = true;
            out.push_back(c);
        } else if (c >= '0' && c <= '9') {
            if (point) {
                if (decimal) break;
                decimal = true;
            }
            out.push_back(c);
        }
    }
    return out;
}

std::string CFormConfigBase::FormatValue(double value) { return FormatDecimal(value); }

void CFormConfigBase::SetEditValue(QLineEdit* edit, double& value) {
    const std::string text = FormatValue(value);
    // Reading the text back drops whatever it does not show, so rounding remainders of repeated
    // 0.1 steps do not pile up in the value.
    value = ParseNumber(text);
    if (edit != nullptr) edit->setText(QString::fromStdString(text));
}

void CFormConfigBase::OnEditUpdate(QLineEdit* edit, double& value, double maximum) {
    if (edit == nullptr) return;
    // Anything past the ninth character is dropped from the field as well, because the whole text
    // is compared with the filtered one below.
    const std::string typed = edit->text().left(kEditReadLimit).toStdString();
    std::string shown = FilterNumber(typed);
    const double parsed = ParseNumber(shown);
    // With maximum 100 and value 50, typing "500" brings "50" back. An emptied field gives 0 but
    // stays empty, and "12." keeps its point, so the user can go on typing. No lower limit is
    // checked here.
    if (parsed > maximum) {
        shown = FormatValue(value);
    } else {
        value = parsed;
    }
    const QString text = QString::fromStdString(shown);
    // Setting only a different text leaves normal typing undisturbed. It also ends the recursion
    // if this runs from the edit's change signal, since the nested call finds the text already
    // right.
    if (edit->text() != text) {
        // setText moves the caret to the end, so it is put back, but no further than the new text
        // reaches.
        const int caret = edit->cursorPosition();
        edit->setText(text);
        edit->setCursorPosition(std::min(caret, static_cast<int>(text.size())));
    }
}

// Percent mode ignores step and uses its own sizes, while the other mode moves by step times
// delta. Either way the field's text is rewritten at the end, even for a delta of 0.
void CFormConfigBase::OnSpin(QLineEdit* edit, double& value, int delta, double lower, double upper,
                             double step, bool percentMode) {
    if (percentMode) {
        if (delta < 0) {
            const int up = -delta;
            // Below 10 a step adds 0.1 whatever the delta. From 10 on it adds the full delta, or
            // just 1 if that would pass 100: by 5, 50 becomes 55 but 97 becomes 98.
            if (value < kPercentFine) {
                value += kPercentStep;
            } else if (value < kPercentFull) {
                value += value + up > kPercentFull ? 1.0 : up;
            }
        } else if (delta > 0) {
            // Going down by 5, 20 becomes 15, but 12 becomes 11, since 7 would jump over the fine
            // range. Exactly 10 already takes the 0.1 step and becomes 9.9.
            if (value > kPercentFine) {
                value -= value - delta <= kPercentFine ? 1.0 : delta;
            } else if (value >= kPercentStep) {
                value -= kPercentStep;
            }
        }
        // Never beyond the field's limits (a step of 1 from 99.5 would pass 100).
        value = std::clamp(value, lower, upper);
    } else if (delta < 0) {
        // A step that would pass the limit is dropped whole, not shortened: 95 with a step of 10
        // and an upper limit of 100 stays 95.
        const double raised = value + std::abs(delta) * step;
        if (raised <= upper) value = raised;
    } else if (delta > 0) {
        const double lowered = value - delta * step;
        if (lowered >= lower) value = lowered;
    }
    SetEditValue(edit, value);
}

// ---- helpers of the forms ----

QPushButton* CFormConfigBase::MakeButton(int id, const QString& text, std::function<void()> onClick) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(ChildName(id));
    // Inside a dialog Qt would otherwise let a focused button take Enter as the default;
    // MakeButtonRow gives that role to Ok alone.
    button->setAutoDefault(false);
    // Naming the form as context ends the connection when the form is destroyed, so a handler that
    // captured it cannot run afterwards.
    QObject::connect(button, &QPushButton::clicked, this, [handler = std::move(onClick)] {
        if (handler) handler();
    });
    return button;
}

QGroupBox* CFormConfigBase::MakeGroup(int id, const char* title) {
    auto* box = new QGroupBox(QString::fromLatin1(title), this);
    if (id != 0) box->setObjectName(ChildName(id));
    return box;
}

// Both radios must share the group box as parent: Qt makes radio buttons exclusive among siblings,
// and InitStatus depends on that.
QGroupBox* CFormConfigBase::MakeStatusGroup(Qt::Orientation orientation, QRadioButton*& virtualButton,
                                            QRadioButton*& physicalButton) {
    QGroupBox* status = MakeGroup(FormId::StatusGroup, "Status");
    QBoxLayout* radios = orientation == Qt::Horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(status))
                                                       : new QVBoxLayout(status);
    virtualButton = new QRadioButton(QStringLiteral("&Virtual"), status);
    virtualButton->setObjectName(ChildName(FormId::Virtual));
    physicalButton = new QRadioButton(QStringLiteral("&Physical"), status);
    physicalButton->setObjectName(ChildName(FormId::Physical));
    radios->addWidget(virtualButton);
    radios->addWidget(physicalButton);
    return status;
}

bool CFormConfigBase::AddCommonMap(controls::CControlSite& site, controls::CCommonMapUI& control, QSize size,
                                   QBoxLayout* layout, Qt::Alignment alignment) {
    QWidget* holder = HostControl(site, control, FormId::CommonMap, size, this);
    if (holder == nullptr) return false;
    layout->addWidget(holder, 0, alignment);
    return true;
}

QWidget* CFormConfigBase::HostControl(controls::CControlSite& site, controls::CControlWrapper& control,
                                      int id, QSize size, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setFixedSize(size);
    // The control must exist in the site before the wrapper can bind to it; if either step fails,
    // the holder is deleted at once so that no empty widget stays in the form.
    if (site.Create(control.GetClsid(), holder, QRect(QPoint(0, 0), size), id) != platform::S_OK ||
        control.Attach(site) != platform::S_OK) {
        delete holder;
        return nullptr;
    }
    return holder;
}

// The E2 button is returned so that a form can pass it to ShowForUserMode.
QPushButton* CFormConfigBase::AddClosingRows(QBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    QPushButton* e2 = MakeButton(FormId::E2, QStringLiteral("E2"), [this] { EditMemoryMap(); });
    row->addWidget(e2);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addLayout(MakeButtonRow(true));
    return e2;
}

QHBoxLayout* CFormConfigBase::MakeButtonRow(bool applyEnabled) {
    auto* row = new QHBoxLayout;
    row->setSpacing(kButtonSpacing);
    // The handlers call virtual methods, so a derived form's own ShowHelp, OnOK, OnCancel and
    // Apply run without reconnecting anything.
    QPushButton* help = MakeButton(FormId::Help, QStringLiteral("Help"), [this] { ShowHelp(); });
    help->setToolTip(QStringLiteral("Help on this form (F1)"));
    row->addWidget(help);
    row->addStretch(1);
    QPushButton* ok = MakeButton(FormId::Ok, QStringLiteral("Ok"), [this] { OnOK(); });
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(MakeButton(FormId::Cancel, QStringLiteral("Cancel"), [this] { OnCancel(); }));
    QPushButton* apply = MakeButton(FormId::Apply, QStringLiteral("Apply"), [this] { Apply(); });
    // This greys only the Apply button; Ok still goes through OnOK, which in the base calls Apply.
    apply->setEnabled(applyEnabled);
    row->addWidget(apply);
    return row;
}

QLabel* CFormConfigBase::MakeVersionLabel() {
    // Shows "v?" until a form puts the text from FormatVersion here.
    auto* label = controls::NewStaticText(QString::fromLatin1(kUnknownVersionText), this);
    label->setObjectName(ChildName(FormId::Version));
    return label;
}

QLabel* CFormConfigBase::AddStatusAndVersion(QBoxLayout* column, Qt::Orientation orientation,
                                             QRadioButton*& virtualButton, QRadioButton*& physicalButton) {
    column->addWidget(MakeStatusGroup(orientation, virtualButton, physicalButton));
    QLabel* version = MakeVersionLabel();
    column->addWidget(version);
    column->addStretch(1);
    return version;
}

QMessageBox::StandardButton CFormConfigBase::ShowBox(const std::string& text, QMessageBox::Icon icon,
                                                     QMessageBox::StandardButtons buttons) const {
    // Held until the box is answered. EditMemoryMap already has such a scope open when it calls
    // here, so the scopes have to nest.
    CConfigurationFormContainer::BusyScope busy(container_);
    controls::MessageBoxRequest request;
    request.parent =
        container_ != nullptr ? static_cast<QWidget*>(container_) : const_cast<CFormConfigBase*>(this);
    request.text = QString::fromStdString(text);
    request.caption = QString::fromStdString(host_ != nullptr ? host_->GetAppName() : std::string());
    request.icon = icon;
    request.buttons = buttons;
    return controls::ShowMessageBox(request);
}

void CFormConfigBase::SetContainerTitle(const std::string& title) const {
    if (container_ != nullptr) container_->setWindowTitle(QString::fromStdString(title));
}

std::string CFormConfigBase::DeviceTitle(const char* suffix) {
    IDeviceEngine* engine = GetEngine();
    if (engine == nullptr) return std::string("Properties");
    const char* name = engine->GetName();
    // A device named "Lamp" with short address 4 gives "Lamp @5 Properties"; without an engine the
    // title is plain "Properties", whatever the suffix.
    return std::string(name != nullptr ? name : "") + " @" + std::to_string(engine->GetShortAddress() + 1) +
           suffix;
}

void CFormConfigBase::FocusTree() const {
    if (host_ != nullptr) host_->FocusActiveTree();
}

}  // namespace views
