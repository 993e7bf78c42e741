#pragma once

// A line for firmware-model tests: one or more panels and a plain sender on a
// synchronous fake marshaller, a hand-fired tick, and helpers to send a frame
// and to press, hold and release face keys. Every bus frame is a row.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/firmware_tick.h"
#include "engines/pic_wrapper_core.h"
#include "network/testing/fake_engine.h"
#include "network/testing/fake_marshaller.h"
#include "network/transaction.h"
#include "network/transaction_memory.h"
#include "network/ui_interfaces.h"

class PanelLine {
public:
    explicit PanelLine(FakeMarshaller::Mode mode = FakeMarshaller::Mode::Inline)
        : bus(mode), sender(DeviceTypeId::kNoType, 0, 0) {
        bus.Attach(&sender);
    }

    // The panel answers in the simulated line (reply emulation on), ticks by hand.
    template <class Engine>
    Engine* Add(std::unique_ptr<Engine> engine) {
        Engine* raw = engine.get();
        raw->SetTickSource(&ticks);
        raw->SetReplyEmulation(true);
        bus.Attach(raw);
        owned.push_back(std::move(engine));
        return raw;
    }

    // One frame from the sender; its answer (256 none, 257 several).
    int Send(uint8_t a, uint8_t d, int bits = 16) {
        CTransactionSendCommand command(a, d, bits);
        return sender.RunTransaction(command);
    }
    int Send17(uint8_t a, uint8_t d) { return Send(a, d, 17); }

    // The rows since the last call.
    std::vector<FrameRow> Take() {
        std::vector<FrameRow> rows = bus.Rows();
        bus.ClearRows();
        return rows;
    }
    // A key of an engine of the line let go after a short press, or held; the
    // frames that followed.
    std::vector<FrameRow> Press(CpDaliDeviceEngine* engine, int key) {
        Take();
        engine->KeyUp(key, false);
        bus.RunUntilIdle();
        return Take();
    }
    std::vector<FrameRow> Hold(CpDaliDeviceEngine* engine, int key) {
        Take();
        engine->KeyHold(key);
        bus.RunUntilIdle();
        return Take();
    }
    // Fires the tick once and returns the frames it produced.
    std::vector<FrameRow> Tick() {
        ticks.Fire();
        bus.RunUntilIdle();
        return Take();
    }
    // INITIALISE with each case's data byte, after a TERMINATE: whether the
    // panel with a short address and the one without it take it.
    struct InitialiseCase {
        uint8_t d;
        bool addressedAccepts;
        bool unaddressedAccepts;
    };
    void ExpectInitialiseAcceptance(const CpPicWrapperCore& addressed, const CpPicWrapperCore& unaddressed,
                                    std::span<const InitialiseCase> cases) {
        for (const InitialiseCase& c : cases) {
            Send(0xA1, 0);
            Send(0xA5, c.d);
            EXPECT_EQ(addressed.GetFirmwareState().initialised, c.addressedAccepts) << int(c.d);
            EXPECT_EQ(unaddressed.GetFirmwareState().initialised, c.unaddressedAccepts) << int(c.d);
        }
    }
    // The memory read through the sender against the model offline: the
    // panel's 128-byte image and its version.
    void ExpectImageReadBack(const CpDaliDeviceEngine& panel, uint8_t shortAddress, int version) {
        CTransactionReadE2 read(shortAddress, 128, 0, 128, false, true);
        ASSERT_EQ(sender.RunTransaction(read), 0);
        ASSERT_EQ(read.GetBytesRead(), 128);
        std::vector<uint8_t> copy(128);
        EXPECT_EQ(read.CopyData(copy), 128);
        EXPECT_EQ(copy, std::vector<uint8_t>(panel.GetImage(), panel.GetImage() + 128));
        EXPECT_EQ(read.GetVersion(), version);
    }
    // A held key sends `row` at once and again on each tick; let go, it
    // repeats no more and its tick stops.
    void ExpectHoldRepeats(CpDaliDeviceEngine* engine, int key, const FrameRow& row) {
        EXPECT_EQ(Hold(engine, key), std::vector{row}) << "key " << key << " held";
        EXPECT_EQ(Tick(), std::vector{row}) << "first tick";
        EXPECT_EQ(Tick(), std::vector{row}) << "second tick";
        engine->KeyUp(key, true);
        EXPECT_TRUE(Tick().empty()) << "after the release";
        EXPECT_EQ(ticks.ActiveCount(), 0u);
    }

    FakeMarshaller bus;
    FakeDeviceEngine sender;
    ManualTickSource ticks;
    std::vector<std::unique_ptr<CpDaliDeviceEngine>> owned;
};

inline uint8_t ImageByte(const CpDaliDeviceEngine& engine, int offset) {
    uint8_t value = 0;
    EXPECT_TRUE(engine.GetByte(offset, value)) << offset;
    return value;
}

// Writes a key record into the working image.
inline void SetRecord(CpDaliDeviceEngine& engine, int offset, uint8_t mode, uint8_t fade, uint8_t destination,
                      uint8_t command) {
    const uint8_t bytes[4] = {mode, fade, destination, command};
    ASSERT_TRUE(engine.SetBytes(offset, 4, bytes));
}

// The fuzz tests' bus steps. The engine's own turn: whatever it sends is
// answered with `answer`.
inline void ServeOwnFrame(CpDaliDeviceEngine& engine, uint16_t answer) {
    uint8_t bits = 0;
    uint32_t frame = 0;
    uint8_t flag = 0;
    EXPECT_EQ(engine.GetFrameToSend(bits, frame, flag), 0);
    if (flag != kFrameFlagNone) engine.OnBusFrame(BusRelation::Own, bits, frame, answer, false, true);
}
// Another controller's frame made of the random word `r`: a 16- or 17-bit
// frame, answered or not, and never an answer out of range.
inline void SeeRandomFrame(CpDaliDeviceEngine& engine, uint32_t r) {
    const uint8_t bits = (r & 1) ? 17 : 16;
    const uint32_t frame = (r >> 8) & 0xFFFF;
    uint16_t answer = 0;
    engine.PredictReply(BusRelation::Other, bits, frame, answer);
    engine.OnBusFrame(BusRelation::Other, bits, frame, (r >> 24) & 1 ? kAnswerNoReply : r >> 24, false, true);
    EXPECT_LE(engine.ReceiveFrame(BusRelation::Other, bits, frame, false, false), kAnswerNoReply);
}

inline bool FlagSet(const CpPicWrapperCore& engine, int flag) {
    const auto state = engine.GetFirmwareState();
    return (state.volatileFlags[static_cast<std::size_t>(flag / 8)] >> (flag % 8)) & 1;
}

// A face that keeps only its LED word, which a test reads on its own thread
// while the marshaller's sets it.
template <class Base>
class LedFace : public Base {
public:
    void Attach(IDeviceEngine*) override {}
    void SetCaptionText(const std::string&) override {}
    void UpdateToolTips(int) override {}
    void SetDeviceType(int) override {}
    void SetLedState(uint16_t value) override { leds = value; }
    std::atomic<uint16_t> leds{0};
};

// A face that records the caption, device type, tooltips and LEDs the engine
// gives it (GUI-thread tests: nothing here is atomic).
template <class Base, class Leds>
class WindowFace : public Base {
public:
    // Like a device window: attaches to the engine and detaches when it goes.
    ~WindowFace() override {
        if (attached) attached->DetachWindow(this);
    }
    bool Bind(CpDaliDeviceEngine* engine) {
        attached = engine;
        return engine->AttachWindow(this);
    }
    void Attach(IDeviceEngine* engine) override { attached = dynamic_cast<CpDaliDeviceEngine*>(engine); }
    void SetCaptionText(const std::string& text) override { caption = text; }
    void UpdateToolTips(int input) override { tooltips.push_back(input); }
    void SetDeviceType(int type) override { deviceType = type; }
    void SetLedState(Leds value) override {
        leds = value;
        ++ledCalls;
    }

    CpDaliDeviceEngine* attached = nullptr;
    std::string caption;
    std::vector<int> tooltips;
    int deviceType = 0;
    Leds leds = 0;
    int ledCalls = 0;
};

// A panel's face: the above, and the press times and button modes.
template <class Base, class Leds>
class RecordingFace : public WindowFace<Base, Leds> {
public:
    void SetPressTimes(int longSeconds, int shortSeconds) override {
        pressTimes = {longSeconds, shortSeconds};
    }

    std::array<int, 2> pressTimes{};
    std::vector<uint16_t> modes;
};

class ButtonFace : public RecordingFace<IButtonUI, uint16_t> {
public:
    void SetButtonModes(std::span<const uint16_t, 8> m, uint16_t) override {
        modes.assign(m.begin(), m.end());
    }
    void Redraw() override {}
};

template <class Base>
class SeriesFace : public RecordingFace<Base, uint32_t> {
public:
    void SetButtonModes(std::span<const uint16_t> m, uint16_t) override {
        this->modes.assign(m.begin(), m.end());
    }
};
using Face53x = SeriesFace<IPanelSeriesUI>;
using Face92x = SeriesFace<IPanelSeriesUI>;
