#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/screen_control_filter.h"
#include "platform/fd_write_linux.h"
#include "platform/run_processes_linux.h"
#include "platform/wine_paths_linux.h"

namespace norvu {

namespace {

using namespace std::chrono_literals;

// The first ending signal that arrived, 0 before one.
volatile std::sig_atomic_t interruptedBy = 0;
// The process group of the run, whose id is the run's pid, for the handler to end; 0 for none.
volatile std::sig_atomic_t runGroup = 0;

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

constexpr int endingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// An ending signal does not end norvuctl: it is noted, for the session to stop at its next step
// and say so, so that a script it wrote is removed and no caller is left without a word. While a
// run is waited for, the run is told to end too, and its end is waited for.
void noteEndingSignals() {
    struct sigaction handler {};
    handler.sa_handler = passOn;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    for (const int signal : endingSignals) {
        sigaction(signal, &handler, nullptr);
    }
}

// The run's group, for the handler to end while it is waited for; a signal that came before the
// wait is passed on at once.
class PassedOnWhileWaiting {
public:
    explicit PassedOnWhileWaiting(int descriptor) {
        runGroup = RunProcesses::starterOf(descriptor);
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

// A line as norvuctl writes it: cmd ends its lines in CR LF, and on Linux a line ends in LF.
std::string withLf(std::string lines) {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (!(lines[at] == '\r' && at + 1 < lines.size() && lines[at + 1] == '\n')) {
            lines[kept++] = lines[at];
        }
    }
    lines.resize(kept);
    return lines;
}

// What a write to one of norvuctl's streams came to: the errno of one that failed, else 0.
int written(int fd, std::string_view bytes) {
    errno = 0;
    if (writeAll(fd, bytes)) {
        return 0;
    }
    return errno != 0 ? errno : EIO;
}

// The relay's work: each pipe's lines, filtered, to `outputTo` and `errorsTo` (-1: nowhere), until
// both pipes have ended. Gives the first write that failed, as the stream it was for (1 or 2) and
// its errno; it reads on all the same, so that the script is never blocked by it. A stream that
// norvuctl was started without (`closed`, by its number) loses what it is given.
std::pair<int, int> relay(int output, int errors, int outputTo, int outputIs, int errorsTo,
                          const bool (&closed)[3]) {
    struct Stream {
        int from;
        int to;
        int is;  // the stream of norvuctl's that `to` is a copy of
        ScreenControlFilter filter;
    };
    Stream streams[2] = {{output, outputTo, outputIs, {}}, {errors, errorsTo, STDERR_FILENO, {}}};
    std::pair<int, int> failed{0, 0};
    const auto pass = [&](const Stream& stream, const std::string& lines) {
        const int error =
            closed[stream.is] && !lines.empty() ? EBADF : written(stream.to, withLf(lines));
        if (error != 0 && failed.second == 0) {
            failed = {stream.is, error};
        }
    };
    int open = 2;
    while (open > 0) {
        pollfd readable[2] = {{streams[0].from, POLLIN, 0}, {streams[1].from, POLLIN, 0}};
        if (poll(readable, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {STDERR_FILENO, errno};
        }
        for (std::size_t at = 0; at < 2; ++at) {
            Stream& stream = streams[at];
            if (stream.from < 0 || readable[at].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = ::read(stream.from, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count > 0 && stream.to < 0) {
                continue;
            }
            if (count > 0) {
                pass(stream, stream.filter.feed({buffer, static_cast<std::size_t>(count)}));
                continue;
            }
            if (stream.to >= 0) {
                pass(stream, stream.filter.finish());
            }
            stream.from = -1;
            --open;
        }
    }
    return failed;
}

// What the relay thread works with: the read ends of the run's two pipes, its own copies of
// norvuctl's output and error, and a descriptor that turns readable once it is done. It belongs
// to the thread, which may still be at work when norvuctl exits, and goes with norvuctl then.
struct RelayWork {
    int output = -1;
    int errors = -1;
    int outputTo = -1;
    int outputIs = STDOUT_FILENO;            // the stream of norvuctl's that outputTo is a copy of
    bool closed[3] = {false, false, false};  // the streams norvuctl was started without
    int errorsTo = -1;
    int done = -1;  // an eventfd, written once both pipes have ended
    // The first write that failed: the stream (1 or 2) and the errno; set before `done`.
    std::pair<int, int> failed{0, 0};

    RelayWork() = default;
    RelayWork(const RelayWork&) = delete;
    RelayWork& operator=(const RelayWork&) = delete;
    RelayWork(RelayWork&&) = delete;
    RelayWork& operator=(RelayWork&&) = delete;
    ~RelayWork() {
        for (const int fd : {output, errors, outputTo, errorsTo, done}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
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
                closed_[fd] = true;
                const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
                if (opened >= 0 && opened != fd) {
                    dup2(opened, fd);
                    ::close(opened);
                }
            }
        }
        // A reader of our output that has gone is told by the write's failure, not by a signal.
        signal(SIGPIPE, SIG_IGN);
        noteEndingSignals();
    }

    void out(std::string_view text) override { write(STDOUT_FILENO, text); }
    void error(std::string_view text) override { write(STDERR_FILENO, text); }
    [[nodiscard]] std::optional<std::string> lostOutput() const override { return lost_; }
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

    // Wine makes a prefix on first use, silently for seconds and with lines of its own on the
    // way; they are shown only when it failed.
    std::optional<std::string> prepareFirstRun(bool quietly) override {
        const std::string prefix = WinePaths::prefixFromEnvironment();
        struct stat status {};
        // A prefix's registry is written when its server ends; its drive is there at once.
        if (prefix.empty() || stat((prefix + "/drive_c").c_str(), &status) == 0) {
            return std::nullopt;
        }
        if (!quietly) {
            error("norvuctl: making the Wine prefix " + prefix +
                  " for its first use; this takes about 10 to 20 seconds\n");
        }
        const int log = memfd_create("wineboot", MFD_CLOEXEC);
        if (log < 0) {
            return "the Wine prefix " + prefix + " could not be made: " + strerror(errno);
        }
        std::vector<std::string> variables = {"WINEPREFIX=" + prefix, "WINEDEBUG=-all"};
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const std::string_view variable = *entry;
            if (!variable.starts_with("WINEPREFIX=") && !variable.starts_with("WINEDEBUG=")) {
                variables.emplace_back(variable);
            }
        }
        std::vector<char*> environment;
        for (std::string& variable : variables) {
            environment.push_back(variable.data());
        }
        environment.push_back(nullptr);
        // Its server is let end before the run starts one that lasts: a script's service must
        // not start in a server that is winding down.
        int exitStatus = 0;
        int failed = runQuietly({"wineboot", "-i"}, environment.data(), log, exitStatus);
        if (failed == 0 && WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) {
            int serverStatus = 0;
            failed = runQuietly({"wineserver", "-w"}, environment.data(), log, serverStatus);
        }
        std::string printed;
        char buffer[4096];
        ssize_t count = 0;
        lseek(log, 0, SEEK_SET);
        while ((count = ::read(log, buffer, sizeof buffer)) > 0) {
            printed.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(log);
        if (failed != 0) {
            return "the Wine prefix " + prefix + " could not be made: Wine could not be " +
                   "started (" + strerror(failed) + ")";
        }
        if (!WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0 ||
            stat((prefix + "/drive_c").c_str(), &status) != 0) {
            if (!quietly) {
                error(printed);
            }
            return "the Wine prefix " + prefix + " could not be made: wineboot failed, with " +
                   "the lines above";
        }
        return std::nullopt;
    }

    // The relay is a thread of norvuctl's, so that it ends when norvuctl does: after --timeout,
    // what the run writes later goes to pipes that nobody reads any more, and is lost.
    void launchBegins(ScriptLines lines) override {
        relay_.reset();
        int output[2] = {-1, -1};
        int errors[2] = {-1, -1};
        if (pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        if (pipe2(errors, O_CLOEXEC) != 0) {
            closeAll({output[0], output[1]});
            return;
        }
        auto work = std::make_shared<RelayWork>();
        work->output = output[0];
        work->errors = errors[0];
        const int outputTo = lines == ScriptLines::AsWritten  ? STDOUT_FILENO
                             : lines == ScriptLines::OnErrors ? STDERR_FILENO
                                                              : -1;
        if (outputTo >= 0) {
            work->outputTo = fcntl(outputTo, F_DUPFD_CLOEXEC, 3);
            work->outputIs = outputTo;
        }
        if (lines != ScriptLines::Dropped) {
            work->errorsTo = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        }
        std::copy(std::begin(closed_), std::end(closed_), std::begin(work->closed));
        work->done = eventfd(0, EFD_CLOEXEC);
        savedOutput_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        savedErrors_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        const bool ready = work->done >= 0 && savedOutput_ >= 0 && savedErrors_ >= 0 &&
                           (outputTo < 0 || work->outputTo >= 0) &&
                           (lines == ScriptLines::Dropped || work->errorsTo >= 0);
        if (ready && startRelay(work)) {
            dup2(output[1], STDOUT_FILENO);
            dup2(errors[1], STDERR_FILENO);
            relay_ = std::move(work);
        }
        closeAll({output[1], errors[1]});
        if (!relay_) {
            launchDone();
        }
    }

    void launchDone() override {
        if (savedOutput_ >= 0) {
            dup2(savedOutput_, STDOUT_FILENO);
        }
        if (savedErrors_ >= 0) {
            dup2(savedErrors_, STDERR_FILENO);
        }
        closeAll({savedOutput_, savedErrors_});
        savedOutput_ = -1;
        savedErrors_ = -1;
    }

    RunWait waitForRunEnd(std::intptr_t waitable,
                          std::optional<std::chrono::seconds> bound) override {
        const PassedOnWhileWaiting passedOn(static_cast<int>(waitable));
        bool ended = waitForEnd(static_cast<int>(waitable), bound, &interruptedBy);
        if (!ended && interruptedBy != 0) {
            // Told to end and given a few seconds: what is left of the run is ended for good.
            ended = waitForEnd(static_cast<int>(waitable), std::chrono::seconds(3));
            if (!ended && runGroup > 0) {
                kill(-static_cast<pid_t>(runGroup), SIGKILL);
                ended = waitForEnd(static_cast<int>(waitable), std::chrono::seconds(10));
            }
        }
        // norvuctl's own lines come after the script's. A process that the script left holding
        // its output would keep the relay going: its lines are passed on without waiting for it.
        if (ended && relay_ && waitForEnd(relay_->done, std::chrono::seconds(10)) &&
            relay_->failed.second != 0) {
            lose(relay_->failed.first, relay_->failed.second);
        }
        return {ended, interruption()};
    }

    [[nodiscard]] std::optional<Interruption> interruption() const override {
        if (const int signal = interruptedBy; signal != 0) {
            return Interruption{128 + signal, signalName(signal)};
        }
        return std::nullopt;
    }

private:
    // A stream norvuctl was started without takes nothing: what it is given is lost.
    void write(int fd, std::string_view text) {
        if (text.empty()) {
            return;
        }
        if (closed_[fd]) {
            lose(fd, EBADF);
            return;
        }
        if (const int error = written(fd, text); error != 0) {
            lose(fd, error);
        }
    }

    // Keeps the first loss, as the line norvuctl ends with says it.
    void lose(int fd, int error) {
        if (lost_) {
            return;
        }
        lost_ = std::string(fd == STDOUT_FILENO ? "standard output" : "standard error") +
                " could not be written: " +
                (closed_[fd] ? std::string("it was closed when norvuctl started")
                             : std::string(strerror(error)));
    }

    // Runs `argv` from PATH with its output and error into `log`, and waits for it; the errno of a
    // start that failed, else 0.
    static int runQuietly(std::vector<std::string> argv, char** environment, int log,
                          int& exitStatus) {
        std::vector<char*> arguments;
        for (std::string& argument : argv) {
            arguments.push_back(argument.data());
        }
        arguments.push_back(nullptr);
        posix_spawn_file_actions_t actions{};
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        pid_t pid = -1;
        const int failed =
            posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environment);
        posix_spawn_file_actions_destroy(&actions);
        while (failed == 0 && waitpid(pid, &exitStatus, 0) < 0 && errno == EINTR) {
        }
        return failed;
    }

    // Starts the relay's thread, which the ending signals do not interrupt: they are for the
    // thread that waits for the run.
    static bool startRelay(const std::shared_ptr<RelayWork>& work) {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : endingSignals) {
            sigaddset(&ending, signal);
        }
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &ending, &before);
        bool started = true;
        try {
            std::thread([work] {
                work->failed = relay(work->output, work->errors, work->outputTo, work->outputIs,
                                     work->errorsTo, work->closed);
                eventfd_write(work->done, 1);
            }).detach();
        } catch (const std::system_error&) {
            started = false;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return started;
    }

    static void closeAll(std::initializer_list<int> descriptors) {
        for (const int fd : descriptors) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // True once `descriptor` is readable; false when `bound` has passed first, or when `stop` has
    // turned non-zero.
    static bool waitForEnd(int descriptor, std::optional<std::chrono::seconds> bound,
                           const volatile std::sig_atomic_t* stop = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + bound.value_or(0s);
        pollfd ended{descriptor, POLLIN, 0};
        for (;;) {
            int timeout = -1;
            if (bound) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                timeout =
                    static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
            }
            // A stop that comes between the look below and the poll is seen a slice later.
            constexpr int slice = 250;
            const bool sliced = stop != nullptr && (timeout < 0 || timeout > slice);
            const int ready = poll(&ended, 1, sliced ? slice : timeout);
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
                return true;  // nothing to wait on: the end cannot be told any more
            }
        }
    }

    bool closed_[3] = {false, false, false};  // each standard stream norvuctl was started without
    std::optional<std::string> lost_;
    int savedOutput_ = -1;
    int savedErrors_ = -1;
    std::shared_ptr<RelayWork> relay_;  // of the last launch, while its pipes may bring lines
};

}  // namespace

std::unique_ptr<Console> makeConsole() {
    return std::make_unique<LinuxConsole>();
}

}  // namespace norvu
