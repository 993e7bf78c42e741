// Identify swept over every frame it sends: the identify dialog's bus side
// flashes a gear on the simulated line and brings its level back, once for
// each frame with that frame missed by the gear (Identify asks nothing, so no
// answer can be lost or late; those sweeps end at once). What the gear hold
// afterwards is the truth: the level it had and its own scene 16.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace identify_sweep_test
