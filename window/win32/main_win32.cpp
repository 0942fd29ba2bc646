/*
 * Program entry: builds the services, the window and the controller, then runs the session, whose
 * result becomes the exit code.
 */
#include <windows.h>

#include "machine.h"
#include "main_window_win32.h"
#include "panel_controller.h"
#include "panel_session_win32.h"

// The panel reads no command line.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
    norvu::Machine machine = norvu::makeMachine();
    norvu::Win32MainWindow window(instance);
    // Declared last, so it is destroyed before the window and services it was given.
    norvu::PanelController controller(
        window, window,
        {*machine.probe, *machine.writer, *machine.launcher, *machine.programEnd, *machine.links});
    return norvu::Win32PanelSession::run(window, controller, *machine.probe, *machine.reader);
}
