/*
 * Wires the window to its controller, loads and shows it, runs Qt's event loop, then tells the
 * controller of the end before returning the loop's exit code.
 */
#include "window/qt/panel_session.h"

#include <QApplication>

#include "panel/panel_controller.h"
#include "window/qt/main_window.h"

namespace norvu {

int runPanelSession(MainWindow& window, PanelController& controller, const FileProbe& probe,
                    TextReader& reader) {
    window.attach(controller);
    window.load(probe, reader);
    window.show();
    const int code = QApplication::exec();
    controller.onTerminate();
    return code;
}

}  // namespace norvu
