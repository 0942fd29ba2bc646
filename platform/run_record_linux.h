#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "run_entry.h"

namespace norvu {

// Word of the run started in one working directory, for every panel process of the user to see:
// a small file outside the working directory, named after the directory's device and inode, that
// holds the run's pid and the start time the kernel gives that process. A pid taken over by a
// later process has another start time, so it is not taken for the run.
class RunRecord {
public:
    /// The record of `workingDirectory`, kept in `recordDirectory` (made, private to the user,
    /// when missing). Without a usable directory or working directory nothing is recorded.
    RunRecord(const std::string& recordDirectory, const std::string& workingDirectory);

    /// Records `pid` as the run; false when it could not be recorded.
    bool store(pid_t pid) const;
    /// True while the recorded process is alive and is still the one recorded.
    [[nodiscard]] bool running() const;
    /// Removes the record if it still names `pid`.
    void clear(pid_t pid) const;
    /// The record's file; empty when nothing can be recorded.
    [[nodiscard]] const std::string& path() const { return path_; }

    /// $XDG_RUNTIME_DIR/norvu-panel, or where that is unset, a directory of the user's own in
    /// the temporary directory.
    [[nodiscard]] static std::string defaultDirectory();
    /// The start time of a live process, in clock ticks after boot, from /proc; nothing for a
    /// process that has ended (a zombie among them).
    [[nodiscard]] static std::optional<unsigned long long> startTime(pid_t pid);

private:
    [[nodiscard]] std::optional<RunEntry> read() const;

    std::string path_;
};

}  // namespace norvu
