// Multisensors and loads on the simulated line inside the real network object,
// served by its marshaller thread: presence switches the loads on, absence
// dims them and a second absence switches them off; linked sensors wait for
// each other; the factory records store the loads' level as scene 15 at
// absence. No sleeps: each step is followed by own transactions of the test,
// which the marshaller serves after the sensor's queued turns.

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "dali/dali_helpers.h"
#include "engines/engine_factory.h"
#include "engines/load_device_eng.h"
#include "engines/multisensor_eng.h"
#include "engines/testing/network_fixture.h"
#include "engines/testing/sensor_records.h"
#include "network/dali_subnet.h"
#include "network/errors.h"
#include "network/transaction.h"

namespace sensor_network_test {

constexpr int kLoads = 3;
using DaliCmd::kQueryActualLevel;
constexpr uint8_t kQueryScene15 = DaliCmd::kQuerySceneLevel + 15;

class SensorNetworkTest : public NetworkFixture<> {
protected:
    void SetUp() override {
        NetworkFixture::SetUp();
        ASSERT_TRUE(AnsweringLeds(loads));
    }

    CpMultisensorDeviceEng* AddSensor(uint8_t address) { return Make<CpMultisensorDeviceEng>(address, 268); }

    // A transaction refused while the sensors' turns fill the queue is sent
    // again once the marshaller has had time to drain it.
    int SendRetrying(uint8_t a, uint8_t d) {
        constexpr auto kPatience = std::chrono::seconds(30);
        constexpr auto kBackOff = std::chrono::milliseconds(1);
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            try {
                return Send(a, d);
            } catch (const TransactionAborted&) {
                if (std::chrono::steady_clock::now() > giveUp) throw;
                std::this_thread::sleep_for(kBackOff);
            }
        }
    }
    // The sensor's turns queued so far are served before each of these.
    void Settle() {
        constexpr int kRounds = 6;
        for (int i = 0; i < kRounds; ++i) SendRetrying(0x01, kQueryActualLevel);
    }
    int Level(int load) { return SendRetrying(static_cast<uint8_t>(2 * load + 1), kQueryActualLevel); }
    static int State(const CpMultisensorDeviceEng* s) { return s->GetOccupancyState().sensorState; }

    CpLoadDeviceEng* loads[kLoads] = {};
};

TEST_F(SensorNetworkTest, PresenceSwitchesTheLoadsOnAndAbsenceOff) {
    CpMultisensorDeviceEng* sensor = AddSensor(20);
    ASSERT_TRUE(UseLevelRecords(*sensor));
    Send(0xFF, 0);
    Settle();
    for (int a = 0; a < kLoads; ++a) ASSERT_EQ(Level(a), 0);
    // The switch-off seen holds the sensor; absence then leaves it vacant.
    ASSERT_EQ(State(sensor), CpMultisensorPicWrapper::kSwitchOffHold);
    sensor->SimulateAbsence();
    Settle();
    ASSERT_EQ(State(sensor), CpMultisensorPicWrapper::kVacant);

    sensor->SimulatePresence();
    Settle();
    EXPECT_EQ(State(sensor), CpMultisensorPicWrapper::kOccupied);
    for (int a = 0; a < kLoads; ++a) EXPECT_EQ(Level(a), 254) << a;

    sensor->SimulateAbsence();
    Settle();
    EXPECT_EQ(State(sensor), CpMultisensorPicWrapper::kSecondHold);
    const int minLevel = Level(0);
    EXPECT_GT(minLevel, 0);
    EXPECT_LT(minLevel, 254) << "the presence-min event dims the loads";

    sensor->SimulateAbsence();
    Settle();
    for (int a = 0; a < kLoads; ++a) EXPECT_EQ(Level(a), 0) << a;
    // The sensor's own OFF starts the hold after a switch-off.
    EXPECT_EQ(State(sensor), CpMultisensorPicWrapper::kSwitchOffHold);
    sensor->SimulatePresence();
    Settle();
    EXPECT_EQ(Level(1), 0) << "a re-trigger during the hold sends nothing";
}

TEST_F(SensorNetworkTest, LinkedSensorsKeepTheLoadsOnUntilBothAreVacant) {
    CpMultisensorDeviceEng* a = AddSensor(20);
    CpMultisensorDeviceEng* b = AddSensor(21);
    ASSERT_TRUE(UseLevelRecords(*a));
    ASSERT_TRUE(UseLevelRecords(*b));
    a->SimulatePresence();
    Settle();
    b->SimulatePresence();
    Settle();
    ASSERT_EQ(State(a), CpMultisensorPicWrapper::kOccupied);
    ASSERT_EQ(State(b), CpMultisensorPicWrapper::kOccupied);
    EXPECT_EQ(Level(0), 254);

    a->SimulateAbsence();
    Settle();
    EXPECT_EQ(Level(0), 254) << "b is still occupied";
    EXPECT_TRUE(a->GetOccupancyState().linkedVacant);

    b->SimulateAbsence();
    Settle();
    EXPECT_LT(Level(0), 254);
    EXPECT_EQ(State(b), CpMultisensorPicWrapper::kSecondHold);
    EXPECT_EQ(State(a), CpMultisensorPicWrapper::kVacant) << "a saw b's presence-min event";
}

TEST_F(SensorNetworkTest, AbsenceStoresTheLoadsLevelAsScene15) {
    CpMultisensorDeviceEng* sensor = AddSensor(20);  // factory records
    sensor->SimulatePresence();
    Settle();
    Send(0xFE, 200);  // the user sets the loads
    Settle();
    ASSERT_EQ(Level(2), 200);
    sensor->SimulateAbsence();
    Settle();
    for (int a = 0; a < kLoads; ++a)
        EXPECT_EQ(Send(static_cast<uint8_t>(2 * a + 1), kQueryScene15), 200) << a;
}

TEST_F(SensorNetworkTest, LinkedSensorsDrivenFromTwoThreadsWhileTheLineRuns) {
    CpMultisensorDeviceEng* a = AddSensor(20);
    CpMultisensorDeviceEng* b = AddSensor(21);
    ASSERT_TRUE(UseLevelRecords(*a));
    ASSERT_TRUE(UseLevelRecords(*b));
    constexpr int kRounds = 200;
    auto drive = [](CpMultisensorDeviceEng* sensor) {
        for (int i = 0; i < kRounds; ++i) {
            sensor->SimulatePresence();
            sensor->SimulateAbsence();
            (void)sensor->GetOccupancyState();
        }
    };
    int refused = 0;
    std::thread first(drive, a);
    std::thread second(drive, b);
    for (int i = 0; i < kRounds; ++i) {
        try {
            Send(0x01, kQueryActualLevel);
        } catch (const TransactionAborted&) {
            // The sensors' turns may fill the queue for a moment: refused.
            ++refused;
        }
    }
    first.join();
    second.join();
    RecordProperty("refused", refused);
    Settle();
    // Both end in a state of the cycle, and a last presence switches the loads on.
    for (auto* sensor : {a, b}) {
        const int state = State(sensor);
        EXPECT_GE(state, CpMultisensorPicWrapper::kVacant);
        EXPECT_LE(state, CpMultisensorPicWrapper::kPresenceOffPending);
    }
    SendRetrying(0xFF, 0);
    a->SimulateAbsence();
    b->SimulateAbsence();
    Settle();
    a->SimulatePresence();
    Settle();
    EXPECT_EQ(Level(0), 254);
}

}  // namespace sensor_network_test
