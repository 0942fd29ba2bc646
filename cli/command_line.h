#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvu {

struct ParsedCommandLine;

// What norvuctl is asked to do:
//   norvuctl [-q] [-C DIR] status [--json]
//   norvuctl [-q] [-C DIR] install | reset | uninstall [--yes] [--allow-links] [--dry-run] [--json]
//            [--timeout SECONDS]
//   norvuctl [-q] [-C DIR] ensure installed | running | absent [the options of an action]
//   norvuctl --help | --version
// Options go anywhere, before -- only; a value is the next argument or joined to its option
// (--timeout=5, -CDIR), and letters go together (-qC DIR).
struct CommandLine {
    enum class Command { Status, Install, Reset, Uninstall, Ensure, Help, Version };
    // The state `ensure` brings the machine to.
    enum class Desired { Installed, Running, Absent };

    Command command = Command::Help;
    std::optional<Desired> desired{};        // ensure's state
    std::optional<std::string> directory{};  // -C DIR: the working directory
    bool json = false;                       // the status, or the action's result, as JSON
    bool dryRun = false;                     // the action's script printed, not written or run
    std::optional<std::chrono::seconds> timeout{};  // --timeout: the longest wait for the run
    bool yes = false;                               // Yes to "Do You Want to Clear Log ?"
    bool allowLinks = false;                        // Yes to running through a link under C:\norvu
    bool quiet = false;                             // -q: no text output, the exit code only

    friend bool operator==(const CommandLine&, const CommandLine&) = default;

    /// The arguments after the program's name. --help (also -h, /? and -?) and --version win over
    /// everything else, an error included, unless they come as a value or after --.
    [[nodiscard]] static ParsedCommandLine parse(const std::vector<std::string>& arguments);
    /// What --help prints: the usage, the options and the exit codes.
    [[nodiscard]] static std::string_view help();
    /// The command's name on the command line ("install").
    [[nodiscard]] static std::string_view nameOf(Command command);
    /// The state's name on the command line ("running").
    [[nodiscard]] static std::string_view nameOf(Desired desired);
};

struct ParsedCommandLine {
    std::optional<CommandLine> line;
    std::string error;  // one line saying what is wrong, when there is no line
    // What --json and -q said, whether or not the line could be read: a usage error is told in
    // the form they ask for.
    bool json = false;
    bool quiet = false;
};

}  // namespace norvu
