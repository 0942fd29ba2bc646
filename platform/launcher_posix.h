#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher.h"

namespace norvu {

// Launcher on Linux: Wine's console (`wineconsole cmd /c .\script`) runs the script in a window of
// its own, in a session of its own so that it outlives the panel. Its Unix process lives exactly as
// long as the script runs, which is what lastRunActive() watches. Before each launch the prefix's
// wineserver is made persistent (`wineserver -p`), so that a service the script starts keeps
// running after the script has ended, as it would on Windows.
class PosixLauncher : public Launcher {
public:
    /// Scripts run in `workingDirectory` under the Wine prefix `winePrefix` (empty: Wine's
    /// default). Wine's programs are looked for in the absolute directories of `searchPath`, a
    /// PATH value; empty, relative and "." entries and the working directory itself are skipped.
    PosixLauncher(std::string workingDirectory, std::string winePrefix,
                  std::string_view searchPath);

    LaunchResult launch(std::string_view scriptName) override;
    [[nodiscard]] bool lastRunActive() override;

private:
    [[nodiscard]] std::optional<std::string> findProgram(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> childEnvironment() const;
    void makeServerPersistent(const std::vector<std::string>& environment) const;
    void reapEarlierRuns();

    std::string workingDirectory_;
    std::string winePrefix_;
    std::vector<std::string> searchDirectories_;  // of the search path, filtered once
    std::string pathVariable_ = "PATH=";          // the children's PATH: those directories
    pid_t lastRun_ = -1;
    std::vector<pid_t> earlierRuns_;  // still running when a later launch replaced them
};

}  // namespace norvu
