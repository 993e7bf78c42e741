/*
 * Lays out a form from dialog units and translates between packed property values and what its
 * widgets show. The widgets themselves hold the state: a setter picks an entry or ticks a box, and
 * the matching getter works the value out again from there. The constructor makes the form's own
 * widgets; OnInitialUpdate then creates the hosted address control, and without it the first
 * modifier's destination cannot be set and reads as a fixed value. Values that the lists do not
 * offer become "Off" or no choice.
 */
#include "controls/parvenne/common_map_frm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <string_view>

#include "controls/common/static_text.h"
#include "controls/common/dlu.h"
#include "platform/log/log.h"

namespace parvenne {
namespace {

using controls::DluRect;

constexpr int kFormWidthDlu = 112;
constexpr int kFormHeightDlu = 102;
constexpr int kListHeightDlu = 12;  // the closed height of a drop-down list
constexpr int kTightSpacingPercent = 92;

// The entry is the value less 1, so "A" at entry 9 stands for group 10. "Off" comes last and
// stands for 255, outside that rule; reordering the texts would change the values.
constexpr std::array<std::string_view, 15> kGroupTexts{"1", "2", "3", "4", "5", "6", "7",  "8",
                                                       "9", "A", "B", "C", "D", "E", "Off"};
constexpr int kGroupOffEntry = 14;
constexpr std::int16_t kFirstGroup = 1;
constexpr std::int16_t kLastGroup = 14;
constexpr std::int16_t kGroupOff = 255;

constexpr int kFirstDelay = 2;
constexpr int kLastDelay = 25;
// Given when no delay is chosen. It is also a delay the list offers, so callers cannot tell the
// two apart.
constexpr std::int16_t kDelayUnset = 10;
// Lock and delay share one value: the lock is 0x80 and the delay the seven bits below, so 0x8A is
// a delay of 10 with the lock on.
constexpr std::int16_t kLockBit = 0x80;
constexpr std::int16_t kDelayMask = 0x7F;

// The hosted AddressUI: short address or group only, in the lists of a control device.
constexpr std::int16_t kAddressModeAddressGroup = 0;
constexpr std::int32_t kIRChannels = 60;
constexpr std::int32_t kIRGroups = 13;
constexpr std::int16_t kSelectorBit = 1;
constexpr std::int16_t kNoDestination = 0x81;

constexpr int kByteShift = 8;
constexpr std::uint32_t kByteMask = 0xFF;
constexpr int kSerialDigits = 9;

using controls::Latin1;

// Returns the widget with its own type, so that making, placing and storing it fit in one
// statement. The object name set here is what findChild looks for later.
template <class W>
W* Place(W* widget, int id, const QRect& rect) {
    widget->setObjectName(controls::TemplateChildName(id));
    widget->setGeometry(rect);
    return widget;
}

QRect ListRect(int x, int y, int cx) { return DluRect(x, y, cx, kListHeightDlu); }

}  // namespace

CCommonMapFrm::CCommonMapFrm(QWidget* parent) : QWidget(parent) {
    setObjectName(controls::TemplateChildName(kCommonMapTemplateId));
    resize(controls::DluSize(kFormWidthDlu, kFormHeightDlu));
    setAutoFillBackground(true);
    // The desktop's face runs wider than the template's; a little tighter it fits the units.
    QFont tight = font();
    tight.setLetterSpacing(QFont::PercentageSpacing, kTightSpacingPercent);
    // Child widgets inherit this font, so the size hints used at the end of the constructor
    // already count the tighter spacing.
    setFont(tight);
    // Template 101.
    Place(controls::NewStaticText(QStringLiteral("Serial No"), this), -1, DluRect(2, 3, 34, 10));
    Place(controls::NewStaticText(QStringLiteral("Scene Store Delay"), this), kDelayLabelId,
          DluRect(2, 17, 62, 11));
    groupLabel_ = Place(controls::NewStaticText(QStringLiteral("IR Address Group"), this), kGroupLabelId,
                        DluRect(2, 30, 62, 11));
    lock_ = Place(new QCheckBox(QStringLiteral("Lock   "), this), kLockId, DluRect(2, 43, 34, 12));
    destinationBox_ = Place(new QGroupBox(QStringLiteral("IR First Modifier Destination"), this),
                            kDestinationBoxId, DluRect(2, 55, 110, 46));
    serial_ = Place(new QLineEdit(this), kSerialId, DluRect(46, 1, 66, 12));
    serial_->setReadOnly(true);
    serial_->setEnabled(false);
    delayList_ = Place(new QComboBox(this), kDelayListId, ListRect(84, 15, 28));
    // Entry 0 is a delay of 2 and entry 23 is 25; the setter and getter rely on this offset.
    for (int d = kFirstDelay; d <= kLastDelay; ++d) delayList_->addItem(QString::number(d));
    // Adding entries to a combo box selects the first one. Taking that back leaves the list blank
    // until a value is set.
    delayList_->setCurrentIndex(-1);
    groupList_ = Place(new QComboBox(this), kGroupListId, ListRect(84, 29, 28));
    for (std::string_view text : kGroupTexts) groupList_->addItem(Latin1(text));
    groupList_->setCurrentIndex(-1);
    disableIR_ =
        Place(new QCheckBox(QStringLiteral("Disable IR"), this), kDisableIRId, DluRect(60, 44, 49, 10));
    disableIR_->setLayoutDirection(Qt::RightToLeft);  // text on the left
    // A label may run on up to the list beside it.
    for (QLabel* label : {findChild<QLabel*>(controls::TemplateChildName(kDelayLabelId)), groupLabel_}) {
        // The label grows to what its text needs, but not into the list and never below its
        // template width. With the list at 84 units (126 pixels) and the label at 2 (3 pixels), it
        // can reach 123 pixels.
        label->resize(
            std::max(label->width(), std::min(label->sizeHint().width(), delayList_->x() - label->x())),
            label->height());
    }
}

bool CCommonMapFrm::OnInitialUpdate() {
    // The address control is a child of the form, not of the group box it appears in. Being
    // created after the box, it lies on top of it.
    const platform::HRESULT hr =
        addressSite_.Create(controls::CLSID_AddressUI, this, DluRect(6, 66, 101, 33), kAddressUIId);
    if (platform::FAILED(hr) || platform::FAILED(address_.Attach(addressSite_))) {
        platform::Log(platform::LogLevel::Error, "parvenne",
                      "AddressUI cannot be created: " + platform::HresultMessage(hr));
        return false;
    }
    // These calls go through the attached control and would throw on a wrapper that has none, so
    // they must stay below the check.
    address_.SetAddressMode(kAddressModeAddressGroup);
    address_.SetMaxChannels(kIRChannels);
    address_.SetMaxGroups(kIRGroups);
    return true;
}

void CCommonMapFrm::SetSerialNumber(const std::array<std::uint8_t, kSerialBytes>& bytes) {
    // The first byte is the highest: 0x12, 0x34, 0x56 make 0x123456, shown as "001193046". Three
    // bytes reach at most 16777215, so nine digits are always enough.
    const unsigned long serial = static_cast<unsigned long>(bytes[0]) << (2 * kByteShift) |
                                 static_cast<unsigned long>(bytes[1]) << kByteShift | bytes[2];
    serial_->setText(QStringLiteral("%1").arg(serial, kSerialDigits, 10, QLatin1Char('0')));
}

std::array<std::uint8_t, kSerialBytes> CCommonMapFrm::GetSerialNumber() const {
    // Read as decimal in spite of the leading zeros. Before a serial number is set the text is
    // empty and gives 0, hence three zero bytes.
    const auto v = static_cast<std::uint32_t>(serial_->text().toULong());
    return {static_cast<std::uint8_t>(v >> (2 * kByteShift) & kByteMask),
            static_cast<std::uint8_t>(v >> kByteShift & kByteMask), static_cast<std::uint8_t>(v & kByteMask)};
}

void CCommonMapFrm::SetIRAddressGroup(std::int16_t value) {
    // Groups 1 to 14 go to entries 0 to 13; anything else, such as 0, 15 or 255, shows "Off".
    const int entry = value >= kFirstGroup && value <= kLastGroup ? value - kFirstGroup : kGroupOffEntry;
    groupList_->setCurrentIndex(entry);
}

std::int16_t CCommonMapFrm::GetIRAddressGroup() const {
    const int entry = groupList_->currentIndex();
    // No choice and "Off" both read as 255, so a value outside 1 to 14 does not come back as it
    // was set.
    if (entry < 0 || entry == kGroupOffEntry) return kGroupOff;
    return static_cast<std::int16_t>(entry + kFirstGroup);
}

void CCommonMapFrm::SetSceneStoreDelayAndLock(std::int16_t value) {
    lock_->setChecked(value >= kLockBit);
    const int d = value & kDelayMask;
    // 0x8A leaves 10 after the mask and selects entry 8. A delay outside 2 to 25 clears the
    // choice, and the getter then gives kDelayUnset.
    delayList_->setCurrentIndex(d >= kFirstDelay && d <= kLastDelay ? d - kFirstDelay : -1);
}

std::int16_t CCommonMapFrm::GetSceneStoreDelayAndLock() const {
    const int entry = delayList_->currentIndex();
    if (entry < 0) return kDelayUnset;
    // The reverse of the setter: entry 8 with the lock on gives 8 + 2 + 128 = 138, which is 0x8A.
    return static_cast<std::int16_t>(entry + kFirstDelay + (lock_->isChecked() ? kLockBit : 0));
}

void CCommonMapFrm::SetIRFirstModifierDest(std::int16_t value) {
    if (address_.IsAttached()) address_.SetAddress(value);
}

std::int16_t CCommonMapFrm::GetIRFirstModifierDest() const {
    // The attachment is tested first because asking an unattached wrapper would throw. No address
    // set gives the same value as no control.
    if (!address_.IsAttached() || address_.IsAddressSet() == 0) return kNoDestination;
    // The lowest bit is set in each value returned, so an address of 4 comes back as 5.
    return static_cast<std::int16_t>(address_.GetAddress() | kSelectorBit);
}

void CCommonMapFrm::SetDisableIR(bool on) { disableIR_->setChecked(on); }
bool CCommonMapFrm::GetDisableIR() const { return disableIR_->isChecked(); }

// Hides and shows; the widgets keep their values meanwhile, and the getters go on returning them.
// Serial number, delay and lock stay visible.
void CCommonMapFrm::EnableIRControls(bool show) {
    groupLabel_->setVisible(show);
    destinationBox_->setVisible(show);
    groupList_->setVisible(show);
    disableIR_->setVisible(show);
    // Hiding the group box does not hide the address control, which is its sibling, so it is
    // switched here. There is no window if OnInitialUpdate has not created one.
    if (QWidget* address = addressSite_.Window()) address->setVisible(show);
}

}  // namespace parvenne
