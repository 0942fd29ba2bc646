// An install run launched by the real launcher is still going when the operator clicks again or
// leaves: nothing may cut it short or feed it other lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "panel/texts.h"
#include "platform/launcher_linux.h"
#include "tests/e2e/installation_test.h"
#include "tests/support/pending_action.h"
#include "tests/support/wait_until.h"

namespace norvu::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(InstallationTest, ARunInProgressIsNeitherReplacedNorRemoved) {
    // The stand-in's service takes this long to start, and `net start norvu`, the install
    // script's last line, waits for it.
    sandbox->makeFile("norvu\\etc\\norvu.conf",
                      sandbox->read("norvu\\etc\\norvu.conf") + "start_delay 3\r\n");
    const char* path = std::getenv("PATH");
    LinuxLauncher console(sandbox->workingDirectory(), prefix.root(),
                          path != nullptr ? path : "/usr/bin:/bin");
    RecordingView panelView;
    PanelController panel(panelView, dialogs, {*probe, *writer, console, programEnd, links});
    panel.onLoad();

    panel.onInstallClick();
    const std::string script = sandbox->read(layout::actionScript);
    panel.onApplyClick();
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().prompt;
    ASSERT_TRUE(console.runInProgress());

    panelView.calls.clear();
    panel.onResetClick();
    panel.onUninstallClick();
    panel.onInstallClick();
    const Shown stillRunning{std::string(texts::stillRunning), std::string(texts::applicationTitle),
                             false};
    EXPECT_EQ(dialogs.shown, std::vector<Shown>(3, stillRunning));
    EXPECT_EQ(panelView.calls, std::vector<std::string>{}) << "a refused click changes no button";
    EXPECT_EQ(actionText(panel.action()), "");
    EXPECT_EQ(sandbox->read(layout::actionScript), script);

    panel.onExitClick();
    EXPECT_EQ(programEnd.ends, 1);
    EXPECT_EQ(sandbox->read(layout::actionScript), script)
        << "Exit leaves the running script in place";
    EXPECT_FALSE(sandbox->exists(layout::pidFile)) << "the run had ended before the clicks";

    ASSERT_TRUE(waitUntil([&] { return !console.runInProgress(); }));
    EXPECT_EQ(prefix.serviceState(), ServiceState::Running) << "the run went on to its last line";
    EXPECT_TRUE(probe->plainTest(layout::pidFile));
    EXPECT_TRUE(probe->plainTest(layout::accessLog));

    // Once the run has ended, an action click writes its script again.
    panel.onUninstallClick();
    EXPECT_EQ(dialogs.shown.size(), 3U);
    EXPECT_NE(sandbox->read(layout::actionScript), script);
}

}  // namespace
}  // namespace norvu::testing
