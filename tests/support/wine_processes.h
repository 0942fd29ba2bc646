#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The Unix processes of Wine's programs, as /proc shows them: which of a prefix's programs runs
// what, so that a test can end one from outside, as a user's kill would.
namespace norvu::testing {

/// The arguments of a process of ours, one a string; empty once it has ended or is a zombie.
[[nodiscard]] std::vector<std::string> argumentsOf(pid_t pid);

/// The Unix process of the prefix's Wine program whose arguments `matches` accepts.
[[nodiscard]] std::optional<pid_t> wineProcess(
    const std::string& prefix, const std::function<bool(const std::vector<std::string>&)>& matches);

/// The run's cmd, which starts the script's cmd with delayed expansion (/v:on).
[[nodiscard]] bool runsTheLine(const std::vector<std::string>& arguments);
/// The process a launcher started: `start.exe /exec wineconsole ...` or `start.exe /exec cmd ...`.
[[nodiscard]] bool startsTheRun(const std::vector<std::string>& arguments);
/// The script's cmd, which runs .\norvu.bat.
[[nodiscard]] bool runsTheScript(const std::vector<std::string>& arguments);

}  // namespace norvu::testing
