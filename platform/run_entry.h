#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvu {

// Whose process ids and start times a stamp holds: the Unix kernel's (/proc, in clock ticks after
// boot), which both builds can read where Wine runs, or the Windows system's (creation time in
// 100 ns units since 1601).
enum class RunClock { Unix, Windows };

// A process as one system knows it: its id and the start time that system gives it, so that an id
// taken over by a later process is not taken for it.
struct ProcessStamp {
    std::uint64_t pid = 0;
    std::uint64_t start = 0;

    friend bool operator==(const ProcessStamp&, const ProcessStamp&) = default;
};

// What every process of a Linux build's run carries: the write end of the launcher's pipe, by the
// pipe's inode, and the prefix's wineserver they need, when it was found.
struct RunMark {
    std::uint64_t pipe = 0;
    std::optional<ProcessStamp> server;

    friend bool operator==(const RunMark&, const RunMark&) = default;
};

// What a run record holds, on every platform: the run's process by one system or by both, and the
// mark of all its processes where there is one. The Windows build under Wine gives both, so that
// the Linux build can look at the Unix process while the Windows build asks Windows, which knows
// the moment the process has ended.
struct RunEntry {
    std::optional<ProcessStamp> unixProcess;
    std::optional<ProcessStamp> windowsProcess;
    std::optional<RunMark> mark = std::nullopt;

    [[nodiscard]] static RunEntry of(RunClock clock, std::uint64_t pid, std::uint64_t start);

    /// The record's text: for each system known, "unix" or "windows", the pid and the start, one
    /// space apart; then the mark's "pipe", its inode and the server's pid and start (0 0: none
    /// found); then a line feed.
    [[nodiscard]] std::string text() const;
    /// The entry of a record's text; nothing for anything but that text with a pid above 0 and at
    /// least one system.
    [[nodiscard]] static std::optional<RunEntry> parse(std::string_view text);

    friend bool operator==(const RunEntry&, const RunEntry&) = default;
};

}  // namespace norvu
