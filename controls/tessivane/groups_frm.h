#pragma once
// The form of GroupsUI on template 208: sixteen checkboxes "1".."16", four to a row; box 300 + n
// is group n.

#include <QWidget>
#include <array>
#include <cstdint>

class QCheckBox;

namespace tessivane {

class CCtrlGroupsUI;

inline constexpr int kGroupsTemplateId = 208;
inline constexpr int kGroupCount = 16;
inline constexpr int kFirstGroupBoxId = 301;

class CGroupsFrm final : public QWidget {
public:
    // owner fires the events; none for a form made on its own.
    CGroupsFrm(CCtrlGroupsUI* owner, QWidget* parent);

    // Pushes the states to the boxes (all unchecked at first).
    void OnInitialUpdate();
    void SetGroups1To8(std::uint8_t groups);
    void SetGroups9To16(std::uint8_t groups);
    [[nodiscard]] std::uint8_t GetGroups1To8();
    [[nodiscard]] std::uint8_t GetGroups9To16();
    void EnableGroups(bool enable);

private:
    // save true: boxes to states; false: states to boxes.
    void UpdateData(bool save);
    void OnClickedGroup();
    void SetByte(std::size_t first, std::uint8_t groups);
    [[nodiscard]] std::uint8_t GetByte(std::size_t first);

    CCtrlGroupsUI* owner_;
    std::array<std::int32_t, kGroupCount> state_{};
    std::array<QCheckBox*, kGroupCount> boxes_{};
};

}  // namespace tessivane
