#pragma once

namespace norvu {

class MainWindow;

/// The thread's message loop, with the window's dialog keys, until WM_QUIT; returns its exit code.
int runMessageLoop(MainWindow& window);

}  // namespace norvu
