#pragma once
// The Tessivane module: the table of its control classes with their factories, pages and
// registration entries, and its version constants.

#include <span>
#include <string_view>

#include "controls/common/control_base.h"
#include "controls/common/module_server.h"
#include "controls/common/placeholder_page.h"
#include "platform/com/factory.h"

namespace tessivane {

// Version resource.
inline constexpr controls::ModuleVersion kVersion{.fileDescription = "Tessivane ActiveX Control Module",
                                                  .originalFilename = "Tessivane.OCX"};
inline constexpr const char* kModuleName = "Tessivane";

inline constexpr const char* kPageCaption = "General";  // string 200..203

// One control class of the module with its property page.
using TessivaneClass = controls::ModuleClass;

// The classes registered and served by the module.
std::span<const TessivaneClass> TessivaneClasses();

}  // namespace tessivane

namespace tessivane {

extern const controls::ControlClassInfo kAddressUIClass;
extern const controls::ControlClassInfo kGroupsUIClass;
extern const controls::ControlClassInfo kDipSwitchUIClass;
extern const controls::ControlClassInfo kCommandUIClass;

}  // namespace tessivane
