#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvu {

struct LaunchResult {
    bool started = false;
    std::string reason;  // why it could not start, when it did not
    // The name no longer holds the bytes that were written: nothing was started.
    bool scriptReplaced = false;
};

// Starts a command script of the working directory in a console window of its own.
class Launcher {
public:
    virtual ~Launcher() = default;

    /// Starts the script named relative to the working directory and returns at once, provided
    /// the name holds a regular file, not a link, of exactly the bytes `script`; whatever else
    /// stands there is not run. The bytes are checked under the hold, where the system has one, so
    /// that what was checked is what runs.
    virtual LaunchResult launch(std::string_view scriptName, std::string_view script) = 0;
    /// True while a script of this working directory is running, whichever panel process started
    /// it; such a run still reads its script.
    [[nodiscard]] virtual bool runInProgress() = 0;
    /// The exit status of the last run this launcher started, once that run has ended; each run's
    /// status is given once.
    [[nodiscard]] virtual std::optional<int> takeExitStatus() = 0;
    /// What an event loop waits on to learn that the last run this launcher started has ended: a
    /// descriptor that turns readable on Linux, a process handle that is signalled on Windows.
    /// Nothing before the first run. It stays valid until the next launch.
    [[nodiscard]] virtual std::optional<std::intptr_t> runEndWaitable() const = 0;
};

}  // namespace norvu
