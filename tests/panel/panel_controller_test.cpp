// The controller's state tables over an in-memory disk: no operating system below it. The real
// disk is the platform tests', the bad-input battery's and the end-to-end tests' business.

#include "panel/panel_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "panel/texts.h"
#include "tests/panel/controller_fixture.h"
#include "tests/support/button_states.h"
#include "tests/support/clicks.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/memory_disk.h"
#include "tests/support/pending_action.h"
#include "tests/support/recording_doubles.h"

namespace norvu {
namespace {

using testing::actionText;
using testing::ButtonState;
using testing::Click;
using testing::click;
using testing::golden;
using testing::MemoryDisk;
using testing::nameOf;
using testing::RecordingLauncher;
using testing::RecordingProgramEnd;
using testing::RecordingView;
using testing::ScriptedDialogs;
using testing::Shown;
using Operation = MemoryDisk::Operation;
using namespace testing::states;

// The last member tells a plain box, false, from a question, true.
const Shown noScriptBox{std::string(texts::noScript), std::string(texts::applicationTitle), false};
const Shown stillRunningBox{std::string(texts::stillRunning), std::string(texts::applicationTitle),
                            false};
const Shown clearLogQuestion{std::string(texts::confirmPrompt), std::string(texts::confirmTitle),
                             true};

// The disk situations the tables start from.
void bundle(MemoryDisk& disk) {
    // Without this directory an Install click is refused and writes no script.
    disk.makeDir("norvu\\sbin");
}
// Installed but stopped: there is no pid file, so a Reset click on this disk prepares a start.
void installed(MemoryDisk& disk) {
    disk.makeDir("C:\\norvu\\etc");
    disk.makeDir("C:\\norvu\\var\\logs");
}
// The pid file turns the start into a reset. The access log is what the refresh goes by when it
// chooses between Install and Uninstall, whereas onLoad goes by the etc marker.
void running(MemoryDisk& disk) {
    installed(disk);
    disk.makeFile(layout::pidFile, "42");
    disk.makeFile(layout::accessLog, "ran");
}

using Panel = testing::ControllerFixture;

// Names a table's row after its `name` member.
template <typename Row>
std::string rowName(const ::testing::TestParamInfo<Row>& row) {
    // gtest builds the test's name from this, so row names must be unique within a table and hold
    // only letters, digits and underscores.
    return row.param.name;
}

// ---- Start-up states and the refresh

struct LoadCase {
    const char* name;
    std::function<void(MemoryDisk&)> disk;
    ActionButtons buttons;
};

// Without a printer gtest would dump the row's raw bytes, pointers included, in its messages.
void PrintTo(const LoadCase& row, std::ostream* out) {
    *out << row.name;
}

class Load : public Panel, public ::testing::WithParamInterface<LoadCase> {};

// The disk is arranged before onLoad, which reads it once to choose the states.
TEST_P(Load, SetsTheStartUpStates) {
    GetParam().disk(disk);
    controller.onLoad();
    EXPECT_EQ(actionButtonsOf(view), GetParam().buttons);
    EXPECT_EQ(view[Button::Apply], applyDisarmed);
    EXPECT_EQ(view[Button::Exit], exitOffered);
}

INSTANTIATE_TEST_SUITE_P(
    Situations, Load,
    ::testing::Values(LoadCase{"NothingInstalled",
                               [](MemoryDisk&) {},
                               {installOffered, uninstallWithdrawn, resetOff}},
                      LoadCase{"InstalledStopped",
                               [](MemoryDisk& d) { d.makeDir("C:\\norvu\\etc"); },
                               {installWithdrawn, uninstallOffered, startOn}},
                      LoadCase{"InstalledRunning",
                               [](MemoryDisk& d) {
                                   // The marker decides between Install and Uninstall, and the pid
                                   // file between "Start" and "Reset". There is no access log
                                   // here, and loading does not need one.
                                   d.makeDir("C:\\norvu\\etc");
                                   d.makeFile(layout::pidFile);
                               },
                               {installWithdrawn, uninstallOffered, resetOn}},
                      LoadCase{"MarkerIsARegularFile",
                               [](MemoryDisk& d) {
                                   // Whatever bears the marker's name counts as an installation, a
                                   // file as much as a directory.
                                   d.makeFile("C:\\norvu\\etc");
                                   d.makeFile(layout::pidFile);
                               },
                               {installWithdrawn, uninstallOffered, resetOn}},
                      LoadCase{"MarkerInAnotherCase",
                               [](MemoryDisk& d) { d.makeDir("C:\\NORVU\\Etc"); },
                               {installWithdrawn, uninstallOffered, startOn}},
                      LoadCase{"HiddenMarkerIsAbsent",
                               [](MemoryDisk& d) {
                                   d.makeDir("C:\\norvu\\etc");
                                   // The hidden mark alone makes the expected buttons those of an
                                   // empty disk, with Reset disabled.
                                   d.setRaw("C:\\norvu\\etc", {.hidden = true});
                               },
                               {installOffered, uninstallWithdrawn, resetOff}},
                      LoadCase{"HiddenPidFileIsAbsent",
                               [](MemoryDisk& d) {
                                   d.makeDir("C:\\norvu\\etc");
                                   d.makeFile(layout::pidFile);
                                   // The marker is still visible, so the installation counts, but
                                   // it is taken as stopped.
                                   d.setRaw(layout::pidFile, {.hidden = true});
                               },
                               {installWithdrawn, uninstallOffered, startOn}},
                      LoadCase{"SystemPidFileIsAbsent",
                               [](MemoryDisk& d) {
                                   d.makeDir("C:\\norvu\\etc");
                                   d.makeFile(layout::pidFile);
                                   d.setRaw(layout::pidFile, {.system = true});
                               },
                               {installWithdrawn, uninstallOffered, startOn}},
                      LoadCase{"ReadOnlyPidFileCounts",
                               [](MemoryDisk& d) {
                                   d.makeDir("C:\\norvu\\etc");
                                   d.makeFile(layout::pidFile);
                                   // Read-only, unlike hidden and system, does not take a file out
                                   // of sight, so the service still counts as running.
                                   d.setRaw(layout::pidFile, {.readOnly = true});
                               },
                               {installWithdrawn, uninstallOffered, resetOn}},
                      // A probe that cannot look finds nothing.
                      LoadCase{"FailingProbeFindsNothing",
                               [](MemoryDisk& d) {
                                   running(d);
                                   // The disk holds a running installation, yet the buttons match
                                   // the NothingInstalled row: a failed probe is read as "not
                                   // there", not as an error.
                                   d.failing = {Operation::DirectoryTest, Operation::PlainTest};
                               },
                               {installOffered, uninstallWithdrawn, resetOff}}),
    rowName<LoadCase>);

struct RefreshCase {
    const char* name;
    // Needed because a refresh may keep part or all of what the button had. From resetOff, for
    // example, a stopped installation gives startOff: the caption changes and the disabled state
    // stays.
    ButtonState resetBefore;
    std::function<void(MemoryDisk&)> disk;
    ActionButtons buttons;
};

void PrintTo(const RefreshCase& row, std::ostream* out) {
    *out << row.name;
}

class Refresh : public Panel, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(Refresh, FollowsTheDisk) {
    // A refresh happens only while Apply is disabled. onLoad, which would disarm it, is not called
    // here, so the test does it by hand.
    view.buttons[Button::Apply].enabled = false;
    view.buttons[Button::Reset] = GetParam().resetBefore;
    GetParam().disk(disk);
    controller.onPointerMoveOverExit();
    EXPECT_EQ(actionButtonsOf(view), GetParam().buttons);
}

// The end of a run refreshes by itself, as a pointer move over Exit would, quirks included.
TEST_P(Refresh, RunsOnceByItselfWhenTheRunEnds) {
    // Uninstall needs neither a bundle nor an answer to a question, which makes it the shortest
    // way to a launched run.
    controller.onUninstallClick();
    controller.onApplyClick();
    // If no run is being watched, the end reported below would belong to nothing, so the test
    // stops here.
    ASSERT_EQ(view.watched.size(), 1U);
    // Set after the clicks, so that the refresh finds exactly this state whatever the clicks did
    // to the buttons. The row's disk comes late for the same reason: it stands for what the run
    // left.
    view.buttons[Button::Reset] = GetParam().resetBefore;
    GetParam().disk(disk);
    controller.onRunEnded();
    EXPECT_EQ(actionButtonsOf(view), GetParam().buttons);
}

INSTANTIATE_TEST_SUITE_P(
    Situations, Refresh,
    ::testing::Values(
        // Without the installed marker `reset` keeps exactly what it had.
        RefreshCase{"NothingThere",
                    startOn,
                    [](MemoryDisk&) {},
                    {installOffered, uninstallWithdrawn, startOn}},
        RefreshCase{"AccessLogWithoutMarker",
                    resetOff,
                    [](MemoryDisk& d) { d.makeFile(layout::accessLog); },
                    {installWithdrawn, uninstallOffered, resetOff}},
        RefreshCase{"RunningEnablesReset",
                    startOff,
                    [](MemoryDisk& d) {
                        // Starts from startOff and ends at resetOn, so a running service changes
                        // both the caption and the enabled state.
                        d.makeDir("C:\\norvu\\etc");
                        d.makeFile(layout::accessLog);
                        d.makeFile(layout::pidFile);
                    },
                    {installWithdrawn, uninstallOffered, resetOn}},
        // "Start" is shown but a disabled button is not enabled by it.
        RefreshCase{"StoppedKeepsDisabledReset",
                    resetOff,
                    [](MemoryDisk& d) {
                        // Marker and log without a pid file: installed, has run before, and is now
                        // stopped.
                        d.makeDir("C:\\norvu\\etc");
                        d.makeFile(layout::accessLog);
                    },
                    {installWithdrawn, uninstallOffered, startOff}},
        // The install judged by the marker, never run: Install is offered next to "Start".
        RefreshCase{"InstalledNeverRun",
                    resetOn,
                    [](MemoryDisk& d) { d.makeDir("C:\\norvu\\etc"); },
                    {installOffered, uninstallWithdrawn, startOn}},
        RefreshCase{"HiddenAccessLogIsAbsent",
                    resetOff,
                    [](MemoryDisk& d) {
                        d.makeFile(layout::accessLog);
                        // With its log hidden the disk looks as if nothing was ever there: Install
                        // is offered and Reset is left as it was.
                        d.setRaw(layout::accessLog, {.hidden = true});
                    },
                    {installOffered, uninstallWithdrawn, resetOff}},
        RefreshCase{"SystemAccessLogIsAbsent",
                    resetOff,
                    [](MemoryDisk& d) {
                        d.makeFile(layout::accessLog);
                        d.setRaw(layout::accessLog, {.system = true});
                    },
                    {installOffered, uninstallWithdrawn, resetOff}}),
    rowName<RefreshCase>);

TEST_F(Panel, RefreshChangesTheFourButtonsInTheirOrderThenReset) {
    running(disk);
    view.buttons[Button::Apply].enabled = false;
    controller.onPointerMoveOverExit();
    // Compares the whole list, so an extra call, a missing one or a changed order fails. Disabling
    // comes before hiding, and the Reset caption before its enabling.
    EXPECT_EQ(view.calls, (std::vector<std::string>{
                              "setEnabled(install, false)",
                              "setVisible(install, false)",
                              "setEnabled(uninstall, true)",
                              "setVisible(uninstall, true)",
                              "setCaption(reset, Reset)",
                              "setEnabled(reset, true)",
                          }));
}

TEST_F(Panel, RefreshWhileApplyIsEnabledChangesNothing) {
    running(disk);
    controller.onLoad();
    // Armed by hand, so that no action click touches the other buttons first.
    view.buttons[Button::Apply].enabled = true;
    // With the installation gone a refresh would have to offer Install again, so an empty call
    // list really shows that none took place.
    disk.erase("C:\\norvu");
    // Drops the calls made by onLoad, which would otherwise be counted below.
    view.calls.clear();
    controller.onPointerMoveOverExit();
    EXPECT_EQ(view.calls, std::vector<std::string>{});
}

// Reset, Apply, Yes: the logs are gone and the service not yet back while the run goes on; a
// pointer passing over Exit then shows nothing of it, and the run's end shows what it left.
TEST_F(Panel, RefreshWaitsForTheRunToEnd) {
    running(disk);
    controller.onLoad();
    controller.onResetClick();
    // Apply asks about clearing the log after a Reset; without this Yes nothing would be launched
    // and there would be no run to wait for.
    dialogs.answers = {true};
    controller.onApplyClick();
    ASSERT_EQ(view.watched.size(), 1U);
    disk.erase("C:\\norvu\\var\\logs");
    view.calls.clear();
    controller.onPointerMoveOverExit();
    EXPECT_EQ(view.calls, std::vector<std::string>{}) << "no refresh while the run goes on";

    disk.makeFile(layout::accessLog, "ran");
    // The service is back under a new process number. Only the file's presence matters to the
    // buttons.
    disk.makeFile(layout::pidFile, "43");
    controller.onRunEnded();
    EXPECT_EQ(actionButtonsOf(view), (ActionButtons{installWithdrawn, uninstallOffered, resetOn}));
    // From now on the pointer moves refresh again.
    disk.erase(layout::pidFile);
    // The pid file is gone, so the caption turns to "Start". The button stays enabled because the
    // refresh at the run's end had enabled it, which gives startOn and not startOff.
    controller.onPointerMoveOverExit();
    EXPECT_EQ(view[Button::Reset], startOn);
}

// Woken while the run still goes on, as when the one process it started was killed and its script
// runs on: no refresh, no box and no report, and the run is watched again; its real end reports.
TEST_F(Panel, AWakeWhileTheRunGoesOnIsNoEnd) {
    controller.onUninstallClick();
    controller.onApplyClick();
    ASSERT_EQ(view.watched.size(), 1U);
    launcher.running = true;
    view.calls.clear();
    controller.onRunEnded();
    EXPECT_EQ(view.watched, (std::vector<std::intptr_t>{1, 1})) << "the same run watched again";
    controller.onPointerMoveOverExit();
    EXPECT_EQ(view.calls, std::vector<std::string>{"watchRunEnd(1)"}) << "the refresh waits";
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(controller.lastRunReport());

    launcher.running = false;
    launcher.end = RunEnd::of(RunEnd::Kind::OwnExit, 3);
    controller.onRunEnded();
    ASSERT_TRUE(controller.lastRunReport());
    EXPECT_EQ(controller.lastRunReport()->end.exitCode, 3);
    EXPECT_EQ(dialogs.shown.size(), 1U);
    EXPECT_EQ(view.watched.size(), 2U);
}

// A click that came between the run's end and its event armed Apply: the refresh stays suspended.
TEST_F(Panel, RunEndChangesNothingWhileApplyIsArmed) {
    controller.onUninstallClick();
    controller.onApplyClick();
    // Placed after the launch so that a refresh at the run's end would have buttons to change. On
    // an unchanged disk the empty list would prove less.
    running(disk);
    // This click is accepted because the launcher no longer reports a run, although the controller
    // has not yet been told of the end. It arms Apply again.
    controller.onResetClick();
    view.calls.clear();
    controller.onRunEnded();
    EXPECT_EQ(view.calls, std::vector<std::string>{});
}

// Without a run to wait for, nothing suspends the refresh.
TEST_F(Panel, ALaunchThatFailedLeavesTheRefreshOn) {
    // Makes the launch report a failure with this reason instead of starting a run. No end of run
    // will follow, so a refresh that waited for one would stay off for good.
    launcher.failure = "no interpreter";
    controller.onUninstallClick();
    controller.onApplyClick();
    running(disk);
    controller.onPointerMoveOverExit();
    EXPECT_EQ(actionButtonsOf(view), (ActionButtons{installWithdrawn, uninstallOffered, resetOn}));
}

TEST_F(Panel, EachRefreshSeesTheDiskAfresh) {
    controller.onLoad();
    // With no access log on the disk yet, Install is offered.
    controller.onPointerMoveOverExit();
    EXPECT_EQ(view[Button::Install], installOffered);
    running(disk);
    controller.onPointerMoveOverExit();
    EXPECT_EQ(view[Button::Uninstall], uninstallOffered);
    EXPECT_EQ(view[Button::Reset], resetOn);
    disk.erase(layout::pidFile);
    // Only the pid file was removed, so Uninstall stays and Reset becomes an enabled "Start".
    controller.onPointerMoveOverExit();
    EXPECT_EQ(view[Button::Reset], startOn);
}

// ---- The action clicks

struct ActionCase {
    const char* name;
    std::function<void(MemoryDisk&)> disk;
    // Made in order with no Apply between them, so a later click meets the script and pending
    // action of the earlier one.
    std::vector<Click> clicks;
    const char* script;  // the golden script left at "norvu.bat"
    // The pending action as text; empty when no Reset click has set one.
    const char* action;
    std::vector<Button> disabled;  // buttons the clicks disabled, besides Apply being enabled
};

void PrintTo(const ActionCase& row, std::ostream* out) {
    *out << row.name;
}

class Actions : public Panel, public ::testing::WithParamInterface<ActionCase> {};

// onLoad is not called, so the buttons keep the view's own starting state except where a click
// disables them. That is why the StartWhileStopped row still expects the caption "Reset": a click
// does not change captions.
TEST_P(Actions, WriteTheHiddenScriptAndArmApply) {
    const ActionCase& c = GetParam();
    c.disk(disk);
    for (const Click each : c.clicks) {
        click(controller, each);
    }
    EXPECT_EQ(script(), golden(c.script));
    // Passes only if hidden is the single mark, so the row with a leftover script also shows that
    // its system and read-only marks are gone.
    EXPECT_TRUE(scriptHidden());
    EXPECT_EQ(actionText(controller.action()), c.action);
    EXPECT_EQ(view[Button::Apply], applyArmed);
    const std::vector<std::pair<Button, const char*>> captions = {
        {Button::Install, "Install"}, {Button::Uninstall, "Uninstall"}, {Button::Reset, "Reset"}};
    // Goes through all three action buttons and not just the listed ones, so a button disabled by
    // mistake fails as well.
    for (const auto& [button, caption] : captions) {
        const bool disabled =
            std::find(c.disabled.begin(), c.disabled.end(), button) != c.disabled.end();
        EXPECT_EQ(view[button], (ButtonState{caption, !disabled, true})) << nameOf(button);
    }
    // A click that wrote its script leaves no message in the status.
    EXPECT_EQ(view.status, "");
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, Actions,
    ::testing::Values(
        ActionCase{"Install", bundle, {Click::Install}, "Install", "", {Button::Install}},
        ActionCase{"ResetWithoutVariableData",
                   [](MemoryDisk&) {},
                   {Click::Reset},
                   "ResetWithoutVariableData",
                   "reset",
                   {Button::Uninstall}},
        ActionCase{"ResetWhileRunning",
                   running,
                   {Click::Reset},
                   "ResetWhileRunning",
                   "reset",
                   {Button::Uninstall}},
        ActionCase{"StartWhileStopped",
                   installed,
                   {Click::Reset},
                   "StartWhileStopped",
                   "start",
                   {Button::Uninstall}},
        ActionCase{"Uninstall",
                   [](MemoryDisk&) {},
                   {Click::Uninstall},
                   "Uninstall",
                   "",
                   {Button::Uninstall}},
        // Only Reset sets the pending action; a later Install keeps it.
        ActionCase{"ResetThenInstallKeepsReset",
                   bundle,
                   {Click::Reset, Click::Install},
                   "Install",
                   "reset",
                   {Button::Install, Button::Uninstall}},
        ActionCase{"StartThenInstallKeepsStart",
                   [](MemoryDisk& d) {
                       // The bundle lets the Install click through. The installation without a pid
                       // file makes the Reset click before it choose a start.
                       bundle(d);
                       installed(d);
                   },
                   {Click::Reset, Click::Install},
                   "Install",
                   "start",
                   {Button::Install, Button::Uninstall}},
        // The later click wins: only its script is left.
        ActionCase{"UninstallThenReset",
                   running,
                   {Click::Uninstall, Click::Reset},
                   "ResetWhileRunning",
                   "reset",
                   {Button::Uninstall}},
        ActionCase{"LeftoverLockedScriptIsReplaced",
                   [](MemoryDisk& d) {
                       bundle(d);
                       d.makeFile(layout::actionScript, "echo stale\r\n");
                       // All three marks at once; the new script must replace the file and carry
                       // only the hidden one.
                       d.setRaw(layout::actionScript,
                                {.hidden = true, .system = true, .readOnly = true});
                   },
                   {Click::Install},
                   "Install",
                   "",
                   {Button::Install}}),
    rowName<ActionCase>);

TEST_F(Panel, ActionClickClearsTheOldScriptsMarksBeforeRemovingIt) {
    bundle(disk);
    disk.makeFile(layout::actionScript, "echo earlier\r\n");
    disk.setRaw(layout::actionScript, {.hidden = true, .readOnly = true});
    controller.onInstallClick();
    // The order matters: Windows does not delete a read-only file, so the marks go before the
    // removal, and the new file has to exist before it can be hidden.
    EXPECT_EQ(disk.changes, (std::vector<std::string>{
                                "setAttributes(norvu.bat, normal)",
                                "remove(norvu.bat)",
                                "write(norvu.bat)",
                                "setAttributes(norvu.bat, hidden)",
                            }));
}

// The refusal still has one effect on the disk. The old script is removed first, so a refused
// Install cannot leave it for Apply to find.
TEST_F(Panel, InstallWithoutBundleRemovesTheOldScriptReportsItAndChangesNoButton) {
    disk.makeFile(layout::actionScript, "echo earlier\r\n");
    disk.setRaw(layout::actionScript, {.hidden = true});
    controller.onLoad();
    const auto before = view.buttons;
    // Takes a copy of the listing before the click and drops the script from the copy, so anything
    // else that disappears or turns up fails the comparison.
    auto expected = disk.entries();
    expected.erase(".\\norvu.bat");
    controller.onInstallClick();
    EXPECT_EQ(view.status, texts::bundleMissing);
    EXPECT_EQ(view.buttons, before);
    EXPECT_EQ(disk.entries(), expected);
}

TEST_F(Panel, DirectoryInTheScriptsPlaceIsLeftWholeAndApplySaysSo) {
    bundle(disk);
    // Creating a file beneath this name makes norvu.bat itself a directory, which can be neither
    // removed nor overwritten as a script.
    disk.makeFile("norvu.bat\\keep.txt", "precious");
    const auto before = disk.entries();
    controller.onInstallClick();
    // The click arms Apply as after a success; the user learns of the missing script from the box
    // that Apply shows.
    EXPECT_EQ(view[Button::Apply], applyArmed);
    EXPECT_FALSE(view[Button::Install].enabled);
    EXPECT_EQ(disk.entries(), before);

    controller.onApplyClick();
    EXPECT_EQ(dialogs.shown, std::vector<Shown>{noScriptBox});
    EXPECT_EQ(launcher.launched, std::vector<std::string>{});
}

TEST_F(Panel, ScriptThatCannotBeWrittenStillArmsApplyAndHidesNothing) {
    bundle(disk);
    // The write reports failure here. The throwing tables further down cover the case where it
    // raises an exception.
    disk.failing = {Operation::Write};
    controller.onInstallClick();
    EXPECT_EQ(view[Button::Apply], applyArmed);
    EXPECT_FALSE(view[Button::Install].enabled);
    EXPECT_FALSE(disk.exists(layout::actionScript));
    // Counts this one entry and leaves the others open: nothing was written, so there is nothing
    // to hide.
    EXPECT_EQ(
        std::count(disk.changes.begin(), disk.changes.end(), "setAttributes(norvu.bat, hidden)"),
        0);

    controller.onApplyClick();
    EXPECT_EQ(dialogs.shown, std::vector<Shown>{noScriptBox});
    EXPECT_EQ(launcher.launched, std::vector<std::string>{});
}

// A script the last click did not write is never what Apply runs.
TEST_F(Panel, ApplyRunsNoScriptLeftFromAnEarlierClick) {
    bundle(disk);
    disk.makeFile(layout::actionScript, "echo earlier uninstall\r\n");
    // Both steps have to fail. If either worked, the old script would be gone or replaced, and
    // Apply would have no earlier one to pass over.
    disk.failing = {Operation::Remove, Operation::Write};
    controller.onInstallClick();
    controller.onApplyClick();
    EXPECT_EQ(dialogs.shown, std::vector<Shown>{noScriptBox});
    EXPECT_EQ(launcher.launched, std::vector<std::string>{});
    // The earlier script is still in place, so Apply did have a file it could have run; finding
    // one under the right name is not enough.
    EXPECT_EQ(script(), "echo earlier uninstall\r\n");
}

// ---- Apply

struct ApplyCase {
    const char* name;
    std::function<void(Panel&)> before;  // sets up the disk and clicks up to Apply
    // Used up in order, one for each question. Rows that expect no question leave it empty.
    std::vector<bool> answers;
    std::vector<Shown> shown;
    bool launched;
};

void PrintTo(const ApplyCase& row, std::ostream* out) {
    *out << row.name;
}

class Apply : public Panel, public ::testing::WithParamInterface<ApplyCase> {};

// Runs the same checks whether the script was launched, declined or missing: in each case Apply
// ends disarmed with no pending action.
TEST_P(Apply, AsksOnlyForResetAndAlwaysDisarms) {
    const ApplyCase& c = GetParam();
    c.before(*this);
    dialogs.answers.assign(c.answers.begin(), c.answers.end());
    controller.onApplyClick();
    EXPECT_EQ(dialogs.shown, c.shown);
    // One launch of the script by its relative name, or none. Comparing the list also catches a
    // second launch.
    EXPECT_EQ(launcher.launched,
              c.launched ? std::vector<std::string>{"norvu.bat"} : std::vector<std::string>{});
    // A launched script has lost its hidden mark; a declined one keeps it.
    EXPECT_EQ(disk.plainTest(layout::actionScript), c.launched);
    EXPECT_EQ(view[Button::Apply], applyDisarmed);
    EXPECT_EQ(actionText(controller.action()), "");
}

INSTANTIATE_TEST_SUITE_P(
    States, Apply,
    ::testing::Values(
        ApplyCase{"AfterInstall",
                  [](Panel& p) {
                      bundle(p.disk);
                      p.controller.onInstallClick();
                  },
                  {},
                  {},
                  true},
        ApplyCase{
            "AfterUninstall", [](Panel& p) { p.controller.onUninstallClick(); }, {}, {}, true},
        ApplyCase{"ResetAnsweredNo",
                  [](Panel& p) {
                      running(p.disk);
                      p.controller.onResetClick();
                  },
                  {false},
                  {clearLogQuestion},
                  false},
        ApplyCase{"ResetAnsweredYes",
                  [](Panel& p) {
                      running(p.disk);
                      p.controller.onResetClick();
                  },
                  {true},
                  {clearLogQuestion},
                  true},
        ApplyCase{"ResetThenInstallAsksFirst",
                  [](Panel& p) {
                      // With no installation on the disk the Reset click still sets the pending
                      // action to reset, and Install keeps it. So the question comes up although
                      // the script to run is now Install's.
                      bundle(p.disk);
                      p.controller.onResetClick();
                      p.controller.onInstallClick();
                  },
                  {false},
                  {clearLogQuestion},
                  false},
        ApplyCase{"StartAsksNothing",
                  [](Panel& p) {
                      // Installed without a pid file, so the Reset button starts the service. No
                      // log is cleared and nothing is asked.
                      installed(p.disk);
                      p.controller.onResetClick();
                  },
                  {},
                  {},
                  true},
        ApplyCase{"NoScript", [](Panel&) {}, {}, {noScriptBox}, false}),
    rowName<ApplyCase>);

// No answer is scripted, so the question counts as declined. The script left behind is the one
// from the later click, Install, and not the one from Reset.
TEST_F(Panel, DeclinedResetLeavesTheInstallScriptHiddenAndUnrun) {
    bundle(disk);
    controller.onResetClick();
    controller.onInstallClick();
    controller.onApplyClick();
    EXPECT_TRUE(scriptHidden());
    EXPECT_EQ(script(), golden("Install"));
}

TEST_F(Panel, FailedLaunchIsReportedWithItsReason) {
    controller.onUninstallClick();
    launcher.failure = "No Windows command interpreter is installed.";
    controller.onApplyClick();
    // The text is spelled out here and not taken from the shared constants, so a change of wording
    // fails. The launcher's reason follows on a line of its own.
    EXPECT_EQ(dialogs.shown,
              (std::vector<Shown>{{"Could not start norvu.bat.\nNo Windows command interpreter is "
                                   "installed.",
                                   "Norvu Utility", false}}));
    EXPECT_EQ(view[Button::Apply], applyDisarmed);
    EXPECT_EQ(actionText(controller.action()), "");
}

// ---- A run in progress, and leaving

TEST_F(Panel, ActionClickWhileTheLastRunGoesChangesNothing) {
    bundle(disk);
    controller.onUninstallClick();
    controller.onApplyClick();
    // Set by hand, as launching does not turn it on in the double. Until this line the launcher
    // reports the run as finished.
    launcher.running = true;
    const auto before = disk.entries();
    view.calls.clear();
    // The earlier clicks wrote and launched a script; their changes are dropped so that only the
    // three refused clicks are measured.
    disk.changes.clear();
    for (const Click each : {Click::Install, Click::Reset, Click::Uninstall}) {
        click(controller, each);
    }
    EXPECT_EQ(view.calls, std::vector<std::string>{});
    EXPECT_EQ(disk.changes, std::vector<std::string>{});
    EXPECT_EQ(disk.entries(), before);
    EXPECT_EQ(actionText(controller.action()), "");
    // One box for each of the three clicks: a refusal is repeated, not just shown the first time.
    EXPECT_EQ(dialogs.shown, std::vector<Shown>(3, stillRunningBox));
}

// Exit, or closing the window (unload, then terminate): the pending script goes, its marks
// cleared first, unless the last run may still read it; the program ends once.
struct LeaveCase {
    const char* name;
    bool close;       // closing the window rather than Exit
    bool runGoingOn;  // the last launched run is still going
};

void PrintTo(const LeaveCase& row, std::ostream* out) {
    *out << row.name;
}

class Leave : public Panel, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(Leave, RemovesThePendingScriptUnlessItRuns) {
    const LeaveCase& c = GetParam();
    // Leaves a written and hidden script on the disk, so there is something to remove on the way
    // out.
    controller.onUninstallClick();
    if (c.runGoingOn) {
        controller.onApplyClick();
        // A launch followed by a run that has not ended. The command interpreter reads a batch
        // file as it goes, so deleting it now could cut the run short.
        launcher.running = true;
    }
    // From here on the list holds only what leaving does to the disk.
    disk.changes.clear();
    if (c.close) {
        controller.onUnload();
        // Closing the window brings two events, and only the second may end the program. Together
        // with the check for exactly one end below, this catches a program ended twice.
        EXPECT_EQ(programEnd.ends, 0) << "unload alone does not end the program";
        controller.onTerminate();
    } else {
        controller.onExitClick();
    }
    EXPECT_EQ(programEnd.ends, 1);
    if (c.runGoingOn) {
        // The full text is still there, and no change at all was recorded, not even to the marks.
        EXPECT_EQ(script(), golden("Uninstall"));
        EXPECT_EQ(disk.changes, std::vector<std::string>{});
    } else {
        EXPECT_FALSE(disk.exists(layout::actionScript));
        EXPECT_EQ(disk.changes, (std::vector<std::string>{"setAttributes(norvu.bat, normal)",
                                                          "remove(norvu.bat)"}));
    }
}

// Both ways of leaving, each with and without a run, so the two paths are held to the same
// behaviour.
INSTANTIATE_TEST_SUITE_P(ExitOrClose, Leave,
                         ::testing::Values(LeaveCase{"ExitWhileIdle", false, false},
                                           LeaveCase{"ExitWhileARunGoesOn", false, true},
                                           LeaveCase{"CloseWhileIdle", true, false},
                                           LeaveCase{"CloseWhileARunGoesOn", true, true}),
                         rowName<LeaveCase>);

TEST_F(Panel, ExitLeavesADirectoryInTheScriptsPlaceAlone) {
    // As in the Install test above, this makes a directory of the script's name. Exit must leave
    // its contents alone and still end the program.
    disk.makeFile("norvu.bat\\keep.txt", "precious");
    const auto before = disk.entries();
    controller.onExitClick();
    EXPECT_EQ(disk.entries(), before);
    EXPECT_EQ(programEnd.ends, 1);
}

// ---- A step that throws is skipped, and the handler goes on with the next.

struct ThrowCase {
    const char* name;
    // Called after the bundle is in place and before the events, so a row can add files or set
    // what throws.
    std::function<void(Panel&)> breakDown;  // what throws
    std::function<void(Panel&)> events;
    // Gets the fixture as const: it may look at the results but cannot call a handler that would
    // change them.
    std::function<void(const Panel&)> holds;
};

void PrintTo(const ThrowCase& row, std::ostream* out) {
    *out << row.name;
}

class Throwing : public Panel, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(Throwing, StepIsSkippedAndTheHandlerGoesOn) {
    const ThrowCase& c = GetParam();
    // Every row gets the bundle, so an Install click in the table is not refused for want of it.
    bundle(disk);
    c.breakDown(*this);
    c.events(*this);
    c.holds(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Throwing,
    ::testing::Values(
        // The old script stays where removing it throws, and the new one replaces it all the same.
        ThrowCase{"RemovingTheOldScript",
                  [](Panel& p) {
                      p.disk.makeFile(layout::actionScript, "echo earlier\r\n");
                      // Makes the removal raise an exception, where `failing` would only have it
                      // report failure.
                      p.disk.throwing = {Operation::Remove};
                  },
                  [](Panel& p) { p.controller.onInstallClick(); },
                  [](const Panel& p) {
                      // The new text is in place although the old file was not removed first, so
                      // the write replaces an existing file.
                      EXPECT_EQ(p.script(), golden("Install"));
                      EXPECT_TRUE(p.scriptHidden());
                      EXPECT_EQ(p.view[Button::Apply], applyArmed);
                  }},
        ThrowCase{"WritingTheScript", [](Panel& p) { p.disk.throwing = {Operation::Write}; },
                  [](Panel& p) {
                      p.controller.onInstallClick();
                      p.controller.onApplyClick();
                  },
                  [](const Panel& p) {
                      EXPECT_FALSE(p.disk.exists(layout::actionScript));
                      // An exception while writing ends the same way as a failed write: the click
                      // goes through, and Apply finds no script of its own to run.
                      EXPECT_EQ(p.dialogs.shown, std::vector<Shown>{noScriptBox});
                      EXPECT_EQ(p.launcher.launched, std::vector<std::string>{});
                  }},
        ThrowCase{"TheLaunch", [](Panel& p) { p.launcher.throws = true; },
                  [](Panel& p) {
                      p.controller.onInstallClick();
                      p.controller.onApplyClick();
                  },
                  [](const Panel& p) {
                      // The double notes the launch before it throws, so the entry shows an
                      // attempt and not a run.
                      EXPECT_EQ(p.launcher.launched, std::vector<std::string>{"norvu.bat"});
                      // Unlike a launch that reports a failure with its reason, one that throws
                      // brings up no box. Apply is disarmed all the same.
                      EXPECT_EQ(p.dialogs.shown, std::vector<Shown>{});
                      EXPECT_EQ(p.view[Button::Apply], applyDisarmed);
                  }},
        // A question that cannot be asked is not answered Yes.
        ThrowCase{"TheClearLogQuestion", [](Panel& p) { p.dialogs.throws = true; },
                  [](Panel& p) {
                      p.controller.onResetClick();
                      p.controller.onApplyClick();
                  },
                  [](const Panel& p) {
                      // The question is noted although asking it threw, so it was attempted once
                      // and not repeated.
                      EXPECT_EQ(p.dialogs.shown, std::vector<Shown>{clearLogQuestion});
                      EXPECT_EQ(p.launcher.launched, std::vector<std::string>{});
                      EXPECT_EQ(p.view[Button::Apply], applyDisarmed);
                      EXPECT_EQ(actionText(p.controller.action()), "");
                  }},
        ThrowCase{"TheStillRunningBox",
                  [](Panel& p) {
                      // Two conditions together: the run causes the refusal, and the box that
                      // would announce it throws.
                      p.launcher.running = true;
                      p.dialogs.throws = true;
                  },
                  [](Panel& p) { p.controller.onInstallClick(); },
                  [](const Panel& p) {
                      EXPECT_EQ(p.dialogs.shown, std::vector<Shown>{stillRunningBox});
                      // The click stays refused even though the user could not be told, so no
                      // script is written and no button changes.
                      EXPECT_FALSE(p.disk.exists(layout::actionScript));
                      EXPECT_EQ(p.view.calls, std::vector<std::string>{});
                  }},
        ThrowCase{"RemovingTheScriptOnExit",
                  [](Panel& p) { p.disk.throwing = {Operation::Remove}; },
                  [](Panel& p) {
                      p.controller.onUninstallClick();
                      p.controller.onExitClick();
                  },
                  [](const Panel& p) {
                      // The removal threw, so the script stays behind. Leaving does not depend on
                      // it: the program still ends, and only once.
                      EXPECT_EQ(p.script(), golden("Uninstall"));
                      EXPECT_EQ(p.programEnd.ends, 1);
                  }}),
    rowName<ThrowCase>);

}  // namespace
}  // namespace norvu
