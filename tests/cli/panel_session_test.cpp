// norvuctl's session over the in-memory disk: what status prints, and for each action what runs,
// what is refused with which exit code and line, and that norvu.bat is gone afterwards.
#include "panel_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "layout.h"
#include "memory_disk.h"
#include "recording_doubles.h"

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
    std::optional<std::string> enterDirectory(const std::string& /*directory*/) override {
        return std::nullopt;
    }
    [[nodiscard]] bool elevated() const override { return isElevated; }
    std::optional<Interruption> waitForRunEnd(std::intptr_t waitable) override {
        waited.push_back(waitable);
        if (whileWaiting) {
            whileWaiting();
        }
        return interruption;
    }

    std::string output;
    std::string errors;
    bool isElevated = true;
    std::vector<std::intptr_t> waited;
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

CommandLine lineOf(Command command, bool yes = false, bool allowLinks = false, bool json = false) {
    CommandLine line;
    line.command = command;
    line.yes = yes;
    line.allowLinks = allowLinks;
    line.json = json;
    return line;
}

class Session : public ::testing::Test {
protected:
    int run(const CommandLine& line) {
        return runPanelSession(line, console, {disk, disk, launcher, links});
    }

    MemoryDisk disk;
    RecordingLauncher launcher;
    ScriptedLinks links;
    RecordingConsole console;
};

// ---- status

struct StatusCase {
    const char* name;
    std::function<void(MemoryDisk&)> setUp;
    std::string text;
    std::string json;
};

void PrintTo(const StatusCase& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<StatusCase> statusCases = {
    {"NothingInstalled", [](MemoryDisk&) {},
     "installed: no\nrunning: no\nhas run: no\noffered: install\n",
     "{\"installed\":false,\"running\":false,\"hasRun\":false,\"offered\":[\"install\"],"
     "\"resetCaption\":\"Reset\"}\n"},
    {"InstalledNeverRun", installed,
     "installed: yes\nrunning: no\nhas run: no\noffered: reset (Start), uninstall\n",
     "{\"installed\":true,\"running\":false,\"hasRun\":false,\"offered\":[\"reset\","
     "\"uninstall\"],\"resetCaption\":\"Start\"}\n"},
    {"Running", running,
     "installed: yes\nrunning: yes\nhas run: yes\noffered: reset (Reset), uninstall\n",
     "{\"installed\":true,\"running\":true,\"hasRun\":true,\"offered\":[\"reset\",\"uninstall\"],"
     "\"resetCaption\":\"Reset\"}\n"},
    {"Stopped", stopped,
     "installed: yes\nrunning: no\nhas run: yes\noffered: reset (Start), uninstall\n",
     "{\"installed\":true,\"running\":false,\"hasRun\":true,\"offered\":[\"reset\",\"uninstall\"],"
     "\"resetCaption\":\"Start\"}\n"},
    // A hidden pid file is no pid file, as in the window.
    {"HiddenPidFile",
     [](MemoryDisk& disk) {
         running(disk);
         disk.setRaw(layout::pidFile, {.hidden = true});
     },
     "installed: yes\nrunning: no\nhas run: yes\noffered: reset (Start), uninstall\n",
     "{\"installed\":true,\"running\":false,\"hasRun\":true,\"offered\":[\"reset\",\"uninstall\"],"
     "\"resetCaption\":\"Start\"}\n"},
};

class Status : public Session, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Status, PrintsWhatTheProbesFindAndChangesNothing) {
    const StatusCase& row = GetParam();
    row.setUp(disk);
    disk.makeFile(layout::actionScript, "left by a run");
    console.isElevated = false;  // status is for anyone
    const auto before = disk.entries();

    EXPECT_EQ(run(lineOf(Command::Status)), 0);
    EXPECT_EQ(console.output, row.text);
    EXPECT_EQ(run(lineOf(Command::Status, false, false, true)), 0);
    EXPECT_EQ(console.output, row.text + row.json);

    EXPECT_EQ(console.errors, "");
    EXPECT_EQ(disk.entries(), before);
    EXPECT_TRUE(disk.changes.empty());
    EXPECT_TRUE(launcher.launched.empty());
}

INSTANTIATE_TEST_SUITE_P(States, Status, ::testing::ValuesIn(statusCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- actions

struct ActionCase {
    const char* name;
    CommandLine line;
    std::function<void(MemoryDisk&, RecordingLauncher&, ScriptedLinks&)> setUp;
    int code;
    std::string errors;
    bool launched;
};

void PrintTo(const ActionCase& row, std::ostream* out) {
    *out << row.name;
}

const char* const linkLine =
    "norvuctl: reset refused: C:\\norvu\\var\\logs\\old is a link. norvu.bat may delete or "
    "overwrite what it points to. Give --allow-links to run it anyway.\n";

const std::vector<ActionCase> actionCases = {
    {"InstallRuns", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         bundle(disk);
         launcher.exitStatus = 0;
     },
     0, "", true},
    {"AFailedScriptGivesItsExitCode", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         bundle(disk);
         launcher.exitStatus = 3;
     },
     3, "norvuctl: norvu.bat ended with exit code 3.\n", true},
    {"ResetWithYesWhileRunning", lineOf(Command::Reset, true),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         running(disk);
         launcher.exitStatus = 0;
     },
     0, "", true},
    // Start: the window asks nothing, so neither does norvuctl.
    {"ResetOfAStoppedProxyNeedsNoYes", lineOf(Command::Reset),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         stopped(disk);
         launcher.exitStatus = 0;
     },
     0, "", true},
    {"UninstallRuns", lineOf(Command::Uninstall),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         stopped(disk);
         launcher.exitStatus = 0;
     },
     0, "", true},
    {"InstallWhenInstalledIsNotOffered", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) {
         bundle(disk);
         running(disk);
     },
     69, "norvuctl: install is not offered now: the proxy is installed\n", false},
    {"ResetBeforeInstallIsNotOffered", lineOf(Command::Reset, true),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) { bundle(disk); }, 69,
     "norvuctl: reset is not offered now: the proxy is not installed\n", false},
    {"UninstallBeforeInstallIsNotOffered", lineOf(Command::Uninstall),
     [](MemoryDisk&, RecordingLauncher&, ScriptedLinks&) {}, 69,
     "norvuctl: uninstall is not offered now: the proxy is not installed\n", false},
    {"ResetWhileRunningWithoutYes", lineOf(Command::Reset, false, true),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) { running(disk); }, 78,
     "norvuctl: reset refused: it clears the logs of the running proxy (Do You Want to Clear Log "
     "?): give --yes to go ahead\n",
     false},
    {"ALinkWithoutAllowLinks", lineOf(Command::Reset, true),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks& links) {
         running(disk);
         links.link = "C:\\norvu\\var\\logs\\old";
     },
     78, linkLine, false},
    {"ALinkAllowed", lineOf(Command::Reset, true, true),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks& links) {
         running(disk);
         links.link = "C:\\norvu\\var\\logs\\old";
         launcher.exitStatus = 0;
     },
     0, "", true},
    {"AnotherRunIsGoing", lineOf(Command::Uninstall),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         stopped(disk);
         launcher.running = true;
     },
     75,
     "norvuctl: uninstall refused: a run of norvu.bat that a panel or norvuctl started in this "
     "folder is still going\n",
     false},
    {"NoBundle", lineOf(Command::Install), [](MemoryDisk&, RecordingLauncher&, ScriptedLinks&) {},
     66,
     "norvuctl: install refused: Installation Directory Not Found. (there is no norvu\\sbin in the "
     "working directory)\n",
     false},
    {"TheScriptCannotBeWritten", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) {
         bundle(disk);
         disk.failing = {MemoryDisk::Operation::Write};
     },
     73,
     "norvuctl: install failed: norvu.bat could not be written, or was replaced before it ran "
     "(File does not exist.)\n",
     false},
    {"TheScriptCannotBeStarted", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         bundle(disk);
         launcher.failure = "wine was not found on PATH.";
     },
     71, "norvuctl: install failed: Could not start norvu.bat. wine was not found on PATH.\n",
     true},
};

class Action : public Session, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(Action, RunsOrIsRefusedWithItsCodeAndLeavesNoScript) {
    const ActionCase& row = GetParam();
    row.setUp(disk, launcher, links);
    bool scriptWhileRunning = false;
    console.whileWaiting = [&] { scriptWhileRunning = disk.exists(layout::actionScript); };

    EXPECT_EQ(run(row.line), row.code);
    EXPECT_EQ(console.errors, row.errors);
    EXPECT_EQ(console.output, "");
    EXPECT_EQ(launcher.launched.size(), row.launched ? 1U : 0U);
    if (row.launched && row.line.command != Command::Install) {
        EXPECT_EQ(links.walked, std::vector<std::string>{"C:\\norvu"});
    }
    const bool ran = row.launched && launcher.failure.empty();
    EXPECT_EQ(console.waited, ran ? std::vector<std::intptr_t>{1} : std::vector<std::intptr_t>{});
    EXPECT_EQ(scriptWhileRunning, ran) << "the run reads its script until it ends";
    EXPECT_FALSE(disk.exists(layout::actionScript)) << "norvu.bat is removed afterwards";
}

INSTANTIATE_TEST_SUITE_P(Cases, Action, ::testing::ValuesIn(actionCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Session, TheScriptOfAnotherRunStaysInPlace) {
    stopped(disk);
    disk.makeFile(layout::actionScript, "the other run's lines");
    launcher.running = true;

    EXPECT_EQ(run(lineOf(Command::Reset)), 75);
    EXPECT_EQ(disk.read(layout::actionScript), "the other run's lines");
    EXPECT_TRUE(launcher.launched.empty());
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

TEST_F(Session, ARunEndedByASignalGivesTheShellsCodeForIt) {
    bundle(disk);
    launcher.exitStatus = 130;
    EXPECT_EQ(run(lineOf(Command::Install)), 130);
    EXPECT_EQ(console.errors, "norvuctl: norvu.bat ended with exit code 130.\n");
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
