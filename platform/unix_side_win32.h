#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/run_entry.h"

namespace norvu {

// The Unix machine below Wine, as a Windows program running under Wine sees it: Wine opens a name
// "\\?\unix\<Unix path>" as that Unix file, from its server's process (so "/proc/self" is the
// server). On Windows itself none of it is there.
class UnixSide {
public:
    /// True when this program runs under Wine.
    [[nodiscard]] static bool underWine();
    /// The content of a small Unix file (at most 64 KiB); nothing when it cannot be read.
    [[nodiscard]] static std::optional<std::string> readFile(std::string_view unixPath);
    /// The Unix process of a Windows program started by this one a moment ago in the folder
    /// `directory` and not yet resumed: the one process of this Wine prefix that runs `program` (a
    /// file name such as "cmd.exe"), has that folder as its current directory, and started at
    /// `since` (in clock ticks after boot) or later, with `argument` among its arguments when that
    /// is not empty. Nothing when there is not exactly one.
    [[nodiscard]] static std::optional<ProcessStamp> newProcess(std::uint64_t since,
                                                                std::string_view program,
                                                                const std::wstring& directory,
                                                                std::string_view argument = {});
    /// The time since boot in clock ticks, as /proc/PID/stat gives a start time.
    [[nodiscard]] static std::optional<std::uint64_t> uptimeTicks();

    /// What the Unix side keeps of a file: its type and permission bits (st_mode) and its owner.
    struct Status {
        std::uint32_t mode = 0;
        std::uint32_t owner = 0;
    };
    /// The status of the Unix file that the Windows name `path` stands for, not following a link
    /// in its last step; nothing where it cannot be had. Asked of the Linux kernel itself, as Wine
    /// gives no way to it: under Wine on Linux only.
    [[nodiscard]] static std::optional<Status> statusOf(const std::wstring& path);
    /// Gives the Unix file that the Windows name `path` stands for these permission bits; false
    /// where it cannot. Under Wine on Linux only.
    static bool setMode(const std::wstring& path, std::uint32_t mode);
    /// The Unix user this program runs as; nothing but under Wine on Linux.
    [[nodiscard]] static std::optional<std::uint32_t> userId();
    /// Why `workingDirectory`, the Windows folder under Wine, may not be the folder this program
    /// was started in; nothing where it surely is.
    [[nodiscard]] static std::optional<std::string> lostWorkingFolder(
        const std::wstring& workingDirectory);
};

}  // namespace norvu
