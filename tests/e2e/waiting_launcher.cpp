/*
 * Launches by blocking until the script ends, keeping its result until the next launch overwrites
 * it.
 */
#include "tests/e2e/waiting_launcher.h"

#include <string>
#include <utility>

namespace norvu::testing {

// `prefix` is held by reference and must outlive this launcher.
WaitingLauncher::WaitingLauncher(const WinePrefix& prefix, std::string workDir)
    : prefix_(prefix), workDir_(std::move(workDir)) {}

LaunchResult WaitingLauncher::launch(std::string_view scriptName, std::string_view /*script*/) {
    ++launches_;
    lastRun_ = prefix_.runScript(workDir_, std::string(scriptName));
    // A script ending with code 1 still counts as Started; only a timeout or negative code fails.
    if (lastRun_.timedOut || lastRun_.exitCode < 0) {
        return {LaunchResult::State::Failed, "the script did not finish: " + lastRun_.output};
    }
    return {LaunchResult::State::Started, {}};
}

}  // namespace norvu::testing
