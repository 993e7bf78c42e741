#pragma once
// The Parvenne module: its module object, CommonMapUI's class entry with its page, and its
// version constants.

#include "controls/common/control_base.h"
#include "controls/common/module_server.h"
#include "platform/com/factory.h"

namespace parvenne {

// The module object.
class CParvenneApp final : public controls::CModuleApp {};

CParvenneApp& TheApp();

// Version resource.
inline constexpr controls::ModuleVersion kVersion{.fileDescription = "Parvenne ActiveX Control Module",
                                                  .originalFilename = "Parvenne.OCX"};
inline constexpr const char* kModuleName = "Parvenne";

extern const controls::ControlClassInfo kCommonMapUIClass;

}  // namespace parvenne
