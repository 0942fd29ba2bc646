#pragma once

namespace norvu {

class FileProbe;
class PanelController;
class TextReader;
class Win32MainWindow;

// One run of the panel, from the load event to the final release of the window.
class Win32PanelSession {
public:
    /// Loads the window (title, then start-up states), shows it and runs the message loop until
    /// the window has been destroyed, then raises terminate. Returns the loop's exit code; Exit
    /// and terminate normally end the program before that.
    static int run(Win32MainWindow& window, PanelController& controller, const FileProbe& probe,
                   TextReader& reader);
};

}  // namespace norvu
