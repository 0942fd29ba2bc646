/*
 * Takes norvuctl from its arguments to its exit code. Help and version are answered without
 * entering a directory or making services; the other commands go on to the panel session. Lost
 * output overrides whatever code came of that.
 */
#include "cli/norvuctl.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/panel_session.h"
#include "platform/platform_services.h"

namespace norvu {

namespace {

int run(const std::vector<std::string>& arguments, Console& console) {
    try {
        const ParsedCommandLine parsed = CommandLine::parse(arguments);
        // No line means the parse failed, and its error then holds the reason.
        if (!parsed.line) {
            console.error("norvuctl: " + parsed.error + " (see norvuctl --help)\n");
            return exit_codes::usage;
        }
        const CommandLine& line = *parsed.line;
        if (line.command == CommandLine::Command::Help) {
            console.out(CommandLine::help());
            return exit_codes::success;
        }
        if (line.command == CommandLine::Command::Version) {
            console.out("norvuctl " NORVU_VERSION "\n");
            return exit_codes::success;
        }
        if (line.directory) {
            // Has to come before the services are made, or they would work from the old directory.
            // A returned text is the reason for the failure; nothing returned means success.
            if (const std::optional<std::string> why = console.enterDirectory(*line.directory)) {
                console.error("norvuctl: cannot work in " + *line.directory + ": " + *why + "\n");
                return exit_codes::noInput;
            }
        }
        // The platform reads the working directory and the environment once, here.
        const PlatformServices services = makePlatformServices(ScriptConsole::Caller);
        // The session gets references into `services`, which must therefore live until it returns.
        // With a null service, status leaves its service part out.
        return runPanelSession(line, console,
                               {*services.probe, *services.writer, *services.launcher,
                                *services.links, services.service.get()});
    } catch (const std::exception& error) {
        // Catches what parsing or making the services throws; the session reports its own
        // exceptions.
        console.error(std::string("norvuctl: ") + error.what() + "\n");
        return exit_codes::software;
    }
}

}  // namespace

// An install that ended with 0 but could not write its lines gives 74.
int runNorvuctl(const std::vector<std::string>& arguments) {
    const std::unique_ptr<Console> console = makeConsole();
    const int code = run(arguments, *console);
    // What was said and lost would leave a caller acting on a result it never saw.
    return console->writeFailed() ? exit_codes::ioError : code;
}

}  // namespace norvu
