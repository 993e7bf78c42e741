#pragma once

// A simulated DALI line of control gear for tests of the addressing
// procedures. Each gear follows the IEC 62386-102 addressing commands
// (INITIALISE with its data byte, RANDOMISE, SEARCHADDRH/M/L, COMPARE,
// WITHDRAW, PROGRAM / VERIFY / QUERY SHORT ADDRESS, TERMINATE, and the first
// edition's PHYSICAL SELECTION) and a few addressed commands: levels, DTR,
// scenes, QUERY CONTROL GEAR / DEVICE TYPE / VERSION NUMBER / ACTUAL LEVEL and
// the random-address queries. Answers merge by the bus rule (MergeAnswers):
// nobody, one gear's byte, or a collision when several answer (even the same
// byte). Maker's 17-bit frames are ignored, as standard gear ignores them.
// Deliberately small; the ballast model covers the rest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <vector>

class CTransaction;

struct SimGear {
    static constexpr uint8_t kNoShortAddress = 255;
    static constexpr uint8_t kMask = 255;

    uint32_t randomAddress = 0xFFFFFF;
    uint8_t shortAddress = kNoShortAddress;  // 0..63 or kNoShortAddress
    uint8_t deviceType = 6;
    uint8_t versionNumber = 1;

    // RANDOMISE takes these first, then draws from the line's generator.
    std::deque<uint32_t> nextRandom;

    // Faults.
    bool ignoresWithdraw = false;

    // Physical selection: the user picks the gear (its lamp was taken out).
    bool physicallySelected = false;

    // Volatile state.
    uint32_t searchAddress = 0xFFFFFF;
    bool initialised = false;
    bool withdrawn = false;
    bool selectionMode = false;  // after PHYSICAL SELECTION, until TERMINATE or a new search
    uint8_t level = 254;
    uint8_t dtr = 0;
    std::array<uint8_t, 16> scenes{};  // kMask: not in the scene

    SimGear() { scenes.fill(kMask); }
};

class SimLine {
public:
    struct Exchange {
        uint8_t bits;
        uint32_t frame;
        uint16_t answer;
    };

    explicit SimLine(uint32_t seed = 1);

    // Adds gear; returns its index.
    std::size_t Add(uint32_t randomAddress, uint8_t shortAddress = SimGear::kNoShortAddress);
    // Adds n gear with distinct random addresses from the seeded generator.
    void AddRandom(std::size_t n);

    std::size_t Size() const { return gear_.size(); }
    SimGear& Gear(std::size_t i) { return gear_.at(i); }
    const SimGear& Gear(std::size_t i) const { return gear_.at(i); }

    // Puts one forward frame on the line; returns the answer (a BusAnswer
    // code) and logs the exchange.
    uint16_t Send(uint8_t bits, uint32_t frame);

    const std::vector<Exchange>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Logged frames with this address byte.
    std::size_t Count(uint8_t addressByte) const;
    // Logged frames equal to (a, d).
    std::size_t Count(uint8_t addressByte, uint8_t dataByte) const;

private:
    // The gear's answer to the frame, or kAnswerNoReply.
    uint16_t Respond(SimGear& g, uint8_t a, uint8_t d);
    uint16_t Special(SimGear& g, uint8_t a, uint8_t d);
    uint16_t Addressed(SimGear& g, uint8_t a, uint8_t d);
    uint32_t Draw();

    std::vector<SimGear> gear_;
    std::vector<Exchange> log_;
    std::mt19937 random_;
};

// A bus as the marshaller sees it: the answer to one forward frame.
using SimBus = std::function<uint16_t(uint8_t bits, uint32_t frame)>;

// Serves a transaction as the marshaller does: frame, answer, HandleAnswer
// (relation own), until the transaction has nothing more to send, then
// completion; returns WaitForCompletion. An error out of the transaction
// aborts it, and so does reaching abortBefore frames (the frame with that
// index is not sent) or maxFrames, a guard for tests of runaway sequences.
int ServeOnBus(CTransaction& transaction, const SimBus& bus, std::size_t abortBefore = SIZE_MAX,
               std::size_t maxFrames = 200000);
int ServeOnLine(CTransaction& transaction, SimLine& line, std::size_t abortBefore = SIZE_MAX,
                std::size_t maxFrames = 200000);
