#pragma once

#include <string>
#include <string_view>

namespace norvu {

struct LaunchResult {
    bool started = false;
    std::string reason;  // why it could not start, when it did not
};

// Starts a command script of the working directory in a console window of its own.
class Launcher {
public:
    virtual ~Launcher() = default;

    /// Starts the script named relative to the working directory and returns at once.
    virtual LaunchResult launch(std::string_view scriptName) = 0;
    /// True while the process of the last launch is still running.
    [[nodiscard]] virtual bool lastRunActive() = 0;
};

}  // namespace norvu
