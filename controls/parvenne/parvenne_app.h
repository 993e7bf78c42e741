#pragma once
// The Parvenne module: its module object, CommonMapUI's class entry with its page, and its
// version constants.

#include <array>
#include <cstdint>

#include "controls/common/control_base.h"
#include "controls/common/module_server.h"
#include "platform/com/factory.h"

namespace parvenne {

// The module object.
class CParvenneApp final : public controls::CModuleApp {};

CParvenneApp& TheApp();

// Version resource.
inline constexpr std::array<std::uint16_t, 4> kFileVersion{1, 0, 0, 1};
inline constexpr std::array<std::uint16_t, 4> kProductVersion{1, 0, 0, 1};
inline constexpr std::uint16_t kVersionLanguage = 0x0409;
inline constexpr std::uint16_t kVersionCodePage = 0x04B0;
inline constexpr bool kOleSelfRegister = true;
inline constexpr const char* kFileDescription = "Parvenne ActiveX Control Module";
inline constexpr const char* kOriginalFilename = "Parvenne.OCX";
inline constexpr const char* kModuleName = "Parvenne";

extern const controls::ControlClassInfo kCommonMapUIClass;

}  // namespace parvenne
