#pragma once
// The form of AddressUI on template 207: the target radios, the short-address and group lists and
// their range labels, and the DALI address byte of the choice.

#include <QWidget>
#include <cstdint>
#include <optional>

class QComboBox;
class QLabel;
class QRadioButton;

namespace tessivane {

class CCtrlAddressUI;

inline constexpr int kAddressTemplateId = 207;
inline constexpr int kRadioSelected = 206;
inline constexpr int kRadioRam = 204;
inline constexpr int kRadioRaSa = 205;
inline constexpr int kRadioGroup = 202;
inline constexpr int kRadioAddress = 201;
inline constexpr int kRadioBroadcast = 203;
inline constexpr int kListAddress = 207;
inline constexpr int kListGroup = 208;
inline constexpr int kLabelAddress = 237;
inline constexpr int kLabelGroup = 238;
// No radio checked: the byte set cannot be shown in the mode.
inline constexpr int kNoTarget = 0;

inline constexpr int kDefaultMaxChannels = 63;
inline constexpr int kDefaultMaxGroups = 16;

class CAddressFrm final : public QWidget {
public:
    explicit CAddressFrm(QWidget* parent);

    // Broadcast, the first entry of both lists, both lists disabled.
    void OnInitDialog();
    void SetOwner(CCtrlAddressUI* owner) { owner_ = owner; }

    [[nodiscard]] std::int16_t GetAddressByte() const;
    void SetAddressByte(std::int16_t value);
    [[nodiscard]] std::int32_t AddressMode() const { return addressMode_; }
    void SetAddressMode(std::int32_t mode);
    [[nodiscard]] bool ControlEnable() const { return controlEnable_; }
    void SetControlEnable(bool on);
    void EnableControls(bool on);
    void SetMaxChannels(std::int32_t n);
    void SetMaxGroups(std::int32_t n);

    [[nodiscard]] int CurrentTarget() const { return target_; }

private:
    QRadioButton* Radio(int id) const;
    void SelectTarget(int id, bool fire);
    void OnSelChangeList();
    void FireAddressUIChange();
    static void FillList(QComboBox* list, QLabel* label, std::int32_t n);

    CCtrlAddressUI* owner_ = nullptr;
    int target_ = kRadioBroadcast;
    std::int32_t addressMode_ = 0;
    bool controlEnable_ = true;
    std::int32_t maxChannels_ = kDefaultMaxChannels;
    std::int32_t maxGroups_ = kDefaultMaxGroups;
    // A byte set that the radios or a list cannot show (bit 0 clear); it reads back as it was set
    // until a list entry or a target is chosen.
    std::int16_t unshownByte_ = 0;
    std::optional<std::int16_t> unlistedAddress_;
    std::optional<std::int16_t> unlistedGroup_;

    QComboBox* listAddress_ = nullptr;
    QComboBox* listGroup_ = nullptr;
    QLabel* labelAddress_ = nullptr;
    QLabel* labelGroup_ = nullptr;
};

}  // namespace tessivane
