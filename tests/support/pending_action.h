#pragma once

#include <string_view>

#include "panel/panel_controller.h"

namespace norvu::testing {

/// The pending action as the window-level string `action` holds it: "", "reset" or "start".
inline std::string_view actionText(PanelController::PendingAction action) {
    switch (action) {
        case PanelController::PendingAction::Reset:
            return "reset";
        case PanelController::PendingAction::Start:
            return "start";
        case PanelController::PendingAction::Empty:
            break;
    }
    return "";
}

}  // namespace norvu::testing
