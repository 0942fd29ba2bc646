#include "launcher_posix.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace norvu {

namespace {

constexpr std::string_view consoleProgram = "wineconsole";
constexpr std::string_view serverProgram = "wineserver";
// `wineserver -p` returns as soon as the server is up; this only bounds a server that hangs.
constexpr auto serverStartLimit = std::chrono::seconds(10);

bool sameEntry(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A process spawned with stdio on /dev/null and no other descriptor of ours, in a session of its
// own, with default signal handling.
class Spawn {
public:
    explicit Spawn(const std::string& directory) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions_, 1, 2);
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str());
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU}) {
            sigaddset(&defaults, signal);
        }
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setflags(&attributes_,
                                 static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                    POSIX_SPAWN_SETSIGDEF));
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;
    Spawn(Spawn&&) = delete;
    Spawn& operator=(Spawn&&) = delete;
    ~Spawn() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }

    // 0 and the child's pid, or the errno of what failed, the exec in the child included.
    int start(const std::string& program, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, pid_t& pid) {
        std::vector<char*> argv = pointers(arguments);
        std::vector<char*> envp = pointers(environment);
        return posix_spawn(&pid, program.c_str(), &actions_, &attributes_, argv.data(),
                           envp.data());
    }

private:
    static std::vector<char*> pointers(const std::vector<std::string>& strings) {
        std::vector<char*> result;
        result.reserve(strings.size() + 1);
        for (const std::string& s : strings) {
            // posix_spawn takes char* const[] and never writes through it.
            result.push_back(const_cast<char*>(s.c_str()));
        }
        result.push_back(nullptr);
        return result;
    }

    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// True when `pid` has ended (and is reaped now), or is no child of ours.
bool reaped(pid_t pid) {
    int status = 0;
    pid_t result = 0;
    do {
        result = waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result != 0;
}

}  // namespace

PosixLauncher::PosixLauncher(std::string workingDirectory, std::string winePrefix,
                             std::string_view searchPath)
    : workingDirectory_(std::move(workingDirectory)), winePrefix_(std::move(winePrefix)) {
    if (workingDirectory_.empty()) {
        workingDirectory_ = ".";
    }
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos) {
            end = searchPath.size();
        }
        const std::string directory(searchPath.substr(start, end - start));
        // An empty or relative entry would name a directory relative to where the script runs.
        if (directory.starts_with('/') && !sameEntry(directory, workingDirectory_)) {
            pathVariable_ += (searchDirectories_.empty() ? "" : ":") + directory;
            searchDirectories_.push_back(directory);
        }
        start = end + 1;
    }
}

std::optional<std::string> PosixLauncher::findProgram(std::string_view name) const {
    for (const std::string& directory : searchDirectories_) {
        const std::string candidate = (std::filesystem::path(directory) / name).string();
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::vector<std::string> PosixLauncher::childEnvironment() const {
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

void PosixLauncher::makeServerPersistent(const std::vector<std::string>& environment) const {
    const std::optional<std::string> server = findProgram(serverProgram);
    if (!server) {
        return;
    }
    // A prefix that is not there yet is made by Wine on first use; its server needs the
    // directory to start in. If a server of the prefix is already running, `wineserver -p` leaves
    // it as it is.
    if (!winePrefix_.empty()) {
        mkdir(winePrefix_.c_str(), 0755);
    }
    Spawn spawn("/");
    pid_t pid = -1;
    if (spawn.start(*server, {std::string(serverProgram), "-p"}, environment, pid) != 0) {
        return;
    }
    const auto limit = std::chrono::steady_clock::now() + serverStartLimit;
    while (!reaped(pid)) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

LaunchResult PosixLauncher::launch(std::string_view scriptName) {
    const std::optional<std::string> console = findProgram(consoleProgram);
    if (!console) {
        return {false,
                "No Windows command interpreter is installed (wineconsole was not found on "
                "PATH)."};
    }
    struct stat status {};
    if (stat(workingDirectory_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return {false, "The working directory " + workingDirectory_ + " is not there any more."};
    }
    const std::vector<std::string> environment = childEnvironment();
    makeServerPersistent(environment);

    // The ".\" keeps cmd from looking for the script anywhere but its current directory.
    const std::vector<std::string> arguments = {std::string(consoleProgram), "cmd", "/c",
                                                ".\\" + std::string(scriptName)};
    Spawn spawn(workingDirectory_);
    pid_t pid = -1;
    if (const int error = spawn.start(*console, arguments, environment, pid); error != 0) {
        return {false, "wineconsole could not be started (" + std::string(strerror(error)) + ")."};
    }
    reapEarlierRuns();
    if (lastRun_ > 0 && !reaped(lastRun_)) {
        earlierRuns_.push_back(lastRun_);
    }
    lastRun_ = pid;
    return {true, {}};
}

bool PosixLauncher::lastRunActive() {
    reapEarlierRuns();
    if (lastRun_ <= 0) {
        return false;
    }
    if (reaped(lastRun_)) {
        lastRun_ = -1;
        return false;
    }
    return true;
}

void PosixLauncher::reapEarlierRuns() {
    std::erase_if(earlierRuns_, reaped);
}

}  // namespace norvu
