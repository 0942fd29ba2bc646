#pragma once

#include "panel/panel_controller.h"

namespace norvu {

class FileProbe;
class TextReader;

/// One run of a window's panel, from the load event to the final release of the window: loads the
/// window (title, then start-up states), shows it and runs `eventLoop` until the window has gone,
/// then raises terminate. Returns the loop's exit code; Exit and terminate normally end the
/// program before that. Each window gives its own toolkit's loop.
template <class Window, class EventLoop>
int runWindowSession(Window& window, PanelController& controller, const FileProbe& probe,
                     TextReader& reader, EventLoop eventLoop) {
    window.attach(controller);
    window.load(probe, reader);
    window.show();
    const int code = eventLoop();
    controller.onTerminate();
    return code;
}

}  // namespace norvu
