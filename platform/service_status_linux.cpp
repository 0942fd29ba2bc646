#include "platform/service_status_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/process_spawn_linux.h"
#include "platform/wine_paths_linux.h"

namespace norvu {

namespace {

// A pending state is asked again until it settles, for no longer than this.
constexpr auto settleLimit = std::chrono::seconds(5);
constexpr auto askAgainAfter = std::chrono::milliseconds(100);
// A cold prefix makes Wine start its services first; this only bounds a Wine that hangs.
constexpr auto programLimit = std::chrono::seconds(60);

// The system's texts of the Win32 codes a service manager gives as a service's exit code; Wine
// has no message table that a Linux program can read.
std::string_view win32Text(std::uint32_t code) {
    switch (code) {
        case 1053:
            return "The service did not respond to the start or control request in a timely "
                   "fashion.";
        case 1064:
            return "An exception occurred in the service when handling the control request.";
        case 1067:
            return "The process terminated unexpectedly.";
        case 1069:
            return "The service did not start due to a logon failure.";
        case 1077:
            return "No attempts to start the service have been made since the last boot.";
        case 1079:
            return "The account specified for this service is different from the account "
                   "specified for other services running in the same process.";
        default:
            break;
    }
    return {};
}

// The number after "KEY" and its colon in `answer`, where it holds one.
std::optional<std::uint32_t> field(std::string_view answer, std::string_view key) {
    std::size_t at = answer.find(key);
    while (at != std::string_view::npos) {
        const std::size_t colon = answer.find_first_not_of(' ', at + key.size());
        if (colon != std::string_view::npos && answer[colon] == ':') {
            const std::string rest(answer.substr(colon + 1, 16));
            char* end = nullptr;
            const unsigned long value = std::strtoul(rest.c_str(), &end, 10);
            if (end != rest.c_str()) {
                return static_cast<std::uint32_t>(value);
            }
        }
        at = answer.find(key, at + key.size());
    }
    return std::nullopt;
}

ServiceWord unknown(std::string reason) {
    ServiceWord word;
    word.reason = std::move(reason);
    return word;
}

}  // namespace

LinuxServiceStatus::LinuxServiceStatus(std::string winePrefix, std::string_view searchPath)
    : winePrefix_(std::move(winePrefix)), programs_(winePrefix_, searchPath) {}

ServiceWord LinuxServiceStatus::parse(std::string_view answer) {
    const std::optional<std::uint32_t> state = field(answer, "STATE");
    if (!state) {
        return unknown("sc query gave no state");
    }
    ServiceWord word;
    word.state = serviceStateFromCode(*state);
    if (word.state == ServiceState::Unknown) {
        word.reason = "sc query gave the state " + std::to_string(*state);
        return word;
    }
    word.win32ExitCode = field(answer, "WIN32_EXIT_CODE").value_or(0);
    word.serviceExitCode = field(answer, "SERVICE_EXIT_CODE").value_or(0);
    word.win32Message = std::string(win32Text(word.win32ExitCode));
    return word;
}

ServiceWord LinuxServiceStatus::askOnce(const std::string& wine, std::string_view name) const {
    // The services Wine starts with a prefix's server inherit sc's output and keep it open: the
    // answer is what sc wrote before its end, not what comes before its output's end.
    const ProcessSpawn::Ended sc =
        ProcessSpawn{.program = wine,
                     .arguments = {"wine", WinePrograms::systemProgram("sc.exe"), "query",
                                   std::string(name)},
                     .environment = programs_.environment(),
                     .output = ProcessSpawn::captured}
            .run(programLimit);
    if (sc.error != 0) {
        return unknown("wine could not be started (" + std::string(strerror(sc.error)) + ")");
    }
    if (!sc.exitStatus) {
        return unknown("wine sc query did not end by its own exit");
    }
    // Wine's sc says nothing and exits 1 for a service it does not know.
    if (*sc.exitStatus != 0 && sc.captured.find_first_not_of(" \r\n") == std::string::npos) {
        return {ServiceState::Absent};
    }
    return parse(sc.captured);
}

ServiceWord LinuxServiceStatus::query(std::string_view name) {
    const std::optional<std::string> wine = programs_.find("wine");
    if (!wine) {
        return unknown("wine was not found on PATH");
    }
    // A prefix that Wine has not made yet holds no service, and asking would make it, for seconds
    // and on disk: a question changes nothing.
    const std::string prefix = WinePaths::prefixFrom(winePrefix_.c_str(), std::getenv("HOME"));
    struct stat made {};
    if (stat((prefix + "/system.reg").c_str(), &made) != 0) {
        return {ServiceState::Absent};
    }
    programs_.startPersistentPrograms(false);
    const auto limit = std::chrono::steady_clock::now() + settleLimit;
    for (;;) {
        ServiceWord word = askOnce(*wine, name);
        if (!servicePending(word.state) || std::chrono::steady_clock::now() >= limit) {
            return word;
        }
        std::this_thread::sleep_for(askAgainAfter);
    }
}

}  // namespace norvu
