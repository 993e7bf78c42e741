#pragma once
// The Tessivane module: its module object, the table of its control classes with their
// factories, pages and registration entries, and its version constants.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "controls/common/control_base.h"
#include "controls/common/module_server.h"
#include "controls/common/placeholder_page.h"
#include "platform/com/factory.h"

namespace tessivane {

// The module object.
class CTessivaneApp final : public controls::CModuleApp {};

CTessivaneApp& TheApp();

// Version resource.
inline constexpr std::array<std::uint16_t, 4> kFileVersion{1, 0, 0, 1};
inline constexpr std::array<std::uint16_t, 4> kProductVersion{1, 0, 0, 1};
inline constexpr std::uint16_t kVersionLanguage = 0x0409;
inline constexpr std::uint16_t kVersionCodePage = 0x04B0;
inline constexpr bool kOleSelfRegister = true;
inline constexpr const char* kFileDescription = "Tessivane ActiveX Control Module";
inline constexpr const char* kOriginalFilename = "Tessivane.OCX";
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
