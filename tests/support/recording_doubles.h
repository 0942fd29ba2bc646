#pragma once

// Stand-ins for the window and the process facilities, so the controller can be driven and
// observed without a GUI. Each can be told to fail, and to throw where a test needs to see a step
// skipped.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panel/dialogs.h"
#include "panel/launcher.h"
#include "panel/link_finder.h"
#include "panel/panel_view.h"
#include "panel/program_end.h"
#include "panel/service_status.h"
#include "window/core/form.h"

namespace norvu::testing {

struct ButtonState {
    std::string caption;
    bool enabled = true;
    bool visible = true;

    bool operator==(const ButtonState&) const = default;
};

inline void PrintTo(const ButtonState& state, std::ostream* out) {
    *out << '{' << '"' << state.caption << '"' << (state.enabled ? ", enabled" : ", disabled")
         << (state.visible ? ", visible" : ", hidden") << '}';
}

/// The control name of a button, as the form names it.
[[nodiscard]] inline std::string_view nameOf(Button button) {
    return Form::control(button).name;
}

// The buttons' final state only, as the window creates them: every button enabled and visible,
// with the form's captions. Cheap enough for a benchmark's inner loop.
class StateView : public PanelView {
public:
    StateView() {
        for (const Button button : allButtons) {
            buttons[button] = {std::string(Form::control(button).caption)};
        }
    }

    void setCaption(Button button, std::string_view caption) override {
        buttons[button].caption = caption;
    }
    void setEnabled(Button button, bool enabled) override { buttons[button].enabled = enabled; }
    void setVisible(Button button, bool visible) override { buttons[button].visible = visible; }
    [[nodiscard]] bool isEnabled(Button button) const override {
        return buttons.at(button).enabled;
    }
    void setStatusText(std::string_view text) override { status = text; }
    void watchRunEnd(std::intptr_t waitable) override { watched.push_back(waitable); }

    [[nodiscard]] const ButtonState& operator[](Button button) const { return buttons.at(button); }

    std::map<Button, ButtonState> buttons;
    std::string status;
    std::vector<std::intptr_t> watched;  // every run end waited on, in order
};

// The final state and, in `calls`, every change in the order it was made, such as
// "setVisible(install, false)".
class RecordingView : public StateView {
public:
    void setCaption(Button button, std::string_view caption) override {
        StateView::setCaption(button, caption);
        log("setCaption", button, std::string(caption));
    }
    void setEnabled(Button button, bool enabled) override {
        StateView::setEnabled(button, enabled);
        log("setEnabled", button, enabled ? "true" : "false");
    }
    void setVisible(Button button, bool visible) override {
        StateView::setVisible(button, visible);
        log("setVisible", button, visible ? "true" : "false");
    }
    void setStatusText(std::string_view text) override {
        StateView::setStatusText(text);
        calls.push_back("setStatusText(" + std::string(text) + ")");
    }
    void watchRunEnd(std::intptr_t waitable) override {
        StateView::watchRunEnd(waitable);
        calls.push_back("watchRunEnd(" + std::to_string(waitable) + ")");
    }

    std::vector<std::string> calls;

private:
    void log(const char* what, Button button, const std::string& value) {
        std::string call(what);
        call += '(';
        call += nameOf(button);
        call += ", ";
        call += value;
        call += ')';
        calls.push_back(std::move(call));
    }
};

struct Shown {
    std::string prompt;
    std::string title;
    bool question = false;

    bool operator==(const Shown&) const = default;
};

inline void PrintTo(const Shown& box, std::ostream* out) {
    *out << (box.question ? "question " : "box ") << '"' << box.prompt << "\" / \"" << box.title
         << '"';
}

// Answers each question with the next scripted answer (No when none is left) and records every
// box; with `throws`, every box throws instead, as a broken dialog would.
class ScriptedDialogs : public Dialogs {
public:
    bool confirm(Question question, std::string_view prompt, std::string_view title) override {
        shown.push_back({std::string(prompt), std::string(title), true});
        asked.push_back(question);
        if (throws) {
            throw std::runtime_error("the box could not be shown");
        }
        if (answers.empty()) {
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void inform(std::string_view prompt, std::string_view title) override {
        shown.push_back({std::string(prompt), std::string(title), false});
        if (throws) {
            throw std::runtime_error("the box could not be shown");
        }
    }

    std::deque<bool> answers;
    std::vector<Shown> shown;
    std::vector<Question> asked;  // which question each question box asked
    bool throws = false;
};

// Records launches and the bytes each was given; a test says whether a run is still going
// (`activeAnswers` first, one per question, then `running`), whether a launch fails (with
// `failure` as its reason), finds another file at the script's name or throws, and how the run
// ends. The waitable of a run is its number, from 1.
class RecordingLauncher : public Launcher {
public:
    LaunchResult launch(std::string_view scriptName, std::string_view script) override {
        launched.emplace_back(scriptName);
        scripts.emplace_back(script);
        if (throws) {
            throw std::runtime_error("the launch broke down");
        }
        if (replaced) {
            return {LaunchResult::State::ScriptReplaced, {}};
        }
        if (claimedByAnother) {
            return {LaunchResult::State::RunGoing, {}};
        }
        if (!failure.empty()) {
            return {LaunchResult::State::Failed, failure};
        }
        ++started;
        return {LaunchResult::State::Started, {}};
    }
    bool reserve() override {
        ++reserves;
        return !refusesReserve;
    }
    void release() override { ++releases; }
    [[nodiscard]] bool runInProgress() override {
        if (activeAnswers.empty()) {
            return running;
        }
        const bool active = activeAnswers.front();
        activeAnswers.pop_front();
        return active;
    }
    [[nodiscard]] std::optional<RunEnd> takeRunEnd() override {
        if (std::optional<int> status = std::exchange(exitStatus, std::nullopt); status && !end) {
            end = RunEnd::exited(status);
        }
        return std::exchange(end, std::nullopt);
    }
    [[nodiscard]] std::optional<std::intptr_t> runEndWaitable() const override {
        if (started == 0) {
            return std::nullopt;
        }
        return started;
    }

    std::vector<std::string> launched;
    std::vector<std::string> scripts;
    std::string failure;
    bool replaced = false;
    bool claimedByAnother = false;  // another actor's run was claimed before this launch
    bool refusesReserve = false;    // another actor holds the installation
    int reserves = 0;
    int releases = 0;
    bool running = false;
    bool throws = false;
    std::deque<bool> activeAnswers;
    std::optional<int> exitStatus;  // the run's own exit, unless `end` is set
    std::optional<RunEnd> end;

private:
    std::intptr_t started = 0;
};

// Gives the service manager's word a test sets, and records the services asked about.
class ScriptedService : public ServiceStatus {
public:
    [[nodiscard]] ServiceWord query(std::string_view name) override {
        asked.emplace_back(name);
        return word;
    }

    ServiceWord word;
    std::vector<std::string> asked;
};

// Answers the link walk with the link a test sets; records each walk.
class ScriptedLinks : public LinkFinder {
public:
    [[nodiscard]] std::optional<std::string> firstLink(std::string_view directory) override {
        walked.emplace_back(directory);
        return link;
    }

    std::optional<std::string> link;
    std::vector<std::string> walked;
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
