// The loads' status and level after going online and after Refresh on a
// commissioned line that loses answers: what the views are told is checked
// against what each gear holds. A lost answer is asked again; a gear that
// stays silent is told as not answering (256) at its last known level, never
// as a lamp failure or as off.

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dali/dali_helpers.h"
#include "engines/load_device_eng.h"
#include "engines/testing/ballast_line.h"
#include "engines/testing/network_fixture.h"
#include "network/dali_procedures.h"
#include "network/dali_subnet.h"
#include "network/ui_interfaces.h"
#include "platform/testing/stress_rounds.h"

namespace load_status_noisy_test {

constexpr uint8_t kConnect = 1;
constexpr int kGearCount = 30;
constexpr uint16_t kNoAnswer = 256;

// What a load view is told: the last status and level.
class Recorder : public CLoadInterfaceUI {
public:
    void OnLevelChanged(uint16_t, int level) override {
        std::lock_guard lock(mutex_);
        level_ = level;
    }
    int GetDragLevel(uint16_t) override { return 0; }
    int AddEngine(ILoadEngine*) override { return 2; }
    void OnNameChanged(uint16_t, const char*, bool) override {}
    void OnStatusChanged(uint16_t, uint16_t status) override {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    void OnEngineGone(ILoadEngine*) override {
        std::lock_guard lock(mutex_);
        gone_ = true;
    }
    int Level() const {
        std::lock_guard lock(mutex_);
        return level_;
    }
    uint16_t Status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }
    bool Gone() const {
        std::lock_guard lock(mutex_);
        return gone_;
    }

private:
    mutable std::mutex mutex_;
    int level_ = -1;
    uint16_t status_ = 0;
    bool gone_ = false;
};

struct Tally {
    int failed = 0;  // shown as a lamp failure
    int off = 0;     // shown off while the gear is on
    int wrong = 0;   // shown at another level than the gear's
    int silent = 0;  // shown as not answering
    int absent = 0;  // no engine at the gear's address (counted only where asked)
    Tally& operator+=(const Tally& t) {
        failed += t.failed;
        off += t.off;
        wrong += t.wrong;
        silent += t.silent;
        absent += t.absent;
        return *this;
    }
};

class LoadStatusNoisyTest : public NetworkFixture<> {
protected:
    // A commissioned line: gear at short addresses 0..n-1, each with its own
    // configuration; a few off, the rest at levels of their own.
    void NewLine(uint32_t seed) {
        net.reset();
        line = std::make_unique<BallastLine>(seed);
        for (int i = 0; i < kGearCount; ++i) {
            const std::size_t g =
                line->Add(0x100000u + 0x1357u * static_cast<uint32_t>(i + 1), static_cast<uint8_t>(i));
            line->WithGear(g, [i](CpLoadDeviceEng& gear) {
                ConfigureGear(gear, i + 3);
                gear.SetActualLevel(i % 7 == 0 ? 0 : 100 + i * 3);
            });
        }
        OpenOn(*line);
    }

    // A new line gone online without losses: the load engine at the address,
    // null when going online failed.
    CpLoadDeviceEng* OnlineLoad(uint32_t seed, int address) {
        NewLine(seed);
        int detail = 0;
        const int result = net->GoOnline(kConnect, "SIM", GoOnlineMode::kAddressAndRead, detail);
        EXPECT_EQ(result, GoOnlineResult::kDone) << "seed " << seed << " detail " << detail;
        if (result != GoOnlineResult::kDone) return nullptr;
        return dynamic_cast<CpLoadDeviceEng*>(net->GetMainSet().GetAt(address));
    }

    // What the views of the engine at each gear's address were told, and the
    // engine itself, against the gear.
    Tally Judge(const char* step, uint32_t seed) {
        Tally t;
        for (std::size_t g = 0; g < line->Size(); ++g) {
            const int address = line->ShortAddress(g);
            int held = 0;
            line->WithGear(g, [&](CpLoadDeviceEng& gear) { held = gear.GetActualLevel(); });
            auto* engine = dynamic_cast<CpLoadDeviceEng*>(net->GetMainSet().GetAt(address));
            if (engine == nullptr) {
                if (countAbsent) {
                    ++t.absent;
                } else {
                    ADD_FAILURE() << "seed " << seed << " " << step << ": no engine at " << address;
                }
                continue;
            }
            uint16_t status = engine->GetStatus();
            int level = engine->GetActualLevel();
            const auto seen = recorders.find(address);
            if (seen != recorders.end() && seen->second.first == engine && !seen->second.second->Gone()) {
                status = seen->second.second->Status();
                level = seen->second.second->Level();
            }
            const bool failed = status < kNoAnswer && (status & 0x03) != 0;
            const bool silent = status == kNoAnswer;
            t.failed += failed ? 1 : 0;
            t.silent += silent ? 1 : 0;
            // Shown off: at level 0, or by a status without its lamp on. Shown as not
            // answering, a lamp is not shown off: its state is not known.
            const bool off = held != 0 && !silent && (level == 0 || (status & 0x04) == 0);
            t.off += off ? 1 : 0;
            t.wrong += level != held ? 1 : 0;
            if (failed || off)
                std::printf("seed %u %s: gear at %d shown status %u level %d, holds level %d\n", seed, step,
                            address, status, level, held);
        }
        return t;
    }

    // A view on every load, from now on.
    void Watch() {
        for (auto& [address, entry] : recorders) {
            if (!entry.second->Gone()) entry.first->RemoveObserver(entry.second.get());
        }
        recorders.clear();
        for (int a = 0; a < kGearCount; ++a) {
            auto* engine = dynamic_cast<CpLoadDeviceEng*>(net->GetMainSet().GetAt(a));
            if (engine == nullptr) continue;
            auto recorder = std::make_unique<Recorder>();
            engine->AddObserver(recorder.get());
            recorders[a] = {engine, std::move(recorder)};
        }
    }
    void Unwatch() {
        for (auto& [address, entry] : recorders) {
            if (!entry.second->Gone()) entry.first->RemoveObserver(entry.second.get());
        }
        recorders.clear();
    }

    // Going online on a new network, then two Refreshes, the gear changing
    // level behind the network's back before the second. With `unfinished`,
    // a going online that does not finish is counted there instead of failing.
    Tally Round(uint32_t seed, double lossRate, int* unfinished = nullptr) {
        NewLine(seed);
        line->SetLossRate(lossRate, seed);
        Tally t;
        int detail = 0;
        const int result = net->GoOnline(kConnect, "SIM", GoOnlineMode::kAddressAndRead, detail);
        if (unfinished && result != GoOnlineResult::kDone) {
            ++*unfinished;
            return t;
        }
        EXPECT_EQ(result, GoOnlineResult::kDone) << "seed " << seed << " detail " << detail;
        if (result != GoOnlineResult::kDone) return t;
        t += Judge("online", seed);
        Watch();
        std::array<int32_t, kRefreshEntryCount> entries{};
        net->Refresh(entries);
        t += Judge("refresh", seed);
        for (std::size_t g = 0; g < line->Size(); g += 4) {
            line->WithGear(g, [g](CpLoadDeviceEng& gear) {
                gear.SetActualLevel(gear.GetActualLevel() == 0 ? 180 : (g % 8 == 0 ? 0 : 150));
            });
        }
        entries.fill(0);
        net->Refresh(entries);
        t += Judge("second refresh", seed);
        Unwatch();
        return t;
    }

    void TearDown() override {
        Unwatch();
        NetworkFixture<>::TearDown();
    }

    std::unique_ptr<BallastLine> line = std::make_unique<BallastLine>(1);
    std::map<int, std::pair<CpLoadDeviceEng*, std::unique_ptr<Recorder>>> recorders;
    // A gear without engine (not found or not read on so noisy a line) is
    // counted instead of failing the test.
    bool countAbsent = false;
};

// 30 gear, 5 % of answers lost: after every going online and every Refresh
// each load is shown at the level its gear holds, none as failed or off.
TEST_F(LoadStatusNoisyTest, ALostAnswerShowsNoHealthyLoadFailedOrOff) {
    const int rounds = platform::testing::StressRounds(4, 2, 1);
    Tally t;
    for (int round = 0; round < rounds; ++round) t += Round(7100 + static_cast<uint32_t>(round), 0.05);
    std::printf("rounds %d: shown failed %d, shown off %d, wrong level %d, not answering %d\n", rounds,
                t.failed, t.off, t.wrong, t.silent);
    EXPECT_EQ(t.failed, 0);
    EXPECT_EQ(t.off, 0);
    EXPECT_EQ(t.wrong, 0);
    EXPECT_EQ(t.silent, 0);
}

// Three lost QUERY STATUS answers of a lit lamp: the gear still answers
// QUERY CONTROL GEAR, yet its silence is no status 0 while its level is above
// 0. The lamp is shown lit at its level; once the status answers again, it is
// the gear's own. Three lost level answers of a lamp lit meanwhile do not show
// it off either.
TEST_F(LoadStatusNoisyTest, LostStatusAnswersOfALitLampAreNoLampOff) {
    constexpr int kAddress = 4;
    auto* engine = OnlineLoad(5, kAddress);
    ASSERT_NE(engine, nullptr);
    int held = 0;
    line->WithGear(kAddress, [&](CpLoadDeviceEng& gear) { held = gear.GetActualLevel(); });
    ASSERT_GT(held, 0);
    // The gear's own status, asked on the line itself.
    const uint16_t heldStatus = line->Send(16, ((kAddress * 2 + 1) << 8) | DaliCmd::kQueryStatus, false);
    ASSERT_LT(heldStatus, kNoAnswer);
    Watch();

    for (int nth = 1; nth <= 3; ++nth) line->LoseAnswer(kAddress, DaliCmd::kQueryStatus, nth);
    net->CheckLoadStatus();
    const uint16_t shown = recorders[kAddress].second->Status();
    EXPECT_EQ(recorders[kAddress].second->Level(), held);
    EXPECT_EQ(engine->GetActualLevel(), held);
    ASSERT_LT(shown, kNoAnswer) << "the gear answered its level: it is there";
    EXPECT_NE(shown & 0x04, 0) << "lamp on";
    EXPECT_EQ(shown & 0x03, 0) << "no lamp failure";

    net->CheckLoadStatus();
    EXPECT_EQ(recorders[kAddress].second->Status(), heldStatus);
    EXPECT_EQ(recorders[kAddress].second->Level(), held);

    // An off lamp lit behind the network's back answers its status, but its
    // level answers are lost: the level last known (0) is not shown as its own.
    ASSERT_EQ(recorders[0].second->Level(), 0);
    line->WithGear(0, [](CpLoadDeviceEng& gear) { gear.SetActualLevel(180); });
    for (int nth = 1; nth <= 3; ++nth) line->LoseAnswer(0, DaliCmd::kQueryActualLevel, nth);
    net->CheckLoadStatus();
    EXPECT_EQ(recorders[0].second->Status(), kNoAnswer);
    net->CheckLoadStatus();
    EXPECT_EQ(recorders[0].second->Level(), 180);
    EXPECT_NE(recorders[0].second->Status() & 0x04, 0);
}

// Going online and two Refreshes on a line losing 5 % and 10 % of answers,
// counted over every round: no lit lamp is shown off, none failed. A soak
// by hand: QUORELL_STRESS_ROUNDS=1500 with this test's filter.
TEST_F(LoadStatusNoisyTest, ANoisyLineShowsNoLitLampOff) {
    const int rounds = platform::testing::StressRounds(4, 2, 1);
    countAbsent = true;
    Tally t;
    int unfinished = 0;
    for (int round = 0; round < rounds; ++round) {
        const double rate = round % 2 == 0 ? 0.05 : 0.10;
        t += Round(9300 + static_cast<uint32_t>(round), rate, &unfinished);
    }
    std::printf(
        "rounds %d (5 %% and 10 %% of answers lost): shown off while lit %d, shown failed %d, "
        "wrong level %d, not answering %d; no engine %d; going online unfinished %d\n",
        rounds, t.off, t.failed, t.wrong, t.silent, t.absent, unfinished);
    EXPECT_EQ(t.off, 0);
    EXPECT_EQ(t.failed, 0);
}

// A gear that stops answering after going online: the next status check
// tells it as not answering and keeps its level; once it answers again it
// shows its own status and level.
TEST_F(LoadStatusNoisyTest, AGearThatStopsAnsweringKeepsItsLevelAndIsNoLampFailure) {
    auto* engine = OnlineLoad(3, 5);
    ASSERT_NE(engine, nullptr);
    const int level = engine->GetActualLevel();
    ASSERT_NE(level, 0);
    Watch();

    line->SetLossRate(1.0, 1);
    net->CheckLoadStatus();
    EXPECT_EQ(recorders[5].second->Status(), kNoAnswer);
    EXPECT_EQ(recorders[5].second->Level(), level) << "the level last known";
    EXPECT_EQ(engine->GetActualLevel(), level);

    line->SetLossRate(0.0, 1);
    line->WithGear(5, [](CpLoadDeviceEng& gear) { gear.SetActualLevel(0); });
    net->CheckLoadStatus();
    EXPECT_EQ(recorders[5].second->Status(), 0) << "an off gear keeps silent on QUERY STATUS, yet answers";
    EXPECT_EQ(recorders[5].second->Level(), 0);
}

}  // namespace load_status_noisy_test
