#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "panel/outcome.h"

namespace norvu {

/// What a launch came to.
struct LaunchResult {
    enum class State {
        Started,
        ScriptReplaced,  // the name no longer holds the bytes that were written: nothing started
        RunGoing,        // another run of the installation goes on, whoever started it
        Failed,          // the system could not start it: `reason` says why, in its own words
    };

    State state = State::Failed;
    std::string reason;

    [[nodiscard]] static LaunchResult failed(std::string reason) {
        return {State::Failed, std::move(reason)};
    }
    [[nodiscard]] bool started() const { return state == State::Started; }
};

// The process that the installation's run record names as the run going on, and the record's
// file: what an operator needs to end a lock-out by a process that is no run at all.
struct RecordedRun {
    std::string recordFile;
    std::uint64_t pid = 0;
    bool windowsProcess = false;  // a Windows process id, not a Unix one

    bool operator==(const RecordedRun&) const = default;
};

// The installation-wide claim on its one run, and the record of the run going on, which every
// actor on the machine sees.
class RunGuard {
public:
    virtual ~RunGuard() = default;

    /// Claims the installation for the next launch, in one step against every other actor, and
    /// holds it until that launch has recorded its run or release() is called; false, holding
    /// nothing, while another run goes on. A guard that keeps no record claims nothing.
    virtual bool reserve() { return true; }
    /// Gives up a claim that no launch has used.
    virtual void release() {}
    /// True while a run of the installation goes on, whichever actor started it in whichever
    /// folder; a run still reads its script.
    [[nodiscard]] virtual bool runInProgress() = 0;
    /// The run the installation's record names while it counts as going on; nothing when none
    /// does, or the guard keeps no record.
    [[nodiscard]] virtual std::optional<RecordedRun> recordedRun() { return std::nullopt; }
};

// Starts a command script of the working directory and tells how it ended.
class Runner {
public:
    virtual ~Runner() = default;

    /// Starts the script named relative to the working directory and returns at once, provided
    /// the name holds a regular file, not a link, of exactly the bytes `script`; whatever else
    /// stands there is not run. The bytes are checked under the hold, where the system has one, so
    /// that what was checked is what runs. The run is claimed for the whole installation first,
    /// in one step against every other actor: while another run goes on, nothing starts.
    virtual LaunchResult launch(std::string_view scriptName, std::string_view script) = 0;
    /// How the last run this runner started ended, once it has; each run's end is given once.
    [[nodiscard]] virtual std::optional<RunEnd> takeRunEnd() = 0;
    /// What an event loop waits on to learn that the last run this runner started has ended: a
    /// descriptor that turns readable on Linux, a process handle that is signalled on Windows.
    /// Nothing before the first run. It stays valid until the next launch.
    [[nodiscard]] virtual std::optional<std::intptr_t> runEndWaitable() const = 0;
};

// The guard and the runner of one program, which are one object: a launch takes the guard's
// claim, and the run it starts counts as the installation's run until it ends. It runs a script
// in a console window of its own, as for the windows, or in the console of the program that
// launched it, as for norvuctl, whose standard output and error are then the script's.
class Launcher : public RunGuard, public Runner {};

}  // namespace norvu
