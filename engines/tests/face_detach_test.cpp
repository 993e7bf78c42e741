// A panel engine and its face going at the same time on two threads: the
// engine's shutdown tells the face to forget it while the face's window is
// being destroyed. The face must outlive the engine's call into it, and the
// engine the face's call into it, with neither waiting for the other forever;
// the sanitizer builds run this too.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engines/button_device_eng.h"
#include "network/ui_interfaces.h"

namespace face_detach_test {

constexpr int kPanelType = 263;
constexpr uint8_t kAddress = 4;
constexpr int kRounds = 50;

// What the two threads record, kept apart from the face, which goes.
struct Race {
    std::mutex mutex;
    std::condition_variable changed;
    bool engineInsideFace = false;
    bool faceGoing = false;
    std::vector<std::string> log;

    void Record(const char* what) {
        std::lock_guard lock(mutex);
        log.emplace_back(what);
    }
    void Set(bool Race::*flag) {
        {
            std::lock_guard lock(mutex);
            this->*flag = true;
        }
        changed.notify_all();
    }
    void WaitFor(bool Race::*flag) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return this->*flag; });
    }
};

// A face like the device windows' faces. With `ownLock` it holds a lock of its
// own while it detaches, which its Attach(nullptr) takes as well (as the
// push-button face does); otherwise it detaches in one call.
class RacingFace final : public IButtonUI {
public:
    RacingFace(Race& race, bool ownLock) : race_(race), ownLock_(ownLock) {}
    ~RacingFace() override {
        race_.Set(&Race::faceGoing);
        if (ownLock_) {
            CpDaliDeviceEngine* engine = nullptr;
            bool beingForgotten = false;
            {
                std::lock_guard lock(lock_);
                engine = engine_.exchange(nullptr);
                if (engine) beingForgotten = engine->BeginDetachWindow(this);
            }
            if (beingForgotten) engine->FinishDetachWindow(this);
        } else if (CpDaliDeviceEngine* engine = engine_.exchange(nullptr)) {
            engine->DetachWindow(this);
        }
        race_.Record("face gone");
    }
    bool Bind(CpDaliDeviceEngine* engine) {
        engine_.store(engine);
        return engine->AttachWindow(this);
    }
    void Attach(IDeviceEngine* engine) override {
        if (engine) return;
        // The engine is inside the face: let the face start going, then
        // finish the call (with the face's own lock, when it has one).
        race_.Set(&Race::engineInsideFace);
        race_.WaitFor(&Race::faceGoing);
        std::this_thread::yield();
        if (ownLock_) {
            std::lock_guard lock(lock_);
            engine_.store(nullptr);
        } else {
            engine_.store(nullptr);
        }
        race_.Record("face told");
    }
    void SetCaptionText(const std::string&) override {}
    void UpdateToolTips(int) override {}
    void SetDeviceType(int) override {}
    void SetLedState(uint16_t) override {}
    void SetButtonModes(std::span<const uint16_t, 8>, uint16_t) override {}
    void SetPressTimes(int, int) override {}
    void Redraw() override {}

private:
    Race& race_;
    const bool ownLock_;
    std::mutex lock_;
    std::atomic<CpDaliDeviceEngine*> engine_{nullptr};
};

class FaceDetachTest : public ::testing::TestWithParam<bool> {};

TEST_P(FaceDetachTest, EngineShutdownAndFaceDestructionAtOnceAreClean) {
    for (int round = 0; round < kRounds; ++round) {
        Race race;
        auto engine = std::make_unique<CpButtonDeviceEng>(kPanelType, kAddress);
        auto face = std::make_unique<RacingFace>(race, GetParam());
        ASSERT_TRUE(face->Bind(engine.get()));

        std::thread engineThread([&] { engine.reset(); });
        std::thread faceThread([&] {
            race.WaitFor(&Race::engineInsideFace);
            face.reset();
        });
        engineThread.join();
        faceThread.join();

        // The face went only after the engine's call into it had returned.
        ASSERT_EQ(race.log, (std::vector<std::string>{"face told", "face gone"})) << "round " << round;
    }
}

// Either side alone: nothing waits.
TEST_P(FaceDetachTest, OneSideGoingAloneDoesNotWait) {
    Race race;
    {
        auto engine = std::make_unique<CpButtonDeviceEng>(kPanelType, kAddress);
        RacingFace face(race, GetParam());
        ASSERT_TRUE(face.Bind(engine.get()));
        race.Set(&Race::faceGoing);  // the face's Attach(nullptr) needs not wait for it
        engine.reset();
        EXPECT_EQ(race.log, std::vector<std::string>{"face told"});
    }
    Race alone;
    {
        auto engine = std::make_unique<CpButtonDeviceEng>(kPanelType, kAddress);
        {
            RacingFace face(alone, GetParam());
            ASSERT_TRUE(face.Bind(engine.get()));
        }
        EXPECT_EQ(alone.log, std::vector<std::string>{"face gone"}) << "the engine never called the face";
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, FaceDetachTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithOwnLock") : std::string("InOneCall");
                         });

}  // namespace face_detach_test
