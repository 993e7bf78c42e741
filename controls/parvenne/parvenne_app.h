#pragma once
// The Parvenne module: CommonMapUI's class entry and the version constants.

#include "controls/common/control_base.h"
#include "controls/common/module_server.h"
#include "platform/com/factory.h"

namespace parvenne {

// Version resource.
inline constexpr controls::ModuleVersion kVersion{.fileDescription = "Parvenne ActiveX Control Module",
                                                  .originalFilename = "Parvenne.OCX"};
inline constexpr const char* kModuleName = "Parvenne";

extern const controls::ControlClassInfo kCommonMapUIClass;

}  // namespace parvenne
