// What stands between Apply and a harmful run: the question about links in the installation, the
// written script and nothing else run, the report of a failed run, and a run of another panel.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "panel/panel_controller.h"
#include "tests/panel/controller_fixture.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/memory_disk.h"
#include "tests/support/pending_action.h"
#include "tests/support/recording_doubles.h"

namespace norvu {
namespace {

using testing::actionText;
using testing::MemoryDisk;
using testing::RecordingLauncher;
using testing::RecordingProgramEnd;
using testing::RecordingView;
using testing::ScriptedDialogs;
using testing::ScriptedLinks;
using testing::Shown;

constexpr const char* planted = "C:\\norvu\\var\\logs\\linkdir";

class RunSafety : public testing::ControllerFixture {
public:
    void makeRunning() {
        disk.makeDir("C:\\norvu\\etc");
        disk.makeDir("C:\\norvu\\var\\logs");
        disk.makeFile(layout::pidFile, "42");
    }
};

const Shown linkQuestion{std::string(planted) +
                             " is a link.\nnorvu.bat may delete or overwrite what it points "
                             "to.\nRun it anyway?",
                         "Norvu Utility", true};
const Shown resetQuestion{"Do You Want to Clear Log ?", "Confirm Log Clear/Reset", true};
const Shown noScript{"File does not exist.", "Norvu Utility", false};
const Shown scriptChanged{"norvu.bat was changed by another program, so nothing was run.",
                          "Norvu Utility", false};

struct ApplyCase {
    const char* name;
    bool reset;                       // Reset (on a running install) rather than Uninstall
    bool scriptInTheWay;              // a directory at "norvu.bat": nothing can be written
    std::optional<std::string> link;  // what the walk finds
    std::vector<bool> answers;
    bool replaced;  // the launcher finds other bytes at the name
    std::vector<Shown> shown;
    bool walked;  // the links were looked for
    bool launched;
};

void PrintTo(const ApplyCase& row, std::ostream* out) {
    *out << row.name;
}

class GuardedApply : public RunSafety, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(GuardedApply, AsksRunsOrRefusesAsTheCaseNeeds) {
    const ApplyCase& row = GetParam();
    links.link = row.link;
    launcher.replaced = row.replaced;
    dialogs.answers.assign(row.answers.begin(), row.answers.end());
    if (row.scriptInTheWay) {
        disk.makeDir(layout::actionScript);
    }
    if (row.reset) {
        makeRunning();
        controller.onResetClick();
    } else {
        controller.onUninstallClick();
    }
    controller.onApplyClick();

    EXPECT_EQ(dialogs.shown, row.shown);
    EXPECT_EQ(launcher.launched.size(), row.launched || row.replaced ? 1U : 0U);
    EXPECT_EQ(view.watched.size(), row.launched ? 1U : 0U);
    EXPECT_FALSE(view[Button::Apply].enabled);
    EXPECT_EQ(actionText(controller.action()), "");
    if (!row.launched && !row.replaced && !row.scriptInTheWay) {
        EXPECT_TRUE(scriptHidden()) << "a declined run leaves its script hidden";
    }
    if (row.launched) {
        EXPECT_FALSE(scriptHidden());
        EXPECT_EQ(launcher.scripts, (std::vector<std::string>{script()}))
            << "the launch is given the very bytes the click wrote";
    }
    EXPECT_EQ(links.walked.size(), row.walked ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuardedApply,
    ::testing::Values(
        ApplyCase{"NoLinkRunsWithoutAQuestion", false, false, {}, {}, false, {}, true, true},
        ApplyCase{"LinkAnsweredYesRuns",
                  false,
                  false,
                  planted,
                  {true},
                  false,
                  {linkQuestion},
                  true,
                  true},
        ApplyCase{"LinkAnsweredNoRunsNothing",
                  false,
                  false,
                  planted,
                  {false},
                  false,
                  {linkQuestion},
                  true,
                  false},
        ApplyCase{"LinkQuestionUnansweredRunsNothing",
                  false,
                  false,
                  planted,
                  {},
                  false,
                  {linkQuestion},
                  true,
                  false},
        ApplyCase{"ResetAsksFirstThenAboutTheLink",
                  true,
                  false,
                  planted,
                  {true, false},
                  false,
                  {resetQuestion, linkQuestion},
                  true,
                  false},
        ApplyCase{"DeclinedResetAsksNothingMore",
                  true,
                  false,
                  planted,
                  {false},
                  false,
                  {resetQuestion},
                  false,
                  false},
        ApplyCase{"ResetAndLinkAcceptedRuns",
                  true,
                  false,
                  planted,
                  {true, true},
                  false,
                  {resetQuestion, linkQuestion},
                  true,
                  true},
        ApplyCase{"ScriptChangedByAnotherProgramIsNotRun",
                  false,
                  false,
                  {},
                  {},
                  true,
                  {scriptChanged},
                  true,
                  false},
        ApplyCase{"NothingWrittenAsksNothingAboutLinks",
                  false,
                  true,
                  planted,
                  {},
                  false,
                  {noScript},
                  false,
                  false}),
    [](const ::testing::TestParamInfo<ApplyCase>& row) { return std::string(row.param.name); });

TEST_F(RunSafety, LinkWalkLooksAtTheInstallation) {
    controller.onUninstallClick();
    controller.onApplyClick();
    EXPECT_EQ(links.walked, (std::vector<std::string>{"C:\\norvu"}));
}

// Another panel of the same working directory replaces the pending script before Apply: the
// launch is given the bytes this panel wrote, which the launcher holds the name to.
TEST_F(RunSafety, LaunchIsGivenTheBytesThisPanelWrote) {
    makeRunning();
    controller.onResetClick();
    RecordingView otherView;
    ScriptedDialogs otherDialogs;
    RecordingLauncher otherLauncher;
    PanelController other(otherView, otherDialogs, {disk, disk, otherLauncher, programEnd, links});
    other.onUninstallClick();
    ASSERT_EQ(script(), testing::golden("Uninstall"));
    dialogs.answers = {true};
    controller.onApplyClick();
    EXPECT_EQ(launcher.scripts, (std::vector<std::string>{testing::golden("ResetWhileRunning")}));
}

TEST_F(RunSafety, FailedLaunchIsNotWatched) {
    controller.onUninstallClick();
    launcher.failure = "no interpreter";
    controller.onApplyClick();
    EXPECT_TRUE(view.watched.empty());
}

// Another actor's run began after the click: Apply runs nothing and says a run goes on, whether
// the installation was taken before Apply looked at the script or during the launch itself.
TEST_F(RunSafety, ApplyAfterAnotherActorsClaimRunsNothing) {
    disk.makeDir(layout::bundleCheckPath);
    for (const bool beforeTheLook : {true, false}) {
        RecordingView panelView;
        ScriptedDialogs panelDialogs;
        RecordingLauncher panelLauncher;
        PanelController panel(panelView, panelDialogs,
                              {disk, disk, panelLauncher, programEnd, links});
        panel.onInstallClick();
        panelLauncher.refusesReserve = beforeTheLook;
        panelLauncher.claimedByAnother = !beforeTheLook;
        panel.onApplyClick();
        EXPECT_EQ(
            panelDialogs.shown,
            (std::vector<Shown>{{"The last action is still running.", "Norvu Utility", false}}))
            << beforeTheLook;
        EXPECT_EQ(panelLauncher.launched.size(), beforeTheLook ? 0U : 1U);
        EXPECT_TRUE(panelView.watched.empty());
        EXPECT_FALSE(panelView.isEnabled(Button::Apply));
        EXPECT_EQ(panelLauncher.releases, 1) << "the claim is given up";
    }
}

struct EndCase {
    const char* name;
    std::optional<int> status;
    std::vector<Shown> shown;
};

void PrintTo(const EndCase& row, std::ostream* out) {
    *out << row.name;
}

class RunEnd : public RunSafety, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RunEnd, ReportsOnlyAFailure) {
    controller.onUninstallClick();
    controller.onApplyClick();
    ASSERT_EQ(view.watched.size(), 1U);
    launcher.exitStatus = GetParam().status;
    controller.onRunEnded();
    EXPECT_EQ(dialogs.shown, GetParam().shown);
    // Each run is reported once.
    controller.onRunEnded();
    EXPECT_EQ(dialogs.shown, GetParam().shown);
}

// The box for a run that ended with `code`, shown as `shownAs`; a console closed with its close
// box (STATUS_CONTROL_C_EXIT) kept nothing.
EndCase failedWith(const char* name, std::uint32_t code, const std::string& shownAs) {
    const std::string note =
        code == 0xC000013AU ? "Its console window was closed before norvu.bat ended."
                            : "Its console window keeps its messages until a key is pressed there.";
    return {name,
            static_cast<int>(code),
            {{"norvu.bat ended with exit code " + shownAs + ".\n" + note, "Norvu Utility", false}}};
}

// A Windows exit code is 32 bits, shown as %ERRORLEVEL% shows it, and from 0xC0000000 on (the
// system's error codes) with its hexadecimal form too.
INSTANTIATE_TEST_SUITE_P(
    Statuses, RunEnd,
    ::testing::Values(EndCase{"Success", 0, {}}, EndCase{"NotEndedYet", std::nullopt, {}},
                      failedWith("Failure", 1, "1"), failedWith("ServiceDidNotStart", 1067, "1067"),
                      failedWith("LargestPositive", 0x7FFFFFFFU, "2147483647"),
                      failedWith("FirstNegative", 0x80000000U, "-2147483648"),
                      failedWith("LastBelowSystemErrors", 0xBFFFFFFFU, "-1073741825"),
                      failedWith("FirstSystemError", 0xC0000000U, "-1073741824 (0xC0000000)"),
                      failedWith("ConsoleClosed", 0xC000013AU, "-1073741510 (0xC000013A)"),
                      failedWith("AllBits", 0xFFFFFFFFU, "-1 (0xFFFFFFFF)")),
    [](const ::testing::TestParamInfo<EndCase>& row) { return std::string(row.param.name); });

// Another panel's run took the script between the check and the write: the system refused the
// replace, and the click changes nothing.
TEST_F(RunSafety, ReplaceRefusedForAnotherPanelsRunChangesNothing) {
    makeRunning();
    disk.makeDir(layout::actionScript);
    launcher.activeAnswers = {false, true};
    const auto buttons = view.buttons;
    const auto entries = disk.entries();
    controller.onResetClick();
    EXPECT_EQ(dialogs.shown,
              (std::vector<Shown>{{"The last action is still running.", "Norvu Utility", false}}));
    EXPECT_EQ(view.buttons, buttons);
    EXPECT_EQ(disk.entries(), entries);
    EXPECT_EQ(actionText(controller.action()), "");
}

// Started from drive C:'s root, the bundle "norvu" is "C:\norvu": every action is refused with a
// box, and nothing changes, neither the buttons nor the disk (an earlier "norvu.bat" included).
struct BundleCase {
    const char* name;
    void (PanelController::*click)() noexcept;
    bool installed;
    bool running;
};

void PrintTo(const BundleCase& row, std::ostream* out) {
    *out << row.name;
}

class BundleIsInstallation : public testing::ControllerFixture,
                             public ::testing::WithParamInterface<BundleCase> {};

TEST_P(BundleIsInstallation, RefusesTheActionAndChangesNothing) {
    const BundleCase& c = GetParam();
    disk.makeDir("norvu\\sbin");
    disk.makeDir("C:\\norvu\\sbin");
    if (c.installed) {
        disk.makeDir("C:\\norvu\\etc");
        disk.makeFile(layout::accessLog, "x");
    }
    if (c.running) {
        disk.makeFile(layout::pidFile, "42");
    }
    disk.makeFile(layout::actionScript, "earlier");
    disk.makeSame("norvu", "C:\\norvu");
    controller.onLoad();
    ASSERT_TRUE(PanelController::look(disk, launcher, Event::Install).bundleIsInstallation);
    const auto buttons = view.buttons;
    const auto entries = disk.entries();

    (controller.*c.click)();
    EXPECT_EQ(dialogs.shown,
              (std::vector<Shown>{{"The folder norvu here is C:\\norvu itself: start the panel "
                                   "from the folder that holds the files to install.",
                                   "Norvu Utility", false}}));
    EXPECT_EQ(view.buttons, buttons);
    EXPECT_EQ(disk.entries(), entries);
    EXPECT_EQ(disk.changes, std::vector<std::string>{});
    EXPECT_EQ(actionText(controller.action()), "");
    EXPECT_TRUE(launcher.launched.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Actions, BundleIsInstallation,
    ::testing::Values(BundleCase{"Install", &PanelController::onInstallClick, false, false},
                      BundleCase{"Reset", &PanelController::onResetClick, true, true},
                      BundleCase{"Start", &PanelController::onResetClick, true, false},
                      BundleCase{"Uninstall", &PanelController::onUninstallClick, true, false}),
    [](const ::testing::TestParamInfo<BundleCase>& row) { return std::string(row.param.name); });

// A bundle beside the installation, even one with the same files, is no reason to refuse.
TEST_F(RunSafety, BundleBesideTheInstallationIsInstalled) {
    disk.makeDir("norvu\\sbin");
    disk.makeDir("C:\\norvu\\sbin");
    controller.onLoad();
    EXPECT_FALSE(PanelController::look(disk, launcher, Event::Install).bundleIsInstallation);
    controller.onInstallClick();
    EXPECT_EQ(dialogs.shown, std::vector<Shown>{});
    EXPECT_TRUE(view[Button::Apply].enabled);
}

}  // namespace
}  // namespace norvu
