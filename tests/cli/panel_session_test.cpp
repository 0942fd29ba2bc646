// norvuctl's session over the in-memory disk: what status prints and exits with, and for each
// action what runs, what is refused with which exit code, line and JSON result, that a refusal
// leaves a pending norvu.bat as it was, that a run's script is gone afterwards, and the dry run's
// bytes.
#include "cli/panel_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/memory_disk.h"
#include "tests/support/recording_doubles.h"

namespace norvu {
namespace {

using Command = CommandLine::Command;
using testing::MemoryDisk;
using testing::RecordingLauncher;
using testing::ScriptedLinks;

// Collects what norvuctl writes; the run ends as soon as it is waited for.
class RecordingConsole : public Console {
public:
    void out(std::string_view text) override { output += text; }
    void error(std::string_view text) override { errors += text; }
    [[nodiscard]] bool writeFailed() const override { return false; }
    [[nodiscard]] std::string driveC() const override { return "/prefix/drive_c"; }
    [[nodiscard]] std::optional<std::string> prepareFirstRun() override { return std::nullopt; }
    void launchBegins(ScriptLines /*lines*/) override { ++launches; }
    void launchDone() override { --launches; }
    std::optional<std::string> enterDirectory(const std::string& /*directory*/) override {
        return std::nullopt;
    }
    [[nodiscard]] bool elevated() const override { return isElevated; }
    RunWait waitForRunEnd(std::intptr_t waitable,
                          std::optional<std::chrono::seconds> bound) override {
        waited.push_back(waitable);
        bounds.push_back(bound);
        if (whileWaiting) {
            whileWaiting();
        }
        return RunWait{runEnds, interruption};
    }

    std::string output;
    std::string errors;
    bool isElevated = true;
    std::vector<std::intptr_t> waited;
    std::vector<std::optional<std::chrono::seconds>> bounds;
    bool runEnds = true;  // false: the bound passes first
    int launches = 0;     // launches begun and not done
    std::function<void()> whileWaiting;
    std::optional<Interruption> interruption;  // what the wait gives
};

// The states of the installation that the cases start from.
void installed(MemoryDisk& disk) {
    disk.makeDir("C:\\norvu\\etc");
    disk.makeDir("C:\\norvu\\var\\logs");
}
void running(MemoryDisk& disk) {
    installed(disk);
    disk.makeFile(layout::pidFile, "42");
    disk.makeFile(layout::accessLog, "started\r\n");
}
void stopped(MemoryDisk& disk) {
    installed(disk);
    disk.makeFile(layout::accessLog, "started\r\n");
}
void bundle(MemoryDisk& disk) {
    disk.makeDir("norvu\\sbin");
}

// The working directory is drive C:'s root: its norvu is the installation, which has run.
void bundleIsInstallation(MemoryDisk& disk) {
    stopped(disk);
    disk.makeDir("norvu\\sbin");
    disk.makeDir("C:\\norvu\\sbin");
    disk.makeSame("norvu", "C:\\norvu");
}

CommandLine lineOf(Command command, bool yes = false, bool allowLinks = false, bool json = false,
                   bool dryRun = false) {
    CommandLine line;
    line.command = command;
    line.yes = yes;
    line.allowLinks = allowLinks;
    line.json = json;
    line.dryRun = dryRun;
    return line;
}

CommandLine withJson(CommandLine line) {
    line.json = true;
    return line;
}

// One machine under a session.
struct Machine {
    int run(const CommandLine& line) {
        return runPanelSession(line, console, {disk, disk, launcher, links});
    }

    MemoryDisk disk;
    RecordingLauncher launcher;
    ScriptedLinks links;
    RecordingConsole console;
};

class Session : public ::testing::Test, protected Machine {};

// ---- status

struct StatusCase {
    const char* name;
    std::function<void(MemoryDisk&, RecordingLauncher&)> setUp;
    int code;
    std::string text;
    std::string json;
};

void PrintTo(const StatusCase& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<StatusCase> statusCases = {
    {"NothingInstalled", [](MemoryDisk&, RecordingLauncher&) {}, 4,
     "installed: no\nrunning: no\nhas run: no\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered: install\n",
     "{\"installed\":false,\"running\":false,\"hasRun\":false,\"runGoing\":false,"
     "\"driveC\":\"/prefix/drive_c\",\"offered\":[\"install\"],\"resetCaption\":\"Reset\"}\n"},
    {"InstalledNeverRun", [](MemoryDisk& disk, RecordingLauncher&) { installed(disk); }, 3,
     "installed: yes\nrunning: no\nhas run: no\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered: reset (Start), uninstall\n",
     "{\"installed\":true,\"running\":false,\"hasRun\":false,\"runGoing\":false,"
     "\"driveC\":\"/prefix/drive_c\",\"offered\":[\"reset\",\"uninstall\"],"
     "\"resetCaption\":\"Start\"}\n"},
    {"Running", [](MemoryDisk& disk, RecordingLauncher&) { running(disk); }, 0,
     "installed: yes\nrunning: yes\nhas run: yes\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered: reset (Reset), uninstall\n",
     "{\"installed\":true,\"running\":true,\"hasRun\":true,\"runGoing\":false,"
     "\"driveC\":\"/prefix/drive_c\",\"offered\":[\"reset\",\"uninstall\"],"
     "\"resetCaption\":\"Reset\"}\n"},
    {"Stopped", [](MemoryDisk& disk, RecordingLauncher&) { stopped(disk); }, 3,
     "installed: yes\nrunning: no\nhas run: yes\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered: reset (Start), uninstall\n",
     "{\"installed\":true,\"running\":false,\"hasRun\":true,\"runGoing\":false,"
     "\"driveC\":\"/prefix/drive_c\",\"offered\":[\"reset\",\"uninstall\"],"
     "\"resetCaption\":\"Start\"}\n"},
    // A hidden pid file is no pid file, as in the window.
    {"HiddenPidFile",
     [](MemoryDisk& disk, RecordingLauncher&) {
         running(disk);
         disk.setRaw(layout::pidFile, {.hidden = true});
     },
     3,
     "installed: yes\nrunning: no\nhas run: yes\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered: reset (Start), uninstall\n",
     "{\"installed\":true,\"running\":false,\"hasRun\":true,\"runGoing\":false,"
     "\"driveC\":\"/prefix/drive_c\",\"offered\":[\"reset\",\"uninstall\"],"
     "\"resetCaption\":\"Start\"}\n"},
    {"InstallingNow",
     [](MemoryDisk& disk, RecordingLauncher& launcher) {
         installed(disk);
         launcher.running = true;
     },
     3,
     "installed: yes\nrunning: no\nhas run: no\nrun going: yes\ndrive C: /prefix/drive_c\n"
     "offered: reset (Start), uninstall\n",
     "{\"installed\":true,\"running\":false,\"hasRun\":false,\"runGoing\":true,"
     "\"driveC\":\"/prefix/drive_c\",\"offered\":[\"reset\",\"uninstall\"],"
     "\"resetCaption\":\"Start\"}\n"},
    // Started from drive C:'s root: nothing is offered, and the line says why.
    {"BundleIsTheInstallation",
     [](MemoryDisk& disk, RecordingLauncher&) { bundleIsInstallation(disk); }, 3,
     "installed: yes\nrunning: no\nhas run: yes\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered:\nbundle: The folder norvu here is "
     "C:\\norvu itself: start the panel from the folder that holds the files to install.\n",
     "{\"installed\":true,\"running\":false,\"hasRun\":true,\"runGoing\":false,"
     "\"driveC\":\"/prefix/drive_c\",\"offered\":[],\"resetCaption\":"
     "\"Start\",\"bundleIsInstallation\":true}\n"},
};

class Status : public Session, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Status, PrintsWhatTheProbesFindExitsWithTheStateAndChangesNothing) {
    const StatusCase& row = GetParam();
    row.setUp(disk, launcher);
    disk.makeFile(layout::actionScript, "left by a run");
    console.isElevated = false;  // status is for anyone
    const auto before = disk.entries();

    EXPECT_EQ(run(lineOf(Command::Status)), row.code);
    EXPECT_EQ(console.output, row.text);
    EXPECT_EQ(run(lineOf(Command::Status, false, false, true)), row.code);
    EXPECT_EQ(console.output, row.text + row.json);

    EXPECT_EQ(console.errors, "");
    EXPECT_EQ(disk.entries(), before);
    EXPECT_TRUE(disk.changes.empty());
    EXPECT_TRUE(launcher.launched.empty());
}

INSTANTIATE_TEST_SUITE_P(States, Status, ::testing::ValuesIn(statusCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- actions

using SetUp = std::function<void(MemoryDisk&, RecordingLauncher&, ScriptedLinks&)>;

struct ActionCase {
    const char* name;
    CommandLine line;
    SetUp setUp;
    int code;
    std::string errors;
    bool launched;
    std::string json;  // the result that --json prints
};

void PrintTo(const ActionCase& row, std::ostream* out) {
    *out << row.name;
}

const char* const linkLine =
    "reset refused: C:\\norvu\\var\\logs\\old is a link. norvu.bat may delete or "
    "overwrite what it points to. Give --allow-links to run it anyway.";

std::string refusedJson(const char* action, int code, const std::string& text) {
    return std::string("{\"action\":\"") + action + "\",\"dryRun\":false,\"ran\":false," +
           "\"refusal\":{\"code\":" + std::to_string(code) + ",\"text\":\"" + text + "\"}}\n";
}

std::string ranJson(const char* action, int exitCode) {
    return std::string("{\"action\":\"") + action + "\",\"dryRun\":false,\"ran\":true," +
           "\"exitCode\":" + std::to_string(exitCode) + "}\n";
}

const std::vector<ActionCase> actionCases = {
    {"InstallRuns", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         bundle(disk);
         launcher.exitStatus = 0;
     },
     0, "", true, ranJson("install", 0)},
    // The script's 75 is told from norvuctl's by "ran".
    {"AFailedScriptGivesItsExitCode", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         bundle(disk);
         launcher.exitStatus = 75;
     },
     75, "norvuctl: norvu.bat ended with exit code 75.\n", true, ranJson("install", 75)},
    {"ResetWithYesWhileRunning", lineOf(Command::Reset, true),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         running(disk);
         launcher.exitStatus = 0;
     },
     0, "", true, ranJson("reset", 0)},
    // Start: the window asks nothing, so neither does norvuctl.
    {"ResetOfAStoppedProxyNeedsNoYes", lineOf(Command::Reset),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         stopped(disk);
         launcher.exitStatus = 0;
     },
     0, "", true, ranJson("reset", 0)},
    {"UninstallRuns", lineOf(Command::Uninstall),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         stopped(disk);
         launcher.exitStatus = 0;
     },
     0, "", true, ranJson("uninstall", 0)},
    {"InstallWhenInstalledIsNotOffered", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) {
         bundle(disk);
         running(disk);
     },
     69, "norvuctl: install is not offered now: the proxy is installed\n", false,
     refusedJson("install", 69, "install is not offered now: the proxy is installed")},
    {"ResetBeforeInstallIsNotOffered", lineOf(Command::Reset, true),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) { bundle(disk); }, 69,
     "norvuctl: reset is not offered now: the proxy is not installed\n", false,
     refusedJson("reset", 69, "reset is not offered now: the proxy is not installed")},
    {"UninstallBeforeInstallIsNotOffered", lineOf(Command::Uninstall),
     [](MemoryDisk&, RecordingLauncher&, ScriptedLinks&) {}, 69,
     "norvuctl: uninstall is not offered now: the proxy is not installed\n", false,
     refusedJson("uninstall", 69, "uninstall is not offered now: the proxy is not installed")},
    {"ResetWhileRunningWithoutYes", lineOf(Command::Reset, false, true),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) { running(disk); }, 78,
     "norvuctl: reset refused: it clears the logs of the running proxy (Do You Want to Clear Log "
     "?): give --yes to go ahead\n",
     false,
     refusedJson("reset", 78,
                 "reset refused: it clears the logs of the running proxy (Do You Want to Clear "
                 "Log ?): give --yes to go ahead")},
    // Nothing runs and the script only clears the screen: the reason says so.
    {"ResetWithoutVariableDataWithoutYes", lineOf(Command::Reset),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) { disk.makeDir("C:\\norvu\\etc"); },
     78,
     "norvuctl: reset refused: the window asks before this reset, although with C:\\norvu\\var "
     "not there its script only clears the screen (Do You Want to Clear Log ?): give --yes to go "
     "ahead\n",
     false,
     refusedJson("reset", 78,
                 "reset refused: the window asks before this reset, although with "
                 "C:\\\\norvu\\\\var not there its script only clears the screen (Do You Want to "
                 "Clear Log ?): give --yes to go ahead")},
    {"ALinkWithoutAllowLinks", lineOf(Command::Reset, true),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks& links) {
         running(disk);
         links.link = "C:\\norvu\\var\\logs\\old";
     },
     78, std::string("norvuctl: ") + linkLine + "\n", false,
     refusedJson("reset", 78,
                 "reset refused: C:\\\\norvu\\\\var\\\\logs\\\\old is a link. norvu.bat may "
                 "delete or overwrite what it points to. Give --allow-links to run it anyway.")},
    {"ALinkAllowed", lineOf(Command::Reset, true, true),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks& links) {
         running(disk);
         links.link = "C:\\norvu\\var\\logs\\old";
         launcher.exitStatus = 0;
     },
     0, "", true, ranJson("reset", 0)},
    {"AnotherRunIsGoing", lineOf(Command::Uninstall),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         stopped(disk);
         launcher.running = true;
     },
     75,
     "norvuctl: uninstall refused: a run of norvu.bat that a panel or norvuctl started is still "
     "going\n",
     false,
     refusedJson(
         "uninstall", 75,
         "uninstall refused: a run of norvu.bat that a panel or norvuctl started is still going")},
    // Refused before any other check: the state of the installation says nothing while a run
    // changes it.
    {"InstallWhileARunGoesOnOverAnInstallation", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         bundle(disk);
         running(disk);
         launcher.running = true;
     },
     75,
     "norvuctl: install refused: a run of norvu.bat that a panel or norvuctl started is still "
     "going\n",
     false,
     refusedJson(
         "install", 75,
         "install refused: a run of norvu.bat that a panel or norvuctl started is still going")},
    {"InstallWhileARunGoesOnWithoutABundle", lineOf(Command::Install),
     [](MemoryDisk&, RecordingLauncher& launcher, ScriptedLinks&) { launcher.running = true; }, 75,
     "norvuctl: install refused: a run of norvu.bat that a panel or norvuctl started is still "
     "going\n",
     false,
     refusedJson(
         "install", 75,
         "install refused: a run of norvu.bat that a panel or norvuctl started is still going")},
    {"NoBundle", lineOf(Command::Install), [](MemoryDisk&, RecordingLauncher&, ScriptedLinks&) {},
     66,
     "norvuctl: install refused: Installation Directory Not Found. (there is no norvu\\sbin in the "
     "working directory)\n",
     false,
     refusedJson("install", 66,
                 "install refused: Installation Directory Not Found. (there is no "
                 "norvu\\\\sbin in the working directory)")},
    {"TheScriptCannotBeWritten", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) {
         bundle(disk);
         disk.failing = {MemoryDisk::Operation::Write};
     },
     73, "norvuctl: install failed: norvu.bat could not be written (File does not exist.)\n", false,
     refusedJson("install", 73,
                 "install failed: norvu.bat could not be written (File does not exist.)")},
    {"AnotherProgramReplacedTheScript", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         bundle(disk);
         launcher.replaced = true;
     },
     75,
     "norvuctl: install refused: norvu.bat was changed by another program, so nothing was run.\n",
     true,
     refusedJson("install", 75,
                 "install refused: norvu.bat was changed by another program, so nothing was "
                 "run.")},
    {"TheScriptCannotBeStarted", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         bundle(disk);
         launcher.failure = "wine was not found on PATH.";
     },
     71, "norvuctl: install failed: Could not start norvu.bat. wine was not found on PATH.\n", true,
     refusedJson("install", 71,
                 "install failed: Could not start norvu.bat. wine was not found on PATH.")},
};

// The codes of a refusal made before anything was written.
bool changesNothing(int code) {
    return code == 64 || code == 66 || code == 69 || code == 75 || code == 77 || code == 78;
}

constexpr std::string_view pendingScript = "@echo off\r\nrem the operator's own, not yet run\r\n";

class Action : public Session, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(Action, RunsOrIsRefusedWithItsCodeAndTouchesNothingWhenRefused) {
    const ActionCase& row = GetParam();
    row.setUp(disk, launcher, links);
    disk.makeFile(layout::actionScript, pendingScript);
    disk.setRaw(layout::actionScript, {.hidden = true, .readOnly = true});
    const auto before = disk.entries();
    bool scriptWhileRunning = false;
    console.whileWaiting = [&] { scriptWhileRunning = disk.exists(layout::actionScript); };

    EXPECT_EQ(run(row.line), row.code);
    EXPECT_EQ(console.errors, row.errors);
    EXPECT_EQ(console.output, "");
    EXPECT_EQ(launcher.launched.size(), row.launched ? 1U : 0U);
    if (row.launched && row.line.command != Command::Install) {
        EXPECT_EQ(links.walked.back(), "C:\\norvu");
    }
    const bool ran = row.launched && launcher.failure.empty() && !launcher.replaced;
    EXPECT_EQ(console.waited, ran ? std::vector<std::intptr_t>{1} : std::vector<std::intptr_t>{});
    EXPECT_EQ(scriptWhileRunning, ran) << "the run reads its script until it ends";
    EXPECT_EQ(console.launches, 0);
    if (changesNothing(row.code) && !row.launched) {
        EXPECT_EQ(disk.entries(), before) << "the pending norvu.bat was touched";
        EXPECT_TRUE(disk.changes.empty());
    } else {
        EXPECT_FALSE(disk.exists(layout::actionScript)) << "norvu.bat is removed afterwards";
    }

    Machine json;
    row.setUp(json.disk, json.launcher, json.links);
    EXPECT_EQ(json.run(withJson(row.line)), row.code);
    EXPECT_EQ(json.console.output, row.json);
    EXPECT_EQ(json.console.errors, row.errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, Action, ::testing::ValuesIn(actionCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Every action, install too, is refused for the reason that holds for all of them, and none
// touches the installation.
TEST_F(Session, EveryActionIsRefusedWhenTheBundleIsTheInstallation) {
    for (const Command command : {Command::Install, Command::Reset, Command::Uninstall}) {
        MemoryDisk here;
        bundleIsInstallation(here);
        const auto before = here.entries();
        console = {};
        EXPECT_EQ(
            runPanelSession(lineOf(command, true, true), console, {here, here, launcher, links}),
            69);
        EXPECT_EQ(console.errors,
                  "norvuctl: " + std::string(CommandLine::nameOf(command)) +
                      " refused: The folder norvu here is C:\\norvu itself: start "
                      "the panel from the folder that holds the files to install.\n");
        EXPECT_EQ(here.entries(), before);
        EXPECT_EQ(here.changes, std::vector<std::string>{});
    }
    EXPECT_TRUE(launcher.launched.empty());
}

// ---- the dry run

class DryRun : public Session, public ::testing::WithParamInterface<testing::GoldenScript> {};

TEST_P(DryRun, PrintsTheBytesTheActionWouldWriteAndChangesNothing) {
    const testing::GoldenScript& script = GetParam();
    Command command = Command::Uninstall;
    if (script.kind == ScriptKind::Install) {
        command = Command::Install;
        bundle(disk);
    } else {
        disk.makeDir("C:\\norvu\\etc");
        if (script.kind == ScriptKind::ResetOrStart) {
            command = Command::Reset;
        }
        if (script.findings.variableDataFound) {
            disk.makeDir("C:\\norvu\\var\\logs");
        }
        if (script.findings.pidFileFound) {
            disk.makeFile(layout::pidFile, "42");
        }
    }
    disk.makeFile(layout::actionScript, pendingScript);
    const auto before = disk.entries();

    EXPECT_EQ(run(lineOf(command, true, false, false, true)), 0);
    EXPECT_EQ(console.output, script.bytes);
    EXPECT_EQ(console.errors, "");
    EXPECT_EQ(disk.entries(), before);
    EXPECT_TRUE(disk.changes.empty());
    EXPECT_TRUE(launcher.launched.empty());

    Machine json;
    json.disk = disk;
    EXPECT_EQ(json.run(lineOf(command, true, false, true, true)), 0);
    std::string bytes;
    for (const char c : script.bytes) {
        bytes += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
    }
    EXPECT_EQ(json.console.output, "{\"action\":\"" + std::string(CommandLine::nameOf(command)) +
                                       "\",\"dryRun\":true,\"ran\":false,\"script\":\"" + bytes +
                                       "\"}\n");
}

INSTANTIATE_TEST_SUITE_P(Scripts, DryRun, ::testing::ValuesIn(testing::goldenScripts()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Session, ADryRunGivesTheRefusalTheActionWouldGet) {
    running(disk);
    disk.makeFile(layout::actionScript, pendingScript);
    const auto before = disk.entries();

    EXPECT_EQ(run(lineOf(Command::Reset, false, false, false, true)), 78);
    EXPECT_EQ(console.output, "");
    EXPECT_TRUE(console.errors.starts_with("norvuctl: reset refused: it clears the logs"))
        << console.errors;
    EXPECT_EQ(disk.entries(), before);
}

TEST_F(Session, ATimeoutLeavesTheRunGoingWithItsScriptAndSaysSo) {
    bundle(disk);
    console.runEnds = false;
    console.whileWaiting = [&] { launcher.running = true; };
    CommandLine line = lineOf(Command::Install, false, false, true);
    line.timeout = std::chrono::seconds(5);

    EXPECT_EQ(run(line), 75);
    EXPECT_EQ(console.bounds, std::vector<std::optional<std::chrono::seconds>>{line.timeout});
    const std::string why =
        "install: stopped waiting after 5 s (--timeout); the run of "
        "norvu.bat goes on";
    EXPECT_EQ(console.errors, "norvuctl: " + why + "\n");
    EXPECT_EQ(console.output,
              "{\"action\":\"install\",\"dryRun\":false,\"ran\":true,"
              "\"error\":{\"code\":75,\"text\":\"" +
                  why + "\"}}\n");
    EXPECT_TRUE(disk.exists(layout::actionScript)) << "the run still reads its script";
}

TEST_F(Session, TheScriptOfAnotherRunStaysInPlace) {
    stopped(disk);
    disk.makeFile(layout::actionScript, "the other run's lines");
    launcher.running = true;

    EXPECT_EQ(run(lineOf(Command::Reset)), 75);
    EXPECT_EQ(disk.read(layout::actionScript), "the other run's lines");
    EXPECT_TRUE(launcher.launched.empty());
}

// A run that its script did not end failed: its line, its code (the status the system gave in its
// place, else 1) and its JSON say so, whatever that status.
TEST_F(Session, ARunEndedFromOutsideIsAFailure) {
    const struct {
        std::optional<int> status;
        int code;
        std::string exitCode;  // in the JSON
    } cases[] = {
        {std::nullopt, 1, ""},
        {0, 1, ",\"exitCode\":0"},
        {137, 137, ",\"exitCode\":137"},
    };
    for (const auto& row : cases) {
        Machine machine;
        bundle(machine.disk);
        machine.launcher.exitStatus = row.status;
        machine.launcher.endCause = "cmd.exe was killed (SIGKILL)";
        EXPECT_EQ(machine.run(withJson(lineOf(Command::Install))), row.code);
        EXPECT_EQ(
            machine.console.errors,
            "norvuctl: norvu.bat did not end by its own exit: cmd.exe was killed (SIGKILL).\n");
        EXPECT_EQ(machine.console.output, "{\"action\":\"install\",\"dryRun\":false,\"ran\":true" +
                                              row.exitCode +
                                              ",\"endCause\":\"cmd.exe was killed (SIGKILL)\"}\n");
        EXPECT_FALSE(machine.disk.exists(layout::actionScript));
    }
}

// The script written by the click is not there for Apply: another program's doing, not a write
// that failed.
TEST_F(Session, AScriptTakenAwayBeforeItsRunGives75) {
    bundle(disk);
    disk.failing = {MemoryDisk::Operation::PlainTest};
    EXPECT_EQ(run(withJson(lineOf(Command::Install))), 75);
    const std::string why =
        "install refused: File does not exist. (another program took away norvu.bat after it was "
        "written)";
    EXPECT_EQ(console.errors, "norvuctl: " + why + "\n");
    EXPECT_EQ(console.output, refusedJson("install", 75, why));
    EXPECT_TRUE(launcher.launched.empty());
}

// Another actor claimed a run between this click and its launch.
TEST_F(Session, ALaunchRefusedForAnotherRunGives75) {
    bundle(disk);
    launcher.claimedByAnother = true;
    EXPECT_EQ(run(lineOf(Command::Install)), 75);
    EXPECT_EQ(console.errors,
              "norvuctl: install refused: a run of norvu.bat that a panel or norvuctl started is "
              "still going\n");
    EXPECT_EQ(launcher.launched.size(), 1U);
    EXPECT_TRUE(console.waited.empty());
}

// Another actor holds the installation: refused before anything is looked at or written.
TEST_F(Session, AnInstallationClaimedByAnotherGives75BeforeAnyCheck) {
    running(disk);
    launcher.refusesReserve = true;
    EXPECT_EQ(run(lineOf(Command::Install)), 75);
    EXPECT_TRUE(disk.changes.empty());
    EXPECT_TRUE(launcher.launched.empty());
}

// The claim taken first is the one the launch uses, and it goes at the end whatever happened.
TEST_F(Session, TheInstallationIsClaimedOnceAndGivenUp) {
    bundle(disk);
    launcher.exitStatus = 0;
    EXPECT_EQ(run(lineOf(Command::Install)), 0);
    EXPECT_GE(launcher.reserves, 1);
    EXPECT_GE(launcher.releases, 1);
    EXPECT_EQ(launcher.launched.size(), 1U);
}

// The dry pass before an action walks the installation for links; the real pass an instant later
// takes its answer, rather than walk a tree of many log files a second time, and acts on it.
TEST_F(Session, AnActionWalksTheInstallationForLinksOnce) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link, allowed" : "no link");
        Machine machine;
        running(machine.disk);
        machine.launcher.exitStatus = 0;
        if (link) {
            machine.links.link = "C:\\norvu\\var\\logs\\elsewhere";
        }
        static_cast<void>(machine.run(lineOf(Command::Reset, true, link)));
        EXPECT_EQ(machine.links.walked, std::vector<std::string>{"C:\\norvu"});
        EXPECT_EQ(machine.launcher.launched.size(), 1U);
    }
}

TEST_F(Session, ARunGoingIsToldBeforeTheMissingAdministratorRights) {
    bundle(disk);
    console.isElevated = false;
    launcher.running = true;
    EXPECT_EQ(run(lineOf(Command::Install)), 75);
    EXPECT_TRUE(disk.changes.empty());
}

TEST_F(Session, AnActionWithoutAdministratorRightsTouchesNothing) {
    bundle(disk);
    console.isElevated = false;
    const auto before = disk.entries();

    EXPECT_EQ(run(lineOf(Command::Install)), 77);
    EXPECT_EQ(console.errors,
              "norvuctl: install needs administrator rights: run it from an elevated prompt\n");
    EXPECT_EQ(disk.entries(), before);
    EXPECT_TRUE(disk.changes.empty());
    EXPECT_TRUE(launcher.launched.empty());
}

// The shell's code for a signal, and a system error's code, read as the window's box reads them.
TEST_F(Session, AFailedRunsCodeReadsAsInTheWindow) {
    const struct {
        int status;
        std::string line;
    } cases[] = {
        {130, "norvuctl: norvu.bat ended with exit code 130.\n"},
        {static_cast<int>(0xC000013AU),
         "norvuctl: norvu.bat ended with exit code -1073741510 (0xC000013A).\n"},
    };
    for (const auto& row : cases) {
        Machine machine;
        bundle(machine.disk);
        machine.launcher.exitStatus = row.status;
        EXPECT_EQ(machine.run(lineOf(Command::Install)), row.status);
        EXPECT_EQ(machine.console.errors, row.line);
    }
}

// Whatever the script's own code, a run cut short is said to be, with the signal's code, and its
// script goes as after any run.
TEST_F(Session, AnInterruptedRunGivesTheSignalsCodeAndRemovesTheScript) {
    bundle(disk);
    launcher.exitStatus = 0;
    console.interruption = Interruption{130, "SIGINT"};
    EXPECT_EQ(run(lineOf(Command::Install)), 130);
    EXPECT_EQ(console.errors,
              "norvuctl: install was interrupted by SIGINT; its run of norvu.bat has ended.\n");
    EXPECT_FALSE(disk.exists(layout::actionScript));
}

}  // namespace
}  // namespace norvu
