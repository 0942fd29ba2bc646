#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norvu {

// What cut a run short: the exit code norvuctl gives for it, and its name for the line it prints.
struct Interruption {
    int exitCode = 0;  // 128 and the signal's number, as a shell gives it
    std::string name;  // "SIGINT", "Ctrl+C"
};

// What a wait for a run's end came to.
struct RunWait {
    bool ended = true;                         // false: the bound passed while the run went on
    std::optional<Interruption> interruption;  // what cut the run short, when something did
};

// Where a launched script's own console lines go while norvuctl passes them on.
enum class ScriptLines {
    AsWritten,  // its output to standard output, its errors to standard error
    OnErrors,   // both to standard error, so that standard output carries only norvuctl's own
    Dropped,    // nowhere (--quiet)
};

// The console norvuctl runs in, and what differs there from one system to the other.
class Console {
public:
    virtual ~Console() = default;

    /// Writes UTF-8 text to standard output, in the form this system's console programs use.
    virtual void out(std::string_view text) = 0;
    /// Writes UTF-8 text to standard error, in the form this system's console programs use.
    virtual void error(std::string_view text) = 0;
    /// What could not be written, and why, once a write to standard output or error has failed,
    /// written less than all, or gone to a stream that norvuctl was started without:
    /// "standard output could not be written: No space left on device".
    [[nodiscard]] virtual std::optional<std::string> lostOutput() const = 0;
    /// True once something norvuctl or the script's relay wrote was lost.
    [[nodiscard]] bool writeFailed() const { return lostOutput().has_value(); }
    /// Where drive C: lies, as the operator would name it: the Wine prefix's drive on Linux.
    [[nodiscard]] virtual std::string driveC() const = 0;
    /// Makes `directory` the process's current directory; why not, when it cannot.
    [[nodiscard]] virtual std::optional<std::string> enterDirectory(
        const std::string& directory) = 0;
    /// True when this process has the rights an action needs: on Windows, administrator rights.
    [[nodiscard]] virtual bool elevated() const = 0;
    /// Makes ready what a script's first run needs, saying so on standard error unless `quietly`
    /// (--quiet): on Linux a Wine prefix that is not there yet. Why not when it failed, after what
    /// the step printed.
    [[nodiscard]] virtual std::optional<std::string> prepareFirstRun(bool quietly) = 0;
    /// From here to launchDone(), a script that is started gets pipes for its output and error,
    /// whose lines are passed on to this process's own streams without the screen control of the
    /// script's cls and Title, until the run has closed them, so that the operator's terminal is
    /// left as it was; `lines` says to which of them.
    virtual void launchBegins(ScriptLines lines) = 0;
    /// The launch is over: this process's standard streams are its own again.
    virtual void launchDone() = 0;
    /// Waits until the run behind `waitable` (Launcher::runEndWaitable) has ended, or `bound` has
    /// passed. An interrupt or an ending signal meanwhile (Ctrl+C, Ctrl+Break, SIGINT, SIGTERM,
    /// SIGHUP, the console closed) is passed on to the run, whose end is waited for all the same;
    /// the first is given.
    [[nodiscard]] virtual RunWait waitForRunEnd(std::intptr_t waitable,
                                                std::optional<std::chrono::seconds> bound) = 0;
    /// The first interrupt or ending signal that has come since norvuctl began, which ends no
    /// step by itself: the session stops at its next step and says so.
    [[nodiscard]] virtual std::optional<Interruption> interruption() const = 0;
};

/// This system's console (console_linux.cpp, console_win32.cpp). A standard stream that is closed
/// is opened on the null device first, so that nothing norvuctl opens takes its place.
std::unique_ptr<Console> makeConsole();

}  // namespace norvu
