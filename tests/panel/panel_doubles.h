#pragma once

// Stand-ins for the window and the process facilities, so the controller can be driven and
// observed without a GUI. The file system under the controller is always the real one.

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs.h"
#include "launcher.h"
#include "panel_view.h"
#include "program_end.h"

namespace norvu::testing {

struct ButtonState {
    std::string caption;
    bool enabled = true;
    bool visible = true;

    bool operator==(const ButtonState&) const = default;
};

// The window as created: every button enabled and visible, `reset` reading "Reset".
class RecordingView : public PanelView {
public:
    RecordingView() {
        buttons[Button::install] = {"Install"};
        buttons[Button::uninstall] = {"Uninstall"};
        buttons[Button::reset] = {"Reset"};
        buttons[Button::Apply] = {"Apply"};
        buttons[Button::Command2] = {"Exit"};
    }

    void setCaption(Button button, std::string_view caption) override {
        buttons[button].caption = caption;
        ++changes;
    }
    void setEnabled(Button button, bool enabled) override {
        buttons[button].enabled = enabled;
        ++changes;
    }
    void setVisible(Button button, bool visible) override {
        buttons[button].visible = visible;
        ++changes;
    }
    [[nodiscard]] bool isEnabled(Button button) const override {
        return buttons.at(button).enabled;
    }
    void setStatusText(std::string_view text) override {
        status = text;
        ++changes;
    }

    [[nodiscard]] const ButtonState& operator[](Button button) const { return buttons.at(button); }

    std::map<Button, ButtonState> buttons;
    std::string status;
    int changes = 0;
};

struct Shown {
    std::string prompt;
    std::string title;
    bool question = false;

    bool operator==(const Shown&) const = default;
};

// Answers each question with the next scripted answer (No when none is left) and records every box.
class ScriptedDialogs : public Dialogs {
public:
    bool confirm(std::string_view prompt, std::string_view title) override {
        shown.push_back({std::string(prompt), std::string(title), true});
        if (answers.empty()) {
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void inform(std::string_view prompt, std::string_view title) override {
        shown.push_back({std::string(prompt), std::string(title), false});
    }

    std::deque<bool> answers;
    std::vector<Shown> shown;
};

// Records launches; a test says whether the last run is still going and whether a launch fails.
class RecordingLauncher : public Launcher {
public:
    LaunchResult launch(std::string_view scriptName) override {
        launched.emplace_back(scriptName);
        if (!failure.empty()) {
            return {false, failure};
        }
        return {true, {}};
    }
    [[nodiscard]] bool lastRunActive() override { return running; }

    std::vector<std::string> launched;
    std::string failure;
    bool running = false;
};

// Counts the ends of the program and lets a test look at the world at that moment.
class RecordingProgramEnd : public ProgramEnd {
public:
    void endNow() override {
        ++ends;
        if (onEnd) {
            onEnd();
        }
    }

    int ends = 0;
    std::function<void()> onEnd;
};

}  // namespace norvu::testing
