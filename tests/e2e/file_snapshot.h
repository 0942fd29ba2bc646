#pragma once

#include <filesystem>
#include <set>
#include <vector>

namespace norvu::testing {

// The regular files under some directories at one moment, to tell afterwards what was deleted.
// Links to directories are not followed.
class FileSnapshot {
public:
    explicit FileSnapshot(const std::vector<std::filesystem::path>& roots);

    /// Files of this snapshot that `later` no longer has.
    [[nodiscard]] std::set<std::filesystem::path> goneIn(const FileSnapshot& later) const;
    [[nodiscard]] const std::set<std::filesystem::path>& files() const { return files_; }

private:
    std::set<std::filesystem::path> files_;
};

}  // namespace norvu::testing
