#pragma once

// Going online's discovery as a run of named steps: the duplicate check and
// addressing (searches of the line, the keeper of each shared short address,
// the next free address for every gear that needs one, the gear left without
// an address), then the reading of every address. What discovery knows is
// one row per gear met and one row per short address (DiscoveryTable); the
// run owns the table and asks the line through IProcedureLine.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "network/dali_procedures.h"
#include "network/procedure_line.h"
#include "network/procedure_rows.h"
#include "network/transaction_addressing.h"

// What discovery knows of one gear a search met.
struct DiscoveredGear {
    uint32_t longAddress = 0;
    int original = -1;  // its short address when a search first met it; -1 none
    int now = -1;       // the short address it holds now, as far as discovery knows
    int given = -1;     // the short address this discovery gave it; -1 none
};

// What discovery knows of one short address.
struct DiscoveredAddress {
    int count = 0;          // gear the last search met there, and gear given it since
    bool occupied = false;  // a gear met holds it now
    bool seen = false;      // a search met gear there, or discovery gave it
};

// A gear that needs a short address, and the one it holds now (-1 none).
struct NeedsAddress {
    uint32_t longAddress;
    int from;
    bool operator==(const NeedsAddress&) const = default;
};

// The rows; no line is asked here.
class DiscoveryTable {
public:
    // One search's entries, in search order. Every gear is met (the short
    // address of its first meeting kept), the addresses counted, and of gear
    // sharing an address the last one that held it before this discovery
    // keeps it (else the last one found). Returns every gear without a usable
    // address and every holder of a shared one but its keeper, in search order.
    // forgetUnmet: gear this search did not meet no longer hold an address
    // as far as the table knows (a search after one that lost frames).
    std::vector<NeedsAddress> Meet(const CpAddressArray& found, bool forgetUnmet = false);
    // A gear met by a search of the unaddressed only.
    void MeetUnaddressed(uint32_t longAddress);
    // The first address from `from` up that nobody counts or holds;
    // kShortAddressCount when none is left.
    int NextFree(int from) const;
    // A gear answers at the address: it is not free.
    void Count(int address);
    // A holder of the shared address moved: one claim less.
    void Uncount(int address);
    // The gear was programmed with the address.
    void Given(uint32_t longAddress, int address);

    // The gear credited alone with a short address, as (address, long address).
    std::vector<std::pair<int, uint32_t>> HeldAlone() const;
    // The gear is known to hold a short address.
    bool Holds(uint32_t longAddress) const;
    bool Seen(int address) const { return at_[static_cast<std::size_t>(address)].seen; }
    // A gear met or given is known to hold the address now.
    bool Held(int address) const;
    bool Empty() const { return gear_.empty(); }
    // Every short address this discovery changed on gear that had one, in
    // ascending long address.
    std::vector<AddressMove> Moves() const;

private:
    // The gear's row, made (holding `address` as its first) when it is new.
    DiscoveredGear& Row(uint32_t longAddress, int address);
    const DiscoveredGear* Find(uint32_t longAddress) const;
    void MarkOccupied();

    std::vector<DiscoveredGear> gear_;  // ascending long address
    std::array<DiscoveredAddress, procedure::kShortAddressCount> at_{};
};

// One discovery on an open interface. A step that ends it throws
// procedure::Stopped (the GoOnline detail); a lost interface, TransactionAborted.
class DiscoveryRun {
public:
    DiscoveryRun(IProcedureLine& line, int mode);

    bool Addressing() const { return addressing_; }
    bool Reading() const { return reading_; }

    // The progress range of the mode, its text and first step.
    void BeginAddressing();
    // Every gear without a short address draws a new random address.
    void PrepareLine();
    // One search of the line; gear at an unset random address or sharing one
    // draw anew at their own short addresses, and the line is searched again,
    // for at most five rounds (kNotUnique). A failed search: kSearchFailed.
    void SearchUntilUnique(int pass);
    // The gear the search met that need an address get the next free one.
    void AddressFound(int pass);
    // Whether the searches so far are enough: true to go on to the gear
    // still without an address.
    bool Settled(int pass);
    // Gear answer, yet no search met any: a failure, not an empty network.
    void RequireGearMet();
    // Gear without a short address that the searches did not meet are
    // searched for and addressed; those left are a failure (kNotAddressed).
    void AddressTheUnaddressed();
    void EndAddressing();
    // The reading's progress range or text, by mode.
    void BeginReading();
    // Every address 0..62 in turn.
    void ReadAddresses();
    // Devices whose reading broke off (kNotRead), 0 when none.
    int32_t NotReadDetail();
    // A gear met that could not be programmed is named once the others are
    // addressed and read.
    void RequireProgrammed() const;

    std::vector<AddressMove> Moves() const { return table_.Moves(); }
    // The addresses whose gear was met or addressed and no longer answered at its reading.
    const std::vector<int>& Gone() const { return gone_; }
    const DiscoveryTable& Table() const { return table_; }

private:
    // Programs the next free address into the gear. False when it was not
    // verified (remembered as not programmed).
    bool Give(uint32_t longAddress, bool tolerated);
    // Whether an address the table counts free is taken all the same.
    bool Taken(int address);
    // The search's entries of long addresses several gear share leave the
    // addressing: programming one would address them all.
    void DropSharedLongAddresses();
    // One of the long addresses dropped so.
    bool Twin(uint32_t longAddress) const;
    // Whether a gear the searches did not meet shares a short address with
    // the gear credited alone with it.
    bool HiddenGear();

    IProcedureLine& line_;
    const int mode_;
    const bool addressing_;
    const bool reading_;
    DiscoveryTable table_;
    CpAddressArray found_;
    int rounds_ = 0;              // re-addressing rounds of the first pass
    int cursor_ = 0;              // where the next free address is looked for
    bool losses_ = false;         // the last pass's searches met lost frames
    bool lossy_ = false;          // some search met lost frames
    uint32_t notProgrammed_ = 0;  // a long address of a search that lost frames
    int32_t deferred_ = 0;        // the failure named once the others are read
    bool exhausted_ = false;      // no free address was left on a line that lost frames
    std::vector<int> gone_;
    std::vector<uint32_t> twins_;  // long addresses several gear kept through every round
};
