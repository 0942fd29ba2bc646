#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvu {

// Wine's programs as the panel starts them: found in the absolute directories of a PATH value
// alone, and given an environment whose PATH is those directories, whose WINEPREFIX is the
// prefix asked for, and whose WINEDEBUG keeps Wine quiet.
class WinePrograms {
public:
    /// `winePrefix` empty is Wine's default prefix. Empty, relative and "." entries of
    /// `searchPath` are skipped, which would name a directory relative to where a program runs,
    /// and so is `skipped` where it is not empty, by what it is rather than by its name.
    WinePrograms(std::string winePrefix, std::string_view searchPath,
                 const std::string& skipped = {});

    /// The first executable regular file `name` in those directories.
    [[nodiscard]] std::optional<std::string> find(std::string_view name) const;
    /// How `wine` is to be given Wine's own program `name` (as "sc.exe"): by its Windows path in
    /// the prefix's system folder, which Wine loads as one process. A bare name would go through
    /// start.exe first, a second Wine process, which more than doubles the cost of a short program.
    [[nodiscard]] static std::string systemProgram(std::string_view name);
    /// This process's environment with those three variables set so.
    [[nodiscard]] std::vector<std::string> environment() const;
    /// Makes the prefix's wineserver persistent, starting one where none runs, and has Wine
    /// start what it keeps running beside it (services.exe, and the services that starts) when
    /// `withServices`. Each of them keeps every descriptor it is born with for as long as the
    /// server lives: here they get the null device as their standard streams, no other descriptor
    /// of ours and a session of their own, so that the programs started after them, and the
    /// services those ask for, find them running and hold nothing of a caller's. A Wine program
    /// that hangs is ended after a while.
    void startPersistentPrograms(bool withServices) const;

private:
    std::string winePrefix_;
    std::vector<std::string> directories_;
    std::string pathVariable_ = "PATH=";
};

}  // namespace norvu
