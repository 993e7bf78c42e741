#pragma once

// The judge of a network procedure on a simulated line: the line's own gear
// state is the truth, and what the procedure told the user decides whether a
// change was silent or a "done" was false. Kept in one place so that what
// counts as "told" follows the procedures' own reports.
//
//   Told told;  told.result = net.GoOnline(1, "SIM", 3, told.detail);
//   const LineVerdict v = JudgeLine(line, net, before, told);

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

class BallastLine;
class CDaliSystem;

// What one procedure told the user: GoOnline's result, detail and the
// short addresses it changed (GetOnlineMoves), Refresh's entries, and the
// texts of the boxes shown meanwhile.
struct Told {
    bool refresh = false;
    int result = -1;
    int detail = 0;
    std::vector<std::pair<int, int>> moves;
    std::vector<int32_t> entries;
    std::vector<std::string> texts;
};

struct LineVerdict {
    int wrong = 0;         // engines holding anything but their slot's gear
    int silent = 0;        // gear whose short address changed without a word
    int falseSuccess = 0;  // "done" said of a line left unaddressed, shared or unread
    // Engines of the right gear whose long address is an old one, after a
    // procedure that said it did not finish (another tool re-randomised the
    // gear, and the procedure broke off before reading it again).
    int stale = 0;
    std::vector<std::string> notes;

    LineVerdict& operator+=(const LineVerdict& other);
};

// The short address moves (from, to; 255 none) a procedure told of: going
// online's moves, Refresh's "moved" entries, and any box naming a move in the
// words of those entries ("short address N ... moved to short address M",
// counted from 1).
std::multiset<std::pair<int, int>> ToldMoves(const Told& told);
// Whether the procedure said it finished the line: GoOnline done (with
// nothing but unread devices named), Refresh without an entry of a failure
// (gear left without an address of their own, not programmed, aborted...).
bool SaidDone(const Told& told);
// The devices a procedure named as not read.
int ToldNotRead(const Told& told);

// The line against the network after one procedure; `before` holds every
// gear's short address before it.
//  - wrong: a present engine at slot N that is not marked not read and does
//    not hold the gear at N (long address, short-address byte N, type,
//    configuration bytes), or a present one where no gear answers; only the
//    long address wrong after a procedure that did not say done is stale;
//  - silent: a gear whose short address changed without a move told (for
//    going online: only gear that had one before);
//  - false success: the procedure said done while gear are left without a
//    short address or sharing one, gear have no engine, or more devices are
//    not read than it named.
LineVerdict JudgeLine(BallastLine& line, CDaliSystem& net, const std::vector<uint8_t>& before,
                      const Told& told);

// Going online (address and read) and Refresh as the user starts them: the
// result, and the moves or entries they told of. The texts are the caller's.
Told GoOnlineTold(CDaliSystem& net, uint8_t connect, const char* portName);
Told RefreshTold(CDaliSystem& net);
