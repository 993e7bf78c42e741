#pragma once
// The Strellion module: its module object, KeyConfigUI's class entry with its page, and its
// version constants.

#include <array>
#include <cstdint>

#include "controls/common/control_base.h"
#include "controls/common/module_server.h"
#include "platform/com/factory.h"

namespace strellion {

// The module object.
class CStrellionApp final : public controls::CModuleApp {};

CStrellionApp& TheApp();

// Version resource.
inline constexpr std::array<std::uint16_t, 4> kFileVersion{1, 0, 0, 1};
inline constexpr std::array<std::uint16_t, 4> kProductVersion{1, 0, 0, 1};
inline constexpr std::uint16_t kVersionLanguage = 0x0409;
inline constexpr std::uint16_t kVersionCodePage = 0x04B0;
inline constexpr bool kOleSelfRegister = true;
inline constexpr const char* kFileDescription = "Strellion ActiveX Control Module";
inline constexpr const char* kOriginalFilename = "Strellion.OCX";
inline constexpr const char* kModuleName = "Strellion";

extern const controls::ControlClassInfo kKeyConfigUIClass;

}  // namespace strellion
