// norvuctl's console on Linux: its standard streams and what was lost writing them. Its other
// jobs have files of their own: the Wine prefix of a first run (wine_prefix_making_linux), the
// script's lines passed on (output_relay_linux) and the ending signals (ending_signals_linux).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "cli/console.h"
#include "cli/ending_signals_linux.h"
#include "cli/output_relay_linux.h"
#include "cli/wine_prefix_making_linux.h"
#include "platform/fd_write_linux.h"
#include "platform/wine_paths_linux.h"

namespace norvu {

namespace {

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

    std::optional<std::string> prepareFirstRun(bool quietly) override {
        return makeWinePrefix(*this, quietly);
    }

    void launchBegins(ScriptLines lines) override { relay_.begin(lines, closed_); }
    void launchDone() override { relay_.restoreStreams(); }

    RunWait waitForRunEnd(std::intptr_t waitable,
                          std::optional<std::chrono::seconds> bound) override {
        const bool ended = waitPassingSignalsOn(static_cast<int>(waitable), bound);
        // norvuctl's own lines come after the script's.
        if (const std::optional<std::pair<int, int>> lost =
                ended ? relay_.lostWrite() : std::nullopt) {
            lose(lost->first, lost->second);
        }
        return {ended, interruption()};
    }

    [[nodiscard]] std::optional<Interruption> interruption() const override {
        return firstInterruption();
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
        errno = 0;
        if (!writeAll(fd, text)) {
            lose(fd, errno != 0 ? errno : EIO);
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

    bool closed_[3] = {false, false, false};  // each standard stream norvuctl was started without
    std::optional<std::string> lost_;
    OutputRelay relay_;
};

}  // namespace

std::unique_ptr<Console> makeConsole() {
    return std::make_unique<LinuxConsole>();
}

}  // namespace norvu
