#include "cli/panel_session.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console_view.h"
#include "cli/exit_codes.h"
#include "cli/json_object.h"
#include "panel/layout.h"
#include "panel/outcome_text.h"
#include "panel/panel_controller.h"
#include "panel/texts.h"
#include "platform/script_bytes.h"

namespace norvu {

namespace {

using Command = CommandLine::Command;

// Exit ends the session by its return, with the session's own exit code.
class SessionEnd : public ProgramEnd {
public:
    void endNow() override {}
};

// The controller over norvuctl's view, with the services it is given.
struct Panel {
    Panel(const CommandLine& line, FileProbe& probe, ScriptWriter& writer, Launcher& launcher,
          LinkFinder& links, ServiceStatus* service)
        : view(line.yes, line.allowLinks),
          controller(view, view, {probe, writer, launcher, end, links, service}) {}

    ConsoleView view;
    SessionEnd end;
    PanelController controller;
    // The action the click chose when it armed Apply, by the controller's name for it.
    std::optional<std::string> chosen;
};

// The action a click on `command`'s button chose, given the controller's pending action after it:
// a reset that found the proxy stopped is the Start form.
std::string actionOf(Command command, PanelController::PendingAction pending) {
    if (command == Command::Reset && pending == PanelController::PendingAction::Start) {
        return "start";
    }
    return std::string(CommandLine::nameOf(command));
}
// The button that an action command clicks; none for the commands that click none.
std::optional<Button> buttonOf(Command command) {
    switch (command) {
        case Command::Install:
            return Button::Install;
        case Command::Reset:
            return Button::Reset;
        case Command::Uninstall:
            return Button::Uninstall;
        case Command::Status:
        case Command::Ensure:
        case Command::Help:
        case Command::Version:
            return std::nullopt;
    }
    return std::nullopt;
}

// The actions, in the order status lists those offered.
constexpr std::array<Command, 3> actions = {Command::Install, Command::Reset, Command::Uninstall};

// norvuctl's code, and its line without "norvuctl: ".
struct Failure {
    int code = exit_codes::software;
    std::string text;
};

// What an action came to.
struct ActionResult {
    std::optional<std::string> action;  // the action the click chose ("start" for Reset's Start)
    std::optional<CommandLine::Desired> desired;  // ensure's state
    std::optional<bool> changed;  // ensure: whether an action ran, or would (--dry-run)
    bool ran = false;
    std::optional<int> exitCode;          // the script's, once its run ended
    std::optional<std::string> endCause;  // what ended the run other than its script's exit
    std::optional<Failure> refusal;       // before the run: why there was none; after it: the fault
    std::optional<std::string> script;    // --dry-run: the bytes it would write
    std::vector<std::string> shortfalls;  // what the check after the run found not done
    std::optional<ServiceWord> service;   // the service manager's word once the run has ended
};

// The refusal while another run of the installation goes on, naming what the record holds where
// it is known: a process that is no run at all would lock every action out with no way told.
Failure stillGoing(const std::string& name, const std::optional<RecordedRun>& run = std::nullopt) {
    return Failure{exit_codes::tryLater,
                   name +
                       " refused: a run of norvu.bat that a panel or norvuctl started is still "
                       "going" +
                       (run ? " (" + OutcomeText::recordedRun(*run) + ")" : std::string())};
}

// Why `name` stopped where an interrupt or an ending signal found it; `ran` tells whether its run
// of norvu.bat had begun, and has ended by now.
Failure interrupted(const std::string& name, const Interruption& by, bool ran) {
    return Failure{by.exitCode, name + " was interrupted by " + by.name +
                                    (ran ? "; its run of norvu.bat has ended."
                                         : "; no run of norvu.bat was started.")};
}

// The fault a document gives once `console` has lost output: 74, what was lost first, then the
// fault there was, so that the document says what norvuctl's exit code says.
std::optional<Failure> withLoss(const Console& console, std::optional<Failure> failure) {
    const std::optional<std::string> lost = console.lostOutput();
    if (!lost) {
        return failure;
    }
    return Failure{exit_codes::ioError, *lost + (failure ? "; " + failure->text : std::string())};
}

// The window's several lines of a box as one.
std::string oneLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        line += c == '\n' ? ' ' : c;
    }
    return line;
}

// One line of norvuctl on standard error; gives `code`.
int report(Console& console, int code, std::string_view why) {
    console.error("norvuctl: " + oneLine(why) + "\n");
    return code;
}

std::string_view yesNo(bool value) {
    return value ? "yes" : "no";
}

// The first two members of every document: its schema's version and its kind.
JsonObject documentOf(std::string_view kind) {
    JsonObject document;
    document.number("schemaVersion", 1).text("kind", kind);
    return document;
}

// A fault as the JSON documents give it: `{"code": ..., "text": ...}`.
std::optional<JsonObject> faultOf(const std::optional<Failure>& failure) {
    if (!failure) {
        return std::nullopt;
    }
    JsonObject fault;
    fault.number("code", failure->code).text("text", oneLine(failure->text));
    return fault;
}

// The service manager's word as the JSON documents give it; the exit codes only once stopped.
std::optional<JsonObject> serviceOf(const std::optional<ServiceWord>& word) {
    if (!word) {
        return std::nullopt;
    }
    JsonObject service;
    service.text("state", serviceStateName(word->state));
    if (word->state == ServiceState::Stopped) {
        service.number("win32ExitCode", word->win32ExitCode)
            .number("serviceExitCode", word->serviceExitCode);
    } else {
        service.null("win32ExitCode").null("serviceExitCode");
    }
    return service;
}

// Why the pid-file test and the service manager's word tell different stories, when they do; a
// manager that could not be asked tells none.
std::optional<std::string> disagreementOf(bool pidFile, const std::optional<ServiceWord>& word) {
    if (!word || word->state == ServiceState::Unknown ||
        pidFile == (word->state == ServiceState::Running)) {
        return std::nullopt;
    }
    const std::string pid = "the pid file " + std::string(layout::pidFile);
    if (!pidFile) {
        return "the service manager says the service norvu is running, but " + pid +
               " is not there";
    }
    return pid + " is there, but the service manager " +
           (word->state == ServiceState::Absent
                ? std::string("knows no service norvu")
                : "says the service norvu is " + std::string(serviceStateName(word->state)));
}

// The proxy runs by the service manager's word; what the window would offer goes by the window's
// own rules, which test the pid file.
int status(const CommandLine& line, Console& console, SessionServices services) {
    Panel panel(line, services.probe, services.writer, services.launcher, services.links, nullptr);
    const Snapshot seen = PanelController::look(services.probe, services.launcher, Event::Install);
    panel.controller.handle(Event::Load, seen);
    const bool installed = seen.installed;
    const bool pidFile = seen.pidFile;
    const bool hasRun = seen.hasRun;
    const bool runGoing = seen.runGoing;
    const std::string driveC = console.driveC();
    // Every action is refused then, whatever the buttons show.
    const bool bundleIsInstallation = seen.bundleIsInstallation;
    // While a run goes on every action is refused (75), whatever the buttons show.
    std::optional<std::string> notOffered;
    if (runGoing) {
        const std::optional<RecordedRun> run = services.launcher.recordedRun();
        notOffered =
            "a run of norvu.bat that a panel or norvuctl started is still going, and every "
            "action is refused until it has ended" +
            (run ? " (" + OutcomeText::recordedRun(*run) + ")" : std::string());
    }
    std::vector<std::string> offered;
    for (const Command command : actions) {
        const std::optional<Button> button = buttonOf(command);
        if (!bundleIsInstallation && !runGoing && button && panel.view.offers(*button)) {
            offered.emplace_back(CommandLine::nameOf(command));
        }
    }
    const std::string& resetCaption = panel.view.caption(Button::Reset);
    std::optional<ServiceWord> service;
    if (services.service != nullptr) {
        service = services.service->query(layout::serviceName);
    }
    const bool running = service && service->state == ServiceState::Running;
    const std::optional<std::string> disagreement = disagreementOf(pidFile, service);
    // A signal while status looked is said, in place of a status that was not waited for.
    if (const std::optional<Interruption> by = console.interruption()) {
        const Failure stopped{by->exitCode, "status was interrupted by " + by->name + "."};
        report(console, stopped.code, stopped.text);
        if (line.json) {
            console.out(errorDocument(console, "status", stopped.code, stopped.text));
        }
        return stopped.code;
    }
    std::optional<Failure> unasked;
    if (service && service->state == ServiceState::Unknown) {
        unasked = Failure{exit_codes::unavailable,
                          "the service manager could not be asked: " + service->reason};
    }
    std::string text;
    if (line.json) {
        text = documentOf("status")
                   .flag("installed", installed)
                   .flag("running", running)
                   .flag("pidFile", pidFile)
                   .flag("hasRun", hasRun)
                   .flag("runGoing", runGoing)
                   .text("driveC", driveC)
                   .texts("offered", offered)
                   .textOrNull("notOffered", notOffered)
                   .text("resetCaption", resetCaption)
                   .flag("bundleIsInstallation", bundleIsInstallation)
                   .objectOrNull("service", serviceOf(service))
                   .textOrNull("disagreement", disagreement)
                   .objectOrNull("error", faultOf(withLoss(console, unasked)))
                   .json() +
               "\n";
    } else {
        text = "installed: " + std::string(yesNo(installed)) +
               "\nrunning: " + std::string(yesNo(running)) +
               "\nhas run: " + std::string(yesNo(hasRun)) +
               "\nrun going: " + std::string(yesNo(runGoing)) + "\ndrive C: " + driveC +
               "\noffered:";
        for (std::size_t at = 0; at < offered.size(); ++at) {
            text += (at == 0 ? " " : ", ") + offered[at];
            if (offered[at] == "reset") {
                text += " (" + resetCaption + ")";
            }
        }
        text += '\n';
        if (notOffered) {
            text += "not offered: " + *notOffered + '\n';
        }
        if (bundleIsInstallation) {
            text += "bundle: " + std::string(texts::bundleIsInstallation) + '\n';
        }
        if (service) {
            text += "service: " + std::string(serviceStateName(service->state));
            if (service->state == ServiceState::Stopped) {
                text += ", Win32 exit code " + std::to_string(service->win32ExitCode) +
                        ", service-specific exit code " + std::to_string(service->serviceExitCode);
            }
            if (unasked) {
                text += " (" + unasked->text + ")";
            }
            text += '\n';
        }
        if (disagreement) {
            text += "disagreement: " + *disagreement + '\n';
        }
    }
    console.out(text);
    return running     ? exit_codes::success
           : installed ? exit_codes::notRunning
                       : exit_codes::notInstalled;
}

// Why "Do You Want to Clear Log ?" was asked, as the script chosen shows it.
std::string whyTheResetAsks(const Snapshot& seen) {
    if (!seen.variableData) {
        return "the window asks before this reset, although with C:\\norvu\\var not there its "
               "script only clears the screen";
    }
    return "it clears the logs of the running proxy";
}

// norvuctl's code and line for what a click or Apply came to; none for a script written or
// launched. `resetReason` says why the clear-log question was asked.
std::optional<Failure> failureOf(const std::string& name, const Outcome& outcome,
                                 const std::string& resetReason) {
    switch (outcome.kind) {
        case Outcome::Kind::Written:
        case Outcome::Kind::Launched:
            return std::nullopt;
        case Outcome::Kind::Declined:
            switch (outcome.question) {
                case Question::ClearLog:
                    return Failure{exit_codes::notConfirmed,
                                   name + " refused: " + resetReason + " (" +
                                       OutcomeText::prompt(Question::ClearLog) +
                                       "): give --yes to go ahead"};
                case Question::Link:
                    return Failure{exit_codes::notConfirmed,
                                   name + " refused: " + outcome.detail +
                                       std::string(texts::linkFound) + ' ' +
                                       std::string(texts::linkDanger) +
                                       " Give --allow-links to run it anyway."};
            }
            break;
        case Outcome::Kind::Refused:
            break;
    }
    const std::string text = OutcomeText::refusal(outcome.refusal, outcome.detail);
    switch (outcome.refusal) {
        case Refusal::RunGoing:
        case Refusal::RunGoingAtLaunch:
            return stillGoing(name);
        case Refusal::BundleIsInstallation:
            return Failure{exit_codes::unavailable, name + " refused: " + text};
        case Refusal::BundleMissing:
            return Failure{
                exit_codes::noInput,
                name + " refused: " + text + " (there is no norvu\\sbin in the working directory)"};
        case Refusal::NothingWritten:
            return Failure{exit_codes::cannotCreate,
                           name + " failed: norvu.bat could not be written (" +
                               OutcomeText::notWritten(outcome.detail) + ")"};
        case Refusal::NoScript:
            return Failure{exit_codes::tryLater,
                           name + " refused: " + text +
                               " (another program took away norvu.bat after it was written)"};
        case Refusal::ScriptChanged:
            return Failure{exit_codes::tryLater, name + " refused: " + text};
        case Refusal::LaunchFailed:
            return Failure{exit_codes::osError, name + " failed: " + text};
    }
    return Failure{exit_codes::software, name + " came to nothing norvuctl knows"};
}

// What the window would make of `event`, `line`'s action, over `seen`, decided before anything is
// touched: the load, the offer, the click and Apply's questions. Gives the refusal, or nothing with
// `click` the click's plan; `seen` takes the links' answer, walked once, where Apply would look.
std::optional<Failure> decided(const CommandLine& line, Panel& panel, LinkFinder& links,
                               Event event, Snapshot& seen, Plan& click) {
    const std::string name(CommandLine::nameOf(line.command));
    const Button button = *buttonOf(line.command);
    panel.controller.handle(Event::Load, seen);
    // Before the offer: started from drive C:'s root, install is not offered either, and the
    // reason that holds for every action is the one to give.
    if (seen.bundleIsInstallation) {
        return Failure{exit_codes::unavailable,
                       name + " refused: " + std::string(texts::bundleIsInstallation)};
    }
    if (!panel.view.offers(button)) {
        return Failure{exit_codes::unavailable,
                       name + " is not offered now: the proxy is " +
                           (panel.view.offers(Button::Install) ? "not installed" : "installed")};
    }
    click = decide(seen, event);
    if (click.refusal) {
        return failureOf(name, Outcome::refused(*click.refusal), whyTheResetAsks(seen));
    }
    panel.chosen = actionOf(line.command, click.action);
    Snapshot armed = seen;
    armed.action = click.action;
    armed.applyArmed = true;
    if (const std::optional<Question> ask = decide(armed, Event::Apply).ask; ask && !line.yes) {
        return failureOf(name, Outcome::declined(*ask), whyTheResetAsks(seen));
    }
    seen.linksLooked = true;
    seen.link = links.firstLink(layout::installDirectory);
    if (seen.link && !line.allowLinks) {
        return failureOf(name, Outcome::declined(Question::Link, *seen.link), {});
    }
    return std::nullopt;
}

// The action's click and Apply for real over `panel`, as decided(): the refusal, or nothing once
// the script has been launched. The launch gives the script the console's pipes.
std::optional<Failure> clickAndApply(const CommandLine& line, Panel& panel, Event event,
                                     const Snapshot& seen, Console& console) {
    const std::string name(CommandLine::nameOf(line.command));
    PanelController& controller = panel.controller;
    controller.handle(event, seen);
    // Apply stays disarmed only when the click refused: its outcome says why.
    if (!panel.view.isEnabled(Button::Apply)) {
        const std::optional<Outcome>& clickedTo = controller.lastOutcome();
        if (clickedTo && clickedTo->kind == Outcome::Kind::Refused) {
            return failureOf(name, *clickedTo, whyTheResetAsks(seen));
        }
        return Failure{exit_codes::software, name + " wrote no script"};
    }
    // The last step before the launch: a signal from here on is passed on to the run.
    if (const std::optional<Interruption> by = console.interruption()) {
        return interrupted(name, *by, false);
    }
    console.launchBegins(line.quiet  ? ScriptLines::Dropped
                         : line.json ? ScriptLines::OnErrors
                                     : ScriptLines::AsWritten);
    controller.handle(Event::Apply, seen);
    console.launchDone();
    const std::optional<Outcome>& applied = controller.lastOutcome();
    if (!applied) {
        return Failure{exit_codes::software, name + " started no run of norvu.bat"};
    }
    return failureOf(name, *applied, whyTheResetAsks(seen));
}

// "ensure running": ensure's name in its lines.
std::string ensureName(const CommandLine& line) {
    return "ensure " +
           std::string(CommandLine::nameOf(line.desired.value_or(CommandLine::Desired::Installed)));
}

// ensure's lines on standard output: what it ran, or would run, and whether anything changed.
std::string ensureSummary(const CommandLine& line, const ActionResult& result) {
    std::string text = ensureName(line) + ": ";
    if (!result.action) {
        text += result.refusal ? "nothing run" : "the state holds, nothing to run";
    } else if (result.ran) {
        text += "ran " + *result.action;
    } else if (line.dryRun && !result.refusal) {
        text += "would run " + *result.action;
    } else {
        text += *result.action + " did not run";
    }
    return text + "\nchanged: " + std::string(result.changed.value_or(false) ? "true" : "false") +
           "\n";
}

// The action's lines and its JSON result; gives its exit code.
int finish(const CommandLine& line, Console& console, const ActionResult& result) {
    if (result.refusal) {
        report(console, result.refusal->code, result.refusal->text);
    } else if (result.endCause) {
        report(console, exit_codes::success, OutcomeText::endCauseSentence(*result.endCause));
    } else if (result.exitCode && *result.exitCode != 0) {
        report(console, *result.exitCode, OutcomeText::exitCodeSentence(*result.exitCode));
    }
    const bool ensures = line.command == Command::Ensure;
    if (!result.shortfalls.empty()) {
        std::string found =
            (ensures && result.action ? *result.action
                                      : std::string(CommandLine::nameOf(line.command))) +
            " did not take effect:";
        for (const std::string& shortfall : result.shortfalls) {
            found += ' ';
            found += shortfall;
        }
        report(console, exit_codes::noEffect, found);
    }
    if (ensures && !line.json && !line.quiet) {
        console.out(ensureSummary(line, result));
    }
    if (line.dryRun && result.script && !line.json) {
        console.out(*result.script);
    }
    if (line.json) {
        // A script's lines or a line of norvuctl's lost before the document: it says so.
        const std::optional<Failure> fault = withLoss(console, result.refusal);
        std::optional<std::string> desired;
        if (result.desired) {
            desired = std::string(CommandLine::nameOf(*result.desired));
        }
        console.out(documentOf("action")
                        .text("command", CommandLine::nameOf(line.command))
                        .textOrNull("action", result.action)
                        .textOrNull("desired", desired)
                        .flagOrNull("changed", result.changed)
                        .flag("dryRun", line.dryRun)
                        .flag("ran", result.ran)
                        .numberOrNull("exitCode", result.exitCode)
                        .textOrNull("endCause", result.endCause)
                        .texts("shortfalls", result.shortfalls)
                        .textOrNull("script", result.script)
                        .objectOrNull("service", serviceOf(result.service))
                        .objectOrNull("refusal", faultOf(result.ran ? std::nullopt : fault))
                        .objectOrNull("error", faultOf(result.ran ? fault : std::nullopt))
                        .json() +
                    "\n");
    }
    // A script's own failure keeps its code; a success that did not take effect is one of ours.
    if (result.refusal) {
        return result.refusal->code;
    }
    // A run ended from outside failed, whatever the status the system gave in its place.
    if (result.endCause) {
        return result.exitCode && *result.exitCode != 0 ? *result.exitCode
                                                        : exit_codes::endedOtherwise;
    }
    if (result.exitCode && *result.exitCode != 0) {
        return *result.exitCode;
    }
    return result.shortfalls.empty() ? exit_codes::success : exit_codes::noEffect;
}

// The action's road once the installation is claimed: the elevation, the plan, and for real the
// click, Apply, the wait and the check after the run, into `result`. `line`'s command is the
// action.
void runAction(const CommandLine& line, Console& console, SessionServices services,
               ActionResult& result) {
    const std::string name(CommandLine::nameOf(line.command));
    if (!console.elevated()) {
        result.refusal = Failure{exit_codes::noPermission,
                                 name +
                                     " needs administrator rights: run it from an elevated "
                                     "prompt"};
        return;
    }
    const std::optional<Button> button = buttonOf(line.command);
    if (!button) {
        result.refusal = Failure{exit_codes::usage, name + " is not an action"};
        return;
    }
    const Event event = *clickOf(*button);
    // Decided first, so that a refusal, and the dry run, leave the folder and a pending norvu.bat
    // as they were.
    Panel panel(line, services.probe, services.writer, services.launcher, services.links,
                services.service);
    Snapshot seen = PanelController::look(services.probe, services.launcher, event);
    Plan click;
    result.refusal = decided(line, panel, services.links, event, seen, click);
    // Kept when the click chose none: ensure has named the action it runs.
    if (panel.chosen) {
        result.action = panel.chosen;
    }
    if (!result.refusal && line.dryRun) {
        result.script = scriptBytes(click.lines);
        if (!result.script) {
            result.refusal = failureOf(name, Outcome::refused(Refusal::NothingWritten), {});
        }
    }
    if (result.refusal || line.dryRun) {
        return;
    }

    const std::optional<std::string> unprepared = console.prepareFirstRun(line.quiet);
    // A terminal's Ctrl+C ends the prefix's making too: the interrupt is the cause then.
    if (const std::optional<Interruption> by = console.interruption()) {
        result.refusal = interrupted(name, *by, false);
        return;
    }
    if (unprepared) {
        result.refusal = Failure{exit_codes::osError, name + " failed: " + *unprepared};
        return;
    }
    result.refusal = clickAndApply(line, panel, event, seen, console);
    if (!result.refusal) {
        if (const std::optional<std::intptr_t> run = panel.view.watchedRun()) {
            result.ran = true;
            const RunWait waited = console.waitForRunEnd(*run, line.timeout);
            if (!waited.ended) {
                result.refusal = Failure{
                    exit_codes::tryLater,
                    name + ": stopped waiting after " +
                        std::to_string(line.timeout.value_or(std::chrono::seconds(0)).count()) +
                        " s (--timeout); the run of norvu.bat goes on"};
            } else {
                // The check after the run, as the window makes it.
                panel.controller.onRunEnded();
                const std::optional<PanelController::RunReport>& ended =
                    panel.controller.lastRunReport();
                if (services.service != nullptr) {
                    result.service = services.service->query(layout::serviceName);
                }
                // Also a signal that came during the check after the run.
                if (const std::optional<Interruption> by =
                        waited.interruption ? waited.interruption : console.interruption()) {
                    result.refusal = interrupted(name, *by, true);
                } else if (ended && OutcomeText::endCause(ended->end)) {
                    result.exitCode = ended->end.exitCode;
                    result.endCause = OutcomeText::endCause(ended->end);
                    result.shortfalls = ended->shortfalls;
                } else if (!ended || !ended->end.exitCode) {
                    result.refusal = Failure{exit_codes::software,
                                             "norvu.bat ended, but its exit code is not known"};
                } else {
                    result.exitCode = ended->end.exitCode;
                    result.shortfalls = ended->shortfalls;
                }
            }
        } else {
            result.refusal = Failure{exit_codes::software, name + " started no run of norvu.bat"};
        }
    }
    // As Exit does, once the click has been made: norvu.bat goes, unless a run that still reads
    // it is going.
    panel.controller.onExitClick();
}

// The installation claimed for this session, from before its first look at the machine to the
// launch, so that another actor's action cannot come between; a claim no launch has used goes
// with it. Not held: a run goes on, or another actor holds the claim.
class Claim {
public:
    explicit Claim(Launcher& launcher)
        : launcher_(launcher), held_(!launcher.runInProgress() && launcher.reserve()) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    Claim(Claim&&) = delete;
    Claim& operator=(Claim&&) = delete;
    ~Claim() {
        if (held_) {
            launcher_.release();
        }
    }

    [[nodiscard]] bool held() const { return held_; }

private:
    Launcher& launcher_;
    bool held_;
};

int action(const CommandLine& line, Console& console, SessionServices services) {
    ActionResult result;
    // Before any other check, as the window refuses every click first while a run goes on.
    const Claim claim(services.launcher);
    if (!claim.held()) {
        result.refusal = stillGoing(std::string(CommandLine::nameOf(line.command)),
                                    services.launcher.recordedRun());
    } else {
        runAction(line, console, services, result);
    }
    return finish(line, console, result);
}

// What ensure makes of the machine: the action that brings it to the state, none when the state
// holds; or why it is refused: why no action the window offers can, or the question the action
// would ask.
struct EnsurePlan {
    std::optional<Command> action;
    std::optional<Failure> refusal;
};

// The service manager's word, or a word of no answer when norvuctl has no manager to ask.
ServiceWord askTheManager(SessionServices services) {
    if (services.service == nullptr) {
        ServiceWord word;
        word.reason = "no service manager to ask";
        return word;
    }
    return services.service->query(layout::serviceName);
}

EnsurePlan planFor(const CommandLine& line, SessionServices services, ActionResult& result) {
    using Desired = CommandLine::Desired;
    const std::string name = ensureName(line);
    const FileProbe& probe = services.probe;
    // Installed as the window judges it at load: C:\norvu\etc.
    const bool installed = probe.directoryTest(layout::installedMarker);
    switch (line.desired.value_or(CommandLine::Desired::Installed)) {
        case Desired::Installed:
            return {installed ? std::nullopt : std::optional(Command::Install), std::nullopt};
        case Desired::Absent: {
            if (installed) {
                return {Command::Uninstall, std::nullopt};
            }
            // Without C:\norvu\etc the window offers no Uninstall: what is left stays.
            result.service = askTheManager(services);
            std::string left;
            if (probe.anythingAt(layout::installDirectory)) {
                left = "C:\\norvu is still there";
            }
            if (result.service->state != ServiceState::Absent &&
                result.service->state != ServiceState::Unknown) {
                left += std::string(left.empty() ? "" : " and ") + "the service norvu is " +
                        std::string(serviceStateName(result.service->state));
            }
            if (left.empty()) {
                return {};
            }
            return {std::nullopt,
                    Failure{exit_codes::unavailable,
                            name + " refused: " + left +
                                ", but without C:\\norvu\\etc the proxy is not installed and "
                                "uninstall is not offered"}};
        }
        case Desired::Running:
            break;
    }
    if (!installed) {
        return {Command::Install, std::nullopt};
    }
    result.service = askTheManager(services);
    const ServiceWord& word = *result.service;
    if (word.state == ServiceState::Running) {
        return {};
    }
    if (word.state == ServiceState::Unknown) {
        return {std::nullopt,
                Failure{exit_codes::unavailable,
                        name + " refused: the service manager could not be asked: " + word.reason}};
    }
    if (servicePending(word.state)) {
        return {std::nullopt,
                Failure{exit_codes::tryLater, name + " refused: the service norvu is " +
                                                  std::string(serviceStateName(word.state)) +
                                                  "; try again once it has settled"}};
    }
    // The window's Reset, as its click would be decided now; a refusal of the click itself is
    // the action's road to give. It starts the service only where C:\norvu\var is: its script
    // there only clears the screen.
    const Plan reset =
        decide(PanelController::look(probe, services.launcher, Event::Reset), Event::Reset);
    if (!reset.refusal && !reset.startsService) {
        return {std::nullopt,
                Failure{exit_codes::unavailable,
                        name + " refused: C:\\norvu\\var is not there, so the reset the window "
                               "offers only clears the screen and cannot start the service"}};
    }
    // A pid file left by a proxy that stopped: the window offers a Reset that stops the service,
    // clears the logs and asks first, not the Start form.
    if (!reset.refusal && reset.action == PendingAction::Reset && !line.yes) {
        return {Command::Reset,
                Failure{exit_codes::notConfirmed,
                        name + " refused: the service norvu is " +
                            std::string(serviceStateName(word.state)) +
                            ", but its pid file is there, so the window offers a reset that "
                            "clears the logs (" +
                            OutcomeText::prompt(Question::ClearLog) + "): give --yes to go ahead"}};
    }
    return {Command::Reset, std::nullopt};
}

// ensure: the one action that brings the machine to the desired state, or none when it holds,
// on the action's road; the check after the run says whether it holds then.
int ensure(const CommandLine& line, Console& console, SessionServices services) {
    ActionResult result;
    result.desired = line.desired;
    result.changed = false;
    // Claimed before the machine is looked at: what ensure sees stays so until its run.
    const Claim claim(services.launcher);
    if (!claim.held()) {
        result.refusal = stillGoing(ensureName(line), services.launcher.recordedRun());
        return finish(line, console, result);
    }
    const EnsurePlan plan = planFor(line, services, result);
    if (plan.action) {
        result.action = CommandLine::nameOf(*plan.action);
    }
    if (plan.refusal || !plan.action) {
        result.refusal = plan.refusal;
        return finish(line, console, result);
    }
    CommandLine actionLine = line;
    actionLine.command = *plan.action;
    result.service.reset();
    // The action's road names the action it ran: "start" for a reset that only starts.
    runAction(actionLine, console, services, result);
    result.changed = result.ran || (line.dryRun && !result.refusal);
    return finish(line, console, result);
}

}  // namespace

int runPanelSession(const CommandLine& line, Console& console, SessionServices services) {
    try {
        switch (line.command) {
            case Command::Status:
                return status(line, console, services);
            case Command::Ensure:
                return ensure(line, console, services);
            case Command::Install:
            case Command::Reset:
            case Command::Uninstall:
            case Command::Help:
            case Command::Version:
                return action(line, console, services);
        }
        return action(line, console, services);
    } catch (const std::exception& error) {
        report(console, exit_codes::software, error.what());
        // Each command writes its document last, so none has been written yet.
        if (line.json) {
            console.out(errorDocument(console, CommandLine::nameOf(line.command),
                                      exit_codes::software, error.what()));
        }
        return exit_codes::software;
    }
}

std::string errorDocument(const Console& console, std::optional<std::string_view> command, int code,
                          std::string_view text) {
    std::optional<std::string> name;
    if (command) {
        name = std::string(*command);
    }
    return documentOf("error")
               .textOrNull("command", name)
               .objectOrNull("error", faultOf(withLoss(console, Failure{code, std::string(text)})))
               .json() +
           "\n";
}

}  // namespace norvu
