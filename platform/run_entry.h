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

// What a run record holds, on every platform: the run's process by one system or by both. The
// Windows build under Wine gives both, so that the Linux build can look at the Unix process while
// the Windows build asks Windows, which knows the moment the process has ended.
struct RunEntry {
    std::optional<ProcessStamp> unixProcess;
    std::optional<ProcessStamp> windowsProcess;

    [[nodiscard]] static RunEntry of(RunClock clock, std::uint64_t pid, std::uint64_t start);

    /// The record's text: for each system known, "unix" or "windows", the pid and the start, one
    /// space apart; then a line feed.
    [[nodiscard]] std::string text() const;
    /// The entry of a record's text; nothing for anything but that text with a pid above 0 and at
    /// least one system.
    [[nodiscard]] static std::optional<RunEntry> parse(std::string_view text);

    friend bool operator==(const RunEntry&, const RunEntry&) = default;
};

}  // namespace norvu
