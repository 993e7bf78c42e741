/*
 * Follows a scene store as a small state machine, then scripts the frames that read the stored
 * byte back. OnCommand moves learnState_ from idle through 0, 1 and 2 to kReadingBack; from there
 * ReadbackFrame builds the frame for step_ and OnOwnFrame moves step_ on. Nothing here calls the
 * owner: the returned flags must be acted on, and suspended_ remembers whether a resume is still
 * owed.
 */
#include "engines/scene_learning.h"

#include "dali/bus_answer.h"
#include "dali/dali_helpers.h"
#include "network/transaction.h"

namespace {

constexpr uint8_t kBroadcastEven = 0xFE;
constexpr uint8_t kAddressBits = 0xFE;
constexpr uint8_t kFirstGroupAddress = 0x80;
constexpr uint8_t kFirstSpecial = 0xA0;
constexpr uint8_t kLastSpecial = 0xDF;
constexpr uint8_t kStoreActualLevelInDtr = 33;
constexpr uint8_t kDtr = 0xA3;
constexpr uint32_t kExtendedDtrHighZero = 0xC500;
constexpr uint32_t kReadE2Own = 0x19A;  // 17-bit: (short address << 9) | 0x19A
constexpr uint8_t kShortAddressMask = 0x3F;
constexpr uint8_t kBits16 = 16;
constexpr uint8_t kBits17 = 17;

}  // namespace

int KeyDestinationGroup(uint8_t destination) {
    constexpr uint8_t kGroupForm = 0xE0;
    if ((destination & kGroupForm) != kFirstGroupAddress) return 0;
    // 0x85 gives (0x42 & 15) + 1 = group 3; the lowest bit is shifted out, so 0x84 gives the same.
    return ((destination >> 1) & 15) + 1;
}

bool IsFrameForSensor(uint8_t addressByte, uint8_t shortAddress, int groupOfInput2) {
    const uint8_t a = addressByte & kAddressBits;
    if (a == kBroadcastEven) return true;
    if (a < kFirstGroupAddress) return (a >> 1) == shortAddress;
    if (a < kFirstSpecial) return groupOfInput2 != 0 && ((a >> 1) & 15) + 1 == groupOfInput2;
    // Tests the unmasked byte, because the lowest bit decides here: 0xA3 is accepted, 0xA2 is not.
    return (addressByte & 1) && addressByte >= kFirstSpecial && addressByte <= kLastSpecial;
}

CSceneLearner::Calls CSceneLearner::BreakSequence() {
    Calls calls;
    learnState_ = kIdle;
    calls.resume = suspended_;
    suspended_ = false;
    return calls;
}

CSceneLearner::Calls CSceneLearner::OnCommand(uint8_t command, bool sentTwice) {
    Calls calls;
    if (ReadbackRunning()) return calls;
    if (command == kStoreActualLevelInDtr) {
        switch (learnState_) {
        case kIdle:
            // A repeat whose first transmission was not seen starts nothing.
            if (!sentTwice) learnState_ = 0;
            break;
        case 0:
            learnState_ = 1;
            if (!suspended_) {
                suspended_ = true;
                calls.suspend = true;
            }
            break;
        default: calls = BreakSequence(); break;
        }
        return calls;
    }
    const int s = SceneOfStoreCommand(command);
    // The value is the scene plus one, so 0 means no scene store; any such command ends a sequence
    // in progress.
    if (s == 0 || s > kLearnedScenes) return BreakSequence();
    if (learnState_ == 1) {
        if (sentTwice) return BreakSequence();
        learnState_ = 2;
        return calls;
    }
    if (learnState_ == 2) {
        learnState_ = kReadingBack;
        step_ = 1;
        scene_ = s - 1;
        calls.queue = true;
        return calls;
    }
    return BreakSequence();
}

bool CSceneLearner::ReadbackFrame(uint8_t shortAddress, uint8_t& bits, uint32_t& frame, uint8_t& flag) const {
    if (!ReadbackRunning()) return false;
    switch (step_) {
    case 1:
        bits = kBits16;
        frame = static_cast<uint32_t>(kDtr) << 8 | static_cast<uint32_t>(kFirstSceneByte + scene_);
        flag = kFrameFlagMore;
        return true;
    case 2:
        bits = kBits17;
        frame = kExtendedDtrHighZero;
        flag = kFrameFlagMore;
        return true;
    case 3:
        bits = kBits17;
        // Short address 5 gives 0xA00 | 0x19A = 0xB9A; the mask keeps higher bits of the byte out
        // of the frame.
        frame = static_cast<uint32_t>(shortAddress & kShortAddressMask) << 9 | kReadE2Own;
        flag = kFrameFlagLast;
        return true;
    default: return false;
    }
}

CSceneLearner::Advance CSceneLearner::OnOwnFrame(uint16_t answer) {
    Advance advance;
    if (!ReadbackRunning()) return advance;
    // Answers to the first two frames are ignored; only the third frame's answer carries the scene
    // byte.
    if (step_ < 3) {
        ++step_;
        advance.result = 2;
        return advance;
    }
    // "No answer" and a collision are not levels: the byte keeps its value.
    if (answer < kAnswerNoReply) {
        advance.store = true;
        advance.offset = kFirstSceneByte + scene_;
        advance.value = static_cast<uint8_t>(answer);
    }
    step_ = 0;
    learnState_ = kIdle;
    advance.resume = suspended_;
    suspended_ = false;
    return advance;
}

bool CSceneLearner::Cancel() {
    step_ = 0;
    learnState_ = kIdle;
    // Read before it is cleared, so a second Cancel returns false and events are resumed once.
    const bool owed = suspended_;
    suspended_ = false;
    return owed;
}
