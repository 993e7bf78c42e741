// Devices of the sensor, rotary and slider kinds, made by the engine factory
// as an offline insertion makes them, open their windows with their faces.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engines/engine_factory.h"
#include "engines/rotary_device_eng.h"
#include "engines/slider_device_eng.h"
#include "views/faces/multisensor_ui.h"
#include "views/faces/rotary_ui.h"
#include "views/faces/slider_ui.h"
#include "views/tests/device_views_support.h"
#include "views/windows/ui_device.h"

namespace views {
namespace control_faces_test {

using testing::FakeViewsHost;
using testing::SimulatedNetwork;

// Nine device types go through the same steps: the engine factory makes the engine, the network's
// main set takes it over at an address, the address's window entry is marked present with the
// type, and the window is opened. The face is then cast to the class the table names and must hold
// the very engine that was created. The cases share one network, host and manager, so each takes
// the next address, from 10 up, and the windows stay open until the end.
TEST(ControlFaces, EachKindOpensItsWindowWithItsFace) {
    struct Case {
        int type;
        const char* face;
    };
    const Case cases[] = {{256, "rotary"},      {266, "rotary"},      {257, "slider"},
                          {258, "slider"},      {264, "multisensor"}, {265, "multisensor"},
                          {268, "multisensor"}, {330, "multisensor"}, {411, "multisensor"}};
    SimulatedNetwork sim;
    FakeViewsHost host;
    host.network = sim.net.get();
    CUIDeviceManager manager(&host, QRect(0, 0, 1920, 1040), 23);
    int address = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EnginePtr made = GetEngineFactory().CreateEngine(static_cast<uint8_t>(address), c.type, 0, 0);
        ASSERT_NE(made, nullptr);
        // Taken before the move below empties made; the checks on the face compare against this
        // pointer.
        CpDaliDeviceEngine* engine = made.get();
        ASSERT_EQ(sim.net->GetMainSet().ReplaceAt(address, std::move(made)), 0);
        engine->SetSystem(sim.net.get());
        CUIDevice& entry = manager.GetDeviceWindow(address);
        entry.SetPresent(true);
        entry.SetDeviceType(c.type);
        QWidget* window = manager.OpenDeviceWindow(address, kGroupTree);
        ASSERT_NE(window, nullptr);
        CQuorellUI* face = entry.GetFace();
        const std::string kind = c.face;
        if (kind == "rotary") {
            auto* rotary = dynamic_cast<CRotaryUI*>(face);
            ASSERT_NE(rotary, nullptr);
            EXPECT_EQ(static_cast<CpDaliDeviceEngine*>(rotary->GetEngine()), engine);
            EXPECT_EQ(rotary->GetDeviceType(), c.type);
        } else if (kind == "slider") {
            auto* slider = dynamic_cast<CSliderUI*>(face);
            ASSERT_NE(slider, nullptr);
            EXPECT_EQ(static_cast<CpDaliDeviceEngine*>(slider->GetEngine()), engine);
            // Of the two slider types, 257 has one knob and 258 has two.
            EXPECT_EQ(slider->GetKnobCount(), c.type == 258 ? 2 : 1);
        } else {
            auto* sensor = dynamic_cast<CMultisensorUI*>(face);
            ASSERT_NE(sensor, nullptr);
            EXPECT_EQ(sensor->GetEngine(), engine);
            EXPECT_EQ(sensor->GetDeviceType(), c.type);
        }
        EXPECT_EQ(face->GetCaptionText(), engine->GetName());
        int width = 0;
        int height = 0;
        face->GetSize(width, height);
        EXPECT_EQ(QSize(width, height), QSize(79, 124));
        ++address;
    }
    testing::Settle();
    // Address 11 is the second row of the table, type 266, as the addresses start at 10 and go up
    // by one for each case.
    testing::SaveScreenshot(*manager.GetDeviceWindow(11).GetWindow(), "ir_receiver_face");
    manager.CloseAll();
}

}  // namespace control_faces_test
}  // namespace views
