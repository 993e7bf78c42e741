// Every point of a procedure at which a frame can go wrong, swept once: each
// procedure runs for N = 1, 2, ... with the Nth answer lost, with the Nth
// forward frame missed by one gear and with the reply to the Nth query late,
// until it has no Nth event. After each run the gear's own state is the
// truth: no engine holds another gear, no gear moved without a word, no write
// said done that the gear do not hold, no healthy lamp shown failed or off.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dali/bus_answer.h"
#include "dali/e2_layout.h"
#include "dali/system_event.h"
#include "engines/button_device_eng.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "engines/testing/ballast_line.h"
#include "engines/testing/line_description.h"
#include "engines/testing/line_judge.h"
#include "engines/testing/loss_sweep.h"
#include "engines/testing/network_fixture.h"
#include "engines/testing/second_visit.h"
#include "network/comm.h"
#include "network/dali_procedures.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"

namespace loss_sweep_test {

constexpr uint8_t kConnect = 1;
constexpr std::array kFaults{SweepFault::kLostAnswer, SweepFault::kMissedFrame, SweepFault::kLateReply};

// The small commissioned line: addressed gear, two sharing a short address,
// one whose random address is FFFFFF, a DALI-2 driver of types 6 and 8.
constexpr std::array<const char*, 5> kCommissionedLine{
    "gear 0 0x123456", "gear 5 0x200000", "gear 5 0x280000", "gear 9 0xFFFFFF", "gear 12 0x620000 6,8",
};
// The gear that misses a frame in the plain sweep: the first holder of the
// shared address (QUERY SHORT ADDRESS, the re-addressing).
constexpr std::array<std::size_t, 1> kMissingGear{1};
// The site visited again: a gear at a unique address, two sharing one of
// which has a twin (one random address) at a unique address, one at FFFFFF
// and a DALI-2 driver.
constexpr std::array<const char*, 6> kRevisitedLine{
    "gear 0 0x123456", "gear 5 0x200000",      "gear 5 0x5A5A5A",
    "gear 9 0xFFFFFF", "gear 12 0x620000 6,8", "gear 14 0x5A5A5A",
};
// The gear that miss a frame in the plain sweep of the second visit: the
// twin at the shared address, and the DALI-2 driver.
constexpr std::array<std::size_t, 2> kRevisitMissingGear{2, 4};
// The line the procedures after going online start from: smaller, so that
// going online before each run costs little.
constexpr std::array<const char*, 3> kWorkLine{"gear 0 0x123456", "gear 5 0x200000", "gear 12 0x620000 6,8"};

// What a load's face shows as "Lamp Failure": status bit 0 or 1, or no answer.
bool ShownFailed(uint16_t status) { return status >= kAnswerNoReply || (status & 0x03) != 0; }

class LossSweepTest : public NetworkFixture<> {
protected:
    void SetUp() override {}

    // A fresh line of the given settings and a network on it.
    BallastLine& NewLine(const std::vector<std::string>& settings) {
        net.reset();
        line = std::make_unique<BallastLine>(31);
        for (const std::string& s : settings) EXPECT_EQ(ApplyLineSetting(*line, s), "") << s;
        OpenOn(*line);
        return *line;
    }
    BallastLine& NewCommissionedLine() {
        return NewLine({kCommissionedLine.begin(), kCommissionedLine.end()});
    }
    BallastLine& NewWorkLine() { return NewLine({kWorkLine.begin(), kWorkLine.end()}); }

    // Going online (address and read) as the user starts it, what it told noted.
    void GoOnline() {
        before = line->ShortAddresses();
        asked = app.Questions().size();
        told = GoOnlineTold(*net, kConnect, "SIM");
        NoteTexts();
    }
    void Refresh() {
        before = line->ShortAddresses();
        asked = app.Questions().size();
        told = RefreshTold(*net);
        NoteTexts();
    }
    void NoteTexts() {
        const std::vector<FakeAppServices::Question> questions = app.Questions();
        for (std::size_t i = asked; i < questions.size(); ++i) told.texts.push_back(questions[i].text);
    }
    // Going online on a line in time, as the procedures after it start;
    // what is wrong with it is told once a test, not once a run.
    void OnlineInTime() {
        GoOnline();
        std::vector<std::string> notes = JudgeProcedure();
        if (told.result != GoOnlineResult::kDone) notes.push_back("not done: " + Said());
        if (notes.empty() || preparedWrong) return;
        preparedWrong = true;
        for (const std::string& n : notes) ADD_FAILURE() << "going online without a fault: " << n;
    }
    // The work line online in time: the engine of its load at address 0.
    CpLoadDeviceEng* OnlineWorkLineLoad() {
        NewWorkLine();
        OnlineInTime();
        auto* engine = dynamic_cast<CpLoadDeviceEng*>(net->GetMainSet().GetAt(0));
        EXPECT_NE(engine, nullptr);
        return engine;
    }

    // The line's judge for what the procedure told, and no healthy lamp
    // shown failed or off.
    std::vector<std::string> JudgeProcedure() {
        std::vector<std::string> notes = JudgeLine(*line, *net, before, told).notes;
        for (std::string& n : LampNotes()) notes.push_back(std::move(n));
        if (!notes.empty()) notes.push_back("told: " + Said());
        return notes;
    }
    std::vector<std::string> LampNotes() {
        std::vector<std::string> notes;
        for (std::size_t g = 0; g < line->Size(); ++g) {
            const int address = line->ShortAddress(g);
            auto* engine = dynamic_cast<CpLoadDeviceEng*>(net->GetMainSet().GetAt(address));
            if (!engine || engine->IsMissing() || engine->IsNotRead()) continue;
            int holders = 0;
            for (uint8_t a : line->ShortAddresses()) holders += a == address ? 1 : 0;
            if (holders != 1) continue;
            const std::string name = "gear " + std::to_string(g) + " at " + std::to_string(address) + ": ";
            line->WithGear(g, [&](CpLoadDeviceEng& gear) {
                const uint8_t level = gear.GetActualLevel();
                if (ShownFailed(engine->GetStatus()))
                    notes.push_back(name + "shown failed (status " + std::to_string(engine->GetStatus()) +
                                    ")");
                if (level != 0 && engine->GetActualLevel() == 0)
                    notes.push_back(name + "shown off (the lamp is at " + std::to_string(level) + ")");
            });
        }
        return notes;
    }
    std::string Said() const {
        std::string said =
            "result " + std::to_string(told.result) + ", detail " + std::to_string(told.detail);
        for (const auto& [from, to] : told.moves)
            said += ", move " + std::to_string(from) + "->" + std::to_string(to);
        for (int32_t e : told.entries) said += ", entry " + std::to_string(static_cast<uint32_t>(e));
        for (const std::string& t : told.texts) said += ", box \"" + t + "\"";
        return said;
    }

    // Every fault over the procedure; the gear to miss frames as given (every
    // gear with QUORELL_SWEEP=full). Prints each sweep's runs and what failed,
    // one line per distinct note.
    void SweepAll(const char* what, const SweptProcedure& procedure, std::vector<std::size_t> missing,
                  bool device = false) {
        const SweepPlan plan = SweepPlanOfThisBuild();
        const auto started = std::chrono::steady_clock::now();
        if (SweepFull() && !device) {
            // The procedure's own line: the fixture's is made by the first prepare.
            const std::size_t gear = procedure.prepare().Size();
            missing.clear();
            for (std::size_t g = 0; g < gear; ++g) missing.push_back(g);
        }
        int64_t runs = 0;
        for (SweepFault fault : kFaults) {
            const std::vector<std::size_t> gear =
                fault == SweepFault::kMissedFrame ? missing : std::vector<std::size_t>{0};
            for (std::size_t g : gear) {
                const SweepOutcome out = Sweep(procedure, fault, plan, g, device);
                runs += out.runs;
                const std::string sweep = std::string(what) + ", " + SweepFaultName(fault) +
                                          (fault == SweepFault::kMissedFrame
                                               ? (device ? " by device " : " by gear ") + std::to_string(g)
                                               : std::string());
                std::printf("%s: N 1..%lld, %zu failing\n", sweep.c_str(),
                            static_cast<long long>(out.lastFired), out.failedAt.size());
                EXPECT_TRUE(out.ended) << sweep;
                for (const std::string& f : SummariseSweep(out)) ADD_FAILURE() << sweep << ": " << f;
            }
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::printf("%s: %lld runs in %lld ms\n", what, static_cast<long long>(runs),
                    static_cast<long long>(ms.count()));
    }

    std::unique_ptr<BallastLine> line = std::make_unique<BallastLine>();
    std::vector<uint8_t> before;
    std::size_t asked = 0;
    Told told;
    bool preparedWrong = false;
};

// ---------------------------------------------------------------------------
// Going online and Refresh

TEST_F(LossSweepTest, GoingOnlineOnASmallCommissionedLine) {
    SweepAll("going online",
             {.prepare = [this]() -> BallastLine& { return NewCommissionedLine(); },
              .run = [this] { GoOnline(); },
              .judge = [this] { return JudgeProcedure(); }},
             {kMissingGear.begin(), kMissingGear.end()});
}

// Refresh of a commissioned line on which a new gear without an address
// turned up and one gear was moved behind the network's back.
TEST_F(LossSweepTest, RefreshOfAChangedLine) {
    SweepAll("refresh",
             {.prepare = [this]() -> BallastLine& {
                  NewWorkLine();
                  OnlineInTime();
                  EXPECT_EQ(ApplyLineSetting(*line, "gear - 0x450000"), "");
                  line->SetShortAddress(0, 20);
                  return *line;
              },
              .run = [this] { Refresh(); },
              .judge = [this] { return JudgeProcedure(); }},
             {0});
}

// The second visit: going online, then three Refreshes, on the commissioned
// site; after each, what the gear hold is judged as a revisit must leave it
// (SecondVisit) beside the line's judge.
class SecondVisitSweep : public LossSweepTest, public ::testing::WithParamInterface<int> {
protected:
    SweptProcedure Procedure() {
        return {.prepare = [this]() -> BallastLine& {
                    NewLine({kRevisitedLine.begin(), kRevisitedLine.end()});
                    visit = std::make_unique<SecondVisit>(*line);
                    notes.clear();
                    return *line;
                },
                .run =
                    [this] {
                        for (int step = 0; step < kVisitSteps; ++step) {
                            visit->Before(*net);
                            step == 0 ? GoOnline() : Refresh();
                            const std::string name =
                                step == 0 ? "online: " : "refresh " + std::to_string(step) + ": ";
                            for (std::string& n : JudgeProcedure()) notes.push_back(name + n);
                            for (std::string& n : visit->Judge(*net, told)) notes.push_back(name + n);
                        }
                    },
                .judge = [this] { return notes; }};
    }
    static constexpr int kVisitSteps = 4;
    std::unique_ptr<SecondVisit> visit;
    std::vector<std::string> notes;
};

// Each fault in a test of its own: the plain build runs them side by side.
TEST_P(SecondVisitSweep, GoingOnlineAndThreeRefreshes) {
    const int which = GetParam();
    // Each run is going online and three Refreshes: under a sanitizer every 33rd N (a bad
    // access or a race shows in a few runs as in many), every N in the plain build.
    SweepPlan plan = SweepPlanOfThisBuild(33);
    const SweepFault fault = which < 0 ? SweepFault::kLostAnswer : SweepFault::kMissedFrame;
    if (which >= 0 && !SweepFull()) {
        // The gear take the Ns in turn: every N is swept, by one of them.
        plan.first += which;
        plan.step *= static_cast<int64_t>(kRevisitMissingGear.size());
    }
    std::vector<std::size_t> gear{which < 0 ? 0 : kRevisitMissingGear[static_cast<std::size_t>(which)]};
    if (SweepFull() && which >= 0) {
        // Every gear in turn, each test half of them.
        gear.clear();
        for (std::size_t g = static_cast<std::size_t>(which); g < kRevisitedLine.size();
             g += kRevisitMissingGear.size())
            gear.push_back(g);
    }
    const auto started = std::chrono::steady_clock::now();
    for (const std::size_t g : gear) {
        const SweepOutcome out = Sweep(Procedure(), fault, plan, g);
        const std::string sweep = "second visit, " + SweepFaultName(fault) +
                                  (which < 0 ? std::string() : " by gear " + std::to_string(g));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::printf("%s: N 1..%lld, %lld runs, %zu failing, %lld ms\n", sweep.c_str(),
                    static_cast<long long>(out.lastFired), static_cast<long long>(out.runs),
                    out.failedAt.size(), static_cast<long long>(ms.count()));
        EXPECT_TRUE(out.ended) << sweep;
        for (const std::string& f : SummariseSweep(out)) ADD_FAILURE() << sweep << ": " << f;
    }
}

// -1: the Nth answer lost; 0, 1: the Nth frame missed by a gear of kRevisitMissingGear.
INSTANTIATE_TEST_SUITE_P(Faults, SecondVisitSweep, ::testing::Values(-1, 0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < 0 ? std::string("LostAnswer")
                                                   : "MissedFrame" + std::to_string(info.param);
                         });

// ---------------------------------------------------------------------------
// Writes

// The load form's Apply: every level setting, a scene and the groups changed
// in the working image, then WriteE2 as the form calls it. Done means the gear
// hold every byte; an aborted write is told (event 8); one fault is mended by
// the write's own check, so it never leaves the write "not held".
TEST_F(LossSweepTest, LoadConfigurationWrite) {
    constexpr std::array<std::pair<int, uint8_t>, 9> kChanged{{{LoadImage::kMaxLevel, 230},
                                                               {LoadImage::kMinLevel, 90},
                                                               {LoadImage::kSystemFailureLevel, 140},
                                                               {LoadImage::kPowerOnLevel, 200},
                                                               {LoadImage::kFadeTime, 7},
                                                               {LoadImage::kFadeRate, 3},
                                                               {LoadImage::kScene0 + 3, 120},
                                                               {LoadImage::kGroupsLow, 0x5A},
                                                               {LoadImage::kGroupsHigh, 0x81}}};
    CpLoadDeviceEng* engine = nullptr;
    int result = -1;
    std::size_t events = 0;
    SweepAll("load write",
             {.prepare = [&]() -> BallastLine& {
                  engine = OnlineWorkLineLoad();
                  for (const auto& [offset, value] : kChanged) engine->SetByte(offset, value, false);
                  events = app.SystemEvents().size();
                  return *line;
              },
              .run = [&] { result = engine->WriteE2(0, 127); },
              .judge =
                  [&] {
                      std::vector<std::string> notes = LampNotes();
                      bool abortTold = false;
                      const auto seen = app.SystemEvents();
                      for (std::size_t i = events; i < seen.size(); ++i)
                          abortTold |= seen[i].first == static_cast<int>(SystemEvent::Aborted);
                      if (result == CpLoadDeviceEng::kWriteAborted && !abortTold)
                          notes.push_back("aborted without event 8");
                      if (result == CpLoadDeviceEng::kWriteNotHeld)
                          notes.push_back("write said not held after one fault");
                      if (result != CpLoadDeviceEng::kWriteDone) return notes;
                      line->WithGear(0, [&](CpLoadDeviceEng& gear) {
                          for (const auto& [offset, value] : kChanged) {
                              uint8_t held = 0;
                              gear.GetByte(offset, held);
                              if (held != value)
                                  notes.push_back("write said done; byte " + std::to_string(offset) +
                                                  ": the gear holds " + std::to_string(held) + ", not " +
                                                  std::to_string(value));
                          }
                      });
                      return notes;
                  }},
             {0});
}

// A scene stored: one load's level as scene 5 (the device's "Store as
// Scene"), the engine's image showing what the gear hold.
TEST_F(LossSweepTest, SceneStore) {
    constexpr int kScene = 5;
    CpLoadDeviceEng* engine = nullptr;
    SweepAll("scene store",
             {.prepare = [&]() -> BallastLine& {
                  engine = OnlineWorkLineLoad();
                  engine->SetActualLevel(170);  // the level the user set before storing it
                  line->WithGear(0, [](CpLoadDeviceEng& gear) { gear.SetActualLevel(170); });
                  return *line;
              },
              .run = [&] { engine->StoreLevelAsScene(kScene); },
              .judge =
                  [&] {
                      std::vector<std::string> notes;
                      uint8_t shown = 0, held = 0;
                      engine->GetByte(LoadImage::kScene0 + kScene, shown);
                      line->WithGear(
                          0, [&](CpLoadDeviceEng& gear) { gear.GetByte(LoadImage::kScene0 + kScene, held); });
                      if (shown != held)
                          notes.push_back("scene " + std::to_string(kScene) + " shown " +
                                          std::to_string(shown) + ", the gear holds " + std::to_string(held));
                      return notes;
                  }},
             {0});
}

// A control device's memory write: a push-button panel on the line beside a
// gear, the network's engine of it holding what the panel holds, the key
// records changed in its working image and written with the maker's memory
// commands. The engine's device copy must hold only what the panel holds; a
// write said done must have taken whole; an aborted one is told (event 8).
TEST_F(LossSweepTest, ControlDeviceMemoryWrite) {
    constexpr uint8_t kPanelAddress = 20;
    constexpr int kPanelType = 263;
    constexpr int kFirst = 17, kLast = 40;  // key records
    CpDaliDeviceEngine* engine = nullptr;
    int result = -1;
    std::size_t events = 0;
    const auto deviceImage = [&] {
        std::vector<uint8_t> image;
        line->WithDevice(0, [&](CpDaliDeviceEngine& panel) {
            image.assign(panel.GetImage(), panel.GetImage() + panel.GetSize());
        });
        return image;
    };
    SweepAll(
        "control device write",
        {.prepare = [&]() -> BallastLine& {
             NewLine({"gear 0 0x123456"});
             auto panel = std::make_unique<CpButtonDeviceEng>(kPanelType, kPanelAddress);
             panel->SetReplyEmulation(true);
             line->AddDevice(std::move(panel));
             EXPECT_EQ(net->OpenPort("SIM"), 0);
             engine = Place(kPanelAddress, std::make_unique<CpButtonDeviceEng>(kPanelType, kPanelAddress));
             const std::vector<uint8_t> held = deviceImage();
             for (int i = 0; i < engine->GetSize(); ++i)
                 engine->SetByte(i, held[static_cast<std::size_t>(i)], true);
             for (int i = kFirst; i <= kLast; ++i)
                 engine->SetByte(i, static_cast<uint8_t>(held[static_cast<std::size_t>(i)] ^ 0x5A), false);
             events = app.SystemEvents().size();
             return *line;
         },
         .run = [&] { result = engine->WriteE2(0, engine->GetSize()); },
         .judge =
             [&] {
                 std::vector<std::string> notes;
                 const std::vector<uint8_t> held = deviceImage();
                 bool abortTold = false;
                 const auto seen = app.SystemEvents();
                 for (std::size_t i = events; i < seen.size(); ++i)
                     abortTold |= seen[i].first == static_cast<int>(SystemEvent::Aborted);
                 if (result != 0 && !abortTold) notes.push_back("failed without event 8");
                 // One note a run: how many bytes are wrong, and the first.
                 int claimed = 0, missing = 0;
                 std::string first;
                 for (int i = kFirst; i <= kLast; ++i) {
                     const auto at = static_cast<std::size_t>(i);
                     const uint8_t copy = engine->GetDeviceImage()[at];
                     const uint8_t wanted = engine->GetImage()[at];
                     const bool wrongCopy = copy != held[at];
                     const bool notTaken = result == 0 && held[at] != wanted;
                     claimed += wrongCopy ? 1 : 0;
                     missing += notTaken ? 1 : 0;
                     if ((wrongCopy || notTaken) && first.empty())
                         first = "byte " + std::to_string(i) + ": copy " + std::to_string(copy) + ", panel " +
                                 std::to_string(held[at]) + ", written " + std::to_string(wanted);
                 }
                 if (claimed > 0)
                     notes.push_back("the device copy claims " + std::to_string(claimed) +
                                     " bytes the panel does not hold (" + first + ")");
                 if (missing > 0)
                     notes.push_back("write said done; " + std::to_string(missing) + " bytes did not take (" +
                                     first + ")");
                 return notes;
             }},
        {0}, true);
}

}  // namespace loss_sweep_test
