/*
 * Pumps the thread's messages, offering each to the window's dialog keys before normal dispatch.
 */
#include "window/win32/message_loop.h"

#include <windows.h>

#include "window/win32/main_window.h"

namespace norvu {

int runMessageLoop(MainWindow& window) {
    MSG message{};
    // GetMessageW returns -1 on failure, which also ends the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!window.handleDialogKeys(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

}  // namespace norvu
