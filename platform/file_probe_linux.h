#pragma once

#include <filesystem>
#include <string_view>

#include "panel/file_probe.h"
#include "platform/wine_paths_linux.h"

namespace norvu {

// FileProbe on Linux with Wine's view of attributes: hidden and system live in the extended
// attribute "user.DOSATTRIB" as the hexadecimal text Wine writes ("0x2" hidden, "0x4" system);
// read-only is the owner's write permission. The existence tests follow a link, as opening the
// name would; changes never do. Where the file system keeps no extended attributes, nothing is
// hidden and hiding fails.
class LinuxFileProbe : public FileProbe {
public:
    /// `driveRoot` stands for "C:\"; relative names are taken below `workingDirectory`.
    LinuxFileProbe(const std::filesystem::path& driveRoot,
                   const std::filesystem::path& workingDirectory);
    explicit LinuxFileProbe(WinePaths paths);

    [[nodiscard]] bool plainTest(std::string_view path) const override;
    [[nodiscard]] bool directoryTest(std::string_view path) const override;
    [[nodiscard]] bool fileExists(std::string_view path) const override;
    bool setAttributes(std::string_view path, FileAttributes attributes) override;
    bool remove(std::string_view path) override;
    [[nodiscard]] bool sameFile(std::string_view first, std::string_view second) const override;

private:
    // A regular file, or with `directories` also a directory, carrying neither hidden nor system.
    [[nodiscard]] bool visible(std::string_view path, bool directories) const;

    WinePaths paths_;
};

}  // namespace norvu
