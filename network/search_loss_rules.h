#pragma once

// What the search for random addresses asks next on a line that loses
// answers and frames. A lost yes to COMPARE looks like a no; a gear that
// missed a search-address byte answers for another address than the one
// sent; a lost answer to QUERY SHORT ADDRESS looks like nobody there, and a
// garbled one like two gear answering at once. The rules keep what one
// search heard so far and decide, after each answer, which answer to ask
// again and where the binary search goes on. The lowest address found is
// asked with every search-address byte sent again, so that only a gear that
// holds it answers: no address that no gear holds leaves the search. No
// frames here: the search transaction sends the search address and the
// question a move names, and hands back the answer.
//
//   SearchLossRules rules;
//   SearchMove move = rules.BeginDevice();               // COMPARE at 0xFFFFFF
//   move = rules.Next(SearchAnswer::Compare(answer), move.at);

#include <cstdint>
#include <utility>
#include <vector>

#include "dali/bus_answer.h"

// Where a device's binary search stands: the search address asked at, and the
// step that the answer there halves (kFirstStep at the top address).
struct SearchPosition {
    static constexpr int32_t kTopAddress = 0xFFFFFF;
    static constexpr int32_t kFirstStep = 0x1000000;

    int32_t address = kTopAddress;
    int32_t step = kFirstStep;
    bool operator==(const SearchPosition&) const = default;
};

// An answer the search heard: to COMPARE (any answer is a yes, a collision
// too) or to QUERY SHORT ADDRESS; a BusAnswer code.
struct SearchAnswer {
    enum class To { kCompare, kQueryShortAddress };
    To to = To::kCompare;
    uint16_t code = kAnswerNoReply;

    static constexpr SearchAnswer Compare(uint16_t code) { return {To::kCompare, code}; }
    static constexpr SearchAnswer Query(uint16_t code) { return {To::kQueryShortAddress, code}; }
    constexpr bool Heard() const { return code != kAnswerNoReply; }
};

// What the search does next.
struct SearchMove {
    enum class Kind {
        kCompare,     // COMPARE at `at`
        kQuery,       // QUERY SHORT ADDRESS at `at`, the address taken for a gear's own
        kRecord,      // the gear at `at` answered `shortAddress`: recorded, then WITHDRAW
        kNobodyLeft,  // every gear was found: TERMINATE
        kFail,        // the search failed: TERMINATE
    };
    Kind kind = Kind::kCompare;
    SearchPosition at;
    // Every search-address byte is sent before the question, also the ones
    // the gear should hold already.
    bool resendAll = false;
    uint16_t shortAddress = 0;  // kRecord: the answer (2A + 1, 255 none, 257 several)
    bool operator==(const SearchMove&) const = default;
};

class SearchLossRules {
public:
    // Repeats of a device's binary search that ended at the same address
    // without an answer to QUERY SHORT ADDRESS (a gear that does not answer).
    static constexpr int kMaxQueryRepeats = 5;
    // Repeats of one device's binary search in all: each repeat that ends at
    // another address is a lost answer, not a silent gear, so this bound only
    // keeps a line that answers nothing sensible from running for ever.
    static constexpr int kMaxDeviceRestarts = 40;
    // COMPAREs at the top address left unanswered before nobody is taken to
    // be left: one lost answer would end the search with devices unfound.
    static constexpr int kTopCompareTries = 3;
    // On a line that has lost more than one yes: three lost in a row are no
    // longer rare enough among all the searches of a procedure.
    static constexpr int kTopCompareTriesLossy = 5;
    // On a line that has lost a yes, a no followed by this many yeses is
    // asked again at once: after a true no each further yes halves the odds,
    // after a lost yes every answer is yes, and the search would descend to
    // the bottom before finding out.
    static constexpr int kYesesBeforeProbe = 3;
    // On a line that has shown a yes nobody stood for, a yes followed by this
    // many noes is asked again likewise, every search-address byte sent: a
    // gear that missed a frame lowering the search address answers yes above
    // its own, and the search would climb back to that yes before finding out.
    static constexpr int kNoesBeforeProbe = 4;
    // Not with a step below this left: the descent it would spare costs less
    // than the probe.
    static constexpr int32_t kSmallestProbedStep = 4;
    // QUERY SHORT ADDRESS answered by a collision is asked again: two gear of
    // one random address collide every time, a gear that garbled its answer
    // answers its byte the next times. Either this many collisions, or one
    // byte this often, decides; the other outcome would need several lost
    // frames or garbled answers in a row.
    // Taking a garbling gear for twins costs a new draw of random addresses
    // and another search; taking twins for one gear gives both one short
    // address: the first needs more.
    static constexpr int kCollisionsForTwins = 8;
    static constexpr int kSameAnswersForOne = 4;
    // Asked again after the collision at most this often (some answers may
    // be lost); then the more frequent of the two decides.
    static constexpr int kMaxCollisionQueries = 12;

    // A device's search from the top address (the first, or the next after a
    // WITHDRAW).
    SearchMove BeginDevice();
    // The move after the answer to the question asked at `at`.
    SearchMove Next(SearchAnswer answer, SearchPosition at);
    // The search met a gear it had recorded already: the gear missed its WITHDRAW.
    void NoteFoundAgain() { line_.lossSeen = true; }

    // The search met what only a lost frame or answer explains.
    bool LossSeen() const { return line_.lossSeen; }
    // Addresses recorded for several gear (twins: one random address), told
    // by collisions that stayed when asked again.
    int TwinsSeen() const { return line_.twins; }
    // Collisions that turned out one gear's garbled answer.
    int GarbledSeen() const { return line_.garbled; }

private:
    // What one search learnt of its line.
    struct Line {
        bool lossSeen = false;
        int yesLosses = 0;  // noes that turned out lost yeses
        // A yes nobody stood for, or a device's search left without a gear at
        // its end: gear on this line may hold another search address than the
        // one sent.
        bool phantomSeen = false;
        int twins = 0;
        int garbled = 0;
    };
    // A COMPARE left unanswered in this device's search, and the step it was asked with.
    struct No {
        int32_t address;
        int32_t step;
        bool probed = false;  // asked again in the middle of the search and still a no
    };
    // The last yes of this device's search, and the step taken down from it.
    struct Yes {
        int32_t address = -1;
        int32_t step = 0;
        bool probed = false;  // asked again and still a yes
    };
    // What the question asked in this device's search is for.
    enum class Asking {
        kOnward,   // the binary search's next question
        kRecheck,  // the last no again, after nobody answered QUERY SHORT ADDRESS above it
        kLastNo,   // the last no again in the middle of the search
        kLastYes,  // the last yes again in the middle of the search
    };
    // QUERY SHORT ADDRESS asked again after a collision, and what it heard.
    struct Collisions {
        int collisions = 0;                           // 0: no collision asked about
        int asks = 0;                                 // after the first
        std::vector<std::pair<uint16_t, int>> bytes;  // each byte answered, and how often
    };
    // What one device's search heard.
    struct Device {
        std::vector<No> noes;  // in order
        Yes lastYes;
        int yesRun = 0;          // yeses since the last no
        int noRun = 0;           // noes since the last yes
        int topCompares = 0;     // unanswered COMPAREs at the top address
        bool loss = false;       // this device's search met a loss
        bool requeried = false;  // QUERY SHORT ADDRESS was asked again at this address
        Asking asking = Asking::kOnward;
        int32_t probedFrom = 0;  // where the search stood when it asked again mid-search
        Collisions collided;
    };
    // Unanswered QUERY SHORT ADDRESS frames, over the repeats of a device's search.
    struct Silence {
        int32_t address = -1;  // where the last one was asked
        int tries = 0;         // repeats ending there
        int restarts = 0;      // repeats of this device's search
    };

    SearchMove AfterCompare(bool yes, SearchPosition at);
    SearchMove AfterTopNo(SearchPosition at);
    SearchMove AfterNo(SearchPosition at, int32_t half);
    // A yes at the address: down by the step, or the lowest found.
    SearchMove AfterYes(int32_t address, int32_t step);
    SearchMove AfterRecheck(bool yes);
    SearchMove AfterProbe(bool yes, SearchPosition at);
    // The last no turned out a lost yes: the search goes on down from it.
    SearchMove LostYes();
    SearchMove AfterQuery(uint16_t code, SearchPosition at);
    SearchMove AfterSilentQuery(SearchPosition at);
    // An answer to QUERY SHORT ADDRESS asked again after a collision.
    SearchMove AfterCollision(uint16_t code, SearchPosition at);
    // QUERY SHORT ADDRESS unanswered, asked twice: the device's search again
    // from the top, or the search failed.
    SearchMove AfterSilentGear(SearchPosition at);
    SearchMove RepeatDevice();
    // The lowest random address found: ask the gear there.
    SearchMove Query(int32_t address) const;
    SearchMove Record(uint16_t shortAddress, SearchPosition at);
    // Whether the last no (the last yes) is to be asked again before the
    // search goes on down (up), with `half` the step left.
    bool NoProbeDue(int32_t half) const;
    bool YesProbeDue(int32_t half) const;

    Line line_;
    Device device_;
    Silence silence_;
};
