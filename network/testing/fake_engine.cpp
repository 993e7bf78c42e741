/*
 * Lets a test put a simple engine on the bus. Frames to send come from the running transaction
 * first and then from the flash procedure, and answers to its own frames are offered in the same
 * order. The seen list has its own lock, so a test can read it while another thread serves.
 */
#include "network/testing/fake_engine.h"

#include "dali/dali_helpers.h"
#include "network/engine_owner.h"
#include "network/transaction.h"

FakeDeviceEngine::FakeDeviceEngine(int deviceType, uint8_t shortAddress, uint16_t imageSize)
    : CpDaliDeviceEngine(deviceType, shortAddress, imageSize) {}

// Must happen while the overrides and seen_ still exist; the base destructor would be too late.
FakeDeviceEngine::~FakeDeviceEngine() { WithdrawRequests(); }

std::vector<FakeDeviceEngine::Seen> FakeDeviceEngine::SeenFrames() const {
    std::lock_guard lock(seenLock_);
    return seen_;
}

int FakeDeviceEngine::OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                                 bool) {
    ReceiveFrame(relation, bits, frame, true, sentTwice);
    {
        std::lock_guard lock(seenLock_);
        seen_.push_back(Seen{relation, bits, frame, answer, sentTwice});
    }
    if (relation != BusRelation::Own) return 0;
    int state = 0;
    // 2 asks to go on sending and 0 ends the sequence; 1 is avoided because it reports an engine
    // error.
    if (HandleTransactionAnswer(relation, bits, frame, answer, state)) return state == 0 ? 0 : 2;
    if (flash_) flash_->HandleAnswer(relation, bits, frame, answer);
    return 0;  // the flash procedure asks for the bus again by its timer
}

int FakeDeviceEngine::GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    if (GetTransactionFrame(bits, frame, flag)) return 0;
    flag = kFrameFlagNone;
    if (flash_ && flash_->IsRunning()) flash_->GetNextFrame(bits, frame, flag);
    return 0;
}

uint16_t FakeDeviceEngine::ReceiveFrame(int relation, uint8_t bits, uint32_t frame, bool commit, bool) {
    return model_ ? model_(relation, bits, frame, commit) : static_cast<uint16_t>(kAnswerNoReply);
}
