#pragma once

// A minimal concrete engine for tests: it serves its running transaction (and,
// like the network's own engine, a lamp-flash procedure after it), follows
// every frame with an optional model function, and records the frames it saw.

#include <functional>
#include <mutex>
#include <vector>

#include "network/engine.h"

class CFlashLamp;

// An engine that is silent on the bus: it takes every frame and has none to send.
class SilentEngine : public CpDaliDeviceEngine {
public:
    using CpDaliDeviceEngine::CpDaliDeviceEngine;
    int OnBusFrame(int, uint8_t, uint32_t, uint16_t, bool, bool) override { return 0; }
    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override {
        bits = 0;
        frame = 0;
        flag = 2;
        return 0;
    }
};

class FakeDeviceEngine : public CpDaliDeviceEngine {
public:
    // The device model: the answer to a frame (256 none); commit is set when
    // the frame was on the bus, clear for a prediction.
    using Model = std::function<uint16_t(int relation, uint8_t bits, uint32_t frame, bool commit)>;

    struct Seen {
        int relation;
        uint8_t bits;
        uint32_t frame;
        uint16_t answer;
        bool sentTwice;
    };

    FakeDeviceEngine(int deviceType = DeviceTypeId::kNoType, uint8_t shortAddress = 0,
                     uint16_t imageSize = 0);
    ~FakeDeviceEngine() override;

    // Open for tests: run any transaction on this engine.
    using CpDaliDeviceEngine::RunTransaction;

    void SetModel(Model model) { model_ = std::move(model); }
    // Served after the running transaction; not owned.
    void SetFlashLamp(CFlashLamp* flash) { flash_ = flash; }
    void SetSensorSender(bool sensor) { sensor_ = sensor; }
    std::vector<Seen> SeenFrames() const;

    int OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                   bool sentByUs) override;
    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    uint16_t ReceiveFrame(int relation, uint8_t bits, uint32_t frame, bool commit, bool sentTwice) override;
    bool IsSensorSender() const override { return sensor_; }

private:
    Model model_;
    CFlashLamp* flash_ = nullptr;
    bool sensor_ = false;
    mutable std::mutex seenLock_;
    std::vector<Seen> seen_;
};
