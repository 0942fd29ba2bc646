#pragma once

namespace norvu {

class FileProbe;
class MainWindow;
class PanelController;
class TextReader;

/// One run of the panel, from the load event to the final release of the window: loads the window
/// (title, then start-up states), shows it and runs the message loop until the window has been
/// destroyed, then raises terminate. Returns the loop's exit code; Exit and terminate normally end
/// the program before that.
int runPanelSession(MainWindow& window, PanelController& controller, const FileProbe& probe,
                    TextReader& reader);

}  // namespace norvu
