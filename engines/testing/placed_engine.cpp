/*
 * Builds one engine through the factory, hands it to the network's main set and only then applies
 * the options, returning null after a recorded test failure at either step.
 */
#include "engines/testing/placed_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "network/engine.h"

IDeviceEngine* PlaceEngine(CDaliSubnet& net, int address, int type, const PlacedEngine& how) {
    EnginePtr engine = GetEngineFactory().CreateEngine(static_cast<uint8_t>(address), type, 0, 0);
    // Taken before ownership is handed on; after a refused placement it is not used again.
    CpDaliDeviceEngine* raw = engine.get();
    EXPECT_NE(raw, nullptr) << "type " << type;
    if (raw == nullptr) return nullptr;
    const int placed = net.GetMainSet().ReplaceAt(address, std::move(engine));
    EXPECT_EQ(placed, 0) << "address " << address;
    if (placed != 0) return nullptr;
    raw->SetSystem(&net);
    raw->SetMissing(how.missing ? 1 : 0);
    if (how.answering) raw->SetReplyEmulation(true);
    if (how.name) raw->SetName(how.name);
    return raw;
}
