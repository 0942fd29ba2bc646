#include <QApplication>

#include "main_window.h"
#include "panel_controller.h"
#include "panel_session.h"
#include "platform_services.h"

int main(int argc, char** argv) {
    // The panel reads no command line; Qt is given the program name only.
    static_cast<void>(argc);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    norvu::PlatformServices services = norvu::makePlatformServices();
    norvu::MainWindow window;
    norvu::PanelController controller(
        window, window,
        {*services.probe, *services.writer, *services.launcher, *services.programEnd,
         *services.links, services.service.get()});
    return norvu::runPanelSession(window, controller, *services.probe, *services.reader);
}
