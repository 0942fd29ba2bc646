#include "platform/process_spawn_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

namespace norvu {

int ProcessSpawn::start(pid_t& pid) const {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::pair<int, int> streams[] = {{output, STDOUT_FILENO}, {errors, STDERR_FILENO}};
    for (const auto& [from, to] : streams) {
        if (from == nullDevice) {
            posix_spawn_file_actions_addopen(&actions, to, "/dev/null", O_WRONLY, 0);
        } else if (from != to) {
            posix_spawn_file_actions_adddup2(&actions, from, to);
        }
    }
    if (passed >= 0) {
        posix_spawn_file_actions_adddup2(&actions, passed, STDERR_FILENO + 1);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions,
                                             passed >= 0 ? STDERR_FILENO + 2 : STDERR_FILENO + 1);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // What we ignore would stay ignored through the exec, and the exec resets what we handle.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int group = apart == Apart::Session ? POSIX_SPAWN_SETSID
                      : apart == Apart::Group ? POSIX_SPAWN_SETPGROUP
                                              : 0;
    posix_spawnattr_setflags(
        &attributes, static_cast<short>(group | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(environment);
    const int error =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

ProcessSpawn::Ended ProcessSpawn::run(std::optional<std::chrono::milliseconds> limit) const {
    Ended ended;
    ProcessSpawn spawn = *this;
    const bool capturing = output == captured || errors == captured;
    const int capture = capturing ? memfd_create("captured", MFD_CLOEXEC) : -1;
    for (int* stream : {&spawn.output, &spawn.errors}) {
        *stream = *stream == captured ? capture : *stream;
    }
    pid_t pid = -1;
    ended.error = capturing && capture < 0 ? errno : spawn.start(pid);
    if (ended.error == 0) {
        // Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
        if (const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); pidfd >= 0) {
            if (!readableWithin(pidfd, limit)) {
                kill(pid, SIGKILL);
            }
            ::close(pidfd);
        }
        int status = -1;  // no exit, should the wait fail
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) {
            ended.exitStatus = WEXITSTATUS(status);
        }
    }
    if (capture >= 0) {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = pread(capture, buffer, sizeof buffer,
                              static_cast<off_t>(ended.captured.size()))) > 0) {
            ended.captured.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(capture);
    }
    return ended;
}

std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& each : strings) {
        pointers.push_back(const_cast<char*>(each.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

bool readableWithin(int descriptor, std::optional<std::chrono::milliseconds> bound,
                    const volatile std::sig_atomic_t* stop) {
    const auto deadline =
        std::chrono::steady_clock::now() + bound.value_or(std::chrono::seconds(0));
    pollfd readable{descriptor, POLLIN, 0};
    for (;;) {
        int timeout = -1;
        if (bound) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        // A stop that comes between the look below and the poll is seen a slice later.
        constexpr int slice = 250;
        const bool sliced = stop != nullptr && (timeout < 0 || timeout > slice);
        const int ready = poll(&readable, 1, sliced ? slice : timeout);
        if (ready > 0) {
            return true;
        }
        if (stop != nullptr && *stop != 0) {
            return false;
        }
        if (ready == 0 && !sliced) {
            return false;
        }
        if (ready < 0 && errno != EINTR) {
            return true;
        }
    }
}

}  // namespace norvu
