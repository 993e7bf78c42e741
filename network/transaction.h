#pragma once

// Transactions: one DALI procedure each, as a state machine that gives its
// forward frames one at a time and takes the answer to each.
//
// Protocol: the creator constructs the transaction, makes it the current
// transaction of an engine, queues the engine and waits in WaitForCompletion
// (CpDaliDeviceEngine::RunTransaction does all of this). The marshaller thread
// asks for frames (GetNextFrame), hands back each answer (HandleAnswer) and
// finally signals completion or aborts. Fields written by the marshaller are
// read by the creator only after WaitForCompletion has returned.
//
// Frames are (A, D): address byte and data byte, frame value A * 256 + D. For a
// short address a the command address byte is 2a + 1, direct arc power 2a.

#include <cstdint>

#include "dali/bus_answer.h"
#include "platform/sync/event.h"
#include "platform/timer/timer.h"

#include <mutex>

class CpDaliDeviceEngine;
class IEngineOwner;

// The next-frame flag: 2 = nothing to send; 0 and 1 both carry a frame.
inline constexpr uint8_t kFrameFlagLast = 0;
inline constexpr uint8_t kFrameFlagMore = 1;
inline constexpr uint8_t kFrameFlagNone = 2;

// Frame value of (A, D).
constexpr uint32_t MakeFrame(uint8_t a, uint8_t d) { return (uint32_t{a} << 8) | d; }

class CTransaction {
public:
    // States shared by every transaction; the steps of a subclass are >= 1.
    static constexpr int kFinished = 0;
    static constexpr int kFirstStep = 1;
    static constexpr int kAborted = -1;
    // Frame lengths: forward frames, and the maker's extended frames.
    static constexpr uint8_t kBits16 = 16;
    static constexpr uint8_t kBits17 = 17;

    // The command address byte of a short address.
    static constexpr uint8_t CommandAddress(int shortAddress) {
        return static_cast<uint8_t>(2 * shortAddress + 1);
    }

    virtual ~CTransaction() = default;
    CTransaction(const CTransaction&) = delete;
    CTransaction& operator=(const CTransaction&) = delete;

    // The frame of the current state with flag 0 or 1, or flag 2 with bit
    // count 0 and frame 0 when the state has none. Returns the state.
    virtual int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) = 0;
    // The answer (a BusAnswer code) to the frame just sent;
    // moves to the next state and returns it.
    virtual int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) = 0;
    // Blocks until completion (serving the GUI bridge on the GUI thread); -1
    // after an abort, otherwise 0 or the subclass's result.
    virtual int WaitForCompletion();
    virtual void SignalCompletion();

    int GetState() const { return state_; }
    void SetState(int state) { state_ = state; }
    bool HasAnswer() const { return answer_; }
    // ProcessMyCommand for the requester's own frames (relation 1) only.
    int HandleAnswer(int relation, uint8_t bits, uint32_t frame, uint16_t answer);
    // State -1, then completion.
    void Abort();

protected:
    CTransaction() = default;

    void SetAnswerFlag(bool answered) { answer_ = answered; }
    // Waits for the completion event; the subclasses' WaitForCompletion build
    // their result after it.
    void WaitForEvent();
    // WaitForEvent, then -1 after an abort, else the result as it stands once
    // the marshaller is done with it (read after the wait).
    template <class T>
    int WaitForResult(const T& result) {
        WaitForEvent();
        return GetState() == kAborted ? -1 : result;
    }
    // For steps 1..last that simply follow one another: the next step, after the last (or from
    // any other state) kFinished. Returns the state.
    int NextStep(int last);
    // Reports "nothing to send" (flag 2, bits 0, frame 0) and returns the state.
    int NoFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) const;
    // Reports a frame and returns the state.
    int Frame(uint8_t& bits, uint32_t& frame, uint8_t& flag, uint8_t frameBits, uint8_t a, uint8_t d,
              uint8_t frameFlag = kFrameFlagMore) const;

private:
    int state_ = kFinished;
    bool answer_ = false;
    platform::Event completion_{platform::ResetMode::Auto};
};

// One query to a short address (0..62), keeping the answer.
class CTransactionDaliSingleQuery : public CTransaction {
public:
    // Throws InvalidParameter for an address outside 0..62.
    CTransactionDaliSingleQuery(int shortAddress, uint8_t command);
    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;
    // The low 8 bits of the answer: no answer reads as 0.
    bool GetAnswer(uint8_t& answer) const;
    // The whole answer: kAnswerNoReply when nobody answered, kAnswerMultipleReply for a collision.
    uint16_t GetBusAnswer() const { return busAnswer_; }

private:
    uint8_t shortAddress_;
    uint8_t command_;
    uint8_t answerByte_ = 0;
    uint16_t busAnswer_ = kAnswerNoReply;
};

// DTR := value, then one command to a short address (0..62).
class CTransactionDaliStore : public CTransaction {
public:
    // Throws ComError(E_INVALIDARG) for an address outside 0..62.
    CTransactionDaliStore(int shortAddress, uint8_t command, uint8_t value);
    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;

private:
    uint8_t shortAddress_;
    uint8_t command_;
    uint8_t value_;
};

// ENABLE DEVICE TYPE 1, then START IDENTIFICATION of emergency gear.
class CTransactionEmergencyIdentify : public CTransaction {
public:
    explicit CTransactionEmergencyIdentify(uint8_t addressByte);
    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;

private:
    uint8_t addressByte_;
};

// DTR := fade time, then STORE THE DTR AS FADE TIME.
class CTransactionFade : public CTransaction {
public:
    // Throws InvalidParameter for an address outside 0..63 or a fade time
    // outside 0..15.
    CTransactionFade(int shortAddress, int fadeTime);
    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;

private:
    uint16_t shortAddress_;
    uint8_t fadeTime_;
};

// Stores the actual level as a scene, or removes the gear from a scene.
class CTransactionSceneStore : public CTransaction {
public:
    // Throws ComError(E_INVALIDARG) for a scene outside 0..15 or an address
    // byte that is not a command address (bit 0 clear, a special command, or
    // above 255): those would send a different command.
    CTransactionSceneStore(int addressByte, int scene, bool remove);
    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;

private:
    uint8_t addressByte_;
    uint8_t scene_;
    bool remove_;
};

// One frame of 16 or 17 bits; the result is its answer.
class CTransactionSendCommand : public CTransaction {
public:
    // Throws ComError(E_INVALIDARG) for a bit count other than 16 and 17 or a
    // byte above 255.
    CTransactionSendCommand(int addressByte, int command, int bits);
    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;
    // -1, or the answer (kAnswerNoReply when nobody answered or none was awaited).
    int WaitForCompletion() override;
    uint16_t GetAnswer() const { return answer_; }

private:
    uint8_t addressByte_;
    uint8_t command_;
    uint8_t bits_;
    uint16_t answer_ = kAnswerNoReply;
};

// A command to gear after the frames that prepare it; its answer is not kept.
class CTransactionPreparedCommand : public CTransaction {
public:
    int WaitForCompletion() override;  // -1 or kAnswerNoReply

protected:
    // Throws ComError(E_INVALIDARG) for an address byte that is not a command
    // address, or a command above 255.
    CTransactionPreparedCommand(int addressByte, int command);

    uint8_t addressByte_;
    uint8_t command_;
};

// DTR 0, STORE THE DTR AS FADE TIME, then the command (offered, unused).
class CTransactionSendCommandWithFade : public CTransactionPreparedCommand {
public:
    CTransactionSendCommandWithFade(int addressByte, int command);
    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;

private:
    uint8_t dtrValue_ = 0;
};

// STORE ACTUAL LEVEL IN THE DTR, then the command (offered, unused).
class CTransactionStoreActualLevelWithCmd : public CTransactionPreparedCommand {
public:
    CTransactionStoreActualLevelWithCmd(int addressByte, int command);
    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;
};

// Programs the difference between two group masks, from group 0 upwards.
class CTransactionSetGroups : public CTransaction {
public:
    // Throws ComError(E_INVALIDARG) for an address outside 0..62. Equal masks
    // give a transaction that starts finished and sends nothing.
    CTransactionSetGroups(int shortAddress, uint16_t newMask, uint16_t oldMask);
    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;
    // The membership as far as it was programmed: groups up to and including
    // the current one from the new mask, the others from the old.
    uint16_t GetAchievedGroups() const;

private:
    void FindNextStep();

    uint16_t newMask_;
    uint16_t oldMask_;
    uint32_t groupBit_ = 1;
    uint8_t groupNumber_ = 0;
    uint16_t shortAddress_;
};

// Identifies a lamp by flashing it: QUERY ACTUAL LEVEL, then minimum and
// pairs of maximum and minimum, then back to the level it had, one step per
// bus request and one second apart. Not a transaction: the network's own
// engine serves it from its GetFrameToSend / OnBusFrame.
//
// GetNextFrame and HandleAnswer run on the marshaller thread, the timer on a
// timer thread, Start on the caller's; the state is guarded by a lock. The
// destructor kills a pending timer and waits for a running callback, so the
// timer never fires on a deleted object. The owner must not serve requests on
// the timer's thread (the callback only queues the engine).
class CFlashLamp {
public:
    static constexpr uint32_t kStepIntervalMs = 1000;

    CFlashLamp(IEngineOwner* network, CpDaliDeviceEngine* engine);
    virtual ~CFlashLamp();
    CFlashLamp(const CFlashLamp&) = delete;
    CFlashLamp& operator=(const CFlashLamp&) = delete;

    // Starts the procedure for a short address 0..63 and queues the engine.
    // False (nothing started) for another address or when the queue refused.
    bool Start(int pairsWanted, int shortAddress);
    // The frame of the current step with flag 1; nothing is written while the
    // procedure is idle.
    void GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag);
    // Acts on the answer to the own frame (relation 1) only.
    void HandleAnswer(int relation, uint8_t bits, uint32_t frame, uint16_t answer);
    bool IsRunning() const;

    // The pause between steps (tests shorten it).
    void SetStepInterval(uint32_t ms);
    bool IsTimerPending() const;

private:
    enum Step { kIdle = 0, kQueryLevel = 1, kRecallMin = 2, kRecallMax = 3, kRestore = 4 };

    // Caller holds mutex_.
    void ArmTimerLocked();
    void OnTimer(platform::TimerId id);

    IEngineOwner* network_;
    CpDaliDeviceEngine* engine_;
    mutable std::mutex mutex_;  // guards everything below
    platform::TimerId timer_ = platform::kNoTimer;
    // The last timer whose callback went past its check: it may still be
    // queueing the engine, so the destructor waits for it too.
    platform::TimerId firing_ = platform::kNoTimer;
    int step_ = kIdle;
    int pairsWanted_ = 0;
    int pairsDone_ = 0;
    int savedLevel_ = 0;
    int shortAddress_ = 0;
    uint32_t intervalMs_ = kStepIntervalMs;
    bool closing_ = false;
};
