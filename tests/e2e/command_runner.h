#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace norvu::testing {

struct CommandResult {
    int exitCode = -1;  // -1 when it did not start, was killed or timed out
    bool timedOut = false;
    std::string output;  // stdout and stderr together
};

// Runs a program from an argument vector (no shell) in a given directory and waits for it. A run
// that outlasts its timeout is killed with its whole process group.
class CommandRunner {
public:
    static CommandResult run(const std::vector<std::string>& argv,
                             const std::filesystem::path& directory,
                             std::chrono::milliseconds timeout);
};

}  // namespace norvu::testing
