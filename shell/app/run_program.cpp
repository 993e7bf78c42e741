#include "shell/app/run_program.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engines/engine_factory.h"
#include "platform/registry/registry.h"
#include "shell/app/corvala_quorell_app.h"

namespace shell {
namespace {

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

}  // namespace

bool HasDisplay() { return EnvSet("QT_QPA_PLATFORM") || EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY"); }

int RunProgram(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "CorvalaQuorell needs a graphical display to run, and none was found "
                     "(neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Start it from a desktop session, or under Xvfb (xvfb-run corvalaquorell).\n");
        return kExitNoDisplay;
    }
    QApplication qtApp(argc, argv);
    // The program's own files (machine hive, icons, help) belong to the
    // installation the running executable is part of.
    const CInstallation installation = CInstallation::FromRunningProgram();
    if (!installation.prefix.empty()) {
        platform::Registry::Instance().SetInstallPrefix(installation.prefix.string());
    }
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return RunApplication(installation, args);
}

int RunApplication(const CInstallation& installation, const std::vector<std::string>& args) {
    CCorvalaQuorellApp app(installation, &GetEngineFactory());
    if (!app.InitInstance(args)) return app.ExitInstance(kExitStartFailed);
    const int rc = QApplication::exec();
    const int exitCode = app.ExitInstance(rc);
    // The windows the exit let go of through the event loop go now, out of every event.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return exitCode;
}

}  // namespace shell
