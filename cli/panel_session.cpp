#include "cli/panel_session.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console_view.h"
#include "cli/dry_services.h"
#include "cli/exit_codes.h"
#include "cli/json_string.h"
#include "panel/layout.h"
#include "panel/outcome_text.h"
#include "panel/panel_controller.h"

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
};

// The link walk's answers, each asked of `links` once: an action's real pass follows its dry pass
// by an instant and takes the dry pass's answer, where a second walk of a tree of many log files
// cost as much again as the first.
class RememberedLinks : public LinkFinder {
public:
    explicit RememberedLinks(LinkFinder& links) : links_(links) {}

    std::optional<std::string> firstLink(std::string_view directory) override {
        if (!asked_ || directory != directory_) {
            answer_ = links_.firstLink(directory);
            directory_ = directory;
            asked_ = true;
        }
        return answer_;
    }

private:
    LinkFinder& links_;
    bool asked_ = false;
    std::string directory_;
    std::optional<std::string> answer_;
};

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
    bool ran = false;
    std::optional<int> exitCode;          // the script's, once its run ended
    std::optional<std::string> endCause;  // what ended the run other than its script's exit
    std::optional<Failure> refusal;       // before the run: why there was none; after it: the fault
    std::optional<std::string> script;    // --dry-run: the bytes it would write
    std::vector<std::string> shortfalls;  // what the check after the run found not done
};

// The refusal while another run of the installation goes on.
Failure stillGoing(const std::string& name) {
    return Failure{exit_codes::tryLater,
                   name +
                       " refused: a run of norvu.bat that a panel or norvuctl started is still "
                       "going"};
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

std::string_view trueFalse(bool value) {
    return value ? "true" : "false";
}

int status(const CommandLine& line, Console& console, SessionServices services) {
    Panel panel(line, services.probe, services.writer, services.launcher, services.links, nullptr);
    panel.controller.onLoad();
    const FileProbe& probe = services.probe;
    const bool installed = probe.directoryTest(layout::installedMarker);
    const bool running = probe.plainTest(layout::pidFile);
    const bool hasRun = probe.plainTest(layout::accessLog);
    const bool runGoing = services.launcher.runInProgress();
    const std::string driveC = console.driveC();
    // Every action is refused then, whatever the buttons show.
    const bool bundleIsInstallation = panel.controller.bundleIsInstallation();
    std::vector<std::string_view> offered;
    for (const Command command : actions) {
        const std::optional<Button> button = buttonOf(command);
        if (!bundleIsInstallation && button && panel.view.offers(*button)) {
            offered.emplace_back(CommandLine::nameOf(command));
        }
    }
    const std::string& resetCaption = panel.view.caption(Button::Reset);
    std::optional<ServiceWord> service;
    if (services.service != nullptr) {
        service = services.service->query(layout::serviceName);
    }
    std::string text;
    if (line.json) {
        text = "{\"installed\":" + std::string(trueFalse(installed)) +
               ",\"running\":" + std::string(trueFalse(running)) +
               ",\"hasRun\":" + std::string(trueFalse(hasRun)) +
               ",\"runGoing\":" + std::string(trueFalse(runGoing)) +
               ",\"driveC\":" + jsonString(driveC) + ",\"offered\":[";
        for (std::size_t at = 0; at < offered.size(); ++at) {
            text += (at == 0 ? "\"" : ",\"") + std::string(offered[at]) + "\"";
        }
        text += "],\"resetCaption\":" + jsonString(resetCaption);
        if (bundleIsInstallation) {
            text += ",\"bundleIsInstallation\":true";
        }
        if (service) {
            text +=
                ",\"service\":{\"state\":\"" + std::string(serviceStateName(service->state)) + "\"";
            if (service->state == ServiceState::Stopped) {
                text += ",\"win32ExitCode\":" + std::to_string(service->win32ExitCode) +
                        ",\"serviceExitCode\":" + std::to_string(service->serviceExitCode);
            }
            text += "}";
        }
        text += "}\n";
    } else {
        text = "installed: " + std::string(yesNo(installed)) +
               "\nrunning: " + std::string(yesNo(running)) +
               "\nhas run: " + std::string(yesNo(hasRun)) +
               "\nrun going: " + std::string(yesNo(runGoing)) + "\ndrive C: " + driveC +
               "\noffered:";
        for (std::size_t at = 0; at < offered.size(); ++at) {
            text += (at == 0 ? " " : ", ") + std::string(offered[at]);
            if (offered[at] == "reset") {
                text += " (" + resetCaption + ")";
            }
        }
        text += '\n';
        if (bundleIsInstallation) {
            text += "bundle: " + std::string(texts::bundleIsInstallation) + '\n';
        }
        if (service) {
            text += "service: " + std::string(serviceStateName(service->state));
            if (service->state == ServiceState::Stopped) {
                text += ", Win32 exit code " + std::to_string(service->win32ExitCode) +
                        ", service-specific exit code " + std::to_string(service->serviceExitCode);
            }
            text += '\n';
        }
    }
    console.out(text);
    return !installed ? exit_codes::notInstalled
           : running  ? exit_codes::success
                      : exit_codes::notRunning;
}

// Why "Do You Want to Clear Log ?" was asked, as the script chosen shows it.
std::string whyTheResetAsks(const FileProbe& probe) {
    if (!probe.directoryTest(layout::variableDataDirectory)) {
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
                           name + " failed: norvu.bat could not be written (" + text + ")"};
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

// The load, the action's click and Apply over `panel`: the refusal, or nothing once the script
// has been launched. `clicked` tells whether the click was made, and so whether Exit's clean-up
// is the session's to do. A launch for real (`console`) gives the script the console's pipes.
std::optional<Failure> clickAndApply(const CommandLine& line, Panel& panel, const FileProbe& probe,
                                     Console* console, bool& clicked) {
    const std::string name(CommandLine::nameOf(line.command));
    ConsoleView& view = panel.view;
    PanelController& controller = panel.controller;
    controller.onLoad();
    const std::optional<Button> clicks = buttonOf(line.command);
    if (!clicks) {
        return Failure{exit_codes::usage, name + " is not an action"};
    }
    const Button button = *clicks;
    // Before the offer: started from drive C:'s root, install is not offered either, and the
    // reason that holds for every action is the one to give.
    if (controller.bundleIsInstallation()) {
        return Failure{exit_codes::unavailable,
                       name + " refused: " + std::string(texts::bundleIsInstallation)};
    }
    if (!view.offers(button)) {
        return Failure{exit_codes::unavailable,
                       name + " is not offered now: the proxy is " +
                           (view.offers(Button::Install) ? "not installed" : "installed")};
    }
    // Read before the click: the question's reason is what the script is chosen by.
    const std::string resetReason = whyTheResetAsks(probe);

    clicked = true;
    controller.onClick(button);
    // Apply stays disarmed only when the click refused: its outcome says why.
    if (!view.isEnabled(Button::Apply)) {
        const std::optional<Outcome>& clickedTo = controller.lastOutcome();
        if (clickedTo && clickedTo->kind == Outcome::Kind::Refused) {
            return failureOf(name, *clickedTo, resetReason);
        }
        return Failure{exit_codes::software, name + " wrote no script"};
    }

    if (console != nullptr) {
        console->launchBegins(line.json ? ScriptLines::OnErrors : ScriptLines::AsWritten);
    }
    controller.onApplyClick();
    if (console != nullptr) {
        console->launchDone();
    }
    const std::optional<Outcome>& applied = controller.lastOutcome();
    if (!applied) {
        return Failure{exit_codes::software, name + " started no run of norvu.bat"};
    }
    return failureOf(name, *applied, resetReason);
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
    if (!result.shortfalls.empty()) {
        std::string found =
            std::string(CommandLine::nameOf(line.command)) + " did not take effect:";
        for (const std::string& shortfall : result.shortfalls) {
            found += ' ';
            found += shortfall;
        }
        report(console, exit_codes::noEffect, found);
    }
    if (line.dryRun && result.script && !line.json) {
        console.out(*result.script);
    }
    if (line.json) {
        std::string json = "{\"action\":" + jsonString(CommandLine::nameOf(line.command)) +
                           ",\"dryRun\":" + std::string(trueFalse(line.dryRun)) +
                           ",\"ran\":" + std::string(trueFalse(result.ran));
        if (result.exitCode) {
            json += ",\"exitCode\":" + std::to_string(*result.exitCode);
        }
        if (result.endCause) {
            json += ",\"endCause\":" + jsonString(*result.endCause);
        }
        if (!result.shortfalls.empty()) {
            json += ",\"shortfalls\":[";
            for (std::size_t at = 0; at < result.shortfalls.size(); ++at) {
                json += (at == 0 ? "" : ",") + jsonString(result.shortfalls[at]);
            }
            json += "]";
        }
        if (result.script) {
            json += ",\"script\":" + jsonString(*result.script);
        }
        if (result.refusal) {
            json += std::string(result.ran ? ",\"error\"" : ",\"refusal\"") +
                    ":{\"code\":" + std::to_string(result.refusal->code) +
                    ",\"text\":" + jsonString(oneLine(result.refusal->text)) + "}";
        }
        console.out(json + "}\n");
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

int action(const CommandLine& line, Console& console, SessionServices services) {
    const std::string name(CommandLine::nameOf(line.command));
    ActionResult result;
    // Before any other check, as the window refuses every click first while a run goes on. The
    // installation stays claimed from here to the launch, so that another actor's action cannot
    // come between this one's click and its run; a claim no launch has used goes at the end.
    if (services.launcher.runInProgress() || !services.launcher.reserve()) {
        result.refusal = stillGoing(name);
        return finish(line, console, result);
    }
    struct Release {
        Launcher& launcher;
        ~Release() { launcher.release(); }
    } release{services.launcher};
    if (!console.elevated()) {
        result.refusal = Failure{exit_codes::noPermission,
                                 name +
                                     " needs administrator rights: run it from an elevated "
                                     "prompt"};
        return finish(line, console, result);
    }
    // First over services that change nothing, so that a refusal, and the dry run, leave the
    // folder and a pending norvu.bat as they were.
    DryServices dry(services.probe, services.launcher);
    RememberedLinks links(services.links);
    {
        Panel panel(line, dry, dry, dry, links, nullptr);
        bool clicked = false;
        result.refusal = clickAndApply(line, panel, dry, nullptr, clicked);
        if (!result.refusal && !dry.launched()) {
            result.refusal = Failure{exit_codes::software, name + " started no run of norvu.bat"};
        }
    }
    if (result.refusal || line.dryRun) {
        result.script = line.dryRun && !result.refusal ? dry.launched() : std::nullopt;
        return finish(line, console, result);
    }

    if (std::optional<std::string> why = console.prepareFirstRun()) {
        result.refusal = Failure{exit_codes::osError, name + " failed: " + *why};
        return finish(line, console, result);
    }
    Panel panel(line, services.probe, services.writer, services.launcher, links, services.service);
    bool clicked = false;
    result.refusal = clickAndApply(line, panel, services.probe, &console, clicked);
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
                if (waited.interruption) {
                    result.refusal =
                        Failure{waited.interruption->exitCode,
                                name + " was interrupted by " + waited.interruption->name +
                                    "; its run of norvu.bat has ended."};
                } else if (ended && ended->endCause) {
                    result.exitCode = ended->exitCode;
                    result.endCause = ended->endCause;
                    result.shortfalls = ended->shortfalls;
                } else if (!ended || !ended->exitCode) {
                    result.refusal = Failure{exit_codes::software,
                                             "norvu.bat ended, but its exit code is not known"};
                } else {
                    result.exitCode = ended->exitCode;
                    result.shortfalls = ended->shortfalls;
                }
            }
        } else {
            result.refusal = Failure{exit_codes::software, name + " started no run of norvu.bat"};
        }
    }
    // As Exit does, once the click has been made: norvu.bat goes, unless a run that still reads
    // it is going.
    if (clicked) {
        panel.controller.onExitClick();
    }
    return finish(line, console, result);
}

}  // namespace

int runPanelSession(const CommandLine& line, Console& console, SessionServices services) {
    try {
        return line.command == Command::Status ? status(line, console, services)
                                               : action(line, console, services);
    } catch (const std::exception& error) {
        return report(console, exit_codes::software, error.what());
    }
}

}  // namespace norvu
