// What the controller finds on the machine after a run, and how it says so: the action's files
// and the service manager's word, in the box after the run and in the run's report.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "panel/layout.h"
#include "panel/panel_controller.h"
#include "panel/service_status.h"
#include "panel/texts.h"
#include "tests/support/memory_disk.h"
#include "tests/support/recording_doubles.h"

namespace norvu {
namespace {

using testing::ScriptedService;
using testing::Shown;

// What the user wants done, not which button is clicked: Start has no button of its own and is
// reached through Reset on a stopped installation.
enum class Action { Install, Start, Uninstall };

struct OutcomeCase {
    const char* name;
    Action action;
    std::optional<int> exitCode;
    std::vector<const char*> leftOnDisk;  // directories there after the run
    ServiceWord service;
    std::string box;  // empty: no box
    // How the run ended, when not by its own exit; a signal ends cmd.exe.
    RunEnd::Kind kind = RunEnd::Kind::OwnExit;
    int signal = 0;
    std::string signalName = {};
};

// Found by GoogleTest through the argument's namespace; a failing row is then printed by its name
// instead of as raw bytes.
void PrintTo(const OutcomeCase& row, std::ostream* out) {
    *out << row.name;
}

// Builds the service manager's answer for a row. `specific` matters with win32 code 1066:
// word(Stopped, 1066, 42) must read "service-specific error 42", while 1067 is shown by its
// message and its own number.
ServiceWord word(ServiceState state, std::uint32_t win32 = 0, std::uint32_t specific = 0,
                 std::string message = {}, std::string reason = {}) {
    return {state, win32, specific, std::move(message), std::move(reason)};
}

// Starts with a line break because it is appended to a finished box text. It is expected after an
// ordinary nonzero exit, not after exit code 0 or a run ended from outside.
const std::string kept = "\nIts console window keeps its messages until a key is pressed there.";
// The first line of the box when the script reported success but the files or the service say
// otherwise; each row appends its own reasons.
const std::string noEffect =
    "norvu.bat ended with exit code 0, but its action did not take effect.";

class OutcomeFixture : public ::testing::Test {
protected:
    testing::MemoryDisk disk;
    testing::RecordingView view;
    testing::ScriptedDialogs dialogs;
    testing::RecordingLauncher launcher;
    testing::RecordingProgramEnd programEnd;
    testing::ScriptedLinks links;
    ScriptedService service;
    // Declared last because it is handed the members above, which must be built before it and
    // outlive it. The service is passed as a pointer and may be left out, as the last test does.
    PanelController controller{view, dialogs, {disk, disk, launcher, programEnd, links, &service}};
};

// How the run's end reaches the controller: in one call that asks the service manager itself, as
// norvuctl makes it, or as a window makes it, the question asked apart and its answer handed in.
enum class EndForm { AskedWithin, AskedApart };

void PrintTo(EndForm form, std::ostream* out) {
    *out << (form == EndForm::AskedApart ? "asked apart" : "asked within");
}

class RunOutcome : public OutcomeFixture,
                   public ::testing::WithParamInterface<std::tuple<OutcomeCase, EndForm>> {};

using RunOutcomeOfUninstall = OutcomeFixture;

TEST_P(RunOutcome, TheBoxSaysWhatTheMachineShows) {
    const auto& [row, form] = GetParam();
    disk.makeDir(layout::bundleCheckPath);
    switch (row.action) {
        case Action::Install:
            controller.onInstallClick();
            break;
        case Action::Start:
            // Installed and stopped: Reset starts it, with no question.
            disk.makeDir("C:\\norvu\\etc");
            disk.makeDir("C:\\norvu\\var\\logs");
            controller.onResetClick();
            break;
        case Action::Uninstall:
            disk.makeDir("C:\\norvu\\etc");
            controller.onUninstallClick();
            break;
    }
    controller.onApplyClick();
    ASSERT_EQ(launcher.launched.size(), 1U);
    disk.erase("C:\\norvu");
    for (const char* directory : row.leftOnDisk) {
        disk.makeDir(directory);
    }
    const RunEnd end{row.kind, row.exitCode, row.signal, row.signalName,
                     row.kind == RunEnd::Kind::Killed ? "cmd.exe" : ""};
    launcher.end = end;
    service.word = row.service;
    if (form == EndForm::AskedWithin) {
        controller.onRunEnded();
    } else {
        const std::optional<PanelController::ServiceQuestion> question =
            controller.questionAfterRun();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->name, "norvu");
        // Asked apart, the question is all that touches the service manager.
        const ServiceWord answer = question->ask();
        service.word = word(ServiceState::Unknown, 0, 0, {}, "asked a second time");
        controller.onRunEnded(answer);
    }

    EXPECT_EQ(service.asked, std::vector<std::string>{"norvu"});
    std::vector<Shown> boxes;
    if (!row.box.empty()) {
        boxes.push_back({row.box, "Norvu Utility", false});
    }
    EXPECT_EQ(dialogs.shown, boxes);
    ASSERT_TRUE(controller.lastRunReport());
    EXPECT_EQ(controller.lastRunReport()->end, end);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, RunOutcome,
    ::testing::Combine(
        ::testing::Values(
            OutcomeCase{"InstallTookEffect",
                        Action::Install,
                        0,
                        {"C:\\norvu\\etc"},
                        word(ServiceState::Running),
                        ""},
            OutcomeCase{"ServiceStoppedAsItStarted",
                        Action::Install,
                        0,
                        {"C:\\norvu\\etc"},
                        word(ServiceState::Stopped, 1066, 42),
                        noEffect + "\nThe service norvu is stopped: service-specific error 42."},
            OutcomeCase{"InstallFailedAndLeftNothing",
                        Action::Install,
                        1,
                        {},
                        word(ServiceState::Absent),
                        "norvu.bat ended with exit code 1.\nC:\\norvu\\etc is not there: the proxy "
                        "was not installed.\nThe service norvu is not installed." +
                            kept},
            OutcomeCase{
                "ServiceCrashed",
                Action::Start,
                0,
                {"C:\\norvu\\etc"},
                word(ServiceState::Stopped, 1067, 0, "The process terminated unexpectedly."),
                noEffect + "\nThe service norvu is stopped: The process terminated unexpectedly. "
                           "(1067)"},
            OutcomeCase{"StillStarting",
                        Action::Start,
                        0,
                        {"C:\\norvu\\etc"},
                        word(ServiceState::StartPending),
                        noEffect + "\nThe service norvu is start pending."},
            OutcomeCase{"ManagerNotAsked",
                        Action::Start,
                        0,
                        {"C:\\norvu\\etc"},
                        word(ServiceState::Unknown, 0, 0, {}, "no answer"),
                        noEffect +
                            "\nThe service manager could not be asked about the service norvu: no "
                            "answer."},
            OutcomeCase{
                "UninstallTookEffect", Action::Uninstall, 0, {}, word(ServiceState::Absent), ""},
            OutcomeCase{"UninstallLeftTheTree",
                        Action::Uninstall,
                        0,
                        {"C:\\norvu\\etc"},
                        word(ServiceState::Absent),
                        noEffect + "\nC:\\norvu is still there: the uninstall did not remove it."},
            OutcomeCase{"UninstallLeftTheService",
                        Action::Uninstall,
                        0,
                        {},
                        word(ServiceState::Running),
                        noEffect + "\nThe service norvu is still installed (running)."},
            OutcomeCase{
                "ConsoleClosedDuringTheRun",
                Action::Install,
                static_cast<int>(0xC000013AU),
                {"C:\\norvu\\etc"},
                word(ServiceState::Absent),
                "norvu.bat ended with exit code -1073741510 (0xC000013A).\nThe service norvu "
                "is not installed.\nIts console window was closed before norvu.bat ended."},
            // Ended from outside: a failure whatever its status, and its console kept nothing.
            OutcomeCase{"CmdKilled",
                        Action::Install,
                        std::nullopt,
                        {},
                        word(ServiceState::Absent),
                        "norvu.bat did not end by its own exit: cmd.exe was killed (SIGKILL).\n"
                        "C:\\norvu\\etc is not there: the proxy was not installed.\nThe service "
                        "norvu is not installed.",
                        RunEnd::Kind::Killed,
                        9,
                        "KILL"},
            OutcomeCase{"EndedBySignalAfterItsActionTookEffect",
                        Action::Install,
                        0,
                        {"C:\\norvu\\etc"},
                        word(ServiceState::Running),
                        "norvu.bat did not end by its own exit: cmd.exe was ended by SIGTERM.",
                        RunEnd::Kind::Killed,
                        15,
                        "TERM"},
            OutcomeCase{"EndedByASignalWithNoName",
                        Action::Install,
                        162,
                        {"C:\\norvu\\etc"},
                        word(ServiceState::Running),
                        "norvu.bat did not end by its own exit: cmd.exe was ended by signal 34.",
                        RunEnd::Kind::Killed,
                        34},
            OutcomeCase{"ConsoleClosedWithACode",
                        Action::Start,
                        1,
                        {"C:\\norvu\\etc"},
                        word(ServiceState::Running),
                        "norvu.bat did not end by its own exit: cmd.exe ended before the script "
                        "did, without its exit code: its console window was closed, or it was "
                        "killed.",
                        RunEnd::Kind::ConsoleClosed}),
        ::testing::Values(EndForm::AskedWithin, EndForm::AskedApart)),
    [](const ::testing::TestParamInfo<std::tuple<OutcomeCase, EndForm>>& row) {
        return std::string(std::get<0>(row.param).name) +
               (std::get<1>(row.param) == EndForm::AskedApart ? "_AskedApart" : "");
    });

// While the check after a run is asked apart, the run counts as going on: an action click may arm
// Apply, but Apply starts no second run, whose end would overtake the first's; the first run's end
// is then reported as its own.
TEST_F(OutcomeFixture, ApplyDuringTheCheckStartsNoRun) {
    disk.makeDir(layout::bundleCheckPath);
    controller.onInstallClick();
    controller.onApplyClick();
    ASSERT_EQ(launcher.launched.size(), 1U);
    launcher.exitStatus = 3;
    const std::optional<PanelController::ServiceQuestion> question = controller.questionAfterRun();
    ASSERT_TRUE(question);

    controller.onInstallClick();
    ASSERT_TRUE(view[Button::Apply].enabled);
    controller.onApplyClick();
    EXPECT_EQ(launcher.launched.size(), 1U) << "Apply started a run during the last one's check";
    ASSERT_EQ(dialogs.shown.size(), 1U);
    EXPECT_EQ(dialogs.shown[0].prompt, texts::stillRunning);

    disk.makeDir("C:\\norvu\\etc");
    service.word = word(ServiceState::Running);
    controller.onRunEnded(question->ask());
    ASSERT_TRUE(controller.lastRunReport());
    EXPECT_EQ(controller.lastRunReport()->end.exitCode, 3);
    ASSERT_EQ(dialogs.shown.size(), 2U);
    EXPECT_EQ(dialogs.shown[1].prompt, "norvu.bat ended with exit code 3." + kept);

    // Once it has ended, Apply runs again.
    controller.onInstallClick();
    controller.onApplyClick();
    EXPECT_EQ(launcher.launched.size(), 2U);
}

// A C:\norvu that the uninstall left hidden or system is left all the same.
TEST_F(RunOutcomeOfUninstall, AHiddenOrSystemInstallationLeftBehindIsSeen) {
    for (const testing::Attributes attributes :
         {testing::Attributes{.hidden = true}, testing::Attributes{.system = true},
          testing::Attributes{.hidden = true, .system = true, .readOnly = true}}) {
        // One controller serves all three passes, so boxes of an earlier pass would otherwise
        // remain in the list compared below.
        dialogs.shown.clear();
        disk.makeDir("C:\\norvu\\etc");
        controller.onUninstallClick();
        controller.onApplyClick();
        // Takes away the contents but leaves C:\norvu itself, which then gets the attributes; a
        // lookup that skips hidden or system entries would miss it and show no box.
        disk.erase("C:\\norvu\\etc");
        disk.setRaw("C:\\norvu", attributes);
        launcher.exitStatus = 0;
        // The service is gone as it should be, so the leftover folder is the sole reason for the
        // box.
        service.word = word(ServiceState::Absent);
        controller.onRunEnded();
        const Shown leftBehind{
            noEffect + "\nC:\\norvu is still there: the uninstall did not remove it.",
            "Norvu Utility", false};
        EXPECT_EQ(dialogs.shown, std::vector<Shown>{leftBehind});
    }
}

// A controller built without the service manager reports the exit code alone.
TEST(RunOutcomeUnchecked, OnlyTheExitCodeIsReported) {
    testing::MemoryDisk disk;
    testing::RecordingView view;
    testing::ScriptedDialogs dialogs;
    testing::RecordingLauncher launcher;
    testing::RecordingProgramEnd programEnd;
    testing::ScriptedLinks links;
    // The service pointer is left out here, unlike in the fixture.
    PanelController controller{view, dialogs, {disk, disk, launcher, programEnd, links}};
    // C:\norvu\etc is not made at any point, so a controller that checked the outcome would report
    // a failed install despite exit code 0; the empty list below shows that it does not.
    disk.makeDir(layout::bundleCheckPath);
    controller.onInstallClick();
    controller.onApplyClick();
    launcher.exitStatus = 0;
    controller.onRunEnded();
    EXPECT_TRUE(dialogs.shown.empty());
    // The report exists even without a service to ask, and must be there before it is
    // dereferenced.
    ASSERT_TRUE(controller.lastRunReport());
    EXPECT_TRUE(controller.lastRunReport()->shortfalls.empty());
}

}  // namespace
}  // namespace norvu
