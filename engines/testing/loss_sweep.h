#pragma once

// A countdown sweep over every point of a procedure at which a frame can go
// wrong, as fault-injecting test suites do: the procedure runs once for each
// N = 1, 2, ... with one fault at its Nth event (the Nth answer lost, the Nth
// forward frame missed by one gear, the reply to the Nth query late past the
// driver's wait), each time on a line and network made afresh, and a judge
// looks at what the gear hold afterwards. The first run in which the fault did
// not fire ends the sweep: the procedure had no Nth event.
//
//   SweptProcedure p{.prepare = ..., .run = ..., .judge = ...};
//   const SweepOutcome out = Sweep(p, SweepFault::kLostAnswer, SweepPlanOfThisBuild());
//   for (const std::string& f : out.failures) ADD_FAILURE() << f;
//
// The plain build sweeps every N; a sanitizer build every kth (the same
// paths, a tenth of the time); QUORELL_SWEEP=full in the environment sweeps
// every N in any build and lets the tests widen their lines and gear.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class BallastLine;

enum class SweepFault { kLostAnswer, kMissedFrame, kLateReply };

std::string SweepFaultName(SweepFault fault);

struct SweepPlan {
    int64_t first = 1;
    int64_t step = 1;
    // No procedure of a small line has more events; a sweep that reaches it
    // says so instead of running on.
    int64_t limit = 20000;
    // Past the driver's wait (CComm::kAckTimeout): the exchange fails and
    // the reply lands on the next one.
    int lateMs = 700;
};

// Every N in the plain build, every sanitizedStep-th under a sanitizer, every N
// with QUORELL_SWEEP=full.
SweepPlan SweepPlanOfThisBuild(int64_t sanitizedStep = 11);
// Whether QUORELL_SWEEP=full asks for the wide sweep.
bool SweepFull();

struct SweptProcedure {
    // A fresh line and network brought to where the procedure starts; the
    // line the fault is set on.
    std::function<BallastLine&()> prepare;
    // The procedure, as the user starts it.
    std::function<void()> run;
    // What is wrong afterwards, one note each; empty when all is well.
    std::function<std::vector<std::string>()> judge;
};

struct SweepFailure {
    int64_t n;
    bool fired;  // false for the run that ended the sweep
    std::string note;
    uint32_t frame = 0;  // the forward frame the fault fell on
};

struct SweepOutcome {
    int64_t runs = 0;
    int64_t lastFired = 0;  // the last N at which the fault fired
    bool ended = false;     // a run without the fault ended it (not the limit)
    std::vector<SweepFailure> failures;
    // The Ns at which the judge found something.
    std::vector<int64_t> failedAt;
};

// The failures one line per distinct note, with the Ns it came at ("at N 3-7,
// 12") and the frame the first of them fell on; a judge's note that begins
// with "told: " is context, shown with the first N of the note before it.
std::vector<std::string> SummariseSweep(const SweepOutcome& outcome);

// Sweeps one fault over the procedure; gear is the line's index of the gear
// (or with device, of the control device) that misses a frame (kMissedFrame
// only).
SweepOutcome Sweep(const SweptProcedure& procedure, SweepFault fault, const SweepPlan& plan,
                   std::size_t gear = 0, bool device = false);
