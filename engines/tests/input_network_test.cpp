// An input unit and an EnOcean button module with a few loads on a simulated
// line inside the real network object, served by its marshaller thread: the
// edges of a unit in factory mode 3 recall a scene and the maximum level, a
// module's button switches the loads off, and a factory mode set while online
// resets the unit through the bus-history engine, never the whole line.

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "engines/enocean_eng.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/input_unit_eng.h"
#include "engines/load_device_eng.h"
#include "engines/testing/network_fixture.h"
#include "network/app_services.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "network/transaction.h"

namespace input_network_test {

constexpr uint8_t kUnitAddress = 20;
constexpr uint8_t kModuleAddress = 21;

class InputNetworkTest : public NetworkFixture<> {
protected:
    void SetUp() override {
        NetworkFixture::SetUp();
        app.network = net.get();
        SetApp(&app);
        ASSERT_TRUE(AnsweringLeds(loads));
        ASSERT_NE(unit = Make<CpInputUnitDeviceEng>(kUnitAddress, 270), nullptr);
        ASSERT_NE(module = Make<CpEnOceanDeviceEng>(kModuleAddress, 366), nullptr);
        unit->SetTickSource(&ticks);
        module->SetTickSource(&ticks);
    }
    void TearDown() override {
        NetworkFixture::TearDown();
        SetApp(nullptr);
    }
    int Level(int load) { return Send(static_cast<uint8_t>(2 * load + 1), 160); }
    bool HistoryHolds(int32_t frame) {
        const auto records = net->GetHistoryEngine()->GetRecords();
        return std::any_of(records.begin(), records.end(),
                           [&](const CHistoryRecord& r) { return r.bits == 16 && r.frame == frame; });
    }

    ManualTickSource ticks;
    CpLoadDeviceEng* loads[2] = {};
    CpInputUnitDeviceEng* unit = nullptr;
    CpEnOceanDeviceEng* module = nullptr;
};

TEST_F(InputNetworkTest, EdgesAndButtonsDriveTheLoads) {
    // Scene 0 of load 0 at 100, load 1 not in scene 0.
    Send(0xA3, 100);
    Send(0x01, 64);
    Send(0xA3, 255);
    Send(0x03, 64);
    Send(0xFF, 5);
    ASSERT_TRUE(unit->SetFactoryMode(237));
    EXPECT_FALSE(HistoryHolds(0x2920)) << "offline: no RESET";
    EXPECT_EQ(unit->GetInputState(0), 0);

    unit->KeyUp(0, false);  // closing edge: fade time, GO TO SCENE 0
    EXPECT_EQ(Level(0), 100);
    EXPECT_EQ(Level(1), 254);
    unit->KeyUp(0, false);  // opening edge: key 8 not used
    unit->KeyUp(7, false);  // closing edge of input 7: OFF
    EXPECT_EQ(Level(0), 0);
    EXPECT_EQ(Level(1), 0);
    unit->KeyUp(6, false);  // RECALL MAX LEVEL
    EXPECT_EQ(Level(0), 254);

    module->KeyUp(1, false);  // a Top is On module: button 1 is OFF
    EXPECT_EQ(Level(1), 0);
    module->KeyUp(0, false);
    EXPECT_EQ(Level(1), 254);
    EXPECT_EQ(ticks.ActiveCount(), 0u);
}

TEST_F(InputNetworkTest, AFactoryModeOnlineResetsOnlyTheUnit) {
    app.ShowOnlineStatus(true);
    Send(0x00, 100);  // load 0 at 100 (a RESET would bring it to 254)
    ASSERT_TRUE(unit->SetFactoryMode(236));
    Send(0x01, 160);
    EXPECT_TRUE(HistoryHolds((2 * kUnitAddress + 1) << 8 | 32)) << "RESET to the unit's short address";

    // A unit without a short address sends no RESET: it would be a broadcast.
    auto* other = Make<CpInputUnitDeviceEng>(22, 270);
    ASSERT_TRUE(other->SetShortAddress(22));
    ASSERT_TRUE(other->SetByte(15, 0xFF, true));
    ASSERT_TRUE(other->SetFactoryMode(237));
    EXPECT_EQ(net->GetHistoryEngine()->GetQueuedFrameCount(), 0u);
    Send(0x01, 160);
    EXPECT_FALSE(HistoryHolds(0xFF20));
    EXPECT_EQ(Level(0), 100) << "the loads were not reset";
    app.ShowOnlineStatus(false);
}

}  // namespace input_network_test
