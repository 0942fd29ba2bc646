#include "panel/panel_controller.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "panel/layout.h"
#include "panel/outcome_text.h"
#include "panel/script_builder.h"
#include "panel/texts.h"

namespace norvu {

namespace {

// Runs one step of a handler; a step that fails is abandoned and the handler goes on.
template <typename Step>
void skipOnFailure(Step&& step) noexcept {
    try {
        step();
    } catch (const std::exception&) {
        // The next step runs regardless.
    }
}

// ERROR_SERVICE_SPECIFIC_ERROR: the service's own code says why it stopped.
constexpr std::uint32_t serviceSpecificErrorCode = 1066;

}  // namespace

PanelController::PanelController(PanelView& view, Dialogs& dialogs, Services services)
    : view_(view), dialogs_(dialogs), services_(services) {}

Snapshot PanelController::look(const FileProbe& probe, Launcher& launcher, Event event) {
    Snapshot seen;
    seen.installed = probe.directoryTest(layout::installedMarker);
    seen.hasRun = probe.plainTest(layout::accessLog);
    if (event == Event::Load || event == Event::Refresh) {
        seen.pidFile = seen.installed && probe.plainTest(layout::pidFile);
        return seen;
    }
    seen.pidFile = probe.plainTest(layout::pidFile);
    seen.runGoing = launcher.runInProgress();
    // The working directory's bundle "norvu" is the installation "C:\norvu" itself; false when the
    // probe cannot tell.
    skipOnFailure([&] {
        seen.bundleIsInstallation =
            probe.sameFile(layout::bundleDirectory, layout::installDirectory);
    });
    seen.bundle = probe.directoryTest(layout::bundleCheckPath);
    seen.variableData = probe.directoryTest(layout::variableDataDirectory);
    return seen;
}

void PanelController::onEvent(Event event) noexcept {
    Snapshot seen;
    seen.applyArmed = view_.isEnabled(Button::Apply);
    seen.runWatched = runWatched_;
    if (looksAtTheMachine(seen, event)) {
        skipOnFailure([&] { seen = look(services_.probe, services_.launcher, event); });
    }
    handle(event, seen);
}

void PanelController::handle(Event event, Snapshot machine) noexcept {
    machine.applyArmed = view_.isEnabled(Button::Apply);
    machine.runWatched = runWatched_;
    machine.action = action_;
    const Plan plan = decide(machine, event);
    if (event == Event::Load || event == Event::Refresh) {
        skipOnFailure([&] { show(plan.buttons); });
    } else if (event == Event::Apply) {
        apply(plan, machine);
    } else {
        click(plan);
    }
}

void PanelController::show(const std::vector<ButtonStep>& buttons) {
    for (const ButtonStep& step : buttons) {
        if (step.caption) {
            view_.setCaption(step.button, *step.caption);
        }
        if (step.enabled) {
            view_.setEnabled(step.button, *step.enabled);
        }
        if (step.visible) {
            view_.setVisible(step.button, *step.visible);
        }
    }
}

void PanelController::onLoad() noexcept {
    onEvent(Event::Load);
}

void PanelController::onPointerMoveOverExit() noexcept {
    onEvent(Event::Refresh);
}

void PanelController::onClick(Button button) noexcept {
    if (const std::optional<Event> click = clickOf(button)) {
        onEvent(*click);
    } else {
        onExitClick();
    }
}

void PanelController::onInstallClick() noexcept {
    onEvent(Event::Install);
}

void PanelController::onResetClick() noexcept {
    onEvent(Event::Reset);
}

void PanelController::onUninstallClick() noexcept {
    onEvent(Event::Uninstall);
}

void PanelController::onApplyClick() noexcept {
    onEvent(Event::Apply);
}

void PanelController::refuse(Refusal why, std::string detail) noexcept {
    skipOnFailure([&] {
        lastOutcome_ = Outcome::refused(why, std::move(detail));
        const std::string text = OutcomeText::refusal(why, lastOutcome_->detail);
        if (why == Refusal::BundleMissing) {
            view_.setStatusText(text);
        } else {
            dialogs_.inform(text, texts::applicationTitle);
        }
    });
}

void PanelController::click(const Plan& plan) noexcept {
    FileProbe& probe = services_.probe;
    lastOutcome_.reset();
    if (plan.removesScript) {
        writtenScript_.reset();
        skipOnFailure([&] {
            if (probe.fileExists(layout::actionScript)) {
                // Attributes first: Windows refuses to delete a read-only file, and normal clears
                // read-only along with the hidden mark.
                probe.setAttributes(layout::actionScript, FileAttributes::Normal);
                probe.remove(layout::actionScript);
            }
        });
    }
    if (plan.refusal) {
        refuse(*plan.refusal);
        return;
    }
    std::optional<std::string> written;
    writeFailure_.clear();
    skipOnFailure([&] {
        written = services_.writer.write(layout::actionScript, plan.lines);
        if (!written) {
            writeFailure_ = services_.writer.lastFailure();
        }
    });
    // A run that another panel started meanwhile holds the script, where the system can: the
    // replace was refused because of it.
    if (!written && services_.launcher.runInProgress()) {
        refuse(Refusal::RunGoing);
        return;
    }
    action_ = plan.action;
    writtenScript_ = std::move(written);
    // Apply says so, should the click have written nothing.
    lastOutcome_ = writtenScript_ ? Outcome::written()
                                  : Outcome::refused(Refusal::NothingWritten, writeFailure_);
    writtenKind_ = plan.kind;
    skipOnFailure([&] { show(plan.buttons); });
    // Only a script this click wrote is hidden; whatever else stands at that name is left alone.
    if (writtenScript_) {
        probe.setAttributes(layout::actionScript, FileAttributes::Hidden);
    }
}

void PanelController::apply(const Plan& plan, const Snapshot& seen) noexcept {
    FileProbe& probe = services_.probe;
    lastOutcome_.reset();
    bool proceed = true;
    if (plan.ask) {
        proceed = false;
        lastOutcome_ = Outcome::declined(*plan.ask);
        skipOnFailure([&] {
            proceed = dialogs_.confirm(*plan.ask, OutcomeText::prompt(*plan.ask),
                                       OutcomeText::title(*plan.ask));
        });
        if (proceed) {
            lastOutcome_.reset();
        }
    }
    // Declined, the script stays hidden, as after a declined reset.
    if (proceed && writtenScript_ && !linksAccepted(seen)) {
        proceed = false;
    }
    // The installation is claimed before the script is looked at: another actor's run, claimed
    // since the click, may be replacing it this instant. A run of this panel's goes on until its
    // check has ended too, so that no second run's end can overtake the first's.
    if (proceed && writtenScript_ && (seen.runWatched || !services_.launcher.reserve())) {
        proceed = false;
        refuse(Refusal::RunGoing);
    }
    if (proceed) {
        probe.setAttributes(layout::actionScript, FileAttributes::Normal);
        if (!writtenScript_) {
            refuse(Refusal::NothingWritten, writeFailure_);
        } else if (!probe.plainTest(layout::actionScript)) {
            refuse(Refusal::NoScript);
        } else {
            launchWrittenScript();
        }
    }
    services_.launcher.release();
    skipOnFailure([&] { show(plan.buttons); });
    action_ = plan.action;
    writtenScript_.reset();
}

bool PanelController::linksAccepted(const Snapshot& seen) noexcept {
    bool accepted = true;
    skipOnFailure([&] {
        const std::optional<std::string> link =
            seen.linksLooked ? seen.link : services_.links.firstLink(layout::installDirectory);
        if (!link) {
            return;
        }
        accepted = false;
        lastOutcome_ = Outcome::declined(Question::Link, *link);
        accepted = dialogs_.confirm(Question::Link, OutcomeText::prompt(Question::Link, *link),
                                    OutcomeText::title(Question::Link));
        if (accepted) {
            lastOutcome_.reset();
        }
    });
    return accepted;
}

void PanelController::launchWrittenScript() noexcept {
    skipOnFailure([&] {
        Launcher& launcher = services_.launcher;
        const LaunchResult result = launcher.launch(layout::actionScript, *writtenScript_);
        if (result.started()) {
            lastOutcome_ = Outcome::launched();
            runKind_ = writtenKind_;
            if (const std::optional<std::intptr_t> waitable = launcher.runEndWaitable()) {
                view_.watchRunEnd(*waitable);
                runWatched_ = true;
            }
        } else if (result.state == LaunchResult::State::RunGoing) {
            // Another actor's run began after this panel's click: the script is theirs now.
            refuse(Refusal::RunGoingAtLaunch);
        } else if (result.state == LaunchResult::State::ScriptReplaced) {
            refuse(Refusal::ScriptChanged);
        } else {
            refuse(Refusal::LaunchFailed, result.reason);
        }
    });
}

std::optional<PanelController::ServiceQuestion> PanelController::questionAfterRun() const {
    if (services_.service == nullptr || !runKind_) {
        return std::nullopt;
    }
    return ServiceQuestion{services_.service, layout::serviceName};
}

void PanelController::onRunEnded() noexcept {
    std::optional<ServiceWord> word;
    skipOnFailure([&] {
        if (const std::optional<ServiceQuestion> question = questionAfterRun()) {
            word = question->ask();
        }
    });
    onRunEnded(std::move(word));
}

void PanelController::onRunEnded(std::optional<ServiceWord> word) noexcept {
    std::optional<RunEnd> end;
    skipOnFailure([&] { end = services_.launcher.takeRunEnd(); });
    // Woken while the run goes on, as when the one process it started was killed and its script
    // runs on: that is no end, and the run is watched again.
    if (!end && watchAgain()) {
        return;
    }
    // Or it has ended since its end was asked for, as watchAgain() found.
    if (!end) {
        skipOnFailure([&] { end = services_.launcher.takeRunEnd(); });
    }
    // The buttons show what the run has left, with no pointer move needed, before any report.
    runWatched_ = false;
    onEvent(Event::Refresh);
    lastRunReport_.emplace();
    lastRunReport_->end = end.value_or(RunEnd{});
    const std::optional<ScriptKind> kind = std::exchange(runKind_, std::nullopt);
    skipOnFailure([&] {
        if (kind && word) {
            lastRunReport_->shortfalls = shortfallsOf(*kind, *word);
        }
    });
    skipOnFailure([&] {
        if (const std::optional<std::string> box = OutcomeText::runBox(*lastRunReport_)) {
            dialogs_.inform(*box, texts::applicationTitle);
        }
    });
}

bool PanelController::watchAgain() noexcept {
    bool watched = false;
    skipOnFailure([&] {
        Launcher& launcher = services_.launcher;
        if (const std::optional<std::intptr_t> waitable = launcher.runEndWaitable();
            waitable && launcher.runInProgress()) {
            view_.watchRunEnd(*waitable);
            watched = true;
        }
    });
    return watched;
}

std::vector<std::string> PanelController::shortfallsOf(ScriptKind kind, const ServiceWord& word) {
    std::vector<std::string> shortfalls;
    FileProbe& probe = services_.probe;
    const Leaves leaves = leavesOf(kind);
    // A C:\norvu left hidden or system is left all the same.
    if (leaves.installation == false && probe.anythingAt(layout::installDirectory)) {
        shortfalls.emplace_back(texts::installLeftBehind);
    }
    if (leaves.installation == true && !probe.directoryTest(layout::installedMarker)) {
        shortfalls.emplace_back(texts::installMissing);
    }
    if (leaves.service == ServiceState::Running) {
        if (word.state != ServiceState::Running) {
            shortfalls.push_back(notRunning(word));
        }
    } else if (word.state == ServiceState::Unknown) {
        shortfalls.push_back(std::string(texts::serviceNotAskedBefore) + word.reason +
                             std::string(texts::sentenceEnd));
    } else if (word.state != ServiceState::Absent) {
        shortfalls.push_back(std::string(texts::serviceLeftBefore) +
                             std::string(serviceStateName(word.state)) +
                             std::string(texts::serviceLeftAfter));
    }
    return shortfalls;
}

std::string PanelController::notRunning(const ServiceWord& word) {
    switch (word.state) {
        case ServiceState::Unknown:
            return std::string(texts::serviceNotAskedBefore) + word.reason +
                   std::string(texts::sentenceEnd);
        case ServiceState::Absent:
            return std::string(texts::serviceAbsent);
        default:
            break;
    }
    std::string sentence(texts::serviceIs);
    sentence += serviceStateName(word.state);
    if (word.win32ExitCode == serviceSpecificErrorCode) {
        sentence += texts::serviceSpecificBefore;
        sentence += std::to_string(word.serviceExitCode);
        sentence += texts::sentenceEnd;
    } else if (word.win32ExitCode != 0) {
        sentence += ": ";
        sentence +=
            word.win32Message.empty() ? std::string(texts::windowsError) : word.win32Message;
        sentence += " (";
        sentence += std::to_string(word.win32ExitCode);
        sentence += ")";
    } else {
        sentence += texts::sentenceEnd;
    }
    return sentence;
}

void PanelController::removeScriptUnlessRunning() noexcept {
    FileProbe& probe = services_.probe;
    skipOnFailure([&] {
        if (services_.launcher.runInProgress() || !probe.fileExists(layout::actionScript)) {
            return;
        }
        // As in an action click: read-only goes with the mark, or Windows keeps the file.
        probe.setAttributes(layout::actionScript, FileAttributes::Normal);
        probe.remove(layout::actionScript);
    });
}

void PanelController::onExitClick() noexcept {
    removeScriptUnlessRunning();
    services_.programEnd.endNow();
}

void PanelController::onUnload() noexcept {
    removeScriptUnlessRunning();
}

void PanelController::onTerminate() noexcept {
    removeScriptUnlessRunning();
    services_.programEnd.endNow();
}

}  // namespace norvu
