#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/process_spawn_linux.h"
#include "tests/support/command_runner.h"

extern char** environ;

namespace norvu::testing {

namespace {

// Waits for the child to end; false when the timeout passed first.
bool waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    // <sys/pidfd.h> of this glibc declares pidfd_open without C linkage, so call it directly.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        return false;
    }
    pollfd event{pidfd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int ready = 0;
    do {
        // The time left is worked out anew on each round, so that signals interrupting poll do not
        // lengthen the wait. It is clamped at 0 because poll takes a negative timeout as "wait for
        // ever".
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ready = poll(&event, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    return ready > 0;
}

// An unnamed file for a program's output; -1 when none could be made.
int outputFile() {
    char name[] = "/tmp/norvu-test-output-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) {
        unlink(name);
    }
    return fd;
}

// All that `fd` holds, from its start; closes it.
std::string readAll(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(fd);
    return text;
}

// This process's environment with `overrides` put in place of the variables they name.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> result(overrides);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        // The length takes in the '=', so an override "PATH=/x" is compared over the 5 bytes
        // "PATH=" and leaves "PATHEXT=..." alone. An entry without '=' gets 0 and is kept.
        const std::size_t nameLength =
            equals != nullptr ? static_cast<std::size_t>(equals - *entry) + 1 : 0;
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const auto& o) {
            return nameLength > 0 && o.compare(0, nameLength, *entry, nameLength) == 0;
        });
        if (!replaced) {
            result.emplace_back(*entry);
        }
    }
    return result;
}

}  // namespace

CommandResult CommandRunner::run(const std::vector<std::string>& argv, const std::string& directory,
                                 std::chrono::milliseconds timeout,
                                 const std::vector<std::string>& environment, Streams streams) {
    CommandResult result;
    const int outputFd = outputFile();
    const int errorFd = streams == Streams::Apart ? outputFile() : outputFd;
    if (outputFd < 0 || errorFd < 0) {
        for (const int fd : {outputFd, errorFd}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        result.output = "cannot create an output file";
        return result;
    }

    const std::vector<char*> args = pointersTo(argv);
    const std::vector<std::string> variables = environmentWith(environment);
    const std::vector<char*> envp = pointersTo(variables);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        close(outputFd);
        if (errorFd != outputFd) {
            close(errorFd);
        }
        result.output = "cannot start " + argv.front();
        return result;
    }

    if (!waitForExit(pid, timeout)) {
        result.timedOut = true;
        kill(-pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!result.timedOut && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }

    if (errorFd == outputFd) {
        result.output = readAll(outputFd);
    } else {
        result.standardOutput = readAll(outputFd);
        result.output = readAll(errorFd) + result.standardOutput;
    }
    return result;
}

}  // namespace norvu::testing
