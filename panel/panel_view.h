#pragma once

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
