/*
 * Remembers the captions and states that the controller sets, one entry per button, and answers
 * its questions from two flags fixed at construction. The session reads the entries back to decide
 * what may be clicked, and after Apply takes the run to wait for from here.
 */
#include "cli/console_view.h"

#include "window/core/form.h"

namespace norvu {

ConsoleView::ConsoleView(bool yes, bool allowLinks) : yes_(yes), allowLinks_(allowLinks) {
    // As the window creates them: enabled, shown, with the form's captions.
    for (const Button button : allButtons) {
        state(button).caption = Form::control(button).caption;
    }
}

ConsoleView::State& ConsoleView::state(Button button) {
    // An index past the array throws, which runPanelSession turns into exit code 70.
    return buttons_.at(indexOf(button));
}

const ConsoleView::State& ConsoleView::state(Button button) const {
    return buttons_.at(indexOf(button));
}

void ConsoleView::setCaption(Button button, std::string_view caption) {
    state(button).caption = caption;
}

void ConsoleView::setEnabled(Button button, bool enabled) {
    state(button).enabled = enabled;
}

void ConsoleView::setVisible(Button button, bool visible) {
    state(button).visible = visible;
}

bool ConsoleView::isEnabled(Button button) const {
    return state(button).enabled;
}

void ConsoleView::setStatusText(std::string_view /*text*/) {}

void ConsoleView::watchRunEnd(std::intptr_t waitable) {
    watched_ = waitable;
}

bool ConsoleView::confirm(Question question, std::string_view /*prompt*/,
                          std::string_view /*title*/) {
    switch (question) {
        case Question::ClearLog:
            return yes_;
        case Question::Link:
            return allowLinks_;
    }
    // Reached only by a value outside both cases, which counts as a no.
    return false;
}

void ConsoleView::inform(std::string_view /*prompt*/, std::string_view /*title*/) {}

bool ConsoleView::offers(Button button) const {
    // Both flags count: a button left enabled but hidden is not offered.
    return state(button).enabled && state(button).visible;
}

const std::string& ConsoleView::caption(Button button) const {
    return state(button).caption;
}

}  // namespace norvu
