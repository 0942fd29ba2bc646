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

void PanelController::onLoad() noexcept {
    FileProbe& probe = services_.probe;
    view_.setEnabled(Button::Apply, false);
    if (probe.directoryTest(layout::installedMarker)) {
        if (!probe.plainTest(layout::pidFile)) {
            view_.setCaption(Button::Reset, texts::startCaption);
        }
        view_.setEnabled(Button::Install, false);
        view_.setVisible(Button::Install, false);
        view_.setEnabled(Button::Uninstall, true);
        view_.setVisible(Button::Uninstall, true);
        view_.setEnabled(Button::Reset, true);
    } else {
        view_.setEnabled(Button::Install, true);
        view_.setVisible(Button::Install, true);
        view_.setEnabled(Button::Uninstall, false);
        view_.setVisible(Button::Uninstall, false);
        view_.setEnabled(Button::Reset, false);
    }
}

void PanelController::onPointerMoveOverExit() noexcept {
    refresh();
}

void PanelController::refresh() noexcept {
    // A pending script, or a run of ours that goes on: what the disk shows now is not what the
    // operator will act on.
    if (view_.isEnabled(Button::Apply) || runWatched_) {
        return;
    }
    FileProbe& probe = services_.probe;
    const bool hasRun = probe.plainTest(layout::accessLog);
    view_.setEnabled(Button::Install, !hasRun);
    view_.setVisible(Button::Install, !hasRun);
    view_.setEnabled(Button::Uninstall, hasRun);
    view_.setVisible(Button::Uninstall, hasRun);
    if (!probe.directoryTest(layout::installedMarker)) {
        return;
    }
    if (probe.plainTest(layout::pidFile)) {
        view_.setCaption(Button::Reset, texts::resetCaption);
        view_.setEnabled(Button::Reset, true);
    } else {
        // Not enabled here: while an install script runs, "C:\norvu\etc" appears before the pid
        // file, and a Start offered then would race the script's own "net start".
        view_.setCaption(Button::Reset, texts::startCaption);
    }
}

void PanelController::onClick(Button button) noexcept {
    switch (button) {
        case Button::Install:
            onInstallClick();
            return;
        case Button::Uninstall:
            onUninstallClick();
            return;
        case Button::Reset:
            onResetClick();
            return;
        case Button::Apply:
            onApplyClick();
            return;
        case Button::Exit:
            onExitClick();
            return;
    }
}

void PanelController::onInstallClick() noexcept {
    onActionClick(ScriptKind::Install);
}

void PanelController::onResetClick() noexcept {
    onActionClick(ScriptKind::ResetOrStart);
}

void PanelController::onUninstallClick() noexcept {
    onActionClick(ScriptKind::Uninstall);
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

void PanelController::onActionClick(ScriptKind kind) noexcept {
    FileProbe& probe = services_.probe;
    lastOutcome_.reset();
    // A run in progress still reads its script: it is neither replaced nor removed under it.
    if (services_.launcher.runInProgress()) {
        refuse(Refusal::RunGoing);
        return;
    }
    // Install would copy the bundle onto itself, reset clear its logs, uninstall delete the only
    // copy. Nothing changes, an earlier "norvu.bat" included: it is no script of this panel's.
    if (bundleIsInstallation()) {
        refuse(Refusal::BundleIsInstallation);
        return;
    }
    const PendingAction actionBefore = action_;
    if (kind == ScriptKind::ResetOrStart) {
        action_ = PendingAction::Reset;
    }
    writtenScript_.reset();
    skipOnFailure([&] {
        if (probe.fileExists(layout::actionScript)) {
            // Attributes first: Windows refuses to delete a read-only file, and normal clears
            // read-only along with the hidden mark.
            probe.setAttributes(layout::actionScript, FileAttributes::Normal);
            probe.remove(layout::actionScript);
        }
    });
    if (kind == ScriptKind::Install && !probe.directoryTest(layout::bundleCheckPath)) {
        refuse(Refusal::BundleMissing);
        return;
    }
    std::optional<std::string> written;
    writeFailure_.clear();
    skipOnFailure([&] {
        ResetFindings findings;
        if (kind == ScriptKind::ResetOrStart) {
            findings.variableDataFound = probe.directoryTest(layout::variableDataDirectory);
            findings.pidFileFound = findings.variableDataFound && probe.plainTest(layout::pidFile);
            if (ScriptBuilder::startsOnly(findings)) {
                action_ = PendingAction::Start;
            }
        }
        written =
            services_.writer.write(layout::actionScript, ScriptBuilder::lines(kind, findings));
        if (!written) {
            writeFailure_ = services_.writer.lastFailure();
        }
    });
    // A run that another panel started meanwhile holds the script, where the system can: the
    // replace was refused because of it.
    if (!written && services_.launcher.runInProgress()) {
        action_ = actionBefore;
        refuse(Refusal::RunGoing);
        return;
    }
    writtenScript_ = std::move(written);
    // Apply says so, should the click have written nothing.
    lastOutcome_ = writtenScript_ ? Outcome::written()
                                  : Outcome::refused(Refusal::NothingWritten, writeFailure_);
    writtenKind_ = kind;
    // Armed even when nothing was written, so that Apply reports the missing script instead of
    // the click seeming to do nothing.
    view_.setEnabled(Button::Apply, true);
    // Reset disables Uninstall, not itself: a pending reset cannot be swapped for an uninstall
    // before Apply, while a second Reset click may still replace it.
    view_.setEnabled(kind == ScriptKind::Install ? Button::Install : Button::Uninstall, false);
    // Only a script this click wrote is hidden; whatever else stands at that name is left alone.
    if (writtenScript_) {
        probe.setAttributes(layout::actionScript, FileAttributes::Hidden);
    }
}

bool PanelController::bundleIsInstallation() const noexcept {
    bool same = false;
    skipOnFailure([&] {
        same = services_.probe.sameFile(layout::bundleDirectory, layout::installDirectory);
    });
    return same;
}

void PanelController::onApplyClick() noexcept {
    FileProbe& probe = services_.probe;
    lastOutcome_.reset();
    bool proceed = true;
    if (action_ == PendingAction::Reset) {
        proceed = false;
        lastOutcome_ = Outcome::declined(Question::ClearLog);
        skipOnFailure([&] {
            proceed = dialogs_.confirm(Question::ClearLog, OutcomeText::prompt(Question::ClearLog),
                                       OutcomeText::title(Question::ClearLog));
        });
        if (proceed) {
            lastOutcome_.reset();
        }
    }
    // Declined, the script stays hidden, as after a declined reset.
    if (proceed && writtenScript_ && !linksAccepted()) {
        proceed = false;
    }
    // The installation is claimed before the script is looked at: another actor's run, claimed
    // since the click, may be replacing it this instant. A run of this panel's goes on until its
    // check has ended too, so that no second run's end can overtake the first's.
    if (proceed && writtenScript_ && (runWatched_ || !services_.launcher.reserve())) {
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
    view_.setEnabled(Button::Apply, false);
    action_ = PendingAction::None;
    writtenScript_.reset();
}

bool PanelController::linksAccepted() noexcept {
    bool accepted = true;
    skipOnFailure([&] {
        const std::optional<std::string> link = services_.links.firstLink(layout::installDirectory);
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
    // The buttons show what the run has left, with no pointer move needed, before any report.
    runWatched_ = false;
    refresh();
    lastRunReport_.emplace();
    skipOnFailure(
        [&] { lastRunReport_->end = services_.launcher.takeRunEnd().value_or(RunEnd{}); });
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

std::vector<std::string> PanelController::shortfallsOf(ScriptKind kind, const ServiceWord& word) {
    std::vector<std::string> shortfalls;
    FileProbe& probe = services_.probe;
    if (kind == ScriptKind::Uninstall) {
        // A C:\norvu left hidden or system is left all the same.
        if (probe.anythingAt(layout::installDirectory)) {
            shortfalls.emplace_back(texts::installLeftBehind);
        }
        if (word.state == ServiceState::Unknown) {
            shortfalls.push_back(std::string(texts::serviceNotAskedBefore) + word.reason +
                                 std::string(texts::sentenceEnd));
        } else if (word.state != ServiceState::Absent) {
            shortfalls.push_back(std::string(texts::serviceLeftBefore) +
                                 std::string(serviceStateName(word.state)) +
                                 std::string(texts::serviceLeftAfter));
        }
        return shortfalls;
    }
    if (kind == ScriptKind::Install && !probe.directoryTest(layout::installedMarker)) {
        shortfalls.emplace_back(texts::installMissing);
    }
    if (word.state != ServiceState::Running) {
        shortfalls.push_back(notRunning(word));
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
