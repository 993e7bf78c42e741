#pragma once
// Another master on a simulated line, as the emulated interface reports it: the query the
// line's other master sends before a frame of the program's, with the backward frame it got.

#include <cstdint>
#include <optional>

#include "engines/testing/ballast_line.h"
#include "tools/dali_emulator/emulated_interface.h"

namespace dali_emulator {

// The other master of the line that `line()` gives at each frame (none while it gives null).
template <class CurrentLine>
EmulatedInterface::ForeignMaster ForeignMasterOf(CurrentLine line) {
    return [line](const LineFrame&) -> std::optional<ForeignFrame> {
        BallastLine* current = line();
        const std::optional<BallastLine::ForeignFrame> taken =
            current ? current->TakeForeignFrame() : std::nullopt;
        if (!taken) return std::nullopt;
        ForeignFrame foreign{16, taken->frame, true, std::nullopt};
        if (taken->answer < 256) foreign.answer = static_cast<std::uint8_t>(taken->answer);
        return foreign;
    };
}

}  // namespace dali_emulator
