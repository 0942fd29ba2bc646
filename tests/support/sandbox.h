#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "tests/support/native_files.h"

namespace norvu::testing {

// A fresh temporary directory holding the panel's working directory (work/) and drive C: (c/), or
// a working directory beside a drive C: given by the caller (a Wine prefix's). Tests name paths the
// Windows way, as the panel does ("C:\norvu\etc", "norvu.bat"), and the sandbox reaches the disk by
// the operating system's own means, never through the code under test.
class Sandbox {
public:
    Sandbox();
    /// As above, but below `base` in place of the system's temporary directory.
    explicit Sandbox(const std::string& base);
    /// A fresh working directory only; "C:\" stands for `driveC`.
    struct OnDrive {
        std::string driveC;
    };
    explicit Sandbox(OnDrive drive);

    /// The temporary directory itself, for set-ups beside work/ (a prefix, a link's target).
    [[nodiscard]] const std::string& root() const { return dir_.path(); }
    [[nodiscard]] const std::string& driveC() const { return driveC_; }
    [[nodiscard]] const std::string& workingDirectory() const { return work_; }

    /// Where a Windows path lands: below drive C: for "C:\...", else below the working directory.
    [[nodiscard]] std::string native(std::string_view windowsPath) const;
    void makeDir(std::string_view windowsPath) const;
    void makeFile(std::string_view windowsPath, std::string_view content = {}) const;
    void setAttributes(std::string_view windowsPath, Attributes attributes) const;
    /// The file's bytes; empty when there is none.
    [[nodiscard]] std::string read(std::string_view windowsPath) const;
    [[nodiscard]] bool exists(std::string_view windowsPath) const;
    /// Removes a file, a link or a whole tree.
    void remove(std::string_view windowsPath) const;
    /// Keeps everyone, root included, from adding to the working directory; false where the
    /// machine cannot.
    [[nodiscard]] bool makeWorkingDirectoryUnwritable() const;

    // Every entry under the sandbox (and under drive C: when it lies elsewhere): kind, bytes of a
    // regular file (its size alone on a drive C: elsewhere), a link's target and the attributes,
    // by native path.
    using Snapshot = std::map<std::string, std::string>;
    [[nodiscard]] Snapshot snapshot() const;
    [[nodiscard]] Snapshot snapshotWithout(Snapshot snapshot, std::string_view windowsPath) const;
    /// The regular files of `before` that `after` no longer has.
    [[nodiscard]] static std::set<std::string> goneFiles(const Snapshot& before,
                                                         const Snapshot& after);

private:
    TempDir dir_;
    std::string driveC_;
    std::string work_;
};

}  // namespace norvu::testing
