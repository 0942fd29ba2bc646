#include "cli/output_relay_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "cli/ending_signals_linux.h"
#include "cli/screen_control_filter.h"
#include "platform/fd_write_linux.h"
#include "platform/process_spawn_linux.h"

namespace norvu {

namespace {

void closeAll(std::initializer_list<int> descriptors) {
    for (const int fd : descriptors) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

}  // namespace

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
    ~RelayWork() { closeAll({output, errors, outputTo, errorsTo, done}); }
};

namespace {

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

// The relay's work: each pipe's lines, filtered, to `outputTo` and `errorsTo` (-1: nowhere), until
// both pipes have ended. Gives the first write that failed, as the stream it was for (1 or 2) and
// its errno; it reads on all the same, so that the script is never blocked by it.
std::pair<int, int> relay(const RelayWork& work) {
    struct Stream {
        int from;
        int to;
        int is;  // the stream of norvuctl's that `to` is a copy of
        ScreenControlFilter filter;
    };
    Stream streams[2] = {{work.output, work.outputTo, work.outputIs, {}},
                         {work.errors, work.errorsTo, STDERR_FILENO, {}}};
    std::pair<int, int> failed{0, 0};
    const auto pass = [&](const Stream& stream, const std::string& lines) {
        errno = 0;
        const int error = work.closed[stream.is] && !lines.empty() ? EBADF
                          : writeAll(stream.to, withLf(lines))     ? 0
                          : errno != 0                             ? errno
                                                                   : EIO;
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

// Starts the relay's thread, which the ending signals do not interrupt: they are for the thread
// that waits for the run.
bool startRelay(const std::shared_ptr<RelayWork>& work) {
    const sigset_t ending = endingSignals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    bool started = true;
    try {
        std::thread([work] {
            work->failed = relay(*work);
            eventfd_write(work->done, 1);
        }).detach();
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

}  // namespace

// The relay is a thread of norvuctl's, so that it ends when norvuctl does: after --timeout, what
// the run writes later goes to pipes that nobody reads any more, and is lost.
void OutputRelay::begin(ScriptLines lines, const bool (&closed)[3]) {
    work_.reset();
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
    std::copy(std::begin(closed), std::end(closed), std::begin(work->closed));
    work->done = eventfd(0, EFD_CLOEXEC);
    savedOutput_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    savedErrors_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const bool ready = work->done >= 0 && savedOutput_ >= 0 && savedErrors_ >= 0 &&
                       (outputTo < 0 || work->outputTo >= 0) &&
                       (lines == ScriptLines::Dropped || work->errorsTo >= 0);
    if (ready && startRelay(work)) {
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        work_ = std::move(work);
    }
    closeAll({output[1], errors[1]});
    if (!work_) {
        restoreStreams();
    }
}

void OutputRelay::restoreStreams() {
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

std::optional<std::pair<int, int>> OutputRelay::lostWrite() const {
    // A process that the script left holding its output would keep the relay going: its lines
    // are passed on without waiting for it.
    if (work_ && readableWithin(work_->done, std::chrono::seconds(10)) &&
        work_->failed.second != 0) {
        return work_->failed;
    }
    return std::nullopt;
}

}  // namespace norvu
