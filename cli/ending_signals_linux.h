#pragma once

// norvuctl's ending signals on Linux (SIGINT, SIGQUIT, SIGTERM, SIGHUP): noted rather than obeyed,
// so that the session stops at its next step and says so, a script it wrote removed and no caller
// left without a word; and passed on to a run while its end is waited for.

#include <signal.h>

#include <chrono>
#include <optional>

#include "cli/console.h"

namespace norvu {

/// From now on an ending signal is noted, and no longer ends norvuctl.
void noteEndingSignals();
/// The ending signals, for a thread to block that must leave them to the one waiting for a run.
[[nodiscard]] sigset_t endingSignals();
/// The first ending signal noted.
[[nodiscard]] std::optional<Interruption> firstInterruption();
/// Waits until the run behind `pidfd` has ended, or `bound` has passed: a launcher's waitable of
/// the run, or a pidfd of the process whose group the run is. An ending signal before or
/// meanwhile tells the run's whole process group to end, and what is left of it a few seconds
/// later is killed. True once it has ended.
[[nodiscard]] bool waitPassingSignalsOn(int pidfd, std::optional<std::chrono::seconds> bound);

}  // namespace norvu
