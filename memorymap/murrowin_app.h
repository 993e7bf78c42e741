#pragma once
// The Murrowin module: its module object, type library, registration entries and version
// constants.

#include <array>
#include <cstdint>

#include "controls/common/module_app.h"
#include "platform/com/dispatch.h"
#include "platform/com/factory.h"

namespace murrowin {

// The module object: the control modules' own (the count of live objects and server locks
// behind DllCanUnloadNow).
using CMurrowinApp = controls::CModuleApp;

CMurrowinApp& TheApp();

// MURROWINLib as a table.
extern const platform::TypeLibDesc kMurrowinTypeLib;

// Version resource and string table.
inline constexpr std::array<std::uint16_t, 4> kFileVersion{2, 0, 3, 0};
inline constexpr std::array<std::uint16_t, 4> kProductVersion{2, 0, 3, 0};
inline constexpr bool kOleSelfRegister = true;
inline constexpr const char* kFileDescription = "Murrowin Module";
inline constexpr const char* kOriginalFilename = "Murrowin.DLL";
inline constexpr int kIdsProjName = 100;
inline constexpr const char* kProjectName = "Murrowin";

inline constexpr const char* kClassName = "CtrlMemoryMap Class";
// The method's help string; the type tables keep none for members.
inline constexpr const char* kCreateMemoryMapHelp = "method CreateMemoryMap";

}  // namespace murrowin
