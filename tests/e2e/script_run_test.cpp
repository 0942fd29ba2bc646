// The three action scripts as the panel writes them, run by Wine's cmd against the stand-in proxy
// in the test prefix, and the panel's probes of what they leave behind.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "tests/e2e/installation_test.h"
#include "tests/support/button_states.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/pending_action.h"

namespace norvu::testing {
namespace {

using namespace states;

std::vector<std::string> linesOf(const std::string& text) {
    return crLfLines(text);
}

// The pid file holds one decimal number and a line end.
std::string pidIn(const std::string& pidFile) {
    const std::vector<std::string> lines = linesOf(pidFile);
    // Anything other than a single line of digits gives an empty string, for example "12a4" or two
    // lines. Callers assert that the result is not empty before they compare it.
    if (lines.size() != 1 || lines[0].empty() ||
        lines[0].find_first_not_of("0123456789") != std::string::npos) {
        return {};
    }
    return lines[0];
}

// The click only writes the script and Apply launches it. The checks can follow at once because
// the launch returns after the script has ended.
TEST_F(InstallationTest, InstallCopiesTheBundleAndStartsTheService) {
    ASSERT_EQ(view[Button::Install], installOffered);

    controller->onInstallClick();
    EXPECT_TRUE(probe->fileExists(layout::actionScript));
    EXPECT_FALSE(probe->plainTest(layout::actionScript)) << "the pending script is hidden";
    controller->onApplyClick();

    ASSERT_EQ(launcher->launches(), 1);
    EXPECT_TRUE(dialogs.shown.empty());
    ASSERT_EQ(launcher->lastRun().exitCode, 0) << lastOutput();
    // The second path is relative, so it names the bundle in the working directory. Comparing
    // contents also catches a file that was copied only in part.
    for (const char* file : {"sbin\\norvu.exe", "system32\\norvu.dll", "etc\\norvu.conf"}) {
        EXPECT_EQ(sandbox->read(std::string("C:\\norvu\\") + file),
                  sandbox->read(std::string("norvu\\") + file))
            << file;
    }
    EXPECT_EQ(prefix.serviceState(), ServiceState::Running) << lastOutput();
    const std::string pid = pidIn(sandbox->read(layout::pidFile));
    ASSERT_FALSE(pid.empty()) << "pid file: " << sandbox->read(layout::pidFile);
    const std::vector<std::string> log = linesOf(sandbox->read(layout::accessLog));
    ASSERT_EQ(log.size(), 1U);
    // The pid ties the log line to the process that the pid file names, so both must come from the
    // same start.
    EXPECT_NE(log[0].find("pid " + pid), std::string::npos) << log[0];
    EXPECT_EQ(sandbox->read("C:\\norvu\\etc\\norvu.options"), "-D\r\n");

    const ActionButtons installedAndRunning{installWithdrawn, uninstallOffered, resetOn};
    controller->onPointerMoveOverExit();
    EXPECT_EQ(actionButtonsOf(view), installedAndRunning);
    EXPECT_EQ(actionButtonsOf(startUpView()), installedAndRunning);
}

// ---- Reset: the logs are cleared before the service (re)starts, and nothing else is deleted.

struct ResetCase {
    const char* name;
    bool running;      // the service runs when Reset is pressed
    bool logsPresent;  // C:\norvu\var\logs is there
    bool asks;         // Apply asks "Do You Want to Clear Log ?"
};

// One log lies directly in the logs directory, one a level deeper, and one has an upper-case
// extension, so the clearing must reach subdirectories and ignore case.
const std::vector<std::string> oldLogs{
    "C:\\norvu\\var\\logs\\error.log",
    "C:\\norvu\\var\\logs\\rotated\\access.log",
    "C:\\norvu\\var\\logs\\rotated\\CACHE.LOG",
};
const std::string survivorInLogs = "C:\\norvu\\var\\logs\\keep.txt";
// Log files that no reset may touch: on drive C: beside and above the logs, and in the working
// directory, including a copy of the logs' own relative path.
const std::vector<std::string> decoys{
    "C:\\decoy.log",
    "C:\\norvu\\decoy.log",
    "C:\\norvu\\var\\decoy.log",
    "C:\\norvu\\sbin\\decoy.log",
    "C:\\norvu-e2e-decoys\\deep\\decoy.log",
    "decoy.log",
    "norvu\\decoy.log",
    "norvu\\var\\logs\\decoy.log",
};

// GoogleTest calls this overload to print a row in its messages; without it the struct would
// appear as raw bytes.
void PrintTo(const ResetCase& row, std::ostream* out) {
    *out << row.name;
}

class ResetScript : public InstallationTest, public ::testing::WithParamInterface<ResetCase> {
protected:
    // These two lie outside C:\norvu, so removing the installation would leave them on the drive
    // for later tests. GoogleTest runs this even when the test body stopped at a failed assertion.
    void TearDown() override {
        sandbox->remove("C:\\decoy.log");
        sandbox->remove("C:\\norvu-e2e-decoys");
    }
};

TEST_P(ResetScript, ClearsTheLogsOnlyAndStartsTheService) {
    const ResetCase& c = GetParam();
    // A failed ASSERT inside install() returns only from install(); this macro ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(install());
    if (!c.running) {
        ASSERT_TRUE(prefix.stopService());
        ASSERT_FALSE(sandbox->exists(layout::pidFile))
            << "the stopped service removes its pid file";
    }
    if (c.logsPresent) {
        for (const std::string& log : oldLogs) {
            sandbox->makeFile(log, "old\r\n");
        }
        sandbox->makeFile(survivorInLogs, "not a log\r\n");
        // With this extra line the log holds more than the install's own entry. A reset that
        // merely appended would leave three lines, where the check at the end accepts one.
        sandbox->makeFile(layout::accessLog,
                          sandbox->read(layout::accessLog) + "an earlier start\r\n");
    } else {
        sandbox->remove("C:\\norvu\\var\\logs");
    }
    for (const std::string& decoy : decoys) {
        sandbox->makeFile(decoy, "decoy\r\n");
    }
    const std::string oldPid = pidIn(sandbox->read(layout::pidFile));

    controller->onResetClick();
    // The running service decides the action, not the logs: ProxyStopped has logs to clear, yet it
    // gets "start" and no question.
    EXPECT_EQ(actionText(controller->action()), c.asks ? "reset" : "start");
    dialogs.answers = {true};
    // Taken after the click has written the script and the decoys are in place, so the difference
    // between the snapshots comes from Apply alone.
    const Sandbox::Snapshot before = sandbox->snapshot();
    controller->onApplyClick();
    const Sandbox::Snapshot after = sandbox->snapshot();

    EXPECT_EQ(dialogs.shown.size(), c.asks ? 1U : 0U);
    // The first launch was the install, the second is this reset.
    ASSERT_EQ(launcher->launches(), 2);
    EXPECT_EQ(launcher->lastRun().exitCode, 0) << lastOutput();
    // The access log is deleted too but is missing from this set, because the restarted service
    // creates it again and it is present in both snapshots.
    std::set<std::string> cleared;
    if (c.logsPresent) {
        for (const std::string& log : oldLogs) {
            cleared.insert(sandbox->native(log));
        }
    }
    // Equality covers the decoys as well: one that vanished would be an extra entry. With no logs
    // directory the set is empty, so nothing at all may disappear.
    EXPECT_EQ(Sandbox::goneFiles(before, after), cleared) << lastOutput();
    if (c.logsPresent) {
        EXPECT_TRUE(sandbox->exists(survivorInLogs));
    }

    EXPECT_EQ(prefix.serviceState(), ServiceState::Running) << lastOutput();
    const std::string pid = pidIn(sandbox->read(layout::pidFile));
    ASSERT_FALSE(pid.empty()) << "pid file: " << sandbox->read(layout::pidFile);
    // After a stop there was no pid file and oldPid is empty, so this comparison matters only when
    // the service was running.
    EXPECT_NE(pid, oldPid);
    // The access log was deleted before the new start wrote its line, and only that line.
    const std::vector<std::string> log = linesOf(sandbox->read(layout::accessLog));
    ASSERT_EQ(log.size(), 1U) << sandbox->read(layout::accessLog);
    EXPECT_NE(log[0].find("pid " + pid), std::string::npos) << log[0];
}

INSTANTIATE_TEST_SUITE_P(Variants, ResetScript,
                         ::testing::Values(ResetCase{"ProxyRunning", true, true, true},
                                           ResetCase{"ProxyStopped", false, true, false},
                                           ResetCase{"LogsDirectoryMissing", false, false, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Uninstall

class UninstallScript : public InstallationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UninstallScript, RemovesTheServiceAndTheInstallation) {
    const bool running = GetParam();
    ASSERT_NO_FATAL_FAILURE(install());
    controller->onPointerMoveOverExit();  // enables `reset`, which a later refresh leaves enabled
    if (!running) {
        ASSERT_TRUE(prefix.stopService());
        // The reset button changes to its start state only on a refresh, so the stop needs a
        // second pointer move before the state is recorded.
        controller->onPointerMoveOverExit();
    }
    const ButtonState resetBefore = view[Button::Reset];
    ASSERT_EQ(resetBefore, (running ? resetOn : startOn));

    controller->onUninstallClick();
    controller->onApplyClick();

    ASSERT_EQ(launcher->lastRun().exitCode, 0) << lastOutput();
    EXPECT_EQ(prefix.serviceState(), ServiceState::Absent) << lastOutput();
    EXPECT_FALSE(sandbox->exists("C:\\norvu")) << lastOutput();
    EXPECT_TRUE(sandbox->exists("norvu\\sbin\\norvu.exe"))
        << "the bundle stays in the working directory";

    controller->onPointerMoveOverExit();
    // The open view keeps the reset state it had before the uninstall, while a view that starts up
    // now has reset off.
    EXPECT_EQ(actionButtonsOf(view),
              (ActionButtons{installOffered, uninstallWithdrawn, resetBefore}));
    EXPECT_EQ(actionButtonsOf(startUpView()),
              (ActionButtons{installOffered, uninstallWithdrawn, resetOff}));
}

// Bool() supplies false and then true, which become the test name endings Stopped and Running.
INSTANTIATE_TEST_SUITE_P(Service, UninstallScript, ::testing::Bool(), [](const auto& row) {
    return std::string(row.param ? "Running" : "Stopped");
});

}  // namespace
}  // namespace norvu::testing
