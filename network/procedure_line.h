#pragma once

// What the runs of going online and Refresh ask of the line and of the
// network's engines, and no more: the network object implements it, a test
// scripts it with a few answers. Every call may throw TransactionAborted
// (the interface was lost).

#include <cstdint>
#include <memory>
#include <vector>

#include "dali/e2map.h"

class INetworkProgress;

// What the engine of one short address holds, as the runs see it.
struct SlotState {
    bool known = false;        // an engine is there
    bool missing = false;      // it is marked missing (a design device, or its gear left)
    bool notRead = false;      // present, but its reading broke off
    uint32_t longAddress = 0;  // its long address (0 none)
    bool Present() const { return known && !missing; }
};

class IProcedureLine {
public:
    using Found = std::vector<std::unique_ptr<CpAddresses>>;

    virtual INetworkProgress& Progress() = 0;
    virtual bool Online() const = 0;

    // The line. A search fills `found` (-1 failed); `losses`, when given,
    // tells whether it met what only a lost frame explains.
    virtual int SearchAddresses(int initialiseData, Found& found, uint8_t randomise, bool* losses) = 0;
    // 1 verified, else 0; short address 255 removes it.
    virtual int AssignShortAddress(uint32_t longAddress, int shortAddress) = 0;
    virtual void Randomise(int initialiseData) = 0;
    // Gear of the search at unset or shared random addresses draw anew;
    // true when any did (a new search is due).
    virtual bool RedrawSharedRandomAddresses(const Found& found) = 0;
    virtual bool AnyGearAnswers() = 0;
    virtual bool AnyUnaddressedGear() = 0;
    // A gear answers at the address, silence asked again.
    virtual bool AddressAnswers(int shortAddress) = 0;
    // Another gear than the long address's answers at the address.
    virtual bool OtherGearAt(int shortAddress, uint32_t longAddress) = 0;
    // The long address the gear at the address holds, each byte asked until
    // two answers agree; false when it did not answer whole.
    virtual bool ConfirmedRandomAddress(int shortAddress, uint32_t& longAddress) = 0;
    // The gear at the address answer setting queries with a collision.
    virtual bool AnswersCollide(int shortAddress) = 0;
    // No gear is left in the initialise state.
    virtual void EndInitialisation() = 0;

    // The engines.
    virtual SlotState Slot(int shortAddress) = 0;
    // Going online's reading of the address into its engine.
    virtual void ReadAddress(int shortAddress, bool foundBySearch) = 0;
    // Refresh's reading of the address; false when it broke off (the engine
    // is marked not read). Design devices displaced are kept for
    // PutBackDesignDevices.
    virtual bool RefreshAddress(int shortAddress, bool expected, bool newGear, bool* longAddressChanged) = 0;
    virtual void PutBackDesignDevices() = 0;
    virtual void CheckLoadStatus() = 0;
    virtual void SetHistoryDisplaySuspended(bool suspended) = 0;

protected:
    ~IProcedureLine() = default;
};
