/*
 * Names the button states that tests compare against and bundles three of them into one value.
 * actionButtonsOf() picks them out of a view, the defaulted comparison checks them together, and
 * PrintTo() spells them out when an expectation fails.
 */
#pragma once

// The button states the tests expect, by what they mean to the operator.

#include <ostream>

#include "tests/support/recording_doubles.h"

namespace norvu::testing::states {

inline const ButtonState installOffered{"Install", true, true};
inline const ButtonState installWithdrawn{"Install", false, false};
// Withdrawn has both flags false, while the off and disarmed states clear only the first.
inline const ButtonState uninstallOffered{"Uninstall", true, true};
inline const ButtonState uninstallWithdrawn{"Uninstall", false, false};
inline const ButtonState resetOn{"Reset", true, true};
inline const ButtonState resetOff{"Reset", false, true};
inline const ButtonState startOn{"Start", true, true};
inline const ButtonState startOff{"Start", false, true};
inline const ButtonState applyArmed{"Apply", true, true};
inline const ButtonState applyDisarmed{"Apply", false, true};
inline const ButtonState exitOffered{"Exit", true, true};

/// The three buttons the installation decides, to be compared in one go.
struct ActionButtons {
    ButtonState install;
    ButtonState uninstall;
    ButtonState reset;

    bool operator==(const ActionButtons&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ActionButtons.
inline void PrintTo(const ActionButtons& buttons, std::ostream* out) {
    *out << "install ";
    PrintTo(buttons.install, out);
    *out << ", uninstall ";
    PrintTo(buttons.uninstall, out);
    *out << ", reset ";
    PrintTo(buttons.reset, out);
}

[[nodiscard]] inline ActionButtons actionButtonsOf(const StateView& view) {
    return {view[Button::Install], view[Button::Uninstall], view[Button::Reset]};
}

}  // namespace norvu::testing::states
