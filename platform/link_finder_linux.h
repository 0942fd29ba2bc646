#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "panel/link_finder.h"
#include "platform/wine_paths_linux.h"

namespace norvu {

// LinkFinder on Linux: symbolic links, which Wine's cmd follows like directories. The tree is
// walked through directory descriptors opened without following, so a link met on the way is
// reported and never entered.
class LinuxLinkFinder : public LinkFinder {
public:
    explicit LinuxLinkFinder(WinePaths paths);

    [[nodiscard]] std::optional<std::string> firstLink(std::string_view directory) override;

private:
    WinePaths paths_;
};

}  // namespace norvu
