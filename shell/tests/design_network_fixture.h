#pragma once

// A design network with no line behind it, for the tests of the commands and
// trees that work on its engines: devices are added as if read from a file,
// and what the commands send is read back from the network's history.

#include <gtest/gtest.h>

#include <vector>

#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "shell/tests/sent_frames.h"

namespace shell::testing {

class DesignNetworkTest : public ::testing::Test {
protected:
    void SetUp() override { net_.SetApplication(&app_); }

    // A design device at the address, present.
    CpDaliDeviceEngine* Add(int address, int type) {
        IDeviceEngine* engine = nullptr;
        net_.ReadDeviceAt(address, false, type, &engine, false);
        EXPECT_NE(engine, nullptr) << type;
        if (engine) engine->SetMissing(0);
        return dynamic_cast<CpDaliDeviceEngine*>(engine);
    }
    // The frames the program sent since the last call, as (A << 8) | D.
    std::vector<int> Sent() { return sent_(net_); }

    FakeAppServices app_;
    CDaliSubnet net_{&GetEngineFactory()};
    SentFrames sent_;
};

}  // namespace shell::testing
