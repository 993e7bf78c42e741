// The insert, presets, identify, recall and load-status commands through the
// real driver and serial transport against the emulated interface on a
// pseudo-terminal, whose line holds simulated control gear.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/engine_factory.h"
#include "engines/load_device_eng.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "platform/serial/port_names.h"
#include "shell/dialogs/identify_procedure.h"
#include "shell/frame/insert_commands.h"
#include "shell/services/network_guards.h"
#include "shell/frame/scene_commands.h"
#include "shell/tests/emulated_line.h"
#include "shell/tests/fake_selection.h"

namespace shell {
namespace scene_commands_pty_test {

using dali_emulator::EmulatedInterface;

// StartOnPort sets the emulated interface up under this name, GoOnline opens it and TearDown
// unmaps it, so the three have to use the same one.
constexpr const char* kPort = "COM8";
constexpr int kTypeLed = 6;

using testing::FakeSelection;

// Answers yes to each question, so the presets go straight on to the line, and keeps messages and
// identify requests for the test to look at. IsOnline asks the network itself, so it turns false
// once a failing interface has taken the network offline.
class Host final : public ICommandHost {
public:
    explicit Host(CDaliSystem& network) : network_(network) {}
    CDaliSystem* GetNetwork() override { return &network_; }
    bool IsOnline() override { return network_.IsOnline(); }
    int GetUserMode() override { return 0; }
    bool Confirm(const std::string&) override { return true; }
    void ShowMessage(const std::string& text, PromptIcon) override { messages.push_back(text); }
    // Records the request instead of showing a dialog; the identify test then runs
    // CIdentifyProcedure itself with the recorded type and address.
    void RunIdentifyDialog(int type, int address) override { identified.push_back({type, address}); }

    std::vector<std::string> messages;
    std::vector<std::pair<int, int>> identified;

private:
    CDaliSystem& network_;
};

class SceneCommandsPtyTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body but still runs TearDown, which copes because
    // resetting an empty unique_ptr does nothing.
    void SetUp() override {
        ASSERT_TRUE(testing::StartOnPort(emu_, line_, kPort));
        net_ = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net_->SetApplication(&app_);
        host_ = std::make_unique<Host>(*net_);
    }
    void TearDown() override {
        // The host holds a reference to the network, so it goes first; the network goes before the
        // port name it went online with is unmapped.
        host_.reset();
        net_.reset();
        platform::SerialPortNames::Instance().Unmap(kPort);
    }
    void GoOnline() {
        int detail = -1;
        ASSERT_EQ(net_->GoOnline(1, kPort, GoOnlineMode::kReadOnly, detail), 0);
        ASSERT_TRUE(net_->IsOnline());
    }
    int AbortEvents() const {
        int n = 0;
        for (const auto& [code, param] : app_.SystemEvents()) n += code == ::SystemEvent::Aborted ? 1 : 0;
        return n;
    }
    // Group 0 is the "Ungrouped" entry and -1 stands for no scene value; the address counts from
    // 0.
    static SelectedItem Device(IDeviceEngine* e, int address) {
        return {SelectionTree::Group, SelectionKind::Device, e, 0, -1, address};
    }

    FakeAppServices app_;
    BallastLine line_{7};
    EmulatedInterface emu_;
    std::unique_ptr<CDaliSubnet> net_;
    std::unique_ptr<Host> host_;
    FakeSelection selection_;
};

TEST_F(SceneCommandsPtyTest, InsertSkipsAnAddressWhereADeviceAnswers) {
    line_.Add(0x111111, 0);
    GoOnline();
    // Put on the line after going online, so the network has no engine for it. Address 0 is
    // skipped because of its engine, 1 because gear answers there, and 2 is the first that is free
    // both ways.
    line_.Add(0x222222, 1);
    const InsertOutcome out = InsertDevice(*host_, &selection_, kTypeLed);
    EXPECT_EQ(out.result, InsertResult::kInserted);
    EXPECT_EQ(out.shortAddress, 2);
    ASSERT_NE(out.engine, nullptr);
    EXPECT_EQ(out.engine->IsMissing(), 1);
    // The search finds address 1 answered but makes no engine for it.
    EXPECT_EQ(net_->GetMainSet().GetAt(1), nullptr);
}

TEST_F(SceneCommandsPtyTest, PresetsReachTheLine) {
    line_.Add(0x111111, 4);
    line_.Add(0x222222, 9);
    GoOnline();
    // Both loads are listed under "Ungrouped", so the presets go to them one by one. Gear(0) and
    // Gear(1) follow the order of Add, and scene index 0 is scene 1.
    selection_.groups[0] = {Device(net_->GetMainSet().EngineAt(4), 4),
                            Device(net_->GetMainSet().EngineAt(9), 9)};
    selection_.selected = {{SelectionTree::Group, SelectionKind::Group, nullptr, 0}};
    StoreScenePresets(*host_, selection_);
    for (std::size_t g = 0; g < 2; ++g) {
        EXPECT_EQ(line_.Gear(g).GetSceneLevel(0), 254) << g;
        EXPECT_EQ(line_.Gear(g).GetSceneLevel(1), 243) << g;
        EXPECT_EQ(line_.Gear(g).GetSceneLevel(2), 229) << g;
        EXPECT_EQ(line_.Gear(g).GetSceneLevel(3), 203) << g;
    }
}

TEST_F(SceneCommandsPtyTest, IdentifyRefusesUnitsWithoutAnLedAndFlashesABallast) {
    line_.Add(0x111111, 3);
    GoOnline();
    int address = 10;
    // The four refused types get engines at 10 to 13, away from the ballast at 3.
    for (int type : {271, 365, 366, 0xFFFE}) {
        IDeviceEngine* engine = nullptr;
        net_->ReadDeviceAt(address, false, type, &engine, false);
        ASSERT_NE(engine, nullptr) << type;
        selection_.selected = {Device(engine, address++)};
        Identify(*host_, selection_);
    }
    EXPECT_EQ(host_->messages.size(), 4u);
    EXPECT_TRUE(host_->identified.empty());

    IDeviceEngine* ballast = net_->GetMainSet().EngineAt(3);
    ASSERT_NE(ballast, nullptr);
    selection_.selected = {Device(ballast, 3)};
    Identify(*host_, selection_);
    ASSERT_EQ(host_->identified.size(), 1u);

    // Drops the traffic so far, so the counts below cover the procedure alone. 0x07 is the address
    // byte of short address 3: 3 * 2 + 1.
    line_.ClearLog();
    CIdentifyProcedure identify(net_.get());
    identify.SetDeviceType(host_->identified[0].first);
    identify.SetShortAddress(host_->identified[0].second);
    ASSERT_EQ(identify.Open(), std::nullopt);
    EXPECT_TRUE(identify.Tick());
    identify.Finish();
    // Configuration commands go out twice; scene 16 is read, read back after
    // the level is kept in it, and stored back after GO TO SCENE 16; the
    // level is read before the store and after the recall.
    EXPECT_EQ(line_.Count(0x07, 0x21), 2u);
    EXPECT_EQ(line_.Count(0x07, 0x4F), 4u);
    EXPECT_EQ(line_.Count(0x07, 0x06), 1u);
    EXPECT_EQ(line_.Count(0x07, 0x1F), 1u);
    EXPECT_EQ(line_.Count(0x07, 0xBF), 3u);
    EXPECT_EQ(line_.Count(0x07, 0xA0), 2u);
    EXPECT_EQ(identify.GetSceneProblem(), std::nullopt);
    EXPECT_EQ(line_.Gear(0).GetSceneLevel(15), 255);
}

TEST_F(SceneCommandsPtyTest, AnInterfaceFallingSilentInRecallLeavesTheProgramRunningOffline) {
    line_.Add(0x111111, 4);
    GoOnline();
    // Scripted before the interface stops answering, so that a question raised by the failure
    // finds its answer waiting.
    app_.ScriptAnswer(PromptChoice::Cancel);
    emu_.SetAnswering(false);
    // Two groups, so the command still has work left when the first one fails.
    selection_.selected = {{SelectionTree::Group, SelectionKind::Group, nullptr, 1},
                           {SelectionTree::Group, SelectionKind::Group, nullptr, 2}};
    RecallScene(*host_, selection_, 3);
    EXPECT_GE(AbortEvents(), 1);
    EXPECT_FALSE(net_->IsOnline());
    // The rest runs offline against the simulated devices.
    RecallScene(*host_, selection_, 3);
}

TEST_F(SceneCommandsPtyTest, AnInterfaceFallingSilentInCheckLoadStatusLeavesTheProgramRunningOffline) {
    line_.Add(0x111111, 4);
    GoOnline();
    app_.ScriptAnswer(PromptChoice::Cancel);
    emu_.SetAnswering(false);
    CheckLoadStatus(*net_);
    EXPECT_GE(AbortEvents(), 1);
    EXPECT_FALSE(net_->IsOnline());
    // The abort must not leave the network with its events suspended.
    EXPECT_FALSE(net_->AreEventsSuspended());
}

}  // namespace scene_commands_pty_test
}  // namespace shell
