#pragma once

// The emulated interface in front of a simulated line: every frame the
// interface puts on the bus reaches the line, and the line's answer comes back
// as a byte, as no answer, or as a collision.

#include <cstdint>
#include <string_view>

#include "engines/testing/ballast_line.h"
#include "platform/serial/port_names.h"
#include "tools/dali_emulator/emulated_interface.h"

namespace shell::testing {

// The line must outlive the interface's use of it.
inline void ConnectToLine(dali_emulator::EmulatedInterface& emu, BallastLine& line) {
    emu.SetLine([&line](const dali_emulator::LineFrame& f) {
        return dali_emulator::LineAnswer::FromCode(line.Send(f.bits, f.frame, false));
    });
}

// Starts the interface in front of the line, its terminal known by the port
// name; false when the interface could not start.
[[nodiscard]] inline bool StartOnPort(dali_emulator::EmulatedInterface& emu, BallastLine& line,
                                      std::string_view port) {
    if (!emu.Start()) return false;
    platform::SerialPortNames::Instance().Map(port, emu.SlavePath());
    ConnectToLine(emu, line);
    return true;
}

}  // namespace shell::testing
