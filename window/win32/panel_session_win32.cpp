/*
 * Takes the panel through attach, load, show and the message loop, then raises terminate.
 */
#include "panel_session_win32.h"

#include <windows.h>

#include "main_window_win32.h"
#include "panel_controller.h"

namespace norvu {

int Win32PanelSession::run(Win32MainWindow& window, PanelController& controller,
                           const FileProbe& probe, TextReader& reader) {
    // Must precede load, which already needs the controller for the start-up states.
    window.attach(controller);
    window.load(probe, reader);
    window.show();
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!window.handleDialogKeys(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // Reached on WM_QUIT and equally when GetMessageW fails.
    controller.onTerminate();
    return static_cast<int>(message.wParam);
}

}  // namespace norvu
