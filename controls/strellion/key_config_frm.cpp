/*
 * Shows one key record on a form and gathers it again from the controls. SetKey stores the record
 * in key_, lays the form out for its type and fills three hosted controls, the fade list or the
 * radios; the user's changes come back through OnEvent, the radio handlers and the list and update
 * key_. GetKey reads the controls once more before it hands out a copy. OnInitialUpdate must have
 * created the hosted controls before any of this works. The members fadeApplies_, auto_ and
 * keptFade_ carry the fade choice across commands that have no fade time.
 */
#include "controls/strellion/key_config_frm.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <algorithm>
#include <string>
#include <string_view>

#include "controls/common/static_text.h"
#include "controls/common/dlu.h"
#include "controls/common/message_hook.h"
#include "controls/strellion/ctrl_key_config_ui.h"
#include "controls/strellion/strellion_app.h"
#include "controls/strellion/user_mode.h"
#include "dali/dali_helpers.h"
#include "platform/log/log.h"

namespace strellion {
namespace {

using controls::DluRect;
using platform::DISPID;

// The size of the template page in dialog units; PlaceCommandBox treats it as a minimum and grows
// the page when the command control needs more.
constexpr int kFormWidthDlu = 261;
constexpr int kFormHeightDlu = 102;
constexpr int kListHeightDlu = 12;  // the closed height of a drop-down list
// The template gives a drop-down list its opened height. The constructor uses it for the first
// placement only and then sets the closed height.
constexpr int kFadeListDroppedDlu = 63;
constexpr int kTightSpacingPercent = 92;
// The command box below the two upper boxes, holding the command control whole: its margins
// inside the box (the caption above), the gap between rows and the margin right of the page.
constexpr int kBoxGapDlu = 3;
constexpr int kBoxInsetXDlu = 4;
constexpr int kBoxCaptionDlu = 9;
constexpr int kBoxInsetBottomDlu = 4;
constexpr int kPageMarginDlu = 4;

struct BoxItem {
    int id;
    std::string_view text;
    int x, y, cx, cy;  // dialog units
};

// Template 101. Group boxes first, so that what stands inside them lies above them.
constexpr BoxItem kDestinationBox{kDestinationBoxId, "Destination", 0, 0, 126, 57};
constexpr BoxItem kRespondsToGroupsBox{kRespondsToGroupsBoxId, "Responds To Groups", 130, 0, 126, 73};
constexpr BoxItem kCommandBox{kCommandBoxId, "Command", 0, 58, 126, 41};
constexpr BoxItem kFadeLabel{kFadeLabelId, "Fade Time", 137, 87, 38, 9};
constexpr BoxItem kFadeList{kFadeListId, "", 176, 85, 81, kFadeListDroppedDlu};
// Positions are those of the template, inside kCommandBox. Since that box moves, the constructor
// turns them into offsets from it: "Slide to &Minimum Level" at 67 lies 9 units below the box top
// at 58. The two sets overlap, as sliders and rotary controls never show theirs together.
constexpr std::array<BoxItem, 5> kRadios{{
    {kRadioSliderDisableId, "&Disable", 16, 87, 39, 10},
    {kRadioRotaryEnableId, "&Enable", 22, 71, 38, 10},
    {kRadioRotaryDisableId, "&Disable", 22, 82, 39, 10},
    {kRadioSlideToOffId, "Slide to &Off", 16, 77, 51, 10},
    {kRadioSlideToMinimumId, "Slide to &Minimum Level", 16, 67, 88, 10},
}};
constexpr BoxItem kAddressUI{kAddressUIId, "", 5, 10, 116, 44};
constexpr BoxItem kGroupsUI{kGroupsUIId, "", 133, 10, 118, 60};
constexpr BoxItem kCommandUI{kCommandUIId, "", 4, 65, 118, 30};

// The index of a text is the fade byte of the key, so the order must not change: entry 4, "2
// seconds", is stored as 4. "Auto" at index 16 is no time of its own; it stands for a cleared fade
// flag.
constexpr std::array<std::string_view, kFadeEntries> kFadeTexts{
    "0 seconds",  "0.5 seconds", "1 second",  "1.5 seconds", "2 seconds",  "3 seconds",
    "4 seconds",  "6 seconds",   "8 seconds", "12 seconds",  "16 seconds", "22 seconds",
    "32 seconds", "45 seconds",  "1 minute",  "1.5 minutes", "Auto"};
static_assert(kFadeTexts[kFadeAuto] == "Auto");

constexpr std::string_view kCaptionCommand = "Command";
constexpr std::string_view kCaptionSlider = "Slider Behaviour";
constexpr std::string_view kCaptionRotary = "Rotary Control";

// Key types.
constexpr std::int32_t kTypeSlider = 2;
constexpr std::int32_t kTypeRotary = 3;
constexpr std::int32_t kTypeNothing = 5;

bool IsCommandKey(std::int32_t type) {
    return type == 1 || type == 4 || type == 6 || type == 7 || type == 8 || type == 9;
}
// Types 4 and 6 are command keys too, but send no group bits. The remaining command keys, the
// slider and the rotary control make up HasRespondsToGroups; type 5 is in none of the three sets.
bool IsCommandKeyWithoutGroups(std::int32_t type) { return type == 4 || type == 6; }
bool HasRespondsToGroups(std::int32_t type) {
    return type == 1 || type == kTypeSlider || type == kTypeRotary || type == 7 || type == 8 || type == 9;
}

// The user modes that the command control offers.
constexpr std::uint32_t kUserModeKeys = 0;
constexpr std::uint32_t kUserModeFull = 1;
constexpr std::uint32_t kUserModeAll = 2;

// AddressUI: short address, group or broadcast.
constexpr std::int16_t kAddressModeBroadcast = 1;
// CommandUI's ControlShow.
constexpr std::int32_t kShowNormal = 5;
constexpr std::int32_t kShowHidden = 0;

// Mode flags.
constexpr std::uint8_t kFadeFlag = ::kActionFadeTime;
constexpr std::uint8_t kSliderToOff = 0x03;
// The disabled bit has to be tested before these two: kSliderDisable is 0x07 and contains the bits
// of kSliderToOff, 0x03, as well.
constexpr std::uint8_t kSliderOffBits = 0x03;
constexpr std::uint8_t kSliderDisabledBit = 0x04;
constexpr std::uint8_t kSliderDisable = 0x07;
constexpr std::uint8_t kSliderToMinimum = 0x00;
constexpr std::uint8_t kRotaryEnabled = 0x03;
constexpr std::uint8_t kRotaryDisabled = 0x07;

// Address bytes.
constexpr std::uint8_t kSelectorBit = 0x01;
constexpr std::uint8_t kGroupAddressTopBits = 0xE0;
constexpr std::uint8_t kGroupAddressPrefix = 0x80;
constexpr std::uint8_t kGroupIndexMask = 0x0F;
// Keeps the group number in place and drops both the prefix and the selector bit, which lets
// SetKey swap one prefix for another.
constexpr std::uint8_t kGroupBitsMask = 0x3E;  // 2g of an extended-group or group byte
constexpr std::uint8_t kExtendedGroupPrefix = 0xC0;
// The range of a group address with its selector bit set: 0x81 is the first group, 0x9F the
// sixteenth.
constexpr std::uint8_t kFirstGroupCommand = 0x81;
constexpr std::uint8_t kLastGroupCommand = 0x9F;

// CommandUI's CommandChange.
constexpr DISPID kCommandChangeEvent = 1;

constexpr std::uint16_t kByteMask = 0xFF;
constexpr int kHighByteShift = 8;

const QString kNoCommandText = QStringLiteral(
    "An valid command has not been set for\nthe specified sub device.  Please ensure\na valid command is set "
    "before the current\nconfiguration is applied.");

using controls::Latin1;

// Keeps the low byte, so a short that the host passes as -1 becomes 0xFF.
std::uint8_t Byte(std::int32_t value) { return static_cast<std::uint8_t>(value & kByteMask); }

// True for 0x80 to 0x9F, whatever the selector bit. Extended groups begin with 0xC0 and do not
// count here.
bool IsGroupAddress(std::uint8_t a) { return (a & kGroupAddressTopBits) == kGroupAddressPrefix; }
// Gives the group's place in the 16-bit mask of groups: 0x8A >> 1 is 0x45, its low four bits are
// 5, so the result is 1 << 5 = 0x0020. Meaningful only for an address that IsGroupAddress accepts.
std::uint16_t GroupBit(std::uint8_t a) {
    return static_cast<std::uint16_t>(1u << ((a >> 1) & kGroupIndexMask));
}

template <class W>
W* Place(W* widget, const BoxItem& item) {
    // The name is more than a label: Radio finds its button by it.
    widget->setObjectName(controls::TemplateChildName(item.id));
    widget->setGeometry(DluRect(item.x, item.y, item.cx, item.cy));
    return widget;
}

QRect Rect(const BoxItem& item) { return DluRect(item.x, item.y, item.cx, item.cy); }

void LogFailure(std::string_view what, const platform::ComError& e) {
    platform::Log(platform::LogLevel::Error, "strellion", std::string(what) + ": " + e.what());
}

}  // namespace

CKeyConfigFrm::CKeyConfigFrm(CCtrlKeyConfigUI* owner, QWidget* parent) : QScrollArea(parent), owner_(owner) {
    setObjectName(controls::TemplateChildName(kKeyConfigTemplateId));
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Has no parent yet; setWidget at the end of the constructor hands the page over to the scroll
    // area, which then owns it and everything placed on it.
    page_ = new QWidget;
    page_->resize(controls::DluSize(kFormWidthDlu, kFormHeightDlu));
    page_->setAutoFillBackground(true);  // the form's face over the control's placeholder
    // The desktop's face runs wider than the template's; a little tighter it fits the units.
    QFont tight = page_->font();
    tight.setLetterSpacing(QFont::PercentageSpacing, kTightSpacingPercent);
    page_->setFont(tight);

    Place(new QGroupBox(Latin1(kDestinationBox.text), page_), kDestinationBox);
    respondsToGroupsBox_ =
        Place(new QGroupBox(Latin1(kRespondsToGroupsBox.text), page_), kRespondsToGroupsBox);
    commandBox_ = Place(new QGroupBox(Latin1(kCommandBox.text), page_), kCommandBox);
    fadeLabel_ = Place(controls::NewStaticText(Latin1(kFadeLabel.text), page_), kFadeLabel);
    fadeList_ = Place(new QComboBox(page_), kFadeList);
    fadeList_->resize(fadeList_->width(), controls::DluToPxY(kListHeightDlu));
    for (std::string_view text : kFadeTexts) fadeList_->addItem(Latin1(text));
    fadeList_->setMaxVisibleItems(kFadeEntries);
    fadeList_->setCurrentIndex(kFadeAuto);
    // User actions only: a selection made from code stays silent.
    connect(fadeList_, &QComboBox::activated, this, [this] { OnSelChangeFadeTime(); });

    for (std::size_t i = 0; i < kRadios.size(); ++i) {
        auto* radio = Place(new QRadioButton(Latin1(kRadios[i].text), page_), kRadios[i]);
        // Checked from code only, so that a click on the checked radio keeps it.
        radio->setAutoExclusive(false);
        // A caption may run on to the edge of the group box it stands in.
        const int room = Rect(kCommandBox).right() - radio->x();
        // At least the template's width, at most what is left to the box's right edge, and in
        // between as wide as the caption asks for.
        radio->resize(std::max(radio->width(), std::min(radio->sizeHint().width(), room)), radio->height());
        radio->hide();
        radios_[i] = radio;
        // Taken while the box still stands at its template position; PlaceCommandBox adds these
        // offsets to wherever it puts the box later.
        radioOffsets_[i] = radio->pos() - commandBox_->pos();
    }
    const std::array<std::pair<int, void (CKeyConfigFrm::*)()>, 5> handlers{{
        {kRadioSlideToMinimumId, &CKeyConfigFrm::OnRadioSlideToMinimum},
        {kRadioSlideToOffId, &CKeyConfigFrm::OnRadioSlideToOff},
        {kRadioSliderDisableId, &CKeyConfigFrm::OnRadioSliderDisable},
        {kRadioRotaryEnableId, &CKeyConfigFrm::OnRadioRotaryEnable},
        {kRadioRotaryDisableId, &CKeyConfigFrm::OnRadioRotaryDisable},
    }};
    for (const auto& [id, handler] : handlers) {
        // Qt emits clicked for the user's clicks but not for setChecked, so SetKey can choose a
        // radio without reporting a change to the host.
        connect(Radio(id), &QRadioButton::clicked, this, [this, handler = handler] { (this->*handler)(); });
    }
    setWidget(page_);
}

CKeyConfigFrm::~CKeyConfigFrm() {
    // Cleared first, so that nothing raised while the hosted controls go down reaches the control
    // through FireKeyChange.
    owner_ = nullptr;
    // The hosted controls go before the page that holds their windows.
    for (controls::CControlSite* site : {&addressSite_, &commandSite_, &groupsSite_})
        site->DisconnectEvents();
    address_.Detach();
    command_.Detach();
    groups_.Detach();
}

// Creates the three hosted controls, attaches their wrappers and connects their events. Each step
// runs only if the one before succeeded, and the first failure is logged with the control's id and
// ends the whole set-up with false.
bool CKeyConfigFrm::OnInitialUpdate() {
    struct Hosted {
        controls::CControlSite& site;
        controls::CControlWrapper& wrapper;
        const BoxItem& item;
    };
    const std::array<Hosted, 3> hosted{{
        {addressSite_, address_, kAddressUI},
        {groupsSite_, groups_, kGroupsUI},
        {commandSite_, command_, kCommandUI},
    }};
    for (const Hosted& h : hosted) {
        platform::HRESULT hr = h.site.Create(h.wrapper.GetClsid(), page_, Rect(h.item), h.item.id);
        if (platform::SUCCEEDED(hr)) hr = h.wrapper.Attach(h.site);
        if (platform::SUCCEEDED(hr)) {
            // The event's arguments are dropped: the handlers read the present state back from the
            // controls instead.
            hr = h.site.ConnectEvents(
                [this](int controlId, DISPID id, const std::vector<platform::Variant>& /*args*/) {
                    OnEvent(controlId, id);
                });
        }
        if (platform::FAILED(hr)) {
            platform::Log(platform::LogLevel::Error, "strellion",
                          "control " + std::to_string(h.item.id) +
                              " cannot be created: " + platform::HresultMessage(hr));
            return false;
        }
    }
    // The radios lie above the hosted command control.
    for (QRadioButton* radio : radios_) radio->raise();
    PlaceCommandBox();
    return true;
}

// Where the command control may put its windows, from its window's origin: every child it
// made, shown or not, so that the box does not change size as the user picks a special command.
QSize CKeyConfigFrm::CommandExtent() const {
    QWidget* window = commandSite_.Window();
    // Before the control has a window, the template's size stands in for it.
    if (window == nullptr) return Rect(kCommandUI).size();
    QRect extent;
    for (const QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A child that is a window of its own, such as a popup, has screen coordinates and would
        // distort the extent.
        if (!child->isWindow()) extent |= child->geometry();
    }
    // Measured from the origin, so the space left of and above the children counts: a single child
    // at (10, 5) of 100 by 20 gives 110 by 25. Without children the result is 0 by 0, and the
    // radios alone decide the box's height.
    return QRect(QPoint(0, 0), extent.bottomRight()).size();
}

// The command box under both upper boxes (the shown ones), as wide as the page and wide enough
// for the command control whole; the fade row under it at the page's right edge; the page
// around everything.
void CKeyConfigFrm::PlaceCommandBox() {
    QWidget* window = commandSite_.Window();
    const QSize command = CommandExtent();
    const QRect destination = Rect(kDestinationBox);
    int top = destination.bottom() + 1;
    // isHidden rather than isVisible: it tells only whether the box itself was hidden, whereas
    // isVisible would also be false as long as the form has not been shown. With the box hidden,
    // the command box moves up under "Destination".
    if (!respondsToGroupsBox_->isHidden()) top = std::max(top, respondsToGroupsBox_->geometry().bottom() + 1);
    top += controls::DluToPxY(kBoxGapDlu);

    const int insetX = controls::DluToPxX(kBoxInsetXDlu);
    const int caption = controls::DluToPxY(kBoxCaptionDlu);
    // Hidden radios count too, so the box keeps its height when the key type changes which of them
    // are shown.
    const int radiosBottom = [this] {
        int bottom = 0;
        for (std::size_t i = 0; i < radios_.size(); ++i)
            bottom = std::max(bottom, radioOffsets_[i].y() + radios_[i]->height());
        return bottom;
    }();
    const int fullWidth = Rect(kRespondsToGroupsBox).right() + 1;
    // QRect::right() and bottom() name the last pixel inside, hence the + 1 wherever an edge
    // becomes a width or the start of the next row.
    const QRect box(
        0, top, std::max(fullWidth, command.width() + 2 * insetX),
        std::max(caption + command.height(), radiosBottom) + controls::DluToPxY(kBoxInsetBottomDlu));
    commandBox_->setGeometry(box);
    if (window != nullptr) window->setGeometry(QRect(box.topLeft() + QPoint(insetX, caption), command));
    for (std::size_t i = 0; i < radios_.size(); ++i) radios_[i]->move(box.topLeft() + radioOffsets_[i]);

    const int fadeTop = box.bottom() + 1 + controls::DluToPxY(kBoxGapDlu);
    fadeList_->move(box.right() + 1 - fadeList_->width(), fadeTop);
    // The gap between label and list comes from the template and stays the same wherever the row
    // ends up.
    const int labelGap = Rect(kFadeList).left() - Rect(kFadeLabel).right() - 1;
    fadeLabel_->move(fadeList_->x() - labelGap - fadeLabel_->width(),
                     fadeTop + (fadeList_->height() - fadeLabel_->height()) / 2);

    const QSize template101 = controls::DluSize(kFormWidthDlu, kFormHeightDlu);
    const int margin = controls::DluToPxX(kPageMarginDlu);
    // Last, because it needs the final places of the box and the fade row; if the page outgrows
    // the view, the scroll area can scroll to the rest.
    page_->resize(std::max(template101.width(), box.right() + 1 + margin),
                  std::max(template101.height(), fadeList_->geometry().bottom() + 1 + margin));
}

QRadioButton* CKeyConfigFrm::Radio(int id) const {
    for (QRadioButton* radio : radios_) {
        if (radio->objectName() == controls::TemplateChildName(id)) return radio;
    }
    // Null for an id that no radio has; callers use the result unchecked and so must pass one of
    // the five ids in kRadios.
    return nullptr;
}

// --- The host's calls ---------------------------------------------------------------------------

void CKeyConfigFrm::SetKey(std::int16_t type, std::int16_t modeFlags, std::int16_t fadeTime,
                           std::int16_t destination, std::int16_t command, std::int16_t groups1To8,
                           std::int16_t groups9To16) {
    // With no key_, events that the hosted controls raise during the next steps change no record,
    // and a failure before the new record exists leaves GetKey without a key instead of with the
    // previous one.
    key_.reset();
    // Every key starts from a fresh fade state, so that nothing of the previous key's reaches it.
    ResetFadeState();
    try {
        const std::uint32_t userMode = ReadUserMode();
        address_.SetAddressMode(kAddressModeBroadcast);
        if (userMode == kUserModeKeys) {
            command_.SetUserMode(static_cast<std::int16_t>(userMode));
            ShowGroups(false);
        } else if (userMode == kUserModeFull || userMode == kUserModeAll) {
            ShowGroups(true);
            command_.SetUserMode(static_cast<std::int16_t>(userMode));
        }
        // A "Special Cmd" box left checked on the previous key would take this key's command as a
        // special command number.
        command_.SetSpecialCommandOnOff(0);

        // The type is kept whole, while the other values are cut to their low byte. The record
        // must exist before LayoutForKeyType, which reads the type from it.
        key_ = std::make_unique<CKeyData>(type, Byte(modeFlags), Byte(fadeTime), Byte(destination),
                                          Byte(command), Byte(groups1To8), Byte(groups9To16));
        CKeyData& key = *key_;
        LayoutForKeyType();

        if (IsCommandKey(key.type)) {
            if (::IsExtendedGroupAddress(key.destination)) {
                // Shown as the group of the same number with "Extended Groups".
                key.destination =
                    static_cast<std::uint8_t>((key.destination & kGroupBitsMask) | kGroupAddressPrefix);
                address_.SetAddress(key.destination);
                command_.SetExtendedGroups(key.command);
                // An extended-group command is kept without flags, fade or groups, so the record
                // and the controls are both cleared, or the values of the previous key would stay
                // on show.
                key.modeFlags = 0;
                key.fadeTime = 0;
                key.groups1To8 = 0;
                key.groups9To16 = 0;
                command_.SetModeFlags(0);
                command_.SetFadeRate(0);
                groups_.SetGroups1To8(0);
                groups_.SetGroups9To16(0);
                UpdateFadeTimeControls();
            } else {
                fadeApplies_ = ::IsFadeTimeApplicable(key.modeFlags, key.command, key.destination);
                // Only a set fade flag makes the stored time count. Otherwise the choice starts as
                // "Auto", even if the fade byte holds something, since that byte may belong to the
                // command.
                if (fadeApplies_ && (key.modeFlags & kFadeFlag) != 0) {
                    keptFade_ = key.fadeTime;
                    auto_ = false;
                } else {
                    auto_ = true;
                    keptFade_ = kFadeAuto;
                }
                command_.SetModeFlags(key.modeFlags);
                command_.SetFadeRate(key.fadeTime);
                // The destination decides how the command byte is read: with the selector it is a
                // command number, without it a light level.
                if (::HasCommandSelector(key.destination)) {
                    command_.SetCommand(key.command);
                } else {
                    command_.SetDirectLevel(key.command);
                }
                // After the command: the fade list follows what the command control now shows, not
                // what the previous key left in it.
                UpdateFadeTimeControls();
                address_.SetAddress(key.destination);
                groups_.SetGroups1To8(key.groups1To8);
                groups_.SetGroups9To16(key.groups9To16);
            }
        } else if (key.type == kTypeSlider) {
            SelectFade(kFadeAuto);
            address_.SetAddress(key.destination);
            // Order matters: 0x07 also has the two low bits set and would show as "Slide to Off"
            // if they were tested first.
            if ((key.modeFlags & kSliderDisabledBit) != 0) {
                SelectSliderDisable();
            } else if ((key.modeFlags & kSliderOffBits) != 0) {
                SelectSlideToOff();
            } else {
                SelectSlideToMinimum();
            }
        } else if (key.type == kTypeRotary) {
            SelectFade(kFadeAuto);
            address_.SetAddress(key.destination);
            // Only exactly 0x03 counts as enabled; every other value shows as disabled.
            if (key.modeFlags == kRotaryEnabled) {
                SelectRotaryEnable();
            } else {
                SelectRotaryDisable();
            }
        }

        // Runs for sliders and rotary controls as well, whose branches above set no groups.
        if (HasRespondsToGroups(key.type)) {
            groups_.SetGroups1To8(key.groups1To8);
            groups_.SetGroups9To16(key.groups9To16);
        } else if (IsCommandKeyWithoutGroups(key.type)) {
            groups_.SetGroups1To8(0);
            groups_.SetGroups9To16(0);
        }
    } catch (const controls::DispatchError& e) {
        // A failure after the record was made keeps it: key_ then holds what the host passed,
        // although some controls may not show it.
        LogFailure("SetKey", e);
    }
}

std::optional<CKeyData> CKeyConfigFrm::GetKey() {
    if (!key_) return std::nullopt;
    try {
        // Reads the controls again rather than relying on events having kept key_ up to date.
        // False means an unrecognised or missing command, which the host receives as an invalid
        // key.
        if (!UpdateKeyFromControls()) return std::nullopt;
    } catch (const controls::DispatchError& e) {
        LogFailure("GetKey", e);
        return std::nullopt;
    }
    CKeyData& key = *key_;
    // The fade flag is settled last, from auto_: with "2 seconds" chosen the key leaves with fade
    // byte 4 and the flag set, with "Auto" the flag is cleared. Where no fade time applies, the
    // mode flags stay as the command control gave them.
    if (IsCommandKey(key.type) && ::IsFadeTimeApplicable(key.modeFlags, key.command, key.destination)) {
        key.modeFlags = auto_ ? static_cast<std::uint8_t>(key.modeFlags & ~kFadeFlag)
                              : static_cast<std::uint8_t>(key.modeFlags | kFadeFlag);
    }
    return key;
}

// --- Layout -------------------------------------------------------------------------------------

void CKeyConfigFrm::LayoutForKeyType() {
    // Starts from nothing shown and everything enabled; the branches below then take away what the
    // type does not use. A command key with groups passes through none of them.
    for (QRadioButton* radio : radios_) radio->hide();
    const std::int32_t type = key_->type;
    std::string_view caption = kCaptionCommand;
    std::vector<int> shown;
    bool addressEnabled = true;
    bool commandEnabled = true;
    bool fadeEnabled = true;
    bool groupsEnabled = true;
    if (type == kTypeSlider) {
        caption = kCaptionSlider;
        shown = {kRadioSlideToMinimumId, kRadioSlideToOffId, kRadioSliderDisableId};
        commandEnabled = false;
        fadeEnabled = false;
    } else if (type == kTypeRotary) {
        caption = kCaptionRotary;
        shown = {kRadioRotaryEnableId, kRadioRotaryDisableId};
        commandEnabled = false;
        fadeEnabled = false;
    } else if (IsCommandKeyWithoutGroups(type)) {
        groupsEnabled = false;
    } else if (type == kTypeNothing) {
        addressEnabled = false;
        commandEnabled = false;
        fadeEnabled = false;
        groupsEnabled = false;
    }
    commandBox_->setTitle(Latin1(caption));
    for (int id : shown) {
        Radio(id)->show();
        // Raised again so that the radio is not covered by the command control's window.
        Radio(id)->raise();
    }
    address_.SetControlEnable(addressEnabled);
    if (type == kTypeSlider || type == kTypeRotary) {
        // Hidden first, so that the command control does not lay itself out once more.
        command_.SetControlShow(kShowHidden);
        command_.SetControlEnable(0);
    } else {
        // Enabled first: the command control lays itself out only while enabled.
        command_.SetControlEnable(commandEnabled ? 1 : 0);
        command_.SetControlShow(kShowNormal);
    }
    // The command control leaves its windows as they are when disabled; the host greys it. Under
    // the radios its face would stand out of the box: it goes with its windows.
    if (QWidget* window = commandSite_.Window()) {
        window->setEnabled(commandEnabled);
        window->setVisible(type != kTypeSlider && type != kTypeRotary);
    }
    EnableFadeControls(fadeEnabled);
    groups_.SetControlEnable(groupsEnabled ? 1 : 0);
    // The command control has laid itself out for the user mode: the box follows it.
    PlaceCommandBox();
}

void CKeyConfigFrm::ShowGroups(bool on) {
    // Window and frame go together. SetKey calls this before LayoutForKeyType, whose
    // PlaceCommandBox looks at whether the frame is hidden.
    if (QWidget* window = groupsSite_.Window()) window->setVisible(on);
    respondsToGroupsBox_->setVisible(on);
}

void CKeyConfigFrm::EnableFadeControls(bool on) {
    fadeList_->setEnabled(on);
    fadeLabel_->setEnabled(on);
}

// An index past the end clears the selection: a fade byte of 20 shows no entry, and
// FadeListSelection then returns the stored 20.
void CKeyConfigFrm::SelectFade(int index) { fadeList_->setCurrentIndex(index < kFadeEntries ? index : -1); }

// A fade time beyond the list shows no entry and stays as it was.
std::uint8_t CKeyConfigFrm::FadeListSelection() const {
    const int index = fadeList_->currentIndex();
    if (index < 0) return key_->fadeTime;
    return static_cast<std::uint8_t>(index);
}

void CKeyConfigFrm::ResetFadeState() {
    // fadeApplies_ tells whether the fade byte of key_ is a fade time at present, auto_ whether
    // "Auto" is chosen, and keptFade_ holds the choice to go back to while the command has no fade
    // time.
    fadeApplies_ = false;
    auto_ = true;
    keptFade_ = kFadeAuto;
}

void CKeyConfigFrm::UpdateFadeTimeControls() {
    // Needs a key_, which the callers ensure. Selecting entries here raises no activated signal,
    // so OnSelChangeFadeTime does not run in return.
    CKeyData& key = *key_;
    if (key.type == kTypeSlider || key.type == kTypeRotary) {
        SelectFade(kFadeAuto);
        EnableFadeControls(false);
        return;
    }
    if (!IsCommandKey(key.type)) return;
    // Extended groups are asked for separately, since key.destination may hold the plain group
    // address that SetKey put there for display.
    if (::IsFadeTimeApplicable(key.modeFlags, key.command, key.destination) &&
        command_.IsExtendedGroups() == 0) {
        EnableFadeControls(true);
        SelectFade(key.fadeTime);
        // "Auto" wins over the stored byte, which is left as it is; only the flag and the
        // selection change.
        if (auto_) {
            key.modeFlags = static_cast<std::uint8_t>(key.modeFlags & ~kFadeFlag);
            SelectFade(kFadeAuto);
        }
    } else {
        SelectFade(kFadeAuto);
        EnableFadeControls(false);
    }
}

bool CKeyConfigFrm::UpdateKeyFromControls() {
    CKeyData& key = *key_;
    bool result = true;
    if (IsCommandKey(key.type)) {
        const auto mode = static_cast<std::uint16_t>(command_.GetModeFlags());
        if ((mode & kKeyInvalid) != 0) return false;  // "Unrecognised Command": silently
        key.modeFlags = Byte(mode);
        // The warning appears on each call, from GetKey as well as after a command change. Command
        // and destination keep their old values, but the fade and group parts below are still
        // brought up to date before false is returned.
        if (command_.IsCommandSet() == 0) {
            controls::ShowWarningBox(this, QString::fromLatin1(kModuleName), kNoCommandText);
            result = false;
        } else if (command_.IsDirectLevel() != 0) {
            // A direct level goes to the address as it is, without the selector bit.
            key.command = Byte(command_.GetDirectLevel());
            key.destination = Byte(address_.GetAddress());
        } else {
            key.command = Byte(command_.GetCommand());
            // The selector bit marks the byte after it as a command: address 0x86 becomes 0x87.
            key.destination = Byte(address_.GetAddress() + kSelectorBit);
            if (command_.IsExtendedGroups() != 0 && key.destination >= kFirstGroupCommand &&
                key.destination <= kLastGroupCommand) {
                // Takes the group number out and puts it under the other prefix: 0x87 gives number
                // 3, shifted back 6, and with 0xC0 the result is 0xC6.
                key.destination = static_cast<std::uint8_t>(
                    (((key.destination >> 1) & kGroupIndexMask) << 1) | kExtendedGroupPrefix);
            }
        }
        // The choice must be read under the old fadeApplies_, before the new command is judged:
        // the list counts only if the previous command had a fade time, otherwise the kept choice
        // does.
        const std::uint8_t shown = fadeApplies_ ? FadeListSelection() : keptFade_;
        auto_ = shown == kFadeAuto;
        if (::IsFadeTimeApplicable(key.modeFlags, key.command, key.destination)) {
            key.fadeTime = shown;
            fadeApplies_ = true;
        } else {
            // With "2 seconds" chosen, moving to a command without a fade time saves 4 in
            // keptFade_, and the fade byte takes the command control's own value. Moving back,
            // shown is 4 again and returns to the byte. Without this step the user's choice would
            // be overwritten.
            if (fadeApplies_) keptFade_ = key.fadeTime;
            key.fadeTime = Byte(command_.GetFadeRate());
            fadeApplies_ = false;
        }
    } else if (key.type == kTypeSlider || key.type == kTypeRotary) {
        // Sliders and rotary controls store the plain address; their mode flags were already set
        // by the radio handlers.
        key.destination = Byte(address_.GetAddress());
    }
    if (HasRespondsToGroups(key.type)) {
        key.groups1To8 = Byte(groups_.GetGroups1To8());
        key.groups9To16 = Byte(groups_.GetGroups9To16());
    } else if (IsCommandKeyWithoutGroups(key.type)) {
        key.groups1To8 = 0;
        key.groups9To16 = 0;
    }
    return result;
}

// --- Radios -------------------------------------------------------------------------------------

void CKeyConfigFrm::CheckRadios(std::initializer_list<int> checked, std::initializer_list<int> unchecked) {
    // Both lists are needed because autoExclusive is off: checking one radio does not clear the
    // others.
    for (int id : checked) Radio(id)->setChecked(true);
    for (int id : unchecked) Radio(id)->setChecked(false);
}

void CKeyConfigFrm::SelectSliderDisable() {
    CheckRadios({kRadioSliderDisableId}, {kRadioSlideToMinimumId, kRadioSlideToOffId});
}
void CKeyConfigFrm::SelectSlideToOff() {
    CheckRadios({kRadioSlideToOffId}, {kRadioSlideToMinimumId, kRadioSliderDisableId});
}
void CKeyConfigFrm::SelectSlideToMinimum() {
    CheckRadios({kRadioSlideToMinimumId}, {kRadioSlideToOffId, kRadioSliderDisableId});
}
void CKeyConfigFrm::SelectRotaryEnable() { CheckRadios({kRadioRotaryEnableId}, {kRadioRotaryDisableId}); }
void CKeyConfigFrm::SelectRotaryDisable() { CheckRadios({kRadioRotaryDisableId}, {kRadioRotaryEnableId}); }

void CKeyConfigFrm::OnRadioSlideToMinimum() {
    // Selected again on purpose: without autoExclusive, a click on the checked radio has just
    // unchecked it.
    SelectSlideToMinimum();
    if (key_) key_->modeFlags = kSliderToMinimum;
    FireKeyChange();
}
void CKeyConfigFrm::OnRadioSlideToOff() {
    SelectSlideToOff();
    if (key_) key_->modeFlags = kSliderToOff;
    FireKeyChange();
}
void CKeyConfigFrm::OnRadioSliderDisable() {
    SelectSliderDisable();
    // Adds its bits to the flags, where the other two slider choices replace the whole byte: 0x03
    // becomes 0x07.
    if (key_) key_->modeFlags = static_cast<std::uint8_t>(key_->modeFlags | kSliderDisable);
    FireKeyChange();
}
void CKeyConfigFrm::OnRadioRotaryEnable() {
    SelectRotaryEnable();
    if (key_) key_->modeFlags = kRotaryEnabled;
    FireKeyChange();
}
void CKeyConfigFrm::OnRadioRotaryDisable() {
    SelectRotaryDisable();
    if (key_) key_->modeFlags = kRotaryDisabled;
    FireKeyChange();
}

// --- Events of the hosted controls ----------------------------------------------------------------

void CKeyConfigFrm::OnEvent(int controlId, DISPID id) {
    // The single entry for events of all hosted controls, told apart by control id and event id. A
    // failed call back into a control ends here in the log, so the exception does not travel into
    // the control that raised the event.
    try {
        if (controlId == kAddressUIId && id == controls::CAddressUI::Id::AddressUIChange) {
            OnAddressUIChange();
        } else if (controlId == kCommandUIId && id == kCommandChangeEvent) {
            OnCommandChange();
        } else if (controlId == kGroupsUIId && id == controls::CGroupsUI::Id::GroupsChange) {
            OnGroupsChange();
        }
    } catch (const controls::DispatchError& e) {
        LogFailure("event of control " + std::to_string(controlId), e);
    }
}

// A group destination belongs to the groups the key responds to: picking another group moves
// the check, picking a short address or broadcast drops it.
void CKeyConfigFrm::OnAddressUIChange() {
    // An event may arrive before the other controls exist or while no key is set; there is nothing
    // to compare then.
    if (!key_ || addressSite_.Window() == nullptr || groupsSite_.Window() == nullptr) return;
    const std::uint8_t before = key_->destination;
    const std::uint8_t now = Byte(address_.GetAddress());
    // Groups 1 to 8 form the low byte and 9 to 16 the high byte, matching the bits of GroupBit.
    std::uint16_t mask = static_cast<std::uint16_t>(Byte(groups_.GetGroups9To16()) << kHighByteShift |
                                                    Byte(groups_.GetGroups1To8()));
    const bool write = IsGroupAddress(before) || IsGroupAddress(now);
    // Clearing comes before setting, so choosing the same group again leaves its check in place.
    // From 0x86 to 0x8A the bit 0x0008 goes and 0x0020 comes; checks of other groups stay.
    if (IsGroupAddress(before)) mask = static_cast<std::uint16_t>(mask & ~GroupBit(before));
    if (IsGroupAddress(now)) mask = static_cast<std::uint16_t>(mask | GroupBit(now));
    // Between two destinations that are not groups the groups control is left alone.
    if (write) {
        groups_.SetGroups1To8(static_cast<std::int16_t>(mask & kByteMask));
        groups_.SetGroups9To16(static_cast<std::int16_t>(mask >> kHighByteShift));
    }
    // Stored as the old value for the next change. It has no selector bit yet;
    // UpdateKeyFromControls adds that for commands.
    key_->destination = now;
}

void CKeyConfigFrm::OnCommandChange() {
    // The fade list is refreshed only from a valid command, but the host hears of the change in
    // any case and finds out through GetKey whether the key is usable.
    if (key_ && UpdateKeyFromControls()) UpdateFadeTimeControls();
    FireKeyChange();
}

void CKeyConfigFrm::OnGroupsChange() {
    if (!key_) return;
    key_->groups1To8 = Byte(groups_.GetGroups1To8());
    key_->groups9To16 = Byte(groups_.GetGroups9To16());
}

void CKeyConfigFrm::OnSelChangeFadeTime() {
    if (!key_) return;
    const int index = fadeList_->currentIndex();
    if (index < 0) return;
    key_->modeFlags = index == kFadeAuto ? static_cast<std::uint8_t>(key_->modeFlags & ~kFadeFlag)
                                         : static_cast<std::uint8_t>(key_->modeFlags | kFadeFlag);
    // While no fade time applies, the fade byte belongs to the command and must not be
    // overwritten. auto_ is not touched here; UpdateKeyFromControls derives it from the list
    // later.
    if (fadeApplies_) key_->fadeTime = static_cast<std::uint8_t>(index);
}

void CKeyConfigFrm::FireKeyChange() {
    // Null once the form has begun to go down; the change then stays unreported.
    if (owner_ != nullptr) owner_->FireKeyChange();
}

}  // namespace strellion
