#include "installation_test.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "file_probe_posix.h"
#include "script_writer_posix.h"

namespace norvu::testing {

void InstallationTest::SetUp() {
    ASSERT_TRUE(prefix.valid()) << "WINEPREFIX must name the test prefix";
    std::string why;
    ASSERT_TRUE(prefix.clearInstallation(why)) << why;
    std::string pattern = (std::filesystem::temp_directory_path() / "norvu-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    workDir = pattern;
    std::filesystem::copy(NORVU_DEMO_BUNDLE_DIR, workDir / "norvu",
                          std::filesystem::copy_options::recursive);

    probe = std::make_unique<PosixFileProbe>(prefix.driveC(), workDir);
    writer = std::make_unique<PosixScriptWriter>(prefix.driveC(), workDir);
    launcher = std::make_unique<WaitingLauncher>(prefix, workDir);
    controller = std::make_unique<PanelController>(
        view, dialogs, PanelController::Services{*probe, *writer, *launcher, programEnd});
    controller->onLoad();
}

void InstallationTest::TearDown() {
    std::error_code error;
    std::filesystem::remove_all(workDir, error);
}

void InstallationTest::install() {
    controller->onInstallClick();
    controller->onApplyClick();
    ASSERT_EQ(launcher->lastRun().exitCode, 0) << lastOutput();
    ASSERT_EQ(prefix.serviceState(), ServiceState::Running) << lastOutput();
}

RecordingView InstallationTest::startUpView() {
    RecordingView fresh;
    PanelController(fresh, dialogs, {*probe, *writer, *launcher, programEnd}).onLoad();
    return fresh;
}

std::filesystem::path InstallationTest::local(std::string_view windowsPath) const {
    if (windowsPath.size() >= 2 && windowsPath[1] == ':') {
        return prefix.onDriveC(windowsPath);
    }
    std::string rest(windowsPath);
    for (char& c : rest) {
        if (c == '\\') {
            c = '/';
        }
    }
    return workDir / rest;
}

std::string InstallationTest::read(std::string_view windowsPath) const {
    std::ifstream in(local(windowsPath), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void InstallationTest::makeFile(std::string_view windowsPath, std::string_view content) const {
    const std::filesystem::path path = local(windowsPath);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

bool InstallationTest::exists(std::string_view windowsPath) const {
    std::error_code error;
    return std::filesystem::exists(local(windowsPath), error);
}

std::string InstallationTest::lastOutput() const {
    return "script output:\n" + launcher->lastRun().output;
}

}  // namespace norvu::testing
