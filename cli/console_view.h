#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "panel/dialogs.h"
#include "panel/panel_view.h"

namespace norvu {

// What the controller sees of norvuctl: buttons that only keep their states, and boxes that show
// nothing. Each question is answered from an option: the clear-log question from --yes, the one
// about a link from --allow-links. What happened the session learns from the controller.
class ConsoleView : public PanelView, public Dialogs {
public:
    ConsoleView(bool yes, bool allowLinks);

    void setCaption(Button button, std::string_view caption) override;
    void setEnabled(Button button, bool enabled) override;
    void setVisible(Button button, bool visible) override;
    [[nodiscard]] bool isEnabled(Button button) const override;
    void setStatusText(std::string_view text) override;
    void watchRunEnd(std::intptr_t waitable) override;

    bool confirm(Question question, std::string_view prompt, std::string_view title) override;
    void inform(std::string_view prompt, std::string_view title) override;

    /// Whether the window would offer the button now: enabled and shown.
    [[nodiscard]] bool offers(Button button) const;
    [[nodiscard]] const std::string& caption(Button button) const;
    /// The run whose end is to be waited for, once one was started.
    [[nodiscard]] std::optional<std::intptr_t> watchedRun() const { return watched_; }

private:
    struct State {
        std::string caption;
        bool enabled = true;
        bool visible = true;
    };
    [[nodiscard]] State& state(Button button);
    [[nodiscard]] const State& state(Button button) const;

    bool yes_;
    bool allowLinks_;
    std::array<State, buttonCount> buttons_;
    std::optional<std::intptr_t> watched_;
};

}  // namespace norvu
