#pragma once

// The least the controller needs around it to run a refresh: a view that only keeps the button
// attributes, and process facilities that do nothing. The file system below it is the real one.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "dialogs.h"
#include "launcher.h"
#include "panel_view.h"
#include "program_end.h"

namespace norvu::bench {

// Every button enabled and visible, as the window creates them.
class BenchView final : public PanelView {
public:
    void setCaption(Button button, std::string_view caption) override {
        captions_[index(button)] = caption;
    }
    void setEnabled(Button button, bool enabled) override { enabled_[index(button)] = enabled; }
    void setVisible(Button button, bool visible) override { visible_[index(button)] = visible; }
    [[nodiscard]] bool isEnabled(Button button) const override { return enabled_[index(button)]; }
    void setStatusText(std::string_view text) override { status_ = text; }

    [[nodiscard]] bool isVisible(Button button) const { return visible_[index(button)]; }
    [[nodiscard]] const std::string& caption(Button button) const {
        return captions_[index(button)];
    }

private:
    static std::size_t index(Button button) { return static_cast<std::size_t>(button); }

    std::array<std::string, 5> captions_{"Install", "Uninstall", "Reset", "Apply", "Exit"};
    std::array<bool, 5> enabled_{true, true, true, true, true};
    std::array<bool, 5> visible_{true, true, true, true, true};
    std::string status_;
};

class SilentDialogs final : public Dialogs {
public:
    bool confirm(std::string_view, std::string_view) override { return false; }
    void inform(std::string_view, std::string_view) override {}
};

// Starts nothing; no run is ever in progress.
class IdleLauncher final : public Launcher {
public:
    LaunchResult launch(std::string_view) override { return {false, "not in a benchmark"}; }
    [[nodiscard]] bool lastRunActive() override { return false; }
};

class NoProgramEnd final : public ProgramEnd {
public:
    void endNow() override {}
};

}  // namespace norvu::bench
