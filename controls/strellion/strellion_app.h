#pragma once
// The Strellion module: KeyConfigUI's class entry and the version constants.

#include "controls/common/control_base.h"
#include "controls/common/module_server.h"
#include "platform/com/factory.h"

namespace strellion {

// Version resource.
inline constexpr controls::ModuleVersion kVersion{.fileDescription = "Strellion ActiveX Control Module",
                                                  .originalFilename = "Strellion.OCX"};
inline constexpr const char* kModuleName = "Strellion";

extern const controls::ControlClassInfo kKeyConfigUIClass;

}  // namespace strellion
