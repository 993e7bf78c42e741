#pragma once
// A host that knows Tessivane only by its class ids: a temporary machine hive, the module
// registered into it by path, and a form widget to embed the controls in.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QWidget>
#include <memory>
#include <vector>

#include "controls/common/control_site.h"
#include "controls/common/tests/host_test.h"
#include "platform/com/creation.h"
#include "platform/com/registration.h"

namespace tessivane_test {

using namespace platform;

// The class ids as a host writes them down, without the module's headers.
inline constexpr CLSID kGroupsUI = MakeGuid("{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}");
inline constexpr CLSID kGroupsUIPage = MakeGuid("{F38C4A9B-FF94-11D5-AB24-00C04F84276E}");
inline constexpr CLSID kDipSwitchUI = MakeGuid("{D3CB3C02-FF7F-11D5-AB24-00C04F84276E}");
inline constexpr CLSID kDipSwitchUIPage = MakeGuid("{F38C4A9E-FF94-11D5-AB24-00C04F84276E}");
inline constexpr CLSID kAddressUI = MakeGuid("{D3CB3BFA-FF7F-11D5-AB24-00C04F84276E}");
// A class of another module: never registered in these tests.
inline constexpr CLSID kKeyConfigUI = MakeGuid("{F012C0B5-0031-11D6-AB25-00C04F84276E}");
inline constexpr GUID kTessivaneLib = MakeGuid("{F38C4A92-FF94-11D5-AB24-00C04F84276E}");
inline constexpr IID kDGroupsUI = MakeGuid("{F38C4A99-FF94-11D5-AB24-00C04F84276E}");
inline constexpr IID kDGroupsUIEvents = MakeGuid("{F38C4A9A-FF94-11D5-AB24-00C04F84276E}");

inline constexpr int kGroupsControlId = 1210;
inline constexpr int kDipSwitchControlId = 1209;

struct Event {
    int controlId;
    DISPID id;
    std::vector<Variant> args;
};

class HostTest : public controls::testing::ModuleHostTest {
protected:
    void TearDown() override {
        sites_.clear();
        form_.reset();
        ModuleHostTest::TearDown();
    }

    static std::string ModulePath() { return TESSIVANE_MODULE_PATH; }

    void Register() { ASSERT_EQ(RegisterModule(ModulePath()), S_OK); }

    QWidget& Form() {
        if (!form_) {
            form_ = std::make_unique<QWidget>();
            form_->resize(420, 200);
        }
        return *form_;
    }

    // A control embedded in the form with its events recorded.
    controls::CControlSite& Embed(std::string_view classId, const QRect& rect, int controlId) {
        auto site = std::make_unique<controls::CControlSite>();
        EXPECT_EQ(site->Create(classId, &Form(), rect, controlId), S_OK) << classId;
        if (site->IsCreated()) {
            EXPECT_EQ(site->ConnectEvents([this](int id, DISPID dispid, const std::vector<Variant>& args) {
                events_.push_back({id, dispid, args});
            }),
                      S_OK);
        }
        sites_.push_back(std::move(site));
        return *sites_.back();
    }

    static Variant Get(controls::CControlSite& site, DISPID id, VARTYPE vt) {
        Variant v;
        EXPECT_EQ(site.GetProperty(id, vt, &v), S_OK) << "get " << id;
        return v;
    }
    static void Put(controls::CControlSite& site, DISPID id, VARTYPE vt, const Variant& v) {
        EXPECT_EQ(site.SetProperty(id, vt, v), S_OK) << "put " << id;
    }
    static QCheckBox* Box(controls::CControlSite& site, int id) {
        QCheckBox* box = site.Window()->findChild<QCheckBox*>(QStringLiteral("id%1").arg(id));
        EXPECT_NE(box, nullptr) << id;
        return box;
    }

    std::unique_ptr<QWidget> form_;
    std::vector<std::unique_ptr<controls::CControlSite>> sites_;
    std::vector<Event> events_;
};

// Tessivane registered and the form shown, as most tests begin.
class ShownFormTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        Register();
        Form().show();
    }
};

}  // namespace tessivane_test
