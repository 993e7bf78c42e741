/*
 * Lays out sixteen checkboxes from a table computed at compile time and converts between their
 * checked states and two bytes of group bits. state_ sits between the two: the setters write bits
 * into it and push it to the boxes, the getters pull the boxes into it and then pack the bits. A
 * click also pulls the boxes and then has the owner fire its event, while a setter never reaches
 * the owner.
 */
#include "controls/tessivane/groups_frm.h"

#include <QCheckBox>
#include <string_view>

#include "controls/common/dlu.h"
#include "controls/common/static_text.h"
#include "controls/tessivane/ctrl_groups_ui.h"

namespace tessivane {
namespace {

struct TemplateCheckBox {
    int id;
    std::string_view caption;
    int x, y, cx, cy;  // dialog units
};

constexpr int kFormWidthDlu = 112;
constexpr int kFormHeightDlu = 55;
constexpr int kBoxesPerRow = 4;
constexpr int kColumnStep = 30;
constexpr int kRowStep = 15;
constexpr int kBoxWidth = 22;
constexpr int kBoxHeight = 10;
constexpr std::array<std::string_view, kGroupCount> kCaptions{"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                                              "9", "10", "11", "12", "13", "14", "15", "16"};

constexpr std::array<TemplateCheckBox, kGroupCount> MakeTemplate() {
    std::array<TemplateCheckBox, kGroupCount> boxes{};
    for (int i = 0; i < kGroupCount; ++i) {
        // The column is the remainder and the row the quotient of i by 4: i = 6 gives id 307,
        // caption "7", x = 2 * 30 = 60 and y = 1 * 15 = 15.
        boxes[i] = {kFirstGroupBoxId + i,          kCaptions[i], (i % kBoxesPerRow) * kColumnStep,
                    (i / kBoxesPerRow) * kRowStep, kBoxWidth,    kBoxHeight};
    }
    return boxes;
}

// Template 208.
constexpr std::array<TemplateCheckBox, kGroupCount> kTemplate208 = MakeTemplate();
// Pins the last box: 301 + 15 = 316, x = 3 * 30, y = 3 * 15. With its size of 22 by 10 it ends at
// 112 and 55, exactly the form's edges.
static_assert(kTemplate208[15].id == 316 && kTemplate208[15].x == 90 && kTemplate208[15].y == 45);

constexpr std::size_t kGroupsPerByte = 8;

}  // namespace

CGroupsFrm::CGroupsFrm(CCtrlGroupsUI* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setObjectName(controls::TemplateChildName(kGroupsTemplateId));
    setMinimumSize(controls::DluSize(kFormWidthDlu, kFormHeightDlu));
    setAutoFillBackground(true);  // a form paints its own face over the control's placeholder
    for (std::size_t i = 0; i < kTemplate208.size(); ++i) {
        const TemplateCheckBox& row = kTemplate208[i];
        // The form is the Qt parent and deletes the boxes, so boxes_ holds plain pointers.
        auto* box = new QCheckBox(controls::Latin1(row.caption), this);
        box->setObjectName(controls::TemplateChildName(row.id));
        box->setGeometry(controls::DluRect(row.x, row.y, row.cx, row.cy));
        // Qt emits clicked for a click but not for setChecked, so UpdateData(false) causes no
        // event.
        connect(box, &QCheckBox::clicked, this, [this] { OnClickedGroup(); });
        boxes_[i] = box;
    }
}

void CGroupsFrm::OnInitialUpdate() { UpdateData(false); }

void CGroupsFrm::UpdateData(bool save) {
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        if (save) {
            state_[i] = boxes_[i]->isChecked() ? 1 : 0;
        } else {
            boxes_[i]->setChecked(state_[i] != 0);
        }
    }
}

void CGroupsFrm::SetByte(std::size_t first, std::uint8_t groups) {
    // Bit i belongs to state_[first + i]: SetByte(8, 0x05) checks groups 9 and 11.
    for (std::size_t i = 0; i < kGroupsPerByte; ++i) state_[first + i] = (groups >> i) & 1;
    UpdateData(false);
}

std::uint8_t CGroupsFrm::GetByte(std::size_t first) {
    // The boxes hold the truth here; without this pull the bits would come from the last push or
    // click.
    UpdateData(true);
    std::uint8_t groups = 0;
    for (std::size_t i = 0; i < kGroupsPerByte; ++i) {
        if (state_[first + i] != 0) groups = static_cast<std::uint8_t>(groups | (1u << i));
    }
    return groups;
}

void CGroupsFrm::SetGroups1To8(std::uint8_t groups) { SetByte(0, groups); }
void CGroupsFrm::SetGroups9To16(std::uint8_t groups) { SetByte(kGroupsPerByte, groups); }
std::uint8_t CGroupsFrm::GetGroups1To8() { return GetByte(0); }
std::uint8_t CGroupsFrm::GetGroups9To16() { return GetByte(kGroupsPerByte); }

void CGroupsFrm::EnableGroups(bool enable) {
    for (QCheckBox* box : boxes_) box->setEnabled(enable);
}

void CGroupsFrm::OnClickedGroup() {
    UpdateData(true);
    // A form made without an owner still takes clicks and keeps its states, but fires nothing.
    if (owner_ != nullptr) owner_->FireGroupsChange();
}

}  // namespace tessivane
