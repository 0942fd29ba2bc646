#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "panel/file_probe.h"
#include "panel/panel_controller.h"
#include "panel/script_writer.h"
#include "tests/e2e/waiting_launcher.h"
#include "tests/support/recording_doubles.h"
#include "tests/support/sandbox.h"
#include "tests/support/wine_prefix.h"

namespace norvu::testing {

// Each test starts from a prefix without the proxy (no service `norvu`, no C:\norvu) and a fresh
// working directory holding a copy of the demo bundle as `norvu`, beside the prefix's drive C: in
// `sandbox`. The controller works on the real prefix through the platform's probe and writer;
// Apply runs the script with Wine's cmd and returns once it has ended.
class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override;

    /// Install, then Apply: the proxy is installed and its service runs.
    void install();
    /// The start-up states a panel started now would show.
    [[nodiscard]] StateView startUpView();
    /// What the last script printed, for failure messages.
    [[nodiscard]] std::string lastOutput() const;

    WinePrefix prefix;
    std::optional<Sandbox> sandbox;
    RecordingView view;
    ScriptedDialogs dialogs;
    RecordingProgramEnd programEnd;
    testing::ScriptedLinks links;
    std::unique_ptr<FileProbe> probe;
    std::unique_ptr<ScriptWriter> writer;
    std::unique_ptr<WaitingLauncher> launcher;
    std::unique_ptr<PanelController> controller;
};

}  // namespace norvu::testing
