/*
 * Records which regular files lie below the given roots and compares two records by path alone, so
 * a file rewritten in place is not gone.
 */
#include "file_snapshot.h"

#include <algorithm>
#include <iterator>
#include <system_error>

namespace norvu::testing {

FileSnapshot::FileSnapshot(const std::vector<std::filesystem::path>& roots) {
    for (const std::filesystem::path& root : roots) {
        std::error_code error;
        const auto options = std::filesystem::directory_options::skip_permission_denied;
        // A root that cannot be opened yields the end iterator at once and adds no files.
        for (auto it = std::filesystem::recursive_directory_iterator(root, options, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error) {
                break;
            }
            // is_regular_file follows links, so the second test keeps out links to files.
            if (it->is_regular_file(error) && !it->is_symlink(error)) {
                files_.insert(it->path());
            }
        }
    }
}

std::set<std::filesystem::path> FileSnapshot::goneIn(const FileSnapshot& later) const {
    std::set<std::filesystem::path> gone;
    // Needs both ranges sorted, as std::set keeps them: {a, b} against {b, c} gives {a}.
    std::set_difference(files_.begin(), files_.end(), later.files_.begin(), later.files_.end(),
                        std::inserter(gone, gone.end()));
    return gone;
}

}  // namespace norvu::testing
