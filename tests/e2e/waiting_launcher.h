#pragma once

#include <string>
#include <string_view>

#include "panel/launcher.h"
#include "tests/support/command_runner.h"
#include "tests/support/wine_prefix.h"

namespace norvu::testing {

// Runs the script with Wine's cmd in the working directory and returns only once it has ended,
// so that a test looks at its effects straight after Apply. No console window is opened.
class WaitingLauncher : public Launcher {
public:
    WaitingLauncher(const WinePrefix& prefix, std::string workDir);

    LaunchResult launch(std::string_view scriptName, std::string_view script) override;
    [[nodiscard]] bool runInProgress() override { return false; }
    [[nodiscard]] std::optional<RunEnd> takeRunEnd() override { return std::nullopt; }
    [[nodiscard]] std::optional<std::intptr_t> runEndWaitable() const override {
        return std::nullopt;
    }

    /// What the last run printed and returned.
    [[nodiscard]] const CommandResult& lastRun() const { return lastRun_; }
    [[nodiscard]] int launches() const { return launches_; }

private:
    const WinePrefix& prefix_;
    std::string workDir_;
    CommandResult lastRun_;
    int launches_ = 0;
};

}  // namespace norvu::testing
