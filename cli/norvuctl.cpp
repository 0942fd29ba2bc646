#include "cli/norvuctl.h"

#include <chrono>
#include <cstdint>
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

// --quiet: nothing is written but the object that --json asks for, the exit code telling the rest;
// the session drops the script's lines (ScriptLines::Dropped).
class QuietConsole final : public Console {
public:
    QuietConsole(Console& console, bool json) : console_(console), json_(json) {}

    void out(std::string_view text) override {
        if (json_) {
            console_.out(text);
        }
    }
    void error(std::string_view /*text*/) override {}
    [[nodiscard]] std::optional<std::string> lostOutput() const override {
        return console_.lostOutput();
    }
    [[nodiscard]] std::string driveC() const override { return console_.driveC(); }
    [[nodiscard]] std::optional<std::string> enterDirectory(const std::string& directory) override {
        return console_.enterDirectory(directory);
    }
    [[nodiscard]] bool elevated() const override { return console_.elevated(); }
    [[nodiscard]] std::optional<std::string> prepareFirstRun(bool /*quietly*/) override {
        return console_.prepareFirstRun(true);
    }
    void launchBegins(ScriptLines lines) override { console_.launchBegins(lines); }
    void launchDone() override { console_.launchDone(); }
    [[nodiscard]] RunWait waitForRunEnd(std::intptr_t waitable,
                                        std::optional<std::chrono::seconds> bound) override {
        return console_.waitForRunEnd(waitable, bound);
    }
    [[nodiscard]] std::optional<Interruption> interruption() const override {
        return console_.interruption();
    }

private:
    Console& console_;
    bool json_;
};

int run(const std::vector<std::string>& arguments, Console& caller) {
    const ParsedCommandLine parsed = CommandLine::parse(arguments);
    QuietConsole quiet(caller, parsed.json);
    Console& console = parsed.quiet ? quiet : caller;
    // Whether the caller wants JSON is known even of a line that could not be read; the command's
    // name once it has been.
    const bool json = parsed.json;
    std::optional<std::string_view> command;
    bool sessionBegun = false;
    try {
        if (!parsed.line) {
            console.error("norvuctl: " + parsed.error + " (see norvuctl --help)\n");
            if (json) {
                console.out(errorDocument(console, std::nullopt, exit_codes::usage, parsed.error));
            }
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
        command = CommandLine::nameOf(line.command);
        if (line.directory) {
            if (const std::optional<std::string> why = console.enterDirectory(*line.directory)) {
                const std::string text = "cannot work in " + *line.directory + ": " + *why;
                console.error("norvuctl: " + text + "\n");
                if (json) {
                    console.out(errorDocument(console, command, exit_codes::noInput, text));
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
            console.out(errorDocument(console, command, exit_codes::software, error.what()));
        }
        return exit_codes::software;
    }
}

}  // namespace

int runNorvuctl(const std::vector<std::string>& arguments) {
    const std::unique_ptr<Console> console = makeConsole();
    const int code = run(arguments, *console);
    // What was said and lost would leave a caller acting on a result it never saw; it is told on
    // standard error, where that is still there.
    if (const std::optional<std::string> lost = console->lostOutput()) {
        console->error("norvuctl: " + *lost + "\n");
        return exit_codes::ioError;
    }
    return code;
}

}  // namespace norvu
