// What an action click and Apply report as a value, for the front-ends that show no box: each
// refusal with its reason, each question declined with its kind, a script written and a launch.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "panel/outcome.h"
#include "panel/panel_controller.h"
#include "tests/panel/controller_fixture.h"
#include "tests/support/memory_disk.h"
#include "tests/support/recording_doubles.h"

namespace norvu {

// Must stay in norvu, outside the unnamed namespace: gtest finds a printer by argument-dependent
// lookup, which searches the namespace of Outcome itself. The enums are cast to int, so a failed
// comparison shows their numbers, not their names.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "{kind " << static_cast<int>(outcome.kind) << ", refusal "
         << static_cast<int>(outcome.refusal) << ", question " << static_cast<int>(outcome.question)
         << ", \"" << outcome.detail << "\"}";
}

namespace {

using Kind = Outcome::Kind;

// Declared early to break a cycle: the row's callbacks take a ClickOutcome, while ClickOutcome
// needs the complete row type as its test parameter.
class ClickOutcome;

struct OutcomeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    Button click;
    // Runs before onLoad as well, and is called with no check for an empty function. A row that
    // needs no set-up passes the `none` lambda, not nullptr.
    std::function<void(ClickOutcome&)> before;       // before the click
    // An empty function and `none` mean different things here. With nullptr the test stops after
    // the first click; with `none` it goes on to Apply with nothing changed in between.
    std::function<void(ClickOutcome&)> beforeApply;  // none: Apply is not clicked
    Outcome afterClick;
    // Compared only when beforeApply is set. Rows that stop at the click put nullopt here.
    std::optional<Outcome> afterApply;
    // The questions put during the whole test, in order. An empty list also states that nothing
    // was asked.
    std::vector<Question> asked;
};

void PrintTo(const OutcomeCase& row, std::ostream* out) {
    *out << row.name;
}

// Adds only WithParamInterface, because ControllerFixture already derives from gtest's Test and
// TestWithParam would bring in that base a second time.
class ClickOutcome : public testing::ControllerFixture,
                     public ::testing::WithParamInterface<OutcomeCase> {
public:
    void bundle() { disk.makeDir(layout::bundleCheckPath); }
    // Sets up the state in which a Reset click prepares a reset rather than a start, so that Apply
    // has something to ask about. Without the pid file the same click would prepare a start, which
    // asks nothing.
    void makeRunning() {
        disk.makeDir("C:\\norvu\\etc");
        disk.makeDir("C:\\norvu\\var\\logs");
        disk.makeFile(layout::pidFile, "42");
    }
};

// Checks the outcome at three points: after loading, after the click and, where the row asks for
// it, after Apply. Each row gets a new fixture, so no outcome carries over from another row.
TEST_P(ClickOutcome, IsReportedAsAValue) {
    const OutcomeCase& row = GetParam();
    row.before(*this);
    controller.onLoad();
    EXPECT_FALSE(controller.lastOutcome()) << "nothing is reported before the first click";
    controller.onClick(row.click);
    EXPECT_EQ(controller.lastOutcome(), row.afterClick);
    if (row.beforeApply) {
        row.beforeApply(*this);
        controller.onApplyClick();
        EXPECT_EQ(controller.lastOutcome(), row.afterApply);
    }
    // Checked for rows without Apply too, which shows that a click refused at once put no
    // question.
    EXPECT_EQ(dialogs.asked, row.asked);
}

const auto none = [](ClickOutcome&) {};
const auto bundle = [](ClickOutcome& at) { at.bundle(); };
const auto running = [](ClickOutcome& at) { at.makeRunning(); };
const Outcome written = Outcome::written();

INSTANTIATE_TEST_SUITE_P(
    Clicks, ClickOutcome,
    ::testing::Values(OutcomeCase{"ARunGoes",
                                  Button::Install,
                                  [](ClickOutcome& at) {
                                      // The bundle is present so that its absence cannot be the
                                      // reason for the refusal; the run in progress has to be.
                                      at.bundle();
                                      at.launcher.running = true;
                                  },
                                  nullptr,
                                  Outcome::refused(Refusal::RunGoing),
                                  std::nullopt,
                                  {}},
                      OutcomeCase{"TheBundleIsTheInstallation",
                                  Button::Uninstall,
                                  [](ClickOutcome& at) {
                                      at.makeRunning();
                                      at.disk.makeDir("norvu\\sbin");
                                      // Makes the relative bundle directory and the installed one
                                      // the same place under two names. The click itself is
                                      // refused, so no Apply follows.
                                      at.disk.makeSame("norvu", "C:\\norvu");
                                  },
                                  nullptr,
                                  Outcome::refused(Refusal::BundleIsInstallation),
                                  std::nullopt,
                                  {}},
                      OutcomeCase{"NoBundle",
                                  Button::Install,
                                  none,
                                  nullptr,
                                  Outcome::refused(Refusal::BundleMissing),
                                  std::nullopt,
                                  {}},
                      OutcomeCase{"NothingWritten",
                                  Button::Install,
                                  [](ClickOutcome& at) {
                                      at.bundle();
                                      // The failed write is reported by the click, and Apply then
                                      // repeats NothingWritten. That differs from the next row,
                                      // where a script was written and then disappeared, and Apply
                                      // answers NoScript.
                                      at.disk.failing = {testing::MemoryDisk::Operation::Write};
                                  },
                                  none,
                                  Outcome::refused(Refusal::NothingWritten),
                                  Outcome::refused(Refusal::NothingWritten),
                                  {}},
                      OutcomeCase{"TheScriptWasTakenAway",
                                  Button::Install,
                                  bundle,
                                  [](ClickOutcome& at) { at.disk.erase(layout::actionScript); },
                                  written,
                                  Outcome::refused(Refusal::NoScript),
                                  {}},
                      OutcomeCase{"TheScriptWasChanged",
                                  Button::Install,
                                  bundle,
                                  [](ClickOutcome& at) { at.launcher.replaced = true; },
                                  written,
                                  Outcome::refused(Refusal::ScriptChanged),
                                  {}},
                      OutcomeCase{"TheLaunchFailed",
                                  Button::Install,
                                  bundle,
                                  [](ClickOutcome& at) { at.launcher.failure = "no cmd here."; },
                                  written,
                                  Outcome::refused(Refusal::LaunchFailed, "no cmd here."),
                                  {}},
                      OutcomeCase{"ARunWasClaimedBeforeTheLaunch",
                                  Button::Install,
                                  bundle,
                                  [](ClickOutcome& at) { at.launcher.claimedByAnother = true; },
                                  written,
                                  Outcome::refused(Refusal::RunGoingAtLaunch),
                                  {}},
                      OutcomeCase{"TheInstallationIsHeldAtApply",
                                  Button::Install,
                                  bundle,
                                  [](ClickOutcome& at) { at.launcher.refusesReserve = true; },
                                  written,
                                  Outcome::refused(Refusal::RunGoing),
                                  {}},
                      OutcomeCase{"TheClearLogQuestionDeclined",
                                  Button::Reset,
                                  running,
                                  none,
                                  written,
                                  Outcome::declined(Question::ClearLog),
                                  {Question::ClearLog}},
                      OutcomeCase{"TheLinkQuestionDeclined",
                                  Button::Reset,
                                  [](ClickOutcome& at) {
                                      at.makeRunning();
                                      // The same path is expected back as the outcome's detail, so
                                      // a front-end can name the link it asked about.
                                      at.links.link = "C:\\norvu\\var\\logs\\old";
                                      // One Yes for two questions: it answers ClearLog, and Link
                                      // then finds no answer left, which the scripted dialogs
                                      // treat as No. The outcome is therefore a declined Link
                                      // after both were asked.
                                      at.dialogs.answers = {true};
                                  },
                                  none,
                                  written,
                                  Outcome::declined(Question::Link, "C:\\norvu\\var\\logs\\old"),
                                  {Question::ClearLog, Question::Link}},
                      OutcomeCase{"Launched",
                                  Button::Reset,
                                  [](ClickOutcome& at) {
                                      at.makeRunning();
                                      // The same single Yes as in the row above, but with no link
                                      // set there is no second question, and the script is
                                      // launched.
                                      at.dialogs.answers = {true};
                                  },
                                  none,
                                  written,
                                  Outcome::launched(),
                                  {Question::ClearLog}}),
    [](const ::testing::TestParamInfo<OutcomeCase>& row) { return std::string(row.param.name); });

// Each click reports afresh: a refusal is not left standing for the click after it.
using ClickSequence = testing::ControllerFixture;

TEST_F(ClickSequence, EachClickReportsAfresh) {
    controller.onLoad();
    controller.onInstallClick();
    // An ASSERT, since the second click proves nothing unless the first really left a refusal
    // behind.
    ASSERT_EQ(controller.lastOutcome(), Outcome::refused(Refusal::BundleMissing));
    // The bundle appears between the clicks with no second onLoad, so the click has to look at the
    // disk itself.
    disk.makeDir(layout::bundleCheckPath);
    controller.onInstallClick();
    EXPECT_EQ(controller.lastOutcome(), Outcome::written());
}

}  // namespace
}  // namespace norvu
