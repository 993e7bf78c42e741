/*
 * Holds the command, mode and fade settings as plain members beside the Qt widgets that show them,
 * and gives a host twelve properties and seven methods to reach them. Calls come in as Variants
 * through the dispatch map, while the clicked and selection handlers take the user's input. Fire
 * takes just an event id and the events declare no parameters, so a host reads the properties to
 * learn the new values. The plain members have their starting values before a window exists; the
 * widget pointers start null.
 */
#pragma once
// CommandUI: picks what a frame or a key sends from the key, full and special command lists
// and gives it to the host as command byte, mode flags and second command.

#include <QPointer>
#include <array>
#include <cstdint>
#include <string>

#include "controls/common/control_base.h"
#include "controls/tessivane/tessivane_typelib.h"

// Forward declarations are enough here because the class holds these widgets only through QPointer
// and raw pointers. Code that calls into a widget has to include its Qt header.
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tessivane {

class CCtrlCommandUI final : public controls::CControl<CCtrlCommandUI> {
public:
    CCtrlCommandUI();

    platform::Variant GetCommand();
    void SetCommand(const platform::Variant& value);
    platform::Variant GetDirectLevel();
    void SetDirectLevel(const platform::Variant& value);
    platform::Variant GetSpecialCommand();
    void SetSpecialCommand(const platform::Variant& value);
    platform::Variant GetMode17Bit();
    void SetMode17Bit(const platform::Variant& value);
    platform::Variant GetUserMode();
    void SetUserMode(const platform::Variant& value);
    platform::Variant GetSpecialCommandOnOff();
    void SetSpecialCommandOnOff(const platform::Variant& value);
    platform::Variant GetCommand17BitOnOff();
    void SetCommand17BitOnOff(const platform::Variant& value);
    platform::Variant GetModeFlags();
    void SetModeFlags(const platform::Variant& value);
    platform::Variant GetControlEnable();
    void SetControlEnable(const platform::Variant& value);
    platform::Variant GetFadeRate();
    void SetFadeRate(const platform::Variant& value);
    platform::Variant GetControlShow();
    void SetControlShow(const platform::Variant& value);
    platform::Variant GetExtendedGroups();
    void SetExtendedGroups(const platform::Variant& value);
    platform::Variant IsDirectLevel(std::span<platform::Variant> args);
    platform::Variant IsCommand17Bit(std::span<platform::Variant> args);
    platform::Variant IsSpecialCommand(std::span<platform::Variant> args);
    platform::Variant IsCommandSet(std::span<platform::Variant> args);
    platform::Variant SetDisplayText(std::span<platform::Variant> args);
    platform::Variant IsExtendedGroups(std::span<platform::Variant> args);
    platform::Variant AboutBox(std::span<platform::Variant> args);

    // The size is the twelve property pairs plus the seven methods, 12 + 7 = 19. A new entry needs
    // the size raised with it, and a size larger than the list would leave blank entries at the
    // end.
    static const std::array<controls::DispEntry<CCtrlCommandUI>, 19> kDispatchMap;
    static constexpr std::array<controls::EventEntry, 3> kEventMap{{
        {.id = dispid::command::kCommandChange, .name = "CommandChange"},
        {.id = dispid::command::kModeFlagsChange, .name = "ModeFlagsChange"},
        {.id = dispid::command::kAddressChange, .name = "AddressChange"},
    }};

protected:
    bool OnCreate(QWidget& window) override;
    void OnDraw(QPainter& painter, const QRect& bounds) override;

private:
    QComboBox* ActiveList() const;
    void FillCommandLists();
    static void SelectItemByCode(QComboBox* list, std::int32_t code);
    static std::int32_t CurrentCode(const QComboBox* list);
    void DecodeSelection(QComboBox* list, bool fire);
    void SetKeyMode(std::uint8_t k);
    void ShowValueField();
    void PutValueText();
    std::int32_t FieldNumber(const QLineEdit* field) const;
    void ValidateEdit(std::string& stored, QLineEdit* field, int minimum, int maximum);
    void UpdateLayout();
    void LayoutUserMode01(bool keys);
    void LayoutUserMode2();
    void EnableControls(bool on);
    void ShowControls(std::int32_t value);
    void Fire(platform::DISPID id);

    void OnSelChangeSpecialList();
    void OnClicked17Bit();
    void OnClickedSpecial();

    // QPointer doesn't own its widget and turns null by itself when the widget is deleted, so code
    // using one needs a null test, also before the widgets are made.
    QPointer<QComboBox> fullList_, keyList_, specialList_;
    QPointer<QCheckBox> specialBox_, bit17Box_;
    QPointer<QLineEdit> valueField_, specialValueField_;
    QPointer<QLabel> displayText_, commandCaption_, specialCaption_, valueLabel_;
    bool state17Bit_ = false;
    bool specialMode_ = false;
    std::string specialValueText_;
    std::string valueText_;
    bool controlEnable_ = true;
    std::int32_t userMode_ = 2;
    std::int32_t controlShow_ = 5;
    bool mode17Bit_ = false;
    // One byte, so it holds 0 to 255; a wider number cast to it keeps just its low 8 bits, as
    // 0x105 would become 0x05.
    std::uint8_t modeFlags_ = 0;
    std::string labelText_ = "Command";
    bool unrecognised_ = false;
    bool directLevel_ = false;
    bool extendedGroups_ = false;
    std::uint8_t fadeRate_ = 0;
};

}  // namespace tessivane
