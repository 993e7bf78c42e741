#pragma once

// The control modules the property window's forms and the send-command dialog
// host their controls from, by class id: registered for the tests that open them.

#include <gtest/gtest.h>

#include "platform/com/registration.h"

namespace shell::testing {

inline void RegisterControlModules() {
    for (const char* module : {TESSIVANE_MODULE_PATH, PARVENNE_MODULE_PATH, STRELLION_MODULE_PATH}) {
        ASSERT_EQ(platform::RegisterModule(module), platform::S_OK) << module;
    }
}

}  // namespace shell::testing
