#pragma once

#include <optional>
#include <string>

namespace norvu {

// What a launcher's last run left once it has ended: its exit status, and what ended it other than
// its script's own exit. Each is given once.
class EndedRun {
public:
    /// Keeps what the run that has just ended left: `status`, the exit status the system gave
    /// (nothing where it gave none); `codeText`, what its cmd wrote to its code file (nothing
    /// where there was none or it cannot be read); `cause`, what the system told of its end.
    void settle(std::optional<int> status, const std::optional<std::string>& codeText,
                std::optional<std::string> cause = std::nullopt);
    /// Forgets both, for a new run.
    void reset();
    [[nodiscard]] std::optional<int> takeExitStatus();
    [[nodiscard]] std::optional<std::string> takeEndCause();

private:
    std::optional<int> exitStatus_;
    std::optional<std::string> endCause_;
};

}  // namespace norvu
