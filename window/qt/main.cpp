#include <sys/stat.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "panel/panel_controller.h"
#include "platform/platform_services.h"
#include "window/core/panel_command_line.h"
#include "window/core/window_session.h"
#include "window/qt/main_window.h"
#include "window/qt/single_window.h"

namespace {

// Outside a desktop session there is no session bus, and Qt's first use of D-Bus would start one
// with dbus-launch that outlives the panel. With the bus switched off, nothing is left behind.
void noBusOutsideASession() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
        return;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    if (runtime != nullptr && stat((std::string(runtime) + "/bus").c_str(), &status) == 0 &&
        S_ISSOCK(status.st_mode)) {
        return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

}  // namespace

int main(int argc, char** argv) {
    // The panel reads no options but --help and --version, which print instead of the window,
    // before anything of Qt or a display; Qt is given the program name only.
    using norvu::PanelCommandLine;
    const PanelCommandLine::Asked asked =
        PanelCommandLine::asked({argv + (argc > 0 ? 1 : 0), argv + argc});
    if (asked != PanelCommandLine::Asked::Window) {
        const std::string text = PanelCommandLine::text(
            asked, "the Wine prefix's drive c: ($WINEPREFIX, by default ~/.wine)");
        const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
        return std::fflush(stdout) == 0 && written ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    noBusOutsideASession();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    // Before the window: a second start in this folder only brings the first panel forward.
    norvu::SingleWindow single;
    if (single.handedOver()) {
        return 0;
    }
    norvu::PlatformServices services = norvu::makePlatformServices();
    norvu::MainWindow window;
    single.serve(window);
    norvu::PanelController controller(
        window, window,
        {*services.probe, *services.writer, *services.launcher, *services.programEnd,
         *services.links, services.service.get()});
    return norvu::runWindowSession(window, controller, *services.probe, *services.reader,
                                   [] { return QApplication::exec(); });
}
