#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "panel/link_finder.h"
#include "platform/path_mapper_win32.h"

namespace norvu {

// LinkFinder on Win32: any entry carrying a reparse point (symbolic link, junction, mount point),
// which del /s and xcopy /s go through. Such a directory is reported and never entered.
class Win32LinkFinder : public LinkFinder {
public:
    /// `driveRoot` stands for "C:\"; relative names are taken below `workingDirectory`.
    Win32LinkFinder(const std::wstring& driveRoot, const std::wstring& workingDirectory);

    [[nodiscard]] std::optional<std::string> firstLink(std::string_view directory) override;

private:
    Win32PathMapper paths_;
};

}  // namespace norvu
