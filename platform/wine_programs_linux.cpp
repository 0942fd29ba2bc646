#include "platform/wine_programs_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <utility>

#include "platform/exec_arguments_linux.h"

namespace norvu {

namespace {

bool sameEntry(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// `wineserver -p` returns as soon as the server is up, and a Wine program in a prefix whose server
// has just started returns once Wine's services are up; these only bound a Wine that hangs.
constexpr auto serverStartLimit = std::chrono::seconds(10);
constexpr auto servicesStartLimit = std::chrono::seconds(60);

// Runs `program` with the null device as its standard streams, no other descriptor of ours, in a
// session and a directory of its own, with default signal handling, and waits for it; killed
// once `limit` has passed.
void runDetached(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, std::chrono::seconds limit) {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(environment);
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return;
    }
    // Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (ended >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        pollfd readable{ended, POLLIN, 0};
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ready = poll(&readable, 1, static_cast<int>(std::max<long>(left.count(), 0)));
            if (ready == 0) {
                kill(pid, SIGKILL);
                break;
            }
            if (ready > 0 || errno != EINTR) {
                break;
            }
        }
        ::close(ended);
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

WinePrograms::WinePrograms(std::string winePrefix, std::string_view searchPath,
                           const std::string& skipped)
    : winePrefix_(std::move(winePrefix)) {
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos) {
            end = searchPath.size();
        }
        const std::string directory(searchPath.substr(start, end - start));
        if (directory.starts_with('/') && (skipped.empty() || !sameEntry(directory, skipped))) {
            pathVariable_ += (directories_.empty() ? "" : ":") + directory;
            directories_.push_back(directory);
        }
        start = end + 1;
    }
}

std::optional<std::string> WinePrograms::find(std::string_view name) const {
    for (const std::string& directory : directories_) {
        const std::string candidate = (std::filesystem::path(directory) / name).string();
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string WinePrograms::systemProgram(std::string_view name) {
    return "C:\\windows\\system32\\" + std::string(name);
}

std::vector<std::string> WinePrograms::environment() const {
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        if (!variable.starts_with("WINEPREFIX=") && !variable.starts_with("WINEDEBUG=") &&
            !variable.starts_with("PATH=")) {
            environment.emplace_back(variable);
        }
    }
    // Wine's own scripts find the rest of Wine on PATH: only the directories searched here.
    environment.push_back(pathVariable_);
    if (!winePrefix_.empty()) {
        environment.push_back("WINEPREFIX=" + winePrefix_);
    }
    environment.emplace_back("WINEDEBUG=-all");
    return environment;
}

void WinePrograms::startPersistentPrograms(bool withServices) const {
    const std::optional<std::string> server = find("wineserver");
    if (!server) {
        return;
    }
    // A prefix that is not there yet is made by Wine on first use; its server needs the
    // directory to start in. If a server of the prefix is already running, `wineserver -p` leaves
    // it as it is.
    if (!winePrefix_.empty()) {
        mkdir(winePrefix_.c_str(), 0755);
    }
    const std::vector<std::string> variables = environment();
    runDetached(*server, {"wineserver", "-p"}, variables, serverStartLimit);
    // The first Wine program of a server has Wine start services.exe before it runs, and returns
    // once it is up; with the services running already, this costs one short start of cmd.
    const std::optional<std::string> wine = find("wine");
    if (!withServices || !wine) {
        return;
    }
    runDetached(*wine, {"wine", "cmd", "/d", "/c", "exit"}, variables, servicesStartLimit);
}

}  // namespace norvu
