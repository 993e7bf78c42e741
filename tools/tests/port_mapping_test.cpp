// dali-emulator --map as a user runs it beside the program: the emulator's
// mapping is the one value it adds and takes out again, the program's own
// settings survive the emulator's start and end, and a restarted emulator's
// new terminal is what the running program opens next.

#include "network/settings_keys.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/serial/port_names.h"
#include "tools/dali_emulator/emulator_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#ifndef DALI_EMULATOR_PATH
#error "DALI_EMULATOR_PATH names the dali-emulator executable"
#endif

namespace port_mapping_test {

using namespace platform;

constexpr const char* kQuorell = "Software\\Ostrel\\Quorell";

std::optional<std::string> Setting(const char* key, const char* name) {
    RegKey k;
    std::string value;
    if (k.Open(HKEY_CURRENT_USER, key) != ERROR_SUCCESS || k.QueryString(name, value) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

LSTATUS Store(const char* key, const char* name, const std::string& value) {
    RegKey k;
    if (const LSTATUS rc = k.Create(HKEY_CURRENT_USER, key); rc != ERROR_SUCCESS) return rc;
    return k.SetString(name, value);
}

// dali-emulator --map COM9 in a process of its own.
class Emulator : public dali_emulator::EmulatorProcess {
public:
    Emulator() : EmulatorProcess(DALI_EMULATOR_PATH, {"--map", "COM9", "--quiet"}) {}
};

class PortMappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorell-port-mapping-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("QUORELL_USER_HIVE", (dir_ + "/user.reg").c_str(), 1);
        Registry::Instance().Reload();
        SerialPortNames::Instance().SetSettingsKey(kSerialPortsSettingsKey);
    }
    void TearDown() override {
        SerialPortNames::Instance().SetSettingsKey({});
        Registry::Instance().Reload();
        unsetenv("QUORELL_USER_HIVE");
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

TEST_F(PortMappingTest, TheProgramsSettingsSurviveTheEmulatorAndARestartedEmulatorIsOpenedAnew) {
    ASSERT_EQ(Store(kQuorell, "Comm Port", "COM1"), ERROR_SUCCESS);
    std::string first;
    {
        Emulator emulator;
        ASSERT_FALSE(emulator.Terminal().empty()) << "the emulator did not start";
        first = emulator.Terminal();
        EXPECT_EQ(SerialPortNames::Instance().Resolve("COM9"), first) << "the mapping, seen at once";
        // The user goes online on COM9: the program saves its choices.
        ASSERT_EQ(Store(kQuorell, "Comm Port", "COM9"), ERROR_SUCCESS);
        ASSERT_EQ(Store(kQuorell, "UserMode", "2"), ERROR_SUCCESS);
        EXPECT_EQ(emulator.Stop(), 0);
    }
    EXPECT_EQ(Setting(kSerialPortsSettingsKey, "COM9"), std::nullopt) << "the mapping is taken out";
    EXPECT_EQ(Setting(kQuorell, "Comm Port"), "COM9") << "and nothing else is taken back";
    EXPECT_EQ(Setting(kQuorell, "UserMode"), "2");

    // Restarted on a new terminal while the program keeps running.
    Emulator again;
    ASSERT_FALSE(again.Terminal().empty());
    EXPECT_EQ(SerialPortNames::Instance().Resolve("COM9"), again.Terminal());
    EXPECT_EQ(Setting(kQuorell, "Comm Port"), "COM9") << "the next start offers COM9";
    ASSERT_EQ(Store(kQuorell, "Splitter", "260"), ERROR_SUCCESS);
    EXPECT_EQ(again.Stop(), 0);
    Registry::Instance().Reload();  // as the next run of the program reads the file
    EXPECT_EQ(Setting(kQuorell, "Splitter"), "260");
    EXPECT_EQ(Setting(kQuorell, "Comm Port"), "COM9");
    EXPECT_EQ(Setting(kSerialPortsSettingsKey, "COM9"), std::nullopt);
}

}  // namespace port_mapping_test
