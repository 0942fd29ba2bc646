#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvu {

// Whose process ids and start times an entry holds: the Unix kernel's (/proc, in clock ticks after
// boot), which both builds can read where Wine runs, or the Windows system's (creation time in
// 100 ns units since 1601).
enum class RunClock { Unix, Windows };

// What a run record holds, on every platform: the run's process id and the start time the system
// gives that process, so that a process id taken over by a later process is not taken for the run.
struct RunEntry {
    RunClock clock = RunClock::Unix;
    std::uint64_t pid = 0;
    std::uint64_t start = 0;

    /// The record's text: "unix" or "windows", the pid and the start, and a line feed.
    [[nodiscard]] std::string text() const;
    /// The entry of a record's text; nothing for anything but that text with a pid above 0.
    [[nodiscard]] static std::optional<RunEntry> parse(std::string_view text);

    friend bool operator==(const RunEntry&, const RunEntry&) = default;
};

}  // namespace norvu
