#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "console.h"
#include "wine_paths_linux.h"

namespace norvu {

namespace {

using namespace std::chrono_literals;

// False when the stream took less than all of `text`.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The terminal's interrupt and quit while a script runs: the script, in the same process group,
// acts on them; norvuctl waits for its end and cleans up after it, as a shell's system() does.
class IgnoredWhileWaiting {
public:
    IgnoredWhileWaiting() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &interrupt_);
        sigaction(SIGQUIT, &ignore, &quit_);
    }
    IgnoredWhileWaiting(const IgnoredWhileWaiting&) = delete;
    IgnoredWhileWaiting& operator=(const IgnoredWhileWaiting&) = delete;
    IgnoredWhileWaiting(IgnoredWhileWaiting&&) = delete;
    IgnoredWhileWaiting& operator=(IgnoredWhileWaiting&&) = delete;
    ~IgnoredWhileWaiting() {
        sigaction(SIGINT, &interrupt_, nullptr);
        sigaction(SIGQUIT, &quit_, nullptr);
    }

private:
    struct sigaction interrupt_ {};
    struct sigaction quit_ {};
};

class LinuxConsole : public Console {
public:
    LinuxConsole() {
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
                const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
                if (opened >= 0 && opened != fd) {
                    dup2(opened, fd);
                    ::close(opened);
                }
            }
        }
        // A reader of our output that has gone is told by the write's failure, not by a signal.
        signal(SIGPIPE, SIG_IGN);
    }

    void out(std::string_view text) override {
        writeFailed_ = !writeAll(STDOUT_FILENO, text) || writeFailed_;
    }
    void error(std::string_view text) override {
        writeFailed_ = !writeAll(STDERR_FILENO, text) || writeFailed_;
    }
    [[nodiscard]] bool writeFailed() const override { return writeFailed_; }
    [[nodiscard]] std::string driveC() const override {
        return WinePaths::driveCOf(WinePaths::prefixFromEnvironment());
    }

    std::optional<std::string> enterDirectory(const std::string& directory) override {
        if (chdir(directory.c_str()) != 0) {
            return std::string(strerror(errno));
        }
        return std::nullopt;
    }

    // Scripts run under Wine, whose processes have the administrator's rights.
    [[nodiscard]] bool elevated() const override { return true; }

    bool waitForRunEnd(std::intptr_t waitable, std::optional<std::chrono::seconds> bound) override {
        const IgnoredWhileWaiting ignored;
        const auto deadline = std::chrono::steady_clock::now() + bound.value_or(0s);
        pollfd ended{static_cast<int>(waitable), POLLIN, 0};
        for (;;) {
            int timeout = -1;
            if (bound) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                timeout =
                    static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
            }
            const int ready = poll(&ended, 1, timeout);
            if (ready > 0) {
                return true;
            }
            if (ready == 0) {
                return false;
            }
            if (errno != EINTR) {
                return true;  // nothing to wait on: the end cannot be told any more
            }
        }
    }

private:
    bool writeFailed_ = false;
};

}  // namespace

std::unique_ptr<Console> makeConsole() {
    return std::make_unique<LinuxConsole>();
}

}  // namespace norvu
