// The network object reaches the application's windows on the GUI thread:
// progress and the save-failure box asked from a worker thread are shown on
// the registered GUI thread while it serves its wait.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "network/device_record.h"
#include "network/engine.h"
#include "network/testing/fake_app_services.h"
#include "platform/bridge/gui_bridge.h"
#include "platform/testing/run_while_serving.h"
#include "platform/storage/storage.h"
#include "platform/sync/event.h"

namespace gui_thread_test {

// Makes CDaliSubnet calls from a worker thread while the test thread plays the GUI thread, and
// checks through FakeAppServices what was shown and on which thread. SetUp registers the test
// thread with the GuiBridge, and RunWhileServing then runs the work while that thread serves its
// wait, for at most 20 seconds. TearDown ends the network before it sets the bridge headless.
constexpr std::uint32_t kWaitBoundMs = 20000;
constexpr std::uint32_t kRwx = platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE;
constexpr int kPanelType = 0x0106;

// An engine whose record cannot be written.
class UnsavableEngine : public CpDaliDeviceEngine {
public:
    explicit UnsavableEngine(uint8_t shortAddress) : CpDaliDeviceEngine(kPanelType, shortAddress, 32) {}
    // Withdrawn here and not left to the base class: once this destructor is done, virtual calls
    // no longer reach the overrides below.
    ~UnsavableEngine() override { WithdrawRequests(); }
    // Fails without touching the stream, so the save breaks at this engine whatever the storage
    // can do.
    int WriteRecord(platform::Stream*) override { return DeviceRecord::kStreamFailure; }
    int OnBusFrame(int, uint8_t, uint32_t, uint16_t, bool, bool) override { return 0; }
    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override {
        GetTransactionFrame(bits, frame, flag);
        return 0;
    }
};

class NetworkGuiThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
        platform::GuiBridge::Instance().RegisterGuiThread();  // the test thread
    }
    void TearDown() override {
        // This has to come before SetHeadless, because the join relies on this thread still
        // serving as the GUI thread.
        net.reset();  // joins the marshaller in a serving wait
        platform::GuiBridge::Instance().SetHeadless();
    }

    void RunWhileServing(const std::function<void()>& work) {
        EXPECT_EQ(platform::testing::RunWhileServing(work, kWaitBoundMs), platform::WaitResult::Signalled);
    }

    // Declared before net, which is given its address, so that it is destroyed after net.
    FakeAppServices app;
    std::unique_ptr<CDaliSubnet> net;
};

TEST_F(NetworkGuiThreadTest, ProgressFromAWorkerIsShownOnTheGuiThreadInOrder) {
    bool shown = false;
    RunWhileServing([&] {
        shown = net->BeginProgress(1);
        net->SetProgressRange(1, 0, 4, 4, "Searching");
        net->StepProgress(1, 1);
        net->SetProgressText(1, "Found 1");
        net->CompleteProgress(1);
        net->EndProgress(1);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(app.ProgressLog(), (std::vector<std::string>{"Begin 1", "Range 1 0 4 4 Searching", "Step 1 1",
                                                           "Text 1 Found 1", "Complete 1", "End 1"}));
    for (const std::thread::id& thread : app.ProgressThreads()) EXPECT_EQ(thread, std::this_thread::get_id());

    // With the GUI gone no window opens, and nobody waits for one.
    platform::GuiBridge::Instance().UnregisterGuiThread();
    // Nobody serves this thread, so the join would hang if BeginProgress waited for a window. It
    // must return false at once, and the log must keep its six entries.
    std::thread late([&] { EXPECT_FALSE(net->BeginProgress(1)); });
    late.join();
    EXPECT_EQ(app.ProgressLog().size(), 6u);
}

TEST_F(NetworkGuiThreadTest, TheSaveFailureBoxFromAWorkerIsShownOnTheGuiThread) {
    auto engine = std::make_unique<UnsavableEngine>(3);
    engine->SetSystem(net.get());
    // The slot number matches the engine's short address, 3.
    ASSERT_EQ(net->GetMainSet().ReplaceAt(3, std::move(engine)), 0);
    const auto path = std::filesystem::temp_directory_path() /
                      ("quorell-gui-thread-" + std::to_string(::getpid()) + ".dal");
    auto root = platform::CreateDocfile(path, platform::STGM_CREATE | kRwx);
    auto system = root->CreateStorage("System", kRwx);
    // The answer is laid down before the save starts, since the box is asked for in the middle of
    // WriteRecord.
    app.ScriptAnswer(PromptChoice::Ok);
    int result = 0;
    RunWhileServing([&] { result = net->WriteRecord(system.get()); });
    EXPECT_EQ(result, DeviceRecord::kStreamFailure);
    const auto questions = app.Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, "Save Failure");
    EXPECT_EQ(questions[0].thread, std::this_thread::get_id());
    // The inner storage is released before its root, and both before the file is removed.
    system.reset();
    root.reset();
    std::filesystem::remove(path);
}

}  // namespace gui_thread_test
