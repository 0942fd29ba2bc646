#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "run_entry.h"

namespace norvu {

// Word of the run started in one working directory, for every panel process of the user to see:
// a small file outside the working directory, named after the directory's volume and file ID, that
// holds the run's process id and the time the system created that process. A process id taken
// over by a later process has another creation time, so it is not taken for the run.
class RunRecord {
public:
    /// The record of `workingDirectory`, kept in `recordDirectory` (made when missing). Without a
    /// usable directory or working directory nothing is recorded.
    RunRecord(const std::wstring& recordDirectory, const std::wstring& workingDirectory);

    /// Records the process `pid` as the run; false when it could not be recorded.
    bool store(DWORD pid) const;
    /// True while the recorded process is alive and is still the one recorded.
    [[nodiscard]] bool running() const;
    /// Removes the record if it still names `pid`.
    void clear(DWORD pid) const;
    /// The record's file; empty when nothing can be recorded.
    [[nodiscard]] const std::wstring& path() const { return path_; }

    /// "norvu-panel" in the user's temporary directory.
    [[nodiscard]] static std::wstring defaultDirectory();
    /// The creation time of a live process, in 100 ns units since 1601; nothing for a process
    /// that has ended or cannot be looked at.
    [[nodiscard]] static std::optional<std::uint64_t> startTime(DWORD pid);

private:
    [[nodiscard]] std::optional<RunEntry> read() const;

    std::wstring path_;
};

}  // namespace norvu
