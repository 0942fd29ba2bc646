#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvu {

// Looks for links in a directory tree: a symbolic link on Linux, any reparse point (symbolic link,
// junction, mount point) on Windows. Scripts that delete or copy recursively go through them.
class LinkFinder {
public:
    virtual ~LinkFinder() = default;

    /// The first link at or below the Windows directory `directory`, walked without following any
    /// link and in name order, as a Windows path beginning with `directory`; nothing when there is
    /// none or the directory is not there.
    [[nodiscard]] virtual std::optional<std::string> firstLink(std::string_view directory) = 0;
};

}  // namespace norvu
