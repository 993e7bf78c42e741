#pragma once

// Refresh as a run of named steps: what the tool knows of each address, the
// line prepared and searched, who claims each address and who keeps it, the
// next free address for every gear that needs one, the gear still without
// one, and the reading of every address. What Refresh knows is one row per
// short address (RefreshTable); the run owns it and asks the line through
// IProcedureLine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "network/dali_procedures.h"
#include "network/procedure_line.h"
#include "network/procedure_rows.h"
#include "network/transaction_addressing.h"

// The refresh entries: appended from index 0, never beyond the array.
class EntryList {
public:
    explicit EntryList(std::span<int32_t> out) : out_(out) {}
    void Add(uint32_t detail, uint8_t code) {
        recorded_ = true;
        if (count_ < out_.size()) out_[count_++] = MakeLongAddressCode(detail, code);
    }
    bool Recorded() const { return recorded_; }

private:
    std::span<int32_t> out_;
    std::size_t count_ = 0;
    bool recorded_ = false;
};

// What Refresh knows of one short address, before and while it asks the line.
struct RefreshAddress {
    bool known = false;            // an engine is there
    bool missing = false;          // that engine is marked missing (a design device)
    bool notRead = false;          // present but not read: its long address is nobody's
    uint32_t knownLong = 0;        // that engine's long address (0 none)
    std::vector<uint32_t> claims;  // the long addresses the search found at the address
    uint16_t claimCount = 0;       // non-zero: taken (claimed, found by asking, or given)
    bool unconfirmed = false;      // a present engine whose gear the search did not find
    bool asked = false;            // asked whether a gear answers there, before it was given
    bool changeSuspected = false;  // a trusted engine's keeper claims another long address
    bool changeListed = false;     // its new long address is reported already
    bool given = false;            // given to another gear by this refresh
    bool Trusted() const { return known && !notRead; }
};

// A long address waiting for a short address, and the one it held (255 none).
struct Waiting {
    uint32_t longAddress;
    uint8_t from;
    bool operator==(const Waiting&) const = default;
};

// The rows; no line is asked here.
class RefreshTable {
public:
    static constexpr uint8_t kNoAddress = 0xFF;

    RefreshAddress& At(int address) { return at_[static_cast<std::size_t>(address)]; }
    const RefreshAddress& At(int address) const { return at_[static_cast<std::size_t>(address)]; }
    const std::vector<Waiting>& NeedAddress() const { return needAddress_; }

    // Who claims each address: gear without a short address need one; the
    // others claim the address they answered with.
    void SortClaims(const CpAddressArray& found);
    // The keeper of each claimed address: the gear the engine there knows,
    // else the last claim; every other claim needs an address. The addresses
    // of trusted engines whose keeper claims another long address: the gear
    // there is asked before the change is told (a search may mishear).
    std::vector<int> ChooseKeepers();
    // Whether the address is taken; an address nobody claims is asked
    // (`answers`) once before it is given to another: the search may have
    // missed its gear.
    bool Taken(int address, const std::function<bool(int)>& answers);
    // The first address from `from` up that is not taken; kShortAddressCount none.
    int NextFree(int from, const std::function<bool(int)>& answers);
    // The address was given to another gear.
    void Given(int address);

private:
    std::array<RefreshAddress, procedure::kShortAddressCount> at_{};
    std::vector<Waiting> needAddress_;
};

// One refresh of a known network, online. A step that stops it lists its
// entry and throws procedure::Stopped; a lost interface, TransactionAborted.
class RefreshRun {
public:
    RefreshRun(IProcedureLine& line, std::span<int32_t> entries);

    // The history display suspended, the progress bar begun.
    void Begin();
    // What the tool knows of each address before the line is asked.
    void LearnEngines();
    // Every gear without a short address draws a new random address.
    void PrepareLine();
    // The search; gear at unset or shared random addresses draw anew at their
    // own short addresses and the line is searched again. Stops (entry 1)
    // when gear still share a long address.
    void SearchLine();
    void SortClaims();
    void ChooseKeepers();
    // Addresses for the long addresses that need one, in the order recorded;
    // those left when none is free lose their short address.
    void GiveAddresses();
    // Gear still without a short address (the search missed them, or lost
    // frames kept them from it) get one too; what is left is reported.
    void AddressTheUnaddressed();
    // The addressing steps in their order: SearchLine to AddressTheUnaddressed.
    void Address();
    // Every address read into its engine; after a stop, the engines still
    // come to hold what the gear at their addresses hold.
    void ReadAddresses(bool afterStop);
    // Displaced design devices back at free addresses.
    void PutBackDesignDevices();
    void CheckStatus();
    void Aborted();
    void OutOfMemory() { outOfMemory_ = true; }
    // Progress and history display ended; Refresh's result.
    int End();

    const RefreshTable& Table() const { return table_; }

private:
    // Whether a gear answers at the address (a present engine's gear the
    // search may have missed).
    bool Answers(int address);
    // Programs the long address with the cursor's address; stops (entry 3)
    // when it fails.
    void GiveCursor(uint32_t longAddress, uint8_t from);
    // One address read into its engine, and what the reading found told:
    // the gear left, its long address changed, its reading broke off.
    void ReadAddress(int address, bool afterStop);

    IProcedureLine& line_;
    EntryList list_;
    bool outOfMemory_ = false;
    CpAddressArray found_;
    RefreshTable table_;
    int cursor_ = 0;  // the next address to give
};
