#include "window/win32/panel_session.h"

#include <windows.h>

#include "panel/panel_controller.h"
#include "window/win32/main_window.h"

namespace norvu {

int runPanelSession(MainWindow& window, PanelController& controller, const FileProbe& probe,
                    TextReader& reader) {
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
    controller.onTerminate();
    return static_cast<int>(message.wParam);
}

}  // namespace norvu
