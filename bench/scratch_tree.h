#pragma once

#include <filesystem>
#include <string>

#include "platform/wine_paths_linux.h"
#include "tests/support/native_files.h"

namespace norvu::bench {

// A throw-away directory laid out as the panel meets the machine: a Wine prefix whose drive c holds
// what a fresh prefix has (reached through its "dosdevices/c:" link, as Wine does) and an empty
// working directory. Removed with everything in it when it goes.
class ScratchTree {
public:
    /// A new directory below the system's temporary directory; `label` names what it is for.
    explicit ScratchTree(const std::string& label);

    /// What an install script leaves once the proxy has run and while it runs: "C:\norvu\etc",
    /// the access log and the pid file.
    void install() const;
    /// Writes `bytes` to the working directory's `relative` path, making its directories.
    void writeFile(const std::filesystem::path& relative, const std::string& bytes) const;

    [[nodiscard]] std::filesystem::path root() const { return dir_.path(); }
    [[nodiscard]] std::filesystem::path prefix() const { return root() / "prefix"; }
    /// Drive C: as the panel names it: the prefix's "dosdevices/c:" link.
    [[nodiscard]] std::string driveC() const;
    [[nodiscard]] std::filesystem::path workingDirectory() const { return root() / "work"; }
    /// The names as the panel's platform layer maps them here.
    [[nodiscard]] WinePaths paths() const;

private:
    testing::TempDir dir_;
};

}  // namespace norvu::bench
