#include <QApplication>

#include "machine.h"
#include "main_window.h"
#include "panel_controller.h"
#include "panel_session.h"

int main(int argc, char** argv) {
    // The panel reads no command line; Qt is given the program name only.
    static_cast<void>(argc);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    norvu::Machine machine = norvu::makeMachine();
    norvu::MainWindow window;
    norvu::PanelController controller(
        window, window,
        {*machine.probe, *machine.writer, *machine.launcher, *machine.programEnd, *machine.links});
    return norvu::runPanelSession(window, controller, *machine.probe, *machine.reader);
}
