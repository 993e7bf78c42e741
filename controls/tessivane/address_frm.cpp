/*
 * Builds a small form from a table of dialog-unit rectangles and converts the chosen target to an
 * address byte and back. Clicks pass through SelectTarget and list choices through
 * OnSelChangeList, and both then notify the owner; SetAddressByte uses SelectTarget with firing
 * off. GetAddressByte decides by target_, which the radios mirror. A byte that no radio or list
 * entry can show is kept aside, so that it still reads back. The lists stay empty until their
 * limits are set, and setting a limit resets that list's selection.
 */
#include "controls/tessivane/address_frm.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <algorithm>
#include <array>
#include <string_view>

#include "controls/common/static_text.h"
#include "controls/common/dlu.h"
#include "controls/tessivane/ctrl_address_ui.h"

namespace tessivane {
namespace {

enum class Kind { Radio, List, Label };

// One child of the form. Lists carry no text here, as FillList adds their entries later.
struct TemplateItem {
    int id;
    Kind kind;
    std::string_view text;
    int x, y, cx, cy;  // dialog units; a list's height is its dropped height
};

constexpr int kFormWidthDlu = 147;
constexpr int kFormHeightDlu = 42;
// The closed height of a drop-down list.
constexpr int kListHeightDlu = 12;
constexpr int kTightSpacingPercent = 92;
// Pixels added to a label's measured width, both at construction and when FillList changes the
// range.
constexpr int kLabelSlack = 8;

// Template 207.
constexpr std::array<TemplateItem, 10> kTemplate207{{
    {kRadioAddress, Kind::Radio, "Address", 1, 3, 41, 10},
    {kRadioGroup, Kind::Radio, "Group", 1, 17, 35, 10},
    {kRadioBroadcast, Kind::Radio, "Broadcast", 1, 31, 48, 10},
    {kRadioRam, Kind::Radio, "RAM", 101, 3, 32, 10},
    {kRadioRaSa, Kind::Radio, "RA<=SA", 101, 31, 43, 10},
    {kRadioSelected, Kind::Radio, "Selected", 101, 17, 44, 10},
    {kListAddress, Kind::List, "", 43, 1, 32, 90},
    {kListGroup, Kind::List, "", 43, 16, 32, 64},
    {kLabelAddress, Kind::Label, "(1-63)", 77, 3, 19, 8},
    {kLabelGroup, Kind::Label, "(1-16)", 77, 18, 19, 8},
}};

// SelectTarget and the constructor reach these radios through Radio() without a null check, so
// each id here needs a Radio row in kTemplate207.
constexpr std::array kTargetRadios{kRadioAddress, kRadioGroup, kRadioBroadcast,
                                   kRadioRam,     kRadioRaSa,  kRadioSelected};

// Address bytes.
constexpr int kGroupBase = 0x80;
constexpr int kByteBroadcast = 0xFE;
constexpr int kByteRam = 0xFC;
constexpr int kByteRaSa = 0xFA;
constexpr int kByteSelected = 0xF8;
constexpr int kByteMask = 0xFF;
constexpr std::uint16_t kSelectorBit = 1;
// h = byte / 2
constexpr int kLastShortAddress = 63;
// Bytes 0x80 to 0x9F halve to 64 to 79, so taking kFirstGroup away leaves a list index of 0 to 15.
constexpr int kFirstGroup = 64;
constexpr int kLastGroup = 79;
// The halves of 0xF8, 0xFA and 0xFC, in that order.
constexpr int kHalfSelected = 124;
constexpr int kHalfRaSa = 125;
constexpr int kHalfRam = 126;

constexpr std::int32_t kModeAddressGroup = 0;
constexpr std::int32_t kModeBroadcast = 1;
constexpr std::int32_t kModeAll = 2;
constexpr std::int32_t kMaxListEntries = 256;

using controls::Latin1;

// Selects the entry of a target list; a list too short for it selects none, and the byte then
// reads back as it was set.
void SelectListed(QComboBox& list, int index, std::int16_t byte, std::optional<std::int16_t>& unlisted) {
    if (index < list.count()) {
        // setCurrentIndex does not emit activated, so a put never comes back as a user's choice.
        list.setCurrentIndex(index);
        unlisted.reset();
    } else {
        list.setCurrentIndex(-1);
        unlisted = byte;
    }
}

}  // namespace

CAddressFrm::CAddressFrm(QWidget* parent) : QWidget(parent) {
    setObjectName(controls::TemplateChildName(kAddressTemplateId));
    resize(controls::DluSize(kFormWidthDlu, kFormHeightDlu));
    setAutoFillBackground(true);  // a form paints its own face over the control's placeholder
    // The desktop's face runs wider than the template's; a little tighter it fits the units.
    QFont tight = font();
    tight.setLetterSpacing(QFont::PercentageSpacing, kTightSpacingPercent);
    // Set before the children are made, so that they have the font before a label is measured.
    setFont(tight);
    for (const TemplateItem& item : kTemplate207) {
        QWidget* w = nullptr;
        QRect rect = controls::DluRect(item.x, item.y, item.cx, item.cy);
        switch (item.kind) {
        case Kind::Radio: {
            auto* radio = new QRadioButton(Latin1(item.text), this);
            // Checked only from code: a click on the checked radio must not clear it, and no
            // target at all must be possible.
            radio->setAutoExclusive(false);
            const int id = item.id;
            // clicked, unlike toggled, stays silent on setChecked, so the checking done in
            // SelectTarget does not come back here.
            connect(radio, &QRadioButton::clicked, this, [this, id] { SelectTarget(id, true); });
            w = radio;
            break;
        }
        case Kind::List: {
            auto* list = new QComboBox(this);
            rect.setHeight(controls::DluToPxY(kListHeightDlu));
            // The dropped height gives the visible rows: 90 / 12 + 1 is 8 for addresses and 64 /
            // 12 + 1 is 6 for groups.
            list->setMaxVisibleItems(item.cy / kListHeightDlu + 1);
            // activated reports the user's choice, also when the same entry is picked again;
            // FillList does not trigger it.
            connect(list, &QComboBox::activated, this, [this] { OnSelChangeList(); });
            (item.id == kListAddress ? listAddress_ : listGroup_) = list;
            w = list;
            break;
        }
        case Kind::Label: {
            auto* label = controls::NewStaticText(Latin1(item.text), this);
            // "(1-%d)" may run past its static; nothing stands to its right.
            rect.setWidth(std::max(rect.width(), label->sizeHint().width() + kLabelSlack));
            (item.id == kLabelAddress ? labelAddress_ : labelGroup_) = label;
            w = label;
            break;
        }
        }
        // Radio() finds its button by this name.
        w->setObjectName(controls::TemplateChildName(item.id));
        w->setGeometry(rect);
    }
    // Never shown.
    Radio(kRadioRaSa)->hide();
    // It can still be the target: 0xFA put in mode 2 checks it and reads back as 0xFA.
    Radio(kRadioRaSa)->setEnabled(false);
}

// Searches the direct children on each call and gives null for an id that is not a radio of the
// template.
QRadioButton* CAddressFrm::Radio(int id) const {
    return findChild<QRadioButton*>(controls::TemplateChildName(id), Qt::FindDirectChildrenOnly);
}

void CAddressFrm::OnInitDialog() {
    SelectTarget(kRadioBroadcast, false);
    listAddress_->setCurrentIndex(listAddress_->count() > 0 ? 0 : -1);
    listGroup_->setCurrentIndex(listGroup_->count() > 0 ? 0 : -1);
    listAddress_->setEnabled(false);
    listGroup_->setEnabled(false);
    // Children start visible, so the stored mode is applied once here; mode 0 hides Broadcast, RAM
    // and Selected.
    SetAddressMode(addressMode_);
}

// The radios are not exclusive by themselves, so each one is set here. kNoTarget matches none of
// them, which clears them all and disables both lists. Only the click handler passes fire as true.
void CAddressFrm::SelectTarget(int id, bool fire) {
    for (int radio : kTargetRadios) Radio(radio)->setChecked(radio == id);
    target_ = id;
    listAddress_->setEnabled(id == kRadioAddress);
    labelAddress_->setEnabled(id == kRadioAddress);
    listGroup_->setEnabled(id == kRadioGroup);
    labelGroup_->setEnabled(id == kRadioGroup);
    if (fire) FireAddressUIChange();
}

void CAddressFrm::OnSelChangeList() {
    // The user's entry replaces a value the list could not show.
    if (listAddress_->currentIndex() >= 0) unlistedAddress_.reset();
    // Each list drops only its own kept byte, and only once it has a selection, so a byte waiting
    // in the other list survives.
    if (listGroup_->currentIndex() >= 0) unlistedGroup_.reset();
    FireAddressUIChange();
}

void CAddressFrm::FireAddressUIChange() {
    if (owner_ != nullptr) owner_->FireAddressUIChange();
}

// Entry "6" of the address list has index 5 and gives 10 (0x0A); entry "4" of the group list has
// index 3 and gives 0x86. Without a selection the byte kept for that list is returned, or else the
// last byte put.
std::int16_t CAddressFrm::GetAddressByte() const {
    switch (target_) {
    case kRadioAddress: {
        const int index = listAddress_->currentIndex();
        if (index >= 0) return static_cast<std::int16_t>((2 * index) & kByteMask);
        return unlistedAddress_.value_or(unshownByte_);
    }
    case kRadioGroup: {
        const int index = listGroup_->currentIndex();
        if (index >= 0) return static_cast<std::int16_t>((2 * index + kGroupBase) & kByteMask);
        return unlistedGroup_.value_or(unshownByte_);
    }
    case kRadioBroadcast: return kByteBroadcast;
    case kRadioRam: return kByteRam;
    case kRadioRaSa: return kByteRaSa;
    case kRadioSelected: return kByteSelected;
    default: return unshownByte_;
    }
}

void CAddressFrm::SetAddressByte(std::int16_t value) {
    const auto byte = static_cast<std::int16_t>(static_cast<std::uint16_t>(value) & ~kSelectorBit);
    // Stored before any branch, so a path that ends without a target still has the byte to return.
    unshownByte_ = byte;
    // For example, 0x86 is 134 and halves to 67, which is past 63 and not past 79, so group index
    // 3 is selected.
    const auto h = static_cast<std::uint16_t>(value / 2);
    if (h <= kLastShortAddress) {
        SelectTarget(kRadioAddress, false);
        SelectListed(*listAddress_, h, byte, unlistedAddress_);
        return;
    }
    if (h <= kLastGroup) {
        SelectTarget(kRadioGroup, false);
        SelectListed(*listGroup_, h - kFirstGroup, byte, unlistedGroup_);
        return;
    }
    // A byte the mode cannot show checks no target and reads back as it was set, so that a value
    // shown before never stands in for it.
    int target = kNoTarget;
    // Past the groups, mode 0 shows nothing. Mode 1 has no target for 0xF8, 0xFA and 0xFC, while
    // mode 2 checks their radios; the other values count as broadcast in both.
    if (addressMode_ != kModeAddressGroup) {
        if (h == kHalfSelected || h == kHalfRaSa || h == kHalfRam) {
            if (addressMode_ == kModeAll)
                target = h == kHalfSelected ? kRadioSelected : h == kHalfRaSa ? kRadioRaSa : kRadioRam;
        } else {
            target = kRadioBroadcast;
        }
    }
    SelectTarget(target, false);
}

// Changes only which radios are visible. The target stays, even if its radio is now hidden, and a
// mode other than 0, 1 or 2 is stored without touching the radios.
void CAddressFrm::SetAddressMode(std::int32_t mode) {
    addressMode_ = mode;
    if (mode == kModeAddressGroup || mode == kModeBroadcast || mode == kModeAll) {
        Radio(kRadioBroadcast)->setVisible(mode != kModeAddressGroup);
        Radio(kRadioRam)->setVisible(mode == kModeAll);
        Radio(kRadioSelected)->setVisible(mode == kModeAll);
    }
}

void CAddressFrm::SetControlEnable(bool on) {
    controlEnable_ = on;
    EnableControls(on);
}

void CAddressFrm::EnableControls(bool on) {
    for (int id : {kRadioAddress, kRadioGroup, kRadioBroadcast, kRadioRam, kRadioSelected})
        Radio(id)->setEnabled(on);
    listAddress_->setEnabled(on);
    listGroup_->setEnabled(on);
    labelAddress_->setEnabled(on);
    labelGroup_->setEnabled(on);
    setEnabled(on);
    // Everything was enabled above, so the list and label of a target that is not checked are
    // switched off again.
    if (on) {
        const bool address = Radio(kRadioAddress)->isChecked();
        const bool group = Radio(kRadioGroup)->isChecked();
        listAddress_->setEnabled(address);
        labelAddress_->setEnabled(address);
        listGroup_->setEnabled(group);
        labelGroup_->setEnabled(group);
    }
}

void CAddressFrm::FillList(QComboBox* list, QLabel* label, std::int32_t n) {
    // The label is widened before its text changes and never shrinks, since its present width is
    // one side of the maximum.
    label->resize(
        std::max(label->width(),
                 label->fontMetrics().horizontalAdvance(QStringLiteral("(1-%1)").arg(n)) + kLabelSlack),
        label->height());
    list->clear();
    // No address byte reaches an entry past 256; a larger count only fills the list.
    const std::int32_t entries = std::min(n, kMaxListEntries);
    for (std::int32_t i = 1; i <= entries; ++i) list->addItem(QString::number(i));
    // A count of 0 or less leaves the list empty and without a selection.
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
    // The label shows n itself, so 300 reads "(1-300)" over 256 entries.
    controls::SetStaticText(label, QStringLiteral("(1-%1)").arg(n));
}

// Refilling selects the first entry and forgets a kept byte, so an address meant to last has to be
// put after this call. No event fires.
void CAddressFrm::SetMaxChannels(std::int32_t n) {
    maxChannels_ = n;
    FillList(listAddress_, labelAddress_, n);
    unlistedAddress_.reset();
}

void CAddressFrm::SetMaxGroups(std::int32_t n) {
    maxGroups_ = n;
    FillList(listGroup_, labelGroup_, n);
    unlistedGroup_.reset();
}

}  // namespace tessivane
