#pragma once

// A DALI line of simulated control gear for tests and benchmarks of the
// network procedures: every gear is a control-gear engine outside any
// network, answering through its ballast model. Every forward frame goes to
// every gear; answers merge as an interface reports them (256 nobody, the one
// byte, 257 several). Unlike the model alone, an initialised gear draws a new
// random address on RANDOMISE, as real gear does. Safe to use from the
// marshaller thread and the test thread at once.
//
// The faults of a real line can be set: answers lost (a chosen one, or at a
// seeded rate), forward frames a gear misses (at a seeded rate), answers that
// come late (to a chosen command), a RANDOMISE sent by another tool at a
// chosen frame, gear of edition 2 with several device types (QUERY DEVICE TYPE
// 255, then QUERY NEXT DEVICE TYPE), and equal answers of several gear taken
// as one value.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "network/testing/null_dali_driver.h"

class CpDaliDeviceEngine;
class CpLoadDeviceEng;

class BallastLine {
public:
    static constexpr uint8_t kNoShortAddress = 255;
    static constexpr int kLedType = 6;

    struct Logged {
        uint8_t bits;
        uint32_t frame;
        bool sentTwice;
        uint16_t answer;
    };

    explicit BallastLine(uint32_t seed = 1);
    ~BallastLine();

    // Gear with a 24-bit random address and a short address (0..63, or 255
    // for none); returns its index.
    std::size_t Add(uint32_t randomAddress, uint8_t shortAddress = kNoShortAddress, int type = kLedType);
    // n gear without short address, with distinct random addresses.
    void AddUnaddressed(std::size_t n, int type = kLedType);
    void Remove(std::size_t index);
    // A control device on the line (its engine, answering through its
    // firmware model, outside any network): every frame reaches it as it
    // reaches the gear, and its answers merge with theirs. Its own index.
    std::size_t AddDevice(std::unique_ptr<CpDaliDeviceEngine> device);
    void WithDevice(std::size_t index, const std::function<void(CpDaliDeviceEngine&)>& fn);
    // Control device `index` misses the nth forward frame, counted as
    // MissNthFrame counts.
    void MissNthFrameAtDevice(std::size_t index, int64_t nth);
    std::size_t Size() const;
    CpLoadDeviceEng& Gear(std::size_t index);
    // Runs fn on the gear under the line's lock (for changes made while
    // another thread may send frames).
    void WithGear(std::size_t index, const std::function<void(CpLoadDeviceEng&)>& fn);

    uint32_t RandomAddress(std::size_t index) const;
    void SetRandomAddress(std::size_t index, uint32_t randomAddress);
    uint8_t ShortAddress(std::size_t index) const;  // 255 none
    // Every gear's short address, by index.
    std::vector<uint8_t> ShortAddresses() const;
    void SetShortAddress(std::size_t index, uint8_t shortAddress);

    // Faults: RANDOMISE keeps every random address; a gear that ignores
    // PROGRAM SHORT ADDRESS; a gear that never answers QUERY SHORT ADDRESS.
    void SetRandomiseDraws(bool draws);
    void SetIgnoresProgram(std::size_t index, bool ignores);
    void SetSilentOnQueryShortAddress(std::size_t index, bool silent);

    // Edition-2 gear of these device types, ascending: QUERY DEVICE TYPE
    // answers the one type, 255 for several (listed by QUERY NEXT DEVICE TYPE
    // right after it, ending with 254), 254 for none.
    void SetDeviceTypes(std::size_t index, std::vector<uint8_t> types);
    // The nth answer (from 1) to the query (2A + 1, command) is lost: the gear
    // answered (and acted), the interface heard nothing.
    void LoseAnswer(uint8_t shortAddress, uint8_t command, int nth);
    // Every answer is lost with this probability, drawn from its own seed.
    void SetLossRate(double rate, uint32_t seed);
    int64_t LostCount() const { return lost_.load(); }
    // Every gear misses each forward frame (a copy of a frame sent twice
    // counting as one) with this probability, drawn from its own seed: it
    // neither acts on nor answers it, as with noise at its input.
    void SetForwardLossRate(double rate, uint32_t seed);
    // The gear garbles each of its answers with this probability (a bad
    // transmitter or a noisy line at it): the interface hears a frame it
    // cannot decode, as it hears a collision. Drawn from the seed of the
    // line's garbling, which the last call sets.
    void SetGarbleRate(std::size_t index, double rate, uint32_t seed);
    int64_t GarbledCount() const { return garbled_.load(); }
    // The gear misses the nth copy of a forward frame it is sent from now on
    // (from 1; a frame sent twice is two copies, so missing one of them leaves
    // the command not repeated). Several may be set.
    void MissFrame(std::size_t index, int64_t nth);
    // Frames missed, by all gear or by one.
    int64_t MissedCount() const { return missed_.load(); }
    int64_t MissedCount(std::size_t index) const;
    // The interface's reply to the first n queries of this command comes ms
    // milliseconds late. The command is a query's command byte (0..255: the
    // data byte of a frame to an address, a group or all) or a whole frame
    // A * 256 + D above 255 (such as 0xA900, COMPARE).
    void SetLateAnswer(uint32_t command, int ms, int n = 1);
    // How late the reply to this query comes (0: in time); counts it against
    // the late answers set. Asked once for each query the interface sends.
    int TakeLateness(uint32_t frame);
    int64_t LateCount() const { return late_.load(); }
    // Another tool's INITIALISE and RANDOMISE: every gear draws a new random
    // address, now or just before the line's frame count reaches `frames`
    // (kNever: not at all).
    static constexpr int64_t kNever = -1;
    void RandomiseAll();
    void RandomiseAtFrame(int64_t frames);
    // Several gear answering the same byte: one value (as the bus often
    // carries it) instead of a collision. Different bytes still collide.
    void SetEqualAnswersMerge(bool merge);
    // The gear leaves the line (is removed, as by Remove) just before the
    // line's frame count reaches `frames`. Give it the highest index, so that
    // the others keep theirs.
    void LeaveAtFrame(std::size_t index, int64_t frames);
    // Every gear misses the nth copy (from 1; a frame sent twice is two
    // copies) of this forward frame A * 256 + D.
    void MissCopy(uint32_t frame, int nth);

    // Another master on the line (a control device polling the gear): before
    // each frame of the program, with this probability drawn from its own
    // seed, it sends a query of its own, QUERY STATUS or QUERY ACTUAL LEVEL of
    // a short address; the gear hear and answer it like any frame.
    struct ForeignFrame {
        uint32_t frame = 0;  // A * 256 + D, 16 bits
        uint16_t answer = 256;
    };
    void SetForeignRate(double rate, uint32_t seed);
    // Draws whether another master's frame comes before the program's next
    // one; when it does, sends it on the line and gives it with its answer.
    std::optional<ForeignFrame> TakeForeignFrame();
    int64_t ForeignCount() const { return foreign_.load(); }

    // Countdown faults, for sweeping every point of a procedure at which a
    // frame can be lost: each counts its events from the moment it is set
    // (from 1), fires once at the nth and tells whether it did. Setting one
    // again restarts it; 0 clears it.
    struct Countdown {
        int64_t nth = 0;
        int64_t seen = 0;  // events counted since it was set
        bool fired = false;
        uint32_t frame = 0;  // the forward frame it fired at (A * 256 + D)
    };
    // The nth answer is lost, counted over every answer any gear gave (a
    // byte or a collision; a query nobody answered is no answer): the gear
    // answered and acted, the interface heard nothing.
    void LoseNthAnswer(int64_t nth);
    Countdown AnswerLoss() const;
    // Gear `index` misses the nth forward frame, counted as FrameCount
    // counts: each copy of a frame sent twice is a frame of its own, so a
    // missed copy leaves the gear holding the other alone (a configuration
    // command it does not act on), and a missed query goes unanswered by it.
    void MissNthFrame(std::size_t index, int64_t nth);
    Countdown FrameMiss() const;
    // The interface's reply to the nth query comes ms late (past the
    // driver's wait: CComm::kAckTimeout plus a little), counted over every
    // query the interface sends, answered or not.
    void LateNthReply(int64_t nth, int ms);
    Countdown LateReply() const;

    // From now on every forward frame is followed by a look at who holds
    // which short address: an address held by two gear counts, unless every
    // holder already held it while it was shared when the watch began (a
    // sharing the procedure is to resolve). Setting it again restarts it.
    struct SharingSeen {
        int64_t frames = 0;  // frames after which a new sharing stood
        std::string first;   // the first of them, in words
    };
    void WatchSharing();
    SharingSeen Sharing() const;

    // One forward frame; the merged answer.
    uint16_t Send(int bits, uint32_t frame, bool sentTwice);

    // Forward frames put on the line, a frame sent twice counting twice.
    int64_t FrameCount() const { return frames_.load(); }
    void ResetFrameCount() { frames_.store(0); }
    std::vector<Logged> Log() const;
    void ClearLog();
    // Logged frames (a, d) (a frame sent twice counting once).
    std::size_t Count(uint8_t addressByte, uint8_t dataByte) const;

private:
    struct Unit {
        std::unique_ptr<CpLoadDeviceEng> engine;
        bool ignoresProgram = false;
        bool silentOnQueryShortAddress = false;
        double garbleRate = 0.0;
        bool edition2 = false;
        std::vector<uint8_t> types;
        int nextType = -1;        // the QUERY NEXT DEVICE TYPE list's position; -1 after any other frame
        bool missedLast = false;  // the frame before was missed: this one is nobody's repeat
        int64_t missed = 0;
        int64_t copies = 0;           // forward copies sent since the first MissFrame
        std::vector<int64_t> missAt;  // copies (by count) it misses
    };
    struct Device {
        std::unique_ptr<CpDaliDeviceEngine> engine;
        int64_t missed = 0;
    };
    // Whether the countdown picks this copy (from `first`, the line's count
    // of the frame's first copy) for the unit to miss.
    bool CountdownMissLocked(const void* unit, int64_t first, int copy, uint32_t frame);
    struct Loss {
        uint32_t frame;
        int nth;
        int seen = 0;
    };
    uint32_t DrawLocked();
    uint8_t ShortAddressLocked(const Unit& gear) const;
    // The watch of sharing after one frame (frame: A * 256 + D).
    void WatchSharingLocked(uint32_t frame);
    void RandomiseAllLocked();
    // The gear's own answer to a frame about its device types; kAnswerNoReply
    // for any other frame.
    static uint16_t TypeAnswer(Unit& gear, uint8_t a, uint8_t d, uint16_t modelReply);
    bool LoseLocked(uint32_t frame);
    // Whether this gear misses one copy of a forward frame.
    bool MissLocked();
    struct Late {
        uint32_t command;
        int ms;
        int left;
    };

    mutable std::mutex mutex_;
    std::vector<Unit> gear_;
    std::vector<Device> devices_;
    std::vector<Logged> log_;
    std::mt19937 random_;
    bool randomiseDraws_ = true;
    uint32_t lastFrame_ = 0xFFFFFFFF;
    int lastBits_ = 0;
    bool lastRepeated_ = false;
    std::atomic<int64_t> frames_{0};
    std::vector<Loss> losses_;
    double lossRate_ = 0.0;
    std::mt19937 lossRandom_{1};
    std::atomic<int64_t> lost_{0};
    double forwardLossRate_ = 0.0;
    std::mt19937 forwardRandom_{1};
    std::atomic<int64_t> missed_{0};
    std::mt19937 garbleRandom_{1};
    std::atomic<int64_t> garbled_{0};
    std::vector<Late> lates_;
    std::atomic<int64_t> late_{0};
    double foreignRate_ = 0.0;
    std::mt19937 foreignRandom_{1};
    std::atomic<int64_t> foreign_{0};
    int64_t randomiseAt_ = kNever;
    std::vector<std::pair<std::size_t, int64_t>> leaving_;  // gear index, frame count
    std::vector<Loss> missedCopies_;                        // Loss::seen counts copies
    bool mergeEqual_ = false;
    Countdown answerLoss_;
    Countdown frameMiss_;
    const void* frameMissGear_ = nullptr;  // the gear's or device's engine: indices shift on Remove
    int64_t frameMissBase_ = 0;            // FrameCount when it was set
    Countdown lateReply_;
    int lateReplyMs_ = 0;
    bool watchingSharing_ = false;
    std::vector<std::pair<const void*, uint8_t>> sharedAtWatch_;  // gear's engine, the address it shared
    SharingSeen sharing_;
};

// The interface of a line: every frame goes to the line's gear. The open
// result and a failure after a number of frames are scripted.
//
// The interface's replies keep their order, on a clock of the driver's own
// that moves only while an exchange waits (so a line in time costs no time).
// A reply later than the driver's wait (CComm::kAckTimeout) fails its
// exchange as the real driver's wait does (256, retry?); it still arrives, in
// order, and an exchange waiting when it lands takes it as the real transport
// would: a query takes any answer or acknowledgement, a frame only an
// acknowledgement, the end of a sequence only its confirmation. Replies that
// land while no exchange waits are lost.
class BallastLineDriver : public NullDaliDriver {
public:
    using Line = std::function<uint16_t(int bits, uint32_t frame, bool sentTwice)>;
    // How late the reply to a query comes, in milliseconds.
    using Lateness = std::function<int(uint32_t frame)>;
    // No failure scheduled.
    static constexpr int64_t kNever = -1;

    explicit BallastLineDriver(BallastLine& line);
    explicit BallastLineDriver(Line line);

    void SetOpenResult(int result) { openResult_ = result; }
    // From this frame on every exchange fails with the abort code (257).
    void FailFrom(int64_t frames) { failFrom_ = frames; }

    int Open(std::string_view name) override;
    int SendFrame(int marshalPriority, int bits, uint32_t frame, uint16_t& sentTwice) override;
    int SendQuery(int marshalPriority, int bits, uint32_t frame, uint16_t predicted,
                  uint16_t& answer) override;
    int GetInterfaceVersion(int& major, int& minor) override;
    int GetLastFailure(uint16_t* code) override;
    int EndSequence() override;

    // The driver's clock (milliseconds) and the exchanges whose wait ran out.
    int64_t Clock() const { return now_; }
    int64_t TimedOut() const { return timedOut_; }

private:
    enum class ReplyKind { Acknowledge, Answer, EndOfSequence };
    struct Reply {
        ReplyKind kind;
        uint16_t answer;
        int64_t at;
    };
    bool Failing();
    // The interface takes a message and replies `late` ms after it could; the
    // reply the exchange takes, none when its wait runs out.
    std::optional<Reply> Exchange(ReplyKind kind, uint16_t answer, int late);

    Line line_;
    Lateness lateness_;
    std::deque<Reply> replies_;
    int64_t now_ = 0;
    int64_t interfaceFree_ = 0;
    int64_t timedOut_ = 0;
    int openResult_ = 0;
    int64_t failFrom_ = kNever;
    int64_t exchanges_ = 0;
    uint16_t lastFailure_ = 0;
};

class CDaliSystem;

// A line of n loads as the procedures' tests and benchmarks use it: a third
// at unique short addresses from 0, pairs sharing a short address, two
// sharing one random address (each at a short address of its own), the rest
// without short address; every gear with levels, fade time, groups and scenes of its own.
struct MixedLine {
    std::vector<std::size_t> unique;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // second: the higher random address
    std::vector<std::size_t> twins;
};
MixedLine BuildMixedLine(BallastLine& line, int n);
// Levels, fade time, groups and scenes of gear number i's own; the maximum
// through the model, so the level stays within the gear's limits.
void ConfigureGear(CpLoadDeviceEng& gear, int i);
// n loads without short addresses, with distinct random addresses and
// configurations of their own.
void BuildUnaddressedLine(BallastLine& line, int n);

// What discovery must have left: every gear at a unique short address 0..62,
// the ones with a unique address where they were, the second of each pair at
// the pair's address; for every gear a present engine of its type at its
// address holding its long address and configuration; no other engine. Empty
// when so, else what differs.
std::string CheckDiscovered(BallastLine& line, CDaliSystem& network, const MixedLine* mixed = nullptr);
