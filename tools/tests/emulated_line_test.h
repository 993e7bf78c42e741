#pragma once
// A fixture for the network object going through the real driver and serial transport against
// the emulated interface on a pseudo-terminal, named COM9, whose line holds the simulated gear
// of a BallastLine.

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "engines/engine_factory.h"
#include "engines/testing/ballast_line.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "platform/serial/port_names.h"
#include "tools/dali_emulator/emulated_interface.h"

template <class Base = ::testing::Test>
class EmulatedLineTest : public Base {
protected:
    explicit EmulatedLineTest(uint32_t seed) : line(seed) {}

    void SetUp() override {
        ASSERT_TRUE(emu.Start());
        platform::SerialPortNames::Instance().Map("COM9", emu.SlavePath());
        emu.SetLine([this](const dali_emulator::LineFrame& f) { return Answer(f); });
    }
    void TearDown() override {
        net.reset();
        emu.Stop();
        platform::SerialPortNames::Instance().Unmap("COM9");
    }

    // The line's answer to a frame on the emulator's thread. A frame sent twice arrives as two
    // frames: the gear see the repeat.
    virtual dali_emulator::LineAnswer Answer(const dali_emulator::LineFrame& f) {
        return dali_emulator::LineAnswer::FromCode(line.Send(f.bits, f.frame, false));
    }

    void MakeNetwork() {
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
    }

    FakeAppServices app;
    BallastLine line;
    dali_emulator::EmulatedInterface emu;
    std::unique_ptr<CDaliSubnet> net;
};
