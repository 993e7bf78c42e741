#pragma once
// The form of CommonMapUI on template 101: serial number, scene-store delay with lock, infrared
// address group, "Disable IR" and the first infrared modifier's destination in a hosted AddressUI.

#include <QWidget>
#include <array>
#include <cstdint>

#include "controls/common/control_site.h"
#include "controls/common/control_wrappers.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace parvenne {

inline constexpr int kCommonMapTemplateId = 101;
inline constexpr int kLockId = 201;
inline constexpr int kSerialId = 203;
inline constexpr int kDelayListId = 205;
inline constexpr int kGroupListId = 206;
inline constexpr int kDelayLabelId = 208;
inline constexpr int kGroupLabelId = 209;
inline constexpr int kDestinationBoxId = 210;
inline constexpr int kDisableIRId = 211;
inline constexpr int kAddressUIId = 215;

inline constexpr std::size_t kSerialBytes = 3;

class CCommonMapFrm final : public QWidget {
public:
    explicit CCommonMapFrm(QWidget* parent);

    // Creates the hosted AddressUI by class id: false when it cannot be created.
    bool OnInitialUpdate();

    void SetSerialNumber(const std::array<std::uint8_t, kSerialBytes>& bytes);
    [[nodiscard]] std::array<std::uint8_t, kSerialBytes> GetSerialNumber() const;
    void SetIRAddressGroup(std::int16_t value);
    [[nodiscard]] std::int16_t GetIRAddressGroup() const;
    void SetSceneStoreDelayAndLock(std::int16_t value);
    [[nodiscard]] std::int16_t GetSceneStoreDelayAndLock() const;
    void SetIRFirstModifierDest(std::int16_t value);
    [[nodiscard]] std::int16_t GetIRFirstModifierDest() const;
    void SetDisableIR(bool on);
    [[nodiscard]] bool GetDisableIR() const;
    void EnableIRControls(bool show);

private:
    QLineEdit* serial_ = nullptr;
    QComboBox* groupList_ = nullptr;
    QComboBox* delayList_ = nullptr;
    QCheckBox* lock_ = nullptr;
    QCheckBox* disableIR_ = nullptr;
    QLabel* groupLabel_ = nullptr;
    QGroupBox* destinationBox_ = nullptr;
    controls::CControlSite addressSite_;
    controls::CAddressUI address_;
};

}  // namespace parvenne
