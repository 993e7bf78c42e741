// The unrecognised-device engine: its name and face, disconnection, the
// transactions it forwards, and a face that outlives the engine.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/unrec_device_eng.h"
#include "network/engine_owner.h"
#include "network/testing/fake_marshaller.h"
#include "network/transaction.h"
#include "network/ui_interfaces.h"

namespace unrec_device_eng_test {

// Records what the engine tells its face. engine_ holds the last pointer given, so a null there
// after the engine's deletion shows that the face was told to forget it; captions keeps the texts
// in order.
class FakeUnrecFace : public IUnrecDevUI {
public:
    void Attach(IDeviceEngine* engine) override {
        engine_ = engine;
        attachCalls.push_back(engine);
    }
    void SetCaptionText(const std::string& text) override { captions.push_back(text); }
    void UpdateToolTips(int) override {}

    IDeviceEngine* engine_ = nullptr;
    std::vector<IDeviceEngine*> attachCalls;
    std::vector<std::string> captions;
};

TEST(UnrecDeviceEngine, NameCaptionAndConstants) {
    CpUnrecDeviceEng engine(4);
    EXPECT_EQ(engine.GetDeviceType(), 0xFFFE);
    EXPECT_EQ(engine.GetSize(), 255);
    EXPECT_EQ(engine.GetUIType(), 9);
    EXPECT_EQ(engine.GetInputCount(), 0);
    EXPECT_EQ(engine.GetSceneCount(), 0);
    EXPECT_EQ(engine.GetSceneLevel(3), 0);
    EXPECT_STREQ(engine.GetStatusSiteProgID(), "");
    EXPECT_STREQ(engine.GetName(), "Unknown Device");

    FakeUnrecFace face;
    // Attaching alone gives the face the current name, so "Unknown Device" is already recorded
    // before SetName adds "Corridor".
    EXPECT_TRUE(engine.AttachDeviceWindow(&face));
    engine.SetName("Corridor");
    EXPECT_STREQ(engine.GetName(), "Corridor");
    EXPECT_EQ(face.captions, (std::vector<std::string>{"Unknown Device", "Corridor"}));

    // Another face's detach leaves this one attached; its own detach does not.
    FakeUnrecFace other;
    engine.DetachWindow(&other);
    engine.SetName("Hall");
    EXPECT_EQ(face.captions.back(), "Hall");
    engine.DetachWindow(&face);
    engine.SetName("Stairs");
    // The rename to "Stairs" finds no face in the slot, so the last caption stays "Hall".
    EXPECT_EQ(face.captions.back(), "Hall");
    EXPECT_FALSE(engine.AttachDeviceWindow(nullptr));
}

TEST(UnrecDeviceEngine, DisconnectOnce) {
    FakeMarshaller bus(FakeMarshaller::Mode::Manual);
    CpUnrecDeviceEng engine(1);
    bus.Attach(&engine);
    ASSERT_TRUE(bus.QueueRequest(&engine, MarshalPriority::NewRequest));
    EXPECT_TRUE(engine.Disconnect());
    EXPECT_EQ(engine.GetSystem(), nullptr);
    EXPECT_EQ(bus.QueuedCount(), 0) << "its requests are withdrawn";
    // The flag set by the first call makes this one return false before it reaches the queue or
    // the owner again.
    EXPECT_FALSE(engine.Disconnect());
    EXPECT_TRUE(engine.IsDisconnected());
}

TEST(UnrecDeviceEngine, FaceForgetsTheDeletedEngine) {
    FakeUnrecFace face;
    auto engine = std::make_unique<CpUnrecDeviceEng>(2);
    // Both directions are linked by hand, since AttachDeviceWindow gives the face a caption but
    // not the engine pointer. The two recorded calls are therefore this one and the null from the
    // destructor.
    face.Attach(engine.get());
    engine->AttachDeviceWindow(&face);
    engine.reset();
    EXPECT_EQ(face.engine_, nullptr);
    ASSERT_EQ(face.attachCalls.size(), 2u);
    EXPECT_EQ(face.attachCalls.back(), nullptr);
}

// Two queries of its own; the answers are kept.
class TwoQueries : public CTransaction {
public:
    TwoQueries() { SetState(kFirstStep); }
    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override {
        if (GetState() < kFirstStep) return NoFrame(bits, frame, flag);
        // State 1 sends 0x90 and state 2 sends 0x91, both as 16-bit frames with 0x03 as the first
        // byte.
        return Frame(bits, frame, flag, 16, 0x03, GetState() == 1 ? 0x90 : 0x91);
    }
    int ProcessMyCommand(int, uint8_t, uint32_t, uint16_t answer) override {
        answers.push_back(answer);
        // The answer in state 1 moves on to state 2 and the answer there finishes the transaction,
        // so exactly two answers are collected.
        SetState(GetState() == 2 ? kFinished : GetState() + 1);
        return GetState();
    }
    std::vector<uint16_t> answers;
};

// Makes RunTransaction callable from the test and inherits the constructor; the engine's behaviour
// is unchanged.
class UnrecRunner : public CpUnrecDeviceEng {
public:
    using CpDaliDeviceEngine::RunTransaction;
    using CpUnrecDeviceEng::CpUnrecDeviceEng;
};

TEST(UnrecDeviceEngine, ForwardsItsOwnFramesToTheTransaction) {
    FakeMarshaller bus(FakeMarshaller::Mode::Inline);
    // The low byte of the frame picks the answer: 0x0390 gives 0x21 and 0x0391 gives 0x42, so
    // swapped answers would show in the comparison.
    ScriptedBusDevice device(
        [](uint8_t, uint32_t frame) -> uint16_t { return (frame & 0xFF) == 0x90 ? 0x21 : 0x42; });
    bus.AddBusDevice(&device);
    bus.SetOnline(true);
    UnrecRunner engine(1);
    bus.Attach(&engine);
    TwoQueries transaction;
    EXPECT_EQ(engine.RunTransaction(transaction), 0);
    EXPECT_EQ(transaction.answers, (std::vector<uint16_t>{0x21, 0x42}));
    EXPECT_EQ(bus.Rows(), (std::vector<FrameRow>{Row16(0x03, 0x90, 0x21), Row16(0x03, 0x91, 0x42)}));
    bus.Detach(&engine);
}

TEST(UnrecDeviceEngine, BusFrameResults) {
    CpUnrecDeviceEng engine(1);
    // Without a transaction: 2 for every relation; nothing is sent.
    for (int relation : {BusRelation::Own, BusRelation::Other, BusRelation::Sensor}) {
        // Even an own frame finds no transaction to take its answer, and falls through to the same
        // 2 as the others.
        EXPECT_EQ(engine.OnBusFrame(relation, 16, 0x0390, 256, false, true), 2);
    }
    uint8_t bits = 0, flag = kFrameFlagNone;
    uint32_t frame = 0;
    // The return is 0 with or without a frame, so the untouched preset flag is what shows that
    // there is nothing to send.
    EXPECT_EQ(engine.GetFrameToSend(bits, frame, flag), 0);
    EXPECT_EQ(flag, kFrameFlagNone);
}

}  // namespace unrec_device_eng_test
