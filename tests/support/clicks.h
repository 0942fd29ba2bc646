#pragma once

#include <ostream>

#include "panel/panel_controller.h"

namespace norvu::testing {

/// One of the three action buttons, as a table row names it.
enum class Click { Install, Reset, Uninstall };

inline void click(PanelController& controller, Click which) {
    switch (which) {
        case Click::Install:
            controller.onInstallClick();
            break;
        case Click::Reset:
            controller.onResetClick();
            break;
        case Click::Uninstall:
            controller.onUninstallClick();
            break;
    }
}

/// Two panels in one working directory: the first arms its action, then the second clicks its own
/// before the first one's Apply.
struct TwoPanelsCase {
    const char* name;
    Click first;
    Click second;
};

inline void PrintTo(const TwoPanelsCase& row, std::ostream* out) {
    *out << row.name;
}

}  // namespace norvu::testing
