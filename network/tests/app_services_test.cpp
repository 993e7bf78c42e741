// The application services as the core reaches them: a stand-in until the
// shell installs its own, then the installed one; questions and progress on
// the GUI thread.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "network/app_services.h"
#include "network/engine.h"
#include "network/engine_manager.h"
#include "network/testing/fake_app_services.h"
#include "platform/bridge/gui_bridge.h"
#include "platform/testing/run_while_serving.h"
#include "platform/log/log.h"
#include "platform/sync/event.h"

namespace app_services_test {

constexpr std::uint32_t kWaitBoundMs = 20000;  // a hang fails the test instead of stopping it

TEST(AppServices, StandInShowsNothingAndAnswersCancel) {
    ASSERT_FALSE(dynamic_cast<FakeAppServices*>(&GetApp()));
    IAppServices& app = GetApp();
    EXPECT_FALSE(app.BeginProgress(1));
    EXPECT_FALSE(app.IsOnline());
    // Cancel is the answer that ends a retry loop when nobody is there to be asked.
    EXPECT_EQ(app.AskUser("Retry?", "CorvalaQuorell", PromptButtons::RetryCancel, PromptIcon::Error),
              PromptChoice::Cancel);
    uint32_t value = 7;
    EXPECT_FALSE(app.GetDword(value, 13));
    // A failed read must leave the caller's value alone, so a default put there beforehand
    // survives.
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(app.GetDeviceWindowManager(), nullptr);
    EXPECT_EQ(app.GetNetwork(), nullptr);
}

TEST(AppServices, InstalledServicesAreReachedUntilRemoved) {
    {
        // The inner scope matters: the fake's destructor takes it out of service, which the check
        // after the block relies on.
        FakeAppServices fake;
        EXPECT_EQ(&GetApp(), &fake);
        fake.ScriptAnswer(PromptChoice::Retry);
        EXPECT_EQ(GetApp().AskUser("t", "c", PromptButtons::RetryCancel, PromptIcon::Error),
                  PromptChoice::Retry);
        // The one scripted answer was used up by the call before, so the fake falls back to
        // Cancel.
        EXPECT_EQ(GetApp().AskUser("t", "c", PromptButtons::RetryCancel, PromptIcon::Error),
                  PromptChoice::Cancel);
        fake.SetSetting(13, 1);
        uint32_t value = 0;
        EXPECT_TRUE(GetApp().GetRegistryManager().GetDword(value, 13));
        EXPECT_EQ(value, 1u);
        GetApp().OnSystemEvent(5, 0);
        EXPECT_EQ(fake.SystemEvents().size(), 1u);
        ASSERT_NE(GetApp().GetDeviceWindowManager(), nullptr);
        GetApp().GetDeviceWindowManager()->RemoveDevice(4);
        EXPECT_EQ(fake.DeviceManager().Removed(), std::vector<int>{4});
    }
    EXPECT_FALSE(dynamic_cast<FakeAppServices*>(&GetApp()));
}

TEST(AppServices, ReadCurveFlag) {
    EXPECT_FALSE(ReadCurveRequested());
    SetReadCurveRequested(true);
    EXPECT_TRUE(ReadCurveRequested());
    // The flag belongs to no fixture, so it is put back for tests that run later in the same
    // process.
    SetReadCurveRequested(false);
}

// ---------------------------------------------------------------------------
// Questions reach the application on the GUI thread

class GuiThreadTest : public ::testing::Test {
protected:
    // The bridge is a single shared instance; without this reset a registered GUI thread would
    // carry over into the next test. It runs before the fixture's members are destroyed.
    void TearDown() override { platform::GuiBridge::Instance().SetHeadless(); }

    // The test thread plays the GUI thread.
    void BecomeGuiThread() { platform::GuiBridge::Instance().RegisterGuiThread(); }

    // Runs work on a thread of its own while this (GUI) thread is in a serving
    // wait for it, as a form waiting for a write would be.
    void RunWhileServing(const std::function<void()>& work) {
        // Signalled means the work ended within the bound; a question that never gets served shows
        // up here as a different result.
        EXPECT_EQ(platform::testing::RunWhileServing(work, kWaitBoundMs), platform::WaitResult::Signalled);
    }

    std::vector<std::string> LoggedBy(std::string_view module) {
        // The sink can be called from worker threads, so matching lines are copied out under the
        // same mutex that guards its writes.
        std::lock_guard lock(logMutex_);
        std::vector<std::string> lines;
        for (const auto& [m, text] : logged_)
            if (m == module) lines.push_back(text);
        return lines;
    }

    FakeAppServices app;
    std::mutex logMutex_;
    std::vector<std::pair<std::string, std::string>> logged_;
    // Declared last and so destroyed first: the sink is gone before the mutex and the vector its
    // lambda uses.
    platform::ScopedLogSink logSink_{
        [this](platform::LogLevel, std::string_view module, std::string_view text) {
            std::lock_guard lock(logMutex_);
            logged_.emplace_back(module, text);
        }};
};

TEST_F(GuiThreadTest, AQuestionFromAnotherThreadIsAskedOnTheGuiThreadWhileItServesAWait) {
    BecomeGuiThread();
    app.ScriptAnswer(PromptChoice::Retry);
    // Starts at Cancel while the script says Retry, so the later check passes only if the scripted
    // answer made its way back to the worker.
    PromptChoice answer = PromptChoice::Cancel;
    std::thread::id asker;
    RunWhileServing([&] {
        asker = std::this_thread::get_id();
        answer = PromptUser("Failed", "Quorell", PromptButtons::RetryCancel, PromptIcon::Error);
    });
    EXPECT_EQ(answer, PromptChoice::Retry);
    const auto questions = app.Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, "Failed");
    EXPECT_EQ(questions[0].caption, "Quorell");
    EXPECT_EQ(questions[0].buttons, PromptButtons::RetryCancel);
    EXPECT_EQ(questions[0].thread, std::this_thread::get_id());
    // Together with the check above it proves that the question changed threads, rather than being
    // asked where PromptUser was called.
    EXPECT_NE(questions[0].thread, asker);
}

TEST_F(GuiThreadTest, WithoutAGuiThreadOrOnItTheQuestionIsAskedDirectly) {
    std::thread::id asker;
    std::thread headless([&] {
        asker = std::this_thread::get_id();
        PromptUser("Headless", "Quorell", PromptButtons::Ok, PromptIcon::None);
    });
    // Joining before the GUI thread is registered ensures that the first question sees no GUI
    // thread, and fixes the order of the two recorded questions.
    headless.join();
    BecomeGuiThread();
    PromptUser("On the GUI thread", "Quorell", PromptButtons::Ok, PromptIcon::None);
    const auto questions = app.Questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].thread, asker);
    EXPECT_EQ(questions[1].thread, std::this_thread::get_id());
}

TEST_F(GuiThreadTest, WhenTheGuiIsGoneOrTheBoxFailsTheAnswerIsCancelAndItIsLogged) {
    BecomeGuiThread();
    // Registering and then unregistering is not the same as headless: here the question is
    // refused, while a headless bridge has it asked on the calling thread.
    platform::GuiBridge::Instance().UnregisterGuiThread();
    // Retry is scripted so that a question wrongly reaching the application would return Retry and
    // fail the check for Cancel.
    app.ScriptAnswer(PromptChoice::Retry);
    std::thread late([] {
        EXPECT_EQ(PromptUser("Too late", "Quorell", PromptButtons::RetryCancel, PromptIcon::Error),
                  PromptChoice::Cancel);
    });
    late.join();
    EXPECT_TRUE(app.Questions().empty());

    struct BrokenApp : FakeAppServices {
        PromptChoice AskUser(const std::string&, const std::string&, PromptButtons, PromptIcon) override {
            throw std::runtime_error("no display");
        }
    } broken;
    // Back to headless so that the box is tried directly on this thread; otherwise the departed
    // GUI would give Cancel before AskUser could throw.
    platform::GuiBridge::Instance().SetHeadless();
    EXPECT_EQ(PromptUser(broken, "Retry?", "Quorell", PromptButtons::RetryCancel, PromptIcon::Error),
              PromptChoice::Cancel);
    const auto lines = LoggedBy("app");
    // One line for each failure, in the order they happened: the refused question names its text,
    // the broken box its exception.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Too late"), std::string::npos);
    EXPECT_NE(lines[1].find("no display"), std::string::npos);
}

TEST_F(GuiThreadTest, TheMergeSetsFailureBoxFromAWorkerIsShownOnTheGuiThread) {
    // The factory throws a text instead of returning an engine, so creation fails whatever address
    // and type are asked for.
    CDeviceEngineManager manager(
        [](uint8_t, int, int, uint8_t) -> EnginePtr { throw kEngineCreateFailedText; });
    BecomeGuiThread();
    // Tells a call that came back with null from one that never returned, as made is null from the
    // start in both cases.
    bool returned = false;
    CpDaliDeviceEngine* made = nullptr;
    RunWhileServing([&] {
        made = manager.GetMergeSet().CreateEngineAt(7, 0x0106);
        returned = true;
    });
    EXPECT_TRUE(returned);
    EXPECT_EQ(made, nullptr);
    const auto questions = app.Questions();
    // Exactly one box: the failure is reported once, with the thrown text unchanged, and on this
    // thread although the worker caused it.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, kEngineCreateFailedText);
    EXPECT_EQ(questions[0].thread, std::this_thread::get_id());
}

}  // namespace app_services_test
