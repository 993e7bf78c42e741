// Identify swept over every frame it sends: the identify dialog's bus side
// flashes a gear on the simulated line and brings its level back, once for
// each frame with that frame missed by the gear, each answer lost and each
// reply late. What the gear hold afterwards is the truth: the level it had
// and its own scene 16.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dali/e2_layout.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "engines/testing/ballast_line.h"
#include "engines/testing/line_description.h"
#include "engines/testing/loss_sweep.h"
#include "engines/testing/network_fixture.h"
#include "shell/dialogs/identify_procedure.h"

namespace identify_sweep_test {

constexpr int kAddress = 3;
constexpr uint8_t kLevel = 180;
constexpr int kScene16 = LoadImage::kScene0 + 15;
constexpr int kTicks = 3;

class IdentifySweepTest : public NetworkFixture<> {
protected:
    void SetUp() override {}

    BallastLine& Prepare() {
        net.reset();
        line = std::make_unique<BallastLine>(5);
        EXPECT_EQ(ApplyLineSetting(*line, "gear " + std::to_string(kAddress) + " 0x345678"), "");
        line->WithGear(0, [&](CpLoadDeviceEng& gear) {
            gear.SetActualLevel(kLevel);
            gear.GetByte(kScene16, scene16);
        });
        OpenOn(*line);
        if (through) net->SetDriverFactory([this] { return std::make_unique<BallastLineDriver>(through); });
        EXPECT_EQ(net->OpenPort("SIM"), 0);
        identify = std::make_unique<shell::CIdentifyProcedure>(net.get());
        identify->SetDeviceType(BallastLine::kLedType);
        identify->SetShortAddress(kAddress);
        return *line;
    }
    void Run() {
        EXPECT_EQ(identify->Open(), std::nullopt);
        for (int tick = 0; tick < kTicks; ++tick) identify->Tick();
        identify->Finish();
    }
    std::vector<std::string> Judge() {
        std::vector<std::string> notes;
        line->WithGear(0, [&](CpLoadDeviceEng& gear) {
            const uint8_t level = gear.GetActualLevel();
            uint8_t scene = 0;
            gear.GetByte(kScene16, scene);
            if (level != kLevel)
                notes.push_back("the lamp is left at " + std::to_string(level) + ", not " +
                                std::to_string(kLevel));
            if (scene != scene16)
                notes.push_back("scene 16 holds " + std::to_string(scene) + ", not its own " +
                                std::to_string(scene16));
        });
        return notes;
    }

    // The line as the interface sees it, when not the plain one.
    BallastLineDriver::Line through;
    std::unique_ptr<BallastLine> line;
    std::unique_ptr<shell::CIdentifyProcedure> identify;
    uint8_t scene16 = 0;
};

// The sweep names the frames after which Identify leaves the lamp or scene 16
// otherwise than they were.
TEST_F(IdentifySweepTest, EveryFrameMissedOnceLeavesTheLampAndScene16AsTheyWere) {
    const SweptProcedure identifyProcedure{.prepare = [this]() -> BallastLine& { return Prepare(); },
                                           .run = [this] { Run(); },
                                           .judge = [this] { return Judge(); }};
    for (SweepFault fault : {SweepFault::kLostAnswer, SweepFault::kMissedFrame, SweepFault::kLateReply}) {
        const SweepOutcome out = Sweep(identifyProcedure, fault, SweepPlanOfThisBuild());
        std::printf("identify, %s: N 1..%lld, %zu failing\n", SweepFaultName(fault).c_str(),
                    static_cast<long long>(out.lastFired), out.failedAt.size());
        EXPECT_TRUE(out.ended);
        for (const std::string& f : SummariseSweep(out)) ADD_FAILURE() << SweepFaultName(fault) << ": " << f;
    }
}

// Gear that fades: after GO TO SCENE 16 it says "fade running" for a few
// looks at its status and shows a level on its way meanwhile. The lamp is
// waited for, not recalled again and not named.
TEST_F(IdentifySweepTest, AFadeInProgressIsWaitedForBeforeTheLevelIsJudged) {
    constexpr uint32_t kGoToScene16 = 0x071F;
    constexpr uint32_t kQueryStatus = 0x0790;
    constexpr uint32_t kQueryLevel = 0x07A0;
    constexpr uint16_t kFading = 0x14;
    constexpr uint16_t kOnTheWay = 120;
    int fadeLooks = 0;
    int goTos = 0;
    through = [&](int bits, uint32_t frame, bool twice) -> uint16_t {
        const uint16_t answer = line->Send(bits, frame, twice);
        if (frame == kGoToScene16) {
            ++goTos;
            fadeLooks = 3;
        }
        if (fadeLooks > 0 && frame == kQueryStatus) {
            --fadeLooks;
            return kFading;
        }
        if (fadeLooks > 0 && frame == kQueryLevel) return kOnTheWay;
        return answer;
    };
    Prepare();
    Run();
    EXPECT_EQ(Judge(), std::vector<std::string>{});
    EXPECT_EQ(goTos, 1);
    EXPECT_EQ(fadeLooks, 0);
    EXPECT_EQ(identify->GetSceneProblem(), std::nullopt);
}

}  // namespace identify_sweep_test
