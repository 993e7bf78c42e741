#pragma once

// The fixture of the forms' tests on a simulated network: a private registry
// with the control modules the forms take their controls from, a network of
// the engine factory's engines, its property window, the host and scripted
// message boxes; and how a test opens a form and works its children.

#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "platform/com/registration.h"
#include "platform/registry/tests/registry_fixture.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_config_base.h"
#include "views/tests/forms_test_support.h"

namespace views::testing {

template <class App = FakeAppServices>
class FormsOnNetworkTest : public platform::testing::RegistryTest {
protected:
    // The module paths the forms under test need registered.
    explicit FormsOnNetworkTest(std::initializer_list<const char*> modules) : modules_(modules) {}

    void SetUp() override {
        RegistryTest::SetUp();
        for (const char* module : modules_) ASSERT_EQ(platform::RegisterModule(module), platform::S_OK);
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
        container = std::make_unique<CConfigurationContainer>(&host);
    }
    void TearDown() override {
        container.reset();
        net.reset();
        RegistryTest::TearDown();
    }

    // The form the property window shows for the engine (a sub-device or a
    // scene of it when given).
    template <class Form>
    Form* OpenForm(CpDaliDeviceEngine* engine, int subDevice = -1, int scene = -1) {
        container->Open(engine, subDevice, nullptr, scene, false);
        EXPECT_TRUE(container->IsOpen());
        auto* form = dynamic_cast<Form*>(container->GetWindow()->GetForm());
        EXPECT_NE(form, nullptr);
        return form;
    }
    template <class W>
    static W* Get(CFormConfigBase* form, int id) {
        W* w = form->Child<W>(id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2)); }
    // Types a text into an edit as the user would.
    static void Type(QLineEdit* edit, const char* text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    App app;
    FakeFormHost host;
    ScriptedBoxes boxes;
    std::unique_ptr<CDaliSubnet> net;
    std::unique_ptr<CConfigurationContainer> container;

private:
    std::vector<const char*> modules_;
};

}  // namespace views::testing
