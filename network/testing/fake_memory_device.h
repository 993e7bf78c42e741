#pragma once

// A device on the fake line that answers the maker's memory commands from a
// memory of its own: DTR and Extended DTR MSB set its pointer, Read E2 and
// Read Volatile answer the byte at the pointer and advance it, Enable Write E2
// allows writes until the next frame that is not a Write E2, and the version
// queries answer the firmware version. Its short address is its memory byte 15
// (or the address it was made with when the memory is shorter), so a write of
// byte 15 moves it. Reads beyond the memory give no answer.

#include <cstdint>
#include <set>
#include <vector>

#include "network/testing/fake_marshaller.h"

class FakeMemoryDevice : public FakeBusDevice {
public:
    FakeMemoryDevice(int shortAddress, std::vector<uint8_t> memory);

    uint16_t OnFrame(uint8_t bits, uint32_t frame) override;

    std::vector<uint8_t>& Memory() { return memory_; }
    const std::vector<uint8_t>& Memory() const { return memory_; }
    void SetVolatile(std::vector<uint8_t> bytes) { volatile_ = std::move(bytes); }
    // -1: the query goes unanswered.
    void SetVersion(int major, int minor) {
        major_ = major;
        minor_ = minor;
    }
    // A read of this address answers as if several devices had answered.
    void SetCollisionAt(int address) { collisions_.insert(address); }
    // The device answers nothing (it still follows the frames).
    void SetSilent(bool silent) { silent_ = silent; }
    // The answers to these queries (Read E2, Read Volatile and the version queries, counted from 0
    // from this call on) are lost on the line; the device still moves its pointer on.
    void LoseAnswers(std::set<int> queries) {
        lost_ = std::move(queries);
        queries_ = 0;
    }
    int ShortAddress() const;
    // The addresses written, in order.
    const std::vector<int>& WrittenAddresses() const { return written_; }

private:
    uint16_t Answer(uint16_t answer) { return silent_ || lost_.count(queries_++) ? kAnswerNoReply : answer; }

    int fixedAddress_;
    std::vector<uint8_t> memory_;
    std::vector<uint8_t> volatile_;
    std::set<int> collisions_;
    std::set<int> lost_;
    int queries_ = 0;
    std::vector<int> written_;
    int pointer_ = 0;
    int major_ = 2;
    int minor_ = 21;
    bool writeEnabled_ = false;
    bool silent_ = false;
};
