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

// The line's answer to a frame (a byte, 256 for none, above for a collision).
inline dali_emulator::LineAnswer ToLineAnswer(uint16_t answer) {
    if (answer < 256) return dali_emulator::LineAnswer::Byte(static_cast<uint8_t>(answer));
    return answer == 256 ? dali_emulator::LineAnswer::None() : dali_emulator::LineAnswer::Collision();
}

// The line must outlive the interface's use of it.
inline void ConnectToLine(dali_emulator::EmulatedInterface& emu, BallastLine& line) {
    emu.SetLine([&line](const dali_emulator::LineFrame& f) {
        return ToLineAnswer(line.Send(f.bits, f.frame, false));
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
