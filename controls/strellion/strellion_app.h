#pragma once
// The Strellion module: its module object, KeyConfigUI's class entry with its page, and its
// version constants.

#include "controls/common/control_base.h"
#include "controls/common/module_server.h"
#include "platform/com/factory.h"

namespace strellion {

// The module object.
class CStrellionApp final : public controls::CModuleApp {};

CStrellionApp& TheApp();

// Version resource.
inline constexpr controls::ModuleVersion kVersion{.fileDescription = "Strellion ActiveX Control Module",
                                                  .originalFilename = "Strellion.OCX"};
inline constexpr const char* kModuleName = "Strellion";

extern const controls::ControlClassInfo kKeyConfigUIClass;

}  // namespace strellion
