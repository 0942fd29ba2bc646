// norvuctl's command line: what each form of it asks for, and the one line it gives for a wrong
// one.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace norvu {

// These tests hand argument lists to CommandLine::parse and compare what comes back with the
// expected outcome. Most cases are rows of one table, which a parameterized test runs one at a
// time, checking the error text and the parsed line together. Two further tests stand outside the
// table: one checks that the output flags survive a usage error, the other checks the text of the
// help. The PrintTo functions put readable values into failure messages, and each stands in the
// namespace of the type it prints, because GoogleTest finds it by argument-dependent lookup.
void PrintTo(const CommandLine& line, std::ostream* out) {
    *out << CommandLine::nameOf(line.command);
    // Optional parts are printed when they hold a value, so a failure message tells an option that
    // was not given from one given with an odd value. The order is fixed here and does not follow
    // the order in which the arguments were typed.
    if (line.desired) {
        *out << ' ' << CommandLine::nameOf(*line.desired);
    }
    // The quotes keep a directory with spaces, or one such as --help, readable as a single value:
    // the row HelpAsTheDirectory shows as -C '--help'.
    if (line.directory) {
        *out << " -C '" << *line.directory << "'";
    }
    // count() gives the bare number, in the unit of the field's own duration type.
    if (line.timeout) {
        *out << " --timeout=" << line.timeout->count();
    }
    *out << (line.json ? " --json" : "") << (line.dryRun ? " --dry-run" : "")
         << (line.yes ? " --yes" : "") << (line.allowLinks ? " --allow-links" : "")
         << (line.quiet ? " --quiet" : "");
}

namespace {

using Command = CommandLine::Command;
using Desired = CommandLine::Desired;
using namespace std::chrono_literals;

// One row of the table. The rows are written by position, so a change to the order of these fields
// has to be carried through the whole table.
struct ParseCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* name;
    // What follows the program's name on the command line: the first element is already an
    // argument of norvuctl.
    std::vector<std::string> arguments;
    std::optional<CommandLine> line;  // nothing for a usage error
    // The whole message, compared exactly; empty for a row whose line is accepted.
    std::string error;
};

// Without this, GoogleTest would show a row as a dump of its bytes.
void PrintTo(const ParseCase& row, std::ostream* out) {
    *out << row.name;
}

// One message serves for a missing, empty, malformed or out-of-range value. The rows pin both ends
// of the range: 0 and 2000001 are refused, 2000000 is accepted. The row with twenty nines is more
// than 64 bits can hold, so a number that overflows must end in this message too and not wrap
// round to a valid one.
const char* const timeoutError = "--timeout needs a whole number of seconds from 1 to 2000000";
// These two lines are copied into the table as it is built. Objects of one source file are
// initialized in the order they are defined, so they must stay above parseCases. Nothing but the
// command is set in them: for -qh the expected line does not carry quiet, although q comes before
// h.
const CommandLine asksHelp{.command = Command::Help};
const CommandLine asksVersion{.command = Command::Version};

// Some rows fix how an argument is taken apart. In --timeout=5=5 the name ends at the first '=',
// leaving the value 5=5, which is no number; a cut at the last one would give an unknown option
// instead. In -qCw, q is a flag and C takes the rest, w, as its value, while -qC takes the next
// argument. {"bogus", "--help"} gives help but {"bogus", "--force"} gives the error for bogus, so
// a parser must remember the first error and read on. Designated initializers must keep the order
// in which CommandLine declares its fields.
const std::vector<ParseCase> parseCases = {
    // The commands and their options, as separate arguments.
    {"Status", {"status"}, CommandLine{.command = Command::Status}, ""},
    {"StatusJsonInAnotherDirectory",
     {"-C", "D:\\site", "status", "--json"},
     CommandLine{.command = Command::Status, .directory = "D:\\site", .json = true},
     ""},
    {"DirectoryAfterTheCommand",
     {"status", "-C", "dir"},
     CommandLine{.command = Command::Status, .directory = "dir"},
     ""},
    {"Install", {"install"}, CommandLine{.command = Command::Install}, ""},
    {"ResetWithYes", {"reset", "--yes"}, CommandLine{.command = Command::Reset, .yes = true}, ""},
    {"UninstallAllowingLinks",
     {"-C", "w", "uninstall", "--allow-links", "--yes"},
     CommandLine{.command = Command::Uninstall, .directory = "w", .yes = true, .allowLinks = true},
     ""},
    {"JsonForAnAction",
     {"install", "--json"},
     CommandLine{.command = Command::Install, .json = true},
     ""},
    {"DryRun",
     {"reset", "--dry-run", "--yes"},
     CommandLine{.command = Command::Reset, .dryRun = true, .yes = true},
     ""},
    {"Timeout",
     {"uninstall", "--timeout", "90"},
     CommandLine{.command = Command::Uninstall, .timeout = 90s},
     ""},
    {"EnsureInstalled",
     {"ensure", "installed"},
     CommandLine{.command = Command::Ensure, .desired = Desired::Installed},
     ""},
    {"EnsureRunning",
     {"ensure", "running"},
     CommandLine{.command = Command::Ensure, .desired = Desired::Running},
     ""},
    {"EnsureAbsent",
     {"ensure", "absent"},
     CommandLine{.command = Command::Ensure, .desired = Desired::Absent},
     ""},
    {"EnsureWithTheActionsOptions",
     {"--json", "-C", "w", "ensure", "--yes", "running", "--dry-run", "--allow-links", "-q",
      "--timeout", "9"},
     CommandLine{.command = Command::Ensure,
                 .desired = Desired::Running,
                 .directory = "w",
                 .json = true,
                 .dryRun = true,
                 .timeout = 9s,
                 .yes = true,
                 .allowLinks = true,
                 .quiet = true},
     ""},

    // Help and version, which win over everything else but when they are a value or after --.
    {"Help", {"--help"}, asksHelp, ""},
    {"ShortHelp", {"-h"}, asksHelp, ""},
    {"WindowsHelp", {"/?"}, asksHelp, ""},
    {"WindowsHelpWithADash", {"status", "-?"}, asksHelp, ""},
    {"Version", {"--version"}, asksVersion, ""},
    {"HelpWinsOverAnUnknownCommand", {"bogus", "--help"}, asksHelp, ""},
    {"HelpWinsOverAnUnknownOption", {"install", "--force", "-h"}, asksHelp, ""},
    {"HelpWinsOverAMissingValue", {"--version", "status", "-C"}, asksVersion, ""},
    {"TheFirstOfHelpAndVersionWins", {"--version", "/?", "--help"}, asksVersion, ""},
    {"HelpAmongLetters", {"-qh"}, asksHelp, ""},
    {"HelpAsTheDirectory",
     {"-C", "--help", "status"},
     CommandLine{.command = Command::Status, .directory = "--help"},
     ""},
    {"HelpAfterTheEndOfOptions", {"--", "--help"}, std::nullopt, "unknown command '--help'"},

    // --quiet, and letters together.
    {"Quiet", {"-q", "status"}, CommandLine{.command = Command::Status, .quiet = true}, ""},
    {"QuietInFull",
     {"install", "--quiet"},
     CommandLine{.command = Command::Install, .quiet = true},
     ""},
    {"QuietWithJson",
     {"status", "--json", "-q"},
     CommandLine{.command = Command::Status, .json = true, .quiet = true},
     ""},
    {"LettersTogetherWithTheValueNext",
     {"-qC", "w", "status"},
     CommandLine{.command = Command::Status, .directory = "w", .quiet = true},
     ""},
    {"LettersTogetherWithTheValueJoined",
     {"status", "-qCw"},
     CommandLine{.command = Command::Status, .directory = "w", .quiet = true},
     ""},

    // Values joined to their option, or the next argument whatever it is.
    {"TimeoutJoined",
     {"install", "--timeout=5"},
     CommandLine{.command = Command::Install, .timeout = 5s},
     ""},
    {"TheLastTimeoutWins",
     {"--timeout=5", "reset", "--timeout", "7"},
     CommandLine{.command = Command::Reset, .timeout = 7s},
     ""},
    {"TimeoutJoinedEmpty", {"install", "--timeout="}, std::nullopt, timeoutError},
    {"TimeoutJoinedNotANumber", {"install", "--timeout=5s"}, std::nullopt, timeoutError},
    {"TimeoutJoinedTwice", {"install", "--timeout=5=5"}, std::nullopt, timeoutError},
    {"TimeoutTakesTheNextArgument", {"install", "--timeout", "--json"}, std::nullopt, timeoutError},
    {"TimeoutMissing", {"install", "--timeout"}, std::nullopt, timeoutError},
    {"TimeoutZero", {"install", "--timeout", "0"}, std::nullopt, timeoutError},
    {"TimeoutNegative", {"install", "--timeout=-5"}, std::nullopt, timeoutError},
    {"TimeoutNotANumber", {"install", "--timeout", "5s"}, std::nullopt, timeoutError},
    {"TimeoutTooLong",
     {"install", "--timeout", "99999999999999999999"},
     std::nullopt,
     timeoutError},
    {"TimeoutAtItsMost",
     {"install", "--timeout=2000000"},
     CommandLine{.command = Command::Install, .timeout = 2'000'000s},
     ""},
    {"TimeoutPastItsMost", {"install", "--timeout=2000001"}, std::nullopt, timeoutError},
    {"DirectoryJoined",
     {"-Cw", "status"},
     CommandLine{.command = Command::Status, .directory = "w"},
     ""},
    {"DirectoryBeginningWithADash",
     {"-C", "-w", "status"},
     CommandLine{.command = Command::Status, .directory = "-w"},
     ""},
    {"DirectoryMissing", {"status", "-C"}, std::nullopt, "-C needs a directory"},
    {"DirectoryEmpty", {"-C", "", "status"}, std::nullopt, "-C needs a directory"},
    {"AFlagTakesNoValue", {"status", "--json=yes"}, std::nullopt, "option '--json' takes no value"},
    {"AnEmptyValueForAFlag", {"install", "--yes="}, std::nullopt, "option '--yes' takes no value"},

    // -- ends the options.
    {"EndOfOptionsFirst", {"--", "status"}, CommandLine{.command = Command::Status}, ""},
    {"OptionsBeforeTheEnd",
     {"-C", "w", "--json", "--", "ensure", "absent"},
     CommandLine{
         .command = Command::Ensure, .desired = Desired::Absent, .directory = "w", .json = true},
     ""},
    {"StateAfterTheEnd",
     {"ensure", "--", "running"},
     CommandLine{.command = Command::Ensure, .desired = Desired::Running},
     ""},
    {"AnOptionAfterTheEndIsAnArgument",
     {"status", "--", "--json"},
     std::nullopt,
     "unexpected argument '--json'"},
    {"ASecondEnd", {"--", "status", "--"}, std::nullopt, "unexpected argument '--'"},
    {"ALoneDashIsAnArgument", {"-"}, std::nullopt, "unknown command '-'"},

    // What is wrong, the first thing in the arguments' order.
    {"NoCommand", {}, std::nullopt, "no command given"},
    {"OnlyADirectory", {"-C", "w"}, std::nullopt, "no command given"},
    {"OnlyTheEnd", {"--"}, std::nullopt, "no command given"},
    {"UnknownCommand", {"start"}, std::nullopt, "unknown command 'start'"},
    {"CommandsAreLowerCase", {"Install"}, std::nullopt, "unknown command 'Install'"},
    {"TwoCommands", {"install", "uninstall"}, std::nullopt, "unexpected argument 'uninstall'"},
    {"UnknownOption", {"install", "--force"}, std::nullopt, "unknown option '--force'"},
    {"UnknownOptionWithAValue", {"install", "--force=1"}, std::nullopt, "unknown option '--force'"},
    {"NoShortenedNames", {"reset", "--dry"}, std::nullopt, "unknown option '--dry'"},
    {"UnknownLetter", {"status", "-x"}, std::nullopt, "unknown option '-x'"},
    {"UnknownLetterAmongOthers", {"status", "-qx"}, std::nullopt, "unknown option '-x' in '-qx'"},
    {"ALongNameWithOneDash", {"status", "-json"}, std::nullopt, "unknown option '-j' in '-json'"},
    {"TheFirstErrorIsTold", {"bogus", "--force"}, std::nullopt, "unknown command 'bogus'"},
    {"TheFirstErrorIsToldAnOptionFirst",
     {"--force", "bogus"},
     std::nullopt,
     "unknown option '--force'"},
    {"EnsureWithoutAState",
     {"ensure", "--json"},
     std::nullopt,
     "ensure needs a state: installed, running or absent"},
    {"EnsureAnUnknownState",
     {"ensure", "started"},
     std::nullopt,
     "unknown state 'started' for ensure (installed, running or absent)"},
    {"EnsureTwoStates",
     {"ensure", "running", "absent"},
     std::nullopt,
     "unexpected argument 'absent'"},
    {"StatesAreLowerCase",
     {"ensure", "Running"},
     std::nullopt,
     "unknown state 'Running' for ensure (installed, running or absent)"},
    {"AStateIsNotACommand", {"running"}, std::nullopt, "unknown command 'running'"},
    {"AStateOnlyForEnsure",
     {"install", "installed"},
     std::nullopt,
     "unexpected argument 'installed'"},
    {"TimeoutForStatus",
     {"status", "--timeout", "5"},
     std::nullopt,
     "--timeout is for install, reset, uninstall and ensure"},
    {"DryRunForStatus",
     {"status", "--dry-run"},
     std::nullopt,
     "--dry-run is for install, reset, uninstall and ensure"},
    {"YesForStatus",
     {"status", "--yes"},
     std::nullopt,
     "--yes is for install, reset, uninstall and ensure"},
    {"AllowLinksForStatus",
     {"status", "--allow-links"},
     std::nullopt,
     "--allow-links is for install, reset, uninstall and ensure"},
};

// Rows run in a suite called Cases/Parse, after the instantiation's prefix. The plain TEST(Parse,
// ...) further down therefore belongs to a different suite, and the two may have different fixture
// classes.
class Parse : public ::testing::TestWithParam<ParseCase> {};

// Both halves of the result are checked for each row: an accepted line must come with an empty
// error, and a refused one must give its message and no line at all.
TEST_P(Parse, GivesTheCommandOrSaysWhatIsWrong) {
    const ParseCase& row = GetParam();
    const ParsedCommandLine parsed = CommandLine::parse(row.arguments);
    EXPECT_EQ(parsed.error, row.error);
    // Compares the optionals themselves, so two empty ones are equal and an empty one never equals
    // a line.
    EXPECT_EQ(parsed.line, row.line);
}

// The last argument names each test after its row instead of its index, as in
// Cases/Parse.GivesTheCommandOrSaysWhatIsWrong/Status, so adding a row in the middle does not
// rename the others.
INSTANTIATE_TEST_SUITE_P(Cases, Parse, ::testing::ValuesIn(parseCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A usage error is told as --json and -q ask, when they were read before or after it.
TEST(Parse, TellsJsonAndQuietOfAWrongLineToo) {
    // The two flags are the values expected in the parse result itself, beside the line.
    struct Row {
        std::vector<std::string> arguments;
        bool json;
        bool quiet;
    };
    // The first row has its flag after the mistake and the second before it. In the third, the
    // mistake is a state that never comes, which shows only once the arguments have run out. After
    // -- the same words are plain arguments, so both flags stay false. The last row is a valid
    // line, for which the flags must be set as well.
    for (const Row& row : std::vector<Row>{{{"bogus", "--json"}, true, false},
                                           {{"-q", "--force"}, false, true},
                                           {{"ensure", "--quiet", "--json"}, true, true},
                                           {{"status", "--", "--json", "-q"}, false, false},
                                           {{"status", "--json", "-q"}, true, true}}) {
        const ParsedCommandLine parsed = CommandLine::parse(row.arguments);
        // Read from the result and not from its line, since a usage error leaves no line to ask.
        // The arguments are printed because all rows share one test, and EXPECT lets the remaining
        // rows run after a failure.
        EXPECT_EQ(parsed.json, row.json) << ::testing::PrintToString(row.arguments);
        EXPECT_EQ(parsed.quiet, row.quiet) << ::testing::PrintToString(row.arguments);
    }
}

// Looks for a fixed set of codes, so a new exit code is checked here once it is added to the list.
TEST(Help, ListsTheUsageAndEveryExitCode) {
    const std::string help(CommandLine::help());
    EXPECT_TRUE(help.starts_with("Usage: norvuctl [-C DIR] status [--json]\n"));
    // The line break, the two spaces before and the space after make each pattern match a whole
    // entry at the start of a line: "\n  4 " is not found in "\n  64 ", nor in a 4 within running
    // text.
    for (const char* code :
         {"\n  0 ", "\n  3 ", "\n  4 ", "\n  64 ", "\n  65 ", "\n  66 ", "\n  69 ", "\n  70 ",
          "\n  71 ", "\n  73 ", "\n  74 ", "\n  75 ", "\n  77 ", "\n  78 "}) {
        EXPECT_NE(help.find(code), std::string::npos) << code;
    }
}

}  // namespace
}  // namespace norvu
