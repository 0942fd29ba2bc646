#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <memory>

#include "console.h"

namespace norvu {

namespace {

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The first ending signal that arrived while a run was waited for, 0 before one.
volatile std::sig_atomic_t interruptedBy = 0;
// The run's process, for the handler to pass each signal on to.
volatile std::sig_atomic_t runDescriptor = -1;

// Passes the signal on to the run: the interrupt and quit as the interrupt (a terminal's Ctrl+C
// reaches the run by itself too, and a second one changes nothing), the others as SIGTERM.
void passOn(int signal) {
    if (interruptedBy == 0) {
        interruptedBy = signal;
    }
    const int saved = errno;
    if (runDescriptor >= 0) {
        syscall(SYS_pidfd_send_signal, static_cast<int>(runDescriptor),
                signal == SIGINT || signal == SIGQUIT ? SIGINT : SIGTERM, nullptr, 0);
    }
    errno = saved;
}

constexpr int endingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// While a run is waited for, an ending signal does not end norvuctl: it is passed on, and the
// run's end is waited for, so that its script is removed and the interruption said.
class PassedOnWhileWaiting {
public:
    explicit PassedOnWhileWaiting(int descriptor) {
        interruptedBy = 0;
        runDescriptor = descriptor;
        struct sigaction handler {};
        handler.sa_handler = passOn;
        sigemptyset(&handler.sa_mask);
        for (std::size_t at = 0; at < std::size(endingSignals); ++at) {
            sigaction(endingSignals[at], &handler, &before_[at]);
        }
    }
    PassedOnWhileWaiting(const PassedOnWhileWaiting&) = delete;
    PassedOnWhileWaiting& operator=(const PassedOnWhileWaiting&) = delete;
    PassedOnWhileWaiting(PassedOnWhileWaiting&&) = delete;
    PassedOnWhileWaiting& operator=(PassedOnWhileWaiting&&) = delete;
    ~PassedOnWhileWaiting() {
        for (std::size_t at = 0; at < std::size(endingSignals); ++at) {
            sigaction(endingSignals[at], &before_[at], nullptr);
        }
        runDescriptor = -1;
    }

private:
    struct sigaction before_[std::size(endingSignals)]{};
};

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGTERM:
            return "SIGTERM";
        default:
            break;
    }
    return "SIGHUP";
}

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

    void out(std::string_view text) override { writeAll(STDOUT_FILENO, text); }
    void error(std::string_view text) override { writeAll(STDERR_FILENO, text); }

    std::optional<std::string> enterDirectory(const std::string& directory) override {
        if (chdir(directory.c_str()) != 0) {
            return std::string(strerror(errno));
        }
        return std::nullopt;
    }

    // Scripts run under Wine, whose processes have the administrator's rights.
    [[nodiscard]] bool elevated() const override { return true; }

    std::optional<Interruption> waitForRunEnd(std::intptr_t waitable) override {
        const PassedOnWhileWaiting passedOn(static_cast<int>(waitable));
        pollfd ended{static_cast<int>(waitable), POLLIN, 0};
        while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        if (interruptedBy == 0) {
            return std::nullopt;
        }
        return Interruption{128 + interruptedBy, signalName(interruptedBy)};
    }
};

}  // namespace

std::unique_ptr<Console> makeConsole() {
    return std::make_unique<LinuxConsole>();
}

}  // namespace norvu
