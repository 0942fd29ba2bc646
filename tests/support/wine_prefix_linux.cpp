#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "tests/support/wait_until.h"
#include "tests/support/wine_prefix.h"

namespace norvu::testing {

namespace {

std::string fromEnvironment() {
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix != nullptr ? prefix : "";
}

}  // namespace

WinePrefix::WinePrefix() : WinePrefix(fromEnvironment()) {}

WinePrefix::WinePrefix(std::string root) : root_(std::move(root)) {
    if (root_.empty()) {
        return;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path link = fs::path(root_) / "dosdevices" / "c:";
    driveC_ = fs::exists(link, error) ? fs::canonical(link, error).string()
                                      : (fs::path(root_) / "drive_c").string();
    valid_ = fs::is_directory(driveC_, error);
}

CommandResult WinePrefix::wine(const std::vector<std::string>& args, const std::string& directory,
                               std::chrono::milliseconds timeout) const {
    std::vector<std::string> argv{"wine"};
    argv.insert(argv.end(), args.begin(), args.end());
    return CommandRunner::run(argv, directory, timeout, {"WINEPREFIX=" + root_, "WINEDEBUG=-all"});
}

CommandResult WinePrefix::wineserver(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"wineserver"};
    argv.insert(argv.end(), args.begin(), args.end());
    return CommandRunner::run(argv, "/", quickCall, {"WINEPREFIX=" + root_, "WINEDEBUG=-all"});
}

CommandResult WinePrefix::runScript(const std::string& directory, const std::string& script) const {
    // With Wine's own error lines, so that a run that fails before the script (cmd.exe not
    // started) says why.
    return CommandRunner::run({"wine", "cmd", "/c", script}, directory, scriptRun,
                              {"WINEPREFIX=" + root_, "WINEDEBUG=fixme-all"});
}

std::optional<ServiceState> WinePrefix::askServiceState() const {
    const CommandResult query = wine({"sc", "query", "norvu"}, root_);
    if (query.exitCode == 0 && query.output.find("SERVICE_NAME") != std::string::npos) {
        if (query.output.find("RUNNING") != std::string::npos) {
            return ServiceState::Running;
        }
        if (query.output.find("STOPPED") != std::string::npos) {
            return ServiceState::Stopped;
        }
        return ServiceState::Changing;
    }
    if (query.exitCode != 1) {
        return std::nullopt;  // no answer: killed, timed out or failed otherwise
    }
    // Wine's sc says nothing and exits with 1 both for a service that does not exist and for one
    // it could not ask about (the service manager busy on a loaded machine). The service's key
    // tells them apart: it goes only once the service has gone.
    const CommandResult key =
        wine({"reg", "query", "HKLM\\System\\CurrentControlSet\\Services\\norvu"}, root_);
    if (key.exitCode == 1) {
        return ServiceState::Absent;
    }
    return std::nullopt;
}

ServiceState WinePrefix::serviceState() const {
    std::optional<ServiceState> state;
    if (!waitUntil([&] { return (state = askServiceState()).has_value(); })) {
        return ServiceState::Unknown;
    }
    return *state;
}

bool WinePrefix::stopService() const {
    const ServiceState state = serviceState();
    if (state == ServiceState::Absent || state == ServiceState::Stopped) {
        return true;
    }
    // A stop request can be lost on a loaded machine (the call timed out before the service
    // manager took it), so it is asked again for as long as the service still runs.
    return waitUntil([&] {
        const ServiceState now = serviceState();
        if (now == ServiceState::Running) {
            (void)wine({"net", "stop", "norvu"}, root_);
            return false;
        }
        return now == ServiceState::Stopped || now == ServiceState::Absent;
    });
}

void WinePrefix::restartServer() const {
    (void)wineserver({"-k"});
    (void)wineserver({"-w"});
    (void)wineserver({"-p"});
}

bool WinePrefix::clearInstallation(std::string& why) const {
    if (!valid_) {
        why = "WINEPREFIX names no Wine prefix";
        return false;
    }
    if (serviceState() != ServiceState::Absent) {
        if (!stopService()) {
            // A service that does not stop is ended with every other process of the prefix.
            restartServer();
        }
        (void)wine({"sc", "delete", "norvu"}, root_);
        if (!waitUntil([&] { return serviceState() == ServiceState::Absent; })) {
            why = "the service norvu could not be removed";
            return false;
        }
    }
    namespace fs = std::filesystem;
    std::error_code error;
    fs::remove_all(fs::path(driveC_) / "norvu", error);
    if (fs::exists(fs::path(driveC_) / "norvu")) {
        why = "C:\\norvu could not be removed: " + error.message();
        return false;
    }
    return true;
}

}  // namespace norvu::testing
