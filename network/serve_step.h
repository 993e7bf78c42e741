#pragma once

// One served request of the marshaller queue: the requester's next frame with
// the answer the simulated devices predict, the frame sent through the
// interface (online) or answered by that prediction (offline, with the
// send-twice rule), the frame and its answer handed to the network, and then
// a continuation or the completion of the requester's sequence.
//
// The marshaller thread serves every request with it, and so does the test
// marshaller (network/testing), so that tests of engines and transactions run
// the same step as the program. The queue, the failures of the interface and
// the errors of a request stay with the caller.

#include <cstdint>

#include "dali/bus_answer.h"

class CpDaliDeviceEngine;
class IDaliDriver;

// The network as a request is served: the two operations that know the
// engines (the marshaller's GetRequestFrame and DispatchFrame).
class IRequestServer {
public:
    // The requester's next frame. The outputs arrive preset to: answer
    // expected 0, bits 0, frame 0, predicted kAnswerNoReply, flag
    // kFrameFlagNone (nothing to send). The result is not examined.
    virtual int GetRequestFrame(CpDaliDeviceEngine* requester, uint16_t& answerExpected, uint8_t& bits,
                                uint32_t& frame, uint16_t& predictedAnswer, uint8_t& flag) = 0;
    // Hands the frame and its answer to every engine; nonzero while the
    // requester has more to send. May throw: the caller aborts the request.
    virtual int DispatchFrame(CpDaliDeviceEngine* requester, uint8_t bits, uint32_t frame, uint16_t answer,
                              uint16_t sentTwice, uint16_t sentByThisTool) = 0;
    // True once the requester has been withdrawn while it was being served:
    // the step then leaves it alone.
    virtual bool IsRequesterWithdrawn() const { return false; }

protected:
    ~IRequestServer() = default;
};

enum class ServeOutcome {
    Completed,   // nothing (more) to send: the requester's transaction was completed
    More,        // the requester has more to send: queue it again as a continuation
    SendFailed,  // the interface failed the send (the driver's GetLastFailure says why)
    Withdrawn,   // the requester went meanwhile: nothing more may touch it
};

// The frame a step sent, or tried to send.
struct StepFrame {
    uint8_t bits = 0;
    uint32_t frame = 0;
    bool query = false;  // an answer was awaited
};

// Serves one request of `requester` at `priority`; `driver` is null offline.
// `sent`, when given, receives the frame. Errors of the engines, the network
// and the driver propagate.
ServeOutcome ServeRequestStep(IRequestServer& server, IDaliDriver* driver, CpDaliDeviceEngine* requester,
                              int priority, StepFrame* sent = nullptr);

// Ends the step of a query that went out but whose answer was not taken: the
// network sees it unanswered, and the requester's sequence goes on or ends as
// after any answer. The interface's sequence has been ended already.
ServeOutcome FinishUnansweredStep(IRequestServer& server, CpDaliDeviceEngine* requester,
                                  const StepFrame& sent);

// The relation of a frame that `requester` (null: a frame seen on the line)
// sends to `engine`: its own, a sensor's, or another's.
int BusRelationTo(const CpDaliDeviceEngine* engine, const CpDaliDeviceEngine* requester);

// Asks one engine for the answer it predicts to the frame and merges it into
// `merged` by the bus rule. False after an engine error (nothing merged).
bool AddPredictedAnswer(CpDaliDeviceEngine& engine, const CpDaliDeviceEngine* requester, uint8_t bits,
                        uint32_t frame, BusAnswer& merged);
