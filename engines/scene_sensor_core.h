#pragma once

// The firmware core of the two multisensor families with the scene learning
// they share (CSceneLearner): the learner under the firmware lock, its
// read-back frames and their answers, and the owner calls its steps ask for,
// made outside that lock. A learning sequence in progress ends (and the
// events it held are let through) when the engine disconnects or goes.

#include <cstdint>

#include "engines/pic_wrapper_core.h"
#include "engines/scene_learning.h"

class IEngineOwner;

class CpSceneSensorCore : public CpPicWrapperCore {
public:
    using CpPicWrapperCore::CpPicWrapperCore;

    bool Disconnect() override;

protected:
    // Ends a read-back or store sequence in progress (resumes held events).
    void CancelLearning();
    // The read-back's next frame; false when none runs.
    bool ReadbackFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag);
    // An own frame with its answer: while a read-back runs, its step (the
    // byte read stored, the events resumed at its end) and true with
    // OnBusFrame's result; false when none runs.
    bool AdvanceReadback(uint16_t answer, int& result);
    // A learning step's calls to the owner; a read-back the owner will not
    // queue is cancelled and the events it held are let through.
    void ServeLearnerCalls(IEngineOwner& owner, const CSceneLearner::Calls& calls);
    // Cancels the learner under the firmware lock: true when events it held are owed a resume
    // (the caller resumes them after the lock).
    bool EndLearning();

    CSceneLearner learner_;  // guarded by the firmware lock
};
