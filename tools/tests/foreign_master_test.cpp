// Another master on the line: before a share of the program's frames it takes the line with a
// query of its own, which the interface reports instead of sending the program's frame. Going
// online repeats each displaced frame at once, without waiting out an acknowledgement that never
// comes, ends as on a quiet line, and the other master's frames reach the bus history.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/testing/ballast_line.h"
#include "network/dali_driver.h"
#include "network/dali_procedures.h"
#include "network/history_engine.h"
#include "tools/dali_emulator/emulator_process.h"
#include "tools/dali_emulator/foreign_master.h"
#include "tools/tests/emulated_line_test.h"

#ifndef DALI_EMULATOR_PATH
#error "DALI_EMULATOR_PATH names the dali-emulator executable"
#endif

namespace foreign_master_test {

class ForeignMasterTest : public EmulatedLineTest<> {
protected:
    ForeignMasterTest() : EmulatedLineTest(29) {}

    // The network, on a driver the test can ask about its waits.
    void MakeWatchedNetwork() {
        MakeNetwork();
        net->SetDriverFactory([this] {
            auto driver = std::make_unique<CpDaliDriver>();
            driver_ = driver.get();
            return driver;
        });
    }
    // Frames of the history that the program did not send.
    int ForeignInHistory() {
        IHistoryEngine* history = net->GetHistory();
        if (!history) return -1;
        int seen = 0;
        for (int32_t n = 0; n < history->GetRecordCount(); ++n) {
            CHistoryRecord record;
            CHistoryState state;
            if (history->GetRecord(n, record, state) && record.kind == 1 && record.sentByPC == 0) ++seen;
        }
        return seen;
    }

    CpDaliDriver* driver_ = nullptr;  // owned by the network while online
};

TEST_F(ForeignMasterTest, GoingOnlineRepeatsEveryDisplacedFrameWithoutWaiting) {
    BuildUnaddressedLine(line, 12);
    line.Add(0x5A0001, 3);  // a commissioned gear the other master polls
    line.SetForeignRate(0.10, 29);
    emu.SetForeignMaster(dali_emulator::ForeignMasterOf([this] { return &line; }));
    MakeWatchedNetwork();
    int detail = -1;
    ASSERT_EQ(net->GoOnline(1, "COM9", GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kDone);
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(CheckDiscovered(line, *net), "");
    EXPECT_TRUE(app.Questions().empty());
    ASSERT_GT(line.ForeignCount(), 20);
    ASSERT_NE(driver_, nullptr);
    EXPECT_EQ(driver_->GetFullWaitCount(), 0u) << "no acknowledgement waited out";
    EXPECT_GT(ForeignInHistory(), 0);
}

// The emulator program with the option, and in a line file.
TEST(ForeignMasterEmulatorTest, TheOptionAndTheLineFileSettingGiveTheLineAnotherMaster) {
    const std::string file = ::testing::TempDir() + "foreign_master_line.txt";
    {
        FILE* out = std::fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs("unaddressed 4\nforeign 0.2 7\n", out);
        std::fclose(out);
    }
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--line", "4", "--line-foreign", "0.2:7"},
          std::vector<std::string>{"--line-file", file}}) {
        SCOPED_TRACE(options.back());
        std::vector<std::string> quiet = options;
        quiet.push_back("--quiet");
        dali_emulator::EmulatorProcess emulator(DALI_EMULATOR_PATH, quiet);
        ASSERT_TRUE(emulator.Started());
        platform::SerialPortNames::Instance().Map("COM6", emulator.Terminal());
        FakeAppServices app;
        CDaliSubnet net(&GetEngineFactory());
        net.SetApplication(&app);
        CpDaliDriver* driver = nullptr;
        net.SetDriverFactory([&driver] {
            auto made = std::make_unique<CpDaliDriver>();
            driver = made.get();
            return made;
        });
        int detail = -1;
        ASSERT_EQ(net.GoOnline(1, "COM6", GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kDone);
        EXPECT_EQ(net.GetMainSet().GetCount(), 4);
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->GetFullWaitCount(), 0u);
        IHistoryEngine* history = net.GetHistory();
        ASSERT_NE(history, nullptr);
        int foreign = 0;
        for (int32_t n = 0; n < history->GetRecordCount(); ++n) {
            CHistoryRecord record;
            CHistoryState state;
            if (history->GetRecord(n, record, state) && record.kind == 1 && record.sentByPC == 0) ++foreign;
        }
        EXPECT_GT(foreign, 0) << "the other master's frames are in the history";
        net.OpenPort(nullptr);
        platform::SerialPortNames::Instance().Unmap("COM6");
    }
    std::remove(file.c_str());

    dali_emulator::EmulatorProcess wrong(DALI_EMULATOR_PATH, {"--line-foreign", "2", "--quiet"});
    EXPECT_FALSE(wrong.Started());
    EXPECT_EQ(wrong.Stop(), 2);
}

}  // namespace foreign_master_test
