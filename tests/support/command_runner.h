#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace norvu::testing {

struct CommandResult {
    int exitCode = -1;  // -1 when it did not start, was killed or timed out
    bool timedOut = false;
    std::string output;          // stdout and stderr together (Streams::Apart: stderr, then stdout)
    std::string standardOutput;  // Streams::Apart: stdout alone
};

// Whether a program's standard output and error go into one file, in the order written, or each
// into its own.
enum class Streams { Together, Apart };

// Runs a program from an argument vector (never a shell) in a given directory and waits for it,
// its input from /dev/null and its output into a file of its own, so that background processes it
// leaves (Wine's) hold none of the test's descriptors. `environment` entries ("NAME=value") are
// added to this process's environment, replacing variables of the same name. A run that outlasts
// its timeout is killed with its whole process group.
class CommandRunner {
public:
    static CommandResult run(const std::vector<std::string>& argv, const std::string& directory,
                             std::chrono::milliseconds timeout,
                             const std::vector<std::string>& environment = {},
                             Streams streams = Streams::Together);
};

}  // namespace norvu::testing
