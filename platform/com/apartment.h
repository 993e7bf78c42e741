#pragma once
// Component objects live on one thread: the GUI thread registered with the process's GuiBridge,
// or, while none is registered (tests and tools without a GUI), the first thread that used the
// component layer. Calls from any other thread are refused with RPC_E_WRONG_THREAD.

#include "platform/com/hresult.h"

namespace platform {

[[nodiscard]] bool IsApartmentThread();
[[nodiscard]] inline HRESULT CheckApartmentThread() {
    return IsApartmentThread() ? S_OK : RPC_E_WRONG_THREAD;
}

}  // namespace platform
