/*
 * Merges the system's exit status with the code file's text; each take empties what it returns.
 */
#include "platform/ended_run.h"

#include <utility>

#include "platform/interpreter_command.h"

namespace norvu {

void EndedRun::settle(std::optional<int> status, const std::optional<std::string>& codeText,
                      std::optional<std::string> cause) {
    // Status 44 with text "300" gives 300, as 300 & 255 is 44.
    exitStatus_ = status && codeText ? fullExitCode(*status, *codeText) : status;
    // A given cause wins; otherwise only an empty text yields one.
    endCause_ = cause ? std::move(cause) : codeText ? endCauseOfCodeFile(*codeText) : std::nullopt;
}

void EndedRun::reset() {
    exitStatus_.reset();
    endCause_.reset();
}

std::optional<int> EndedRun::takeExitStatus() {
    return std::exchange(exitStatus_, std::nullopt);
}

std::optional<std::string> EndedRun::takeEndCause() {
    return std::exchange(endCause_, std::nullopt);
}

}  // namespace norvu
