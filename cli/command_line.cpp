#include "cli/command_line.h"

#include <array>
#include <utility>

namespace norvu {

namespace {

using Command = CommandLine::Command;

// The commands that are named on the command line; their names are nameOf's.
constexpr std::array<Command, 4> named = {
    Command::Status,
    Command::Install,
    Command::Reset,
    Command::Uninstall,
};

constexpr std::string_view helpText =
    "Usage: norvuctl [-C DIR] status [--json]\n"
    "       norvuctl [-C DIR] install | reset | uninstall [--yes] [--allow-links] [--dry-run]\n"
    "                [--json] [--timeout SECONDS]\n"
    "       norvuctl --help | --version\n"
    "\n"
    "The Norvu 2.7 control panel without its window. An action does what its button and Apply\n"
    "do: it writes norvu.bat into the working directory, runs it in this console, waits for it\n"
    "and removes it, refusing whatever the window would not offer or would ask about. A refused\n"
    "action changes nothing, a pending norvu.bat included. After the run it checks the machine:\n"
    "install leaves C:\\norvu\\etc and the service norvu running, reset and start the service\n"
    "running, uninstall neither C:\\norvu nor the service.\n"
    "\n"
    "  status          whether the proxy is installed, runs and has run, whether a run goes on,\n"
    "                  drive C:, the actions offered, and the service manager's word on the\n"
    "                  service norvu\n"
    "  install         copy the bundle norvu\\ into C:\\norvu and start the service\n"
    "  reset           clear the logs and restart the service (start it when it is stopped; only\n"
    "                  clear the screen when C:\\norvu\\var is not there)\n"
    "  uninstall       stop and remove the service and C:\\norvu\n"
    "    --yes         answer Yes to \"Do You Want to Clear Log ?\", which a reset asks unless\n"
    "                  it only starts a stopped proxy\n"
    "    --allow-links run although a link lies under C:\\norvu\n"
    "    --dry-run     print the script the action would write now; write and run nothing\n"
    "    --timeout SECONDS\n"
    "                  stop waiting after SECONDS and leave the run going (exit code 75);\n"
    "                  what the script writes after that is not shown\n"
    "  --json          the status, or the action's result, as one JSON object on standard output\n"
    "  -C DIR          work in DIR instead of the current directory\n"
    "  --help, /?      this text\n"
    "  --version       the version\n"
    "\n"
    "It never reads its input. Exit codes:\n"
    "  0   the proxy runs (status), or the action's script succeeded (or would run: --dry-run)\n"
    "  3   status: installed and not running\n"
    "  4   status: not installed\n"
    "  N   the script's own exit code, when it failed (--json tells it from norvuctl's); when\n"
    "      its cmd was killed, the status the system gave, or 1 where that is 0\n"
    "  64  the command line is wrong\n"
    "  65  the script succeeded, but the check after it found the action not done\n"
    "  66  DIR, or the bundle norvu\\sbin for install, is not there\n"
    "  69  the action is not offered now (install when installed, reset or uninstall before),\n"
    "      or the folder's norvu is C:\\norvu itself (started from C:\\)\n"
    "  70  norvuctl itself failed\n"
    "  71  norvu.bat could not be started\n"
    "  73  norvu.bat could not be written\n"
    "  74  its output or its error output could not be written\n"
    "  75  a run that a panel or norvuctl started is still going, another\n"
    "      program changed norvu.bat before it ran, or --timeout passed and the run goes on\n"
    "  77  no administrator rights: run it from an elevated prompt (Windows)\n"
    "  78  a question was left unanswered: give --yes or --allow-links\n"
    "  128+N  the run was cut short by signal N (130: Ctrl+C or SIGINT, 143: SIGTERM, 129:\n"
    "      SIGHUP); on Windows 130 for Ctrl+C, Ctrl+Break and the console's closing\n";

}  // namespace

ParsedCommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    const auto failed = [](std::string why) {
        return ParsedCommandLine{std::nullopt, std::move(why)};
    };
    CommandLine line;
    std::optional<Command> command;
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h" || argument == "/?" || argument == "-?" ||
            argument == "--version") {
            line.command = argument == "--version" ? Command::Version : Command::Help;
            return {line, {}};
        }
    }
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (argument == "-C") {
            if (at + 1 == arguments.size() || arguments[at + 1].empty()) {
                return failed("-C needs a directory");
            }
            line.directory = arguments[++at];
        } else if (argument == "--json") {
            line.json = true;
        } else if (argument == "--yes") {
            line.yes = true;
        } else if (argument == "--allow-links") {
            line.allowLinks = true;
        } else if (argument == "--dry-run") {
            line.dryRun = true;
        } else if (argument == "--timeout") {
            // Whole seconds, as many as a Windows wait can count in milliseconds.
            constexpr long long most = 2'000'000;
            const std::string seconds = at + 1 < arguments.size() ? arguments[++at] : "";
            long long value = 0;
            for (const char c : seconds) {
                value = c >= '0' && c <= '9' && value <= most ? value * 10 + (c - '0') : most + 1;
            }
            if (seconds.empty() || value < 1 || value > most) {
                return failed("--timeout needs a whole number of seconds from 1 to 2000000");
            }
            line.timeout = std::chrono::seconds(value);
        } else if (argument.starts_with('-')) {
            return failed("unknown option '" + argument + "'");
        } else if (command) {
            return failed("unexpected argument '" + argument + "'");
        } else {
            for (const Command each : named) {
                if (argument == nameOf(each)) {
                    command = each;
                }
            }
            if (!command) {
                return failed("unknown command '" + argument + "'");
            }
        }
    }
    if (!command) {
        return failed("no command given");
    }
    line.command = *command;
    if (line.command == Command::Status &&
        (line.yes || line.allowLinks || line.dryRun || line.timeout)) {
        return failed(std::string(line.yes          ? "--yes"
                                  : line.allowLinks ? "--allow-links"
                                  : line.dryRun     ? "--dry-run"
                                                    : "--timeout") +
                      " is for install, reset and uninstall");
    }
    return {line, {}};
}

std::string_view CommandLine::help() {
    return helpText;
}

std::string_view CommandLine::nameOf(Command command) {
    switch (command) {
        case Command::Status:
            return "status";
        case Command::Install:
            return "install";
        case Command::Reset:
            return "reset";
        case Command::Uninstall:
            return "uninstall";
        case Command::Ensure:
            return "ensure";
        case Command::Help:
            return "--help";
        case Command::Version:
            return "--version";
    }
    return "--help";
}

std::string_view CommandLine::nameOf(Desired desired) {
    switch (desired) {
        case Desired::Installed:
            return "installed";
        case Desired::Running:
            return "running";
        case Desired::Absent:
            return "absent";
    }
    return "installed";
}

}  // namespace norvu
