#pragma once

// What the engine factory makes of a type, placed at an address of a network's main set
// and joined to the network, present, as a read or loaded network holds it: for tests that
// see engines as the views and the shell do.

#include "network/engine_interfaces.h"

class CDaliSubnet;

struct PlacedEngine {
    const char* name = nullptr;
    bool missing = false;    // marked not on the line
    bool answering = false;  // answers on the simulated line
};

// Null (and a test failure) when the factory makes nothing of the type or the address
// cannot take it.
IDeviceEngine* PlaceEngine(CDaliSubnet& net, int address, int type, const PlacedEngine& how = {});
