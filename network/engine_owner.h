#pragma once

// What a device engine and its transactions see of the network object that
// owns them: the request queue of the marshaller, the network events and the
// online state. The network object implements it; so do the test fakes.

#include <cstdint>

#include "dali/system_event.h"

class CpDaliDeviceEngine;

// Request priorities of the marshaller queue (1..6; the smaller is served
// first). Every new request in the system uses NewRequest.
namespace MarshalPriority {
inline constexpr int WakeUp = 1;        // wakes the marshaller, no bus traffic
inline constexpr int Continuation = 2;  // a running sequence has more frames
inline constexpr int NewRequest = 4;
inline constexpr int Lowest = 6;
}  // namespace MarshalPriority

// Relation of a dispatched frame to one engine.
namespace BusRelation {
inline constexpr int Other = 0;   // another requester, or a frame seen on the bus
inline constexpr int Own = 1;     // this engine sent the frame
inline constexpr int Sensor = 2;  // another engine sent it, and that engine is a sensor
}  // namespace BusRelation

// The maximum number of requests waiting in the marshaller queue.
inline constexpr int kMaxMarshalRequests = 63;

class IEngineOwner {
public:
    virtual ~IEngineOwner() = default;

    // True while a DALI interface is open; offline the engines' models answer.
    virtual bool IsOnline() const = 0;

    // Queues the engine for bus time; callable from any thread. False when the
    // request was refused (null engine, priority outside 1..6, a full queue or
    // an owner that is shutting down): nothing was queued, and a caller that
    // waits for a transaction must not wait for this request.
    virtual bool QueueRequest(CpDaliDeviceEngine* engine, int priority) = 0;

    // Removes every queued request of the engine and returns once the owner no
    // longer uses the engine (unless called from the owner's own bus thread,
    // which cannot be inside another call at the same time). After it the
    // engine may be destroyed.
    virtual void WithdrawRequests(CpDaliDeviceEngine* engine) = 0;

    // Raises a network event; callable from any thread.
    virtual void OnEvent(int code, int32_t param) = 0;

    // Linked multisensors: every engine's OnLinkedAbsence / IsLinkedSensorIdle.
    virtual void BroadcastLinkedAbsence(uint8_t link) = 0;
    virtual bool AreLinkedSensorsIdle(uint8_t link) = 0;

    // Holds back / lets through the network events (a sensor reading back a
    // scene it saw stored). Any thread. By default the owner has none to hold.
    virtual void SuspendEvents() {}
    virtual void ResumeEvents() {}
};
