#pragma once

// What the maker's multisensors share for the scenes they hold: the address
// test of the frames meant for the sensor, and the learning step that keeps
// the sensor's scene bytes (E2 16-31) equal to what it stores when another
// controller stores a scene on the line.
//
// A store sequence seen online (STORE ACTUAL LEVEL IN DTR, STORE DTR AS SCENE
// s, each seen as two transmissions) makes the sensor read the scene byte back
// from the device with three frames of its own: DTR 16 + s, the 17-bit
// extended-DTR high byte 0, the maker's 17-bit Read E2 to its own address.
// Network events are held from the second STORE ACTUAL LEVEL IN DTR until the
// read-back ends or the sequence breaks.
//
// The learner is plain state: the engine keeps it under its firmware lock and
// makes the owner calls (SuspendEvents, ResumeEvents, QueueRequest) the steps
// return, outside that lock. It resumes only what it suspended itself, so it
// never ends a suspension of another procedure (going online); the read-back
// advances only on the sensor's own frames and stores a real answer only.

#include <cstdint>

// True for the frames a sensor takes as its own: broadcast, its short address,
// the group of its input 2 (0: none), and the special commands 0xA0-0xDF in
// command form.
bool IsFrameForSensor(uint8_t addressByte, uint8_t shortAddress, int groupOfInput2);

// The group (1-16) a key destination addresses, 0 for another address.
int KeyDestinationGroup(uint8_t destination);

// The address byte of group 1-16 in command form.
constexpr uint8_t GroupCommandAddress(int group) { return static_cast<uint8_t>(0x81 + 2 * (group - 1)); }

class CSceneLearner {
public:
    static constexpr int kIdle = -1;
    static constexpr int kReadingBack = 3;
    static constexpr int kFirstSceneByte = 16;
    static constexpr int kLearnedScenes = 13;  // scenes 0-12; 13-15 are the sensor's own

    // What the engine does after a step, outside its lock.
    struct Calls {
        bool suspend = false;
        bool resume = false;
        bool queue = false;  // queue the engine (priority 4) for the read-back
    };

    // A command (data byte) for the sensor seen online. While the read-back
    // runs the sequence is not followed.
    Calls OnCommand(uint8_t command, bool sentTwice);

    bool ReadbackRunning() const { return learnState_ == kReadingBack; }
    // The read-back's next frame (false when none runs).
    bool ReadbackFrame(uint8_t shortAddress, uint8_t& bits, uint32_t& frame, uint8_t& flag) const;

    struct Advance {
        int result = 0;      // OnBusFrame's result: 2 more frames follow, 0 done
        bool store = false;  // the answer goes to the image at `offset`
        int offset = 0;
        uint8_t value = 0;
        bool resume = false;
    };
    // The sensor's own read-back frame was sent, with its answer.
    Advance OnOwnFrame(uint16_t answer);

    // Ends the sequence and the read-back (a refused request, the engine goes);
    // true when the engine owes a ResumeEvents.
    bool Cancel();

    int LearnState() const { return learnState_; }
    int ReadbackStep() const { return step_; }
    int Scene() const { return scene_; }
    bool HoldsEvents() const { return suspended_; }

private:
    Calls BreakSequence();

    int learnState_ = kIdle;
    int step_ = 0;
    int scene_ = 0;
    bool suspended_ = false;  // this learner called SuspendEvents
};
