#pragma once

// Runs part of a test in a forked child, for what must not touch the test process itself: how a
// user without privileges sees permissions, or a file system mounted privately. The child reports
// by its exit status only; gtest assertions there would be lost.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace norvu::testing {

enum class ChildResult { Passed = 0, Failed = 1, Unsupported = 77 };

/// Runs `body` in a child process. With `unprivileged`, a child running as root first becomes
/// the user and group 65534 ("nobody"), so that permission bits bind it.
inline ChildResult inChild(const std::function<ChildResult()>& body, bool unprivileged) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        return ChildResult::Unsupported;
    }
    if (pid == 0) {
        if (unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(static_cast<int>(ChildResult::Unsupported));
        }
        const ChildResult result = body();
        std::fflush(nullptr);
        _exit(static_cast<int>(result));
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return ChildResult::Failed;
    }
    return static_cast<ChildResult>(WEXITSTATUS(status));
}

}  // namespace norvu::testing
