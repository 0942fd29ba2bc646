#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file_identity.h"

namespace norvu {

struct LaunchResult {
    bool started = false;
    std::string reason;  // why it could not start, when it did not
    // The name no longer holds the file that was written: nothing was started.
    bool scriptReplaced = false;
};

// Starts a command script of the working directory in a console window of its own.
class Launcher {
public:
    virtual ~Launcher() = default;

    /// Starts the script named relative to the working directory and returns at once, provided
    /// the name still holds the file `script`; whatever else stands there is not run.
    virtual LaunchResult launch(std::string_view scriptName, const FileIdentity& script) = 0;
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
