#pragma once

#include <string>

// A window's close box clicked as an X window manager does it: the WM_DELETE_WINDOW message of
// WM_PROTOCOLS, sent to the top-level window of that name on the display of DISPLAY.
namespace norvu::testing {

/// Sends the close box's message to the top-level window named `title`; false while there is no
/// such window, or no display.
bool clickCloseBoxOf(const std::string& title);

}  // namespace norvu::testing
