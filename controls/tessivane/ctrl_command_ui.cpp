/*
 * Lets a user or a host choose a command from three lists and exchanges it as a byte, a level or a
 * special command's number. DecodeSelection turns a list entry into shared state (flags, label,
 * fade rate and value text), which the getters read and UpdateLayout turns into visible and
 * enabled widgets. userMode_ picks the active list and the layout, and specialMode_ changes what
 * the value field means. Property puts may arrive before OnCreate has made the widgets, so the
 * code they reach tests for them. CommandChange fires on user actions, not on puts.
 */
#include "controls/tessivane/ctrl_command_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>
#include <string_view>

#include "controls/common/static_text.h"
#include "controls/common/dlu.h"
#include "controls/tessivane/tessivane_app.h"
#include "dali/command_table.h"
#include "dali/dali_helpers.h"

namespace tessivane {

using namespace platform;
using namespace command_table;
using controls::DispEntry;
namespace id = dispid::command;

namespace {

// Holds edges rather than a size; Rect() converts them, so {157, 3, 227, 25} becomes a widget 70
// wide and 22 high.
struct ChildRect {
    int left, top, right, bottom;
    QRect Rect() const { return {left, top, right - left, bottom - top}; }
};

constexpr int kIdFullList = 103;
constexpr int kIdKeyList = 101;
constexpr int kIdSpecialList = 102;
constexpr int kIdSpecialBox = 227;
constexpr int kIdBit17Box = 228;
constexpr int kIdValueLabel = 229;
constexpr int kIdSpecialCaption = 230;
constexpr int kIdValueField = 105;
constexpr int kIdSpecialValueField = 104;
constexpr int kIdDisplayText = 226;

constexpr ChildRect kSpecialBoxRect{0, 22, 100, 47};
constexpr ChildRect kBit17BoxRect{0, 47, 100, 70};
constexpr ChildRect kCommandCaptionRect{157, 3, 227, 25};
constexpr ChildRect kValueLabelRect{157, 26, 227, 50};
constexpr ChildRect kSpecialCaptionRect{157, 50, 250, 70};
constexpr ChildRect kValueFieldRect{101, 23, 156, 44};
constexpr ChildRect kSpecialValueFieldRect{101, 44, 156, 66};
// The three lists share one place, because a layout shows only one of them at a time.
constexpr ChildRect kListRect{0, 0, 155, 180};
constexpr ChildRect kDisplayTextRect{20, 10, 150, 25};
// Where UserMode 0 puts the value label.
constexpr QRect kValueLabelMode0{1, 25, 80, 50};

// UpdateLayout works only while ControlShow is 5 and ShowControls acts only on 0, so another value
// is stored and leaves the widgets as they are.
constexpr std::int32_t kShowNormal = 5;
constexpr std::int32_t kShowHidden = 0;
// The answer of DirectLevel and ExtendedGroups when the present entry is not of that kind or the
// field is empty.
constexpr std::int16_t kNoLevel = 255;
constexpr int kDecimal = 0;
constexpr int kAnyLength = 0;
constexpr std::uint8_t kByteMask = 0xFF;

constexpr std::string_view kLabelCommand = "Command";
constexpr std::string_view kLabelValue = "Value";

using controls::Latin1;

Variant Bool(bool v) { return Variant::FromBool(v); }

// Makes a child owned by the parent and hides it, so that nothing appears before a layout or a put
// asks for it. An id of 0 leaves the child without an object name.
template <typename W>
W* Child(QWidget& parent, int childId, const QRect& rect) {
    auto* w = new W(&parent);
    if (childId != 0) w->setObjectName(controls::TemplateChildName(childId));
    w->setGeometry(rect);
    w->hide();
    return w;
}

}  // namespace

// The entry count is part of the array's type, so a new entry means raising it here and in the
// class declaration.
const std::array<DispEntry<CCtrlCommandUI>, 19> CCtrlCommandUI::kDispatchMap{{
    controls::DispProperty(id::kCommand, "Command", VT_I2, &CCtrlCommandUI::GetCommand,
                           &CCtrlCommandUI::SetCommand),
    controls::DispProperty(id::kDirectLevel, "DirectLevel", VT_I2, &CCtrlCommandUI::GetDirectLevel,
                           &CCtrlCommandUI::SetDirectLevel),
    controls::DispProperty(id::kSpecialCommand, "SpecialCommand", VT_I2, &CCtrlCommandUI::GetSpecialCommand,
                           &CCtrlCommandUI::SetSpecialCommand),
    controls::DispProperty(id::kMode17Bit, "Mode17Bit", VT_BOOL, &CCtrlCommandUI::GetMode17Bit,
                           &CCtrlCommandUI::SetMode17Bit),
    controls::DispProperty(id::kUserMode, "UserMode", VT_I2, &CCtrlCommandUI::GetUserMode,
                           &CCtrlCommandUI::SetUserMode),
    controls::DispProperty(id::kSpecialCommandOnOff, "SpecialCommandOnOff", VT_BOOL,
                           &CCtrlCommandUI::GetSpecialCommandOnOff, &CCtrlCommandUI::SetSpecialCommandOnOff),
    controls::DispProperty(id::kCommand17BitOnOff, "Command17BitOnOff", VT_BOOL,
                           &CCtrlCommandUI::GetCommand17BitOnOff, &CCtrlCommandUI::SetCommand17BitOnOff),
    controls::DispProperty(id::kModeFlags, "ModeFlags", VT_I2, &CCtrlCommandUI::GetModeFlags,
                           &CCtrlCommandUI::SetModeFlags),
    controls::DispProperty(id::kCommandControlEnable, "ControlEnable", VT_BOOL,
                           &CCtrlCommandUI::GetControlEnable, &CCtrlCommandUI::SetControlEnable),
    controls::DispProperty(id::kFadeRate, "FadeRate", VT_I2, &CCtrlCommandUI::GetFadeRate,
                           &CCtrlCommandUI::SetFadeRate),
    controls::DispProperty(id::kControlShow, "ControlShow", VT_I4, &CCtrlCommandUI::GetControlShow,
                           &CCtrlCommandUI::SetControlShow),
    controls::DispProperty(id::kExtendedGroups, "ExtendedGroups", VT_I2, &CCtrlCommandUI::GetExtendedGroups,
                           &CCtrlCommandUI::SetExtendedGroups),
    controls::DispMethod(id::kIsDirectLevel, "IsDirectLevel", VT_BOOL, &CCtrlCommandUI::IsDirectLevel),
    controls::DispMethod(id::kIsCommand17Bit, "IsCommand17Bit", VT_BOOL, &CCtrlCommandUI::IsCommand17Bit),
    controls::DispMethod(id::kIsSpecialCommand, "IsSpecialCommand", VT_BOOL,
                         &CCtrlCommandUI::IsSpecialCommand),
    controls::DispMethod(id::kIsCommandSet, "IsCommandSet", VT_BOOL, &CCtrlCommandUI::IsCommandSet),
    controls::DispMethod(id::kSetDisplayText, "SetDisplayText", VT_EMPTY, &CCtrlCommandUI::SetDisplayText,
                         {VT_BSTR}),
    controls::DispMethod(id::kIsExtendedGroups, "IsExtendedGroups", VT_BOOL,
                         &CCtrlCommandUI::IsExtendedGroups),
    controls::DispMethod(id::kAboutBox, "AboutBox", VT_EMPTY, &CCtrlCommandUI::AboutBox),
}};

CCtrlCommandUI::CCtrlCommandUI() : CControl(kCommandUIClass, controls::ThisModuleApp().Lock()) {}

bool CCtrlCommandUI::OnCreate(QWidget& window) {
    specialBox_ = Child<QCheckBox>(window, kIdSpecialBox, kSpecialBoxRect.Rect());
    specialBox_->setText(QStringLiteral("Special Cmd"));
    bit17Box_ = Child<QCheckBox>(window, kIdBit17Box, kBit17BoxRect.Rect());
    bit17Box_->setText(QStringLiteral("17 Bit Dali Ext"));
    commandCaption_ = Child<QLabel>(window, 0, kCommandCaptionRect.Rect());
    controls::SetStaticText(commandCaption_, QStringLiteral("Command"));
    valueLabel_ = Child<QLabel>(window, kIdValueLabel, kValueLabelRect.Rect());
    controls::SetStaticText(valueLabel_, QStringLiteral("Value/Level"));
    specialCaption_ = Child<QLabel>(window, kIdSpecialCaption, kSpecialCaptionRect.Rect());
    controls::SetStaticText(specialCaption_, QStringLiteral("Special Value"));
    valueField_ = Child<QLineEdit>(window, kIdValueField, kValueFieldRect.Rect());
    specialValueField_ = Child<QLineEdit>(window, kIdSpecialValueField, kSpecialValueFieldRect.Rect());
    for (QLineEdit* field : {valueField_.data(), specialValueField_.data()})
        field->setAlignment(Qt::AlignRight);
    fullList_ = Child<QComboBox>(window, kIdFullList, kListRect.Rect());
    keyList_ = Child<QComboBox>(window, kIdKeyList, kListRect.Rect());
    specialList_ = Child<QComboBox>(window, kIdSpecialList, kListRect.Rect());
    // The list rectangle includes the open drop-down; closed, a list is one row high.
    for (QComboBox* list : {fullList_.data(), keyList_.data(), specialList_.data()}) {
        list->resize(list->width(), list->sizeHint().height());
    }
    displayText_ = Child<QLabel>(window, kIdDisplayText, kDisplayTextRect.Rect());
    // Only the value field and its label show at first; the lists and boxes wait for the first
    // UpdateLayout.
    valueField_->show();
    valueLabel_->show();

    // User actions only: programmatic changes of the lists, boxes and fields stay silent.
    QObject::connect(keyList_, &QComboBox::activated, keyList_, [this] { DecodeSelection(keyList_, true); });
    QObject::connect(fullList_, &QComboBox::activated, fullList_,
                     [this] { DecodeSelection(fullList_, true); });
    QObject::connect(specialList_, &QComboBox::activated, specialList_, [this] { OnSelChangeSpecialList(); });
    QObject::connect(specialBox_, &QCheckBox::clicked, specialBox_, [this] { OnClickedSpecial(); });
    QObject::connect(bit17Box_, &QCheckBox::clicked, bit17Box_, [this] { OnClicked17Bit(); });
    QObject::connect(valueField_, &QLineEdit::textEdited, valueField_, [this] {
        // The limit is chosen at each keystroke, so switching the special mode takes effect
        // without connecting again.
        ValidateEdit(valueText_, valueField_, 0, specialMode_ ? kSpecialTypingMax : kCommandMax);
    });
    QObject::connect(specialValueField_, &QLineEdit::textEdited, specialValueField_,
                     [this] { ValidateEdit(specialValueText_, specialValueField_, 0, kCommandMax); });

    // A UserMode put before the widgets existed could not fill the lists, so they are filled now
    // for the stored mode.
    FillCommandLists();
    // The boxes are new and unchecked, so both states start out false.
    state17Bit_ = bit17Box_->isChecked();
    specialMode_ = specialBox_->isChecked();
    return true;
}

// Nothing of its own: what lies around its lists and fields (the room of the
// special command's controls, hidden but in the simple and advanced modes)
// is the background of the box or dialog that hosts it.
void CCtrlCommandUI::OnDraw(QPainter& /*painter*/, const QRect& /*bounds*/) {}

// UserMode 0 works on the key list and the other modes on the full list. In special mode this is
// still the full list, although the special list is the one shown.
QComboBox* CCtrlCommandUI::ActiveList() const { return userMode_ == kUserModeKeys ? keyList_ : fullList_; }

// Each entry's code is stored as item data, which SelectItemByCode searches and CurrentCode reads.
// The full list depends on userMode_, so it has to be refilled whenever that changes.
void CCtrlCommandUI::FillCommandLists() {
    if (!fullList_) return;
    for (QComboBox* list : {keyList_.data(), fullList_.data(), specialList_.data()}) list->clear();
    for (const CommandEntry& e : KeyList()) keyList_->addItem(Latin1(e.name), e.code);
    for (const CommandEntry& e : FullList(userMode_)) fullList_->addItem(Latin1(e.name), e.code);
    for (const CommandEntry& e : SpecialList()) specialList_->addItem(Latin1(e.name), e.code);
    // Adding to an empty combo box selects its first row. Clearing that leaves no selection, so
    // ModeFlags reports the command as unrecognised until an entry is chosen.
    for (QComboBox* list : {keyList_.data(), fullList_.data(), specialList_.data()})
        list->setCurrentIndex(-1);
}

// A code the list lacks selects "Unrecognised Command" where the list has it, else its empty
// last row.
void CCtrlCommandUI::SelectItemByCode(QComboBox* list, std::int32_t code) {
    if (!list || list->count() == 0) return;
    int index = list->findData(code);
    if (index < 0) index = list->findData(kCodeUnrecognised);
    list->setCurrentIndex(index >= 0 ? index : list->count() - 1);
}

// A list without a selection reads as "Unrecognised Command".
std::int32_t CCtrlCommandUI::CurrentCode(const QComboBox* list) {
    if (!list || list->currentIndex() < 0) return kCodeUnrecognised;
    return list->currentData().toInt();
}

// Replaces only the key mode bits and fires ModeFlagsChange only if they differ. A value that does
// not fit the mask is ignored.
void CCtrlCommandUI::SetKeyMode(std::uint8_t k) {
    if (k != (modeFlags_ & kKeyModeMask) && k <= kKeyModeMask) {
        modeFlags_ = static_cast<std::uint8_t>((modeFlags_ & ~kKeyModeMask) | k);
        Fire(id::kModeFlagsChange);
    }
}

// Copies the current entry's meaning into the control's state. With fire set it also raises
// CommandChange, which the user's handlers ask for and the puts do not. A put that needs its own
// number in the field writes it after this call, since the entry's command goes there first.
void CCtrlCommandUI::DecodeSelection(QComboBox* list, bool fire) {
    const std::int32_t code = CurrentCode(list);
    const DecodedEntry d = DecodeEntry(code);
    labelText_ = std::string(d.labelValue ? kLabelValue : kLabelCommand);
    state17Bit_ = d.is17Bit;
    extendedGroups_ = d.extendedGroups;
    // SetKeyMode below therefore compares with 0, so choosing two entries in a row with the same
    // nonzero key mode fires ModeFlagsChange both times.
    modeFlags_ = 0;
    // Where the list lacks the entry its empty last row stands in, still unrecognised.
    unrecognised_ = d.unrecognised;
    directLevel_ = d.directLevel;
    // This may fire ModeFlagsChange before the remaining flags and the value field are in place;
    // CommandChange follows once both are.
    SetKeyMode(d.modeFlags & kKeyModeMask);
    modeFlags_ = d.modeFlags;
    // An entry without a fade rate of its own leaves the last one standing.
    if (d.fadeRateSet) fadeRate_ = d.fadeRate;
    valueText_ = std::to_string(d.command);
    PutValueText();
    if (fire) Fire(id::kCommandChange);
    // Comes last because the layout depends on the flags set above.
    UpdateLayout();
}

// Ends a text shown by SetDisplayText. The puts of Command, DirectLevel, SpecialCommand and
// ExtendedGroups call it first, so a new value is not left behind that text.
void CCtrlCommandUI::ShowValueField() {
    if (!valueField_) return;
    displayText_->hide();
    valueField_->show();
    valueLabel_->show();
}

// setText does not emit textEdited, so a number put by the host bypasses ValidateEdit and may lie
// outside the range allowed for typing.
void CCtrlCommandUI::PutValueText() {
    if (valueField_) valueField_->setText(Latin1(valueText_));
}

// The callers rule out an empty field first, so each of them decides for itself what empty means.
std::int32_t CCtrlCommandUI::FieldNumber(const QLineEdit* field) const {
    if (!field) return 0;
    return ParseRadixText(field->text().toStdString(), kDecimal);
}

// Runs after each edit. Text that passes becomes the stored text; text that fails is replaced by
// what was stored. With a maximum of 255, typing 6 after "25" gives "256", which is refused: "25"
// returns and the cursor goes from 3 back to 2.
void CCtrlCommandUI::ValidateEdit(std::string& stored, QLineEdit* field, int minimum, int maximum) {
    const std::string before = stored;
    const int cursor = field->cursorPosition();
    const std::string text = field->text().toStdString();
    if (IsValidNumberText(text, minimum, maximum, kAnyLength, kDecimal)) {
        stored = text;
        return;
    }
    stored = before;
    field->setText(Latin1(before));
    // setText moves the cursor to the end, so it is put back to where it stood before the refused
    // character.
    field->setCursorPosition(cursor > 0 ? cursor - 1 : 0);
}

// Reads the field, not the list entry, so typed numbers count as well. Outside special mode only
// the low byte is returned: 300 in the field reads as 44. In special mode the number is converted
// to its byte.
Variant CCtrlCommandUI::GetCommand() {
    if (!valueField_ || valueField_->text().isEmpty()) return Variant::FromI2(0);
    const std::int32_t n = FieldNumber(valueField_);
    if (specialMode_) return Variant::FromI2(SpecialNumberToByte(n));
    return Variant::FromI2(static_cast<std::int16_t>(n & kByteMask));
}

// Like SetDirectLevel, this decodes the entry it selects, which clears ModeFlags and so fires
// ModeFlagsChange whenever the entry's key mode is not 0; no host listens to it. CommandChange
// stays with the user's actions.
void CCtrlCommandUI::SetCommand(const Variant& value) {
    const std::int16_t b = value.I2();
    ShowValueField();
    valueText_ = std::to_string(b);
    directLevel_ = false;
    unrecognised_ = false;
    SetModifiedFlag();
    if (specialMode_) {
        // The field holds the special command's number (Command reads it back as its byte), so
        // the value given is that number, shown as it stands.
        PutValueText();
        return;
    }
    QComboBox* list = ActiveList();
    if (!list) return;
    // The code is built from the byte together with the present flags and fade rate, so a host has
    // to put ModeFlags and FadeRate before Command. Decoding the entry afterwards overwrites the
    // flags.
    const std::int32_t wanted = EncodeCommand(modeFlags_, fadeRate_, b);
    SelectItemByCode(list, wanted);
    const bool missing = wanted == kCodeUnrecognised || CurrentCode(list) != wanted;
    DecodeSelection(list, false);
    unrecognised_ = unrecognised_ || missing;
    // Decoding put the entry's own command in the field; the value given by the host takes its
    // place again.
    valueText_ = std::to_string(b);
    PutValueText();
}

Variant CCtrlCommandUI::GetDirectLevel() {
    if (!directLevel_ || !valueField_ || valueField_->text().isEmpty()) return Variant::FromI2(kNoLevel);
    return Variant::FromI2(static_cast<std::int16_t>(FieldNumber(valueField_) & kByteMask));
}

// Selects the direct-level entry and decodes it like a choice, then shows the level in place of
// the entry's command. Without such an entry in the active list the command is flagged as
// unrecognised.
void CCtrlCommandUI::SetDirectLevel(const Variant& value) {
    const std::int16_t v = value.I2();
    ShowValueField();
    labelText_ = std::string(kLabelValue);
    // Both lists are moved, so they agree whichever of them is active.
    SelectItemByCode(keyList_, kCodeDirectLevel);
    SelectItemByCode(fullList_, kCodeDirectLevel);
    directLevel_ = true;
    extendedGroups_ = false;
    DecodeSelection(ActiveList(), false);
    if (CurrentCode(ActiveList()) != kCodeDirectLevel) unrecognised_ = true;
    valueText_ = std::to_string(v);
    PutValueText();
    SetModifiedFlag();
}

Variant CCtrlCommandUI::GetSpecialCommand() {
    if (!specialMode_ || !specialValueField_ || specialValueField_->text().isEmpty())
        return Variant::FromI2(0);
    // Unlike Command and DirectLevel, this number is not reduced to its low byte.
    return Variant::FromI2(static_cast<std::int16_t>(FieldNumber(specialValueField_)));
}

void CCtrlCommandUI::SetSpecialCommand(const Variant& value) {
    const std::int16_t v = value.I2();
    ShowValueField();
    // Outside UserMode 2 there is no special mode, so the put does no more than bring the value
    // field back.
    if (userMode_ != kUserModeAll) return;
    // Going through the property also checks the box, clears the stored special value, updates the
    // layout and marks the control modified.
    SetSpecialCommandOnOff(Bool(true));
    // The special list is searched by byte, so a value of 0x1A5 looks for 0xA5.
    SelectItemByCode(specialList_, v & kByteMask);
}

Variant CCtrlCommandUI::GetMode17Bit() { return Bool(mode17Bit_); }

// Decides only whether UserMode 2 offers the 17-bit box. Whether the command is a 17-bit one is
// held in state17Bit_, which this leaves alone.
void CCtrlCommandUI::SetMode17Bit(const Variant& value) {
    mode17Bit_ = value.Bool();
    UpdateLayout();
}

Variant CCtrlCommandUI::GetUserMode() { return Variant::FromI2(static_cast<std::int16_t>(userMode_)); }

void CCtrlCommandUI::SetUserMode(const Variant& value) {
    userMode_ = value.I2();
    // Refilling clears the selection of all three lists. The new mode's layout appears with the
    // next UpdateLayout, for example the one a put of Command outside special mode leads to.
    FillCommandLists();
    SetModifiedFlag();
}

// Reads false outside UserMode 2 whatever the state is; IsSpecialCommand returns the state without
// that test.
Variant CCtrlCommandUI::GetSpecialCommandOnOff() { return Bool(userMode_ == kUserModeAll && specialMode_); }

void CCtrlCommandUI::SetSpecialCommandOnOff(const Variant& value) {
    if (userMode_ == kUserModeAll) {
        specialMode_ = value.Bool();
        // setChecked does not emit clicked, so OnClickedSpecial does not run and no event fires.
        if (specialBox_) specialBox_->setChecked(specialMode_);
        specialValueText_.clear();
        UpdateLayout();
    }
    SetModifiedFlag();
}

Variant CCtrlCommandUI::GetCommand17BitOnOff() { return Bool(userMode_ == kUserModeAll && state17Bit_); }

void CCtrlCommandUI::SetCommand17BitOnOff(const Variant& value) {
    if (userMode_ == kUserModeAll) {
        state17Bit_ = value.Bool();
        labelText_ = std::string(kLabelCommand);
        // As with the special box, checking it from code does not run the click handler.
        if (bit17Box_) bit17Box_->setChecked(state17Bit_);
        UpdateLayout();
    }
    SetModifiedFlag();
}

// The unrecognised flag is added to the answer and not stored in modeFlags_. It is set by a failed
// search or decode, and also when the active list has no selection.
Variant CCtrlCommandUI::GetModeFlags() {
    const bool flagged = unrecognised_ || CurrentCode(ActiveList()) == kCodeUnrecognised;
    const int word = modeFlags_ | (flagged ? kFlagUnrecognised : 0);
    return Variant::FromI2(static_cast<std::int16_t>(word));
}

// Only stores the low byte. The list does not move until the next put of Command, which encodes
// with these flags.
void CCtrlCommandUI::SetModeFlags(const Variant& value) {
    modeFlags_ = static_cast<std::uint8_t>(value.I2() & kByteMask);
}

Variant CCtrlCommandUI::GetControlEnable() { return Bool(controlEnable_); }

// Switching on enables the widgets at once. Switching off is remembered and holds back
// UpdateLayout until the control is on again.
void CCtrlCommandUI::SetControlEnable(const Variant& value) {
    controlEnable_ = value.Bool();
    EnableControls(controlEnable_);
}

Variant CCtrlCommandUI::GetFadeRate() { return Variant::FromI2(fadeRate_); }

void CCtrlCommandUI::SetFadeRate(const Variant& value) {
    // Like the mode flags, this is used when Command is next put.
    fadeRate_ = static_cast<std::uint8_t>(value.I2() & kByteMask);
    SetModifiedFlag();
}

Variant CCtrlCommandUI::GetControlShow() { return Variant::FromI4(controlShow_); }

void CCtrlCommandUI::SetControlShow(const Variant& value) {
    controlShow_ = value.I4();
    // Hides the widgets for 0; for 5 the following UpdateLayout arranges them again for the
    // present mode.
    ShowControls(controlShow_);
    UpdateLayout();
}

Variant CCtrlCommandUI::GetExtendedGroups() {
    if (!extendedGroups_ || !valueField_ || valueField_->text().isEmpty()) return Variant::FromI2(kNoLevel);
    return Variant::FromI2(static_cast<std::int16_t>(FieldNumber(valueField_) & kByteMask));
}

void CCtrlCommandUI::SetExtendedGroups(const Variant& value) {
    ShowValueField();
    valueText_ = std::to_string(value.I2());
    labelText_ = std::string(kLabelValue);
    // Unlike SetDirectLevel, this sets the state by hand instead of decoding the entry. ModeFlags
    // and FadeRate therefore keep their values, and ModeFlagsChange does not fire.
    SelectItemByCode(keyList_, kCodeExtendedGroups);
    SelectItemByCode(fullList_, kCodeExtendedGroups);
    PutValueText();
    directLevel_ = false;
    extendedGroups_ = true;
    unrecognised_ = false;  // the entry is "Extended Groups" now, whatever the last one was
    SetModifiedFlag();
    UpdateLayout();
}

Variant CCtrlCommandUI::IsDirectLevel(std::span<Variant>) { return Bool(directLevel_); }
Variant CCtrlCommandUI::IsCommand17Bit(std::span<Variant>) { return Bool(state17Bit_); }
Variant CCtrlCommandUI::IsSpecialCommand(std::span<Variant>) { return Bool(specialMode_); }

// In special mode only a special command number counts; a smaller one would be sent as an
// ordinary address byte.
Variant CCtrlCommandUI::IsCommandSet(std::span<Variant>) {
    // An empty field means that no command is set, although Command itself reads 0 then.
    if (!valueField_ || valueField_->text().isEmpty()) return Bool(false);
    if (specialMode_) return Bool(IsSpecialNumber(FieldNumber(valueField_)));
    return Bool(true);
}

// Covers the value field and its label with a text until ShowValueField runs. The hidden field
// keeps its number, so Command still reads it.
Variant CCtrlCommandUI::SetDisplayText(std::span<Variant> args) {
    if (displayText_) {
        controls::SetStaticText(displayText_, QString::fromStdString(args[0].Text()));
        displayText_->show();
        valueField_->hide();
        valueLabel_->hide();
    }
    return {};
}

Variant CCtrlCommandUI::IsExtendedGroups(std::span<Variant>) { return Bool(extendedGroups_); }
Variant CCtrlCommandUI::AboutBox(std::span<Variant>) { return {}; }

// The list's codes are bytes while the field holds the special command's number, so the byte is
// converted here and GetCommand converts it back. It raises AddressChange only; the checkbox
// handlers add CommandChange themselves.
void CCtrlCommandUI::OnSelChangeSpecialList() {
    const std::int32_t code = CurrentCode(specialList_);
    directLevel_ = false;
    labelText_ = std::string(kLabelCommand);
    if (code == kCodeUnrecognised) {
        unrecognised_ = true;
        valueField_->setText(QStringLiteral("0"));
        valueText_.clear();
    } else {
        unrecognised_ = false;
        valueText_ = std::to_string(SpecialByteToNumber(static_cast<std::uint8_t>(code & kByteMask)));
        PutValueText();
    }
    Fire(id::kAddressChange);
    UpdateLayout();
}

// Switching on only rearranges the controls. Switching off takes the value again from the list in
// use, so that the field matches the entry shown.
void CCtrlCommandUI::OnClicked17Bit() {
    state17Bit_ = bit17Box_->isChecked();
    if (state17Bit_) {
        UpdateLayout();
    } else if (specialMode_) {
        // Selecting from code emits no activated, so the handler is called by hand below. Choosing
        // the first row keeps a list without a selection from being read as unrecognised.
        if (specialList_->currentIndex() < 0) specialList_->setCurrentIndex(0);
        OnSelChangeSpecialList();
    } else {
        // The box is offered in UserMode 2 only, where the full list is the active one. If its
        // entry is itself a 17-bit command, decoding switches state17Bit_ on again.
        DecodeSelection(fullList_, true);
    }
    Fire(id::kCommandChange);
}

// The field holds a special command's number in special mode and a command's byte or level outside
// it. A number left from the other mode would be misread, so every branch writes the field anew.
void CCtrlCommandUI::OnClickedSpecial() {
    specialMode_ = specialBox_->isChecked();
    if (specialMode_) {
        directLevel_ = false;
        labelText_ = std::string(kLabelCommand);
        if (state17Bit_) {
            // For 17-bit commands neither number is taken from a list, so both start at 0.
            valueField_->setText(QStringLiteral("0"));
            specialValueField_->setText(QStringLiteral("0"));
        } else {
            if (specialList_->currentIndex() < 0) specialList_->setCurrentIndex(0);
            OnSelChangeSpecialList();
        }
        UpdateLayout();
    } else if (state17Bit_) {
        valueField_->setText(QStringLiteral("0"));
        UpdateLayout();
    } else {
        // Leaving special mode restores the command of the full list's entry.
        DecodeSelection(fullList_, true);
    }
    Fire(id::kCommandChange);
    Fire(id::kAddressChange);
}

// Does nothing before the widgets exist, while the control is disabled or while ControlShow is not
// 5. The state still changes meanwhile and is laid out by the next call that gets through. In an
// unknown UserMode only the label's text is updated.
void CCtrlCommandUI::UpdateLayout() {
    if (!valueField_ || !controlEnable_ || controlShow_ != kShowNormal) return;
    if (userMode_ == kUserModeKeys || userMode_ == kUserModeFull) {
        LayoutUserMode01(userMode_ == kUserModeKeys);
    } else if (userMode_ == kUserModeAll) {
        LayoutUserMode2();
    }
    controls::SetStaticText(valueLabel_, Latin1(labelText_));
}

// Shared by UserMode 0, with the key list, and UserMode 1, with the full list. Neither has special
// or 17-bit commands, so both states are cleared and not merely hidden; otherwise GetCommand would
// go on converting the field as a special number.
void CCtrlCommandUI::LayoutUserMode01(bool keys) {
    state17Bit_ = false;
    specialMode_ = false;
    // The boxes mirror the two states, also when UserMode 2 shows them again.
    specialBox_->setChecked(false);
    bit17Box_->setChecked(false);
    for (QWidget* w : {static_cast<QWidget*>(specialBox_), static_cast<QWidget*>(bit17Box_),
                       static_cast<QWidget*>(specialValueField_)}) {
        w->setEnabled(false);
        w->hide();
    }
    valueLabel_->setGeometry(kValueLabelMode0);
    commandCaption_->hide();
    specialCaption_->hide();
    keyList_->setEnabled(keys);
    keyList_->setVisible(keys);
    fullList_->setVisible(!keys);
    if (!keys) fullList_->setEnabled(true);
    specialList_->hide();
    // The field takes typing when its number is a level or an extended groups value. For a plain
    // command it only shows the entry's byte.
    const bool value = directLevel_ || state17Bit_ || extendedGroups_;
    valueField_->setEnabled(value);
    valueLabel_->setEnabled(value);
}

void CCtrlCommandUI::LayoutUserMode2() {
    // Back beside the field, should UserMode 0 or 1 have moved it below the list, where it
    // would lie over the two checkboxes.
    valueLabel_->setGeometry(kValueLabelRect.Rect());
    specialBox_->show();
    specialBox_->setEnabled(true);
    commandCaption_->show();
    bit17Box_->setVisible(mode17Bit_);
    bit17Box_->setEnabled(mode17Bit_);
    // DecodeSelection takes state17Bit_ from the chosen entry, so the box has to follow the state
    // here as well as drive it.
    bit17Box_->setChecked(state17Bit_);
    keyList_->setEnabled(false);
    keyList_->hide();
    // Both branches show the special list and its value field in special mode and the full list
    // otherwise. They differ in the "Special Value" caption, which stays hidden for 17-bit
    // commands.
    if (state17Bit_) {
        fullList_->setVisible(!specialMode_);
        fullList_->setEnabled(!specialMode_);
        specialList_->setVisible(specialMode_);
        specialList_->setEnabled(specialMode_);
        specialValueField_->setVisible(specialMode_);
        specialValueField_->setEnabled(specialMode_);
        specialCaption_->hide();
    } else {
        specialList_->setVisible(specialMode_);
        specialList_->setEnabled(specialMode_);
        specialValueField_->setVisible(specialMode_);
        specialValueField_->setEnabled(specialMode_);
        specialCaption_->setVisible(specialMode_);
        specialCaption_->setEnabled(specialMode_);
        fullList_->setVisible(!specialMode_);
        fullList_->setEnabled(!specialMode_);
    }
    // Unlike in UserMode 0 and 1, an unrecognised command also opens the field, so its number can
    // be typed.
    const bool value = directLevel_ || unrecognised_ || extendedGroups_;
    valueField_->setEnabled(value);
    valueLabel_->setEnabled(value);
}

// Enables all ten widgets, including those the mode does not use; the next UpdateLayout narrows
// this to the ones that fit the entry. A call with false changes nothing.
void CCtrlCommandUI::EnableControls(bool on) {
    if (!on || !valueField_) return;
    for (QWidget* w : {static_cast<QWidget*>(fullList_), static_cast<QWidget*>(keyList_),
                       static_cast<QWidget*>(specialList_), static_cast<QWidget*>(specialBox_),
                       static_cast<QWidget*>(bit17Box_), static_cast<QWidget*>(valueField_),
                       static_cast<QWidget*>(specialValueField_), static_cast<QWidget*>(commandCaption_),
                       static_cast<QWidget*>(specialCaption_), static_cast<QWidget*>(valueLabel_)}) {
        w->setEnabled(true);
    }
}

// Acts on 0 only. Showing is left to the layouts, which know which list and boxes belong to the
// present mode.
void CCtrlCommandUI::ShowControls(std::int32_t value) {
    if (value != kShowHidden || !valueField_) return;
    for (QWidget* w : {static_cast<QWidget*>(fullList_), static_cast<QWidget*>(keyList_),
                       static_cast<QWidget*>(specialList_), static_cast<QWidget*>(specialBox_),
                       static_cast<QWidget*>(bit17Box_), static_cast<QWidget*>(valueField_),
                       static_cast<QWidget*>(specialValueField_), static_cast<QWidget*>(commandCaption_),
                       static_cast<QWidget*>(specialCaption_), static_cast<QWidget*>(valueLabel_)}) {
        w->hide();
    }
}

// The events carry no arguments, and the result is dropped because a host that does not listen is
// no error for the control.
void CCtrlCommandUI::Fire(DISPID event) { [[maybe_unused]] const HRESULT hr = FireEvent(event, {}); }

}  // namespace tessivane
