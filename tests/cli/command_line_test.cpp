// norvuctl's command line: what each form of it asks for, and the one line it gives for a wrong
// one.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace norvu {
namespace {

using Command = CommandLine::Command;

struct ParseCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<CommandLine> line;  // nothing for a usage error
    std::string error;
};

void PrintTo(const ParseCase& row, std::ostream* out) {
    *out << row.name;
}

CommandLine commandOf(Command command, std::optional<std::string> directory = {}, bool json = false,
                      bool yes = false, bool allowLinks = false, bool dryRun = false) {
    CommandLine line;
    line.dryRun = dryRun;
    line.command = command;
    line.directory = std::move(directory);
    line.json = json;
    line.yes = yes;
    line.allowLinks = allowLinks;
    return line;
}

CommandLine ensuring(CommandLine::Desired desired, CommandLine line = commandOf(Command::Ensure)) {
    line.command = Command::Ensure;
    line.desired = desired;
    return line;
}

CommandLine timed(CommandLine line, long long seconds) {
    line.timeout = std::chrono::seconds(seconds);
    return line;
}

const char* const timeoutError = "--timeout needs a whole number of seconds from 1 to 2000000";

const std::vector<ParseCase> parseCases = {
    {"Status", {"status"}, commandOf(Command::Status), ""},
    {"StatusJsonInAnotherDirectory",
     {"-C", "D:\\site", "status", "--json"},
     commandOf(Command::Status, "D:\\site", true),
     ""},
    {"DirectoryAfterTheCommand", {"status", "-C", "dir"}, commandOf(Command::Status, "dir"), ""},
    {"Install", {"install"}, commandOf(Command::Install), ""},
    {"ResetWithYes", {"reset", "--yes"}, commandOf(Command::Reset, {}, false, true), ""},
    {"UninstallAllowingLinks",
     {"-C", "w", "uninstall", "--allow-links", "--yes"},
     commandOf(Command::Uninstall, "w", false, true, true),
     ""},
    {"HelpWinsOverAnError", {"bogus", "--help"}, commandOf(Command::Help), ""},
    {"ShortHelp", {"-h"}, commandOf(Command::Help), ""},
    {"Version", {"--version"}, commandOf(Command::Version), ""},
    {"NoCommand", {}, std::nullopt, "no command given"},
    {"OnlyADirectory", {"-C", "w"}, std::nullopt, "no command given"},
    {"DirectoryMissing", {"status", "-C"}, std::nullopt, "-C needs a directory"},
    {"DirectoryEmpty", {"-C", "", "status"}, std::nullopt, "-C needs a directory"},
    {"UnknownCommand", {"start"}, std::nullopt, "unknown command 'start'"},
    {"TwoCommands", {"install", "uninstall"}, std::nullopt, "unexpected argument 'uninstall'"},
    {"UnknownOption", {"install", "--force"}, std::nullopt, "unknown option '--force'"},
    {"CommandsAreLowerCase", {"Install"}, std::nullopt, "unknown command 'Install'"},
    {"JsonForAnAction", {"install", "--json"}, commandOf(Command::Install, {}, true), ""},
    {"DryRun",
     {"reset", "--dry-run", "--yes"},
     commandOf(Command::Reset, {}, false, true, false, true),
     ""},
    {"WindowsHelp", {"/?"}, commandOf(Command::Help), ""},
    {"WindowsHelpWithADash", {"status", "-?"}, commandOf(Command::Help), ""},
    {"Timeout", {"uninstall", "--timeout", "90"}, timed(commandOf(Command::Uninstall), 90), ""},
    {"TimeoutMissing", {"install", "--timeout"}, std::nullopt, timeoutError},
    {"TimeoutZero", {"install", "--timeout", "0"}, std::nullopt, timeoutError},
    {"TimeoutNotANumber", {"install", "--timeout", "5s"}, std::nullopt, timeoutError},
    {"TimeoutTooLong",
     {"install", "--timeout", "99999999999999999999"},
     std::nullopt,
     timeoutError},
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
    {"EnsureInstalled", {"ensure", "installed"}, ensuring(CommandLine::Desired::Installed), ""},
    {"EnsureRunning", {"ensure", "running"}, ensuring(CommandLine::Desired::Running), ""},
    {"EnsureAbsent", {"ensure", "absent"}, ensuring(CommandLine::Desired::Absent), ""},
    {"EnsureWithTheActionsOptions",
     {"--json", "-C", "w", "ensure", "--yes", "running", "--dry-run", "--allow-links", "--timeout",
      "9"},
     timed(ensuring(CommandLine::Desired::Running,
                    commandOf(Command::Ensure, "w", true, true, true, true)),
           9),
     ""},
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
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, GivesTheCommandOrSaysWhatIsWrong) {
    const ParseCase& row = GetParam();
    const ParsedCommandLine parsed = CommandLine::parse(row.arguments);
    EXPECT_EQ(parsed.error, row.error);
    ASSERT_EQ(parsed.line.has_value(), row.line.has_value());
    if (row.line) {
        EXPECT_EQ(parsed.line->command, row.line->command);
        EXPECT_EQ(parsed.line->directory, row.line->directory);
        EXPECT_EQ(parsed.line->json, row.line->json);
        EXPECT_EQ(parsed.line->yes, row.line->yes);
        EXPECT_EQ(parsed.line->allowLinks, row.line->allowLinks);
        EXPECT_EQ(parsed.line->dryRun, row.line->dryRun);
        EXPECT_EQ(parsed.line->timeout, row.line->timeout);
        EXPECT_EQ(parsed.line->desired, row.line->desired);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Parse, ::testing::ValuesIn(parseCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Help, ListsTheUsageAndEveryExitCode) {
    const std::string help(CommandLine::help());
    EXPECT_TRUE(help.starts_with("Usage: norvuctl [-C DIR] status [--json]\n"));
    for (const char* code :
         {"\n  0 ", "\n  3 ", "\n  4 ", "\n  64 ", "\n  66 ", "\n  69 ", "\n  70 ", "\n  71 ",
          "\n  73 ", "\n  74 ", "\n  75 ", "\n  77 ", "\n  78 "}) {
        EXPECT_NE(help.find(code), std::string::npos) << code;
    }
}

}  // namespace
}  // namespace norvu
