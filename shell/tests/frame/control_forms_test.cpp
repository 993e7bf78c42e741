// Edit > Properties in the running program on the control devices and their
// keys: panels, a 92x panel, an EnOcean gateway and a PT2XX module inserted
// offline through the command table, each selected in the device tree, open
// their own forms with the control modules registered as the installation
// registers them.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/dali_subnet.h"
#include "network/engine_interfaces.h"
#include "resources/resource_ids.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/insert_commands.h"
#include "shell/frame/main_frame.h"
#include "shell/tests/control_modules.h"
#include "shell/tests/offline_frame_fixture.h"
#include "shell/trees/left_pane.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_config_base.h"

namespace shell {
namespace control_forms_test {

namespace T = views::FormTemplate;

constexpr int kInsertButtonPanel = 32823;  // 231 2 Button On/Off + IR
constexpr int kInsert92xPanel = 33086;     // 641 Pellavine Intensity
constexpr int kInsertGateway = 33065;      // 835 EnOcean Gateway
constexpr int kInsertModule = 33066;       // PT2XX Button Control Top is Off

class ControlFormsTest : public testing::OfflineFrameTest {
protected:
    void SetUp() override {
        OfflineFrameTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(testing::RegisterControlModules());
    }

    // A user's command: offered (enabled) and run through the frame's table.
    static void Command(CMainFrame& frame, int id) {
        CFrameCommands* commands = frame.GetFrameCommands();
        ASSERT_NE(commands, nullptr);
        ASSERT_TRUE(commands->GetState(id).enabled) << id;
        commands->Run(id);
        QCoreApplication::processEvents();
    }

    testing::MessageBoxRecorder boxes_;
};

TEST_F(ControlFormsTest, EditPropertiesOpensTheFormOfEachControlDeviceAndKey) {
    CMainFrame& frame = StartOffline({});
    CDaliSubnet* net = app_->GetNetwork();
    ASSERT_NE(net, nullptr);

    struct Row {
        const char* what;
        int insert;
        int subDevice;  // -1: the device itself
        int form;
    };
    const Row rows[] = {
        {"push-button panel", kInsertButtonPanel, -1, T::Common},
        {"92x panel", kInsert92xPanel, -1, T::Common},
        {"EnOcean gateway", kInsertGateway, -1, T::EnOceanGateway},
        {"PT2XX module", kInsertModule, -1, T::PT2XX},
        {"a key of the push-button panel", kInsertButtonPanel, 0, T::SubDevice},
        {"a key of the 92x panel", kInsert92xPanel, 0, T::SubDevice},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        frame.GetSplitter()->GetLeftPane()->GetTab()->SetLayout(CLeftPane::kDeviceLayout);
        std::vector<bool> before(CDaliSystem::kAddressCount);
        for (int a = 0; a < CDaliSystem::kAddressCount; ++a)
            before[a] = net->GetMainSet().GetAt(a) != nullptr;
        Command(frame, row.insert);
        frame.RefreshViews(false);
        QCoreApplication::processEvents();
        int address = -1;
        for (int a = 0; a < CDaliSystem::kAddressCount && address < 0; ++a) {
            if (!before[a] && net->GetMainSet().GetAt(a) != nullptr) address = a;
        }
        ASSERT_GE(address, 0) << "inserted";
        IDeviceEngine* engine = net->GetMainSet().EngineAt(address);
        ASSERT_EQ(engine->GetDeviceType(), FindInsertCommand(row.insert)->deviceType);

        frame.SelectTreeItemByKeys(-1, address, row.subDevice, -1);
        Command(frame, res::ID_EDIT_PROPERTIES);
        views::CConfigurationContainer& properties = frame.GetConfigurationContainer();
        ASSERT_TRUE(properties.IsOpen());
        EXPECT_EQ(properties.GetEngine(), engine);
        EXPECT_EQ(properties.GetSubDevice(), row.subDevice);
        views::CFormConfigBase* form = properties.GetWindow()->GetForm();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->TemplateId(), row.form);
        EXPECT_TRUE(form->isVisibleTo(properties.GetWindow()));
        for (const std::string& text : boxes_.Texts())
            EXPECT_EQ(text.find("Could not create"), std::string::npos) << text;
        EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{});
        if (row.form == T::SubDevice && row.insert == kInsertButtonPanel)
            testing::SaveScreenshot(*properties.GetWindow(), "properties_panel_key");
    }
}

}  // namespace control_forms_test
}  // namespace shell
