#pragma once

#include <string>
#include <string_view>

namespace norvu {

// Turns the panel's Windows literals into the paths the Win32 calls are made with: "C:\..." (either
// case of the letter) and "\..." are taken below the drive-C root, relative names below the working
// directory; other absolute names (another drive, UNC) are used as they stand.
class Win32PathMapper {
public:
    /// `driveRoot` stands for "C:\" (on a real machine it is "C:\" itself).
    Win32PathMapper(const std::wstring& driveRoot, const std::wstring& workingDirectory);

    /// The wide path for `path` (UTF-8); empty for an empty path, so that every call on it fails.
    [[nodiscard]] std::wstring map(std::string_view path) const;

    [[nodiscard]] const std::wstring& workingDirectory() const { return workingDirectory_; }

private:
    std::wstring driveRoot_;
    std::wstring workingDirectory_;
};

}  // namespace norvu
