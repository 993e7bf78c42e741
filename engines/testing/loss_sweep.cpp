/*
 * Repeats a procedure with one fault placed further along each time and collects what the judge
 * finds. Each round prepares a line, arms the fault, runs the procedure, reads whether the fault
 * fired and then calls the judge. The first round without a fired fault ends the sweep. The
 * summary groups the collected failures by note and shortens their Ns to ranges.
 */
#include "engines/testing/loss_sweep.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string_view>

#include "engines/testing/ballast_line.h"
#include "platform/testing/stress_rounds.h"

std::string SweepFaultName(SweepFault fault) {
    switch (fault) {
    case SweepFault::kLostAnswer: return "lost answer";
    case SweepFault::kMissedFrame: return "missed frame";
    case SweepFault::kLateReply: return "late reply";
    }
    return "fault";
}

bool SweepFull() {
    const char* text = std::getenv("QUORELL_SWEEP");
    return text != nullptr && std::string_view(text) == "full";
}

SweepPlan SweepPlanOfThisBuild(int64_t sanitizedStep) {
    SweepPlan plan;
    // The default step of 11 visits N 1, 12, 23; tripled to 33 below, it visits 1, 34, 67. A full
    // sweep keeps step 1, which the tripling skips.
    if (platform::testing::kSanitizedBuild && !SweepFull() && sanitizedStep > 1) plan.step = sanitizedStep;
    // A run costs twice as much under ThreadSanitizer, and its threads are the same in every run.
    if (platform::testing::kThreadSanitizedBuild && plan.step > 1) plan.step *= 3;
    return plan;
}

namespace {

void Arm(BallastLine& line, SweepFault fault, int64_t n, std::size_t gear, bool device, int lateMs) {
    switch (fault) {
    case SweepFault::kLostAnswer: line.LoseNthAnswer(n); break;
    case SweepFault::kMissedFrame:
        if (device) {
            line.MissNthFrameAtDevice(gear, n);
        } else {
            line.MissNthFrame(gear, n);
        }
        break;
    case SweepFault::kLateReply: line.LateNthReply(n, lateMs); break;
    }
}

// Has to read the counter that Arm set, so a new kind of fault needs a case in both.
BallastLine::Countdown Countdown(const BallastLine& line, SweepFault fault) {
    switch (fault) {
    case SweepFault::kLostAnswer: return line.AnswerLoss();
    case SweepFault::kMissedFrame: return line.FrameMiss();
    case SweepFault::kLateReply: return line.LateReply();
    }
    return {};
}

std::string Hex(uint32_t frame) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(frame));
    return text;
}

}  // namespace

SweepOutcome Sweep(const SweptProcedure& procedure, SweepFault fault, const SweepPlan& plan, std::size_t gear,
                   bool device) {
    SweepOutcome out;
    const std::string name = SweepFaultName(fault);
    for (int64_t n = plan.first; n <= plan.limit; n += plan.step) {
        BallastLine& line = procedure.prepare();
        // Armed between prepare and run, so the fault cannot fall on the traffic that sets the
        // line up.
        Arm(line, fault, n, gear, device, plan.lateMs);
        procedure.run();
        ++out.runs;
        // Copied before the judge runs, so nothing the judge does to the line can alter the
        // reported frame.
        const BallastLine::Countdown countdown = Countdown(line, fault);
        const bool fired = countdown.fired;
        const std::vector<std::string> notes = procedure.judge();
        if (!notes.empty()) out.failedAt.push_back(n);
        for (const std::string& note : notes) out.failures.push_back({n, fired, note, countdown.frame});
        // This run was judged too, so its notes show failures that need no fault. With 5 events
        // and step 1, runs ends at 6 and lastFired at 5.
        if (!fired) {
            out.ended = true;
            return out;
        }
        out.lastFired = n;
    }
    // The fault fired in each round up to the limit, so ended stays false and the cut-off is
    // reported as a failure.
    out.failures.push_back({plan.limit, true, name + " still firing at the sweep's limit"});
    return out;
}

std::vector<std::string> SummariseSweep(const SweepOutcome& outcome) {
    struct Group {
        std::vector<int64_t> at;
        std::string context;
        uint32_t frame = 0;
        bool fired = false;
    };
    std::vector<std::pair<std::string, Group>> groups;
    Group* last = nullptr;
    for (const SweepFailure& f : outcome.failures) {
        if (f.note.rfind("told: ", 0) == 0) {
            // Only the first context of a group is kept.
            if (last && last->context.empty()) last->context = "N=" + std::to_string(f.n) + " " + f.note;
            continue;
        }
        const std::string key = f.fired ? f.note : f.note + " (without the fault)";
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (it == groups.end()) {
            groups.emplace_back(key, Group{});
            it = groups.end() - 1;
        }
        // Set again for each note, because adding a group may move the others in memory.
        last = &it->second;
        if (last->at.empty()) {
            last->frame = f.frame;
            last->fired = f.fired;
        }
        if (last->at.empty() || last->at.back() != f.n) last->at.push_back(f.n);
    }
    std::vector<std::string> lines;
    for (const auto& [note, group] : groups) {
        std::string at;
        // Joins neighbouring Ns: 3, 4, 5, 12 becomes "3-5, 12".
        for (std::size_t i = 0; i < group.at.size();) {
            std::size_t j = i;
            while (j + 1 < group.at.size() && group.at[j + 1] == group.at[j] + 1) ++j;
            at += (at.empty() ? "" : ", ") + std::to_string(group.at[i]);
            if (j > i) at += "-" + std::to_string(group.at[j]);
            i = j + 1;
        }
        const std::string frame = group.fired ? ", the first on frame " + Hex(group.frame) : "";
        lines.push_back(note + " (at N " + at + frame + (group.context.empty() ? "" : "; " + group.context) +
                        ")");
    }
    return lines;
}
