#include "cli/ending_signals_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>

#include "platform/process_spawn_linux.h"

namespace norvu {

namespace {

// The first ending signal that arrived, 0 before one.
volatile std::sig_atomic_t interruptedBy = 0;
// The process group of the run, whose id is the run's pid, for the handler to end; 0 for none.
volatile std::sig_atomic_t runGroup = 0;

constexpr int ending[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Notes the signal, and ends the run while one is waited for: its programs under Wine have no
// console to take a Ctrl+C from, so the whole process group of the run is told to end, as a
// terminal's interrupt would end a shell's job.
void passOn(int signal) {
    if (interruptedBy == 0) {
        interruptedBy = signal;
    }
    const int saved = errno;
    if (runGroup > 0) {
        kill(-static_cast<pid_t>(runGroup), SIGTERM);
    }
    errno = saved;
}

// The pid of the process behind a pidfd, from the kernel's word on the descriptor; 0 when unknown.
pid_t pidOf(int pidfd) {
    const int fd =
        open(("/proc/self/fdinfo/" + std::to_string(pidfd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char buffer[1024];
    const ssize_t count = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (count <= 0) {
        return 0;
    }
    const std::string_view text(buffer, static_cast<std::size_t>(count));
    const std::size_t at = text.find("Pid:");
    if (at == std::string_view::npos) {
        return 0;
    }
    std::size_t digits = at + 4;
    while (digits < text.size() && (text[digits] == ' ' || text[digits] == '\t')) {
        ++digits;
    }
    pid_t pid = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        pid = pid * 10 + (text[digits] - '0');
        ++digits;
    }
    return pid;
}

// The run's group, for the handler to end while it is waited for; a signal that came before the
// wait is passed on at once.
class PassedOnWhileWaiting {
public:
    explicit PassedOnWhileWaiting(int descriptor) {
        runGroup = pidOf(descriptor);
        if (interruptedBy != 0 && runGroup > 0) {
            kill(-static_cast<pid_t>(runGroup), SIGTERM);
        }
    }
    PassedOnWhileWaiting(const PassedOnWhileWaiting&) = delete;
    PassedOnWhileWaiting& operator=(const PassedOnWhileWaiting&) = delete;
    PassedOnWhileWaiting(PassedOnWhileWaiting&&) = delete;
    PassedOnWhileWaiting& operator=(PassedOnWhileWaiting&&) = delete;
    ~PassedOnWhileWaiting() { runGroup = 0; }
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

}  // namespace

void noteEndingSignals() {
    struct sigaction handler {};
    handler.sa_handler = passOn;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    for (const int signal : ending) {
        sigaction(signal, &handler, nullptr);
    }
}

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : ending) {
        sigaddset(&set, signal);
    }
    return set;
}

std::optional<Interruption> firstInterruption() {
    if (const int signal = interruptedBy; signal != 0) {
        return Interruption{128 + signal, signalName(signal)};
    }
    return std::nullopt;
}

bool waitPassingSignalsOn(int pidfd, std::optional<std::chrono::seconds> bound) {
    const PassedOnWhileWaiting passedOn(pidfd);
    bool ended = readableWithin(pidfd, bound, &interruptedBy);
    if (!ended && interruptedBy != 0) {
        // Told to end and given a few seconds: what is left of the run is ended for good.
        ended = readableWithin(pidfd, std::chrono::seconds(3));
        if (!ended && runGroup > 0) {
            kill(-static_cast<pid_t>(runGroup), SIGKILL);
            ended = readableWithin(pidfd, std::chrono::seconds(10));
        }
    }
    return ended;
}

}  // namespace norvu
