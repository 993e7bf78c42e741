/*
 * Connects the scene learner to the engine: ServeLearnerCalls acts on a learning step's flags,
 * ReadbackFrame hands out the next frame, and AdvanceReadback takes its answer and puts the byte
 * read into the image.
 */
#include "engines/scene_sensor_core.h"

#include "network/engine_interfaces.h"
#include "network/engine_owner.h"

bool CpSceneSensorCore::Disconnect() {
    if (IsDisconnected()) return false;
    // Comes before the base disconnects: the resume needs an owner from GetSystem(), and once the
    // learner is cleared it is not owed again.
    CancelLearning();
    return CpPicWrapperCore::Disconnect();
}

bool CpSceneSensorCore::EndLearning() {
    auto lock = LockFirmware();
    return learner_.Cancel();
}

void CpSceneSensorCore::CancelLearning() {
    if (!EndLearning()) return;
    if (IEngineOwner* owner = GetSystem()) owner->ResumeEvents();
}

bool CpSceneSensorCore::ReadbackFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    auto lock = LockFirmware();
    return learner_.ReadbackFrame(E2(IDeviceEngine::kShortAddressByte), bits, frame, flag);
}

bool CpSceneSensorCore::AdvanceReadback(uint16_t answer, int& result) {
    CSceneLearner::Advance advance;
    {
        auto lock = LockFirmware();
        // Checked under the same lock as the step, so a cancel cannot slip in between.
        if (!learner_.ReadbackRunning()) return false;
        advance = learner_.OnOwnFrame(answer);
        if (advance.store) SetE2(advance.offset, advance.value);
    }
    if (advance.resume) {
        if (IEngineOwner* owner = GetSystem()) owner->ResumeEvents();
    }
    result = advance.result;
    return true;
}

void CpSceneSensorCore::ServeLearnerCalls(IEngineOwner& owner, const CSceneLearner::Calls& calls) {
    if (calls.suspend) owner.SuspendEvents();
    if (calls.resume) owner.ResumeEvents();
    if (calls.queue && !owner.QueueRequest(this, MarshalPriority::NewRequest)) {
        // Nobody will serve the read-back: let the events through again.
        if (EndLearning()) owner.ResumeEvents();
    }
}
