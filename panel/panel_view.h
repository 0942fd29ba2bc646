#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norvu {

// The five command buttons of the window, by what they do. The form names them `install`,
// `uninstall`, `reset`, `Apply` and `Command2`.
enum class Button {
    Install,
    Uninstall,
    Reset,
    Apply,
    Exit,
};

/// How many buttons there are, and each one once, in the order of the enumeration.
inline constexpr std::size_t buttonCount = 5;
inline constexpr std::array<Button, buttonCount> allButtons{
    Button::Install, Button::Uninstall, Button::Reset, Button::Apply, Button::Exit,
};

/// A button's place in allButtons, for arrays of buttonCount. A button added to the enumeration
/// is a compile error here until it has its place, and then below until allButtons lists it.
constexpr std::size_t indexOf(Button button) {
    switch (button) {
        case Button::Install:
            return 0;
        case Button::Uninstall:
            return 1;
        case Button::Reset:
            return 2;
        case Button::Apply:
            return 3;
        case Button::Exit:
            return 4;
    }
    return buttonCount;
}

constexpr bool buttonsListedInOrder() {
    for (std::size_t at = 0; at < buttonCount; ++at) {
        if (indexOf(allButtons[at]) != at) {
            return false;
        }
    }
    return true;
}
static_assert(buttonsListedInOrder());

// What the controller sees of the window: button attributes and the status label.
class PanelView {
public:
    virtual ~PanelView() = default;

    /// Sets the caption of a button; the button is redrawn at once.
    virtual void setCaption(Button button, std::string_view caption) = 0;
    /// Enables or disables a button.
    virtual void setEnabled(Button button, bool enabled) = 0;
    /// Shows or hides a button.
    virtual void setVisible(Button button, bool visible) = 0;
    /// The button's current enabled flag.
    [[nodiscard]] virtual bool isEnabled(Button button) const = 0;
    /// Replaces the text of the status label.
    virtual void setStatusText(std::string_view text) = 0;
    /// From now on the window waits on `waitable` (see Launcher::runEndWaitable) and raises the
    /// run-end event once when it is ready; it stops waiting on any earlier one.
    virtual void watchRunEnd(std::intptr_t waitable) = 0;
};

}  // namespace norvu
