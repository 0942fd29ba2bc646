#include <windows.h>

#include "panel/panel_controller.h"
#include "platform/platform_services.h"
#include "window/core/window_session.h"
#include "window/win32/main_window.h"
#include "window/win32/message_loop.h"
#include "window/win32/single_window.h"

// The panel reads no command line.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
    // Before the window: a second start in this folder only brings the first panel forward.
    norvu::SingleWindow single;
    if (single.handedOver()) {
        return 0;
    }
    norvu::PlatformServices services = norvu::makePlatformServices();
    norvu::MainWindow window(instance);
    single.serve(window);
    norvu::PanelController controller(
        window, window,
        {*services.probe, *services.writer, *services.launcher, *services.programEnd,
         *services.links, services.service.get()});
    return norvu::runWindowSession(window, controller, *services.probe, *services.reader,
                                   [&window] { return norvu::runMessageLoop(window); });
}
