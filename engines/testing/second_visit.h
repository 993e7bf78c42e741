#pragma once

// The judge of a commissioned site revisited: going online and Refresh on a
// line whose gear were addressed before must leave what the installer did.
// Made on the line before the first procedure, asked after each one:
//  - a commissioned gear keeps its random address unless it must draw (an
//    unset or factory random address, a twin, or a gear sharing its short
//    address with a twin);
//  - no short address is held by two gear after any frame, other than a
//    sharing that stood when the visit began;
//  - "long address changed" is told only of an address whose gear holds
//    another long address than the engine there knew;
//  - no engine of a gear alone at its address shows a lamp failed or off
//    that the gear does not hold.
//
//   SecondVisit visit(line);
//   visit.Before(net);  told = RefreshTold(net);  notes = visit.Judge(net, told);

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class BallastLine;
class CDaliSystem;
struct Told;

class SecondVisit {
public:
    // Notes the random addresses that must stay and starts watching the line's sharing.
    explicit SecondVisit(BallastLine& line);

    // Before each procedure: the long address each engine knows.
    void Before(CDaliSystem& net);
    // After it: what is wrong, one note each; empty when all is well.
    std::vector<std::string> Judge(CDaliSystem& net, const Told& told);

    // The gear (by index) whose random address must stay, with it.
    const std::vector<std::pair<std::size_t, uint32_t>>& Kept() const { return kept_; }

private:
    std::vector<std::string> LampNotes(CDaliSystem& net);

    BallastLine& line_;
    std::vector<std::pair<std::size_t, uint32_t>> kept_;
    std::array<uint32_t, 63> known_{};
    int64_t sharingTold_ = 0;
};
