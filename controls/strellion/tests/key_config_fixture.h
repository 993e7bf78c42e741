#pragma once
// A host of KeyConfigUI that knows it only by its class id: Tessivane and Strellion registered
// into a temporary machine hive, the program's settings key seeded in the user hive, and the
// control driven through the program's wrapper with its KeyChange events counted.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "controls/common/control_site.h"
#include "controls/common/control_wrappers.h"
#include "controls/common/tests/host_test.h"
#include "platform/com/registration.h"

namespace strellion_test {

using namespace platform;

inline constexpr int kKeyConfigControlId = 1073;
// The program's own spelling of its settings key.
inline constexpr const char* kProgramKey = "Software\\Ostrel\\Quorell";

// The six values GetKey fills, and the type SetKey takes first.
struct Key {
    std::int16_t type = 1;
    std::int16_t modeFlags = 0;
    std::int16_t fadeTime = 0;
    std::int16_t destination = 0;
    std::int16_t command = 0;
    std::int16_t groups1To8 = 0;
    std::int16_t groups9To16 = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Key& k) {
    return out << "{type " << k.type << ", mode 0x" << std::hex << k.modeFlags << ", fade " << std::dec
               << k.fadeTime << ", dest 0x" << std::hex << k.destination << ", cmd " << std::dec << k.command
               << ", groups 0x" << std::hex << k.groups1To8 << " 0x" << k.groups9To16 << std::dec << "}";
}

class KeyConfigTest : public controls::testing::ModuleHostTest {
protected:
    void SetUp() override {
        ModuleHostTest::SetUp();
        host_ = std::make_unique<QWidget>();
        host_->resize(420, 330);
        host_->show();
    }
    void TearDown() override {
        keys_.Detach();
        site_.reset();
        host_.reset();
        ModuleHostTest::TearDown();
    }

    static void RegisterModules(bool withTessivane = true) {
        if (withTessivane) {
            ASSERT_EQ(RegisterModule(TESSIVANE_MODULE_PATH), S_OK);
        }
        ASSERT_EQ(RegisterModule(STRELLION_MODULE_PATH), S_OK);
    }

    // The program's settings key with "UserMode" as a REG_DWORD.
    static void SeedUserMode(std::uint32_t mode) {
        RegKey key;
        ASSERT_EQ(key.Create(RegKey(HKEY_CURRENT_USER), kProgramKey), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("UserMode", mode), ERROR_SUCCESS);
    }

    // KeyConfigUI by class id in the host, as template 1049 places it, its events counted.
    void Create(const QRect& rect = {0, 0, 400, 320}) {
        site_ = std::make_unique<controls::CControlSite>();
        ASSERT_EQ(site_->Create(controls::CLSID_KeyConfigUI, host_.get(), rect, kKeyConfigControlId), S_OK);
        ASSERT_EQ(site_->ConnectEvents([this](int, DISPID id, const std::vector<Variant>&) {
            if (id == 1) ++keyChanges_;
        }),
                  S_OK);
        ASSERT_EQ(keys_.Attach(*site_), S_OK);
    }

    void SetKey(const Key& k) {
        keys_.SetKey(k.type, k.modeFlags, k.fadeTime, k.destination, k.command, k.groups1To8, k.groups9To16);
    }
    // GetKey into outputs pre-set to fill; the type is not among them and is copied from type.
    Key GetKey(std::int16_t type = 1, std::int16_t fill = 0x1111) {
        Key k{type, fill, fill, fill, fill, fill, fill};
        keys_.GetKey(&k.modeFlags, &k.fadeTime, &k.destination, &k.command, &k.groups1To8, &k.groups9To16);
        return k;
    }

    // The windows: the control's, the form's page, and the hosted controls'.
    QWidget* Window() const { return site_->Window(); }
    template <class W = QWidget>
    W* Child(int id) const {
        W* w = Window()->findChild<W*>(QStringLiteral("id%1").arg(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    template <class W = QWidget>
    W* Inner(int hostedId, int id) const {
        W* w = Child(hostedId)->findChild<W*>(QStringLiteral("id%1").arg(id));
        EXPECT_NE(w, nullptr) << hostedId << "/" << id;
        return w;
    }
    QWidget* Address() const { return Child(211); }
    QWidget* Command() const { return Child(212); }
    QWidget* Groups() const { return Child(213); }
    QComboBox* FadeList() const { return Child<QComboBox>(454); }
    QRadioButton* Radio(int id) const { return Child<QRadioButton>(id); }
    // The group checkboxes as a mask, bit g - 1 for group g.
    int GroupBoxes() const {
        int mask = 0;
        for (int g = 1; g <= 16; ++g) {
            if (Inner<QCheckBox>(213, 300 + g)->isChecked()) mask |= 1 << (g - 1);
        }
        return mask;
    }
    // A user's pick in a list: the selection and the signal the control listens to.
    static void Pick(QComboBox* list, int index) {
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    static void Pick(QComboBox* list, const QString& text) { Pick(list, list->findText(text)); }

    // Once the widgets have settled their layouts (scroll bars among them).
    static void SavePicture(QWidget& widget, const QString& name) {
        QCoreApplication::processEvents();
        ModuleHostTest::SavePicture(widget, name);
    }

    std::unique_ptr<QWidget> host_;
    std::unique_ptr<controls::CControlSite> site_;
    controls::CKeyConfigUI keys_;
    int keyChanges_ = 0;
};

}  // namespace strellion_test
