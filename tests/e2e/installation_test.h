#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "panel_controller.h"
#include "panel_doubles.h"
#include "script_writer.h"
#include "waiting_launcher.h"
#include "wine_prefix.h"

namespace norvu::testing {

// Each test starts from a prefix without the proxy (no service `norvu`, no C:\norvu) and a fresh
// working directory holding a copy of the demo bundle as `norvu`. The controller works on the
// real prefix through the platform's probe and writer; Apply runs the script with Wine's cmd and
// returns once it has ended.
class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Install, then Apply: the proxy is installed and its service runs.
    void install();
    /// The start-up states a panel started now would show.
    [[nodiscard]] RecordingView startUpView();

    /// A path of drive C: or of the working directory ("C:\norvu\etc", "norvu.bat").
    [[nodiscard]] std::filesystem::path local(std::string_view windowsPath) const;
    [[nodiscard]] std::string read(std::string_view windowsPath) const;
    void makeFile(std::string_view windowsPath, std::string_view content) const;
    [[nodiscard]] bool exists(std::string_view windowsPath) const;
    /// What the last script printed, for failure messages.
    [[nodiscard]] std::string lastOutput() const;

    WinePrefix prefix;
    std::filesystem::path workDir;
    RecordingView view;
    ScriptedDialogs dialogs;
    RecordingProgramEnd programEnd;
    std::unique_ptr<FileProbe> probe;
    std::unique_ptr<ScriptWriter> writer;
    std::unique_ptr<WaitingLauncher> launcher;
    std::unique_ptr<PanelController> controller;
};

}  // namespace norvu::testing
