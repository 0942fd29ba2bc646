#include "panel_session.h"

#include <QApplication>

#include "main_window.h"
#include "panel_controller.h"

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
