#pragma once

// The program's start: checks for a display, makes the Qt application and the
// application object, runs the start-up, the event loop and the exit.

#include <string>
#include <vector>

namespace shell {

struct CInstallation;

inline constexpr int kExitNoDisplay = 2;
inline constexpr int kExitStartFailed = 1;

// True when Qt has somewhere to show windows: a platform chosen through
// QT_QPA_PLATFORM, or an X11 or Wayland display.
bool HasDisplay();

// With the Qt application made: start-up, event loop, exit. Returns the exit
// code (kExitStartFailed when the start-up ended the program).
int RunApplication(const CInstallation& installation, const std::vector<std::string>& args);

int RunProgram(int argc, char** argv);

}  // namespace shell
