#pragma once

// A test with the real network object of its own: the engine factory's, with
// a fake application (and a simulated line, when asked), and engines placed in
// its main set and joined to it.
// The network goes before the application it calls (and before the next test
// makes one: one network object a process).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "engines/engine_factory.h"
#include "engines/load_device_eng.h"
#include "engines/testing/ballast_line.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "network/transaction.h"

template <class App = FakeAppServices>
class NetworkFixture : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override { net.reset(); }

    // A fresh network object in place of the one before.
    void Open() {
        net.reset();
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
    }
    // A fresh network whose interface is the simulated line.
    void OpenOn(BallastLine& line) {
        Open();
        net->SetDriverFactory([&line] { return std::make_unique<BallastLineDriver>(line); });
    }

    // The engine at an address of the main set, joined to the network.
    template <class Engine, class Delete>
    Engine* Place(int address, std::unique_ptr<Engine, Delete> engine) {
        Engine* raw = engine.get();
        EXPECT_EQ(net->GetMainSet().ReplaceAt(address, std::move(engine)), 0) << address;
        raw->SetSystem(net.get());
        return raw;
    }
    template <class Engine, class... Args>
    Engine* Add(int address, Args&&... args) {
        return Place(address, std::make_unique<Engine>(std::forward<Args>(args)...));
    }
    // What the engine factory makes of a type, as the class the test expects.
    template <class Engine>
    Engine* Make(int address, int type) {
        EnginePtr engine = GetEngineFactory().CreateEngine(static_cast<uint8_t>(address), type, 0, 0);
        auto* raw = dynamic_cast<Engine*>(engine.get());
        EXPECT_NE(raw, nullptr) << "type " << type;
        Place(address, std::move(engine));
        return raw;
    }
    // The factory's load of a type, answering on the simulated line.
    CpLoadDeviceEng* AnsweringLoad(int address, int type) {
        CpLoadDeviceEng* load = Make<CpLoadDeviceEng>(address, type);
        if (load != nullptr) load->SetReplyEmulation(true);
        return load;
    }
    // A factory LED load answering at each address 0.. of `loads`; false when
    // one was not made.
    template <std::size_t N>
    bool AnsweringLeds(CpLoadDeviceEng* (&loads)[N]) {
        constexpr int kLedType = 6;
        for (std::size_t a = 0; a < N; ++a)
            if ((loads[a] = AnsweringLoad(static_cast<int>(a), kLedType)) == nullptr) return false;
        return true;
    }

    // One frame from the network's own engine, served after the requests
    // queued before it; its answer.
    int Send(uint8_t a, uint8_t d) {
        CTransactionSendCommand command(a, d, 16);
        return net->RunOwnTransaction(command);
    }

    App app;
    std::unique_ptr<CDaliSubnet> net;
};
