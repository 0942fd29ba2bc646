#include "cli/norvuctl.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/panel_session.h"
#include "platform/platform_services.h"

namespace norvu {

namespace {

// Whether --json is among the options, read from the arguments as given: a command line that could
// not be read gives no line to ask.
bool jsonAsked(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (argument == "--json") {
            return true;
        }
    }
    return false;
}

int run(const std::vector<std::string>& arguments, Console& console) {
    // Until the line has been read, whether the caller wants JSON, and then the command's name.
    bool json = jsonAsked(arguments);
    std::optional<std::string_view> command;
    bool sessionBegun = false;
    try {
        const ParsedCommandLine parsed = CommandLine::parse(arguments);
        if (!parsed.line) {
            console.error("norvuctl: " + parsed.error + " (see norvuctl --help)\n");
            if (json) {
                console.out(errorDocument(std::nullopt, exit_codes::usage, parsed.error));
            }
            return exit_codes::usage;
        }
        const CommandLine& line = *parsed.line;
        json = line.json;
        if (line.command == CommandLine::Command::Help) {
            console.out(CommandLine::help());
            return exit_codes::success;
        }
        if (line.command == CommandLine::Command::Version) {
            console.out("norvuctl " NORVU_VERSION "\n");
            return exit_codes::success;
        }
        command = CommandLine::nameOf(line.command);
        if (line.directory) {
            if (const std::optional<std::string> why = console.enterDirectory(*line.directory)) {
                const std::string text = "cannot work in " + *line.directory + ": " + *why;
                console.error("norvuctl: " + text + "\n");
                if (json) {
                    console.out(errorDocument(command, exit_codes::noInput, text));
                }
                return exit_codes::noInput;
            }
        }
        // The platform reads the working directory and the environment once, here.
        const PlatformServices services = makePlatformServices(ScriptConsole::Caller);
        sessionBegun = true;
        return runPanelSession(line, console,
                               {*services.probe, *services.writer, *services.launcher,
                                *services.links, services.service.get()});
    } catch (const std::exception& error) {
        console.error(std::string("norvuctl: ") + error.what() + "\n");
        // The session writes its own document, even when it breaks down.
        if (json && !sessionBegun) {
            console.out(errorDocument(command, exit_codes::software, error.what()));
        }
        return exit_codes::software;
    }
}

}  // namespace

int runNorvuctl(const std::vector<std::string>& arguments) {
    const std::unique_ptr<Console> console = makeConsole();
    const int code = run(arguments, *console);
    // What was said and lost would leave a caller acting on a result it never saw.
    return console->writeFailed() ? exit_codes::ioError : code;
}

}  // namespace norvu
