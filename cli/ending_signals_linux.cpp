#include "cli/ending_signals_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process_spawn_linux.h"
#include "platform/run_processes_linux.h"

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
    char text[1024] = {};
    const bool got = fd >= 0 && ::read(fd, text, sizeof text - 1) > 0;
    if (fd >= 0) {
        ::close(fd);
    }
    const char* at = got ? std::strstr(text, "\nPid:") : nullptr;
    return at != nullptr ? static_cast<pid_t>(std::strtol(at + 5, nullptr, 10)) : 0;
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
        return Interruption{128 + signal, "SIG" + std::string(sigabbrev_np(signal))};
    }
    return std::nullopt;
}

bool waitPassingSignalsOn(int pidfd, std::optional<std::chrono::seconds> bound) {
    // The run's group, for the handler to end while it is waited for; a signal that came before
    // the wait is passed on at once.
    runGroup = RunProcesses::starterOf(pidfd);
    if (runGroup == 0) {
        runGroup = pidOf(pidfd);
    }
    if (interruptedBy != 0 && runGroup > 0) {
        kill(-static_cast<pid_t>(runGroup), SIGTERM);
    }
    bool ended = readableWithin(pidfd, bound, &interruptedBy);
    if (!ended && interruptedBy != 0) {
        // Told to end and given a few seconds: what is left of the run is ended for good.
        ended = readableWithin(pidfd, std::chrono::seconds(3));
        if (!ended && runGroup > 0) {
            kill(-static_cast<pid_t>(runGroup), SIGKILL);
            ended = readableWithin(pidfd, std::chrono::seconds(10));
        }
    }
    runGroup = 0;
    return ended;
}

}  // namespace norvu
