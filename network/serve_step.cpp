/*
 * Takes one queued request through its stages: ask the server for the requester's next frame, get
 * the answer from the driver or the prediction, dispatch both, and tell the caller what must
 * happen next. The requester may be withdrawn during either server call, so this is checked before
 * it is touched again. The helpers at the end give a server the relation and the prediction for
 * one engine.
 */
#include "network/serve_step.h"

#include "dali/dali_helpers.h"
#include "network/dali_driver.h"
#include "network/engine.h"
#include "network/engine_owner.h"
#include "network/transaction.h"

ServeOutcome ServeRequestStep(IRequestServer& server, IDaliDriver* driver, CpDaliDeviceEngine* requester,
                              int priority, StepFrame* sent) {
    uint16_t answerExpected = 0;
    uint8_t bits = 0;
    uint32_t frame = 0;
    uint16_t predicted = kAnswerNoReply;
    uint8_t flag = kFrameFlagNone;
    server.GetRequestFrame(requester, answerExpected, bits, frame, predicted, flag);
    if (server.IsRequesterWithdrawn()) return ServeOutcome::Withdrawn;
    if (flag == kFrameFlagNone) {
        requester->CompleteTransaction();
        return ServeOutcome::Completed;
    }
    // Stored before the send, so after SendFailed the caller still knows which frame was tried and
    // whether it was a query.
    if (sent) *sent = StepFrame{bits, frame, answerExpected != 0};

    uint16_t answer = kAnswerNoReply;
    uint16_t sentTwice = 0;
    if (!driver) {
        answer = predicted;
        // With no driver to report it, the repeat rule is applied here; an online query leaves it
        // 0.
        sentTwice =
            IsRepeatedFrame(static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame), bits) ? 1 : 0;
    } else if (answerExpected) {
        if (IDaliDriver::IsSendFailure(driver->SendQuery(priority, bits, frame, predicted, answer))) {
            return ServeOutcome::SendFailed;
        }
    } else {
        if (IDaliDriver::IsSendFailure(driver->SendFrame(priority, bits, frame, sentTwice))) {
            return ServeOutcome::SendFailed;
        }
        answer = kAnswerNoReply;
    }

    const int more = server.DispatchFrame(requester, bits, frame, answer, sentTwice, 1);
    if (server.IsRequesterWithdrawn()) return ServeOutcome::Withdrawn;
    if (more != 0) return ServeOutcome::More;
    // Reached only when the requester has nothing more: on More the driver's sequence stays open
    // for the continuation.
    if (driver) driver->EndSequence();
    requester->CompleteTransaction();
    return ServeOutcome::Completed;
}

ServeOutcome FinishUnansweredStep(IRequestServer& server, CpDaliDeviceEngine* requester,
                                  const StepFrame& sent) {
    const int more = server.DispatchFrame(requester, sent.bits, sent.frame, kAnswerNoReply, 0, 1);
    if (server.IsRequesterWithdrawn()) return ServeOutcome::Withdrawn;
    if (more != 0) return ServeOutcome::More;
    requester->CompleteTransaction();
    return ServeOutcome::Completed;
}

int BusRelationTo(const CpDaliDeviceEngine* engine, const CpDaliDeviceEngine* requester) {
    // A null requester matches no engine, so the relation is then Other.
    if (requester && engine == requester) return BusRelation::Own;
    return requester && requester->IsSensorSender() ? BusRelation::Sensor : BusRelation::Other;
}

bool AddPredictedAnswer(CpDaliDeviceEngine& engine, const CpDaliDeviceEngine* requester, uint8_t bits,
                        uint32_t frame, BusAnswer& merged) {
    uint16_t answer = kAnswerNoReply;
    // An error returns before the merge, so the answers of engines asked earlier stay in merged.
    if (engine.PredictReply(BusRelationTo(&engine, requester), bits, frame, answer) != 0) return false;
    merged = MergeAnswers(merged, BusAnswer::FromCode(answer));
    return true;
}
