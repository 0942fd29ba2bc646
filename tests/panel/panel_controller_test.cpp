#include "panel_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "layout.h"
#include "panel_doubles.h"
#include "sandbox.h"

namespace norvu {
namespace {

using testing::ButtonState;
using testing::RecordingLauncher;
using testing::RecordingProgramEnd;
using testing::RecordingView;
using testing::Sandbox;
using testing::ScriptedDialogs;
using testing::Shown;

constexpr const char* installScript =
    "@echo off\r\nTitle Norvu V 2.7 Proxy for Windows.......\r\nmkdir c:\\norvu\r\n"
    "xcopy /Y /S /E norvu\\* c:\\norvu\\\r\nc:\r\ncd c:\\norvu\\sbin\r\nnorvu -z\r\nnorvu -i\r\n"
    "norvu -O -D\r\ncls\r\nnet start norvu\r\n";
constexpr const char* resetScriptA =
    "@echo off\r\nTitle Norvu V 2.7 Proxy for Windows.......\r\ncls\r\n";
constexpr const char* resetScriptB =
    "@echo off\r\nTitle Norvu V 2.7 Proxy for Windows.......\r\nnet stop norvu\r\n"
    "cd C:\\norvu\\var\\logs\r\nC:\r\ndel /s C:\\norvu\\var\\logs\\*.log\r\ncls\r\n"
    "net start norvu\r\ncls\r\n";
constexpr const char* resetScriptC =
    "@echo off\r\nTitle Norvu V 2.7 Proxy for Windows.......\r\ncd C:\\norvu\\var\\logs\r\nC:\r\n"
    "del /s C:\\norvu\\var\\logs\\*.log\r\ncls\r\nnet start norvu\r\ncls\r\n";
constexpr const char* uninstallScript =
    "@echo off\r\nTitle Norvu V 2.7 Proxy for Windows.......\r\ncd c:\\norvu\\sbin\r\n"
    "net stop norvu\r\ncls\r\nc:\r\nnorvu -r -n norvu\r\ncls\r\ncd \\\r\nrmdir /S /Q c:\\norvu\r\n";

const ButtonState installOffered{"Install", true, true};
const ButtonState installWithdrawn{"Install", false, false};
const ButtonState uninstallOffered{"Uninstall", true, true};
const ButtonState uninstallWithdrawn{"Uninstall", false, false};

// A controller over real files: one temporary directory holds the working directory and drive C:.
class Panel : public ::testing::Test {
public:
    // The bundle beside the panel, as the install click expects it.
    void makeBundle() { sandbox.makeDir("norvu\\sbin"); }
    void makeInstalled() {
        sandbox.makeDir("C:\\norvu\\etc");
        sandbox.makeDir("C:\\norvu\\var\\logs");
    }
    void makeRunning() {
        makeInstalled();
        sandbox.makeFile(layout::pidFile, "42");
        sandbox.makeFile(layout::accessLog, "ran");
    }
    [[nodiscard]] std::string script() const { return sandbox.read(layout::actionScript); }
    [[nodiscard]] bool scriptHidden() const {
        return sandbox.probe().fileExists(layout::actionScript) &&
               !sandbox.probe().plainTest(layout::actionScript);
    }

    Sandbox sandbox;
    RecordingView view;
    ScriptedDialogs dialogs;
    RecordingLauncher launcher;
    RecordingProgramEnd programEnd;
    PanelController controller{
        view, dialogs, {sandbox.probe(), sandbox.writer(), launcher, programEnd}};
};

// ---- Start-up states and the refresh

struct LoadCase {
    const char* name;
    std::function<void(Sandbox&)> disk;
    ButtonState install;
    ButtonState uninstall;
    ButtonState reset;
};

void PrintTo(const LoadCase& row, std::ostream* out) {
    *out << row.name;
}

class Load : public Panel, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(Load, SetsTheStartUpStates) {
    GetParam().disk(sandbox);
    controller.onLoad();
    EXPECT_EQ(view[Button::install], GetParam().install);
    EXPECT_EQ(view[Button::uninstall], GetParam().uninstall);
    EXPECT_EQ(view[Button::reset], GetParam().reset);
    EXPECT_EQ(view[Button::Apply], (ButtonState{"Apply", false, true}));
    EXPECT_EQ(view[Button::Command2], (ButtonState{"Exit", true, true}));
}

const ButtonState resetOff{"Reset", false, true};
const ButtonState resetOn{"Reset", true, true};
const ButtonState startOn{"Start", true, true};

INSTANTIATE_TEST_SUITE_P(
    Situations, Load,
    ::testing::Values(LoadCase{"NothingInstalled", [](Sandbox&) {}, installOffered,
                               uninstallWithdrawn, resetOff},
                      LoadCase{"InstalledStopped", [](Sandbox& s) { s.makeDir("C:\\norvu\\etc"); },
                               installWithdrawn, uninstallOffered, startOn},
                      LoadCase{"InstalledRunning",
                               [](Sandbox& s) {
                                   s.makeDir("C:\\norvu\\etc");
                                   s.makeFile(layout::pidFile);
                               },
                               installWithdrawn, uninstallOffered, resetOn},
                      LoadCase{"MarkerIsARegularFile",
                               [](Sandbox& s) {
                                   s.makeFile("C:\\norvu\\etc");
                                   s.makeFile(layout::pidFile);
                               },
                               installWithdrawn, uninstallOffered, resetOn},
                      LoadCase{"HiddenMarkerIsAbsent",
                               [](Sandbox& s) {
                                   s.makeDir("C:\\norvu\\etc");
                                   s.setRawAttributes("C:\\norvu\\etc", {.hidden = true});
                               },
                               installOffered, uninstallWithdrawn, resetOff},
                      LoadCase{"HiddenPidFileIsAbsent",
                               [](Sandbox& s) {
                                   s.makeDir("C:\\norvu\\etc");
                                   s.makeFile(layout::pidFile);
                                   s.setRawAttributes(layout::pidFile, {.hidden = true});
                               },
                               installWithdrawn, uninstallOffered, startOn},
                      LoadCase{"SystemPidFileIsAbsent",
                               [](Sandbox& s) {
                                   s.makeDir("C:\\norvu\\etc");
                                   s.makeFile(layout::pidFile);
                                   s.setRawAttributes(layout::pidFile, {.system = true});
                               },
                               installWithdrawn, uninstallOffered, startOn},
                      LoadCase{"ReadOnlyPidFileCounts",
                               [](Sandbox& s) {
                                   s.makeDir("C:\\norvu\\etc");
                                   s.makeFile(layout::pidFile);
                                   s.setRawAttributes(layout::pidFile, {.readOnly = true});
                               },
                               installWithdrawn, uninstallOffered, resetOn}),
    [](const ::testing::TestParamInfo<LoadCase>& row) { return std::string(row.param.name); });

struct RefreshCase {
    const char* name;
    ButtonState resetBefore;
    std::function<void(Sandbox&)> disk;
    ButtonState install;
    ButtonState uninstall;
    ButtonState reset;
};

void PrintTo(const RefreshCase& row, std::ostream* out) {
    *out << row.name;
}

class Refresh : public Panel, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(Refresh, FollowsTheDisk) {
    view.buttons[Button::Apply].enabled = false;
    view.buttons[Button::reset] = GetParam().resetBefore;
    GetParam().disk(sandbox);
    controller.onPointerMoveOverExit();
    EXPECT_EQ(view[Button::install], GetParam().install);
    EXPECT_EQ(view[Button::uninstall], GetParam().uninstall);
    EXPECT_EQ(view[Button::reset], GetParam().reset);
}

const ButtonState startOff{"Start", false, true};

INSTANTIATE_TEST_SUITE_P(
    Situations, Refresh,
    ::testing::Values(
        // Without the installed marker `reset` keeps exactly what it had.
        RefreshCase{"NothingThere", startOn, [](Sandbox&) {}, installOffered, uninstallWithdrawn,
                    startOn},
        RefreshCase{"AccessLogWithoutMarker", resetOff,
                    [](Sandbox& s) { s.makeFile(layout::accessLog); }, installWithdrawn,
                    uninstallOffered, resetOff},
        RefreshCase{"RunningEnablesReset", startOff,
                    [](Sandbox& s) {
                        s.makeDir("C:\\norvu\\etc");
                        s.makeFile(layout::accessLog);
                        s.makeFile(layout::pidFile);
                    },
                    installWithdrawn, uninstallOffered, resetOn},
        // "Start" is shown but a disabled button is not enabled by it.
        RefreshCase{"StoppedKeepsDisabledReset", resetOff,
                    [](Sandbox& s) {
                        s.makeDir("C:\\norvu\\etc");
                        s.makeFile(layout::accessLog);
                    },
                    installWithdrawn, uninstallOffered, startOff},
        // The install judged by the marker, never run: Install is offered next to "Start".
        RefreshCase{"InstalledNeverRun", resetOn, [](Sandbox& s) { s.makeDir("C:\\norvu\\etc"); },
                    installOffered, uninstallWithdrawn, startOn},
        RefreshCase{"HiddenAccessLogIsAbsent", resetOff,
                    [](Sandbox& s) {
                        s.makeFile(layout::accessLog);
                        s.setRawAttributes(layout::accessLog, {.hidden = true});
                    },
                    installOffered, uninstallWithdrawn, resetOff},
        RefreshCase{"SystemAccessLogIsAbsent", resetOff,
                    [](Sandbox& s) {
                        s.makeFile(layout::accessLog);
                        s.setRawAttributes(layout::accessLog, {.system = true});
                    },
                    installOffered, uninstallWithdrawn, resetOff}),
    [](const ::testing::TestParamInfo<RefreshCase>& row) { return std::string(row.param.name); });

TEST_F(Panel, RefreshWhileApplyIsEnabledChangesNothing) {
    makeRunning();
    controller.onLoad();
    view.buttons[Button::Apply].enabled = true;
    sandbox.removeTree("C:\\norvu");
    const auto before = view.buttons;
    const int changes = view.changes;
    controller.onPointerMoveOverExit();
    EXPECT_EQ(view.buttons, before);
    EXPECT_EQ(view.changes, changes);
}

TEST_F(Panel, EachRefreshSeesTheDiskAfresh) {
    controller.onLoad();
    controller.onPointerMoveOverExit();
    EXPECT_EQ(view[Button::install], installOffered);
    makeRunning();
    controller.onPointerMoveOverExit();
    EXPECT_EQ(view[Button::uninstall], uninstallOffered);
    EXPECT_EQ(view[Button::reset], resetOn);
    sandbox.remove(layout::pidFile);
    controller.onPointerMoveOverExit();
    EXPECT_EQ(view[Button::reset], startOn);
}

// ---- The action clicks

enum class Click { Install, Reset, Uninstall };

struct ActionCase {
    const char* name;
    std::function<void(Panel&)> disk;
    std::vector<Click> clicks;
    const char* script;
    const char* action;
    std::vector<Button> disabled;  // buttons the clicks disabled, besides Apply being enabled
};

void PrintTo(const ActionCase& row, std::ostream* out) {
    *out << row.name;
}

class Actions : public Panel, public ::testing::WithParamInterface<ActionCase> {
protected:
    void click(Click c) {
        switch (c) {
            case Click::Install:
                controller.onInstallClick();
                break;
            case Click::Reset:
                controller.onResetClick();
                break;
            case Click::Uninstall:
                controller.onUninstallClick();
                break;
        }
    }
};

TEST_P(Actions, WriteTheHiddenScriptAndArmApply) {
    const ActionCase& c = GetParam();
    c.disk(*this);
    for (const Click each : c.clicks) {
        click(each);
    }
    EXPECT_EQ(script(), c.script);
    EXPECT_TRUE(scriptHidden());
    EXPECT_EQ(controller.action(), c.action);
    EXPECT_TRUE(view[Button::Apply].enabled);
    for (const Button b : {Button::install, Button::uninstall, Button::reset}) {
        const bool disabled =
            std::find(c.disabled.begin(), c.disabled.end(), b) != c.disabled.end();
        EXPECT_EQ(view[b].enabled, !disabled) << static_cast<int>(b);
        EXPECT_TRUE(view[b].visible);
        EXPECT_EQ(view[b].caption, b == Button::install     ? "Install"
                                   : b == Button::uninstall ? "Uninstall"
                                                            : "Reset");
    }
    EXPECT_EQ(view.status, "");
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, Actions,
    ::testing::Values(ActionCase{"Install",
                                 [](Panel& p) { p.makeBundle(); },
                                 {Click::Install},
                                 installScript,
                                 "",
                                 {Button::install}},
                      ActionCase{"ResetWithoutVariableData",
                                 [](Panel&) {},
                                 {Click::Reset},
                                 resetScriptA,
                                 "reset",
                                 {Button::uninstall}},
                      ActionCase{"ResetWhileRunning",
                                 [](Panel& p) { p.makeRunning(); },
                                 {Click::Reset},
                                 resetScriptB,
                                 "reset",
                                 {Button::uninstall}},
                      ActionCase{"StartWhileStopped",
                                 [](Panel& p) { p.makeInstalled(); },
                                 {Click::Reset},
                                 resetScriptC,
                                 "start",
                                 {Button::uninstall}},
                      ActionCase{"Uninstall",
                                 [](Panel&) {},
                                 {Click::Uninstall},
                                 uninstallScript,
                                 "",
                                 {Button::uninstall}},
                      // Only Reset sets the pending action; a later Install keeps it.
                      ActionCase{"ResetThenInstallKeepsReset",
                                 [](Panel& p) { p.makeBundle(); },
                                 {Click::Reset, Click::Install},
                                 installScript,
                                 "reset",
                                 {Button::install, Button::uninstall}},
                      ActionCase{"StartThenInstallKeepsStart",
                                 [](Panel& p) {
                                     p.makeBundle();
                                     p.makeInstalled();
                                 },
                                 {Click::Reset, Click::Install},
                                 installScript,
                                 "start",
                                 {Button::install, Button::uninstall}},
                      // The later click wins: only its script is left.
                      ActionCase{"UninstallThenReset",
                                 [](Panel& p) { p.makeRunning(); },
                                 {Click::Uninstall, Click::Reset},
                                 resetScriptB,
                                 "reset",
                                 {Button::uninstall}},
                      ActionCase{"LeftoverLockedScriptIsReplaced",
                                 [](Panel& p) {
                                     p.makeBundle();
                                     p.sandbox.makeFile(layout::actionScript, "echo stale\r\n");
                                     p.sandbox.setRawAttributes(
                                         layout::actionScript,
                                         {.hidden = true, .system = true, .readOnly = true});
                                 },
                                 {Click::Install},
                                 installScript,
                                 "",
                                 {Button::install}}),
    [](const ::testing::TestParamInfo<ActionCase>& row) { return std::string(row.param.name); });

TEST_F(Panel, InstallWithoutBundleReportsItAndChangesNoButton) {
    sandbox.makeFile(layout::actionScript, "echo earlier\r\n");
    sandbox.setRawAttributes(layout::actionScript, {.hidden = true});
    controller.onLoad();
    const auto before = view.buttons;
    const auto snapshot = sandbox.snapshot();
    controller.onInstallClick();
    EXPECT_EQ(view.status, "Installation Directory Not Found.");
    EXPECT_EQ(view.buttons, before);
    EXPECT_FALSE(sandbox.probe().fileExists(layout::actionScript));
    EXPECT_EQ(sandbox.snapshotWithout(snapshot, layout::actionScript), sandbox.snapshot());
}

TEST_F(Panel, DirectoryInTheScriptsPlaceIsLeftWholeAndApplySaysSo) {
    makeBundle();
    sandbox.makeDir(layout::actionScript);
    sandbox.makeFile("norvu.bat\\keep.txt", "precious");
    const auto snapshot = sandbox.snapshot();
    controller.onInstallClick();
    EXPECT_TRUE(view[Button::Apply].enabled);
    EXPECT_FALSE(view[Button::install].enabled);
    EXPECT_EQ(sandbox.snapshot(), snapshot);

    controller.onApplyClick();
    EXPECT_EQ(dialogs.shown,
              (std::vector<Shown>{{"File does not exist.", "Norvu Utility", false}}));
    EXPECT_TRUE(launcher.launched.empty());
    EXPECT_EQ(sandbox.read("norvu.bat\\keep.txt"), "precious");
}

TEST_F(Panel, UnwritableWorkingDirectoryStillArmsApply) {
    makeBundle();
    if (!sandbox.makeWorkingDirectoryReadOnly()) {
        GTEST_SKIP() << "this machine cannot make a directory unwritable for the test's user";
    }
    const auto snapshot = sandbox.snapshot();
    controller.onInstallClick();
    EXPECT_TRUE(view[Button::Apply].enabled);
    EXPECT_FALSE(view[Button::install].enabled);
    EXPECT_FALSE(sandbox.probe().fileExists(layout::actionScript));
    EXPECT_EQ(sandbox.snapshot(), snapshot);
}

TEST_F(Panel, FreshScriptIsInvisibleToThePlainTest) {
    makeBundle();
    controller.onInstallClick();
    EXPECT_FALSE(sandbox.probe().plainTest(layout::actionScript));
    EXPECT_TRUE(sandbox.probe().fileExists(layout::actionScript));
}

// ---- Apply

struct ApplyCase {
    const char* name;
    std::function<void(Panel&)> before;  // sets up the disk and clicks up to Apply
    std::vector<bool> answers;
    std::vector<Shown> shown;
    bool launched;
};

void PrintTo(const ApplyCase& row, std::ostream* out) {
    *out << row.name;
}

const Shown question{"Do You Want to Clear Log ?", "Confirm Log Clear/Reset", true};

class Apply : public Panel, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(Apply, AsksOnlyForResetAndAlwaysDisarms) {
    const ApplyCase& c = GetParam();
    c.before(*this);
    dialogs.answers.assign(c.answers.begin(), c.answers.end());
    controller.onApplyClick();
    EXPECT_EQ(dialogs.shown, c.shown);
    EXPECT_EQ(launcher.launched,
              c.launched ? std::vector<std::string>{"norvu.bat"} : std::vector<std::string>{});
    // A launched script has lost its hidden mark; a declined one keeps it.
    EXPECT_EQ(sandbox.probe().plainTest(layout::actionScript), c.launched);
    EXPECT_FALSE(view[Button::Apply].enabled);
    EXPECT_EQ(controller.action(), "");
}

INSTANTIATE_TEST_SUITE_P(
    States, Apply,
    ::testing::Values(
        ApplyCase{"AfterInstall",
                  [](Panel& p) {
                      p.makeBundle();
                      p.controller.onInstallClick();
                  },
                  {},
                  {},
                  true},
        ApplyCase{
            "AfterUninstall", [](Panel& p) { p.controller.onUninstallClick(); }, {}, {}, true},
        ApplyCase{"ResetAnsweredNo",
                  [](Panel& p) {
                      p.makeRunning();
                      p.controller.onResetClick();
                  },
                  {false},
                  {question},
                  false},
        ApplyCase{"ResetAnsweredYes",
                  [](Panel& p) {
                      p.makeRunning();
                      p.controller.onResetClick();
                  },
                  {true},
                  {question},
                  true},
        ApplyCase{"ResetThenInstallAsksFirst",
                  [](Panel& p) {
                      p.makeBundle();
                      p.controller.onResetClick();
                      p.controller.onInstallClick();
                  },
                  {false},
                  {question},
                  false},
        ApplyCase{"StartAsksNothing",
                  [](Panel& p) {
                      p.makeInstalled();
                      p.controller.onResetClick();
                  },
                  {},
                  {},
                  true},
        ApplyCase{"NoScript",
                  [](Panel&) {},
                  {},
                  {{"File does not exist.", "Norvu Utility", false}},
                  false}),
    [](const ::testing::TestParamInfo<ApplyCase>& row) { return std::string(row.param.name); });

TEST_F(Panel, DeclinedResetLeavesTheInstallScriptHiddenAndUnrun) {
    makeBundle();
    controller.onResetClick();
    controller.onInstallClick();
    controller.onApplyClick();
    EXPECT_TRUE(scriptHidden());
    EXPECT_EQ(script(), installScript);
}

TEST_F(Panel, FailedLaunchIsReportedWithItsReason) {
    controller.onUninstallClick();
    launcher.failure = "No Windows command interpreter is installed.";
    controller.onApplyClick();
    EXPECT_EQ(dialogs.shown,
              (std::vector<Shown>{{"Could not start norvu.bat.\nNo Windows command interpreter is "
                                   "installed.",
                                   "Norvu Utility", false}}));
    EXPECT_FALSE(view[Button::Apply].enabled);
    EXPECT_EQ(controller.action(), "");
}

// ---- A run in progress, and leaving

TEST_F(Panel, ActionClickWhileTheLastRunGoesChangesNothing) {
    makeBundle();
    controller.onUninstallClick();
    controller.onApplyClick();
    launcher.running = true;
    const auto buttons = view.buttons;
    const auto snapshot = sandbox.snapshot();
    for (const auto& click : std::vector<std::function<void()>>{
             [&] { controller.onInstallClick(); }, [&] { controller.onResetClick(); },
             [&] { controller.onUninstallClick(); }}) {
        click();
    }
    EXPECT_EQ(view.buttons, buttons);
    EXPECT_EQ(sandbox.snapshot(), snapshot);
    EXPECT_EQ(controller.action(), "");
    EXPECT_EQ(dialogs.shown,
              std::vector<Shown>(3, {"The last action is still running.", "Norvu Utility", false}));
}

TEST_F(Panel, ExitDeletesThePendingScriptAndEnds) {
    controller.onUninstallClick();
    controller.onExitClick();
    EXPECT_FALSE(sandbox.probe().fileExists(layout::actionScript));
    EXPECT_EQ(programEnd.ends, 1);
}

TEST_F(Panel, ExitWhileTheLastRunGoesKeepsItsScript) {
    controller.onUninstallClick();
    controller.onApplyClick();
    launcher.running = true;
    controller.onExitClick();
    EXPECT_EQ(script(), uninstallScript);
    EXPECT_EQ(programEnd.ends, 1);
}

TEST_F(Panel, CloseRunsUnloadThenTerminate) {
    controller.onUninstallClick();
    controller.onUnload();
    EXPECT_FALSE(sandbox.probe().fileExists(layout::actionScript));
    EXPECT_EQ(programEnd.ends, 0);
    controller.onTerminate();
    EXPECT_EQ(programEnd.ends, 1);
}

TEST_F(Panel, ClosingWhileTheLastRunGoesKeepsItsScript) {
    controller.onUninstallClick();
    controller.onApplyClick();
    launcher.running = true;
    controller.onUnload();
    controller.onTerminate();
    EXPECT_EQ(script(), uninstallScript);
    EXPECT_EQ(programEnd.ends, 1);
}

TEST_F(Panel, ExitLeavesADirectoryInTheScriptsPlaceAlone) {
    sandbox.makeDir(layout::actionScript);
    sandbox.makeFile("norvu.bat\\keep.txt", "precious");
    const auto snapshot = sandbox.snapshot();
    controller.onExitClick();
    EXPECT_EQ(sandbox.snapshot(), snapshot);
    EXPECT_EQ(programEnd.ends, 1);
}

}  // namespace
}  // namespace norvu
