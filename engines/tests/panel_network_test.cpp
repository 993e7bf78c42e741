// A panel and a few loads on a simulated line inside the real network object,
// served by its marshaller thread: a key press recalls a scene in the loads,
// a held key dims them on the firmware tick of the platform's timers, the
// panel's LEDs follow, and a panel removed while its key repeats is gone
// cleanly.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "engines/button_device_eng.h"
#include "engines/engine_factory.h"
#include "engines/load_device_eng.h"
#include "engines/tests/panel_harness.h"
#include "engines/testing/network_fixture.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_engine.h"
#include "network/transaction.h"
#include "platform/testing/wait_until.h"

namespace panel_network_test {

using platform::testing::WaitUntil;

using namespace std::chrono_literals;

constexpr uint8_t kPanelAddress = 20;

// A face whose LED word is read on the test thread while the marshaller sets it.
class AtomicFace : public LedFace<IButtonUI> {
public:
    void SetButtonModes(std::span<const uint16_t, 8>, uint16_t) override {}
    void SetPressTimes(int, int) override {}
    void Redraw() override {}
};

class PanelNetworkTest : public NetworkFixture<> {
protected:
    void SetUp() override {
        NetworkFixture::SetUp();
        ASSERT_TRUE(AnsweringLeds(loads));
        ASSERT_NE(panel = Make<CpButtonDeviceEng>(kPanelAddress, 263), nullptr);
    }

    CpLoadDeviceEng* loads[3] = {};
    CpButtonDeviceEng* panel = nullptr;
};

TEST_F(PanelNetworkTest, AKeyPressRecallsASceneInTheLoads) {
    // Scene 0 of loads 0 and 1 at 100, load 2 not in scene 0; all at 254.
    Send(0xA3, 100);
    Send(0x01, 64);
    Send(0x03, 64);
    Send(0xA3, 255);
    Send(0x05, 64);
    Send(0xFF, 5);
    for (CpLoadDeviceEng* load : loads) ASSERT_EQ(load->GetActualLevel(), 254);

    AtomicFace face;
    ASSERT_TRUE(panel->AttachWindow(&face));
    panel->KeyUp(0, false);  // factory scene key: GO TO SCENE 0 to broadcast
    ASSERT_TRUE(WaitUntil([&] { return loads[0]->GetActualLevel() == 100; }));
    ASSERT_TRUE(WaitUntil([&] { return loads[1]->GetActualLevel() == 100; }));
    EXPECT_EQ(Send(0x01, 160), 100);
    EXPECT_EQ(Send(0x05, 160), 254) << "not in scene 0";
    ASSERT_TRUE(WaitUntil([&] { return face.leds.load() == 0x0100; })) << "the scene key's LED";

    // The panel answers in the simulated line too.
    panel->SetReplyEmulation(true);
    EXPECT_EQ(Send(2 * kPanelAddress + 1, 145), 0xFF);
    panel->DetachWindow(&face);
}

TEST_F(PanelNetworkTest, AHeldKeyDimsOnTheFirmwareTick) {
    // Record 5 (position 4 of the 8-button panel): UP while held.
    const uint8_t record[4] = {5, 0, 0xFF, 1};
    ASSERT_TRUE(panel->SetBytes(32 + 6 * 5, 4, record));
    Send(0xFF, 100);
    auto onlooker = std::make_unique<FakeDeviceEngine>(DeviceTypeId::kUnrecognised, 30, 32);
    FakeDeviceEngine* seen = onlooker.get();
    ASSERT_EQ(net->GetMainSet().ReplaceAt(30, std::move(onlooker)), 0);
    seen->SetSystem(net.get());
    auto ups = [&] {
        int n = 0;
        for (const auto& f : seen->SeenFrames()) n += f.bits == 16 && f.frame == 0xFF01;
        return n;
    };
    panel->KeyHold(4);
    ASSERT_TRUE(WaitUntil([&] { return ups() >= 3; })) << "an UP at once and one on each tick: " << ups();
    panel->KeyUp(4, true);
    EXPECT_FALSE(panel->GetFirmwareState().tickRunning);
    EXPECT_EQ(panel->GetFirmwareState().transmitPlan, 0);
}

TEST_F(PanelNetworkTest, APanelRemovedWhileItsKeyRepeats) {
    const uint8_t record[4] = {5, 0, 0xFF, 1};
    ASSERT_TRUE(panel->SetBytes(32 + 6 * 5, 4, record));
    panel->KeyHold(4);
    ASSERT_TRUE(WaitUntil([&] { return panel->GetFirmwareState().tickRunning; }));
    std::this_thread::sleep_for(150ms);  // let a tick or two queue the panel
    ASSERT_EQ(net->GetMainSet().RemoveAt(kPanelAddress), 0);
    panel = nullptr;
    std::this_thread::sleep_for(150ms);  // a stale tick would reach a deleted engine
    EXPECT_EQ(Send(0x01, 160) < kAnswerNoReply, true) << "the network still serves";
}

// Keys pressed and held on one thread, the face attached and detached on
// another, while the marshaller thread sends the plans and the platform's
// timer ticks: everything settles, nothing is left running.
TEST_F(PanelNetworkTest, KeysFacesAndTicksFromSeveralThreads) {
    AtomicFace face;
    std::atomic<bool> stop{false};
    std::thread window([&] {
        while (!stop) {
            panel->AttachWindow(&face);
            panel->DetachWindow(&face);
        }
    });
    std::thread keys([&] {
        for (int i = 0; i < 120; ++i) {
            const int position = i % 8;
            if (i % 3 == 0) {
                panel->KeyHold(position);
                std::this_thread::sleep_for(i % 30 == 0 ? 120ms : 1ms);
                panel->KeyUp(position, true);
            } else {
                panel->KeyUp(position, false);
            }
        }
    });
    keys.join();
    stop = true;
    window.join();
    ASSERT_TRUE(WaitUntil([&] {
        const auto state = panel->GetFirmwareState();
        return state.transmitPlan == 0 && !state.tickRunning;
    }));
    EXPECT_EQ(Send(0x01, 160) < kAnswerNoReply, true);
}

}  // namespace panel_network_test
