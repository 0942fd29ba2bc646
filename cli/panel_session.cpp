#include "panel_session.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console_view.h"
#include "exit_codes.h"
#include "layout.h"
#include "panel_controller.h"

namespace norvu {

namespace {

using Command = CommandLine::Command;

// Exit ends the session by its return, with the session's own exit code.
class SessionEnd : public ProgramEnd {
public:
    void endNow() override {}
};

// The controller over norvuctl's view, with the session's services.
struct Panel {
    Panel(const CommandLine& line, SessionServices services)
        : view(line.yes, line.allowLinks),
          controller(view, view,
                     {services.probe, services.writer, services.launcher, end, services.links,
                      services.service}) {}

    ConsoleView view;
    SessionEnd end;
    PanelController controller;
};

// One line of norvuctl on standard error; gives `code`.
int report(Console& console, int code, std::string_view why) {
    std::string text = "norvuctl: ";
    for (const char c : why) {
        text += c == '\n' ? ' ' : c;
    }
    text += '\n';
    console.error(text);
    return code;
}

std::string_view yesNo(bool value) {
    return value ? "yes" : "no";
}

std::string_view trueFalse(bool value) {
    return value ? "true" : "false";
}

int status(const CommandLine& line, Console& console, SessionServices services) {
    Panel panel(line, services);
    panel.controller.onLoad();
    const FileProbe& probe = services.probe;
    const bool installed = probe.directoryTest(layout::installedMarker);
    const bool running = probe.plainTest(layout::pidFile);
    const bool hasRun = probe.plainTest(layout::accessLog);
    std::vector<std::string_view> offered;
    for (const auto& [button, name] :
         {std::pair{Button::Install, "install"}, std::pair{Button::Reset, "reset"},
          std::pair{Button::Uninstall, "uninstall"}}) {
        if (panel.view.offers(button)) {
            offered.emplace_back(name);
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
               ",\"hasRun\":" + std::string(trueFalse(hasRun)) + ",\"offered\":[";
        for (std::size_t at = 0; at < offered.size(); ++at) {
            text += (at == 0 ? "\"" : ",\"") + std::string(offered[at]) + "\"";
        }
        text += "],\"resetCaption\":\"" + resetCaption + "\"";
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
               "\nhas run: " + std::string(yesNo(hasRun)) + "\noffered:";
        for (std::size_t at = 0; at < offered.size(); ++at) {
            text += (at == 0 ? " " : ", ") + std::string(offered[at]);
            if (offered[at] == "reset") {
                text += " (" + resetCaption + ")";
            }
        }
        text += '\n';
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
    return exit_codes::success;
}

// The OK box the controller showed that begins with `text`, when it showed one.
const std::string* informedOf(const ConsoleView& view, std::string_view text) {
    for (const std::string& prompt : view.informed()) {
        if (prompt.starts_with(text)) {
            return &prompt;
        }
    }
    return nullptr;
}

// The run of an action up to the end of its script; Exit's clean-up follows in the caller.
int runAction(const CommandLine& line, Console& console, Panel& panel) {
    const std::string name(CommandLine::nameOf(line.command));
    ConsoleView& view = panel.view;
    PanelController& controller = panel.controller;
    controller.onLoad();
    const Button button = line.command == Command::Install ? Button::Install
                          : line.command == Command::Reset ? Button::Reset
                                                           : Button::Uninstall;
    if (!view.offers(button)) {
        return report(console, exit_codes::unavailable,
                      name + " is not offered now: the proxy is " +
                          (view.offers(Button::Install) ? "not installed" : "installed"));
    }

    switch (line.command) {
        case Command::Install:
            controller.onInstallClick();
            break;
        case Command::Reset:
            controller.onResetClick();
            break;
        default:
            controller.onUninstallClick();
            break;
    }
    if (informedOf(view, texts::stillRunning) != nullptr) {
        return report(console, exit_codes::tryLater,
                      name + " refused: a run of norvu.bat that a panel or norvuctl started in " +
                          "this folder is still going");
    }
    if (!view.isEnabled(Button::Apply)) {
        if (view.statusText() == texts::bundleMissing) {
            return report(console, exit_codes::noInput,
                          name + " refused: " + std::string(texts::bundleMissing) +
                              " (there is no norvu\\sbin in the working directory)");
        }
        return report(console, exit_codes::software, name + " wrote no script");
    }

    controller.onApplyClick();
    if (const std::optional<std::string>& question = view.declined()) {
        if (*question == texts::confirmPrompt) {
            return report(console, exit_codes::notConfirmed,
                          name + " refused: it clears the logs of the running proxy (" + *question +
                              "): give --yes to go ahead");
        }
        std::string link = *question;
        if (link.ends_with(texts::linkQuestion)) {
            link.resize(link.size() - texts::linkQuestion.size());
        }
        return report(console, exit_codes::notConfirmed,
                      name + " refused: " + link + "Give --allow-links to run it anyway.");
    }
    if (const std::string* failure = informedOf(view, texts::launchFailed)) {
        return report(console, exit_codes::osError, name + " failed: " + *failure);
    }
    if (informedOf(view, texts::noScript) != nullptr) {
        return report(console, exit_codes::cannotCreate,
                      name + " failed: norvu.bat could not be written, or was replaced before it " +
                          "ran (" + std::string(texts::noScript) + ")");
    }
    const std::optional<std::intptr_t> run = view.watchedRun();
    if (!run) {
        return report(console, exit_codes::software, name + " started no run of norvu.bat");
    }
    const std::optional<Interruption> interrupted = console.waitForRunEnd(*run);
    controller.onRunEnded();
    if (interrupted) {
        return report(console, interrupted->exitCode,
                      name + " was interrupted by " + interrupted->name +
                          "; its run of norvu.bat has ended.");
    }
    const std::optional<PanelController::RunReport>& ended = controller.lastRunReport();
    if (!ended || !ended->exitCode) {
        return report(console, exit_codes::software, "the exit code of norvu.bat is not known");
    }
    const int code = *ended->exitCode;
    if (code != 0) {
        report(console, code,
               std::string(texts::exitCodeBefore) + std::to_string(code) +
                   std::string(texts::exitCodeAfter));
    }
    if (!ended->shortfalls.empty()) {
        std::string found = name + " did not take effect:";
        for (const std::string& shortfall : ended->shortfalls) {
            found += ' ';
            found += shortfall;
        }
        report(console, exit_codes::noEffect, found);
    }
    // A script's own failure keeps its code; a success that did not take effect is one of ours.
    return code != 0 || ended->shortfalls.empty() ? code : exit_codes::noEffect;
}

int action(const CommandLine& line, Console& console, SessionServices services) {
    if (!console.elevated()) {
        return report(console, exit_codes::noPermission,
                      std::string(CommandLine::nameOf(line.command)) +
                          " needs administrator rights: run it from an elevated prompt");
    }
    Panel panel(line, services);
    const int code = runAction(line, console, panel);
    // As Exit does: norvu.bat goes, unless a run that still reads it is going.
    panel.controller.onExitClick();
    return code;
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
