/*
 * Locates a Wine prefix from the environment and drives the service inside it through Wine's
 * command-line tools. The constructor fixes the paths once; the later calls only read them and
 * start processes through CommandRunner. Service state is not cached: each check runs `sc query`
 * again and searches its text, and stopping or deleting is judged by polling that state. Clearing
 * an installation builds on all of this and is the one operation that checks for a usable prefix
 * first.
 */
#include "wine_prefix.h"

#include <cstdlib>
#include <system_error>

#include "wait_until.h"

namespace norvu::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto quickCall = 30s;
constexpr auto scriptRun = 60s;

}  // namespace

WinePrefix::WinePrefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    // An empty variable counts as unset: both paths stay empty and valid_ stays false.
    if (prefix == nullptr || *prefix == '\0') {
        return;
    }
    root_ = prefix;
    std::error_code error;
    const std::filesystem::path link = root_ / "dosdevices" / "c:";
    // If canonical() fails it returns an empty path, which the directory test below turns into
    // valid_ == false instead of an exception.
    driveC_ = std::filesystem::exists(link, error) ? std::filesystem::canonical(link, error)
                                                   : root_ / "drive_c";
    valid_ = std::filesystem::is_directory(driveC_, error);
}

std::filesystem::path WinePrefix::onDriveC(std::string_view windowsPath) const {
    // Without a colon, find() gives npos, and npos + 1 wraps to 0, so the whole string is kept.
    std::string rest(windowsPath.substr(windowsPath.find(':') + 1));
    for (char& c : rest) {
        if (c == '\\') {
            c = '/';
        }
    }
    // "C:\norvu\var" is "/norvu/var" by now; relative_path() drops the leading slash, because
    // joining an absolute path would discard driveC_.
    return driveC_ / std::filesystem::path(rest).relative_path();
}

CommandResult WinePrefix::wine(const std::vector<std::string>& args,
                               const std::filesystem::path& directory,
                               std::chrono::milliseconds timeout) const {
    std::vector<std::string> argv{"wine"};
    argv.insert(argv.end(), args.begin(), args.end());
    return CommandRunner::run(argv, directory, timeout);
}

CommandResult WinePrefix::runScript(const std::filesystem::path& directory,
                                    const std::string& script) const {
    return wine({"cmd", "/c", script}, directory, scriptRun);
}

ServiceState WinePrefix::serviceState() const {
    const CommandResult query = wine({"sc", "query", "norvu"}, root_, quickCall);
    if (query.exitCode != 0 || query.output.find("SERVICE_NAME") == std::string::npos) {
        return ServiceState::Absent;
    }
    if (query.output.find("RUNNING") != std::string::npos) {
        return ServiceState::Running;
    }
    if (query.output.find("STOPPED") != std::string::npos) {
        return ServiceState::Stopped;
    }
    // Transitional states such as STOP_PENDING contain neither word and end up here, so callers
    // have to poll.
    return ServiceState::Changing;
}

bool WinePrefix::stopService() const {
    const ServiceState state = serviceState();
    if (state == ServiceState::Absent || state == ServiceState::Stopped) {
        return true;
    }
    (void)wine({"net", "stop", "norvu"}, root_, quickCall);
    return waitUntil(
        [&] {
            const ServiceState now = serviceState();
            return now == ServiceState::Stopped || now == ServiceState::Absent;
        },
        10s);
}

void WinePrefix::restartServer() const {
    (void)CommandRunner::run({"wineserver", "-k"}, root_, quickCall);
    (void)CommandRunner::run({"wineserver", "-w"}, root_, quickCall);
    (void)CommandRunner::run({"wineserver", "-p"}, root_, quickCall);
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
        (void)wine({"sc", "delete", "norvu"}, root_, quickCall);
        if (!waitUntil([&] { return serviceState() == ServiceState::Absent; }, 10s)) {
            why = "the service norvu could not be removed";
            return false;
        }
    }
    std::error_code error;
    std::filesystem::remove_all(driveC_ / "norvu", error);
    // What remains on disk decides, so a directory that was never there counts as success.
    if (std::filesystem::exists(driveC_ / "norvu")) {
        why = "C:\\norvu could not be removed: " + error.message();
        return false;
    }
    return true;
}

}  // namespace norvu::testing
