#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvu {

// Maps the panel's Windows names onto the Linux file system as Wine sees it: "C:\..." (either case
// of the letter) lies below the Wine prefix's drive c, a relative name below the working
// directory, and '\' (or '/') separates components. Each component is taken in its exact case
// first; when no entry of that exact name exists, an entry of the parent directory whose name
// matches with ASCII letters compared case-insensitively is taken instead (the first in byte
// order when there are several). Non-ASCII letters are compared exactly.
//
// Whatever cannot be resolved (another drive, a missing parent, a parent that cannot be searched
// or read, no drive C: at all) gives no path; nothing here throws.
class WinePaths {
public:
    /// `driveC` is the directory standing for "C:\" (empty: there is no drive C:); relative names
    /// are taken below `workingDirectory`. Both are used as they stand, without case matching.
    WinePaths(std::string driveC, std::string workingDirectory);

    /// The existing entry `windowsPath` names (not following a link at its last component).
    [[nodiscard]] std::optional<std::string> resolve(std::string_view windowsPath) const;
    /// As resolve, except that the last component need not exist: it is then taken as written.
    [[nodiscard]] std::optional<std::string> resolveForCreate(std::string_view windowsPath) const;
    /// The name with every component in the case written, made without looking at the disk: what
    /// resolve gives whenever an entry of exactly that name exists.
    [[nodiscard]] std::optional<std::string> exactPath(std::string_view windowsPath) const;

    [[nodiscard]] const std::string& workingDirectory() const { return workingDirectory_; }

    /// The Wine prefix from the values of $WINEPREFIX and $HOME (null when unset): $WINEPREFIX
    /// when set and not empty, else $HOME/.wine; empty when neither gives an absolute directory.
    [[nodiscard]] static std::string prefixFrom(const char* winePrefix, const char* home);
    /// The prefix this process is given, from its environment (the user database's home directory
    /// standing in for an unset $HOME).
    [[nodiscard]] static std::string prefixFromEnvironment();
    /// Drive C: of `prefix`: its "dosdevices/c:" link where one is there, else its "drive_c". A
    /// "dosdevices/c:" that cannot be looked at (as when `prefix` is a file) is still taken, so
    /// that nothing is found through it. Empty for an empty prefix.
    [[nodiscard]] static std::string driveCOf(const std::string& prefix);
    /// The process's current directory; "." when it cannot be named.
    [[nodiscard]] static std::string currentDirectory();
    /// Why Wine, given this process's locale, cannot open `directory` as its working directory;
    /// nothing where it can.
    [[nodiscard]] static std::optional<std::string> unnamedInLocale(const std::string& directory);

private:
    // The directory a name is taken below, and its components below that.
    struct Split {
        std::string base;
        std::vector<std::string_view> parts;
    };

    [[nodiscard]] std::optional<Split> split(std::string_view windowsPath) const;
    [[nodiscard]] std::optional<std::string> map(std::string_view windowsPath,
                                                 bool lastMayBeMissing) const;

    std::string driveC_;
    std::string workingDirectory_;
};

}  // namespace norvu
