/*
 * Turns the arguments of norvuctl into a checked command line or one error message. A single pass
 * sorts each argument into operand, long option or group of letters; options are looked up in one
 * table and applied by `take`, operands fill the command and then the state of ensure. The pass
 * does not stop at an error: it keeps the first message and reads on, so that a later --help still
 * wins and a later --json or --quiet still shapes how the error is reported. Only after the pass
 * are missing parts and options that do not fit the command checked.
 */
#include "cli/command_line.h"

#include <array>
#include <utility>

namespace norvu {

namespace {

using Command = CommandLine::Command;
using Desired = CommandLine::Desired;

// The commands that are named on the command line; their names are nameOf's.
constexpr std::array<Command, 5> named = {
    Command::Status, Command::Install, Command::Reset, Command::Uninstall, Command::Ensure,
};

// What an option sets.
enum class Meaning { Directory, Timeout, Flag, Help, Version };

// An option by its long name (--json), its letter (-q), or both.
struct Option {
    Meaning meaning;
    std::string_view name;  // "--json", or empty
    char letter;            // 'q', or 0
    bool takesValue;
    // Must be set in every row whose meaning is Flag, since `take` writes through it unchecked;
    // the other meanings never read it.
    bool CommandLine::*flag = nullptr;  // what a Flag sets
};

// Adding a plain switch takes only a row here and a bool in CommandLine, besides the help text. A
// row without a long name or a letter leaves that field empty or 0, which findOption never
// matches.
constexpr std::array<Option, 10> options = {{
    {Meaning::Directory, {}, 'C', true},
    {Meaning::Timeout, "--timeout", 0, true},
    {Meaning::Flag, "--json", 0, false, &CommandLine::json},
    {Meaning::Flag, "--yes", 0, false, &CommandLine::yes},
    {Meaning::Flag, "--allow-links", 0, false, &CommandLine::allowLinks},
    {Meaning::Flag, "--dry-run", 0, false, &CommandLine::dryRun},
    {Meaning::Flag, "--quiet", 'q', false, &CommandLine::quiet},
    {Meaning::Help, "--help", 'h', false},
    {Meaning::Help, {}, '?', false},
    {Meaning::Version, "--version", 0, false},
}};

// The option of that long name, or else of that letter; null when there is none.
const Option* findOption(std::string_view name, char letter) {
    for (const Option& option : options) {
        // The guards keep an absent key from matching an absent field: without them an unknown
        // long name, looked up with letter 0, would match --timeout, whose letter is 0 too.
        if ((!name.empty() && option.name == name) || (letter != 0 && option.letter == letter)) {
            return &option;
        }
    }
    return nullptr;
}

// Dereferences the result unchecked, so the name must be one that stands in `options`.
const Option& optionNamed(std::string_view name) {
    return *findOption(name, 0);
}

// --timeout's value: whole seconds, as many as a Windows wait can count in milliseconds.
std::optional<std::chrono::seconds> secondsOf(std::optional<std::string_view> text) {
    // In milliseconds this is 2,000,000,000, still below the signed 32-bit limit of 2,147,483,647.
    constexpr long long most = 2'000'000;
    long long value = 0;
    for (const char c : text.value_or("")) {
        // A bad character or a value already past the limit gives most + 1, and every later
        // character keeps it there. So "90" goes 9, 90; "1s" goes 1, 2000001 and is refused; and
        // however long the text, the value never exceeds 20,000,009, so it cannot overflow.
        value = c >= '0' && c <= '9' && value <= most ? value * 10 + (c - '0') : most + 1;
    }
    // An absent or empty text leaves 0 and is refused here, just as "0" is.
    if (value < 1 || value > most) {
        return std::nullopt;
    }
    return std::chrono::seconds(value);
}

// Written by hand, not built from `options` or `named`: a new option, command or state needs its
// lines here as well.
constexpr std::string_view helpText =
    "Usage: norvuctl [-C DIR] status [--json]\n"
    "       norvuctl [-C DIR] install | reset | uninstall [--yes] [--allow-links] [--dry-run]\n"
    "                [--json] [--timeout SECONDS]\n"
    "       norvuctl [-C DIR] ensure installed | running | absent [--yes] [--allow-links]\n"
    "                [--dry-run] [--json] [--timeout SECONDS]\n"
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
    "  ensure          installed, running or absent: bring the machine to that state with the\n"
    "                  one action that does it, or with none when it holds already, and say\n"
    "                  whether anything changed: installed by install; running by install, or\n"
    "                  by the Start form of reset when the proxy is installed and stopped, whose\n"
    "                  script clears the logs as a reset's does; absent by uninstall\n"
    "    --yes         answer Yes to \"Do You Want to Clear Log ?\", which a reset asks unless\n"
    "                  it only starts a stopped proxy\n"
    "    --allow-links run although a link lies under C:\\norvu\n"
    "    --dry-run     print the script the action would write now; write and run nothing\n"
    "                  (ensure: the action it would run, and whether anything would change)\n"
    "    --timeout SECONDS\n"
    "                  stop waiting after SECONDS and leave the run going (exit code 75);\n"
    "                  what the script writes after that is not shown\n"
    "  --json          the status, or the action's result, as one JSON object on standard\n"
    "                  output; the script's own lines go to standard error then\n"
    "  -q, --quiet     write nothing but the object of --json, the exit code alone telling what\n"
    "                  came of it; the script's own lines are dropped too\n"
    "  -C DIR          work in DIR instead of the current directory\n"
    "  --help, -h, /?  this text\n"
    "  --version       the version\n"
    "\n"
    "Options come before or after the command, in any order. A value follows its option as the\n"
    "next argument or joined to it (--timeout=90, -CDIR), letters go together (-qC DIR), and\n"
    "after -- every argument is a command or a state, though it begin with '-'. --help and\n"
    "--version win over everything else.\n"
    "\n"
    "It never reads its input. Exit codes:\n"
    "  0   status: the service manager says the service norvu is RUNNING; an action: its\n"
    "      script succeeded (or would run: --dry-run); ensure: the state holds afterwards\n"
    "  3   status: installed, and not running by the service manager's word\n"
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

// Reads all arguments before deciding anything. The result holds either a command line or a
// message, and in both cases the json and quiet settings the caller needs for its output.
ParsedCommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    std::optional<Command> command;
    // Kept apart from `command`, so that asking for help neither counts as a command nor clashes
    // with one.
    std::optional<Command> asked;  // --help or --version, whichever came first
    bool stateGiven = false;
    std::string wrong;  // the first thing found wrong, in the arguments' order
    // Later errors are dropped, as they often just follow from the first.
    const auto found = [&wrong](std::string why) {
        if (wrong.empty()) {
            wrong = std::move(why);
        }
    };

    // Applies one option. `value` is empty for options that take none, and also when a value was
    // needed but the arguments ran out, so the cases with a value must check for it.
    const auto take = [&](const Option& option, std::optional<std::string_view> value) {
        switch (option.meaning) {
            case Meaning::Help:
            case Meaning::Version:
                // The first request stays: --version --help asks for the version.
                asked = asked.value_or(option.meaning == Meaning::Help ? Command::Help
                                                                       : Command::Version);
                break;
            case Meaning::Directory:
                if (!value || value->empty()) {
                    found("-C needs a directory");
                } else {
                    // A repeated option overwrites the earlier value, so the last directory
                    // counts; the same holds for the timeout.
                    line.directory = std::string(*value);
                }
                break;
            case Meaning::Timeout:
                if (const std::optional<std::chrono::seconds> seconds = secondsOf(value)) {
                    line.timeout = seconds;
                } else {
                    found("--timeout needs a whole number of seconds from 1 to 2000000");
                }
                break;
            case Meaning::Flag:
                line.*option.flag = true;
                break;
        }
    };

    // Places an argument that is not an option: the first is the command, the next is a state if
    // the command is ensure, and anything further is an error. An unknown command leaves `command`
    // empty, so the next operand is tried as a command too, but the recorded error still makes the
    // parse fail.
    const auto operand = [&](std::string_view argument) {
        if (!command) {
            for (const Command each : named) {
                if (argument == nameOf(each)) {
                    command = each;
                }
            }
            if (!command) {
                found("unknown command '" + std::string(argument) + "'");
            }
        } else if (*command == Command::Ensure && !stateGiven) {
            // Set before the name is looked up, so that an unknown state still uses up the single
            // place for one.
            stateGiven = true;
            for (const Desired each : {Desired::Installed, Desired::Running, Desired::Absent}) {
                if (argument == nameOf(each)) {
                    line.desired = each;
                }
            }
            if (!line.desired) {
                found("unknown state '" + std::string(argument) +
                      "' for ensure (installed, running or absent)");
            }
        } else {
            found("unexpected argument '" + std::string(argument) + "'");
        }
    };

    bool optionsEnded = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view argument = arguments[at];
        // An option's value that is not attached to it is the next argument, whatever it is.
        const auto next = [&]() -> std::optional<std::string_view> {
            // Moving `at` on keeps the main loop from reading the value again as an argument of
            // its own: in -C --json the directory is "--json" and the flag stays unset.
            if (at + 1 < arguments.size()) {
                return arguments[++at];
            }
            return std::nullopt;
        };
        // The order of these tests matters. Once options have ended, everything is an operand,
        // even /? or a second --. A lone "-" is an operand as well, so it ends up as an unknown
        // command and not as an empty group of letters.
        if (optionsEnded || argument == "-" || (!argument.starts_with('-') && argument != "/?")) {
            operand(argument);
        } else if (argument == "/?") {
            take(optionNamed("--help"), std::nullopt);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument.starts_with("--")) {
            // --name, or --name=value; a name is never shortened.
            const std::size_t equals = argument.find('=');
            // Without '=' `equals` is npos and the name is the whole argument; --timeout=90 has it
            // at 9, giving "--timeout" and "90".
            const std::string_view name = argument.substr(0, equals);
            const Option* option = findOption(name, 0);
            if (option == nullptr) {
                found("unknown option '" + std::string(name) + "'");
            } else if (equals != std::string_view::npos && !option->takesValue) {
                // Refused rather than ignored, so --json=no cannot be taken for --json.
                found("option '" + std::string(name) + "' takes no value");
            } else {
                // An '=' with nothing after it gives an empty value and does not fall back to the
                // next argument. next() is evaluated only for an option that takes a value, since
                // calling it uses up an argument.
                take(*option, equals != std::string_view::npos
                                  ? std::optional(argument.substr(equals + 1))
                              : option->takesValue ? next()
                                                   : std::nullopt);
            }
        } else {
            // Letters, one option each (-q); the rest of the argument, or else the next one, is
            // the value of one that takes a value (-Cdir, -C dir, -qC dir).
            for (std::size_t letter = 1; letter < argument.size(); ++letter) {
                const Option* option = findOption({}, argument[letter]);
                if (option == nullptr) {
                    // The whole argument is quoted only when it holds more than one letter: -x
                    // gives "unknown option '-x'", -qx adds "in '-qx'".
                    found("unknown option '-" + std::string(1, argument[letter]) + "'" +
                          (argument.size() > 2 ? " in '" + std::string(argument) + "'" : ""));
                    // The letters after an unknown one are not applied, as it is unclear whether
                    // they would be its value.
                    break;
                }
                if (option->takesValue) {
                    // In -Cdir the C is at 1 and the value is "dir". In -qC it is at 2, the last
                    // place, so the value is the next argument.
                    take(*option, letter + 1 < argument.size()
                                      ? std::optional(argument.substr(letter + 1))
                                      : next());
                    // The rest of the argument was the value or there was no rest, so no letters
                    // are left to read.
                    break;
                }
                take(*option, std::nullopt);
            }
        }
    }

    // Comes before the check for errors, so help is given even for a wrong command line. A fresh
    // CommandLine drops whatever else was set, json and quiet included.
    if (asked) {
        CommandLine help;
        help.command = *asked;
        return {help, {}, false, false};
    }
    // Captures `line` by reference and runs after the loop, so it passes on --json and --quiet
    // wherever they stood among the arguments, even after the mistake.
    const auto failed = [&line](std::string why) {
        return ParsedCommandLine{std::nullopt, std::move(why), line.json, line.quiet};
    };
    // Must come before the check for a missing command, or an unknown command would be reported as
    // "no command given".
    if (!wrong.empty()) {
        return failed(wrong);
    }
    if (!command) {
        return failed("no command given");
    }
    line.command = *command;
    if (line.command == Command::Ensure && !line.desired) {
        return failed("ensure needs a state: installed, running or absent");
    }
    // Status accepts only -C, --json and --quiet. This can be checked only now, because options
    // may stand before the command.
    if (line.command == Command::Status &&
        (line.yes || line.allowLinks || line.dryRun || line.timeout)) {
        // Names one option, in this fixed order and not in that of the arguments: status --timeout
        // 5 --yes names --yes. The last branch needs no test, as the condition above leaves only
        // the timeout.
        return failed(std::string(line.yes          ? "--yes"
                                  : line.allowLinks ? "--allow-links"
                                  : line.dryRun     ? "--dry-run"
                                                    : "--timeout") +
                      " is for install, reset, uninstall and ensure");
    }
    return {line, {}, line.json, line.quiet};
}

std::string_view CommandLine::help() {
    return helpText;
}

// The parser recognises commands by comparing with these names, so changing one changes what users
// must type. Help and Version are not in `named`, so after -- the word --help is an unknown
// command.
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
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new command has no name here.
    return "--help";
}

// Serves the parser in the same way for the states of ensure; a new state must also join the list
// that `operand` goes through.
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
