#pragma once

// Checks of what both multisensor families share: factory key records at
// E2 48, the scene input's group taking GO TO SCENE and the store sequence,
// and an aborted store told as an event.

#include <vector>

#include <gtest/gtest.h>

#include "dali/system_event.h"
#include "engines/tests/panel_harness.h"
#include "network/testing/fake_marshaller.h"

// A factory key record: mode byte, fade byte and command of record k.
struct FactoryRecord {
    int k;
    uint8_t mode, fade, command;
};
// The records in the image, each to broadcast.
inline void ExpectFactoryRecords(const CpDaliDeviceEngine& sensor,
                                 const std::vector<FactoryRecord>& records) {
    for (const FactoryRecord& r : records) {
        const int o = 48 + 6 * r.k;
        EXPECT_EQ(ImageByte(sensor, o), r.mode) << r.k;
        EXPECT_EQ(ImageByte(sensor, o + 1), r.fade) << r.k;
        EXPECT_EQ(ImageByte(sensor, o + 2), 0xFF) << r.k;
        EXPECT_EQ(ImageByte(sensor, o + 3), r.command) << r.k;
    }
}

// Online, in scene mode: without a group on the scene input neither GO TO
// SCENE nor a store sends anything (group 0 would be short address 63); with
// `group` on it and another group on the input after it both go to `group`, whose
// command address is `address`. `storeRows` gets the store's frames, at least its two commands.
inline void ExpectScenesToGroup(PanelLine& line, CpDaliDeviceEngine& sensor, int sceneInput, int group,
                                uint8_t address, int nextGroup, int scene, std::vector<FrameRow>& storeRows) {
    line.Take();
    sensor.StoreLevelAsScene(scene);
    sensor.GoToScene(scene);
    EXPECT_EQ(line.Take(), std::vector<FrameRow>{})
        << "input " << sceneInput << " has no group: nothing to 63";
    sensor.SetKeyGroup(sceneInput, group);
    sensor.SetKeyGroup(sceneInput + 1, nextGroup);
    line.Take();
    sensor.GoToScene(scene);
    EXPECT_EQ(line.Take(), (std::vector<FrameRow>{Row16(address, static_cast<uint8_t>(16 + scene))}));
    sensor.StoreLevelAsScene(scene);
    storeRows = line.Take();
    ASSERT_GE(storeRows.size(), 2u);
    EXPECT_EQ(storeRows[0], Row16(address, 33));
    EXPECT_EQ(storeRows[1], Row16(address, static_cast<uint8_t>(64 + scene)));
}

// A store whose first frame the marshaller aborts raises the abort event and
// throws nothing (the sensor in scene mode, its scene input in a group).
inline void ExpectAbortedStoreIsTold(FakeMarshaller& bus, CpDaliDeviceEngine& sensor) {
    bus.SetOnline(true);
    bus.AbortAtFrame(0);
    EXPECT_NO_THROW(sensor.StoreLevelAsScene(1));
    const auto events = bus.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (EventRecord{SystemEvent::Aborted, 0}));
}
