#pragma once
// A module's object. Initialisation and exit do nothing of their own; it counts the module's
// live objects and server locks, the answer behind DllCanUnloadNow.

#include "platform/com/factory.h"

namespace controls {

class CModuleApp {
public:
    bool InitInstance() { return true; }
    int ExitInstance() { return 0; }
    platform::ModuleLockCount& Lock() { return lock_; }

private:
    platform::ModuleLockCount lock_;
};

}  // namespace controls
