#pragma once

// What going online's discovery and Refresh share: the short addresses a
// procedure walks, the decoding of a search entry's short address, and the
// stop that ends a run.

#include <cstdint>

#include "dali/e2map.h"
#include "network/errors.h"
#include "network/procedure_line.h"

namespace procedure {

inline constexpr int kShortAddressCount = 63;
inline constexpr int kLastShortAddress = 62;
inline constexpr int kProgressBar = 1;
// INITIALISE data: all gear, gear without a short address.
inline constexpr int kAllDevices = 0;
inline constexpr int kUnaddressedOnly = 0xFF;
inline constexpr uint8_t kNoRandomise = 0;
// Searches of the line until gear at unset or shared random addresses have
// drawn anew.
inline constexpr int kMaxRounds = 5;
// Searches of a line that lost frames, and rounds of addressing the gear
// still without a short address.
inline constexpr int kCheckPasses = 4;

// The decoded short address of a search entry: 0..62, or -1 (none, several
// answered, or not a short-address byte).
constexpr int EntryAddress(uint16_t answer) {
    if (answer == CpAddresses::kNoShortAddress || answer > 0xFF || (answer & 1) == 0) return -1;
    const int address = answer >> 1;
    return address <= kLastShortAddress ? address : -1;
}

// An interface lost between two transactions (another caller's transaction
// was aborted) ends the procedure as an abort: going on offline would take
// every device for gone. Throws TransactionAborted.
inline void RequireOnline(const IProcedureLine& line) {
    if (!line.Online()) throw TransactionAborted();
}

// What a step of going online or Refresh throws to end its run: going
// online's failure with its GoOnline detail; Refresh has listed its entry
// already (detail 0).
struct Stopped {
    int32_t detail = 0;
};

}  // namespace procedure
