#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/command_runner.h"

namespace norvu::testing {

// Unknown: the service manager gave no answer within the wait helper's deadline.
enum class ServiceState { Absent, Stopped, Running, Changing, Unknown };

// A Wine prefix, by default the test run's (named by WINEPREFIX), the programs of Wine run in it
// from argument vectors, and the service `norvu` inside it.
class WinePrefix {
public:
    /// Reads WINEPREFIX; valid() is false when it is unset or names no prefix.
    WinePrefix();
    /// The prefix at `root`, which need not exist yet.
    explicit WinePrefix(std::string root);

    [[nodiscard]] bool valid() const { return valid_; }
    [[nodiscard]] const std::string& root() const { return root_; }
    /// Drive C: as Wine maps it: the dosdevices link's target where present, else drive_c.
    [[nodiscard]] const std::string& driveC() const { return driveC_; }

    /// Runs `wine <args>` in `directory`.
    [[nodiscard]] CommandResult wine(const std::vector<std::string>& args,
                                     const std::string& directory,
                                     std::chrono::milliseconds timeout = quickCall) const;
    /// Runs `wineserver <args>`.
    [[nodiscard]] CommandResult wineserver(const std::vector<std::string>& args) const;
    /// Runs a command script of `directory` with Wine's cmd, as `cmd /c <script>`.
    [[nodiscard]] CommandResult runScript(const std::string& directory,
                                          const std::string& script) const;

    /// The service's state, asked again while Wine gives no sure answer.
    [[nodiscard]] ServiceState serviceState() const;
    /// Stops the service and waits until it has stopped; true when it is stopped or absent.
    bool stopService() const;
    /// Removes every trace of an installation: the service `norvu` and C:\norvu. On failure,
    /// `why` says what is left.
    bool clearInstallation(std::string& why) const;
    /// Ends every process of the prefix, the service's included, and starts a persistent
    /// wineserver again: what a failed test started goes with it.
    void restartServer() const;

    static constexpr std::chrono::milliseconds quickCall{30'000};
    static constexpr std::chrono::milliseconds scriptRun{60'000};

private:
    // One question to the service manager; nothing when its answer is not sure.
    [[nodiscard]] std::optional<ServiceState> askServiceState() const;

    bool valid_ = false;
    std::string root_;
    std::string driveC_;
};

}  // namespace norvu::testing
