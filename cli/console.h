#pragma once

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

// The console norvuctl runs in, and what differs there from one system to the other.
class Console {
public:
    virtual ~Console() = default;

    /// Writes UTF-8 text to standard output as it stands.
    virtual void out(std::string_view text) = 0;
    /// Writes UTF-8 text to standard error as it stands.
    virtual void error(std::string_view text) = 0;
    /// Makes `directory` the process's current directory; why not, when it cannot.
    [[nodiscard]] virtual std::optional<std::string> enterDirectory(
        const std::string& directory) = 0;
    /// True when this process has the rights an action needs: on Windows, administrator rights.
    [[nodiscard]] virtual bool elevated() const = 0;
    /// Waits until the run behind `waitable` (Launcher::runEndWaitable) has ended. An interrupt
    /// or an ending signal meanwhile (Ctrl+C, Ctrl+Break, SIGINT, SIGTERM, SIGHUP, the console
    /// closed) is passed on to the run, which is waited for all the same; the first is given.
    [[nodiscard]] virtual std::optional<Interruption> waitForRunEnd(std::intptr_t waitable) = 0;
};

/// This system's console (console_linux.cpp, console_win32.cpp). A standard stream that is closed
/// is opened on the null device first, so that nothing norvuctl opens takes its place.
std::unique_ptr<Console> makeConsole();

}  // namespace norvu
