/*
 * Sets up a panel on a cleared Wine prefix and drives it through its click handlers. Probe, writer
 * and launcher share one working directory, and the helpers reuse them to install the proxy or to
 * load a second panel.
 */
#include "tests/e2e/installation_test.h"

#include <filesystem>

#include "platform/file_probe_linux.h"
#include "platform/script_writer_linux.h"

namespace norvu::testing {

void InstallationTest::SetUp() {
    ASSERT_TRUE(prefix.valid()) << "WINEPREFIX must name the test prefix";
    std::string why;
    ASSERT_TRUE(prefix.clearInstallation(why)) << why;
    sandbox.emplace(Sandbox::OnDrive{prefix.driveC()});
    const std::string& work = sandbox->workingDirectory();
    std::filesystem::copy(NORVU_DEMO_BUNDLE_DIR, sandbox->native("norvu"),
                          std::filesystem::copy_options::recursive);

    probe = std::make_unique<LinuxFileProbe>(prefix.driveC(), work);
    writer = std::make_unique<LinuxScriptWriter>(prefix.driveC(), work);
    launcher = std::make_unique<WaitingLauncher>(prefix, work);
    // Dereferences the three pointers, so they must be filled first.
    controller = std::make_unique<PanelController>(
        view, dialogs, PanelController::Services{*probe, *writer, *launcher, programEnd, links});
    controller->onLoad();
}

void InstallationTest::install() {
    controller->onInstallClick();
    controller->onApplyClick();
    // A failed ASSERT leaves only this helper; a caller that must stop too wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(launcher->lastRun().exitCode, 0) << lastOutput();
    ASSERT_EQ(prefix.serviceState(), ServiceState::Running) << lastOutput();
}

StateView InstallationTest::startUpView() {
    StateView fresh;
    // The temporary controller shares `dialogs`, so messages it shows while loading are recorded
    // there too.
    PanelController(fresh, dialogs, {*probe, *writer, *launcher, programEnd, links}).onLoad();
    return fresh;
}

std::string InstallationTest::lastOutput() const {
    return "script output:\n" + launcher->lastRun().output;
}

}  // namespace norvu::testing
