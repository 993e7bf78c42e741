#pragma once

// The engine of a device on the line whose product code the program does not
// know (type 0xFFFE). It keeps the device's whole 255-byte image and a name,
// lets the network's procedures run transactions against the device (reading
// its whole image, for one), and shows in an unrecognised-device face; it has
// no inputs, scenes or firmware model.
//
// Threads: the face operations run on the GUI thread, the bus callbacks on the
// marshaller thread. The face pointer is guarded by a small lock, as the
// engine may be deleted on a worker thread: the face is told to forget the
// engine without that lock (the face waits for its calls into the engine to
// end), and a face going at that moment waits in FinishDetachWindow until it
// has been told, while the engine goes only once that face has left.

#include <atomic>
#include <cstdint>

#include "engines/face_slot.h"
#include "network/engine.h"

class IQuorellUI;
class IUnrecDevUI;

class CpUnrecDeviceEng : public CpDaliDeviceEngine, public IUnrecEngine {
public:
    static constexpr uint16_t kImageSize = 255;
    static constexpr const char* kDefaultName = "Unknown Device";

    explicit CpUnrecDeviceEng(uint8_t shortAddress);
    // Withdraws from the owner, then makes an attached face forget the engine.
    ~CpUnrecDeviceEng() override;

    // Forgets the attached face when it is the one given.
    void DetachWindow(IQuorellUI* window) override;
    bool BeginDetachWindow(IQuorellUI* window) override;
    void FinishDetachWindow(IQuorellUI* window) override;
    // The stored name, or "Unknown Device".
    const char* GetName() override;
    // Stores the name, then shows it in the attached face's caption.
    void SetName(const char* text) override;
    int GetInputCount() const override { return 0; }
    int GetSceneCount() const override { return 0; }
    int GetSceneLevel(int /*scene*/) const override { return 0; }
    void SetSceneLevel(int /*scene*/, int /*level*/) override {}
    // The running transaction gets the answers to the engine's own frames: 0
    // when it has finished, otherwise 2 (also for every other frame).
    int OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                   bool sentByUs) override;
    // The running transaction's next frame; otherwise the outputs are left
    // as preset (nothing to send). 0.
    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    // Once: withdraws from and forgets the owner; true the first time.
    bool Disconnect() override;
    const char* GetStatusSiteProgID() const override { return ""; }

    // Keeps the face (null detaches) and gives it the caption; true when a
    // face was given.
    bool AttachDeviceWindow(IUnrecDevUI* face) override;
    EngineInterfaces GetInterfaces() override { return {.unrecognised = this}; }

    bool IsDisconnected() const { return disconnected_.load(); }

private:
    std::atomic<bool> disconnected_{false};
    CFaceSlot<IUnrecDevUI> face_;  // its lock is held while the face is told a caption
};
