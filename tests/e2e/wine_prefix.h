#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "command_runner.h"

namespace norvu::testing {

enum class ServiceState { Absent, Stopped, Running, Changing };

// The test run's Wine prefix, named by WINEPREFIX, and the service `norvu` inside it.
class WinePrefix {
public:
    /// Reads WINEPREFIX; valid() is false when it is unset or names no prefix.
    WinePrefix();

    [[nodiscard]] bool valid() const { return valid_; }
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    /// Drive C: as Wine maps it: the dosdevices link where present, else drive_c.
    [[nodiscard]] const std::filesystem::path& driveC() const { return driveC_; }
    /// A Windows path on drive C: ("C:\norvu\var") as a path on this machine.
    [[nodiscard]] std::filesystem::path onDriveC(std::string_view windowsPath) const;

    /// Runs `wine <args>` in `directory`.
    [[nodiscard]] CommandResult wine(const std::vector<std::string>& args,
                                     const std::filesystem::path& directory,
                                     std::chrono::milliseconds timeout) const;
    /// Runs a command script of `directory` with Wine's cmd, as `cmd /c <script>`.
    [[nodiscard]] CommandResult runScript(const std::filesystem::path& directory,
                                          const std::string& script) const;

    [[nodiscard]] ServiceState serviceState() const;
    /// Stops the service and waits until it has stopped; true when it is stopped or absent.
    bool stopService() const;
    /// Removes every trace of an installation: the service `norvu` and C:\norvu. On failure,
    /// `why` says what is left.
    bool clearInstallation(std::string& why) const;

private:
    // Ends every process of the prefix, the service's included, and starts a persistent
    // wineserver again.
    void restartServer() const;

    bool valid_ = false;
    std::filesystem::path root_;
    std::filesystem::path driveC_;
};

}  // namespace norvu::testing
