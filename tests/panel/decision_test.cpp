// decide() alone: what each event comes to over what the probes saw, with nothing below it. The
// controller tests carry the plans out over an in-memory disk.

#include "panel/decision.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "panel/texts.h"
#include "tests/support/golden_scripts.h"

namespace norvu {
namespace {

using testing::crLfLines;
using testing::golden;
// Fills only the enabled state. The caption and the shown state stay empty, and because the tests
// compare whole steps, a plan that also set either of them would not match.
ButtonStep enabled(Button button, bool on) {
    return {button, {}, on, {}};
}
// Enabled and shown, or disabled and hidden.
ButtonStep offered(Button button, bool on) {
    return {button, {}, on, on};
}
// Without `on` the step writes a caption and leaves the enabled state empty, which differs from a
// step that disables the button. RefreshStoppedNeverEnablesStart depends on that difference.
ButtonStep captioned(Button button, std::string_view text, std::optional<bool> on = {}) {
    return {button, text, on, {}};
}

// A snapshot with `facts` seen and the pending action `action`.
Snapshot seen(std::initializer_list<bool Snapshot::*> facts,
              PendingAction action = PendingAction::Empty) {
    // Facts the caller does not list keep the value a new Snapshot has, so a row names only what
    // was seen and the rest counts as not seen.
    Snapshot snapshot;
    for (bool Snapshot::*fact : facts) {
        // Each fact is a pointer to a bool member, so a new probe result in Snapshot can be used
        // in the rows without changing this helper.
        snapshot.*fact = true;
    }
    snapshot.action = action;
    return snapshot;
}

using S = Snapshot;

// ---- The action clicks: the refusals in their order, the script and the pending action

struct ClickCase {
    const char* name;
    Snapshot seen;
    Event event;
    std::optional<Refusal> refusal;
    // Compared for refused clicks too, since a refusal can come before or after the earlier script
    // is removed.
    bool removesScript;
    const char* script;  // the golden script's name; none when refused
    // What is pending after the click, not before it; the action before it is part of `seen`. A
    // refused click must hand back the one it was given, as RunGoingKeepsAPendingReset shows.
    PendingAction action;
    // Compared only when the click is accepted; in a refused row the value has no effect.
    bool startsService;
    // Install disables itself, while both Uninstall and Reset disable Uninstall. A refused row has
    // to fill this in, but the test returns before reading it.
    Button disabled;  // besides Apply being armed
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as ClickCase. Failures then show the row's name instead of its bytes.
void PrintTo(const ClickCase& row, std::ostream* out) {
    *out << row.name;
}

// Everything a click could be refused for at once: the order decides which is given.
const Snapshot everyObstacle = seen({&S::runGoing, &S::bundleIsInstallation});
const Snapshot withBundle = seen({&S::bundle});
// Variable data together with a pid file is what makes a Reset click a reset rather than a start.
const Snapshot running =
    seen({&S::installed, &S::pidFile, &S::hasRun, &S::variableData, &S::bundle});
// Lacks the pid file, so a Reset click becomes a start. It lacks the bundle as well, which lets
// the same snapshot show that Uninstall does not need one.
const Snapshot stopped = seen({&S::installed, &S::hasRun, &S::variableData});
// The pid file plain in a C:\norvu\var that is hidden: the var test decides.
const Snapshot pidWithoutVariableData = seen({&S::installed, &S::pidFile});

class DecideClick : public ::testing::TestWithParam<ClickCase> {};

// Checks first what holds for refused and accepted clicks alike, then splits: a refusal must carry
// no lines and no button steps, an accepted click exactly the golden script and two steps.
TEST_P(DecideClick, IsDecidedByWhatWasSeen) {
    const ClickCase& c = GetParam();
    const Plan plan = decide(c.seen, c.event);
    EXPECT_EQ(plan.refusal, c.refusal);
    EXPECT_EQ(plan.removesScript, c.removesScript);
    EXPECT_EQ(plan.action, c.action);
    EXPECT_FALSE(plan.ask) << "a click asks nothing";
    // A click only prepares the script; launching is left to Apply.
    EXPECT_FALSE(plan.launches);
    // The return must stay ahead of the golden comparison, because `script` is null in refused
    // rows.
    if (c.refusal) {
        EXPECT_TRUE(plan.lines.empty());
        EXPECT_TRUE(plan.buttons.empty()) << "a refused click leaves the buttons";
        return;
    }
    EXPECT_EQ(plan.lines, crLfLines(golden(c.script)));
    EXPECT_EQ(plan.startsService, c.startsService);
    // Vector equality fixes the order and the number of steps: Apply is armed first, then one
    // button is disabled, and nothing else is touched.
    EXPECT_EQ(plan.buttons,
              (std::vector<ButtonStep>{enabled(Button::Apply, true), enabled(c.disabled, false)}));
}

// The Reset rows cover three outcomes. With variable data and a pid file the click resets and
// starts the service; with variable data alone it starts it; without variable data it only clears,
// whether or not a pid file was seen, and starts nothing. Install rows show the pending action
// passing through unchanged, while a Reset click replaces it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecideClick,
    ::testing::Values(
        ClickCase{"RunGoingComesFirst", everyObstacle, Event::Uninstall, Refusal::RunGoing, false,
                  nullptr, PendingAction::Empty, false, Button::Uninstall},
        ClickCase{"RunGoingKeepsAPendingReset", seen({&S::runGoing}, PendingAction::Reset),
                  Event::Install, Refusal::RunGoing, false, nullptr, PendingAction::Reset, false,
                  Button::Install},
        ClickCase{"BundleIsInstallationBeforeTheMissingBundle", seen({&S::bundleIsInstallation}),
                  Event::Install, Refusal::BundleIsInstallation, false, nullptr,
                  PendingAction::Empty, false, Button::Install},
        ClickCase{"BundleIsInstallationRefusesReset",
                  seen({&S::variableData, &S::bundleIsInstallation}), Event::Reset,
                  Refusal::BundleIsInstallation, false, nullptr, PendingAction::Empty, false,
                  Button::Uninstall},
        // The earlier norvu.bat goes before the missing bundle is found.
        ClickCase{"InstallWithoutBundle",
                  {},
                  Event::Install,
                  Refusal::BundleMissing,
                  true,
                  nullptr,
                  PendingAction::Empty,
                  false,
                  Button::Install},
        ClickCase{"Install", withBundle, Event::Install, std::nullopt, true, "Install",
                  PendingAction::Empty, true, Button::Install},
        // Only Install needs the bundle.
        ClickCase{"UninstallWithoutBundle", stopped, Event::Uninstall, std::nullopt, true,
                  "Uninstall", PendingAction::Empty, false, Button::Uninstall},
        ClickCase{"ResetWhileRunning", running, Event::Reset, std::nullopt, true,
                  "ResetWhileRunning", PendingAction::Reset, true, Button::Uninstall},
        ClickCase{"StartWhileStopped", stopped, Event::Reset, std::nullopt, true,
                  "StartWhileStopped", PendingAction::Start, true, Button::Uninstall},
        ClickCase{"ResetWithoutVariableData", seen({&S::installed}), Event::Reset, std::nullopt,
                  true, "ResetWithoutVariableData", PendingAction::Reset, false, Button::Uninstall},
        ClickCase{"PidFileWithoutVariableDataOnlyClears", pidWithoutVariableData, Event::Reset,
                  std::nullopt, true, "ResetWithoutVariableData", PendingAction::Reset, false,
                  Button::Uninstall},
        // An install clicked after a reset keeps the reset's question for Apply.
        ClickCase{"InstallAfterResetKeepsItsQuestion", seen({&S::bundle}, PendingAction::Reset),
                  Event::Install, std::nullopt, true, "Install", PendingAction::Reset, true,
                  Button::Install}),
    [](const ::testing::TestParamInfo<ClickCase>& row) { return std::string(row.param.name); });

// ---- Apply

TEST(DecideApply, AsksBeforeAResetOnlyAndAlwaysEmptiesTheAction) {
    const std::vector<std::pair<PendingAction, std::optional<Question>>> cases = {
        {PendingAction::Reset, Question::ClearLog},
        {PendingAction::Start, std::nullopt},
        {PendingAction::Empty, std::nullopt},
    };
    for (const auto& [pending, ask] : cases) {
        // The question has to travel in the plan itself: the pending action that called for it is
        // already Empty in the same plan.
        const Plan plan = decide(seen({&S::applyArmed}, pending), Event::Apply);
        // One test loops over all three actions, so the number printed here tells which of them
        // failed.
        EXPECT_EQ(plan.ask, ask) << static_cast<int>(pending);
        EXPECT_TRUE(plan.launches);
        EXPECT_FALSE(plan.refusal);
        EXPECT_EQ(plan.action, PendingAction::Empty);
        EXPECT_EQ(plan.buttons, std::vector<ButtonStep>{enabled(Button::Apply, false)});
    }
}

// ---- The load and the refresh

struct StatesCase {
    const char* name;
    Snapshot seen;
    Event event;
    // Compared in order and in full; an empty list means the event must leave every button as it
    // is.
    std::vector<ButtonStep> buttons;
};

void PrintTo(const StatesCase& row, std::ostream* out) {
    *out << row.name;
}

class DecideStates : public ::testing::TestWithParam<StatesCase> {};

// The expected action is read from the row's own snapshot rather than from a column, so a row
// proves that it is kept only when it starts with something pending, such as Reset in
// LoadNothingInstalled.
TEST_P(DecideStates, FollowTheProbesInTheViewsOrder) {
    const StatesCase& c = GetParam();
    const Plan plan = decide(c.seen, c.event);
    EXPECT_EQ(plan.buttons, c.buttons);
    EXPECT_EQ(plan.action, c.seen.action) << "the load and the refresh keep the pending action";
    EXPECT_FALSE(plan.kind);
    EXPECT_FALSE(plan.refusal);
}

// The same facts give different states on load and on refresh. With only `installed` seen, the
// load withdraws Install, offers Uninstall and enables Start; the refresh goes by `hasRun`, which
// is missing, so it offers Install, withdraws Uninstall and writes just the Start caption. Either
// `applyArmed` or `runWatched` alone is enough to make a refresh do nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecideStates,
    ::testing::Values(
        StatesCase{"LoadNothingInstalled",
                   seen({&S::hasRun}, PendingAction::Reset),
                   Event::Load,
                   {enabled(Button::Apply, false), offered(Button::Install, true),
                    offered(Button::Uninstall, false), enabled(Button::Reset, false)}},
        StatesCase{"LoadInstalledStopped",
                   seen({&S::installed}),
                   Event::Load,
                   {enabled(Button::Apply, false), offered(Button::Install, false),
                    offered(Button::Uninstall, true),
                    captioned(Button::Reset, texts::startCaption, true)}},
        // The load leaves the form's caption: it never writes "Reset".
        StatesCase{"LoadInstalledRunning",
                   seen({&S::installed, &S::pidFile}),
                   Event::Load,
                   {enabled(Button::Apply, false), offered(Button::Install, false),
                    offered(Button::Uninstall, true), enabled(Button::Reset, true)}},
        // Install and Uninstall follow the access log, Reset only the marker and the pid file.
        StatesCase{"RefreshRunning",
                   running,
                   Event::Refresh,
                   {offered(Button::Install, false), offered(Button::Uninstall, true),
                    captioned(Button::Reset, texts::resetCaption, true)}},
        StatesCase{"RefreshStoppedNeverEnablesStart",
                   seen({&S::installed}),
                   Event::Refresh,
                   {offered(Button::Install, true), offered(Button::Uninstall, false),
                    captioned(Button::Reset, texts::startCaption)}},
        StatesCase{"RefreshWithoutMarkerLeavesReset",
                   seen({&S::pidFile, &S::hasRun}),
                   Event::Refresh,
                   {offered(Button::Install, false), offered(Button::Uninstall, true)}},
        StatesCase{"RefreshWhileApplyIsArmed",
                   seen({&S::installed, &S::applyArmed}, PendingAction::Start),
                   Event::Refresh,
                   {}},
        StatesCase{"RefreshWhileTheRunIsWatched",
                   seen({&S::installed, &S::runWatched}),
                   Event::Refresh,
                   {}}),
    [](const ::testing::TestParamInfo<StatesCase>& row) { return std::string(row.param.name); });

// ---- What each run should leave

TEST(DecideLeaves, EachActionsRunIsCheckedForWhatItShouldLeave) {
    EXPECT_EQ(leavesOf(ScriptKind::Install).installation, true);
    EXPECT_EQ(leavesOf(ScriptKind::Install).service, ServiceState::Running);
    // An empty value means the installation is not checked after this run, unlike false, which
    // requires it to be gone after an uninstall.
    EXPECT_EQ(leavesOf(ScriptKind::ResetOrStart).installation, std::nullopt);
    EXPECT_EQ(leavesOf(ScriptKind::ResetOrStart).service, ServiceState::Running);
    EXPECT_EQ(leavesOf(ScriptKind::Uninstall).installation, false);
    EXPECT_EQ(leavesOf(ScriptKind::Uninstall).service, ServiceState::Absent);
}

}  // namespace
}  // namespace norvu
