// Run in a process of its own, as a user starts the program: nothing has looked a port name up
// before the application starts, and a name mapped in the per-user settings file must open.

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "network/serial_transport.h"
#include "platform/registry/registry.h"
#include "platform/serial/port_names.h"
#include "shell/app/corvala_quorell_app.h"
#include "shell/services/registry_manager.h"
#include "shell/tests/emulated_line.h"
#include "shell/tests/shell_fixture.h"
#include "tools/dali_emulator/emulator_process.h"

namespace shell {
namespace mapped_port_name_test {

class MappedPortNameTest : public testing::ShellTest {};

struct OnlineOutcome {
    bool finished = false;
    int result = -1;
    int detail = -1;
};

// Going online as the online/offline thread does, off the GUI thread, with the
// GUI thread's events processed meanwhile.
OnlineOutcome GoOnlineOffTheGuiThread(CCorvalaQuorellApp& app, const char* port) {
    OnlineOutcome outcome;
    std::atomic<bool> done{false};
    std::thread online([&] {
        outcome.result = app.GetNetwork()->GoOnline(1, port, GoOnlineMode::kAddressAndRead, outcome.detail);
        done.store(true);
    });
    outcome.finished = testing::ProcessUntil([&] { return done.load(); });
    online.join();
    return outcome;
}

TEST_F(MappedPortNameTest, ANameMappedInTheSettingsOpensAndGoOnlineDiscoversTheLine) {
    Install();
    BallastLine line(3);
    BuildUnaddressedLine(line, 4);
    dali_emulator::EmulatedInterface emu;
    ASSERT_TRUE(emu.Start());
    testing::ConnectToLine(emu, line);

    // The user's settings file maps COM11 to the interface's terminal.
    {
        const bool fresh = !std::filesystem::exists(dir_ / "user.reg");
        std::ofstream hive(dir_ / "user.reg", std::ios::app);
        if (fresh) hive << "Windows Registry Editor Version 5.00\r\n";
        hive << "\r\n[HKEY_CURRENT_USER\\Software\\Ostrel\\Quorell\\Serial Ports]\r\n"
             << "\"COM11\"=\"" << emu.SlavePath() << "\"\r\n";
    }
    platform::Registry::Instance().Reload();

    CCorvalaQuorellApp app(Installation(), &GetEngineFactory());
    app.SetOnlineOfflineTask([](CCorvalaQuorellApp&) {});
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_TRUE(CSerial::IsPortName("COM11"));
    const std::vector<std::string> offered = platform::SerialPortNames::Instance().OfferedNames();
    EXPECT_NE(std::find(offered.begin(), offered.end(), "COM11"), offered.end())
        << "the start-up list has it";

    const OnlineOutcome online = GoOnlineOffTheGuiThread(app, "COM11");
    ASSERT_TRUE(online.finished);
    EXPECT_EQ(online.result, GoOnlineResult::kDone);
    EXPECT_EQ(online.detail, 0);
    EXPECT_TRUE(app.GetNetwork()->IsOnline());
    EXPECT_EQ(CheckDiscovered(line, *app.GetNetwork()), "");
    app.ExitInstance();
}

// The README's walk, as a user does it: `dali-emulator --line 4 --map COM9` in a process of its
// own, the program online on COM9; the emulator stopped and started again on a new terminal; the
// program online on COM9 again, without a settings file edited by hand.
class Emulator : public dali_emulator::EmulatorProcess {
public:
    Emulator() : EmulatorProcess(DALI_EMULATOR_PATH, {"--line", "4", "--map", "COM9", "--quiet"}) {}
};

TEST_F(MappedPortNameTest, TheOnlineWalkWorksAgainWithTheEmulatorRestarted) {
    Install();
    CCorvalaQuorellApp app(Installation(), &GetEngineFactory());
    app.SetOnlineOfflineTask([](CCorvalaQuorellApp&) {});
    ASSERT_TRUE(app.InitInstance({}));
    const auto goOnline = [&app] {
        const OnlineOutcome online = GoOnlineOffTheGuiThread(app, "COM9");
        return online.finished && online.result == GoOnlineResult::kDone && online.detail == 0;
    };

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Emulator emulator;
        ASSERT_TRUE(emulator.Started());
        std::string saved;
        if (round == 2) {
            ASSERT_TRUE(app.GetRegistryManager().GetString(saved, kCommPort));
            EXPECT_EQ(saved, "COM9") << "the start-up dialog offers COM9 again";
        }
        const std::vector<std::string> offered = platform::SerialPortNames::Instance().OfferedNames();
        EXPECT_NE(std::find(offered.begin(), offered.end(), "COM9"), offered.end());
        app.GetRegistryManager().SetString("COM9", kCommPort);  // the start-up dialog's choice
        EXPECT_TRUE(goOnline()) << "online on the emulator's terminal of this round";
        EXPECT_TRUE(app.GetNetwork()->IsOnline());
        int detail = 0;
        (void)app.GetNetwork()->GoOnline(0, nullptr, 0, detail);
        EXPECT_EQ(emulator.Stop(), 0);
        ASSERT_TRUE(app.GetRegistryManager().GetString(saved, kCommPort));
        EXPECT_EQ(saved, "COM9") << "the emulator's exit takes back nothing of the program's";
    }
    app.ExitInstance();
}

}  // namespace mapped_port_name_test
}  // namespace shell
