// The application services as the core reaches them: a stand-in until the
// shell installs its own, then the installed one.

#include <gtest/gtest.h>

#include "network/app_services.h"
#include "network/testing/fake_app_services.h"

namespace {

TEST(AppServices, StandInShowsNothingAndAnswersCancel) {
    ASSERT_FALSE(dynamic_cast<FakeAppServices*>(&GetApp()));
    IAppServices& app = GetApp();
    EXPECT_FALSE(app.BeginProgress(1));
    EXPECT_FALSE(app.IsOnline());
    EXPECT_EQ(app.AskUser("Retry?", "CorvalaQuorell", PromptButtons::RetryCancel, PromptIcon::Error),
              PromptChoice::Cancel);
    uint32_t value = 7;
    EXPECT_FALSE(app.GetDword(value, 13));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(app.GetDeviceWindowManager(), nullptr);
    EXPECT_EQ(app.GetNetwork(), nullptr);
}

TEST(AppServices, InstalledServicesAreReachedUntilRemoved) {
    {
        FakeAppServices fake;
        EXPECT_EQ(&GetApp(), &fake);
        fake.ScriptAnswer(PromptChoice::Retry);
        EXPECT_EQ(GetApp().AskUser("t", "c", PromptButtons::RetryCancel, PromptIcon::Error),
                  PromptChoice::Retry);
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
    SetReadCurveRequested(false);
}

}  // namespace
