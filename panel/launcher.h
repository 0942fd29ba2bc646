#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvu {

struct LaunchResult {
    bool started = false;
    std::string reason;  // why it could not start, when it did not
    // The name no longer holds the bytes that were written: nothing was started.
    bool scriptReplaced = false;
    // Another run of the installation goes on, whoever started it: nothing was started.
    bool runGoing = false;
};

// The process that the installation's run record names as the run going on, and the record's
// file: what an operator needs to end a lock-out by a process that is no run at all.
struct RecordedRun {
    std::string recordFile;
    std::uint64_t pid = 0;
    bool windowsProcess = false;  // a Windows process id, not a Unix one

    bool operator==(const RecordedRun&) const = default;
};

// Starts a command script of the working directory in a console window of its own.
class Launcher {
public:
    virtual ~Launcher() = default;

    /// Starts the script named relative to the working directory and returns at once, provided
    /// the name holds a regular file, not a link, of exactly the bytes `script`; whatever else
    /// stands there is not run. The bytes are checked under the hold, where the system has one, so
    /// that what was checked is what runs. The run is claimed for the whole installation first,
    /// in one step against every other actor: while another run goes on, nothing starts.
    virtual LaunchResult launch(std::string_view scriptName, std::string_view script) = 0;
    /// Claims the installation for this launcher's next launch, in one step against every other
    /// actor, and holds it until that launch has recorded its run or release() is called; false,
    /// holding nothing, while another run goes on. A launcher that keeps no record claims nothing.
    virtual bool reserve() { return true; }
    /// Gives up a claim that no launch has used.
    virtual void release() {}
    /// True while a run of the installation goes on, whichever actor started it in whichever
    /// folder; a run still reads its script.
    [[nodiscard]] virtual bool runInProgress() = 0;
    /// The run the installation's record names while it counts as going on; nothing when none
    /// does, or the launcher keeps no record.
    [[nodiscard]] virtual std::optional<RecordedRun> recordedRun() { return std::nullopt; }
    /// The exit status of the last run this launcher started, once that run has ended; each run's
    /// status is given once.
    [[nodiscard]] virtual std::optional<int> takeExitStatus() = 0;
    /// What ended the last run this launcher started other than its script's own exit, once that
    /// run has ended so: cmd killed, or ended by a signal, in words such as "cmd.exe was killed
    /// (SIGKILL)". Its exit status then is none, or whatever the system gave in its place; a run
    /// so ended is a failure whatever that status. Given once, like the status.
    [[nodiscard]] virtual std::optional<std::string> takeEndCause() { return std::nullopt; }
    /// What an event loop waits on to learn that the last run this launcher started has ended: a
    /// descriptor that turns readable on Linux, a process handle that is signalled on Windows.
    /// Nothing before the first run. It stays valid until the next launch.
    [[nodiscard]] virtual std::optional<std::intptr_t> runEndWaitable() const = 0;
};

}  // namespace norvu
